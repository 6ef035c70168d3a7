#include "netlink/SerialReception.h"

#include "core/Packet.h"
#include "core/Station.h"
#include "netlink/CommsOutbox.h"
#include "netlink/RS232Inbox.h"

#include <QSerialPort>

const QString SerialReception::kNodeNotConnected = QStringLiteral("Comms Problem: PC Node not connected ?");
const QString SerialReception::kOutboxNotCleared =
    QStringLiteral("Comms Problem: OutBox not being cleared. Network Issues?");

namespace {

void enable(QTimer& timer) {
    // Enabling a running timer leaves its count alone.
    if (!timer.isActive())
        timer.start();
}

} // namespace

SerialReception::SerialReception(Station& station, QSerialPort& port, CommsOutbox& outbox, RS232Inbox& inbox,
                                 QObject* parent)
    : QObject(parent), m_station(station), m_port(port), m_outbox(outbox), m_inbox(inbox) {
    StationTimers& t = m_station.timers();
    connect(&m_port, &QSerialPort::readyRead, this, &SerialReception::Comm1_OnComm);
    connect(&m_port, &QSerialPort::errorOccurred, this, [this](QSerialPort::SerialPortError error) {
        if (error != QSerialPort::NoError)
            m_lastEventWasReceive = false;
    });
    connect(&t.USBDelayTimer, &QTimer::timeout, this, &SerialReception::USBDelayTimer_Timer);
    connect(&t.CommsTimeoutTimer, &QTimer::timeout, this, &SerialReception::CommsTimeoutTimer_Timer);
    connect(&t.CheckforPCNodeTimer, &QTimer::timeout, this, &SerialReception::CheckforPCNodeTimer_Timer);
}

void SerialReception::ProcessIncomingRS232(const QByteArray& received) {
    if (m_outbox.confirmEcho(received)) {
        m_station.timers().CommsTimeoutTimer.stop();
        OutboxCleared = true;
    }
    PCNodeSeen = true;
    const QString hex = packet::RS232HexText(received);
    m_station.userSettings().setText(QStringLiteral("LastMessageIn"), hex);
    m_inbox.append(packet::inboxLine(hex, m_station.clock().now(), QStringLiteral("Comms")));
    enable(m_station.timers().RS232inboxTimer);
}

void SerialReception::Comm1_OnComm() {
    m_lastEventWasReceive = true;
    if (m_station.config().USB) {
        // Every byte restarts the gap, so the timer fires once the line is quiet.
        QTimer& gap = m_station.timers().USBDelayTimer;
        gap.stop();
        gap.start();
        return;
    }
    captureFromPort();
}

void SerialReception::captureFromPort() {
    ReceivingFromPort = true;
    const QByteArray chunk = m_port.readAll();
    if (!chunk.isEmpty())
        ProcessIncomingRS232(chunk);
    ReceivingFromPort = false;
    enable(m_station.timers().RS232outboxTimer);
}

void SerialReception::USBDelayTimer_Timer() {
    QTimer& gap = m_station.timers().USBDelayTimer;
    gap.stop();
    ReceivingFromPort = true;
    if (m_lastEventWasReceive) {
        const QByteArray chunk = m_port.readAll();
        if (!chunk.isEmpty())
            ProcessIncomingRS232(chunk);
    }
    ReceivingFromPort = false;
    enable(m_station.timers().RS232outboxTimer);
    if (m_port.isOpen() && m_port.bytesAvailable() > 0)
        gap.start();
}

void SerialReception::CommsTimeoutTimer_Timer() {
    OutboxCleared = false;
}

void SerialReception::CheckforPCNodeTimer_Timer() {
    if (m_serverMode) {
        if (!m_status.isEmpty()) {
            m_status.clear();
            emit pcNodeStatusChanged(m_status);
        }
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
    if (text != m_status) {
        m_status = text;
        emit pcNodeStatusChanged(m_status);
    }
}
