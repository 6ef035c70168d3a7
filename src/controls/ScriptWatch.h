#pragma once

#include <QString>
#include <QTimer>
#include <QtGlobal>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

class QJSEngine;

// Ends a script that would otherwise keep the station for good. A script runs
// on the station's own thread, so while it loops nothing on that thread runs:
// neither the stop a signal asks for (the signal only raises the stop flag)
// nor the decoding of what the network reports. A thread of this object's own
// looks in while a script runs and interrupts its engine when the station is
// asked to stop, or when the station's event loop has not turned for the hold
// limit. A script that waits (lr.Waitfor with a time) lets the loop turn and
// is never stopped for its length; one that loops without a wait is.
//
// The engine looks at an interrupt between the script's own steps: one long
// step (a built-in over millions of items, a call into lr) ends first. A stop
// that such a step keeps out is said in the log at once, from the watcher's
// thread, as the station's own thread is still held.
//
// A script's memory has a bound, as its hold has: the watcher looks at the
// station's resident size at each beat, and a script under which it has grown
// by more than the memory limit since the script began is interrupted too.
// What a finished script's engine held is given back to the system
// (releaseMemory), on the watcher's thread, where it holds nothing up.
//
// The watcher sleeps while no script runs. It touches an engine only between
// begin() and end(), under its lock, so an interrupt never reaches an engine
// that has ended or the script after it.
class ScriptWatch {
public:
    // Why a script was interrupted.
    enum class Stop { None, Closing, HeldTooLong, TooMuchMemory };

    // How long a script may hold the station's thread without letting the
    // event loop turn.
    static constexpr std::chrono::milliseconds kHoldLimit{10000};
    // How much the station's resident size may grow while a script runs.
    static constexpr qint64 kMemoryLimit = qint64(512) << 20;
    // How often the turning loop is marked, and how often the watcher looks,
    // while a script runs.
    static constexpr std::chrono::milliseconds kBeat{100};
    // A script still running this long after its interrupt is inside one
    // long step: said in the log, and by the caller once it has ended.
    static constexpr std::chrono::milliseconds kLongStep{1000};
    // What the log says then.
    static const QString kLongStepText;

    explicit ScriptWatch(std::chrono::milliseconds holdLimit = kHoldLimit);
    // Stops the watcher thread and waits for it.
    ~ScriptWatch();
    ScriptWatch(const ScriptWatch&) = delete;
    ScriptWatch& operator=(const ScriptWatch&) = delete;

    void setHoldLimit(std::chrono::milliseconds limit) { m_holdLimit = limit.count(); }
    std::chrono::milliseconds holdLimit() const { return std::chrono::milliseconds(m_holdLimit.load()); }
    void setMemoryLimit(qint64 bytes) { m_memoryLimit = bytes; }
    qint64 memoryLimit() const { return m_memoryLimit.load(); }

    // Watches `engine` until end(). Call it on the station's thread just
    // before the engine evaluates the script.
    void begin(QJSEngine* engine);
    // Stops watching and says why the engine was interrupted, if it was. Call
    // it as soon as the evaluation has returned, before the engine is
    // destroyed or replaced.
    Stop end();
    // Interrupts the script being watched now, for `reason`; nothing when none
    // is watched or it has been interrupted already.
    void interrupt(Stop reason);
    // Whether the script being watched has been interrupted.
    bool stopped();
    // How long the last script watched ran on after its interrupt (0 when it
    // was not interrupted); valid after end().
    std::chrono::milliseconds ranOnAfterStop() const { return m_ranOn; }
    // How long the loop has not turned, while a script is watched: what was
    // pressed meanwhile still waits in the window system.
    std::chrono::milliseconds held() const;

    // Gives back to the system the memory that the station holds free (a
    // finished script's engine, once destroyed, leaves much of it), on the
    // watcher's thread.
    void releaseMemory();

    // The station's resident size in bytes; -1 when it cannot be read.
    static qint64 residentBytes();

private:
    void watch();
    void interruptLocked(Stop reason);
    void beat();

    using Clock = std::chrono::steady_clock;

    // Runs on the station's thread only while a script runs; each turn of
    // the loop that lets it fire marks the time.
    QTimer m_heartbeat;
    std::atomic<Clock::rep> m_lastBeat{0};
    std::atomic<std::chrono::milliseconds::rep> m_holdLimit;
    std::atomic<qint64> m_memoryLimit{kMemoryLimit};

    std::mutex m_mutex;
    std::condition_variable m_wake;
    // Guarded by m_mutex.
    QJSEngine* m_engine = nullptr;
    Stop m_stopped = Stop::None;
    Clock::time_point m_stoppedAt;
    bool m_longStepSaid = false;
    bool m_quit = false;
    bool m_releaseMemory = false;
    // The resident size when the script being watched began.
    qint64 m_residentAtBegin = -1;
    // Station's thread only.
    std::chrono::milliseconds m_ranOn{0};

    // Last: it starts once everything it reads has been built.
    std::thread m_thread;
};
