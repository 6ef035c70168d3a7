/*
 * Keeps a UDP link to a primary and an optional secondary server, index 0 and 1 in the sockets,
 * addresses, lamps and queues. lookUp turns a server name into an address, and send parks
 * datagrams until sendHeld can release them. PollTimer_Timer polls and starts an answer wait;
 * readPending hands accepted replies to handleDatagram, which stops that wait and starts the light
 * pulse. The handlers of these wait and pulse timers set the connected flags, by which sendWrapped
 * picks its server. Ports and names must be set before the first look-up, because that can already
 * send.
 */
#include "netlink/ServerLink.h"

#include "core/Packet.h"
#include "core/Station.h"
#include "core/ui/WidgetMessageBox.h"
#include "netlink/RS232Inbox.h"

#include <QHostInfo>
#include <QNetworkDatagram>
#include <QNetworkInterface>
#include <QPointer>
#include <utility>

// The lamp handlers compare the current fill with these colours to choose the next one, so they
// carry the blink state as well as the look.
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
    // The callers pass fixed-width slices that may hold padding blanks, hence the trim: " 12"
    // gives 12. On failure *value is left as it was.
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
    // The lambdas tell readPending which socket woke up, as the index 0 or 1 that also selects the
    // remote address and port to check against.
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
    // A failed look-up is reported as an empty list, so lookedUp has one form of "not found" to
    // handle. Passing this as context keeps Qt from calling back after the object is destroyed.
    m_resolver = [this](const QString& host, std::function<void(const QList<QHostAddress>&)> found) {
        QHostInfo::lookupHost(host, this, [found = std::move(found)](const QHostInfo& info) {
            found(info.error() == QHostInfo::NoError ? info.addresses() : QList<QHostAddress>());
        });
    };
}

ServerLink::~ServerLink() = default;

QString ServerLink::localHostName() const {
    return QHostInfo::localHostName();
}

// Gives the address that the first socket is really bound to. An unbound socket or one bound to a
// wildcard has no address a server could reply to, so LocalIP stands in.
QString ServerLink::localAddressText() const {
    const QHostAddress bound = m_socket[0].localAddress();
    if (!bound.isNull() && bound != QHostAddress::Any && bound != QHostAddress::AnyIPv4 &&
        bound != QHostAddress::AnyIPv6)
        return bound.toString();
    return LocalIP;
}

// A replacement must report failure as an empty list. It may answer at once or later: lookUp marks
// the look-up pending before calling it, and send checks the address again afterwards.
void ServerLink::setResolver(Resolver resolver) {
    m_resolver = std::move(resolver);
}

void ServerLink::lookUp(int server) {
    const QString host = (server == 0 ? PrimaryServerName : SecondaryServerName).trimmed();
    // The old address is forgotten at once, so until the new one is known send writes nothing to
    // the former server and readPending drops what it still sends.
    m_remote[server] = QHostAddress();
    // An answer to an earlier look-up no longer counts.
    const int generation = ++m_lookupGeneration[server];
    m_lookupPending[server] = false;
    if (host.isEmpty()) {
        // With no server name there is nobody to wait for, so parked messages are discarded.
        m_held[server].clear();
        return;
    }
    QHostAddress direct;
    if (direct.setAddress(host)) {
        // A name that is already a numeric address needs no resolver: the address is set and the
        // queue goes out before lookUp returns.
        m_remote[server] = direct;
        sendHeld(server);
        return;
    }
    // A host name is looked up without holding up the event loop; what is
    // sent meanwhile waits for the address.
    m_lookupPending[server] = true;
    // The resolver can be replaced through setResolver and may answer after this object is gone;
    // the guarded pointer turns such an answer into nothing.
    QPointer<ServerLink> self(this);
    m_resolver(host, [self, server, generation](const QList<QHostAddress>& addresses) {
        if (self)
            self->lookedUp(server, generation, addresses);
    });
}

