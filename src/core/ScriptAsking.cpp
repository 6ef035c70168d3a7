/*
 * Keeps track of which script run is asking, and of who asked for each position in a queue. Call
 * marks a run as current for one scope; QueueAskers stores the askers in queue order as stretches
 * of neighbouring entries with the same asker, beside a waiting count per run that admits() holds
 * to a limit. Entries of kNobody take up positions but are neither counted nor limited.
 */
#include "core/ScriptAsking.h"

#include <QThread>
#include <algorithm>

namespace {

int loopLevel() {
    return QThread::currentThread()->loopLevel();
}

} // namespace

ScriptAsking::Run ScriptAsking::current() const {
    // A nested event loop runs at a higher level, so what it handles during a Call made at level 1
    // sees level 2 and gets kNobody, not the waiting run.
    return m_run != kNobody && m_level == loopLevel() ? m_run : kNobody;
}

ScriptAsking::Call::Call(ScriptAsking& asking, Run run)
    : m_asking(asking), m_savedRun(asking.m_run), m_savedLevel(asking.m_level) {
    asking.m_run = run;
    asking.m_level = loopLevel();
}

// Putting back the saved pair lets Calls nest, provided they end in reverse order, as scopes do.
ScriptAsking::Call::~Call() {
    m_asking.m_run = m_savedRun;
    m_asking.m_level = m_savedLevel;
}

// Admitting records nothing; append does the counting. `first` is written only on a refusal, so
// the caller must initialise it.
bool QueueAskers::admits(Run asker, bool* first) {
    if (asker == ScriptAsking::kNobody || waiting(asker) < kMaxWaitingPerRun)
        return true;
    const qsizetype refused = ++m_refused[asker];
    if (first)
        *first = refused == 1;
    return false;
}

void QueueAskers::append(Run asker) {
    if (m_stretches.empty() || m_stretches.back().asker != asker)
        m_stretches.push_back({asker, 0});
    ++m_stretches.back().count;
    ++m_size;
    if (asker != ScriptAsking::kNobody)
        ++m_waiting[asker];
}

void QueueAskers::forget(Run asker, qsizetype count) {
    if (asker == ScriptAsking::kNobody)
        return;
    auto it = m_waiting.find(asker);
    if (it == m_waiting.end())
        return;
    if ((*it -= count) <= 0)
        m_waiting.erase(it);
}

void QueueAskers::removeFirst(qsizetype n) {
    // The cap keeps the loop from reading the front of an empty deque; it relies on m_size being
    // the sum of all stretch counts.
    n = std::min(n, m_size);
    m_size -= n;
    while (n > 0) {
        Stretch& first = m_stretches.front();
        const qsizetype taken = std::min(n, first.count);
        first.count -= taken;
        n -= taken;
        forget(first.asker, taken);
        if (first.count == 0)
            m_stretches.pop_front();
    }
}

void QueueAskers::remove(qsizetype start, qsizetype count) {
    std::deque<Stretch> kept;
    qsizetype at = 0;
    for (const Stretch& s : m_stretches) {
        // The removed range is cut to this stretch's own positions. With stretches A3 B2,
        // remove(2, 2) takes 2..3 of A and 0..1 of B, leaving A2 B1.
        const qsizetype from = std::clamp<qsizetype>(start - at, 0, s.count);
        const qsizetype to = std::clamp<qsizetype>(start + count - at, 0, s.count);
        at += s.count;
        m_size -= to - from;
        forget(s.asker, to - from);
        const qsizetype left = s.count - (to - from);
        if (left == 0)
            continue;
        if (!kept.empty() && kept.back().asker == s.asker)
            kept.back().count += left;
        else
            kept.push_back({s.asker, left});
    }
    m_stretches = std::move(kept);
}

QList<std::pair<qsizetype, qsizetype>> QueueAskers::takeAsker(Run asker, qsizetype from) {
    QList<std::pair<qsizetype, qsizetype>> taken;
    std::deque<Stretch> kept;
    qsizetype start = 0;
    for (const Stretch& s : m_stretches) {
        // The part of this stretch before `from` stays whoever asked.
        const qsizetype before = std::clamp<qsizetype>(from - start, 0, s.count);
        if (s.asker == asker && before < s.count) {
            // Ranges use the positions from before the call and come last first, so entries can be
            // deleted in that order without shifting the ranges still to come. A2 B1 A3 with
            // `from` 1 gives {3, 3}, {1, 1} and leaves A1 B1.
            taken.prepend({start + before, s.count - before});
            m_size -= s.count - before;
            forget(asker, s.count - before);
            if (before > 0)
                kept.push_back({s.asker, before});
        } else if (!kept.empty() && kept.back().asker == s.asker) {
            kept.back().count += s.count;
        } else {
            kept.push_back(s);
        }
        start += s.count;
    }
    m_stretches = std::move(kept);
    return taken;
}
