#pragma once

#include <QDateTime>
#include <QElapsedTimer>
#include <QObject>
#include <QTimer>
#include <optional>

// The station's one source of the date and time. Tests fix it; production
// follows the local clock.
class Clock {
public:
    QDateTime now() const;
    QDate today() const { return now().date(); }

    // Freezes the clock at the given local time (tests), or follows the system
    // again when given an invalid time.
    void setFixed(const QDateTime& t) { m_fixed = t; }
    void advance(qint64 msecs) {
        if (m_fixed.isValid())
            m_fixed = m_fixed.addMSecs(msecs);
    }

private:
    QDateTime m_fixed;
};

// The steady clock that times bounds, pauses and back-off: the machine's
// monotonic clock, or, in a test, a time the test sets and moves, so that
// nothing timed by it depends on how fast the machine is. Moving a set clock
// fires, there and then, every SteadyTimer on it that has fallen due.
class SteadyClock : public QObject {
    Q_OBJECT
public:
    explicit SteadyClock(QObject* parent = nullptr);

    // Milliseconds since some moment before the first use.
    qint64 nowMs() const { return m_fixed ? *m_fixed : m_steady.elapsed(); }
    bool isSet() const { return m_fixed.has_value(); }
    // Stops the clock where it is (tests): from then on it moves only by
    // advance(), and what it times waits for that.
    void freeze();
    void advance(qint64 ms);

signals:
    // A set clock has moved.
    void moved();

private:
    QElapsedTimer m_steady;
    std::optional<qint64> m_fixed;
};

// A single-shot timer on a SteadyClock. On the machine's clock it waits on
// the event loop as a precise QTimer does (never early); on a clock a test
// sets it fires only as the clock is moved past its end.
class SteadyTimer : public QObject {
    Q_OBJECT
public:
    explicit SteadyTimer(SteadyClock& clock, QObject* parent = nullptr);

    void start(int ms);
    void stop();
    bool isActive() const { return m_end.has_value(); }
    // The time it was started with.
    int interval() const { return m_interval; }

signals:
    void timeout();

private:
    void check();

    SteadyClock& m_clock;
    QTimer m_timer;
    std::optional<qint64> m_end;
    int m_interval = 0;
};
