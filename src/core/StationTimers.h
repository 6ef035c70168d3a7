#pragma once

#include <QObject>
#include <QTimer>

// The main window's timers, with the intervals the station runs on. They live
// here, below every service, so each service connects its tick handler to its
// own timer and tests find them by name. All are stopped until start() switches
// on those that run from the main window's creation.
class StationTimers : public QObject {
    Q_OBJECT
public:
    explicit StationTimers(QObject* parent = nullptr);

    QTimer MacroCueTimer;
    QTimer RS232outboxTimer;
    QTimer CommsTimeoutTimer;
    QTimer USBDelayTimer;
    QTimer RS232inboxTimer;
    QTimer CheckforPCNodeTimer;
    QTimer PollTimer;
    QTimer WaitForOKfromServerTimer;
    QTimer WaitForOKfromSecondaryServerTimer;
    QTimer pulseServerLightTimer;
    QTimer PulseSecondaryServerLightTimer;
    QTimer WatchDogRefresh;
    QTimer WatchDogPeriodTimer;
    QTimer WatchDogRTSTickTimer;
    QTimer DTRPulseTimer;
    QTimer ChannelRequestsTimer;
    QTimer FindAllAreasTimer;
    QTimer HeartBeatTimer;
    QTimer SensorloggingTimer;
    QTimer CheckforEventsTimer;
    QTimer getpopupmenutimer;

    // Switches on the timers that run from the main window's creation.
    void start();
    // Stops every timer.
    void stopAll();

    QList<QTimer*> all();
};
