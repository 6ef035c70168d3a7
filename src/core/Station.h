#pragma once

#include "core/Clock.h"
#include "core/ConfigFormSettings.h"
#include "core/DataFolder.h"
#include "core/DebugLog.h"
#include "core/Monitor.h"
#include "core/SharedTables.h"
#include "core/StationTimers.h"
#include "core/TimeZoneInfo.h"
#include "core/UserSettings.h"
#include "core/Waiter.h"

#include <QObject>
#include <QPointer>
#include <QSqlDatabase>

class TitleForm;
class DebugForm;
class MonitorListViewForm;

// The core of one running station on one data folder: the open main database,
// the settings, the shared tables and the core services. The services of the
// higher layers take a Station& and are composed around it.
class Station : public QObject {
    Q_OBJECT
public:
    explicit Station(const QString& dataFolder, QObject* parent = nullptr);
    ~Station() override;

    DataFolder& folder() { return m_folder; }
    Clock& clock() { return m_clock; }
    Waiter& waiter() { return m_waiter; }
    DebugLog& debugLog() { return m_debugLog; }
    Monitor& monitor() { return m_monitor; }
    SharedTables& tables() { return m_tables; }
    ConfigFormSettings& config() { return m_config; }
    UserSettings& userSettings() { return m_userSettings; }
    StationTimers& timers() { return m_timers; }
    TimeZoneInfo& timeZone() { return m_timeZone; }

    void AddDebug(const QString& line) { m_debugLog.AddDebug(line); }

    // Full path of the main database, handed to every macro engine.
    QString PathtoDB() const { return m_folder.PathtoDB(); }

    // Opens the main database for the whole run (checked with quick_check).
    bool openMainDb(QString* error = nullptr);
    void closeMainDb();
    bool mainDbOpen() const;
    // The shared connection to the main database.
    QSqlDatabase MainDb() const;
    QString mainDbConnectionName() const { return m_mainConnection; }

    // The title window, created on first use; released at the end of start-up.
    TitleForm* titleForm();
    void releaseTitleForm();
    bool hasTitleForm() const { return !m_titleForm.isNull(); }

    DebugForm* debugForm();
    // The monitor window, created hidden on first use.
    MonitorListViewForm* monitorListViewForm();

private:
    DataFolder m_folder;
    Clock m_clock;
    Waiter m_waiter;
    DebugLog m_debugLog;
    Monitor m_monitor;
    SharedTables m_tables;
    ConfigFormSettings m_config;
    UserSettings m_userSettings;
    StationTimers m_timers;
    TimeZoneInfo m_timeZone;
    QString m_mainConnection;
    QPointer<TitleForm> m_titleForm;
    QPointer<DebugForm> m_debugForm;
    QPointer<MonitorListViewForm> m_monitorForm;
};
