/*
 * Collects datagrams on a loopback UDP socket as the event loop delivers them, answering each
 * sender when an automatic reply is set.
 */
#include "support/FakeServer.h"

#include <QNetworkDatagram>

FakeServer::FakeServer() {
    m_socket.bind(QHostAddress::LocalHost, 0);
    QObject::connect(&m_socket, &QUdpSocket::readyRead, [this] {
        // One readyRead may stand for several datagrams, so the queue is emptied each time.
        while (m_socket.hasPendingDatagrams()) {
            const QNetworkDatagram d = m_socket.receiveDatagram();
            m_received.append(d.data());
            if (!m_autoReply.isEmpty())
                m_socket.writeDatagram(m_autoReply, d.senderAddress(), d.senderPort());
        }
    });
}

QList<QByteArray> FakeServer::receivedStartingWith(const QByteArray& prefix) const {
    QList<QByteArray> out;
    for (const QByteArray& d : m_received) {
        if (d.startsWith(prefix))
            out.append(d);
    }
    return out;
}

void FakeServer::sendTo(quint16 stationPort, const QByteArray& datagram) {
    m_socket.writeDatagram(datagram, QHostAddress::LocalHost, stationPort);
}

// The probe closes on return, which frees its port for the caller to bind.
quint16 FakeServer::freePort() {
    QUdpSocket probe;
    probe.bind(QHostAddress::LocalHost, 0);
    return probe.localPort();
}
