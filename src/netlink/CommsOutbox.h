#pragma once

#include "core/ScriptAsking.h"
#include "netlink/EventChain.h"

#include <QByteArray>
#include <QElapsedTimer>
#include <QList>
#include <QObject>
#include <functional>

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

    // Echoes of a head written more than once still come after the one that
    // confirmed it; they are known as the station's own for this long.
    static constexpr int kLateEchoWaitMs = 1000;
    // The configured time between two ticks of the outbox.
    int releaseIntervalMs() const;
    // The steady clock, in ms, that spaces the writes of a head; tests give
    // their own to place a tick at a chosen time after a write.
    void setSteadyClock(std::function<qint64()> msecs) { m_steadyMs = std::move(msecs); }

    // Queues a packet text at the end and makes sure the tick runs. `chain`
    // names the events behind the macro run that sends it, if any. A text
    // queued by a script's call is the script's (ScriptAsking).
    void append(const QByteArray& packetText, const EventChain& chain = {});
    // Takes out the texts that script run `run` queued and that have not been
    // written yet (a head written once waits for its echo); returns how many.
    qsizetype dropAskedBy(ScriptAsking::Run run);
    // Takes out the first run of texts equal to `texts`, in that order, that
    // waits in the queue (its head too, written or not), or else what is left
    // of such a run at the queue's head once its first texts have gone;
    // returns how many.
    qsizetype dropRun(const QList<QByteArray>& texts);
    // How many texts script run `run` sent while it had the most it may have
    // waiting (QueueAskers::kMaxWaitingPerRun), which were not queued; forgets them.
    qsizetype takeRefused(ScriptAsking::Run run) { return m_askers.takeRefused(run); }

    // The tick of RS232outboxTimer.
    void RS232outbox_Timer();

    // The echo test of a captured chunk: removes the head when the chunk is
    // exactly the head, holds it as one of its whole messages, or completes
    // the piece of the head's echo that ended the chunk before (an echo the
    // line's pause cut in two). True when it did. `echoes` receives the
    // messages of event-started runs that the chunk echoes.
    bool confirmEcho(const QByteArray& chunk, QList<EchoMark>* echoes = nullptr);
    // True while the first piece of the head's echo waits for its rest: the
    // head must not be written again meanwhile.
    bool echoPieceWaiting() const;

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
    void removeHeads(int n);

    // The echoes still due of the head confirmed last (written more than once).
    struct LateEcho {
        QByteArray packet;
        EventChain chain;
        int count = 0;
        QElapsedTimer since;
    };

    Station& m_station;
    QSerialPort& m_port;
    SerialReception* m_reception = nullptr;
    QList<QByteArray> m_queue;
    // Parallel to m_queue.
    QList<EventChain> m_chains;
    QueueAskers m_askers;
    // How often the current head has been written.
    int m_headWrites = 0;
    // When the head was last written, on the steady clock.
    qint64 m_headWrittenAt = 0;
    std::function<qint64()> m_steadyMs;
    // The end of the last chunk that began the head's echo.
    QByteArray m_echoPiece;
    QElapsedTimer m_echoPieceSince;
    LateEcho m_late;
    bool m_overflowBoxUp = false;
};
