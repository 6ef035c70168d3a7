#pragma once

#include "core/FileService.h"
#include "links/ReminderRules.h"

#include <QByteArray>
#include <QDateTime>
#include <QList>
#include <QMetaType>
#include <QString>
#include <QTimeZone>
#include <atomic>
#include <deque>
#include <limits>
#include <memory>
#include <optional>
#include <vector>

class ReminderSchedule;

// One due alarm of one occurrence of an event.
struct ReminderItem {
    QString uid;
    QString recurrence; // the occurrence's start (UTC ISO) for a repeating or moved one, else ""
    QString trigger;    // the moment the alarm is due (UTC ISO)
    QString subject;
    QDateTime due;
};

// The alarms of an iCalendar file as plain values, parsed on a worker thread
// from the bytes the file service read.
// Each alarm of each event is a stream of due moments: the alarm of a single
// occurrence, of the occurrences a rule gives (RRULE, less EXDATE and the
// occurrences moved elsewhere by a RECURRENCE-ID), or of the dates added
// (RDATE). Of the rows of one UID without a RECURRENCE-ID, the one with the
// highest SEQUENCE is the event. A series moved from one occurrence on
// (RANGE=THISANDFUTURE) is cut there, and the rest of it becomes an event of
// its own. What reading keeps and does grows with the file, never with a
// product of its parts, and is bounded whatever the file holds (see the
// bounds below). A stream is looked at from a position onwards, and only as
// far as the next alarm after a given moment, so that following an event
// costs what falls due, not its history (see ReminderSchedule).
class ReminderCalendar {
public:
    // A larger file is refused unread (the file service is asked for the
    // whole file only).
    static constexpr qint64 kMaxFileBytes = 16 * 1024 * 1024;
    // The work one check may do moving on the events whose alarms fell due,
    // in occurrences and the steps libical takes between them (see
    // ReminderRules). Past it the events not reached wait for the next check;
    // the alarms already due are run all the same.
    static constexpr int kMaxOccurrencesPerCheck = 100000;
    // A rule is followed only when moving it on by one repeat of its pattern
    // costs at most this; one look at an event may do four times as much, so
    // that it always gets past such a repeat, then the other events have
    // their turn.
    static constexpr int kMaxOccurrencesPerEvent = 5000;
    static constexpr int kLookUnits = 4 * kMaxOccurrencesPerEvent;
    // Reading follows rules with a COUNT to their end, and looks for the
    // first alarm of each event, at most this far in all; a rule whose COUNT
    // is past it gives no reminders, and the first alarms not yet found are
    // looked for by the first checks.
    static constexpr qint64 kMaxOccurrencesPerRead = 50 * qint64(10000);
    // Longer subjects are cut: no macro name is nearly as long, and each
    // reminder copies its subject.
    static constexpr int kMaxSubjectChars = 1000;
    // The most of one property (its lines unfolded) handed to the iCalendar
    // parser, whose work grows faster than the length of a line; the rest is
    // cut. Excluded and added dates are handed over in pieces of at most
    // this size, whatever their number.
    static constexpr qsizetype kMaxPropertyBytes = 64 * 1024;
    // The alarms of one event past this many are left out (counted): each
    // alarm of each occurrence moved is followed on its own.
    static constexpr int kMaxAlarmsPerEvent = 16;
    // Alarms followed in all, over every event, its moved occurrences and
    // the parts of its moved series (each alarm of each one counts); the
    // events past it are left out (counted). Each costs the schedule some
    // hundred bytes.
    static constexpr qsizetype kMaxAlarmStreams = 200000;

    enum class Outcome { Read, NotCalendar, Stopped, Failed };
    struct ReadResult {
        Outcome outcome = Outcome::Stopped;
        QString path;
        QString error; // Failed: why
        FileService::Stamp stamp;
        std::shared_ptr<const ReminderCalendar> calendar; // Read only
        // Read, when asked for: the alarms due after the moment given.
        std::shared_ptr<ReminderSchedule> schedule;
    };
    // Parses `bytes`, what was read of the file `path` when it was `stamp`;
    // gives up soon after `stop` is raised. With a valid `scheduleFrom`,
    // also looks for each event's first alarm after it. Opens no file: the
    // file service reads it, within kMaxFileBytes.
    static ReadResult read(const QString& path, const QByteArray& bytes, const FileService::Stamp& stamp,
                           const std::atomic_bool& stop, const QDateTime& scheduleFrom = QDateTime());
    // Parses iCalendar text (one VCALENDAR or a bare VEVENT); nothing when
    // the text holds neither.
    static std::shared_ptr<ReminderCalendar> parse(const QByteArray& text);
    // For tests: called on the reading thread once the file's events are
    // read, before they are linked; what it throws ends that reading as
    // running out of memory would.
    using ReadingHook = void (*)(const QString& path);
    static void setReadingHook(ReadingHook hook);

