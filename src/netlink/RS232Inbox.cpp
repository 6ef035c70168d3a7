#include "netlink/RS232Inbox.h"

void RS232Inbox::append(const QString& line) {
    m_lines.append(line);
    emit lineAdded(line);
}
