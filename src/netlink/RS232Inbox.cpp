#include "netlink/RS232Inbox.h"

void RS232Inbox::append(const QString& line, const QList<EchoMark>& echoes) {
    m_lines.append(line);
    m_echoes.append(echoes);
    emit lineAdded(line);
}

RS232Inbox::Entry RS232Inbox::takeFirstEntry() {
    Entry e;
    e.line = m_lines.takeFirst();
    e.echoes = m_echoes.takeFirst();
    return e;
}