    struct Due {
        QList<ReminderItem> reminders; // at most one per event, oldest first
        bool exhausted = false;        // some events were not looked at: the work bound was reached
    };
    // The newest alarm of each event due in (from, to], without bounds.
    Due due(const QDateTime& from, const QDateTime& to) const;

    qsizetype eventCount() const { return qsizetype(m_events.size()); }
    // Events left out because following their rule could hold a check far
    // too long (see ReminderRules::Cost::tooCostly): one that may pass more
    // periods without an occurrence than an event's share of a check (every
    // second of nine o'clock), one shorter than a day that follows months or
    // years, a monthly or yearly one that never or too rarely matches, or
    // one whose COUNT cannot be followed to its end.
    int skippedEvents() const { return m_skippedEvents; }
    // Of the rows left out beside the one kept for their UID, this many are
    // named (the warning says how many more there are).
    static constexpr int kNamedSeriesRows = 5;
    // A UID with rows left out beside the one it keeps, as read: each row's
    // summary, or none when it has no alarm (it gives no reminders).
    struct SeriesRows {
        QString uid;
        std::optional<QString> kept;
        QList<std::optional<QString>> leftOut;
    };
    // What else reading left out, each counted.
    struct LeftOut {
        // Rows without a RECURRENCE-ID beside the one kept for their UID (the
        // highest SEQUENCE, the first of equals).
        qsizetype seriesRows = 0;
        // The first kNamedSeriesRows of them, in the order they were left
        // out, by their UID, in the order its first was left out, with the
        // row it keeps.
        QList<SeriesRows> namedSeries;
        qsizetype namedSeriesRows() const {
            qsizetype named = 0;
            for (const SeriesRows& series : namedSeries)
                named += series.leftOut.size();
            return named;
        }
        // Moves of a series from one occurrence on not made for want of the
        // read's work (kMaxOccurrencesPerRead): the series ends at the first.
        qsizetype cuts = 0;
        // Alarms past kMaxAlarmsPerEvent in their event.
        qsizetype alarms = 0;
        // Events whose alarms did not fit in kMaxAlarmStreams.
        qsizetype events = 0;
    };
    const LeftOut& leftOut() const { return m_leftOut; }

    static constexpr qint64 kNone = std::numeric_limits<qint64>::min();

    struct Alarm {
        bool absolute = false;
        QDateTime at;
        qint64 offsetSecs = 0;
        bool relatedEnd = false;
    };
    // How wall times become moments: a date begins at its midnight, and a
    // time is in UTC, in a named zone, or floating (the station's zone).
    struct Clock {
        bool isDate = false;
        bool isUtc = false;
        QTimeZone zone; // of a named zone only
    };
    struct Event {
        // Moved without copying when many are gathered (a zone's own move
        // may not say it cannot throw).
        Event() = default;
        Event(const Event&) = default;
        Event(Event&&) noexcept = default;
        Event& operator=(const Event&) = default;
        Event& operator=(Event&&) noexcept = default;

