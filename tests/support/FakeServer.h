#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QUdpSocket>

// Plays the relay server on loopback UDP: records every datagram it receives
// and can answer from its own port.
class FakeServer {
public:
    FakeServer();

    quint16 port() const { return m_socket.localPort(); }
    // Datagrams received so far (the event loop must run to collect them).
    const QList<QByteArray>& received() const { return m_received; }
    QList<QByteArray> receivedStartingWith(const QByteArray& prefix) const;
    void clear() { m_received.clear(); }

    // Answers every datagram it receives with `reply` (empty: no answer).
    void setAutoReply(const QByteArray& reply) { m_autoReply = reply; }
    // Sends a datagram to the station's socket.
    void sendTo(quint16 stationPort, const QByteArray& datagram);

    // A free loopback UDP port (for the station's own local ports).
    static quint16 freePort();

private:
    QUdpSocket m_socket;
    QList<QByteArray> m_received;
    QByteArray m_autoReply;
};
