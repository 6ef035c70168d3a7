#pragma once

#include <QByteArray>
#include <QElapsedTimer>
#include <QObject>
#include <QSerialPort>
#include <QString>
#include <QTimer>

class Station;
class CommsOutbox;
class RS232Inbox;

// Everything the PC node sends: each received chunk becomes one inbox line
// with origin "Comms", and a chunk that is exactly the head of the outgoing
// queue confirms it. A read hands over whatever the serial driver holds, so
// the bytes of one message often come in pieces: a chunk is only taken once
// the line has been quiet for a gap (the configured one behind a USB adapter,
// a few character times otherwise), or once it holds kMaxChunk bytes.
class SerialReception : public QObject {
    Q_OBJECT
public:
    static const QString kNodeNotConnected;
    static const QString kOutboxNotCleared;

    // A chunk never grows beyond this, so a stream that never goes quiet still
    // gives lines; such a line ends after a whole message, so the bytes of a
    // message are never split between two lines of one stream.
    static constexpr int kMaxChunk = 64;
    // Character times of quiet that end a chunk outside USB mode.
    static constexpr int kQuietCharacters = 3;
    // A pause inside a message cuts it into two chunks, and so two lines. The
    // first piece waits this long at most for the rest: the echo test and the
    // decoder join the two pieces when together they form the message.
    static constexpr int kSplitMessageWaitMs = 250;

    SerialReception(Station& station, QSerialPort& port, CommsOutbox& outbox, RS232Inbox& inbox,
                    QObject* parent = nullptr);

    // Errors after which the port delivers nothing more: the device went away.
    static bool isPortLoss(QSerialPort::SerialPortError error);

    // Captures one chunk: echo test, inbox line, "LastMessageIn".
    void ProcessIncomingRS232(const QByteArray& received);

    // The port's receive event.
    void Comm1_OnComm();
    void USBDelayTimer_Timer();
    void CommsTimeoutTimer_Timer();
    void CheckforPCNodeTimer_Timer();
    // The quiet gap outside USB mode has elapsed.
    void quietGapElapsed();

    // The gap that ends a chunk in serial and redirector mode: three character
    // times at the port's settings, at least 1 ms and never above the USB gap.
    int quietGapMs() const;
    // True while received bytes wait to be taken as a chunk: they may be the
    // echo of the head, so the outbox writes nothing meanwhile.
    bool chunkPending() const;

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
    // Reads every waiting byte, one chunk per kMaxChunk bytes.
    void captureWaiting();
    // Takes the full chunks of a stream that has not gone quiet.
    void captureFullChunks();
    // Bytes the driver holds that the port has not read yet: the line was not
    // quiet, whatever the gap timer says.
    bool driverHoldsBytes() const;
    void armQuietGap();
    void portError(QSerialPort::SerialPortError error);
    void showStatus(const QString& text);

    Station& m_station;
    QSerialPort& m_port;
    CommsOutbox& m_outbox;
    RS232Inbox& m_inbox;
    QTimer m_quietTimer;
    QElapsedTimer m_quietArmed;
    // Quiet ticks that came late since the last read.
    int m_lateLooks = 0;
    static constexpr int kLateLooks = 3;
    bool m_lastEventWasReceive = false;
    bool m_blinkPhase = false;
    bool m_serverMode = false;
    QString m_status;
};
