#pragma once

#include "links/ReminderRules.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QSet>
#include <QString>
#include <QTimeZone>
#include <atomic>
#include <limits>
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
    // The work one check may do over all events: occurrences of repeating
    // events, and the steps libical takes between them (see ReminderRules).
    // Past it the events not reached come first at the next check.
    static constexpr int kMaxOccurrencesPerCheck = 10000;
    // The part of it one repeating event may take, so that no rule can
    // starve the others; an event that needs more waits for a later check.
    static constexpr int kMaxOccurrencesPerEvent = kMaxOccurrencesPerCheck / 2;
    // Reading follows rules with a COUNT to their end, at most this far in
    // all; a rule past it gives no reminders.
    static constexpr qint64 kMaxOccurrencesPerRead = 50 * qint64(kMaxOccurrencesPerCheck);
    // Longer subjects are cut: no macro name is nearly as long, and each
    // reminder copies its subject.
    static constexpr int kMaxSubjectChars = 1000;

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

    // How far the checks of one calendar have come: the moment up to which
    // each repeating event has been looked at, the alarms due once that were
    // handed out, and the repeating event to begin with next time. A check
    // cut short resumes each event from the time it reached.
    struct Progress {
        std::vector<qint64> reachedMs; // per repeating event, msecs since the epoch
        size_t fixedNext = 0;          // the first alarm due once not handed out
        qsizetype next = 0;
    };
    struct Due {
        QList<ReminderItem> reminders; // at most one per event, oldest first
        bool exhausted = false;        // some events wait for a later check: the work bound was reached
        bool tooMany = false;          // more than maxReminders fell due; the rest come at later checks
        qint64 spent = 0;              // the work done, in the units of kMaxOccurrencesPerCheck
    };
    static constexpr int kNoLimit = std::numeric_limits<int>::max();
    // The newest alarm of each event due in (from, to], doing at most
    // `budget` work in all, and at most `maxReminders` reminders. With
    // `progress`, each event is looked at from the later of `from` and the
    // time it reached before, and `progress` is moved on.
    Due due(const QDateTime& from, const QDateTime& to, int budget = kMaxOccurrencesPerCheck,
            Progress* progress = nullptr, int maxReminders = kNoLimit) const;

    qsizetype eventCount() const { return m_events.size(); }
    // Events left out because following their rule could hold a check far
    // too long (see ReminderRules::Cost::tooCostly): one that may pass more
    // periods without an occurrence than an event's share of a check (every
    // second of nine o'clock), one shorter than a day that follows months or
    // years, a monthly or yearly one that never or too rarely matches, or
    // one whose COUNT cannot be followed to its end.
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
        ReminderRules::Cost cost;
        // No occurrence starts after this wall time (the rule's UNTIL, or
        // the last occurrence of its COUNT).
        qint64 untilWall = std::numeric_limits<qint64>::max();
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