void ServerLink::lookedUp(int server, int generation, const QList<QHostAddress>& addresses) {
    // If the name changes while look-up 1 is running, the counter becomes 2 and the answer
    // carrying 1 is ignored. The pending test also ignores a second answer to the same look-up.
    if (generation != m_lookupGeneration[server] || !m_lookupPending[server])
        return;
    m_lookupPending[server] = false;
    QHostAddress found;
    // Takes the first address, but lets the first IPv4 one replace an address of another kind,
    // since the sockets bind to IPv4 unless a local address is given. From an IPv6 address
    // followed by two IPv4 ones, the first IPv4 address is kept.
    for (const QHostAddress& a : addresses) {
        if (found.isNull() || (a.protocol() == QAbstractSocket::IPv4Protocol &&
                               found.protocol() != QAbstractSocket::IPv4Protocol))
            found = a;
    }
    m_remote[server] = found;
    if (!found.isNull()) {
        sendHeld(server);
        return;
    }

    const QString host = (server == 0 ? PrimaryServerName : SecondaryServerName).trimmed();
    m_station.AddDebug(QStringLiteral("Server ") + host + QStringLiteral(" not found"));
    // The queue is emptied before the mode is tested, so a later look-up that succeeds does not
    // send these messages late.
    const QList<Held> dropped = std::exchange(m_held[server], {});
    // Outside server mode only the watchdog commands go to the server, and
    // nothing in the station notices that they reach none.
    if (!m_serverMode)
        return;
    serverUnreachable();
    // A server whose name is unknown is as good as one that never answers.
    StationTimers& t = m_station.timers();
    if (server == 0) {
        // The timeout step is run directly, so the lamp and the connected flag change now and not
        // after an interval; the timer is then enabled for the ticks that follow.
        WaitForOKfromServerTimer_Timer();
        enable(t.WaitForOKfromServerTimer);
    } else {
        WaitForOKfromSecondaryServerTimer_Timer();
        enable(t.WaitForOKfromSecondaryServerTimer);
    }
    for (const Held& h : dropped) {
        // Only sendWrapped fills in packetText, so polls and version requests are passed over. One
        // warning is enough, as warnDropping ignores repeats until a server answers.
        if (!h.packetText.isEmpty()) {
            warnDropping(h.packetText);
            break;
        }
    }
}

void ServerLink::sendHeld(int server) {
    // Taking the whole queue out first leaves the member empty while the copy is being sent.
    const QList<Held> held = std::exchange(m_held[server], {});
    bool awaitsAnswer = false;
    bool failed = false;
    for (const Held& h : held) {
        // write stands before the || so that it runs for each message; the other way round, one
        // failure would skip all the messages after it.
        failed = !write(server, h.datagram) || failed;
        awaitsAnswer = awaitsAnswer || h.awaitsAnswer;
    }
    // The answer wait counts from when the messages actually left.
    if (awaitsAnswer) {
        // start() restarts a wait that is already running, unlike enable(), so time spent on the
        // look-up does not count against the server.
        StationTimers& t = m_station.timers();
        (server == 0 ? t.WaitForOKfromServerTimer : t.WaitForOKfromSecondaryServerTimer).start();
    }
    if (failed)
        serverUnreachable();
}

