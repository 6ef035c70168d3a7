/*
 * Binds two UDP sockets and sends datagrams through them, reporting each outcome as 0 for success
 * or an error number. Both bind and send pass Qt's socket errors through errorNumber, so callers
 * compare numbers and not Qt values. The sockets are either handed in or created here, and are
 * addressed by index 0 or 1, which is not range-checked.
 */
#include "config/ServerSockets.h"

#include "core/LocalNetwork.h"

#include <QHostAddress>
#include <QHostInfo>
#include <QUdpSocket>

int ServerSockets::errorNumber(QAbstractSocket::SocketError error) {
    switch (error) {
    case QAbstractSocket::SocketAddressNotAvailableError:
        return kAddressNotAvailable;
    case QAbstractSocket::UnsupportedSocketOperationError:
        return kNoTcpIp;
    case QAbstractSocket::HostNotFoundError:
        return kHostNotFound;
    case QAbstractSocket::AddressInUseError:
        return 10048;
    case QAbstractSocket::SocketAccessError:
        return 10013;
    default:
        // The added 1 keeps the results from 10000 up: UnknownSocketError, -1, gives 10000 and
        // ConnectionRefusedError, 0, gives 10001.
        return 10000 + int(error) + 1; // none of the numbers the save acts on
    }
}

// A null argument is replaced by a socket this object owns and deletes. A socket handed in stays
// the caller's and must outlive this object.
UdpServerSockets::UdpServerSockets(QUdpSocket* primary, QUdpSocket* secondary) {
    QUdpSocket* given[2] = {primary, secondary};
    for (int i = 0; i < 2; ++i) {
        if (!given[i]) {
            m_owned[i] = std::make_unique<QUdpSocket>();
            given[i] = m_owned[i].get();
        }
        m_socket[i] = given[i];
    }
}

UdpServerSockets::~UdpServerSockets() = default;

int UdpServerSockets::bind(int socket, const QString& localAddress, quint16 localPort) {
    QUdpSocket& s = *m_socket[socket];
    // A bound socket cannot be bound again, so it is closed first. After a failed bind the earlier
    // binding is therefore gone as well.
    s.close();
    // A blank local address binds to every IPv4 interface.
    QHostAddress address(QHostAddress::AnyIPv4);
    if (!localAddress.trimmed().isEmpty()) {
        address = QHostAddress(localAddress.trimmed());
        // Text that is no address at all names no address of this machine.
        if (address.isNull() || address.protocol() != QAbstractSocket::IPv4Protocol)
            return kAddressNotAvailable;
    }
    if (s.bind(address, localPort))
        return 0;
    return errorNumber(s.error());
}

int UdpServerSockets::send(int socket, const QString& host, quint16 port, const QByteArray& datagram) {
    QHostAddress remote;
    // Text that is already an address needs no lookup.
    if (!remote.setAddress(host.trimmed())) {
        // The save does not yield: the name is looked up while it waits.
        const QHostInfo info = QHostInfo::fromName(host.trimmed());
        // The first IPv4 address wins; a name that has only IPv6 addresses counts as not found.
        for (const QHostAddress& a : info.addresses()) {
            if (a.protocol() == QAbstractSocket::IPv4Protocol) {
                remote = a;
                break;
            }
        }
        if (remote.isNull())
            return kHostNotFound;
    }
    QUdpSocket& s = *m_socket[socket];
    // writeDatagram returns the number of bytes sent or -1, so anything but the full size is an
    // error.
    if (s.writeDatagram(datagram, remote, port) == datagram.size())
        return 0;
    return errorNumber(s.error());
}

QString UdpServerSockets::localAddress(int socket) const {
    const QHostAddress bound = m_socket[socket]->localAddress();
    // A socket that is unbound or bound to every interface has no single address to name, so the
    // machine's own is given instead.
    if (!bound.isNull() && bound != QHostAddress::Any && bound != QHostAddress::AnyIPv4 &&
        bound != QHostAddress::AnyIPv6)
        return bound.toString();
    return LocalNetwork::LocalIP();
}

QString UdpServerSockets::localHostName() const {
    return LocalNetwork::localHostName();
}
