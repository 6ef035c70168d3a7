#include "core/ScriptAsking.h"

#include <QDeadlineTimer>
#include <QThread>

namespace {

int loopLevel() {
    return QThread::currentThread()->loopLevel();
}

} // namespace

ScriptAsking::Run ScriptAsking::current() const {
    return m_run != kNobody && m_level == loopLevel() ? m_run : kNobody;
}

ScriptAsking::Call::Call(ScriptAsking& asking, Run run)
    : m_asking(asking), m_savedRun(asking.m_run), m_savedLevel(asking.m_level) {
    asking.m_run = run;
    asking.m_level = loopLevel();
}

ScriptAsking::Call::~Call() {
    m_asking.m_run = m_savedRun;
    m_asking.m_level = m_savedLevel;
}

qint64 RefusedCounts::nowMs() const {
    return m_steadyMs ? m_steadyMs() : QDeadlineTimer::current().deadline();
}

RefusedCounts::Refusal RefusedCounts::count(Run run) {
    Count& c = m_counts[run];
    Refusal r;
    const qint64 now = nowMs();
    if (++c.refused == 1) {
        r.first = true;
        c.saidAt = now;
    } else if (now - c.saidAt >= kSayEveryMs) {
        r.soFar = c.refused;
        c.saidAt = now;
    }
    return r;
}

qsizetype RefusedCounts::take(Run run) {
    return m_counts.take(run).refused;
}
