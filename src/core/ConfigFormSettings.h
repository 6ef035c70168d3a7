#pragma once

#include <QObject>
#include <QString>

class QSqlDatabase;
class Station;
class UserSettings;

// The live settings of the station: what the configuration window shows and
// edits, loaded from tables Config and Comms and the per-user settings. Code
// outside the configuration window reads this object, never the window.
class ConfigFormSettings : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // The most logged monitor entries a start replays.
    static constexpr int kMaxLoadFromMonitorLog = 10000;

    // Config: menu items
    int areanames = 0;
    int lightlevels = 0;
    int events = 0;
    int scheduler = 0;
    int email = 0;
    int customcode = 0;
    int ddeability = 0;
    int strandel = 0;
    int rollcall = 0;
    int macros = 0;
    int directcontrol = 0;
    int plan = 0;
    int monitor = 0;
    int sensorlog = 0;
    int macrosrunning = 0;
    // Config: macro components
    int macrodynalite = 0;
    int macrowavfiles = 0;
    int macroemail = 0;
    int macrocustomcodes = 0;
    int macrorunmacros = 0;
    int macrocancelmacros = 0;
    int macrostrandel = 0;
    int macrorollcall = 0;
    int macrodynalitechannels = 0;
    // Config: the rest
    int buttonversion = 8;                            // 4, 8, 12, 18 or 24
    int editbuttons = 0;                              // editbuttonscheck
    QString LoadFromMonitorLog = QStringLiteral("0"); // LoadFromMonitorLogTextbox, 0 to 10,000
    QString MonitorLogMaxRecords;                     // MaxMonitorLogTextBox
    int EnableMonitorLog = 0;                         // EnableMonitorLogCheck
    int EnableSensorLog = 0;                          // EnableSensorLogCheck
    QString SensorLogMaxRecords;                      // MaxSensorLogTextBox
    double latitude = -31.8;                          // north positive
    double longitude = -115.95;                       // west positive
    double timezone = 8;                              // TimeZoneTextBox: the computer's hours east of UTC
    int UserCanSaveLightingPresets = 1;               // SaveLevelsCheck
    int UserCanSeekchannels = 1;                      // SeekChannelsCheck
    int ActivateEnergyUsage = 0;                      // ActivateEnergyUsageCheck (enableenergyusage)
    int DoNotAllowShutDown = 0;                       // DoNotAllowShutDownCheck
    int releaserate = 80;                             // ReleaserateTextBox, ms

    // Per-user
    int WatchDog = 1;     // WatchDogCheck ("useWatchDog")
    int EnableSMS = 0;    // EnableSMSCheckbox ("EnableSMS")
    int LockPlanview = 1; // PlanviewEditCheck ("LockPlanview")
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

    // Fills every setting from Config, Comms and the per-user settings. With
    // no Config row the window's design state stands (both logs on, the
    // release rate unchanged). Returns false when a table cannot be read.
    bool load(QSqlDatabase database, const UserSettings& user, QString* error = nullptr);
    // The station's load: the above on the main database, then the outbox and
    // USB gap intervals and the computer's time-zone offset.
    bool load(Station& station);

    // The operator's edit of the release rate: kept within 50 to 300 ms.
    void setEditedReleaserate(const QString& text);
    // The release rate as stored: 0 (or none) means 80 ms; kept within 50 to 300 ms.
    static int storedReleaserate(double stored);

    // Per-user switches, written at once.
    void setWatchDog(UserSettings& user, bool on);
    void setEnableSMS(UserSettings& user, bool on);
    void setLockPlanview(UserSettings& user, bool on);

    bool loaded() const { return m_loaded; }
    void markLoaded() { m_loaded = true; }
    // Whether the last load found a Config row.
    bool hasConfigRow() const { return m_hasConfigRow; }

signals:
    void releaserateChanged(int ms);

private:
    bool m_loaded = false;
    bool m_hasConfigRow = false;
};
