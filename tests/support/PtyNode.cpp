/*
 * Plays the far end of a serial line over a pseudo-terminal pair, with the station on the slave
 * side. Bytes from the station reach take(), through the notifier or readAllWrittenSoFar(), and
 * are recorded, echoed if asked and announced. Replies leave through write(), either whole or as
 * queued pieces that a timer sends one by one.
 */
#include "support/PtyNode.h"

#include "support/PtyPair.h"

#include <QDeadlineTimer>
#include <QSocketNotifier>
#include <QTimer>
#include <algorithm>
#include <poll.h>
#include <sys/ioctl.h>

PtyNode::PtyNode(QObject* parent) : QObject(parent) {
    if (!pty::openRaw(B9600, &m_master, &m_slave, &m_devicePath))
        return;
    m_notifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &PtyNode::readMaster);
    m_paceTimer = new QTimer(this);
    connect(m_paceTimer, &QTimer::timeout, this, &PtyNode::sendNextPiece);
}

PtyNode::~PtyNode() {
    close();
}

void PtyNode::close() {
    // The notifier goes before its descriptor is closed, as it must not watch a closed one.
    // Clearing the pointer lets the destructor call this again after an explicit close.
    if (m_notifier) {
        m_notifier->setEnabled(false);
        delete m_notifier;
        m_notifier = nullptr;
    }
    if (m_paceTimer)
        m_paceTimer->stop();
    pty::closePair(&m_master, &m_slave);
}

void PtyNode::readMaster() {
    take(pty::readAvailable(m_master));
}

void PtyNode::take(const QByteArray& chunk) {
    if (chunk.isEmpty())
        return;
    // The chunk is recorded before the echo and the callbacks, so code they run already finds it
    // in the received data.
    m_received += chunk;
    m_chunks << chunk;
    if (m_echo)
        send(chunk);
    if (m_onReceived)
        m_onReceived(chunk);
    emit chunkReceived(chunk);
}

bool PtyNode::readAllWrittenSoFar(int timeoutMs) {
    if (m_master < 0 || m_slave < 0)
        return false;
    // Control bytes around a text: nothing a station writes ends up looking like it.
    static int marks = 0;
    const QByteArray mark = QByteArray("\x1F\x1EPtyNode mark ") + QByteArray::number(++marks) + "\x1E\x1F";
    // The mark enters through the slave, behind whatever the station has already written. Once it
    // shows up at the master, all of that has arrived too.
    if (!pty::writeAll(m_slave, mark))
        return false;
    QByteArray held;
    const QDeadlineTimer deadline(timeoutMs);
    for (;;) {
        held += pty::readAvailable(m_master);
        const qsizetype at = held.indexOf(mark);
        if (at >= 0) {
            // The mark is cut out, and bytes that came after it are kept, so tests see only the
            // station's data. On a timeout, what was read is still delivered.
            take(held.left(at) + held.mid(at + mark.size()));
            return true;
        }
        if (deadline.hasExpired()) {
            take(held);
            return false;
        }
        // Waits for input at most 100 ms at a time, then checks the deadline again.
        pollfd ready{m_master, POLLIN, 0};
        ::poll(&ready, 1, int(std::clamp<qint64>(deadline.remainingTime(), 1, 100)));
    }
}

int PtyNode::countOf(const QByteArray& message) const {
    return message.isEmpty() ? 0 : int(m_received.count(message));
}

void PtyNode::clearReceived() {
    m_received.clear();
    m_chunks.clear();
}

bool PtyNode::send(const QByteArray& bytes) {
    if (m_master < 0)
        return false;
    if (m_splitGapMs > 0 && bytes.size() >= 2) {
        // The first piece takes the odd byte: 5 bytes go out as 3 and then 2. The true returned
        // here means queued, not yet fully written.
        sendPaced(bytes, int(bytes.size() + 1) / 2, m_splitGapMs);
        return true;
    }
    return write(bytes);
}

bool PtyNode::write(const QByteArray& bytes) {
    const bool ok = pty::writeAll(m_master, bytes);
    if (ok)
        m_written += bytes.size();
    return ok;
}

qint64 PtyNode::unreadByStation() const {
    // The slave's input queue is the one the station reads from; this end
    // keeps a descriptor of the slave open, so it can look without reading.
    int unread = 0;
    if (m_slave < 0 || ::ioctl(m_slave, FIONREAD, &unread) != 0)
        return 0;
    return unread;
}

void PtyNode::sendPaced(const QByteArray& bytes, int pieceSize, int gapMs) {
    // A piece size below 1 counts as 1, which keeps the loop advancing. With size 4, 10 bytes
    // become pieces of 4, 4 and 2. They join the end of the queue, so earlier pieces still go
    // first.
    for (qsizetype at = 0; at < bytes.size(); at += qMax(1, pieceSize))
        m_paced << bytes.mid(at, qMax(1, pieceSize));
    m_paceTimer->setInterval(gapMs);
    sendNextPiece();
    if (!m_paced.isEmpty())
        m_paceTimer->start();
}

void PtyNode::sendNextPieceNow() {
    if (m_paced.isEmpty())
        return;
    sendNextPiece();
    // Starting the timer again makes the next piece wait a full gap from now.
    if (!m_paced.isEmpty())
        m_paceTimer->start();
}

void PtyNode::sendNextPiece() {
    if (m_paced.isEmpty()) {
        m_paceTimer->stop();
        return;
    }
    write(m_paced.takeFirst());
    if (m_paced.isEmpty())
        m_paceTimer->stop();
}
