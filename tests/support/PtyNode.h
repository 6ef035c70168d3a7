#pragma once

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>
#include <functional>

class QSocketNotifier;
class QTimer;

// Plays the PC node on a pseudo-terminal pair: the station opens the slave
// end (devicePath()) as its serial port, the test sits on the master end. It
// records every chunk the station writes, echoes it back unless told not to,
// and sends bytes of devices, whole, merged or paced in pieces. Driven by the
// event loop (no threads): wait with waitUntil().
class PtyNode : public QObject {
    Q_OBJECT
public:
    explicit PtyNode(QObject* parent = nullptr);
    ~PtyNode() override;

    bool isOpen() const { return m_master >= 0; }
    // The slave's device path, e.g. /dev/pts/7: what the station's comport setting names.
    QString devicePath() const { return m_devicePath; }

    // Echo every chunk read back to the station at once (the default), or
    // withhold the echo (a node that does not confirm).
    void setEcho(bool on) { m_echo = on; }
    bool echo() const { return m_echo; }
    // Split every write of two or more bytes (echoes included) into two, the
    // second half `gapMs` after the first: a node whose messages reach the
    // station in two reads. 0 writes whole again.
    void setSplitWrites(int gapMs) { m_splitGapMs = gapMs; }
    // Called with every chunk read from the station (after the echo, if any).
    void setOnReceived(std::function<void(const QByteArray&)> handler) { m_onReceived = std::move(handler); }

    // What the station has written: all bytes, and the chunks as read.
    QByteArray received() const { return m_received; }
    const QList<QByteArray>& chunks() const { return m_chunks; }
    // How often `message` occurs in what the station wrote.
    int countOf(const QByteArray& message) const;
    void clearReceived();

    // Sends bytes to the station in one write (bytes given together arrive
    // together: an echo merged with a reply is send(echo + reply)), or in two
    // while writes are split.
    bool send(const QByteArray& bytes);
    // Sends bytes in pieces of `pieceSize`, one piece every `gapMs`; pacingDone()
    // tells when the last piece has gone.
    void sendPaced(const QByteArray& bytes, int pieceSize, int gapMs);
    bool pacingDone() const { return m_paced.isEmpty(); }
    // Sends the next paced piece at once (for a piece that is to follow the
    // station's read of the one before); the rest keep their pace from now.
    void sendNextPieceNow();

    // Every byte written to the station so far (sends and echoes), and how
    // many of them still wait in the station's input queue, unread. Their
    // difference is what the station has taken in.
    qint64 bytesWritten() const { return m_written; }
    qint64 unreadByStation() const;

    // Takes in every byte written to the slave end before this call, also
    // those the kernel has not passed on to this end yet (it passes them on
    // later, in order): for a look at all a station that has ended wrote. A
    // mark written through the slave end, which this end keeps open, comes
    // after them; false when it has not come within `timeoutMs`.
    bool readAllWrittenSoFar(int timeoutMs = 5000);

    // Hangs up both ends.
    void close();

signals:
    void chunkReceived(const QByteArray& chunk);

private:
    void readMaster();
    void take(const QByteArray& chunk);
    void sendNextPiece();
    bool write(const QByteArray& bytes);

    int m_master = -1;
    int m_slave = -1;
    QString m_devicePath;
    QSocketNotifier* m_notifier = nullptr;
    QTimer* m_paceTimer = nullptr;
    QList<QByteArray> m_paced;
    bool m_echo = true;
    int m_splitGapMs = 0;
    std::function<void(const QByteArray&)> m_onReceived;
    QByteArray m_received;
    QList<QByteArray> m_chunks;
    qint64 m_written = 0;
};
