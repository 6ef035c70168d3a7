#pragma once

#include "links/ReminderCalendar.h"

#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>

class QThread;
class Station;

// The reminder bridge: the alarms of the events in the user's iCalendar file
// (the setting ReminderCalendar) run macros. A reminder whose subject starts
// with "LUMAROTH" (any case) queues the macro named by the rest; every due
// reminder is then dismissed by recording it in the data folder, so that it
// fires once, also across restarts.
//
// The file is read on a worker thread whenever its time or size changes (or
// while it cannot be read); each check looks only at the span since the one
// before, and gives each event at most its newest due reminder.
class OutlookClass : public QObject {
    Q_OBJECT
public:
    using Reminder = ReminderItem;

    static constexpr const char* kCalendarKey = "ReminderCalendar";
    static constexpr int kCheckIntervalMs = 5000;
    // Reminders that fell due this long before they are first seen (at start,
    // or when the calendar is read again) are still run.
    static constexpr int kLateStartSecs = 15 * 60;
    static constexpr const char* kPrefix = "LUMAROTH";
    // At shutdown a read in progress is given this long to stop, then left
    // to end on its own.
    static constexpr int kStopWaitMs = 100;

    OutlookClass(Station& station, std::function<void(const QString&)> runMacro, QObject* parent = nullptr);
    ~OutlookClass() override;

    // Starts watching the calendar of the setting. False, with a debug trace
    // only, when no calendar is set; a calendar that cannot be read yet is
    // tried again at every check.
    bool Register_Event_Handler();
    bool registered() const { return m_registered; }

    // The check every kCheckIntervalMs: starts reading a changed calendar,
    // then hands every due reminder not yet dismissed to myOlApp_Reminder.
    void checkReminders();
    // One due reminder: the monitor entry and the macro of a LUMAROTH
    // subject, then the dismissal.
    void myOlApp_Reminder(const Reminder& item);

    // The macro a subject names, or nothing when it does not name one.
    static std::optional<QString> macroOfSubject(const QString& subject);

    QTimer& checkTimer() { return m_timer; }
    // The file that records the dismissed reminders.
    QString dismissedPath() const;
    // A read of the calendar is under way on the worker.
    bool reading() const { return m_thread != nullptr; }

signals:
    // A finished check (tests wait on it).
    void checked();
    // From the worker thread.
    void calendarRead(const ReminderCalendar::ReadResult& result);

private:
    struct ReadJob;

    void startRead();
    void onCalendarRead(const ReminderCalendar::ReadResult& result);
    void onReadFinished();
    void runDue();
    void fire(const Reminder& item);
    void warn(const QString& problem, const QString& text);
    void loadDismissed();
    void saveDismissed();
    static QString key(const Reminder& r);

    Station& m_station;
    std::function<void(const QString&)> m_runMacro;
    QTimer m_timer;
    QString m_path;
    // The file as last read (or refused); a read that could not open it
    // leaves these, so that it is tried again.
    QDateTime m_fileStamp;
    qint64 m_fileSize = -1;
    std::shared_ptr<const ReminderCalendar> m_calendar;
    QThread* m_thread = nullptr;
    std::shared_ptr<ReadJob> m_job;
    QDateTime m_checkedUpTo;      // the end of the span the last check looked at
    bool m_freshCalendar = false; // read since the last check
    QString m_problem;            // the one warned about, until a read succeeds
    bool m_budgetWarned = false;
    qsizetype m_resumeAt = 0;              // the repeating event the next check begins with
    QHash<QString, QDateTime> m_dismissed; // key -> when it was due
    bool m_registered = false;
};
