#pragma once

#include <QElapsedTimer>
#include <QObject>
#include <QString>
#include <QTimer>
#include <functional>

class Station;

// The areas the station may address, as the rights database lists the blocked
// ones. A change is stored at once and the shared flags follow it only when the
// database took it, so the two never disagree.
class AreasAllowed {
public:
    explicit AreasAllowed(Station& station) : m_station(station) {}
    // Closes the rights database if a change left it open.
    ~AreasAllowed();
    AreasAllowed(const AreasAllowed&) = delete;
    AreasAllowed& operator=(const AreasAllowed&) = delete;

    // Allowing an area deletes every row of it; blocking adds one. False with
    // the reason when the rights database is missing or refuses the change
    // (the flag is then left as it was). The database stays open until this
    // object goes, so a run of changes opens it once.
    bool store(int area, bool allowed, QString* error);

private:
    Station& m_station;
    QString m_connection;
};

// The test sweep: preset 1 recalled in areas 1 to 255, one area a second,
// driven by a timer so the station (and the dialog) go on working meanwhile.
class AreaSweep : public QObject {
    Q_OBJECT
public:
    static constexpr int kFirstArea = 1;
    static constexpr int kLastArea = 255;
    static constexpr qint64 kGapMs = 1000;
    // How often the sweep looks at the time.
    static constexpr int kTickMs = 20;

    using Recall = std::function<void(int area)>;
    explicit AreaSweep(Recall recall, QObject* parent = nullptr);

    // The milliseconds since some fixed moment; a monotonic clock unless a
    // test gives its own.
    void setElapsed(std::function<qint64()> elapsedMs) { m_elapsed = std::move(elapsedMs); }

    // Recalls the first area at once and the next ones a second apart.
    void start();
    void stop();
    bool running() const { return m_timer.isActive(); }
    // The area recalled next.
    int nextArea() const { return m_next; }
    QTimer& timer() { return m_timer; }

signals:
    // The sweep ended: run to its end or stopped.
    void finished();

private:
    void tick();

    Recall m_recall;
    QTimer m_timer;
    QElapsedTimer m_monotonic;
    std::function<qint64()> m_elapsed;
    qint64 m_recalledAt = 0;
    int m_next = kFirstArea;
};
