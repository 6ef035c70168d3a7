#include "netlink/SerialReception.h"

#include "core/Packet.h"
#include "core/Station.h"
#include "netlink/CommsOutbox.h"
#include "netlink/RS232Inbox.h"

#include <algorithm>
#include <cmath>
#include <sys/ioctl.h>

const QString SerialReception::kNodeNotConnected = QStringLiteral("Comms Problem: PC Node not connected ?");
const QString SerialReception::kOutboxNotCleared =
    QStringLiteral("Comms Problem: OutBox not being cleared. Network Issues?");

namespace {

void enable(QTimer& timer) {
    // Enabling a running timer leaves its count alone.
    if (!timer.isActive())
        timer.start();
}

double stopBits(QSerialPort::StopBits bits) {
    switch (bits) {
    case QSerialPort::OneAndHalfStop:
        return 1.5;
    case QSerialPort::TwoStop:
        return 2;
    default:
        return 1;
    }
}

// Where a full chunk of a stream that goes on is cut: after its last whole
// message, or else before its last bytes that could begin one. A stream that
// did not start on a message (an echo or a stray byte just before it) would
// otherwise have one message cut in two at every chunk until the line goes
// quiet.
qsizetype streamCut(const QByteArray& bytes) {
    const qsizetype size = bytes.size();
    qsizetype end = 0;
    for (qsizetype k = 0; k + packet::kPacketSize <= size;) {
        if (packet::isWholeMessage(QByteArrayView(bytes).sliced(k))) {
            k += packet::kPacketSize;
            end = k;
        } else {
            ++k;
        }
    }
    return std::max(end, size - (packet::kPacketSize - 1));
}

} // namespace

SerialReception::SerialReception(Station& station, QSerialPort& port, CommsOutbox& outbox, RS232Inbox& inbox,
                                 QObject* parent)
    : QObject(parent), m_station(station), m_port(port), m_outbox(outbox), m_inbox(inbox) {
    StationTimers& t = m_station.timers();
    m_quietTimer.setObjectName(QStringLiteral("SerialQuietTimer"));
    m_quietTimer.setSingleShot(true);
    m_quietTimer.setTimerType(Qt::PreciseTimer);
    connect(&m_quietTimer, &QTimer::timeout, this, &SerialReception::quietGapElapsed);
    connect(&m_port, &QSerialPort::readyRead, this, &SerialReception::Comm1_OnComm);
    connect(&m_port, &QSerialPort::errorOccurred, this, &SerialReception::portError);
    connect(&t.USBDelayTimer, &QTimer::timeout, this, &SerialReception::USBDelayTimer_Timer);
    connect(&t.CommsTimeoutTimer, &QTimer::timeout, this, &SerialReception::CommsTimeoutTimer_Timer);
    connect(&t.CheckforPCNodeTimer, &QTimer::timeout, this, &SerialReception::CheckforPCNodeTimer_Timer);
}

bool SerialReception::isPortLoss(QSerialPort::SerialPortError error) {
    // A hung-up line reads end-of-file on every wake-up (ReadError) and an
    // unplugged adapter fails with EIO (ResourceError): neither recovers.
    return error == QSerialPort::ReadError || error == QSerialPort::ResourceError;
}

void SerialReception::ProcessIncomingRS232(const QByteArray& received) {
    QList<EchoMark> echoes;
    if (m_outbox.confirmEcho(received, &echoes)) {
        m_station.timers().CommsTimeoutTimer.stop();
        OutboxCleared = true;
    }
    PCNodeSeen = true;
    const QString hex = packet::RS232HexText(received);
    // Kept for whoever looks at the settings file; a long chunk must not grow it without bound.
    m_station.userSettings().setText(
        QStringLiteral("LastMessageIn"),
        received.size() > kMaxChunk ? packet::RS232HexText(received.right(kMaxChunk)) : hex);
    m_inbox.append(packet::inboxLine(hex, m_station.clock().now(), QStringLiteral("Comms")), echoes);
    enable(m_station.timers().RS232inboxTimer);
}

int SerialReception::quietGapMs() const {
    const int baud = std::max<qint32>(1, m_port.baudRate());
    const double bits = 1 + int(m_port.dataBits()) + (m_port.parity() == QSerialPort::NoParity ? 0 : 1) +
                        stopBits(m_port.stopBits());
    const int ms = int(std::lround(kQuietCharacters * bits * 1000.0 / baud));
    const int usbGap = std::max(1, m_station.timers().USBDelayTimer.interval());
    return std::min(std::max(ms, 1), usbGap);
}

bool SerialReception::chunkPending() const {
    return m_quietTimer.isActive() || m_station.timers().USBDelayTimer.isActive() ||
           (m_port.isOpen() && m_port.bytesAvailable() > 0) || driverHoldsBytes();
}

