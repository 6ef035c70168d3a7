#pragma once

#include "links/ReminderCalendar.h"
#include "links/ReminderSchedule.h"

#include <QByteArray>
#include <QDateTime>
#include <QHash>
#include <QList>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QThread;
class Station;

// The reminder bridge: the alarms of the events in the user's iCalendar file
// (the setting ReminderCalendar) run macros. A reminder whose subject starts
// with "LUMAROTH" (any case) queues the macro named by the rest; every due
// reminder is then dismissed by recording it in the data folder, so that it
// fires once, also across restarts.
//
// The file is read by the file service, never by a thread of the station,
// within kReadSeconds: at each check with no reading under way it is asked
// for, and read again whenever its stamp changed (size, times, or another
// file in its place) or while it cannot be read. What was read is known by
// its content: bytes that hash as the calendar in force leave that one in
// force, not parsed again and its warnings not said again, and bytes that
// were refused are refused again unparsed, so that a share whose stamps move
// at every look costs one read per check and no more warnings. A reading
// that does not answer holds only its process; the
// checks and the reminders of the last reading go on meanwhile. What was read
// is parsed on a worker thread, and each event's next alarm is found then. A
// reading that fails (out of memory, or any other error) is said in the
// monitor and leaves the last reading in force. Each
// check, on a worker thread, takes out only the alarms that fell due and
// moves their events on (see ReminderSchedule), then runs a bounded number of
// reminders, a few at a time from the event loop. What a check leaves out is
// counted and said in one monitor warning. The record of the dismissals is
// written when a dismissal is added, on a worker thread when it is large.
class OutlookClass : public QObject {
    Q_OBJECT
public:
    using Reminder = ReminderItem;

    static constexpr const char* kCalendarKey = "ReminderCalendar";
    static constexpr int kCheckIntervalMs = 5000;
    // Reminders that fell due this long before they are first seen (at start,
    // or when the calendar is read again) are still run; one that waited
    // longer for its turn is left out, and counted.
    static constexpr int kLateStartSecs = 15 * 60;
    static constexpr const char* kPrefix = "LUMAROTH";
    // A reading of the calendar not answered within this is given up, and
    // asked for again at a later check.
    static constexpr int kReadSeconds = 30;
    // At shutdown a read or write in progress is given this long to end,
    // then left to end on its own.
    static constexpr int kStopWaitMs = 100;
    // Reminders one check runs; the rest wait for the following checks, the
    // events served least recently first.
    static constexpr int kMaxRemindersPerCheck = 500;
    // While reminders keep being left out, the warning that counts them is
    // written at most this often (the counts add up in between).
    static constexpr int kLeftOutWarningSecs = 60;
    // A UID or summary from the calendar named in a warning is cut to this
    // many characters.
    static constexpr int kNamedTextChars = 80;
    // Reminders run in one turn of the event loop.
    static constexpr int kRemindersPerSlice = 10;
    // Dismissals kept; past it the oldest are forgotten.
    static constexpr int kMaxDismissals = 10000;
    // A larger record of the dismissals is written on a worker thread.
    static constexpr qsizetype kDismissalsBytesOnLoop = 64 * 1024;

    OutlookClass(Station& station, std::function<void(const QString&)> runMacro, QObject* parent = nullptr);
    ~OutlookClass() override;

    // Starts watching the calendar of the setting. False, with a debug trace
    // only, when no calendar is set; a calendar that cannot be read yet is
    // tried again at every check.
    bool Register_Event_Handler();
    bool registered() const { return m_registered; }

    // The check every kCheckIntervalMs: starts reading a changed calendar,
    // then starts looking for the due reminders, and runs each one not yet
    // dismissed as myOlApp_Reminder does. One asked for while another is
    // under way follows it.
    void checkReminders();
    // One due reminder: the monitor entry and the macro of a LUMAROTH
    // subject, then the dismissal.
    void myOlApp_Reminder(const Reminder& item);

    // The macro a subject names, or nothing when it does not name one.
    static std::optional<QString> macroOfSubject(const QString& subject);

    QTimer& checkTimer() { return m_timer; }
    // The file that records the dismissed reminders.
    QString dismissedPath() const;
    // A reading of the calendar is under way: asked of the file service, or
    // being parsed on the worker.
    bool reading() const { return m_fileTicket != 0 || m_reader.thread != nullptr; }
    // Tests shorten the time a reading may take.
    void setReadTimeLimitMs(int ms) { m_readTimeLimitMs = ms; }
    // A check is under way: looking for due alarms, or running reminders.
    bool checking() const { return m_checker.thread != nullptr || m_running; }
    // The record of the dismissals is being written on a worker.
    bool savingDismissals() const { return m_saver.thread != nullptr; }

signals:
    // A finished check (tests wait on it).
    void checked();
    // From the worker threads.
    // `contentHash` is the SHA-256 of the bytes it was parsed from.
    void calendarRead(const ReminderCalendar::ReadResult& result, const QByteArray& contentHash);
    void dismissalsSaved(const QString& error);

private:
    struct WorkerJob;
    // A worker thread of one kind (at most one at a time), and what it
    // shares with this object.
    struct Worker {
        QThread* thread = nullptr;
        std::shared_ptr<WorkerJob> job;
    };

