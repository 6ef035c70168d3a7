#include "netlink/ServerLink.h"

#include "core/MessageBox.h"
#include "core/Packet.h"
#include "core/Station.h"
#include "netlink/RS232Inbox.h"

#include <QCoreApplication>
#include <QHostInfo>
#include <QNetworkDatagram>
#include <QNetworkInterface>

const QColor ServerLink::kGreen = QColor(0x00, 0xFF, 0x00);
const QColor ServerLink::kRed = QColor(0xFF, 0x00, 0x00);
const QColor ServerLink::kGrey = QColor(0x80, 0x80, 0x80);

namespace {

const QString kUnavailable = QStringLiteral("The LumarothServer is not available - please check with your "
                                            "network administrator to rectify - and retry.");

void enable(QTimer& timer) {
    // Enabling a running timer leaves its count alone.
    if (!timer.isActive())
        timer.start();
}

// The 16-bit value of a numeric text, rounded; false when it is no number.
bool numberOf(const QString& text, int* value) {
    bool ok = false;
    const double d = text.trimmed().toDouble(&ok);
    if (!ok || d < -32768.5 || d > 32767.5)
        return false;
    *value = qRound(d);
    return true;
}

QString defaultLocalAddress() {
    for (const QHostAddress& a : QNetworkInterface::allAddresses()) {
        if (a.protocol() == QAbstractSocket::IPv4Protocol && !a.isLoopback())
            return a.toString();
    }
    return QStringLiteral("127.0.0.1");
}

} // namespace

ServerLink::ServerLink(Station& station, RS232Inbox& inbox, QObject* parent)
    : QObject(parent), m_station(station), m_inbox(inbox) {
    m_socket[0].setObjectName(QStringLiteral("Winsock1"));
    m_socket[1].setObjectName(QStringLiteral("Winsock2"));
    connect(&m_socket[0], &QUdpSocket::readyRead, this, [this] { readPending(0); });
    connect(&m_socket[1], &QUdpSocket::readyRead, this, [this] { readPending(1); });

    StationTimers& t = m_station.timers();
    connect(&t.PollTimer, &QTimer::timeout, this, &ServerLink::PollTimer_Timer);
    connect(&t.WaitForOKfromServerTimer, &QTimer::timeout, this, &ServerLink::WaitForOKfromServerTimer_Timer);
    connect(&t.WaitForOKfromSecondaryServerTimer, &QTimer::timeout, this,
            &ServerLink::WaitForOKfromSecondaryServerTimer_Timer);
    connect(&t.pulseServerLightTimer, &QTimer::timeout, this, &ServerLink::pulseServerLightTimer_Timer);
    connect(&t.PulseSecondaryServerLightTimer, &QTimer::timeout, this,
            &ServerLink::PulseSecondaryServerLightTimer_Timer);
    LocalIP = defaultLocalAddress();
}

ServerLink::~ServerLink() = default;

QString ServerLink::localHostName() const {
    return QHostInfo::localHostName();
}

QString ServerLink::localAddressText() const {
    const QHostAddress bound = m_socket[0].localAddress();
    if (!bound.isNull() && bound != QHostAddress::Any && bound != QHostAddress::AnyIPv4 &&
        bound != QHostAddress::AnyIPv6)
        return bound.toString();
    return LocalIP;
}

void ServerLink::lookUp(int server) {
    const QString host = (server == 0 ? PrimaryServerName : SecondaryServerName).trimmed();
    m_remote[server] = QHostAddress();
    if (m_lookup[server] != -1) {
        QHostInfo::abortHostLookup(m_lookup[server]);
        m_lookup[server] = -1;
    }
    if (host.isEmpty())
        return;
    QHostAddress direct;
    if (direct.setAddress(host)) {
        m_remote[server] = direct;
        return;
    }
    // A host name is looked up without holding up the event loop; the poll
    // asks again while it is not found (the network may come up later).
    m_lookup[server] = QHostInfo::lookupHost(host, this, [this, server, host](const QHostInfo& info) {
        m_lookup[server] = -1;
        if (host != (server == 0 ? PrimaryServerName : SecondaryServerName).trimmed())
            return;
        QHostAddress found;
        for (const QHostAddress& a : info.addresses()) {
            if (found.isNull() || (a.protocol() == QAbstractSocket::IPv4Protocol &&
                                   found.protocol() != QAbstractSocket::IPv4Protocol))
                found = a;
        }
        m_remote[server] = found;
        if (found.isNull()) {
            m_station.AddDebug(QStringLiteral("Server ") + host + QStringLiteral(" not found"));
            serverUnreachable();
        }
    });
}