bool SerialReception::driverHoldsBytes() const {
    if (!m_port.isOpen())
        return false;
    int waiting = 0;
    return ::ioctl(int(m_port.handle()), FIONREAD, &waiting) == 0 && waiting > 0;
}

void SerialReception::Comm1_OnComm() {
    m_lastEventWasReceive = true;
    m_lateLooks = 0;
    captureFullChunks();
    // Every read restarts the gap, so the timer fires once the line is quiet.
    if (m_station.config().USB) {
        QTimer& gap = m_station.timers().USBDelayTimer;
        gap.stop();
        if (m_port.bytesAvailable() > 0)
            gap.start();
        return;
    }
    m_quietTimer.stop();
    m_quietTimer.setInterval(quietGapMs());
    if (m_port.bytesAvailable() > 0)
        armQuietGap();
}

void SerialReception::armQuietGap() {
    m_quietArmed.start();
    m_quietTimer.start();
}

void SerialReception::captureFullChunks() {
    if (m_port.bytesAvailable() < kMaxChunk)
        return;
    ReceivingFromPort = true;
    while (m_port.bytesAvailable() >= kMaxChunk)
        ProcessIncomingRS232(m_port.read(streamCut(m_port.peek(kMaxChunk))));
    ReceivingFromPort = false;
    enable(m_station.timers().RS232outboxTimer);
}

void SerialReception::captureWaiting() {
    while (m_port.isOpen() && m_port.bytesAvailable() > 0) {
        // The last bytes before the quiet end the stream; only a cut before them
        // needs to keep messages whole.
        const QByteArray chunk = m_port.bytesAvailable() > kMaxChunk
                                     ? m_port.read(streamCut(m_port.peek(kMaxChunk)))
                                     : m_port.read(kMaxChunk);
        if (chunk.isEmpty())
            break;
        ProcessIncomingRS232(chunk);
    }
}

void SerialReception::quietGapElapsed() {
    m_quietTimer.stop();
    // Bytes the port has not read yet arrived after the last read: the line
    // was not quiet, and their read restarts the gap.
    if (driverHoldsBytes()) {
        armQuietGap();
        return;
    }
    // The line only counts as quiet while the loop was there to see it: after
    // a tick that comes late (the process was held up) bytes may be waiting
    // unseen, so look again, a few times at most.
    if (m_quietArmed.isValid() && m_quietArmed.elapsed() > m_quietTimer.interval() + 1 &&
        m_lateLooks < kLateLooks) {
        ++m_lateLooks;
        armQuietGap();
        return;
    }
    ReceivingFromPort = true;
    captureWaiting();
    ReceivingFromPort = false;
    enable(m_station.timers().RS232outboxTimer);
}

void SerialReception::USBDelayTimer_Timer() {
    QTimer& gap = m_station.timers().USBDelayTimer;
    gap.stop();
    ReceivingFromPort = true;
    if (m_lastEventWasReceive && !driverHoldsBytes())
        captureWaiting();
    ReceivingFromPort = false;
    enable(m_station.timers().RS232outboxTimer);
    if (m_port.isOpen() && (m_port.bytesAvailable() > 0 || driverHoldsBytes()))
        gap.start();
}

void SerialReception::portError(QSerialPort::SerialPortError error) {
    if (error != QSerialPort::NoError)
        m_lastEventWasReceive = false;
    if (!isPortLoss(error) || !m_port.isOpen())
        return;
    // The node is gone (the comms set-up closes the port and opens it again
    // later). What came before the loss is still the node's.
    m_quietTimer.stop();
    m_station.timers().USBDelayTimer.stop();
    if (m_port.bytesAvailable() > 0) {
        ReceivingFromPort = true;
        captureWaiting();
        ReceivingFromPort = false;
    }
    PCNodeSeen = false;
    m_blinkPhase = false;
    if (!m_serverMode)
        showStatus(kNodeNotConnected);
}

void SerialReception::CommsTimeoutTimer_Timer() {
    OutboxCleared = false;
}

void SerialReception::showStatus(const QString& text) {
    if (text != m_status) {
        m_status = text;
        emit pcNodeStatusChanged(m_status);
    }
}

void SerialReception::CheckforPCNodeTimer_Timer() {
    if (m_serverMode) {
        showStatus(QString());
        return;
    }
    QString text;
    if (!m_blinkPhase) {
        m_blinkPhase = true;
    } else {
        if (!PCNodeSeen)
            text = kNodeNotConnected;
        else if (!OutboxCleared)
            text = kOutboxNotCleared;
        m_blinkPhase = false;
    }
    showStatus(text);
}
