#pragma once

#include "core/MonitorEntry.h"
#include "core/MonitorModel.h"

#include <QList>
#include <QObject>
#include <QSqlQuery>
#include <functional>
#include <memory>

class Clock;
class ConfigFormSettings;
class DataFolder;
class QDateTime;
class SharedTables;

// The message monitor: every network message and every station activity is
// written here through MonitorAdditem. It keeps the newest entries for the
// monitor window and, while monitor logging is on, appends each entry to
// EventLog of the monitor-log database. A text longer than its bound
// (core/LogBounds.h) is cut there and says so, the same in the grid, the
// event log and the program's log.
class Monitor : public QObject {
    Q_OBJECT
public:
    explicit Monitor(QObject* parent = nullptr);
    ~Monitor() override;

    // The station's pieces the monitor reads: the monitor-log file, the names
    // written with each logged entry, the logging switch and the clock.
    void bind(const DataFolder* folder, const SharedTables* tables, ConfigFormSettings* config,
              const Clock* clock);

    void MonitorAdditem(const QString& Origin, const QString& Hexstring, const QString& Macro,
                        const QString& TimeDateStamp, const QString& Comments, const QString& Area,
                        const QString& Preset, const QString& Channel, const QString& ChannelLevel);
    void add(const MonitorEntry& entry);

    // The entries the monitor holds, oldest first, as shown.
    QList<MonitorEntry> entries() const;
    MonitorModel& model() { return m_model; }
    const MonitorModel& model() const { return m_model; }
    // The "#" of the newest entry.
    qint32 entryCounter() const { return m_counter; }

    // The time stamp text callers pass: ISO "yyyy-MM-dd HH:mm:ss".
    static QString timeStamp(const QDateTime& t);
    QString nowStamp() const;
    // The stamp as stored: ISO text when the text reads as a date and time in
    // ISO or "dd/MM/yyyy HH:mm:ss" form, else the text unchanged.
    static QString normalisedStamp(const QString& text);

    // "clear": empties the monitor; the next entry is number 1.
    void clear();

    // How far a replay has come, in percent; kReplayEnded when it is over
    // (a progress bar shows from the first value and hides at the end).
    using ReplayProgress = std::function<void(int percent)>;
    static constexpr int kReplayEnded = -1;

    // Replays the newest rows of the monitor log (LoadFromMonitorLog of them)
    // and adds the three marker rows; `progress` follows the replay.
    void LoadMonitorHistory(const ReplayProgress& progress = {});

    // Closes the monitor-log connection kept open while logging (before the
    // file is compacted or backed up), committing the entries not yet
    // committed.
    void closeEventLog();
    // Commits the logged entries of the current turn of the event loop.
    void commitEventLog();

    // Read by the macro-step handlers; the monitor window's check box binds to it.
    bool showAllMacroActivity() const { return m_showAllMacroActivity; }
    void setShowAllMacroActivity(bool on);

    // Messages waiting in the outgoing queue (set by the outbox tick).
    int queueLength() const { return m_queueLength; }
    void setQueueLength(int n);
    // Lines waiting in the inbox, read after every entry from the source the
    // network link installs.
    int bufferLength() const { return m_bufferLength; }
    void setInboxLengthSource(std::function<int()> source) { m_inboxLength = std::move(source); }

signals:
    void entryAdded(const MonitorEntry& entry);
    void showAllMacroActivityChanged(bool on);
    void queueLengthChanged(int n);
    void cleared();

private:
    bool openEventLog(QString* error);
    bool logEntry(const MonitorEntry& e, QString* error);
    void addUnlogged(const MonitorEntry& e);
    void addRow(MonitorEntry e, bool log);

    MonitorModel m_model;
    qint32 m_counter = 0;
    const DataFolder* m_folder = nullptr;
    const SharedTables* m_tables = nullptr;
    ConfigFormSettings* m_config = nullptr;
    const Clock* m_clock = nullptr;
    QString m_logConnection;
    std::unique_ptr<QSqlQuery> m_insert;
    bool m_logFailing = false;
    bool m_inTransaction = false;
    bool m_suppressLog = false;
    bool m_showAllMacroActivity = false;
    int m_queueLength = 0;
    int m_bufferLength = 0;
    std::function<int()> m_inboxLength;
};
