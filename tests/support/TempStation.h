#pragma once

#include "core/Station.h"

#include <QTemporaryDir>
#include <memory>

class CoreWindows;

// What a station stopped earlier in this process (as SIGTERM does, or by its
// own shutdown) leaves behind, cleared, so the next one starts as in a fresh
// process: the stop request (a start-up would end after its first step), the
// boxes nobody answers, and the end of the application (QCoreApplication::exit,
// after which every new event loop returns at once, so a modal box or a wait
// inside the station would spin without handling an event).
void clearEarlierStop();

// A station on a fresh temporary data folder, removed afterwards. It starts,
// restarts and ends with clearEarlierStop(), so no test meets what a station
// stopped by an earlier one left behind, nor leaves its own to the next.
class TempStation {
public:
    TempStation();
    ~TempStation();

    Station& station() { return *m_station; }
    Station* operator->() { return m_station.get(); }
    // The station's title, debug and monitor windows.
    CoreWindows& windows();
    QString root() const { return m_dir.path(); }
    QString path(const QString& relative) const;

    // Writes the blank templates and runs the start-up maintenance, then opens
    // the main database: the state a station has when its main window loads.
    bool prepareDatabases();
    // The same, with the serial port `port` (a pseudo-terminal playing the PC
    // node) as the comms, in serial mode.
    bool prepareDatabasesOnPort(const QString& port);

    // Builds a new Station object on the same folder (a restart).
    void restart();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<Station> m_station;
};
