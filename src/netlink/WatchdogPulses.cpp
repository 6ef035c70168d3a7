/*
 * Turns the station's timer ticks into watchdog signals: line commands that go out through the
 * server link, and a notification to systemd when that is compiled in and its socket is named in
 * the environment. The constructor only wires the timers, so nothing is sent until startRefresh or
 * startPulses starts them. The period timer starts the RTS tick timer, which stops itself after
 * ten ticks.
 */
#include "netlink/WatchdogPulses.h"

#include "core/Station.h"
#include "netlink/ServerLink.h"

#ifdef LUMAROTH_HAVE_SYSTEMD
#include <systemd/sd-daemon.h>
#endif

SystemWatchdog::SystemWatchdog(int timeoutMs, const QString& name, int restartSeconds)
    : m_timeoutMs(timeoutMs), m_name(name), m_restartSeconds(restartSeconds) {}

void SystemWatchdog::Refresh() {
    // Counts every call, even where no systemd is there to be told.
    ++m_refreshCount;
#ifdef LUMAROTH_HAVE_SYSTEMD
    // The 0 passed to sd_notify keeps NOTIFY_SOCKET in the environment, so the next refresh still
    // finds it.
    if (qEnvironmentVariableIsSet("NOTIFY_SOCKET"))
        sd_notify(0, "WATCHDOG=1");
#endif
}

WatchdogPulses::WatchdogPulses(Station& station, ServerLink& server, QObject* parent)
    : QObject(parent), m_station(station), m_server(server) {
    StationTimers& t = m_station.timers();
    connect(&t.WatchDogRefresh, &QTimer::timeout, this, &WatchdogPulses::WatchDogRefresh_Timer);
    connect(&t.DTRPulseTimer, &QTimer::timeout, this, &WatchdogPulses::DTRPulseTimer_Timer);
    connect(&t.WatchDogPeriodTimer, &QTimer::timeout, this, &WatchdogPulses::WatchDogPeriodTimer_Timer);
    connect(&t.WatchDogRTSTickTimer, &QTimer::timeout, this, &WatchdogPulses::WatchDogRTSTickTimer_Timer);
}

WatchdogPulses::~WatchdogPulses() = default;

void WatchdogPulses::startRefresh(bool watchdogOption) {
    QTimer& refresh = m_station.timers().WatchDogRefresh;
    if (watchdogOption) {
        // A repeated call with the option on replaces the object, so its refresh count starts
        // again at 0.
        m_watchdog = std::make_unique<SystemWatchdog>(60000, QStringLiteral("Lumaroth"), 60);
        refresh.stop();
        refresh.setInterval(2000);
        refresh.start();
    } else {
        refresh.stop();
    }
#ifdef LUMAROTH_HAVE_SYSTEMD
    // The start-up is over: a supervising systemd may count on us from now on.
    // Without the option no refresh will ever come, so a watchdog timeout in
    // the service's unit is switched off rather than left to kill the station.
    if (qEnvironmentVariableIsSet("NOTIFY_SOCKET"))
        sd_notify(0, watchdogOption ? "READY=1" : "READY=1\nWATCHDOG_USEC=0");
#endif
}

void WatchdogPulses::releaseWatchdog() {
    m_watchdog.reset();
}

void WatchdogPulses::startPulses() {
    m_station.timers().WatchDogPeriodTimer.start();
    m_station.timers().DTRPulseTimer.start();
}

void WatchdogPulses::WatchDogRefresh_Timer() {
    // The refresh timer may still be running after releaseWatchdog; its ticks then do nothing.
    if (m_watchdog)
        m_watchdog->Refresh();
}

void WatchdogPulses::DTRPulseTimer_Timer() {
    m_server.sendWatchdog(DTRToggle ? QByteArrayLiteral("WATCHDOG:DTRON ENDWATCHDOG")
                                    : QByteArrayLiteral("WATCHDOG:DTROFF ENDWATCHDOG"));
    DTRToggle = !DTRToggle;
}

void WatchdogPulses::WatchDogPeriodTimer_Timer() {
    QTimer& period = m_station.timers().WatchDogPeriodTimer;
    // A longer first interval is cut to 10 s once it has run out.
    if (period.interval() > 10000)
        period.setInterval(10000);
    QTimer& tick = m_station.timers().WatchDogRTSTickTimer;
    // Starting an active timer would begin its interval anew, so a running burst is left alone.
    if (!tick.isActive())
        tick.start();
}

void WatchdogPulses::WatchDogRTSTickTimer_Timer() {
    ++RTSTickCount;
    if (RTSCheck) {
        RTSCheck = false;
        m_server.sendWatchdog(QByteArrayLiteral("WATCHDOG:RTSOFF ENDWATCHDOG"));
    } else {
        RTSCheck = true;
        m_server.sendWatchdog(QByteArrayLiteral("WATCHDOG:RTSON ENDWATCHDOG"));
    }
    emit RTSCheckChanged(RTSCheck);
    // Ten is even, so a burst ends in the state it began with: from off, tick 1 sends RTSON and
    // tick 10 RTSOFF.
    if (RTSTickCount >= 10) {
        m_station.timers().WatchDogRTSTickTimer.stop();
        RTSTickCount = 0;
    }
}
