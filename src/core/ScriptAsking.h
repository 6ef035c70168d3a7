#pragma once

#include <QHash>
#include <QList>
#include <QtGlobal>
#include <algorithm>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <utility>

// Who asked for what waits in one of the station's queues (a macro run in the
// cue, a message in the outbox, an e-mail, a received line): a run of the
// operator's script, or anybody else (a button, a schedule, an event, the
// station itself). A script that is stopped takes back what it asked for that
// has not started: a script stopped after queueing runs without end would
// otherwise go on for hours after its stop.
//
// The station knows a script's request by the call it comes in: while a call
// of the script into the station runs, what it queues is the script's. A loop
// nested under that call (a box the call shows) runs other work, which is not.
// Work done for a script (a macro run it asked for) makes such a call of its
// own around what it queues, so the mark follows the work.
class ScriptAsking {
public:
    // A script run's number; kNobody for every other asker.
    using Run = quint64;
    static constexpr Run kNobody = 0;

    // The script run whose call into the station runs now, at this level of
    // the event loop; kNobody outside such a call and in a loop nested in it.
    Run current() const;

    // Marks one call of script run `run` into the station, for its lifetime.
    // A call for kNobody marks work that is nobody's, even under a script's call.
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

// The items one queue refused a script run at its bound. The first refusal is
// said at once; the count is said at most once every kSayEveryMs while the
// refusals go on (a script that never ends never reaches the end at which it
// is said in full), and taken when the run ends.
class RefusedCounts {
public:
    using Run = ScriptAsking::Run;
    static constexpr qint64 kSayEveryMs = 10000;

    // What to say of one refusal.
    struct Refusal {
        // The run's first: say the bound.
        bool first = false;
        // Above 0: say that this many were refused so far.
        qsizetype soFar = 0;
    };
    Refusal count(Run run);
    // How many `run` was refused, and forgets them.
    qsizetype take(Run run);
    // The steady clock, in ms, that spaces the sayings; tests give their own.
    void setSteadyClock(std::function<qint64()> msecs) { m_steadyMs = std::move(msecs); }

private:
    struct Count {
        qsizetype refused = 0;
        qint64 saidAt = 0;
    };
    qint64 nowMs() const;