        QString uid;
        QString subject;
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
        bool isDate = false;
        bool isUtc = false;
        QByteArray tzid;
        QTimeZone zone;  // of tzid, when it names a known zone
        QByteArray rule; // the RRULE's text; empty when the event does not repeat by a rule
        // The rule's occurrences are the start and every whole number of
        // this many seconds after it on the wall clock; 0 when libical
        // follows the rule.
        qint64 stepSecs = 0;
        ReminderRules::Cost cost;
        // No occurrence of the rule starts after this wall time (its UNTIL,
        // or the last occurrence of its COUNT).
        qint64 untilWall = std::numeric_limits<qint64>::max();
        qint64 durationSecs = 0;
        qint64 startMs = 0; // the start as a moment, msecs since the epoch
        // Starts taken out (EXDATE, and those a RECURRENCE-ID moves), as
        // moments and on the event's wall clock, each sorted.
        std::vector<qint64> exMs;
        std::vector<qint64> exWalls;
        // Days taken out (EXDATE of a date): every start on that day of the
        // event's wall clock, as days since 1970-01-01, sorted.
        std::vector<qint64> exDays;
        // The part of a series moved from one occurrence on: its series'
        // starts from `sinceWall` on (on the series' wall clock, as the rule
        // is walked), each moved `shiftWall` seconds on the wall clock and
        // read on the clock of the moved start. The rule's own clock for
        // any other event.
        qint64 sinceWall = std::numeric_limits<qint64>::min();
        qint64 shiftWall = 0;
        std::optional<Clock> movedClock;
        // Starts added (RDATE; with no rule, the start itself too), sorted
        // moments.
        std::vector<qint64> dates;
        // An occurrence moved or changed by a RECURRENCE-ID: the start it
        // replaces, as a moment; kNone for any other event.
        qint64 recurrenceIdMs = kNone;
        bool thisAndFuture = false; // the RECURRENCE-ID moves every later occurrence too
        bool cancelled = false;
        QList<Alarm> alarms;
    };

    // One alarm of one event, and where its moments come from.
    struct Stream {
        enum class Kind : quint8 {
            Single, // one moment: an absolute alarm, or the alarm of an event that does not repeat
            Dates,  // the added starts
            Rule,   // the rule's occurrences
        };
        qsizetype event = 0;
        int alarm = 0;
        Kind kind = Kind::Single;
    };
    // A due moment of a stream: the alarm, the start of its occurrence
    // (kNone when it has none of its own), and the stream's position there.
    struct Hit {
        qint64 alarmMs = 0;
        qint64 startMs = kNone;
        qint64 position = 0;
    };
    // What a stream holds after a position: the alarms due at or before
    // `lateMs`, those due after it up to `toMs` with the newest of them, and
    // the first due after `toMs` (or that there is none). A look that runs
    // out of work says up to which position it counted everything.
    struct Found {
        qint64 late = 0;
        qint64 recent = 0;
        std::optional<Hit> newest;
        std::optional<Hit> next;
        bool ended = false;
        qint64 reached = 0;
        bool complete() const { return next.has_value() || ended; }
    };
    const std::vector<Stream>& streams() const { return m_streams; }
    const Event& event(qsizetype i) const { return m_events[size_t(i)]; }
    // A stream's positions are starts on the event's wall clock for a rule,
    // else alarm moments: the position of everything due at or before `ms`.
    qint64 positionAt(size_t stream, qint64 ms) const;
    // The moment a stream's alarm at `position` is due.
    qint64 alarmAt(size_t stream, qint64 position) const;
    // About when a stream's first alarm is due: that of the event's first
    // start (for the part of a moved series, the start it was moved from),
    // whether or not that start is taken out.
    qint64 firstAlarmMs(size_t stream) const;
    // The alarms of `stream` after `position`, paid out of `left`.
    Found find(size_t stream, qint64 position, qint64 lateMs, qint64 toMs, qint64& left) const;
    // The reminder of a due moment of a stream.
    ReminderItem item(size_t stream, const Hit& hit) const;

private:
    // Where a part of a series begins: the series itself from the start, each
    // part made by a cut from the start it names.
    struct Part {
        qint64 fromMs;
        size_t event;
    };
    // Links what the events read say of each other, paying the parts made
    // out of `readLeft`.
    void link(qint64& readLeft);
    std::vector<Part> cutSeries(size_t series, std::vector<size_t> cuts, qint64& readLeft,
                                std::vector<bool>& drop);
    void index();
    static void readInto(ReadResult& r, const QByteArray& bytes, const std::atomic_bool& stop,
                         const QDateTime& scheduleFrom);

    std::deque<Event> m_events; // not moved as it grows
    std::vector<Stream> m_streams;
    int m_skippedEvents = 0;
    LeftOut m_leftOut;
};

Q_DECLARE_METATYPE(ReminderCalendar::ReadResult)
