#include "controls/ScriptWatch.h"

#include "core/Log.h"
#include "core/ProgramStart.h"

#include <QFile>
#include <QJSEngine>
#include <malloc.h>
#include <unistd.h>

const QString ScriptWatch::kLongStepText =
    QStringLiteral("The script asked to stop is inside one long step (a built-in over many items, or a call "
                   "into lr), which a stop cannot cut short: it stops as soon as that step ends");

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

qint64 ScriptWatch::residentBytes() {
    // The second field of statm: resident pages.
    QFile statm(QStringLiteral("/proc/self/statm"));
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.read(256).split(' ');
    bool ok = false;
    const qint64 pages = fields.size() > 1 ? fields.at(1).toLongLong(&ok) : 0;
    return ok ? pages * qint64(::sysconf(_SC_PAGESIZE)) : -1;
}

void ScriptWatch::begin(QJSEngine* engine) {
    beat();
    const qint64 resident = residentBytes();
    {
        std::lock_guard lock(m_mutex);
        m_engine = engine;
        m_stopped = Stop::None;
        m_residentAtBegin = resident;
    }
    m_heartbeat.start();
    m_wake.notify_all();
}

ScriptWatch::Stop ScriptWatch::end() {
    m_heartbeat.stop();
    std::lock_guard lock(m_mutex);
    const Stop stopped = m_stopped;
    m_ranOn = stopped == Stop::None
                  ? std::chrono::milliseconds(0)
                  : std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - m_stoppedAt);
    m_engine = nullptr;
    m_stopped = Stop::None;
    return stopped;
}

std::chrono::milliseconds ScriptWatch::held() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
        Clock::now().time_since_epoch() - Clock::duration(m_lastBeat.load(std::memory_order_relaxed)));
}

void ScriptWatch::releaseMemory() {
    {
        std::lock_guard lock(m_mutex);
        m_releaseMemory = true;
    }
    m_wake.notify_all();
}

bool ScriptWatch::stopped() {
    std::lock_guard lock(m_mutex);
    return m_engine && m_stopped != Stop::None;
}

void ScriptWatch::interrupt(Stop reason) {
    std::lock_guard lock(m_mutex);
    interruptLocked(reason);
}

void ScriptWatch::interruptLocked(Stop reason) {
    if (!m_engine || m_stopped != Stop::None || reason == Stop::None)
        return;
    m_stopped = reason;
    m_stoppedAt = Clock::now();
    m_longStepSaid = false;
    // The engine ends the script at its next step, a catch in the script
    // included; what it calls in the station finishes first.
    m_engine->setInterrupted(true);
    m_wake.notify_all();
}

void ScriptWatch::watch() {
    std::unique_lock lock(m_mutex);
    while (!m_quit) {
        if (m_releaseMemory) {
            m_releaseMemory = false;
            // Walks the free memory and hands it back page by page: as long
            // as it takes, it holds neither the station's thread nor a stop.
            lock.unlock();
            ::malloc_trim(0);
            lock.lock();
            continue;
        }
        if (!m_engine || (m_stopped != Stop::None && m_longStepSaid)) {
            // Nothing to watch: no wake-ups until a script begins.
            m_wake.wait(lock);
            continue;
        }
        if (m_stopped != Stop::None) {
            // Interrupted: it ends at its next step, unless one long step
            // holds it, which the station's thread cannot say.
            m_wake.wait_until(lock, m_stoppedAt + kLongStep);
            if (m_quit || !m_engine || m_stopped == Stop::None || m_longStepSaid ||
                Clock::now() < m_stoppedAt + kLongStep)
                continue;
            m_longStepSaid = true;
            // Not under the lock: a log that cannot be written at once must
            // not hold the station's end() of the script.
            lock.unlock();
            qCWarning(lcMonitor).noquote() << kLongStepText;
            lock.lock();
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
        if (held >= holdLimit()) {
            interruptLocked(Stop::HeldTooLong);
            continue;
        }
        const qint64 atBegin = m_residentAtBegin;
        lock.unlock();
        const qint64 resident = residentBytes();
        lock.lock();
        if (m_engine && m_stopped == Stop::None && atBegin == m_residentAtBegin && atBegin >= 0 &&
            resident - atBegin > memoryLimit())
            interruptLocked(Stop::TooMuchMemory);
    }
}
