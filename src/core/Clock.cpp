/*
 * Lets time come either from the machine or from a set value. SteadyTimer keeps its end as a
 * reading of SteadyClock; the QTimer's timeout and the clock's moved() both lead to check(), which
 * alone decides whether that end has been reached.
 */
#include "core/Clock.h"

#include <algorithm>
#include <limits>

QDateTime Clock::now() const {
    return m_fixed.isValid() ? m_fixed : QDateTime::currentDateTime();
}

SteadyClock::SteadyClock(QObject* parent) : QObject(parent) {
    m_steady.start();
}

void SteadyClock::freeze() {
    if (!m_fixed)
        m_fixed = m_steady.elapsed();
}

void SteadyClock::advance(qint64 ms) {
    if (!m_fixed)
        return;
    *m_fixed += ms;
    emit moved();
}

SteadyTimer::SteadyTimer(SteadyClock& clock, QObject* parent) : QObject(parent), m_clock(clock) {
    m_timer.setSingleShot(true);
    // Never early: a coarse timer may fire up to a twentieth before its time.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &SteadyTimer::check);
    connect(&m_clock, &SteadyClock::moved, this, &SteadyTimer::check);
}

void SteadyTimer::start(int ms) {
    m_interval = ms;
    m_end = m_clock.nowMs() + std::max(0, ms);
    if (m_clock.isSet())
        m_timer.stop();
    else
        m_timer.start(std::max(0, ms));
}

void SteadyTimer::stop() {
    m_end.reset();
    m_timer.stop();
}

void SteadyTimer::check() {
    if (!m_end)
        return;
    const qint64 left = *m_end - m_clock.nowMs();
    // Woken too soon: the machine's clock needs another wait for the remainder, a set clock the
    // next advance().
    if (left > 0) {
        if (!m_clock.isSet())
            m_timer.start(int(std::min<qint64>(left, std::numeric_limits<int>::max())));
        return;
    }
    // Cleared before the signal, so that a slot may call start() again and keep its new end.
    m_end.reset();
    m_timer.stop();
    emit timeout();
}
