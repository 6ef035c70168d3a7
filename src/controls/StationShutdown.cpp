#include "controls/StationShutdown.h"

#include "controls/StationServices.h"
#include "core/Packet.h"
#include "core/Station.h"

#include <QDateTime>
#include <QElapsedTimer>

StationShutdown::StationShutdown(Station& station, StationServices& services)
    : m_station(station), m_services(services) {}

QString StationShutdown::upTimeText(qint64 seconds) {
    const qint64 minutes = qMax<qint64>(0, seconds) / 60;
    return QStringLiteral("Lumaroth is ShutDown  after Up time of: %1 hrs, %2 mins")
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

void StationShutdown::announce(const QDateTime& startTime) {
    MacroRuntime& runtime = m_services.runtime();
    NetLink& net = m_services.net();

    m_services.watchdog().releaseWatchdog();
    const qint64 up = startTime.isValid() ? startTime.secsTo(m_station.clock().now()) : 0;
    m_station.monitor().MonitorAdditem(QStringLiteral("Shutdown"), QString(), QString(),
                                       packet::dateTimeText(m_station.clock().now()), upTimeText(up),
                                       QString(), QString(), QString(), QString());
    // From here no run starts, every run is asked to stop, and what the
    // macros queued and is not written yet goes: the goodbye then follows
    // what others queued (a recall, a question), not a macro's backlog.
    runtime.stopForTheShutdown();

    const QString marker = QStringLiteral("C") + m_station.clock().now().toString(QStringLiteral("HHmmss"));
    net.commsSetup().StartMarker = marker;
    m_goodbye = marker.toLatin1();
    net.sendRS232(m_goodbye);
}

void StationShutdown::closeLinks() {
    Waiter& waiter = m_station.waiter();
    StationTimers& timers = m_station.timers();
    NetLink& net = m_services.net();

    timers.SensorloggingTimer.stop();
    timers.HeartBeatTimer.stop();
    // A second for the outbox to send what is queued, and longer, within a
    // bound, while the goodbye still waits for its turn or its echo.
    QElapsedTimer waited;
    waited.start();
    waiter.waitWhile(
        [&] {
            return waited.elapsed() < kOutboxWaitMs ||
                   (!m_goodbye.isEmpty() && net.Comm1().isOpen() && net.outbox().holds(m_goodbye));
        },
        kGoodbyeWaitMs);
    timers.RS232outboxTimer.stop();
    timers.RS232inboxTimer.stop();

    // A node lost earlier must not be opened and greeted again while the
    // station waits for its macros to end.
    net.commsSetup().stopReopening();
    net.Comm1().close();
    net.server().Winsock1().close();
    waiter.Waitfor(300);
    net.Comm1().close();

    for (QTimer* t : {&timers.RS232inboxTimer, &timers.RS232outboxTimer, &timers.SensorloggingTimer,
                      &timers.HeartBeatTimer})
        t->stop();
}

void StationShutdown::endMacrosAndCloseDatabases() {
    Waiter& waiter = m_station.waiter();
    StationTimers& timers = m_station.timers();
    MacroRuntime& runtime = m_services.runtime();

    runtime.CancelAllMacros(QStringLiteral("All"));
    // One budget of 5 s for every engine to report the end of its run.
    waiter.waitWhile([&runtime] { return runtime.busySlotCount() > 0; }, 5000);

    // E-mails still waiting are said while the event log still takes them.
    if (m_services.endMail)
        m_services.endMail();
    m_station.monitor().closeEventLog();
    m_station.closeMainDb();

    timers.stopAll();
}