void ServerLink::setUpServerMode(const QString& primary, const QString& secondary, const QString& localIp) {
    UserSettings& settings = m_station.userSettings();
    // The ports are read before the look-ups and the first poll below, because write and
    // readPending depend on them.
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

    // An empty local IP binds to all IPv4 interfaces. A text that is no address gives a null
    // QHostAddress, which is tested for further down.
    const QHostAddress bindAddress =
        TCPIPLocalIP.isEmpty() ? QHostAddress(QHostAddress::AnyIPv4) : QHostAddress(TCPIPLocalIP);
    m_socket[0].close();
    const bool bound = m_socket[0].bind(bindAddress, m_localPort[0]);
    // The error is kept now because the poll below writes through the same socket and could
    // replace it before it is examined.
    const QAbstractSocket::SocketError bindError =
        bound ? QAbstractSocket::UnknownSocketError : m_socket[0].error();
    if (!bound)
        m_station.AddDebug(QStringLiteral("Winsock1 bind failed: ") + m_socket[0].errorString());

    if (!SecondaryServerName.isEmpty()) {
        m_socket[1].close();
        if (!m_socket[1].bind(bindAddress, m_localPort[1]))
            m_station.AddDebug(QStringLiteral("Winsock2 bind failed: ") + m_socket[1].errorString());
    }
    // After binding: what waited for an address leaves from the bound ports.
    lookUp(0);
    lookUp(1);

    m_station.monitor().MonitorAdditem(QStringLiteral("System"), QString(), QString(),
                                       packet::dateTimeText(m_station.clock().now()),
                                       QStringLiteral("TCP/IP comms engine looks for ") + PrimaryServerName,
                                       QString(), QString(), QString(), QString());

    // The first poll leaves at once. Its handler sets the interval to 2400, so the 5000 must be
    // set after the call; the next tick sets 2400 again. Polls thus go out at about 0, 5000, 7400
    // and 9800 ms.
    PollTimer_Timer();
    m_station.timers().PollTimer.setInterval(5000);
    m_station.timers().PollTimer.start();

    if (bound)
        return;
    // Two cases count as a missing address: the system does not have the address, or the text is
    // not an address at all. Other failures, such as a port in use, leave only the debug line
    // above, apart from the unsupported operation handled below.
    const bool addressMissing = bindError == QAbstractSocket::SocketAddressNotAvailableError ||
                                (!TCPIPLocalIP.isEmpty() && QHostAddress(TCPIPLocalIP).isNull());
    if (addressMissing) {
        QString text = QStringLiteral("Cannot assign requested address of ") + TCPIPLocalIP +
                       QStringLiteral(" as a local IP\r\r");
        if (LocalIP != TCPIPLocalIP)
            text += QStringLiteral("Will revert to Default of ") + LocalIP + QStringLiteral(" instead.");
        showMessage(text, QMessageBox::Critical);
        // The socket is closed before it is bound again, this time to LocalIP on the same local
        // port.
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

// Ends the polling and hides the lamps. The sockets stay open and the addresses stay known, so
// sendWatchdog can still write to the primary server.
void ServerLink::leaveServerMode() {
    m_serverMode = false;
    m_station.timers().PollTimer.stop();
    for (int i = 0; i < 2; ++i) {
        Lamp lamp = m_lamps[i];
        lamp.visible = false;
        setLamp(i, lamp);
    }
}

ServerLink::Sent ServerLink::send(int server, const QByteArray& datagram, bool awaitsAnswer,
                                  const QByteArray& packetText) {
    // Without an address the outcome depends on the look-up: no name fails, a pending look-up
    // parks the datagram, and a name that was not found is looked up again only in server mode.
    if (m_remote[server].isNull()) {
        const QString& host = server == 0 ? PrimaryServerName : SecondaryServerName;
        if (host.trimmed().isEmpty())
            return Sent::Failed;
        // A name not found before is asked again (the network may have come up since).
        if (!m_lookupPending[server] && m_serverMode)
            lookUp(server);
        // lookUp may have finished already, for a numeric address or a resolver that answers
        // directly. Then either the address is there and the datagram is written below, or the
        // search has failed.
        if (!m_lookupPending[server]) {
            if (m_remote[server].isNull())
                return Sent::Failed;
        } else {
            // When the queue is full the new message is refused and the older ones keep their
            // places.
            if (m_held[server].size() >= kMaxHeld) {
                m_station.AddDebug(QStringLiteral("Server ") + host.trimmed() +
                                   QStringLiteral(" still being looked up: a message was dropped"));
                return Sent::Failed;
            }
            m_held[server].append({datagram, awaitsAnswer, packetText});
            return Sent::Held;
        }
    }
    return write(server, datagram) ? Sent::Now : Sent::Failed;
}

bool ServerLink::write(int server, const QByteArray& datagram) {
    const quint16 port = server == 0 ? m_primaryRemotePort : m_secondaryRemotePort;
    // True means that the socket took the whole datagram. UDP does not tell whether it arrived,
    // which is why the answer timers exist.
    return m_socket[server].writeDatagram(datagram, m_remote[server], port) == datagram.size();
}

void ServerLink::serverUnreachable() {
    // One box per outage: a server that stays away would otherwise raise one on every poll.
    if (m_unavailableShown)
        return;
    // The flag is set before the box is shown, so a poll that fails while the box is open does not
    // raise a second one.
    m_unavailableShown = true;
    showMessage(kUnavailable, QMessageBox::Critical);
}

// An answer from either server ends the outage for both messages, so the next outage is reported
// again.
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
    // Each server's answer wait starts with what actually left; what waits
    // for the server's address starts it once it leaves.
    auto pollServer = [&](int server, const QString& address, QTimer& answerWait) {
        const Sent sent = send(server, poll, true);
        // A failed send starts the wait too, so the lamp still ends up showing no connection. It
        // has to be enable(): polls come every 2400 ms, and restarting the timer each time would
        // keep pushing the timeout back.
        if (sent != Sent::Held)
            enable(answerWait);
        bool ok = sent != Sent::Failed;
        // The version is asked for with each poll until a reply gives a major number other than 0.
        // The number is shared, so one server's reply ends the requests to both. send comes before
        // ok in the condition so that it runs even if the poll failed.
        if (ServerVersionMajor == 0)
            ok = send(server,
                      (QStringLiteral("COMMAND:REQUESTLUMARSERVERVERSION ENDCOMMAND") + address +
                       QStringLiteral("ENDHOSTIP"))
                          .toLatin1(),
                      true) != Sent::Failed &&
                 ok;
        if (!ok)
            serverUnreachable();
    };
    if (!PrimaryServerName.isEmpty())
        pollServer(0, localAddressText(), t.WaitForOKfromServerTimer);
    if (!SecondaryServerName.isEmpty()) {
        // The same fallback as in localAddressText, but for the second socket. This address goes
        // only into the version request; the poll text carries the first socket's.
        QString address = m_socket[1].localAddress().toString();
        if (m_socket[1].localAddress().isNull() || m_socket[1].localAddress() == QHostAddress::AnyIPv4)
            address = LocalIP;
        pollServer(1, address, t.WaitForOKfromSecondaryServerTimer);
    } else {
        // Without a secondary server the timer still runs, because its handler is what gives that
        // lamp its grey fill and the "not specified" tool tip.
        enable(t.WaitForOKfromSecondaryServerTimer);
    }
}

void ServerLink::warnDropping(const QByteArray& packetText) {
    if (m_droppingWarned)
        return;
    // Only the first packet dropped in an outage reaches the monitor; noteAnswer allows the next
    // warning.
    m_droppingWarned = true;
    m_station.monitor().MonitorAdditem(
        QStringLiteral("Warning **"), packet::RS232HexText(packetText), QString(),
        packet::dateTimeText(m_station.clock().now()),
        QStringLiteral("No server is answering: outgoing messages are being dropped"), QString(), QString(),
        QString(), QString());
}

void ServerLink::sendWrapped(const QByteArray& packetText) {
    QByteArray datagram = QByteArrayLiteral("RS232:");
    // The packet's bytes are inserted as they are, between the opening mark and ENDRS232, without
    // conversion to hex or text.
    datagram += packetText;
    datagram += (QStringLiteral("ENDRS232  HOSTNAME:") + localHostName() +
                 QStringLiteral("ENDHOSTNAME  HOSTIP:") + localAddressText() + QStringLiteral("ENDHOSTIP"))
                    .toLatin1();
    StationTimers& t = m_station.timers();
    // The primary server is preferred and the secondary used only while the primary is not
    // connected. With neither connected the packet is dropped, not parked; parking happens only in
    // send, while a chosen server's address is being looked up.
    const int server = PrimaryServerConnected ? 0 : SecondaryServerConnected ? 1 : -1;
    if (server < 0) {
        warnDropping(packetText);
        return;
    }
    const Sent sent = send(server, datagram, true, packetText);
    if (sent != Sent::Held)
        enable(server == 0 ? t.WaitForOKfromServerTimer : t.WaitForOKfromSecondaryServerTimer);
    if (sent == Sent::Failed)
        serverUnreachable();
}

void ServerLink::sendStatusRequest() {
    // Goes to the primary server only and starts no answer wait, so silence after it does not
    // affect the lamp.
    if (send(0, QByteArrayLiteral("Area Preset Status Request"), false) == Sent::Failed)
        m_station.AddDebug(QStringLiteral("Area Preset Status Request could not be sent"));
}

void ServerLink::sendWatchdog(const QByteArray& command) {
    // Where no primary server is known the commands simply reach none.
    send(0, command, false);
}

void ServerLink::readPending(int server) {
    QUdpSocket& socket = m_socket[server];
    const quint16 expectedPort = server == 0 ? m_primaryRemotePort : m_secondaryRemotePort;
    while (socket.hasPendingDatagrams()) {
        const QNetworkDatagram datagram = socket.receiveDatagram();
        // receiveDatagram has already taken the invalid datagram off the socket, so continuing
        // cannot loop on it.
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
        // handleDatagram counts servers from 1, while the arrays here count from 0.
        handleDatagram(server + 1, datagram.data());
    }
}

void ServerLink::handleDatagram(int server, const QByteArray& data) {
    StationTimers& t = m_station.timers();
    const bool primary = server == 1;
    if (primary) {
        // Any accepted datagram, even an empty one, counts as a sign of life. The next poll starts
        // the wait again, and the connected flag changes only when the pulse timer fires.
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
        // The area is read from the four characters at position 5 and the preset from the four
        // after "PRESET:", which is 7 long. "AREA 0012 IS IN PRESET:0003" gives area 12 and preset
        // 3. A text too short yields an empty slice, which is no number.
        const bool ok = numberOf(text.mid(5, 4), &area) && at >= 0 && numberOf(text.mid(at + 7, 4), &preset);
        if (ok)
            emit areaReportReceived(area, preset, text);
        else
            m_station.AddDebug(QStringLiteral("Area report that can not be read: ") + text);
    }

    // The secondary server's messages are taken only while the primary is not connected, so a
    // message relayed by both is not queued twice.
    if (text.startsWith(QLatin1String("RS232:")) && (primary || !PrimaryServerConnected)) {
        bool ok = false;
        // The length stands in the four characters after "RS232:" and the content starts at 11,
        // one character further on. "RS232:0023 " is followed by 23 characters of content; if
        // fewer arrived, mid returns what there is.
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
        // Reads the three characters after the name, so "MAJOR: 12" gives 12. A missing or
        // unreadable field gives 0, and a major number of 0 makes the next poll ask again.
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

// The lamp handlers change a copy and hand it back here, so listeners get one signal per update
// and never see a half-changed lamp.
void ServerLink::setLamp(int server, const Lamp& lamp) {
    m_lamps[server] = lamp;
    emit lampsChanged();
}

void ServerLink::WaitForOKfromServerTimer_Timer() {
    // The pulse must stop first, since its next tick would mark the server as connected again.
    m_station.timers().pulseServerLightTimer.stop();
    PrimaryServerConnected = false;
    Lamp lamp = m_lamps[0];
    lamp.warningVisible = true;
    lamp.toolTip = QStringLiteral("No Connection...");
    // Any colour but red turns red, and red turns grey, so the first timeout after green shows red
    // and repeated ones blink.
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
        // A server that was never named is no fault: the lamp stays grey, without blinking or a
        // warning.
        lamp.fill = kGrey;
        lamp.toolTip = QStringLiteral("No Secondary Server has been specified...");
        lamp.warningVisible = false;
    }
    setLamp(1, lamp);
}

void ServerLink::pulseServerLightTimer_Timer() {
    // sendWrapped starts to use the primary server from this tick on, not from the arrival of the
    // datagram that started the timer.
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
    // Green and grey alternate from tick to tick, until a timeout of the answer wait stops this
    // timer.
    lamp.fill = lamp.fill != kGreen ? kGreen : kGrey;
    setLamp(1, lamp);
}
