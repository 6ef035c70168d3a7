#include "netlink/CommsOutbox.h"

#include "core/Packet.h"
#include "core/Station.h"
#include "core/ui/WidgetMessageBox.h"
#include "netlink/SerialReception.h"

#include <QDeadlineTimer>
#include <QPointer>
#include <QSerialPort>
#include <algorithm>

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

// The whole messages of a chunk, found as holdsWholeMessage walks it.
QList<QByteArray> wholeMessages(const QByteArray& chunk) {
    QList<QByteArray> out;
    for (qsizetype k = 0; k + packet::kPacketSize <= chunk.size();) {
        const QByteArrayView m(chunk.constData() + k, packet::kPacketSize);
        if (packet::isWholeMessage(m)) {
            out << m.toByteArray();
            k += packet::kPacketSize;
        } else {
            ++k;
        }
    }
    return out;
}

// The longest end of `seen`, shorter than `head`, that begins `head`: the first
// piece of an echo that a pause on the line cut off.
QByteArray echoPieceAtEnd(const QByteArray& seen, const QByteArray& head) {
    for (qsizetype n = std::min(seen.size(), head.size() - 1); n > 0; --n) {
        if (head.startsWith(QByteArrayView(seen).last(n)))
            return seen.right(n);
    }
    return {};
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

void CommsOutbox::append(const QByteArray& packetText, const EventChain& chain) {
    const ScriptAsking::Run asker = m_station.scriptAsking().current();
    bool first = false;
    if (!m_askers.admits(asker, &first)) {
        if (first)
            m_station.monitor().MonitorAdditem(
                QStringLiteral("Warning **"), QString(), QString(),
                packet::dateTimeText(m_station.clock().now()),
                QStringLiteral(
                    "The script has %1 network messages waiting: those it sends beyond are not queued")
                    .arg(QueueAskers::kMaxWaitingPerRun),
                QString(), QString(), QString(), QString());
        return;
    }
    m_queue.append(packetText);
    m_chains.append(chain);
    m_askers.append(asker);
    QTimer& timer = m_station.timers().RS232outboxTimer;
    if (!timer.isActive())
        timer.start();
}

int CommsOutbox::releaseIntervalMs() const {
    return releaseInterval(m_station.config().releaserate);
}

void CommsOutbox::removeHeads(int n) {
    m_queue.remove(0, n);
    m_chains.remove(0, n);
    m_askers.removeFirst(n);
    m_headWrites = 0;
    m_echoPiece.clear();
}

qsizetype CommsOutbox::dropAskedBy(ScriptAsking::Run run) {
    const qsizetype from = m_headWrites > 0 ? 1 : 0;
    const QList<std::pair<qsizetype, qsizetype>> stretches = m_askers.takeAsker(run, from);
    removeStretches(m_chains, stretches);
    const qsizetype dropped = removeStretches(m_queue, stretches);
    if (from == 0 && !stretches.isEmpty() && stretches.last().first == 0) {
        // The head goes before it was written: whatever began its echo was not its own.
        m_headWrites = 0;
        m_echoPiece.clear();
    }
    return dropped;
}

qsizetype CommsOutbox::dropRun(const QList<QByteArray>& texts) {
    if (texts.isEmpty())
        return 0;
    const auto found = std::search(m_queue.cbegin(), m_queue.cend(), texts.cbegin(), texts.cend());
    if (found != m_queue.cend() && found != m_queue.cbegin()) {
        const qsizetype at = found - m_queue.cbegin();
        m_queue.remove(at, texts.size());
        m_chains.remove(at, texts.size());
        m_askers.remove(at, texts.size());
        return texts.size();
    }
    // Whole at the head, or the end of it there: the texts leave the queue
    // from its head, in order.
    for (qsizetype from = 0; from < texts.size(); ++from) {
        const qsizetype n = texts.size() - from;
        if (n <= m_queue.size() && std::equal(texts.cbegin() + from, texts.cend(), m_queue.cbegin())) {
            removeHeads(int(n));
            return n;
        }
    }
    return 0;
}

bool CommsOutbox::echoPieceWaiting() const {
    return !m_echoPiece.isEmpty() && m_echoPieceSince.isValid() &&
           m_echoPieceSince.elapsed() <= SerialReception::kSplitMessageWaitMs;
}

bool CommsOutbox::confirmEcho(const QByteArray& chunk, QList<EchoMark>* echoes) {
    QByteArray seen = chunk;
    if (echoPieceWaiting())
        seen.prepend(m_echoPiece);
    m_echoPiece.clear();

    bool confirmed = false;
    QByteArray head;
    EventChain chain;
    int writes = 0;
    if (!m_queue.isEmpty()) {
        head = m_queue.constFirst();
        if (seen == head || holdsWholeMessage(seen, head)) {
            confirmed = true;
            chain = m_chains.constFirst();
            writes = m_headWrites;
            removeHeads(1);
        } else {
            // The pause that ends a chunk may fall inside the echo: its first
            // piece waits for the rest in the next chunk.
            m_echoPiece = echoPieceAtEnd(seen, head);
            if (!m_echoPiece.isEmpty())
                m_echoPieceSince.start();
        }
    }

    auto mark = [echoes](const QByteArray& packet, const EventChain& of) {
        if (echoes && !of.isEmpty())
            *echoes << EchoMark{packet, of};
    };
    const bool lateDue =
        m_late.count > 0 && m_late.since.isValid() && m_late.since.elapsed() <= kLateEchoWaitMs;
    int headCopies = 0;
    for (const QByteArray& m : wholeMessages(seen)) {
        if (confirmed && m == head) {
            ++headCopies;
        } else if (lateDue && m_late.count > 0 && m == m_late.packet) {
            mark(m, m_late.chain);
            --m_late.count;
        }
    }
    if (!confirmed)
        return false;

    // The node echoes in order: whatever was still due of an earlier head is lost.
    m_late = LateEcho();
    // A head that is no whole message only ever matches the chunk as a whole.
    headCopies = std::max(headCopies, 1);
    const int echoed = std::min(headCopies, std::max(writes, 1));
    for (int i = 0; i < echoed; ++i)
        mark(head, chain);
    if (writes > echoed && !chain.isEmpty()) {
        m_late.packet = head;
        m_late.chain = chain;
        m_late.count = writes - echoed;
        m_late.since.start();
    }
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

    // Bytes still being gathered into a chunk may be the head's echo, and so
    // may the rest of an echo whose first piece has come.
    if ((m_reception && (m_reception->ReceivingFromPort || m_reception->chunkPending())) ||
        echoPieceWaiting()) {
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
        removeHeads(kOverflowDrop);
        reportOverflow();
    }

    // A repeating timer keeps to its schedule: a tick held back by other work
    // is followed by the next one sooner than the interval. The head it wrote
    // keeps most of an interval for its echo before it goes again.
    const int interval = std::min(releaseIntervalMs(), m_station.timers().RS232outboxTimer.interval());
    const qint64 now = m_steadyMs ? m_steadyMs() : QDeadlineTimer::current().deadline();
    if (m_headWrites > 0 && now - m_headWrittenAt < interval - interval / 4) {
        OutboxBusy = false;
        return;
    }
    const QByteArray head = m_queue.constFirst();
    ++m_headWrites;
    m_headWrittenAt = now;
    if (m_port.isOpen())
        m_port.write(head);
    if (m_station.config().UseComPortRedirector && m_reception)
        m_reception->ProcessIncomingRS232(head);
    OutboxBusy = false;
}
