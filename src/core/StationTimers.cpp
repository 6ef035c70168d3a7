/*
 * Sets up and controls the station's timers from a single table, whose rows point at the timer
 * members of StationTimers. The constructor only configures them; start() then runs the rows
 * flagged onAtCreation, and the others stay stopped until something else starts them. A timer
 * added to the class needs a row here too, or it gets no parent, name or interval and is passed
 * over by start(), stopAll() and all().
 */
#include "core/StationTimers.h"

namespace {

struct TimerSpec {
    // A pointer to member, so the constant table needs no instance; this->*timer resolves it for
    // the object at hand.
    QTimer StationTimers::*timer;
    const char* name;
    int interval;
    bool onAtCreation;
};

// The timer table: name, interval in ms, and whether it runs from creation.
const TimerSpec kTimers[] = {
    {&StationTimers::MacroCueTimer, "MacroCueTimer", 10, true},
    {&StationTimers::RS232outboxTimer, "RS232outboxTimer", 40, true},
    {&StationTimers::CommsTimeoutTimer, "CommsTimeoutTimer", 5000, false},
    {&StationTimers::USBDelayTimer, "USBDelayTimer", 15, false},
    {&StationTimers::RS232inboxTimer, "RS232inboxTimer", 50, false},
    {&StationTimers::CheckforPCNodeTimer, "CheckforPCNodeTimer", 500, true},
    {&StationTimers::PollTimer, "PollTimer", 5000, false},
    {&StationTimers::WaitForOKfromServerTimer, "WaitForOKfromServerTimer", 250, false},
    {&StationTimers::WaitForOKfromSecondaryServerTimer, "WaitForOKfromSecondaryServerTimer", 250, false},
    {&StationTimers::pulseServerLightTimer, "pulseServerLightTimer", 1000, false},
    {&StationTimers::PulseSecondaryServerLightTimer, "PulseSecondaryServerLightTimer", 1005, false},
    {&StationTimers::WatchDogRefresh, "WatchDogRefresh", 25000, true},
    {&StationTimers::WatchDogPeriodTimer, "WatchDogPeriodTimer", 10000, false},
    {&StationTimers::WatchDogRTSTickTimer, "WatchDogRTSTickTimer", 200, false},
    {&StationTimers::DTRPulseTimer, "DTRPulseTimer", 1000, false},
    {&StationTimers::ChannelRequestsTimer, "ChannelRequestsTimer", 200, true},
    {&StationTimers::FindAllAreasTimer, "FindAllAreasTimer", 100, false},
    {&StationTimers::HeartBeatTimer, "HeartBeatTimer", 60000, true},
    {&StationTimers::SensorloggingTimer, "SensorloggingTimer", 0, false},
    {&StationTimers::CheckforEventsTimer, "CheckforEventsTimer", 5000, true},
    {&StationTimers::getpopupmenutimer, "getpopupmenutimer", 50, false},
};

} // namespace

StationTimers::StationTimers(QObject* parent) : QObject(parent) {
    setObjectName(QStringLiteral("StationTimers"));
    for (const TimerSpec& spec : kTimers) {
        QTimer& t = this->*spec.timer;
        // The parent makes each timer findable by name as a child. The timers are still members:
        // they are destroyed before the QObject base and leave its child list as they go, so the
        // base does not delete them again.
        t.setParent(this);
        t.setObjectName(QString::fromLatin1(spec.name));
        t.setInterval(spec.interval);
    }
}

void StationTimers::start() {
    for (const TimerSpec& spec : kTimers) {
        // Calling start() again restarts the interval of a timer that is already running.
        if (spec.onAtCreation)
            (this->*spec.timer).start();
    }
}

void StationTimers::stopAll() {
    for (const TimerSpec& spec : kTimers)
        (this->*spec.timer).stop();
}

QList<QTimer*> StationTimers::all() {
    QList<QTimer*> out;
    // The list points at members, so the pointers are valid only while this object lives and the
    // caller must not delete them.
    for (const TimerSpec& spec : kTimers)
        out << &(this->*spec.timer);
    return out;
}
