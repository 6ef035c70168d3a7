#include "controls/ScriptWatch.h"

#include "core/ProgramStart.h"

#include <QJSEngine>

ScriptWatch::ScriptWatch(std::chrono::milliseconds holdLimit)
    : m_holdLimit(holdLimit.count()), m_thread([this] { watch(); }) {
    m_heartbeat.setInterval(kBeat);
    QObject::connect(&m_heartbeat, &QTimer::timeout, [this] { beat(); });
}

ScriptWatch::~ScriptWatch() {
    {
        std::lock_guard lock(m_mutex);
        m_quit = true;
        m_engine = nullptr;
    }
    m_wake.notify_all();
    m_thread.join();
}

void ScriptWatch::beat() {
    m_lastBeat.store(Clock::now().time_since_epoch().count(), std::memory_order_relaxed);
}

void ScriptWatch::begin(QJSEngine* engine) {
    beat();
    {
        std::lock_guard lock(m_mutex);
        m_engine = engine;
        m_stopped = Stop::None;
    }
    m_heartbeat.start();
    m_wake.notify_all();
}

ScriptWatch::Stop ScriptWatch::end() {
    m_heartbeat.stop();
    std::lock_guard lock(m_mutex);
    const Stop stopped = m_stopped;
    m_engine = nullptr;
    m_stopped = Stop::None;
    return stopped;
}

void ScriptWatch::interrupt(Stop reason) {
    std::lock_guard lock(m_mutex);
    interruptLocked(reason);
}

void ScriptWatch::interruptLocked(Stop reason) {
    if (!m_engine || m_stopped != Stop::None || reason == Stop::None)
        return;
    m_stopped = reason;
    // The engine ends the script at its next step, a catch in the script
    // included; what it calls in the station finishes first.
    m_engine->setInterrupted(true);
}

void ScriptWatch::watch() {
    std::unique_lock lock(m_mutex);
    while (!m_quit) {
        if (!m_engine || m_stopped != Stop::None) {
            // Nothing to watch: no wake-ups until a script begins.
            m_wake.wait(lock);
            continue;
        }
        m_wake.wait_for(lock, kBeat);
        if (m_quit || !m_engine || m_stopped != Stop::None)
            continue;
        if (ProgramStart::stopRequested()) {
            interruptLocked(Stop::Closing);
            continue;
        }
        const Clock::duration held =
            Clock::now().time_since_epoch() - Clock::duration(m_lastBeat.load(std::memory_order_relaxed));
        if (held >= holdLimit())
            interruptLocked(Stop::HeldTooLong);
    }
}
