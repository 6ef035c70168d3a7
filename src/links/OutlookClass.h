#pragma once

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class Station;

// The reminder bridge: the alarms of the events in the user's iCalendar file
// (the setting ReminderCalendar) run macros. A reminder whose subject starts
// with "LUMAROTH" (any case) queues the macro named by the rest; every due
// reminder is then dismissed by recording it in the data folder, so that it
// fires once, also across restarts.
class OutlookClass : public QObject {
    Q_OBJECT
public:
    // One due alarm of one occurrence of an event.
    struct Reminder {
        QString uid;
        QString recurrence; // the occurrence's start (UTC ISO) for a repeating event, else ""
        QString trigger;    // the moment the alarm is due (UTC ISO)
        QString subject;
        QDateTime due;
    };

    static constexpr const char* kCalendarKey = "ReminderCalendar";
    static constexpr int kCheckIntervalMs = 5000;
    // At start, reminders that fell due this long before are still run.
    static constexpr int kLateStartSecs = 15 * 60;
    static constexpr const char* kPrefix = "LUMAROTH";

    OutlookClass(Station& station, std::function<void(const QString&)> runMacro, QObject* parent = nullptr);
    ~OutlookClass() override;

    // Reads the calendar of the setting and starts watching it. False, with a
    // debug trace only, when no readable calendar is set.
    bool Register_Event_Handler();
    bool registered() const { return m_registered; }

    // The check every kCheckIntervalMs: re-reads a changed calendar, then
    // hands every due reminder not yet dismissed to myOlApp_Reminder.
    void checkReminders();
    // One due reminder: the monitor entry and the macro of a LUMAROTH
    // subject, then the dismissal.
    void myOlApp_Reminder(const Reminder& item);

    // The macro a subject names, or nothing when it does not name one.
    static std::optional<QString> macroOfSubject(const QString& subject);

    QTimer& checkTimer() { return m_timer; }
    // The file that records the dismissed reminders.
    QString dismissedPath() const;

private:
    struct Calendar;

    bool readCalendar();
    void loadDismissed();
    void saveDismissed();
    static QString key(const Reminder& r);

    Station& m_station;
    std::function<void(const QString&)> m_runMacro;
    QTimer m_timer;
    QString m_path;
    QDateTime m_fileStamp;
    qint64 m_fileSize = -1;
    std::unique_ptr<Calendar> m_calendar;
    QDateTime m_watchFrom;
    QHash<QString, QDateTime> m_dismissed; // key -> when it was due
    bool m_registered = false;
};
