#include "support/PtyNode.h"

#include <QSocketNotifier>
#include <QTimer>

#include <cerrno>
#include <fcntl.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

PtyNode::PtyNode(QObject* parent) : QObject(parent) {
    termios raw{};
    cfmakeraw(&raw);
    cfsetispeed(&raw, B9600);
    cfsetospeed(&raw, B9600);
    char name[256] = {};
    if (openpty(&m_master, &m_slave, name, &raw, nullptr) != 0) {
        m_master = m_slave = -1;
        return;
    }
    m_devicePath = QString::fromLocal8Bit(name);
    // The slave end stays open here too, so the master never sees a hang-up
    // while the station closes and reopens its port.
    fcntl(m_master, F_SETFL, fcntl(m_master, F_GETFL) | O_NONBLOCK);
    m_notifier = new QSocketNotifier(m_master, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &PtyNode::readMaster);
    m_paceTimer = new QTimer(this);
    connect(m_paceTimer, &QTimer::timeout, this, &PtyNode::sendNextPiece);
}

PtyNode::~PtyNode() {
    close();
}

void PtyNode::close() {
    if (m_notifier) {
        m_notifier->setEnabled(false);
        delete m_notifier;
        m_notifier = nullptr;
    }
    if (m_paceTimer)
        m_paceTimer->stop();
    if (m_master >= 0)
        ::close(m_master);
    if (m_slave >= 0)
        ::close(m_slave);
    m_master = m_slave = -1;
}

void PtyNode::readMaster() {
    QByteArray chunk;
    char buf[4096];
    for (;;) {
        const ssize_t n = ::read(m_master, buf, sizeof buf);
        if (n > 0) {
            chunk.append(buf, n);
            continue;
        }
        if (n < 0 && errno == EINTR)
            continue;
        break; // EAGAIN: all read; EIO: nobody on the slave end
    }
    if (chunk.isEmpty())
        return;
    m_received += chunk;
    m_chunks << chunk;
    if (m_echo)
        send(chunk);
    if (m_onReceived)
        m_onReceived(chunk);
    emit chunkReceived(chunk);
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
        sendPaced(bytes, int(bytes.size() + 1) / 2, m_splitGapMs);
        return true;
    }
    return write(bytes);
}

bool PtyNode::write(const QByteArray& bytes) {
    if (m_master < 0)
        return false;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(m_master, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0) {
            if (errno == EINTR || errno == EAGAIN)
                continue;
            return false;
        }
        done += n;
    }
    return true;
}

void PtyNode::sendPaced(const QByteArray& bytes, int pieceSize, int gapMs) {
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
