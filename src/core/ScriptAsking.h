#pragma once

#include <QList>
#include <QThreadPool>
#include <QtGlobal>
#include <algorithm>
#include <deque>
#include <iterator>
#include <tuple>
#include <utility>

// Who asked for what waits in one of the station's queues (a macro run in the
// cue, a message in the outbox): a run of the operator's script, or anybody
// else (a button, a schedule, an event, a macro). A script that is stopped
// takes back what it asked for that has not started: a script stopped after
// queueing runs without end would otherwise go on for hours after its stop.
//
// The station knows a script's request by the call it comes in: while a call
// of the script into the station runs, what it queues is the script's. A loop
// nested under that call (a box the call shows) runs other work, which is not.
class ScriptAsking {
public:
    // A script run's number; kNobody for every other asker.
    using Run = quint64;
    static constexpr Run kNobody = 0;

    // The script run whose call into the station runs now, at this level of
    // the event loop; kNobody outside such a call and in a loop nested in it.
    Run current() const;

    // Marks one call of script run `run` into the station, for its lifetime.
    class Call {
    public:
        Call(ScriptAsking& asking, Run run);
        ~Call();
        Call(const Call&) = delete;
        Call& operator=(const Call&) = delete;

    private:
        ScriptAsking& m_asking;
        Run m_savedRun;
        int m_savedLevel;
    };

private:
    Run m_run = kNobody;
    // The event loop's level the call was made at.
    int m_level = -1;
};

// Who asked for each item of a queue, kept beside the queue's own lists as
// stretches of items of one asker: a script that queues a million runs in a
// row costs one stretch, and taking them back costs what is taken.
class QueueAskers {
public:
    using Run = ScriptAsking::Run;

    void append(Run asker);
    // Forgets the first `n` items (taken from the queue's head).
    void removeFirst(qsizetype n = 1);
    qsizetype size() const { return m_size; }

    // The items that `asker` asked for, from index `from` on, as [start,
    // start + count) stretches of the queue, the last first; forgets them.
    // The caller takes them out of its lists (takeStretches), in this order.
    QList<std::pair<qsizetype, qsizetype>> takeAsker(Run asker, qsizetype from = 0);

private:
    struct Stretch {
        Run asker;
        qsizetype count;
    };
    std::deque<Stretch> m_stretches;
    qsizetype m_size = 0;
};

// Moves the items of `stretches` (as QueueAskers::takeAsker gives them, the
// last first) out of `list` into `taken`.
template <typename T>
void takeStretches(QList<T>& list, const QList<std::pair<qsizetype, qsizetype>>& stretches, QList<T>& taken) {
    for (const auto& [start, count] : stretches) {
        auto first = list.begin() + start;
        taken.reserve(taken.size() + count);
        std::move(first, first + count, std::back_inserter(taken));
        list.remove(start, count);
    }
}

// Up to this many items taken from a queue are let go on the event loop;
// more (a runaway script's million) are freed on a worker thread, as freeing
// them one by one would hold the loop for a while.
inline constexpr qsizetype kReleasedOnLoop = 10000;

// Lets go of the lists of items taken from a queue.
template <typename... T> void releaseTaken(QList<T>&&... taken) {
    if ((qsizetype(0) + ... + taken.size()) <= kReleasedOnLoop)
        return;
    QThreadPool::globalInstance()->start(
        [held = std::make_tuple(std::move(taken)...)]() mutable { held = decltype(held)(); });
}
