/*
 * Ties the serial port, inbox, outgoing queue, reception, comms set-up and server link into one
 * object and routes outgoing packet texts. A text passes the empty check and the blocked-area
 * check first, then goes either down the server road or into the outbox, depending on the mode the
 * comms set-up reports. The set-up reaches the other parts only through the callbacks installed in
 * the constructor.
 */
#include "netlink/NetLink.h"

#include "core/Packet.h"
#include "core/Station.h"

// Members are built in the order the header declares them, whatever the order written here, so the
// port and inbox must stay declared ahead of the parts that take references to them.
NetLink::NetLink(Station& station, QObject* parent)
    : QObject(parent), m_station(station), m_server(station, m_inbox), m_outbox(station, m_port),
      m_reception(station, m_port, m_outbox, m_inbox),
      m_setup(station, m_port, [this](const QByteArray& text) { sendRS232(text); }) {
    m_port.setObjectName(QStringLiteral("Comm1"));
    // Outbox and reception need each other: the reception takes the outbox in its constructor, so
    // the outbox gets its pointer back afterwards.
    m_outbox.setReception(&m_reception);
    m_setup.enterServerMode = [this](const QString& primary, const QString& secondary,
                                     const QString& localIp) {
        m_server.setUpServerMode(primary, secondary, localIp);
    };
    m_setup.leaveServerMode = [this] { m_server.leaveServerMode(); };
    m_setup.dropWaiting = [this](const QList<QByteArray>& frames) { return m_outbox.dropRun(frames); };
    m_serverRoad = [this](const QByteArray& text) { m_server.sendWrapped(text); };
    connect(&m_reception, &SerialReception::pcNodeStatusChanged, this, &NetLink::pcNodeStatusChanged);
    connect(&m_outbox, &CommsOutbox::queueLengthShown, this, &NetLink::queueLengthShown);
    connect(&m_setup, &CommsSetup::commsMethodChosen, this, [this](bool server) {
        // The reception is switched before the signal goes out, so slots connected to it directly
        // find the new mode in place.
        m_reception.setServerMode(server);
        emit commsMethodChosen(server);
    });
}

NetLink::~NetLink() = default;

void NetLink::sendRS232(const QByteArray& packetText, const EventChain& chain) {
    // An empty text could never be echoed and would hold the queue for good.
    if (packetText.isEmpty()) {
        m_station.AddDebug(QStringLiteral("sendRS232: empty packet text ignored"));
        return;
    }
    if (packetText.size() >= 2 && quint8(packetText.at(0)) == packet::kAreaSync) {
        // The unsigned cast keeps the table index within 0 to 255; byte 0xC8 is area 200, where a
        // signed char would give -56.
        const int area = quint8(packetText.at(1));
        if (m_station.tables().DoNotSendAreas[area]) {
            m_station.monitor().MonitorAdditem(QStringLiteral("Warning **"), QString(), QString(),
                                               packet::dateTimeText(m_station.clock().now()),
                                               QStringLiteral("You do not have permission to this Area"),
                                               QStringLiteral(" ") + QString::number(area),
                                               QStringLiteral("96"), QString(), QString());
            return;
        }
    }
    if (serverMode()) {
        if (m_serverRoad)
            m_serverRoad(packetText);
        return;
    }
    // Only queued here: the outbox tick and the reception take their turns on
    // the event loop, never inside the caller (a handler or a window that may
    // be closed meanwhile).
    m_outbox.append(packetText, chain);
}
