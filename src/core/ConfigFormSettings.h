#pragma once

#include <QObject>
#include <QString>

class QSqlDatabase;
class UserSettings;

// The live settings of the station: what the configuration window shows and
// edits, loaded from tables Config and Comms and the per-user settings. Code
// outside the configuration window reads this object, never the window.
class ConfigFormSettings : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Config
    QString LoadFromMonitorLog = QStringLiteral("0"); // LoadFromMonitorLogTextbox
    int EnableMonitorLog = 0;                         // EnableMonitorLogCheck
    int EnableSensorLog = 0;                          // EnableSensorLogCheck
    int ActivateEnergyUsage = 0;                      // ActivateEnergyUsageCheck
    int DoNotAllowShutDown = 0;                       // DoNotAllowShutDownCheck
    int releaserate = 80;                             // ReleaserateTextBox, ms

    // Per-user
    int WatchDog = 1; // WatchDogCheck ("useWatchDog")
    QString LRTCPIPLocalIP;

    // Comms
    QString hostname;
    QString secondaryhostname;
    QString comport;
    bool useTCP = false;
    QString baud1 = QStringLiteral("9600");
    QString parity1 = QStringLiteral("N");
    QString databits1 = QStringLiteral("8");
    QString stopbits1 = QStringLiteral("1");
    bool USB = false;
    int usbdelay = 25;
    bool UseComPortRedirector = false;

    bool loaded() const { return m_loaded; }
    void markLoaded() { m_loaded = true; }

signals:
    void releaserateChanged(int ms);

private:
    bool m_loaded = false;
};
