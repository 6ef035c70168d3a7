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

    // One pass of the event loop between two steps of the start-up, so that
    // the title window is drawn and the window manager answered before the
    // next slow step. The start-up runs before the event loop does, with no
    // handler below it, so the pass can delete nothing under running code.
    // Anywhere else (within a handler, a callback or a wait, where the loop
    // already runs) it does nothing.
    static void passBetweenStartSteps();

    // True once the most recent wait has run out (the script interface reads it).
    bool WaitTimeisup = true;
};