    QHash<Run, Count> m_counts;
    std::function<qint64()> m_steadyMs;
};

// A queue that many askers share. Each asker's items leave in the order it
// asked for them, and the askers take turns, one item each: anybody who is not
// a script counts as one asker, each script run as one, and an asker with
// nothing waiting joins at the end of the round. So a button's run or an
// event's message waits at most one item of each other asker, however much a
// script has queued. The item whose turn it is (the head) stays the head until
// it is taken: what comes meanwhile waits behind it.
//
// A script run may have at most maxWaitingPerRun() items waiting: a script
// that queues without end (one that waits between its requests is never
// stopped) would otherwise take all the memory there is. What it asks for
// beyond is refused, and counted.
template <typename T> class AskedQueue {
public:
    using Run = ScriptAsking::Run;

    explicit AskedQueue(qsizetype maxWaitingPerRun) : m_maxPerRun(maxWaitingPerRun) {}

    qsizetype maxWaitingPerRun() const { return m_maxPerRun; }
    // Whether an item that `asker` asks for may be queued now; when not, the
    // refusal is counted and `refusal` says what to tell of it.
    bool admits(Run asker, RefusedCounts::Refusal* refusal = nullptr) {
        if (asker == ScriptAsking::kNobody || waiting(asker) < m_maxPerRun)
            return true;
        const RefusedCounts::Refusal r = m_refused.count(asker);
        if (refusal)
            *refusal = r;
        return false;
    }
    // How many items `asker` was refused, and forgets them.
    qsizetype takeRefused(Run asker) { return m_refused.take(asker); }
    RefusedCounts& refusals() { return m_refused; }

    void append(Run asker, T item) {
        std::deque<T>& lane = m_lanes[asker];
        if (lane.empty())
            m_turns.push_back(asker);
        lane.push_back(std::move(item));
        ++m_size;
    }

    bool isEmpty() const { return m_size == 0; }
    qsizetype size() const { return m_size; }
    // How many items `asker` has waiting.
    qsizetype waiting(Run asker) const {
        const auto it = m_lanes.find(asker);
        return it == m_lanes.end() ? 0 : qsizetype(it->second.size());
    }
    // The askers with items waiting, whose turn first.
    const std::deque<Run>& askers() const { return m_turns; }

    // The item whose turn it is, and who asked for it; the queue must not be empty.
    const T& head() const { return m_lanes.at(m_turns.front()).front(); }
    Run headAsker() const { return m_turns.front(); }
    // The first `n` items (at most) of the head's asker: the head and what
    // that asker queued after it.
    QList<T> headAskersFirst(qsizetype n) const {
        QList<T> out;
        if (isEmpty())
            return out;
        const std::deque<T>& lane = m_lanes.at(m_turns.front());
        for (qsizetype i = 0; i < n && i < qsizetype(lane.size()); ++i)
            out.append(lane[size_t(i)]);
        return out;
    }
    // Takes the head; the turn passes to the next asker.
    T takeHead() { return takeHeadAskers(1).takeFirst(); }
    // The first asker in turn order for whom `may(asker)` holds; kNobody's
    // turn counts like any other's. Empty when none may.
    template <typename Pred> std::optional<Run> firstAskerWhere(Pred may) const {
        for (const Run asker : m_turns)
            if (may(asker))
                return asker;
        return std::nullopt;
    }
    // Takes the first item of `asker`, which has items waiting, out of turn:
    // its turn then passes behind the others', whose turns keep their order.
    T takeFirstOf(Run asker) {
        const auto turn = std::find(m_turns.begin(), m_turns.end(), asker);
        Q_ASSERT(turn != m_turns.end());
        m_turns.erase(turn);
        m_turns.push_front(asker);
        return takeHead();
    }
    // Takes `n` items (at least one) of the head's asker in one turn, then
    // passes the turn: the pieces of one received message are one item.
    QList<T> takeHeadAskers(qsizetype n) {
        const Run asker = m_turns.front();
        m_turns.pop_front();
        std::deque<T>& lane = m_lanes[asker];
        QList<T> out;
        for (qsizetype i = 0; i < std::max<qsizetype>(n, 1) && !lane.empty(); ++i) {
            out.append(std::move(lane.front()));
            lane.pop_front();
            --m_size;
        }
        if (lane.empty())
            m_lanes.erase(asker);
        else
            m_turns.push_back(asker);
        return out;
    }

    // Takes back every item of `asker`, but the head when `keepHead` (one
    // already on its way); returns how many. Costs what is taken back.
    qsizetype takeBack(Run asker, bool keepHead = false) {
        const auto it = m_lanes.find(asker);
        if (it == m_lanes.end())
            return 0;
        const bool isHead = keepHead && m_turns.front() == asker;
        const qsizetype taken = qsizetype(it->second.size()) - (isHead ? 1 : 0);
        if (isHead)
            it->second.erase(it->second.begin() + 1, it->second.end());
        else
            forgetLane(it);
        m_size -= taken;
        return taken;
    }
    // The items `asker` has waiting, in its order.
    QList<T> lane(Run asker) const {
        QList<T> out;
        if (const auto it = m_lanes.find(asker); it != m_lanes.end()) {
            out.reserve(qsizetype(it->second.size()));
            for (const T& item : it->second)
                out.append(item);
        }
        return out;
    }
    // Takes out `count` items of `asker` from place `start` of its own order
    // on (the head too, when it is there); returns how many.
    qsizetype takeFromLane(Run asker, qsizetype start, qsizetype count) {
        const auto it = m_lanes.find(asker);
        if (it == m_lanes.end() || start < 0 || count <= 0)
            return 0;
        std::deque<T>& lane = it->second;
        const qsizetype from = std::min<qsizetype>(start, qsizetype(lane.size()));
        const qsizetype taken = std::min<qsizetype>(count, qsizetype(lane.size()) - from);
        lane.erase(lane.begin() + from, lane.begin() + from + taken);
        if (lane.empty())
            forgetLane(it);
        m_size -= taken;
        return taken;
    }
    // Takes out every item for which `drop(item)` holds, but the head when
    // `keepHead`, in one pass; returns how many.
    template <typename Pred> qsizetype dropIf(Pred drop, bool keepHead = false) {
        qsizetype dropped = 0;
        const Run head = m_turns.empty() ? ScriptAsking::kNobody : m_turns.front();
        for (auto it = m_lanes.begin(); it != m_lanes.end();) {
            std::deque<T>& lane = it->second;
            const auto from = lane.begin() + ((keepHead && it->first == head) ? 1 : 0);
            const auto kept = std::remove_if(from, lane.end(), drop);
            dropped += qsizetype(lane.end() - kept);
            lane.erase(kept, lane.end());
            if (lane.empty())
                it = forgetLane(it);
            else
                ++it;
        }
        m_size -= dropped;
        return dropped;
    }
    // Makes room: takes out `n` items, the oldest of the asker with the most
    // waiting first, then of the next, never the head when `keepHead`;
    // returns how many.
    qsizetype dropFromTheMost(qsizetype n, bool keepHead = false) {
        qsizetype dropped = 0;
        while (dropped < n && !isEmpty()) {
            auto most = m_lanes.end();
            qsizetype mostCount = 0;
            for (auto it = m_lanes.begin(); it != m_lanes.end(); ++it) {
                const qsizetype droppable =
                    qsizetype(it->second.size()) - ((keepHead && it->first == m_turns.front()) ? 1 : 0);
                if (droppable > mostCount) {
                    most = it;
                    mostCount = droppable;
                }
            }
            if (most == m_lanes.end())
                break;
            std::deque<T>& lane = most->second;
            const qsizetype k = std::min(n - dropped, mostCount);
            const auto from = lane.begin() + ((keepHead && most->first == m_turns.front()) ? 1 : 0);
            lane.erase(from, from + k);
            dropped += k;
            m_size -= k;
            if (lane.empty())
                forgetLane(most);
        }
        return dropped;
    }
    void clear() {
        m_lanes.clear();
        m_turns.clear();
        m_size = 0;
    }

    // Every item, in the order they would leave if nothing more came.
    QList<T> inTurnOrder() const {
        QList<T> out;
        out.reserve(m_size);
        for (size_t round = 0; out.size() < m_size; ++round) {
            for (const Run asker : m_turns) {
                const std::deque<T>& lane = m_lanes.at(asker);
                if (round < lane.size())
                    out.append(lane[round]);
            }
        }
        return out;
    }

private:
    using Lanes = std::map<Run, std::deque<T>>;
    typename Lanes::iterator forgetLane(typename Lanes::iterator it) {
        m_turns.erase(std::find(m_turns.begin(), m_turns.end(), it->first));
        return m_lanes.erase(it);
    }

    qsizetype m_maxPerRun;
    // Each asker's items, oldest first; an asker with none has no lane.
    Lanes m_lanes;
    // The askers with items, whose turn first.
    std::deque<Run> m_turns;
    qsizetype m_size = 0;
    RefusedCounts m_refused;
};
