#pragma once

#include <QByteArray>
#include <QObject>
#include <QSerialPort>
#include <functional>

#include "netlink/CommsOutbox.h"
#include "netlink/CommsSetup.h"
#include "netlink/RS232Inbox.h"
#include "netlink/SerialReception.h"
#include "netlink/ServerLink.h"

class Station;

// The station's one road to the lighting network: every message leaves
// through sendRS232, and everything received lands in the inbox. Composes the
// outgoing queue, the serial reception and the comms set-up around the PC
// node's serial port.
class NetLink : public QObject {
    Q_OBJECT
public:
    explicit NetLink(Station& station, QObject* parent = nullptr);
    ~NetLink() override;

    // Sends a packet text (normally 8 bytes; the station's announcements are
    // shorter) to the network: refused for a blocked area, handed to the
    // server link in server mode, otherwise queued for the PC node. `chain`
    // names the events behind the macro run that sends it, if any: the echo
    // carries it back to the decoder. `macroRun` is that run's number (0 when
    // no macro sends it), by which the messages of cancelled runs are found.
    void sendRS232(const QByteArray& packetText, const EventChain& chain = {}, quint64 macroRun = 0);

    // Opens the comms with the live settings (start-up, and after the
    // configuration changed them).
    void GetCommsMethod() { m_setup.GetCommsMethod(); }
    // Captures one received chunk as the serial port's receive event does. A
    // chunk that a script hands in is the script's: it may have at most
    // RS232Inbox::kMaxWaitingPerScriptRun lines waiting, and the node's own
    // lines take turns with them.
    void ProcessIncomingRS232(const QByteArray& received);

    // Server mode (menu item tcp checked): messages go to the server link.
    bool serverMode() const { return m_setup.serverMode(); }
    // The road of one packet text in server mode; the server link's by default.
    void setServerRoad(std::function<void(const QByteArray&)> road) { m_serverRoad = std::move(road); }

    Station& station() { return m_station; }
    RS232Inbox& inbox() { return m_inbox; }
    CommsOutbox& outbox() { return m_outbox; }
    SerialReception& reception() { return m_reception; }
    CommsSetup& commsSetup() { return m_setup; }
    ServerLink& server() { return m_server; }
    QSerialPort& Comm1() { return m_port; }

signals:
    // Forwarded from the parts, for the windows of the higher layers.
    void pcNodeStatusChanged(const QString& text);
    void queueLengthShown(int count);
    void commsMethodChosen(bool serverMode);

private:
    Station& m_station;
    QSerialPort m_port;
    RS232Inbox m_inbox;
    ServerLink m_server;
    CommsOutbox m_outbox;
    SerialReception m_reception;
    CommsSetup m_setup;
    std::function<void(const QByteArray&)> m_serverRoad;
};
