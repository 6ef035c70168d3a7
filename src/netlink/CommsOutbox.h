#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>

class QSerialPort;
class Station;
class SerialReception;

// The outgoing queue of the serial road. The head is written to the PC node on
// every tick until the node echoes exactly the same bytes, so messages leave
// one by one, in order, at the release rate.
class CommsOutbox : public QObject {
    Q_OBJECT
public:
    // Above this many items a tick drops kOverflowDrop of the oldest.
    static constexpr int kOverflowLimit = 500;
    static constexpr int kOverflowDrop = 250;

    CommsOutbox(Station& station, QSerialPort& port, QObject* parent = nullptr);

    // The reception that takes the echo; redirector mode hands it each head.
    void setReception(SerialReception* reception) { m_reception = reception; }

    // Queues a packet text at the end and makes sure the tick runs.
    void append(const QByteArray& packetText);

    // The tick of RS232outboxTimer.
    void RS232outbox_Timer();

    // The echo test of a captured chunk: removes the head when the chunk is
    // exactly the head. True when it did.
    bool confirmEcho(const QByteArray& chunk);

    const QList<QByteArray>& CommsOutputbox() const { return m_queue; }
    int count() const { return int(m_queue.size()); }
    bool isEmpty() const { return m_queue.isEmpty(); }

    bool OutboxBusy = false;
    // True while the overflow box is on the screen.
    bool overflowBoxUp() const { return m_overflowBoxUp; }

signals:
    // The queue length, shown beside "Messages awaiting Transmission:" in the
    // monitor window; given on every tick.
    void queueLengthShown(int count);

private:
    void reportOverflow();

    Station& m_station;
    QSerialPort& m_port;
    SerialReception* m_reception = nullptr;
    QList<QByteArray> m_queue;
    bool m_overflowBoxUp = false;
};
