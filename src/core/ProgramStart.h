#pragma once

#include <functional>
#include <memory>
#include <optional>

class QSqlDatabase;
class Station;
class SingleInstance;

// The station's start-up procedure, run once by the process entry before any
// other window exists: title window, single-copy check, database maintenance,
// then the main window's load.
class ProgramStart {
public:
    explicit ProgramStart(Station& station);
    ~ProgramStart();

    // Runs the start. `loadMainWindow` loads and shows the main window and
    // returns false when its load ended the start. Returns no value when the
    // station is up and the event loop should run, else the exit code. A stop
    // asked for meanwhile ends the start after the step in progress, with 0.
    std::optional<int> Main(const std::function<bool()>& loadMainWindow);

    // Work on the main database before the start takes its backup (see
    // DatabaseMaintenance::setBeforeBackup).
    void setBeforeBackup(std::function<void(const QSqlDatabase&)> prepare) {
        m_beforeBackup = std::move(prepare);
    }

    // Asks the running station to stop (SIGTERM, SIGINT). Safe to call from a
    // signal handler: it only sets a flag, which the start-up looks at between
    // its steps.
    static void requestStop();
    static bool stopRequested();
    // Forgets an earlier request (a new start in the same process).
    static void clearStopRequest();

private:
    Station& m_station;
    std::unique_ptr<SingleInstance> m_instance;
    std::function<void(const QSqlDatabase&)> m_beforeBackup;
};