    // Runs `work` on `w`'s thread, named `name`, at low priority: `work`
    // reaches this object only under its job's lock, while the job is not
    // stopped. `finished` comes on this object's thread once it has ended.
    void startWorker(Worker& w, const QString& name, std::function<void(WorkerJob&)> work,
                     void (OutlookClass::*finished)());
    // Frees `w`'s thread once it has ended; false when there was none.
    bool reapWorker(Worker& w);

    void startRead();
    void onFileRead(const FileService::Answer& answer);
    // Parses what was read on the reader worker, unless its bytes are the
    // calendar in force or those last refused.
    void startParse(const QByteArray& bytes, const FileService::Stamp& stamp);
    void onCalendarRead(const ReminderCalendar::ReadResult& result, const QByteArray& contentHash);
    void onSameBytes(bool inForce);
    // A reading succeeded: a problem said before is over.
    void readAgain(const QString& path);
    void install(const ReminderCalendar::ReadResult& result, const QDateTime& readAt);
    void installPending();
    void onReadFinished();
    void startCheck();
    void onDueFound(quint64 generation, const ReminderSchedule::Result& due);
    void onCheckFailed(quint64 generation, const QString& why);
    void warnAboutLeftOut(const QString& path, const ReminderCalendar::LeftOut& out);
    void onCheckThreadFinished();
    void runSlice();
    void finishCheck();
    void fire(const Reminder& item);
    void warn(const QString& problem, const QString& text);
    void monitorWarning(const QString& text);
    void warnAboutCheck(const ReminderSchedule::Result& due);
    // The warning that counts what was left out since the last one said it.
    QString takeLeftOutText();
    void loadDismissed();
    void keepDismissalsBounded();
    QString dismissalsForgottenText() const;
    void sayDismissalsForgotten();
    void saveDismissed();
    void onSaveFinished();
    static QByteArray dismissalsText(const QHash<QString, qint64>& dismissed);
    static QString writeDismissals(const QString& path, const QByteArray& text);
    static QString writeDismissalsOnWorker(const QString& path, const QHash<QString, qint64>& dismissed);
    static QString key(const Reminder& r);

    Station& m_station;
    std::function<void(const QString&)> m_runMacro;
    QTimer m_timer;
    QString m_path;
    int m_readTimeLimitMs = kReadSeconds * 1000;
    // The file as last read (or refused); none while it cannot be read, so
    // that it is read at the next check.
    std::optional<FileService::Stamp> m_fileStamp;
    quint64 m_fileTicket = 0; // the reading asked of the file service
    std::shared_ptr<const ReminderCalendar> m_calendar;
    // The SHA-256 of the bytes of the calendar in force, or of the one read
    // to take its place once the check under way ends.
    QByteArray m_calendarHash;
    // Bytes read since, refused as they stand (not a calendar, or their
    // parsing failed), and what was said of them.
    struct Refused {
        QByteArray hash;
        QString problem;
        QString text;
    };
    std::optional<Refused> m_refused;
    // Its alarms to come; lent to the worker while a check runs.
    std::shared_ptr<ReminderSchedule> m_schedule;
    // Readings replaced, freed by the next reader thread.
    std::vector<std::shared_ptr<const void>> m_replaced;
    Worker m_reader;    // parses what was read of the calendar
    QDateTime m_readAt; // when the reading under way was asked for
    // A calendar read while a check was under way, and when its read began:
    // taken once the check is done, so that what that check counted is
    // not counted again.
    std::optional<std::pair<ReminderCalendar::ReadResult, QDateTime>> m_pendingRead;
    QDateTime m_checkNow;      // the moment the check under way looks at
    QDateTime m_checkedUntil;  // the moment the last check looked at
    quint64 m_generation = 0;  // of the calendar: a check of one replaced meanwhile is dropped
    Worker m_checker;          // looks for due reminders
    bool m_checkAgain = false; // asked for while one was under way
    bool m_running = false;    // running the reminders a check found
    QList<Reminder> m_toRun;   // those not yet run
    qsizetype m_nextToRun = 0;
    ReminderSchedule::Result m_due;   // the counts of the check being run
    QString m_problem;                // the one warned about, until a read succeeds
    bool m_behindWarned = false;      // until the calendar is read again
    bool m_waitingWarned = false;     // until a check has room for all its reminders
    bool m_checkFailedWarned = false; // until a check succeeds
    bool m_dismissalsWarned = false;  // until the dismissals fall to half their bound
    bool m_dismissalsUnsaid = false;  // forgotten, not yet said
    // Left out since the last warning that counted them, and when that was.
    qint64 m_replacedUnsaid = 0;
    qint64 m_lateUnsaid = 0;
    QDateTime m_leftOutSaid;
    QHash<QString, qint64> m_dismissed; // key -> when it was due, msecs since the epoch
    bool m_dismissalsChanged = false;   // a dismissal not yet written
    Worker m_saver;                     // writes a large dismissals record
    bool m_registered = false;
};
