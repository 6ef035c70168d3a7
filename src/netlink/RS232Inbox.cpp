/*
 * Queues received lines under the asker that handed them in and gives them back in turn order; the
 * two list methods only look, takeMessage removes.
 */
#include "netlink/RS232Inbox.h"

RS232Inbox::RS232Inbox(ScriptAsking* asking, QObject* parent) : QObject(parent), m_asking(asking) {}

void RS232Inbox::append(const QString& line, const QList<EchoMark>& echoes) {
    // The asker is read on arrival, so append must run while its script run is still current.
    m_lines.append(m_asking ? m_asking->current() : ScriptAsking::kNobody, Entry{line, echoes});
    emit lineAdded(line);
}

QStringList RS232Inbox::lines() const {
    QStringList out;
    for (const Entry& e : m_lines.inTurnOrder())
        out << e.line;
    return out;
}

QStringList RS232Inbox::turnLines(qsizetype n) const {
    QStringList out;
    for (const Entry& e : m_lines.headAskersFirst(n))
        out << e.line;
    return out;
}

QList<RS232Inbox::Entry> RS232Inbox::takeMessage(int pieces) {
    return m_lines.takeHeadAskers(pieces);
}