void ServerLink::setUpServerMode(const QString& primary, const QString& secondary, const QString& localIp) {
    UserSettings& settings = m_station.userSettings();
    m_primaryRemotePort = quint16(settings.number(QStringLiteral("PrimaryServerPort"), 1000));
    m_localPort[0] = quint16(settings.number(QStringLiteral("PrimaryLocalPort"), 1001));
    m_secondaryRemotePort = quint16(settings.number(QStringLiteral("SecondaryServerPort"), 1002));
    m_localPort[1] = quint16(settings.number(QStringLiteral("SecondaryLocalPort"), 1003));

    PrimaryServerName = primary;
    SecondaryServerName = secondary;
    TCPIPLocalIP = localIp;
    m_serverMode = true;
    for (int i = 0; i < 2; ++i) {
        Lamp lamp = m_lamps[i];
        lamp.visible = true;
        setLamp(i, lamp);
    }

    lookUp(0);
    lookUp(1);

    const QHostAddress bindAddress =
        TCPIPLocalIP.isEmpty() ? QHostAddress(QHostAddress::AnyIPv4) : QHostAddress(TCPIPLocalIP);
    m_socket[0].close();
    const bool bound = m_socket[0].bind(bindAddress, m_localPort[0]);
    const QAbstractSocket::SocketError bindError =
        bound ? QAbstractSocket::UnknownSocketError : m_socket[0].error();
    if (!bound)
        m_station.AddDebug(QStringLiteral("Winsock1 bind failed: ") + m_socket[0].errorString());

    if (!SecondaryServerName.isEmpty()) {
        m_socket[1].close();
        if (!m_socket[1].bind(bindAddress, m_localPort[1]))
            m_station.AddDebug(QStringLiteral("Winsock2 bind failed: ") + m_socket[1].errorString());
    }

    m_station.monitor().MonitorAdditem(QStringLiteral("System"), QString(), QString(),
                                       packet::dateTimeText(m_station.clock().now()),
                                       QStringLiteral("TCP/IP comms engine looks for ") + PrimaryServerName,
                                       QString(), QString(), QString(), QString());

    PollTimer_Timer();
    m_station.timers().PollTimer.setInterval(5000);
    m_station.timers().PollTimer.start();

    if (bound)
        return;
    const bool addressMissing = bindError == QAbstractSocket::SocketAddressNotAvailableError ||
                                (!TCPIPLocalIP.isEmpty() && QHostAddress(TCPIPLocalIP).isNull());
    if (addressMissing) {
        QString text = QStringLiteral("Cannot assign requested address of ") + TCPIPLocalIP +
                       QStringLiteral(" as a local IP\r\r");
        if (LocalIP != TCPIPLocalIP)
            text += QStringLiteral("Will revert to Default of ") + LocalIP + QStringLiteral(" instead.");
        showMessage(text, QMessageBox::Critical);
        m_socket[0].close();
        if (!m_socket[0].bind(QHostAddress(LocalIP), m_localPort[0]))
            m_station.AddDebug(QStringLiteral("Winsock1 bind failed: ") + m_socket[0].errorString());
    } else if (bindError == QAbstractSocket::UnsupportedSocketOperationError) {
        showMessage(
            QStringLiteral("this computer does not appear to be supporting TCP/IP, you must install TCP/IP "
                           "correctly fot this to work or use the serial port instead"),
            QMessageBox::Critical);
    }
}

void ServerLink::leaveServerMode() {
    m_serverMode = false;
    m_station.timers().PollTimer.stop();
    for (int i = 0; i < 2; ++i) {
        Lamp lamp = m_lamps[i];
        lamp.visible = false;
        setLamp(i, lamp);
    }
}

bool ServerLink::send(int server, const QByteArray& datagram) {
    if (m_remote[server].isNull()) {
        const QString& host = server == 0 ? PrimaryServerName : SecondaryServerName;
        if (host.trimmed().isEmpty())
            return false;
        // Still looking the name up: the answer wait will show the silence.
        if (m_lookup[server] == -1)
            lookUp(server);
        return true;
    }
    const quint16 port = server == 0 ? m_primaryRemotePort : m_secondaryRemotePort;
    return m_socket[server].writeDatagram(datagram, m_remote[server], port) == datagram.size();
}

