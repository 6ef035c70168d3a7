#pragma once

#include <QString>
#include <optional>

class Station;
class StationServices;

// The start-up's steps that read and write the station's files and tables
// rather than the window: the main database, the rights database, the folders,
// the recorded version and the project's name. Problems go to a message box or
// the monitor, as each step says, and the start-up goes on where it can.
class StationStartup {
public:
    StationStartup(Station& station, StationServices& services);

    // Opens the main database for the whole run; false with the reason shown.
    bool openMainDatabase();
    // Fills the areas that must not be sent to; an unreadable rights database
    // blocks none and is remembered for warnIfRightsDatabaseUnavailable.
    void readRightsDatabase();
    void warnIfRightsDatabaseUnavailable();
    // Creates the data folder's sub-folder `name` when it is missing.
    void ensureFolder(const QString& name, bool traceCreation);
    // Opens the SMS window when the per-user setting asks for it.
    void checkSmsSetting();
    void recordVersion();
    // The project's name, when the station has one; a read that fails is reported.
    std::optional<QString> projectName();

private:
    void addMonitor(const QString& origin, const QString& comments);

    Station& m_station;
    StationServices& m_services;
    QString m_rightsProblem;
};
