#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QString>
#include <memory>

class QUdpSocket;

// The two UDP sockets of the server link as the comms save drives them, with
// their failures as the error numbers the save acts on. Socket 0 is the
// primary server's, socket 1 the secondary's.
class ServerSockets {
public:
    // The local address is not one of this machine's.
    static constexpr int kAddressNotAvailable = 10049;
    // The machine cannot do UDP over IPv4.
    static constexpr int kNoTcpIp = 10047;
    // The server's name cannot be found.
    static constexpr int kHostNotFound = 10014;

    virtual ~ServerSockets() = default;

    // Closes the socket and binds it to `localPort` at `localAddress` (empty:
    // the system's choice). 0 or the error number.
    virtual int bind(int socket, const QString& localAddress, quint16 localPort) = 0;
    // Sends one datagram to `host` (an address or a name) at `port`. 0 or the
    // error number.
    virtual int send(int socket, const QString& host, quint16 port, const QByteArray& datagram) = 0;
    // The address the socket is bound at; the machine's default address when
    // it is bound to none in particular.
    virtual QString localAddress(int socket) const = 0;
    virtual QString localHostName() const = 0;

    // The error number of a socket failure.
    static int errorNumber(QAbstractSocket::SocketError error);
};

// The real sockets: the server link's own when given, else two of its own.
class UdpServerSockets : public ServerSockets {
public:
    UdpServerSockets(QUdpSocket* primary = nullptr, QUdpSocket* secondary = nullptr);
    ~UdpServerSockets() override;

    int bind(int socket, const QString& localAddress, quint16 localPort) override;
    int send(int socket, const QString& host, quint16 port, const QByteArray& datagram) override;
    QString localAddress(int socket) const override;
    QString localHostName() const override;

private:
    QUdpSocket* m_socket[2];
    std::unique_ptr<QUdpSocket> m_owned[2];
};
