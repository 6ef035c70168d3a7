#include "links/ReminderSchedule.h"

#include <algorithm>
#include <functional>
#include <limits>

namespace {

// An event's last alarm or service: before the schedule began, when it is
// not known; or never, for an event that never fell due before, which goes
// after any other that is not frequent.
constexpr qint64 kNever = std::numeric_limits<qint64>::min();
constexpr qint64 kFresh = std::numeric_limits<qint64>::max();

qint64 seenBy(qint64 seen, qint64 ms) {
    return seen == kFresh ? ms : std::max(seen, ms);
}

} // namespace

ReminderSchedule::ReminderSchedule(std::shared_ptr<const ReminderCalendar> calendar, const QDateTime& from,
                                   qint64 budget)
    : m_calendar(std::move(calendar)), m_seenMs(from.toMSecsSinceEpoch()) {
    const ReminderCalendar& cal = *m_calendar;
    const qsizetype events = cal.eventCount();
    m_waiting.resize(size_t(events));
    m_lastSeen.assign(size_t(events), kFresh);
    const qint64 fromMs = from.toMSecsSinceEpoch();
    const size_t streams = cal.streams().size();
    m_queue.reserve(streams);
    for (size_t i = 0; i < streams; ++i) {
        m_looks.push_back({quint32(i), cal.positionAt(i, fromMs), fromMs});
        if (cal.firstAlarmMs(i) <= fromMs)
            m_lastSeen[size_t(cal.streams()[i].event)] = kNever;
    }
    // Nothing is due yet: this only finds each stream's first alarm.
    Result none;
    moveOn(fromMs, fromMs, budget, none);
}

void ReminderSchedule::forget(qsizetype event) {
    Waiting& w = m_waiting[size_t(event)];
    (w.frequent ? m_frequentTurns : m_turns).erase({w.since, -w.due, event});
    m_byDue.erase({w.due, event});
    w.active = false;
}

void ReminderSchedule::setSeenUntil(const QDateTime& until, std::function<bool(const ReminderItem&)> ran) {
    m_seenMs = std::max(m_seenMs, until.toMSecsSinceEpoch());
    m_ran = std::move(ran);
}

// An alarm due at or before m_seenMs is counted only once it waited for its
// turn: one passed over for a newer one, or one that is too late when first
// found, was counted by the checks that first saw it, if any did. One that
// already ran still stands for the older ones before it.
void ReminderSchedule::offer(quint32 stream, qint64 due, qint64 startMs, qint64 lateMs, Result& r) {
    const bool beforeSeen = due <= m_seenMs;
    if (due <= lateMs) {
        if (!beforeSeen)
            ++r.late;
        return;
    }
    const bool ran =
        beforeSeen && m_ran && m_ran(m_calendar->item(stream, ReminderCalendar::Hit{due, startMs, 0}));
    const qsizetype event = m_calendar->streams()[stream].event;
    qint64& seen = m_lastSeen[size_t(event)];
    // How long the event had not needed serving before this alarm.
    const qint64 since = seen;
    seen = seenBy(seen, due);
    Waiting& w = m_waiting[size_t(event)];
    if (w.active) {
        // The older of the two is left out: counted unless this one fell due
        // before the calendar was looked at, and with it the older one.
        if (!beforeSeen)
            ++r.replaced;
        if (due < w.due)
            return;
        forget(event);
    }
    if (ran)
        return;
    const bool frequent = since != kNever && since != kFresh && due - since < m_lateSpanMs;
    w = Waiting{due, startMs, since, stream, frequent, true};
    (frequent ? m_frequentTurns : m_turns).insert({since, -due, event});
    m_byDue.insert({due, event});
}

// What fell due: each alarm waits for its turn, and its stream for a look
// that moves it on.
void ReminderSchedule::takeDue(qint64 nowMs, qint64 lateMs, Result& r) {
    while (!m_queue.empty() && m_queue.front().key <= nowMs) {
        std::pop_heap(m_queue.begin(), m_queue.end(), std::greater<>());
        const Entry e = m_queue.back();
        m_queue.pop_back();
        if (e.alarm)
            offer(e.stream, e.key, e.startMs, lateMs, r);
        m_looks.push_back({e.stream, e.position, e.key});
    }
}

