#include "netlink/CommsOutbox.h"

#include "core/MessageBox.h"
#include "core/Packet.h"
#include "core/Station.h"
#include "netlink/SerialReception.h"

#include <QPointer>
#include <QSerialPort>

namespace {

const QString kOverflowText = QStringLiteral("There is either a problem with the Comms Network or you are "
                                             "trying to fire too many messages too quickly. "
                                             "Some messages will be deleted and lost to make room.");

int releaseInterval(int ms) {
    // A stored rate of 0 means none was ever chosen.
    return ms > 0 ? ms : 80;
}

// Whether `head` stands in `chunk` as one of its whole messages. A device that
// answers within the quiet gap (or within the USB gap, tens of milliseconds)
// shares the chunk of the echo; were the head then written again, the device
// would answer again just as fast and the queue would never move on.
bool holdsWholeMessage(const QByteArray& chunk, const QByteArray& head) {
    if (head.size() != packet::kPacketSize || chunk.size() <= head.size())
        return false;
    for (qsizetype k = 0; k + packet::kPacketSize <= chunk.size();) {
        const QByteArrayView m(chunk.constData() + k, packet::kPacketSize);
        if (m == head)
            return true;
        k += packet::isWholeMessage(m) ? packet::kPacketSize : 1;
    }
    return false;
}

} // namespace

CommsOutbox::CommsOutbox(Station& station, QSerialPort& port, QObject* parent)
    : QObject(parent), m_station(station), m_port(port) {
    QTimer& timer = m_station.timers().RS232outboxTimer;
    connect(&timer, &QTimer::timeout, this, &CommsOutbox::RS232outbox_Timer);
    if (m_station.config().loaded())
        timer.setInterval(releaseInterval(m_station.config().releaserate));
    connect(&m_station.config(), &ConfigFormSettings::releaserateChanged, this,
            [this](int ms) { m_station.timers().RS232outboxTimer.setInterval(releaseInterval(ms)); });
}

void CommsOutbox::append(const QByteArray& packetText) {
    m_queue.append(packetText);
    QTimer& timer = m_station.timers().RS232outboxTimer;
    if (!timer.isActive())
        timer.start();
}

bool CommsOutbox::confirmEcho(const QByteArray& chunk) {
    if (m_queue.isEmpty())
        return false;
    const QByteArray& head = m_queue.constFirst();
    if (chunk != head && !holdsWholeMessage(chunk, head))
        return false;
    m_queue.removeFirst();
    return true;
}

void CommsOutbox::reportOverflow() {
    m_station.monitor().MonitorAdditem(QStringLiteral("ERROR ***"), QString(), QString(),
                                       packet::dateTimeText(m_station.clock().now()), kOverflowText,
                                       QString(), QString(), QString(), QString());
    // The box only tells of the loss: while it is up the queue goes on
    // draining, and it is shown once until the operator closes it.
    if (m_overflowBoxUp)
        return;
    m_overflowBoxUp = true;
    QPointer<CommsOutbox> self(this);
    showMessageWithoutWaiting(kOverflowText, QMessageBox::Critical, QMessageBox::Ok, QString(), [self] {
        if (self)
            self->m_overflowBoxUp = false;
    });
}

void CommsOutbox::RS232outbox_Timer() {
    // A tick that runs inside another (one whose work turned the event loop)
    // only clears the flag, so the tick after it works normally.
    if (OutboxBusy) {
        OutboxBusy = false;
        return;
    }
    OutboxBusy = true;
    emit queueLengthShown(count());

    // Bytes still being gathered into a chunk may be the head's echo.
    if (m_reception && (m_reception->ReceivingFromPort || m_reception->chunkPending())) {
        OutboxBusy = false;
        return;
    }
    if (m_queue.isEmpty()) {
        m_station.timers().RS232outboxTimer.stop();
        OutboxBusy = false;
        return;
    }

    QTimer& timeout = m_station.timers().CommsTimeoutTimer;
    if (!timeout.isActive())
        timeout.start();

    if (m_queue.size() > kOverflowLimit) {
        m_queue.remove(0, kOverflowDrop);
        reportOverflow();
    }

    const QByteArray head = m_queue.constFirst();
    if (m_port.isOpen())
        m_port.write(head);
    if (m_station.config().UseComPortRedirector && m_reception)
        m_reception->ProcessIncomingRS232(head);
    OutboxBusy = false;
}
