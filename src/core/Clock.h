#pragma once

#include <QDateTime>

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
