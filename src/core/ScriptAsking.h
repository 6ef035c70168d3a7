#pragma once

#include <QHash>
#include <QList>
#include <QtGlobal>
#include <deque>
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
// stretches of items of one asker: a script that queues thousands in a row
// costs one stretch, and taking them back costs what is taken.
//
// A script run may have at most kMaxWaitingPerRun items waiting in one queue:
// a script that queues without end (one that waits between its requests is
// never stopped) would otherwise take all the memory there is. What it asks
// for past that is not queued, and counted.
class QueueAskers {
public:
    using Run = ScriptAsking::Run;
    static constexpr qsizetype kMaxWaitingPerRun = 10000;

    // Whether an item that `asker` asks for may be queued now; when not, the
    // refusal is counted, and `first` tells whether it is the run's first.
    bool admits(Run asker, bool* first = nullptr);
    void append(Run asker);
    // Forgets the first `n` items (taken from the queue's head).
    void removeFirst(qsizetype n = 1);
    // Forgets the `count` items from index `start` on (taken from within the queue).
    void remove(qsizetype start, qsizetype count);
    qsizetype size() const { return m_size; }
    // How many items `asker` has waiting.
    qsizetype waiting(Run asker) const { return m_waiting.value(asker); }

    // The items that `asker` asked for, from index `from` on, as [start,
    // start + count) stretches of the queue, the last first; forgets them.
    // The caller takes them out of its lists (removeStretches).
    QList<std::pair<qsizetype, qsizetype>> takeAsker(Run asker, qsizetype from = 0);
    // How many items `asker` was refused, and forgets them.
    qsizetype takeRefused(Run asker) { return m_refused.take(asker); }

private:
    struct Stretch {
        Run asker;
        qsizetype count;
    };
    void forget(Run asker, qsizetype count);

    std::deque<Stretch> m_stretches;
    qsizetype m_size = 0;
    // Of script runs only.
    QHash<Run, qsizetype> m_waiting;
    QHash<Run, qsizetype> m_refused;
};

// Takes the items of `stretches` (as QueueAskers::takeAsker gives them, the
// last first) out of `list`; returns how many.
template <typename T>
qsizetype removeStretches(QList<T>& list, const QList<std::pair<qsizetype, qsizetype>>& stretches) {
    qsizetype removed = 0;
    for (const auto& [start, count] : stretches) {
        list.remove(start, count);
        removed += count;
    }
    return removed;
}
