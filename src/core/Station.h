#pragma once

#include "core/Clock.h"
#include "core/ConfigFormSettings.h"
#include "core/DataFolder.h"
#include "core/DebugLog.h"
#include "core/FileService.h"
#include "core/Monitor.h"
#include "core/ScriptAsking.h"
#include "core/SharedTables.h"
#include "core/StationTimers.h"
#include "core/TimeZoneInfo.h"
#include "core/UserSettings.h"
#include "core/Waiter.h"

#include <QObject>
#include <QSqlDatabase>
#include <memory>

class WindowsSeam;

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
    // Reads the files that settings and stored data name, for every subsystem.
    FileService& files() { return m_files; }
    // Ends the processes that read or draw such files, for the file service
    // and the plan view's drawing alike: a share that stops answering holds
    // a bounded number of them, and only its own files.
    ProcessReaper& reaper() { return m_reaper; }
    // Whether what is queued now is asked for by a script's call.
    ScriptAsking& scriptAsking() { return m_scriptAsking; }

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

    // The windows of core (title, monitor, debug), made in the layer above,
    // which alone knows them (core/ui's CoreWindows attaches them); they go
    // with the station.
    void attachWindows(std::unique_ptr<WindowsSeam> windows);
    WindowsSeam* windows() const { return m_windows.get(); }

    // The title window, created on first use; released at the end of start-up.
    // Without attached windows there is none and these do nothing.
    void showTitleForm();
    bool hasTitleForm() const;
    void releaseTitleForm();
    // The step in progress, shown while the title window is up.
    void setTitleProgress(const QString& text);
    void repaintTitleForm();
    // The title window's bar for the monitor-history replay; empty while the
    // title window is not up.
    Monitor::ReplayProgress titleProgressBar();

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
    ProcessReaper m_reaper;
    ScriptAsking m_scriptAsking;
    FileService m_files;
    QString m_mainConnection;
    std::unique_ptr<WindowsSeam> m_windows;
};
