#pragma once

#include <QColor>
#include <QHostAddress>
#include <QObject>
#include <QUdpSocket>
#include <functional>

class Station;
class RS232Inbox;

// The station as a client of the relay server: plain-text UDP datagrams to a
// primary and an optional secondary server, the poll that asks whether they
// are there, their status lamps, the server version, relayed network messages
// into the inbox and the current-preset reports.
class ServerLink : public QObject {
    Q_OBJECT
public:
    // What the main window shows of one server.
    struct Lamp {
        bool visible = false;
        QColor fill = QColor(0x80, 0x80, 0x80);
        QString toolTip;
        bool warningVisible = false;
    };

    static const QColor kGreen;
    static const QColor kRed;
    static const QColor kGrey;

    // Looks a host name up and calls `found` once with its addresses (none
    // when the name is unknown). The default asks the system's resolver.
    using Resolver =
        std::function<void(const QString& host, std::function<void(const QList<QHostAddress>&)> found)>;

    // What the station holds back for one server while its name is looked up.
    static constexpr int kMaxHeld = 1000;

    ServerLink(Station& station, RS232Inbox& inbox, QObject* parent = nullptr);
    ~ServerLink() override;

    void setResolver(Resolver resolver);
    // True while the name of the primary (0) or secondary (1) server is being looked up.
    bool lookingUp(int server) const { return m_lookupPending[server]; }

    // Ports: the remote ports of the two servers and the local ports the two
    // sockets bind to. Per-user settings, 1000/1001 and 1002/1003 by default.
    quint16 primaryRemotePort() const { return m_primaryRemotePort; }
    quint16 secondaryRemotePort() const { return m_secondaryRemotePort; }

    // The server branch of the comms set-up: binds the sockets, writes the
    // monitor entry, polls once and starts the poll timer.
    void setUpServerMode(const QString& primary, const QString& secondary, const QString& localIp);
    // Leaves server mode: the poll stops and the lamps are hidden.
    void leaveServerMode();
    bool serverMode() const { return m_serverMode; }

    // Wraps one packet text and sends it to the server that answers.
    void sendWrapped(const QByteArray& packetText);
    // "Area Preset Status Request", once at start-up in server mode.
    void sendStatusRequest();
    // A "WATCHDOG:" line command to the primary server, in either comms mode.
    void sendWatchdog(const QByteArray& command);

    void PollTimer_Timer();
    void WaitForOKfromServerTimer_Timer();
    void WaitForOKfromSecondaryServerTimer_Timer();
    void pulseServerLightTimer_Timer();
    void PulseSecondaryServerLightTimer_Timer();
    void GetServerVersion(const QString& reply);

    // Reads one datagram of the primary (1) or secondary (2) server.
    void handleDatagram(int server, const QByteArray& data);

    QString PrimaryServerName;
    QString SecondaryServerName;
    bool PrimaryServerConnected = false;
    bool SecondaryServerConnected = false;
    QString TCPIPLocalIP;
    QString LocalIP;
    qint16 ServerVersionMajor = 0;
    qint16 ServerVersionMinor = 0;
    qint16 ServerVersionBuild = 0;

    const Lamp& primaryLamp() const { return m_lamps[0]; }
    const Lamp& secondaryLamp() const { return m_lamps[1]; }

    // The local host name and address that every datagram names.
    QString localHostName() const;
    QString localAddressText() const;

    QUdpSocket& Winsock1() { return m_socket[0]; }
    QUdpSocket& Winsock2() { return m_socket[1]; }

signals:
    void lampsChanged();
    // A server reported the current preset of an area. The inbox decoder
    // applies it (range checks, button changes) as it does a network message.
    void areaReportReceived(int area, int preset, const QString& rawText);

private:
    enum class Sent { Now, Held, Failed };
    struct Held {
        QByteArray datagram;
        bool awaitsAnswer;     // starts the server's answer wait once it leaves
        QByteArray packetText; // of a wrapped network message, else empty
    };

    void readPending(int server);
    Sent send(int server, const QByteArray& datagram, bool awaitsAnswer, const QByteArray& packetText = {});
    bool write(int server, const QByteArray& datagram);
    void lookUp(int server);
    void lookedUp(int server, int generation, const QList<QHostAddress>& addresses);
    void sendHeld(int server);
    void serverUnreachable();
    void warnDropping(const QByteArray& packetText);
    void noteAnswer();
    void setLamp(int server, const Lamp& lamp);

    Station& m_station;
    RS232Inbox& m_inbox;
    QUdpSocket m_socket[2];
    QHostAddress m_remote[2];
    Resolver m_resolver;
    bool m_lookupPending[2] = {false, false};
    int m_lookupGeneration[2] = {0, 0};
    QList<Held> m_held[2];
    quint16 m_primaryRemotePort = 1000;
    quint16 m_secondaryRemotePort = 1002;
    quint16 m_localPort[2] = {1001, 1003};
    Lamp m_lamps[2];
    bool m_serverMode = false;
    bool m_unavailableShown = false;
    bool m_droppingWarned = false;
};