void ServerLink::serverUnreachable() {
    // One box per outage: a server that stays away would otherwise raise one on every poll.
    if (m_unavailableShown)
        return;
    m_unavailableShown = true;
    showMessage(kUnavailable, QMessageBox::Critical);
}

void ServerLink::noteAnswer() {
    m_unavailableShown = false;
    m_droppingWarned = false;
}

void ServerLink::PollTimer_Timer() {
    StationTimers& t = m_station.timers();
    t.PollTimer.setInterval(2400);
    const QByteArray poll =
        (QStringLiteral("POLL: HOSTNAME:") + localHostName() + QStringLiteral("ENDHOSTNAME  HOSTIP:") +
         localAddressText() + QStringLiteral("ENDHOSTIP"))
            .toLatin1();
    if (!PrimaryServerName.isEmpty()) {
        QCoreApplication::processEvents();
        bool ok = send(0, poll);
        enable(t.WaitForOKfromServerTimer);
        if (ServerVersionMajor == 0)
            ok = send(0, (QStringLiteral("COMMAND:REQUESTLUMARSERVERVERSION ENDCOMMAND") +
                          localAddressText() + QStringLiteral("ENDHOSTIP"))
                             .toLatin1()) &&
                 ok;
        if (!ok)
            serverUnreachable();
    }
    if (!SecondaryServerName.isEmpty()) {
        bool ok = send(1, poll);
        enable(t.WaitForOKfromSecondaryServerTimer);
        if (ServerVersionMajor == 0) {
            QString address = m_socket[1].localAddress().toString();
            if (m_socket[1].localAddress().isNull() || m_socket[1].localAddress() == QHostAddress::AnyIPv4)
                address = LocalIP;
            ok = send(1, (QStringLiteral("COMMAND:REQUESTLUMARSERVERVERSION ENDCOMMAND") + address +
                          QStringLiteral("ENDHOSTIP"))
                             .toLatin1()) &&
                 ok;
        }
        if (!ok)
            serverUnreachable();
    } else {
        enable(t.WaitForOKfromSecondaryServerTimer);
    }
}

void ServerLink::sendWrapped(const QByteArray& packetText) {
    QByteArray datagram = QByteArrayLiteral("RS232:");
    datagram += packetText;
    datagram += (QStringLiteral("ENDRS232  HOSTNAME:") + localHostName() +
                 QStringLiteral("ENDHOSTNAME  HOSTIP:") + localAddressText() + QStringLiteral("ENDHOSTIP"))
                    .toLatin1();
    StationTimers& t = m_station.timers();
    bool ok = true;
    if (PrimaryServerConnected) {
        ok = send(0, datagram);
        enable(t.WaitForOKfromServerTimer);
    } else if (SecondaryServerConnected) {
        ok = send(1, datagram);
        enable(t.WaitForOKfromSecondaryServerTimer);
    } else {
        if (!m_droppingWarned) {
            m_droppingWarned = true;
            m_station.monitor().MonitorAdditem(
                QStringLiteral("Warning **"), packet::RS232HexText(packetText), QString(),
                packet::dateTimeText(m_station.clock().now()),
                QStringLiteral("No server is answering: outgoing messages are being dropped"), QString(),
                QString(), QString(), QString());
        }
        return;
    }
    if (!ok)
        serverUnreachable();
}

void ServerLink::sendStatusRequest() {
    if (!send(0, QByteArrayLiteral("Area Preset Status Request")))
        m_station.AddDebug(QStringLiteral("Area Preset Status Request could not be sent"));
}

void ServerLink::sendWatchdog(const QByteArray& command) {
    // Outside server mode the commands reach no server.
    if (m_serverMode)
        send(0, command);
}

void ServerLink::readPending(int server) {
    QUdpSocket& socket = m_socket[server];
    const quint16 expectedPort = server == 0 ? m_primaryRemotePort : m_secondaryRemotePort;
    while (socket.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket.receiveDatagram();
        if (!datagram.isValid())
            continue;
        // Only the configured server may speak to this socket: anyone else on
        // the network could otherwise inject messages that start macros.
        if (m_remote[server].isNull() || !datagram.senderAddress().isEqual(m_remote[server]) ||
            datagram.senderPort() != expectedPort) {
            m_station.AddDebug(QStringLiteral("Dropped a datagram from %1:%2 on Winsock%3")
                                   .arg(datagram.senderAddress().toString())
                                   .arg(datagram.senderPort())
                                   .arg(server + 1));
            continue;
        }
        handleDatagram(server + 1, datagram.data());
    }
}

