/*
 * Asks Qt's resolver and interface list afresh on each call and keeps no state between calls;
 * addresses come back as IPv4 text.
 */
#include "core/LocalNetwork.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QNetworkInterface>

namespace LocalNetwork {

QStringList GetAllIPAddresses(const QString& hostName) {
    QStringList out;
    if (hostName.trimmed().isEmpty())
        return out;
    // Blocks the calling thread until the lookup ends, so a slow resolver holds up the caller.
    const QHostInfo info = QHostInfo::fromName(hostName);
    if (info.error() != QHostInfo::NoError)
        return out;
    for (const QHostAddress& a : info.addresses()) {
        // A name with only IPv6 addresses gives an empty list, just as a failed lookup does.
        if (a.protocol() != QAbstractSocket::IPv4Protocol)
            continue;
        const QString text = a.toString().trimmed();
        if (!text.isEmpty())
            out << text;
    }
    return out;
}

QString localHostName() {
    return QHostInfo::localHostName();
}

QString LocalIP() {
    for (const QNetworkInterface& nic : QNetworkInterface::allInterfaces()) {
        const auto flags = nic.flags();
        if (!(flags & QNetworkInterface::IsUp) || (flags & QNetworkInterface::IsLoopBack))
            continue;
        // An interface without an IPv4 address is passed over and the search goes on.
        for (const QNetworkAddressEntry& entry : nic.addressEntries()) {
            if (entry.ip().protocol() == QAbstractSocket::IPv4Protocol)
                return entry.ip().toString();
        }
    }
    return QStringLiteral("127.0.0.1");
}

} // namespace LocalNetwork
