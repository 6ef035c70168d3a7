#pragma once

#include <QByteArray>
#include <QString>

class QDateTime;
class Station;
class StationServices;

// The shutdown's steps on the station's services, in the order they run: the
// window runs them with its own steps (cursor, title, tray) between them.
class StationShutdown {
public:
    // The outbox's time to send what is queued after the goodbye was sent,
    // and the most it waits for the goodbye itself to go out.
    static constexpr int kOutboxWaitMs = 1000;
    static constexpr int kGoodbyeWaitMs = 3000;

    StationShutdown(Station& station, StationServices& services);

    // Releases the watchdog, writes the up time since `startTime` (none when
    // invalid) to the monitor, stops the macros (none starts from here, those
    // waiting and their unsent messages go) and sends the closing marker.
    void announce(const QDateTime& startTime);
    // Stops the timers that feed the links, gives the outbox its time and the
    // goodbye its turn, and closes the node and the server socket.
    void closeLinks();
    // Cancels the macros again, waits a bounded time for their engines, then
    // closes the event log and the main database and stops every timer.
    void endMacrosAndCloseDatabases();

    // "Lumaroth is ShutDown  after Up time of: HH hrs, MM mins" for an up time.
    static QString upTimeText(qint64 seconds);

private:
    Station& m_station;
    StationServices& m_services;
    // The closing marker sent, while it may still wait in the outbox.
    QByteArray m_goodbye;
};
