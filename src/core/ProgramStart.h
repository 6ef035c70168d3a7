#pragma once

#include <QStringList>
#include <functional>
#include <memory>
#include <optional>

class QProcessEnvironment;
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

    // Asks the running station to stop (SIGTERM, SIGINT, SIGHUP). Safe to
    // call from a signal handler: it only sets a flag, which the start-up
    // looks at between its steps and the script watch while a script runs.
    static void requestStop();
    static bool stopRequested();
    // Forgets an earlier request (a new start in the same process).
    static void clearStopRequest();

    // What ends a station for a restart: under a service manager the process
    // ends with kRestartExitCode and the service starts it again; started
    // otherwise (from a desktop) it starts a copy of itself once its
    // shutdown is complete and its single-instance lock released.
    static constexpr int kRestartExitCode = 75;
    static bool restartsItself(const QProcessEnvironment& environment);
    // Starts this program again with `arguments` (those it was started with);
    // false (and a log line) when it could not be started.
    static bool startAgain(const QStringList& arguments);

private:
    Station& m_station;
    std::unique_ptr<SingleInstance> m_instance;
    std::function<void(const QSqlDatabase&)> m_beforeBackup;
};
