#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QSet>
#include <QString>
#include <QTimeZone>
#include <atomic>
#include <memory>
#include <utility>
#include <vector>

// One due alarm of one occurrence of an event.
struct ReminderItem {
    QString uid;
    QString recurrence; // the occurrence's start (UTC ISO) for a repeating event, else ""
    QString trigger;    // the moment the alarm is due (UTC ISO)
    QString subject;
    QDateTime due;
};

// The alarms of an iCalendar file as plain values: read on a worker thread,
// then asked on the station's thread which alarms fell due in a span of time.
// Repeating events are expanded only around that span, so an event that has
// repeated every second for decades costs no more than one that began today.
class ReminderCalendar {
public:
    // A larger file is refused unread.
    static constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;
    // Occurrences (and iterator starts) one check may expand over all events;
    // past it the events not reached come first at the next check.
    static constexpr int kMaxOccurrencesPerCheck = 20000;

    enum class Outcome { Read, Unreadable, TooBig, NotCalendar, Stopped };
    struct ReadResult {
        Outcome outcome = Outcome::Stopped;
        QString path;
        QString error; // Unreadable: why
        QDateTime stamp;
        qint64 size = -1;
        std::shared_ptr<const ReminderCalendar> calendar; // Read only
    };
    // Reads and parses `path`; gives up soon after `stop` is raised.
    static ReadResult read(const QString& path, const std::atomic_bool& stop);
    // Parses iCalendar text (one VCALENDAR or a bare VEVENT); nothing when
    // the text holds neither.
    static std::shared_ptr<ReminderCalendar> parse(const QByteArray& text);

    struct Due {
        QList<ReminderItem> reminders; // at most one per event, oldest first
        bool exhausted = false;        // the budget ran out
        qsizetype resumeAt = 0;        // the repeating event to begin with next time
    };
    // The newest alarm of each event due in (from, to], expanding at most
    // `budget` occurrences in all, beginning with repeating event `resumeAt`.
    Due due(const QDateTime& from, const QDateTime& to, int budget = kMaxOccurrencesPerCheck,
            qsizetype resumeAt = 0) const;

    qsizetype eventCount() const { return m_events.size(); }
    // Events left out because following their rule could hold a check far
    // too long: one that may pass more than kMaxOccurrencesPerCheck periods
    // without an occurrence (every second of nine o'clock), or one shorter
    // than a day that follows months or years.
    int skippedEvents() const { return m_skippedEvents; }

    struct Alarm {
        bool absolute = false;
        QDateTime at;
        qint64 offsetSecs = 0;
        bool relatedEnd = false;
    };
    struct Event {
        QString uid;
        QString subject;
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
        bool isDate = false;
        bool isUtc = false;
        QByteArray tzid;
        QTimeZone zone;  // of tzid, when it names a known zone
        QByteArray rule; // the RRULE's text; empty when the event does not repeat
        bool ruleTooCostly = false;
        qint64 durationSecs = 0;
        QSet<qint64> exdates; // msecs since the epoch
        QList<Alarm> alarms;
    };

private:
    void index();

    QList<Event> m_events;
    std::vector<std::pair<qint64, qsizetype>> m_fixed; // (due, event) of alarms due once, in order
    std::vector<qsizetype> m_repeating;                // events with a rule
    int m_skippedEvents = 0;
};

Q_DECLARE_METATYPE(ReminderCalendar::ReadResult)
