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
// one by one at the release rate, each asker's in the order it sent them. The
// askers take turns (AskedQueue): a script's backlog never holds up a
// button's, an event's or the station's own message by more than one message.
class CommsOutbox : public QObject {
    Q_OBJECT
public:
    // Above this many items a tick drops kOverflowDrop, the oldest of the
    // asker with the most waiting first, never the head already written.
    static constexpr int kOverflowLimit = 500;
    static constexpr int kOverflowDrop = 250;
    // The most messages one script run (with the macro runs it asked for) may
    // have waiting: below the overflow limit, so a script alone never makes
    // the queue overflow, and others keep room beside it.
    static constexpr qsizetype kMaxWaitingPerScriptRun = kOverflowDrop;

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

    // Queues a packet text and makes sure the tick runs. `chain` names the
    // events behind the macro run that sends it, if any; `macroRun` is that
    // run's number (0 for a text that no macro sends). A text queued by a
    // script's call, or by a run a script asked for, is the script's
    // (ScriptAsking).
    void append(const QByteArray& packetText, const EventChain& chain = {}, quint64 macroRun = 0);
    // Takes out the texts that script run `run` queued and that have not been
    // written yet (a head written once waits for its echo); returns how many.
    qsizetype dropAskedBy(ScriptAsking::Run run);
    // Takes out the texts of the macro runs for which `cancelled(run)` holds
    // that have not been written yet; returns how many.
    qsizetype dropMacroMessages(const std::function<bool(quint64 run)>& cancelled);
    // Takes out the first run of texts equal to `texts`, in that order, that
    // waits in the queue (its head too, written or not), or else what is left
    // of such a run at the queue's head once its first texts have gone;
    // returns how many.
    qsizetype dropRun(const QList<QByteArray>& texts);
    // How many texts script run `run` sent while it had the most it may have
    // waiting (kMaxWaitingPerScriptRun), which were not queued; forgets them.
    qsizetype takeRefused(ScriptAsking::Run run) { return m_queue.takeRefused(run); }
    // The tests' steady clock for the times a refusal count is said.
    RefusedCounts& refusals() { return m_queue.refusals(); }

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

    // The texts waiting, the head first, in the order they would leave if
    // nothing more came.
    QList<QByteArray> CommsOutputbox() const;
    // Whether `packetText` still waits (the head included).
    bool holds(const QByteArray& packetText) const;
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
    // One text waiting, with what sent it.
    struct Item {
        QByteArray packet;
        EventChain chain;
        quint64 macroRun = 0;
    };

    void reportOverflow();
    void removeHead();
    void forgetHeadWrites();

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
    AskedQueue<Item> m_queue{kMaxWaitingPerScriptRun};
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
