#pragma once

#include <QString>

class QDateTime;
class Station;
class StationServices;

// The shutdown's steps on the station's services, in the order they run: the
// window runs them with its own steps (cursor, title, tray) between them.
class StationShutdown {
public:
    StationShutdown(Station& station, StationServices& services);

    // Releases the watchdog, writes the up time since `startTime` (none when
    // invalid) to the monitor, cancels the macros and sends the closing marker.
    void announce(const QDateTime& startTime);
    // Stops the timers that feed the links and closes the node and the server socket.
    void closeLinks();
    // Cancels the macros again, waits a bounded time for their engines, then
    // closes the event log and the main database and stops every timer.
    void endMacrosAndCloseDatabases();

    // "Lumaroth is ShutDown  after Up time of: HH hrs, MM mins" for an up time.
    static QString upTimeText(qint64 seconds);

private:
    Station& m_station;
    StationServices& m_services;
};