void ServerLink::handleDatagram(int server, const QByteArray& data) {
    StationTimers& t = m_station.timers();
    const bool primary = server == 1;
    if (primary) {
        t.WaitForOKfromServerTimer.stop();
        enable(t.pulseServerLightTimer);
    } else {
        t.WaitForOKfromSecondaryServerTimer.stop();
        enable(t.PulseSecondaryServerLightTimer);
    }
    noteAnswer();

    const QString text = QString::fromLatin1(data);
    if (text.isEmpty())
        return;
    if (text.contains(QLatin1String("LUMARSERVERVERSION")))
        GetServerVersion(text);

    if (primary && text.contains(QLatin1String("IS IN PRESET"))) {
        int area = 0;
        int preset = 0;
        const int at = text.indexOf(QLatin1String("PRESET:"));
        const bool ok = numberOf(text.mid(5, 4), &area) && at >= 0 && numberOf(text.mid(at + 7, 4), &preset);
        if (ok)
            emit areaReportReceived(area, preset, text);
        else
            m_station.AddDebug(QStringLiteral("Area report that can not be read: ") + text);
    }

    if (text.startsWith(QLatin1String("RS232:")) && (primary || !PrimaryServerConnected)) {
        bool ok = false;
        const int length = text.mid(6, 4).trimmed().toInt(&ok);
        if (ok && length > 0) {
            m_inbox.append(packet::inboxLine(text.mid(11, length), m_station.clock().now(),
                                             QStringLiteral("LumarothServer")));
            enable(t.RS232inboxTimer);
        }
    }
}

void ServerLink::GetServerVersion(const QString& reply) {
    auto field = [&](const QString& name) {
        const int at = reply.indexOf(name);
        int value = 0;
        if (at < 0 || !numberOf(reply.mid(at + name.size(), 3), &value))
            return qint16(0);
        return qint16(value);
    };
    ServerVersionMajor = field(QStringLiteral("MAJOR:"));
    ServerVersionMinor = field(QStringLiteral("MINOR:"));
    ServerVersionBuild = field(QStringLiteral("BUILD:"));
}

void ServerLink::setLamp(int server, const Lamp& lamp) {
    m_lamps[server] = lamp;
    emit lampsChanged();
}

void ServerLink::WaitForOKfromServerTimer_Timer() {
    m_station.timers().pulseServerLightTimer.stop();
    PrimaryServerConnected = false;
    Lamp lamp = m_lamps[0];
    lamp.warningVisible = true;
    lamp.toolTip = QStringLiteral("No Connection...");
    lamp.fill = lamp.fill != kRed ? kRed : kGrey;
    setLamp(0, lamp);
}

void ServerLink::WaitForOKfromSecondaryServerTimer_Timer() {
    m_station.timers().PulseSecondaryServerLightTimer.stop();
    SecondaryServerConnected = false;
    Lamp lamp = m_lamps[1];
    if (!SecondaryServerName.isEmpty()) {
        lamp.warningVisible = true;
        lamp.toolTip = QStringLiteral("Not Connected...");
        lamp.fill = lamp.fill != kRed ? kRed : kGrey;
    } else {
        lamp.fill = kGrey;
        lamp.toolTip = QStringLiteral("No Secondary Server has been specified...");
        lamp.warningVisible = false;
    }
    setLamp(1, lamp);
}

void ServerLink::pulseServerLightTimer_Timer() {
    PrimaryServerConnected = true;
    Lamp lamp = m_lamps[0];
    lamp.warningVisible = false;
    lamp.toolTip = QStringLiteral("Successfully Connected to Primary Server at ") + m_remote[0].toString();
    lamp.fill = lamp.fill != kGreen ? kGreen : kGrey;
    setLamp(0, lamp);
}

void ServerLink::PulseSecondaryServerLightTimer_Timer() {
    SecondaryServerConnected = true;
    Lamp lamp = m_lamps[1];
    lamp.warningVisible = false;
    lamp.toolTip = QStringLiteral("Successfully Connected to Secondary at ") + m_remote[1].toString();
    lamp.fill = lamp.fill != kGreen ? kGreen : kGrey;
    setLamp(1, lamp);
}