// Moves the streams waiting for a look on past `nowMs`, each by at most its
// share of the work at a time, in turn, until `left` runs out.
void ReminderSchedule::moveOn(qint64 nowMs, qint64 lateMs, qint64& left, Result& r) {
    const ReminderCalendar& cal = *m_calendar;
    while (!m_looks.empty() && left > 0) {
        const Look look = m_looks.front();
        m_looks.pop_front();
        qint64 share = std::min<qint64>(left, ReminderCalendar::kLookUnits);
        const qint64 granted = share;
        // A stream behind what was seen is first moved on only that far,
        // for the newest alarm there; what follows it falls due as usual.
        const qint64 seenTo = std::min(m_seenMs, nowMs);
        const bool behindSeen = look.atMs < seenTo;
        const ReminderCalendar::Found f =
            behindSeen ? cal.find(look.stream, look.position, std::min(lateMs, seenTo), seenTo, share)
                       : cal.find(look.stream, look.position, lateMs, nowMs, share);
        left -= granted - share;
        r.spent += granted - share;
        if (!behindSeen) {
            r.late += f.late;
            if (f.newest)
                r.replaced += f.recent - 1;
        }
        if (f.newest)
            offer(look.stream, f.newest->alarmMs, f.newest->startMs, lateMs, r);
        if (f.next) {
            m_queue.push_back({f.next->alarmMs, f.next->position, f.next->startMs, look.stream, true});
            std::push_heap(m_queue.begin(), m_queue.end(), std::greater<>());
            continue;
        }
        if (f.ended)
            continue;
        // Out of work: on from where it got to, later.
        if (f.reached <= look.position) {
            // Not even a step: when the check's work cut this look's share
            // short, it comes first next time; otherwise the others go on.
            if (granted < ReminderCalendar::kLookUnits || share == granted) {
                m_looks.push_front(look);
                break;
            }
            m_looks.push_back(look);
            continue;
        }
        const qint64 resume = cal.alarmAt(look.stream, f.reached);
        if (resume > nowMs) {
            m_queue.push_back({resume, f.reached, ReminderCalendar::kNone, look.stream, false});
            std::push_heap(m_queue.begin(), m_queue.end(), std::greater<>());
        } else {
            m_looks.push_back({look.stream, f.reached, resume});
        }
    }
}

ReminderSchedule::Result ReminderSchedule::check(const QDateTime& now, const QDateTime& lateFrom,
                                                 int maxReminders, qint64 budget) {
    Result r;
    const qint64 nowMs = now.toMSecsSinceEpoch();
    const qint64 lateMs = lateFrom.toMSecsSinceEpoch();
    m_lateSpanMs = nowMs - lateMs;
    // Whatever is asked now is too late to run.
    if (lateMs >= m_seenMs)
        m_ran = nullptr;
    qint64 left = budget;
    // A stream moved on only as far as what was seen may have fallen due
    // since.
    do {
        takeDue(nowMs, lateMs, r);
        moveOn(nowMs, lateMs, left, r);
    } while (!m_queue.empty() && m_queue.front().key <= nowMs);
    // Waited too long.
    while (!m_byDue.empty() && m_byDue.begin()->first <= lateMs) {
        forget(m_byDue.begin()->second);
        ++r.late;
    }
    while ((!m_turns.empty() || !m_frequentTurns.empty()) && r.reminders.size() < qsizetype(maxReminders)) {
        const qsizetype event = std::get<2>(!m_turns.empty() ? *m_turns.begin() : *m_frequentTurns.begin());
        const Waiting w = m_waiting[size_t(event)];
        forget(event);
        m_lastSeen[size_t(event)] = seenBy(m_lastSeen[size_t(event)], nowMs);
        r.reminders.append(m_calendar->item(w.stream, ReminderCalendar::Hit{w.due, w.startMs, 0}));
    }
    std::sort(r.reminders.begin(), r.reminders.end(), [](const ReminderItem& a, const ReminderItem& b) {
        return a.due != b.due ? a.due < b.due : a.uid < b.uid;
    });
    r.waiting = qsizetype(m_turns.size() + m_frequentTurns.size());
    r.behind = qsizetype(m_looks.size());
    return r;
}
