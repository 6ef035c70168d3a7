#include "core/DebugLog.h"

#include "core/Log.h"
#include "core/LogBounds.h"

DebugLog::DebugLog(QObject* parent) : QObject(parent) {
    m_timer1.setParent(this);
    m_timer1.setObjectName(QStringLiteral("Timer1"));
    m_timer1.setInterval(60000);
    m_timer1.setSingleShot(true);
    connect(&m_timer1, &QTimer::timeout, this, &DebugLog::Timer1_Timer);
}

void DebugLog::AddDebug(const QString& NewDebugInfo) {
    // A trace may carry a name or text from a script or a file: the trace,
    // the debug window and the program's log keep its start and say the cut.
    const QString line = logbound::cut(NewDebugInfo, logbound::kTraceChars);
    if (!m_live) {
        // A fresh trace: the lifetime timer starts with it.
        m_live = true;
        m_timer1.start();
    }
    if (m_lines.size() >= kMaxLines)
        m_lines.removeFirst();
    m_lines.append(line);
    qCDebug(lcDebug).noquote() << line;
    // A trace never lets the event loop run: traces are written from
    // callbacks and handlers everywhere, and a turn here could delete,
    // under the very code that writes the line, a window closed meanwhile.
    emit lineAdded(line);
}

void DebugLog::clear() {
    m_lines.clear();
    m_live = false;
    m_timer1.stop();
    emit cleared();
}

void DebugLog::Timer1_Timer() {
    clear();
}
