#pragma once

#include "links/ReminderCalendar.h"

#include <QDateTime>
#include <QList>
#include <deque>
#include <functional>
#include <memory>
#include <set>
#include <tuple>
#include <vector>

// The alarms of a calendar still to come, kept in order of time: each alarm
// stream of each event waits in a queue for its next due moment, found once
// when the calendar is read. A check takes out only what fell due, moves each
// of those streams on past the check's moment and puts it back, so that its
// work grows with what falls due, not with the number of events or the
// history of their rules.
//
// What falls due waits for its turn, one reminder per event: a newer alarm of
// an event takes the place of one still waiting. A check runs a bounded
// number of reminders, first the events that were served, or fell due, least
// recently before their waiting alarm and, among those, the newest alarm, so
// that an event that fires rarely is never starved by frequent ones and what
// is due now never waits behind what is stale. An event that never fell due
// before goes after the events that had needed nothing for a late span or
// more (see check), and before those that fire more often: a calendar may
// gain any number of new events at once, and a daily reminder keeps its turn
// beside them. Every alarm left out, for a newer one of its event or for
// being too late, is counted, once.
//
// What fell due before the station looked at the calendar (it was not
// running, or an earlier reading of the file ran or counted it) is not
// counted again: of each event only the newest such alarm may still run, and
// only that one is counted if it is left out.
//
// Used by one thread at a time.
class ReminderSchedule {
public:
    // Looks for each stream's first alarm after `from`, doing at most
    // `budget` work; the streams not reached are looked at by the first
    // checks.
    ReminderSchedule(std::shared_ptr<const ReminderCalendar> calendar, const QDateTime& from, qint64 budget);

    struct Result {
        QList<ReminderItem> reminders; // to run now, at most one per event, oldest first
        qint64 replaced = 0;           // alarms left out for a newer one of the same event
        qint64 late = 0;               // alarms left out for being due at or before the late moment
        qsizetype waiting = 0;         // events with an alarm due, left for the next checks for want of room
        qsizetype behind = 0;          // streams not yet moved on past now, for want of work
        qint64 spent = 0;              // the work done, in the units of kMaxOccurrencesPerCheck
    };
    // What is due at `now`: at most `maxReminders` reminders, chosen among
    // those due after `lateFrom` (from it to `now` is the late span),
    // moving streams on with at most `budget` work (alarms already due are
    // taken out whatever the budget).
    Result check(const QDateTime& now, const QDateTime& lateFrom, int maxReminders, qint64 budget);

    // Alarms due at or before `until` fell due before the station looked at
    // this calendar: each event's newest of them waits for its turn unless
    // `ran` says it already ran, and the rest are passed over without a
    // count (the checks of an earlier reading counted them, or there were
    // none). Until this is said, that moment is the one the schedule was
    // made from. Only ever moved later.
    void setSeenUntil(const QDateTime& until, std::function<bool(const ReminderItem&)> ran);

    const ReminderCalendar& calendar() const { return *m_calendar; }

private:
    // A stream in the queue: at the moment of its next alarm, or at the
    // moment up to which it was looked at when a look ran out of work.
    struct Entry {
        qint64 key = 0;
        qint64 position = 0;
        qint64 startMs = ReminderCalendar::kNone;
        quint32 stream = 0;
        bool alarm = false;
        bool operator>(const Entry& o) const { return key > o.key; }
    };
    // A stream to move on from a position, and the moment its alarm there
    // is due (no alarm after the position is due before it).
    struct Look {
        quint32 stream = 0;
        qint64 position = 0;
        qint64 atMs = 0;
    };
    // The alarm of an event waiting for its turn.
    struct Waiting {
        qint64 due = 0;
        qint64 startMs = ReminderCalendar::kNone;
        // The event's last alarm or service before this alarm; kNever when
        // it fell due before the schedule began, kFresh when it never did.
        qint64 since = 0;
        quint32 stream = 0;
        bool frequent = false; // since is less than a late span before the alarm
        bool active = false;
    };

    void takeDue(qint64 nowMs, qint64 lateMs, Result& r);
    void moveOn(qint64 nowMs, qint64 lateMs, qint64& left, Result& r);
    void offer(quint32 stream, qint64 due, qint64 startMs, qint64 lateMs, Result& r);
    void forget(qsizetype event);

    std::shared_ptr<const ReminderCalendar> m_calendar;
    // Alarms due at or before it are passed over as setSeenUntil says.
    qint64 m_seenMs = 0;
    std::function<bool(const ReminderItem&)> m_ran;
    std::vector<Entry> m_queue; // a heap, soonest first
    std::deque<Look> m_looks;
    std::vector<Waiting> m_waiting; // per event
    // Per event, msecs since the epoch: the latest of its alarms due and of
    // the moments it was served; kNever or kFresh before the first.
    std::vector<qint64> m_lastSeen;
    // Alarms closer than this to their event's last alarm or service are
    // frequent.
    qint64 m_lateSpanMs = 0;
    // The waiting events in the order they are served: the one that had
    // needed nothing for longest before its alarm (served or due least
    // recently), then the newest alarm; the frequent ones after the others.
    // And all of them by when their alarm was due.
    std::set<std::tuple<qint64, qint64, qsizetype>> m_turns;
    std::set<std::tuple<qint64, qint64, qsizetype>> m_frequentTurns;
    std::set<std::pair<qint64, qsizetype>> m_byDue;
};
