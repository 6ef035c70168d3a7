#pragma once

#include <QObject>
#include <memory>

class Station;
class ServerLink;

// The station's own watchdog: systemd's watchdog notification, refreshed while
// the watchdog option is on. Without a supervising systemd it does nothing.
class SystemWatchdog {
public:
    SystemWatchdog(int timeoutMs, const QString& name, int restartSeconds);
    void Refresh();
    int timeoutMs() const { return m_timeoutMs; }
    const QString& name() const { return m_name; }
    int restartSeconds() const { return m_restartSeconds; }
    int refreshCount() const { return m_refreshCount; }

private:
    int m_timeoutMs;
    QString m_name;
    int m_restartSeconds;
    int m_refreshCount = 0;
};

// The watchdog rhythm: a DTR line command to the primary server every second,
// a burst of ten RTS commands every 10 s, and the refresh of the station's
// own watchdog every 2 s when the option is on.
class WatchdogPulses : public QObject {
    Q_OBJECT
public:
    WatchdogPulses(Station& station, ServerLink& server, QObject* parent = nullptr);
    ~WatchdogPulses() override;

    // Creates the station's watchdog and starts its refresh (option on), or
    // stops the refresh and tells a supervising systemd that no refresh will
    // come (option off). Either way systemd learns that the start is done.
    void startRefresh(bool watchdogOption);
    // Releases the watchdog (shutdown).
    void releaseWatchdog();
    // Starts the DTR and RTS rhythm (end of start-up).
    void startPulses();

    void WatchDogRefresh_Timer();
    void DTRPulseTimer_Timer();
    void WatchDogPeriodTimer_Timer();
    void WatchDogRTSTickTimer_Timer();

    SystemWatchdog* RunWatchDog() const { return m_watchdog.get(); }
    // The RTS line's last commanded state (ticked = on); the main window's
    // "RTSLine" box shows it.
    bool RTSCheck = false;
    bool DTRToggle = false;
    int RTSTickCount = 0;

signals:
    // An RTS command changed RTSCheck.
    void RTSCheckChanged(bool ticked);

private:
    Station& m_station;
    ServerLink& m_server;
    std::unique_ptr<SystemWatchdog> m_watchdog;
};
