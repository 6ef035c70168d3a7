#pragma once

#include <QObject>
#include <functional>

// Waits that keep the event loop running, so timers, sockets and engine events
// go on being handled while a caller pauses. Each wait has its own deadline:
// a wait begun inside another never ends the outer one early.
class Waiter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Returns after `millisec` ms; 0 or less returns at once.
    void Waitfor(int millisec);

    // Runs the event loop while `keepWaiting` holds, for at most `millisec` ms.
    // Returns true when the condition cleared before the deadline.
    bool waitWhile(const std::function<bool()>& keepWaiting, int millisec);

    // True once the most recent wait has run out (the script interface reads it).
    bool WaitTimeisup = true;
};
