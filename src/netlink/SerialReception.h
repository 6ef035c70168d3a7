#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>

class QSerialPort;
class Station;
class CommsOutbox;
class RS232Inbox;

// Everything the PC node sends: each received chunk becomes one inbox line
// with origin "Comms", and a chunk that is exactly the head of the outgoing
// queue confirms it. Behind a USB adapter the bytes of one message come in
// pieces, so a chunk is only taken once the line has been quiet for a gap.
class SerialReception : public QObject {
    Q_OBJECT
public:
    static const QString kNodeNotConnected;
    static const QString kOutboxNotCleared;

    SerialReception(Station& station, QSerialPort& port, CommsOutbox& outbox, RS232Inbox& inbox,
                    QObject* parent = nullptr);

    // Captures one chunk: echo test, inbox line, "LastMessageIn".
    void ProcessIncomingRS232(const QByteArray& received);

    // The port's receive event.
    void Comm1_OnComm();
    void USBDelayTimer_Timer();
    void CommsTimeoutTimer_Timer();
    void CheckforPCNodeTimer_Timer();

    // Server mode has no PC node to watch.
    void setServerMode(bool on) { m_serverMode = on; }

    QString pcNodeStatus() const { return m_status; }

    bool ReceivingFromPort = false;
    bool PCNodeSeen = false;
    bool OutboxCleared = false;

signals:
    // The blinking warning about the PC node (empty when all is well or in the
    // dark phase of the blink), for the main window's status bar.
    void pcNodeStatusChanged(const QString& text);

private:
    void captureFromPort();

    Station& m_station;
    QSerialPort& m_port;
    CommsOutbox& m_outbox;
    RS232Inbox& m_inbox;
    bool m_lastEventWasReceive = false;
    bool m_blinkPhase = false;
    bool m_serverMode = false;
    QString m_status;
};
