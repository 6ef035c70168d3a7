#pragma once

#include <QTimer>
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
// The watcher sleeps while no script runs. It touches an engine only between
// begin() and end(), under its lock, so an interrupt never reaches an engine
// that has ended or the script after it.
class ScriptWatch {
public:
    // Why a script was interrupted.
    enum class Stop { None, Closing, HeldTooLong };

    // How long a script may hold the station's thread without letting the
    // event loop turn.
    static constexpr std::chrono::milliseconds kHoldLimit{10000};
    // How often the turning loop is marked, and how often the watcher looks,
    // while a script runs.
    static constexpr std::chrono::milliseconds kBeat{100};

    explicit ScriptWatch(std::chrono::milliseconds holdLimit = kHoldLimit);
    // Stops the watcher thread and waits for it.
    ~ScriptWatch();
    ScriptWatch(const ScriptWatch&) = delete;
    ScriptWatch& operator=(const ScriptWatch&) = delete;

    void setHoldLimit(std::chrono::milliseconds limit) { m_holdLimit = limit.count(); }
    std::chrono::milliseconds holdLimit() const { return std::chrono::milliseconds(m_holdLimit.load()); }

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

    std::mutex m_mutex;
    std::condition_variable m_wake;
    // Guarded by m_mutex.
    QJSEngine* m_engine = nullptr;
    Stop m_stopped = Stop::None;
    bool m_quit = false;

    // Last: it starts once everything it reads has been built.
    std::thread m_thread;
};
