#pragma once

#include <QList>
#include <QObject>
#include <functional>

class QEventLoop;

// Waits that keep the event loop running, so timers, sockets and engine events
// go on being handled while a caller pauses. Each wait has its own deadline:
// a wait begun inside another never ends the outer one early.
//
// Each wait is an event loop nested in the station's own: code below it may
// not find the station as it left it. A stop therefore ends every wait at
// once (endWaits), and the shutdown runs only once no loop is nested any more
// (atTopLevel).
class Waiter : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

    // Returns after `millisec` ms; 0 or less returns at once, and so does
    // every wait once the waits have been ended.
    void Waitfor(int millisec);

    // Runs the event loop while `keepWaiting` holds, for at most `millisec` ms.
    // Returns true when the condition cleared before the deadline; false at
    // the deadline and when the waits have been ended.
    bool waitWhile(const std::function<bool()>& keepWaiting, int millisec);

    // A stop: every wait in progress returns now, and every wait begun later
    // returns at once, so that the code below the waits ends and the shutdown
    // can run at the top level. The caller of a wait that returned early sees
    // the stop for itself (ProgramStart::stopRequested) and does not go on.
    void endWaits();
    bool waitsEnded() const { return m_ended; }
    // The shutdown's own waits wait again: its goodbye must still go out.
    void waitAgain() { m_ended = false; }

    // The event loop's level at which nothing of the station's runs below:
    // 1 under QApplication::exec, 0 where the caller turns the loop itself
    // (a test). Set by whoever runs the station's loop.
    void setMainLoopLevel(int level) { m_mainLoopLevel = level; }
    int mainLoopLevel() const { return m_mainLoopLevel; }
    // True when no event loop is nested in the station's own: no wait, no
    // box or dialog waiting for its answer, no drag, no static file or colour
    // dialog. Only here may code run that ends what the code below a nested
    // loop still uses (the shutdown).
    bool atTopLevel() const;

    // One pass of the event loop between two steps of the start-up, so that
    // the title window is drawn and the window manager answered before the
    // next slow step. The start-up runs before the event loop does, with no
    // handler below it, so the pass can delete nothing under running code.
    // Anywhere else (within a handler, a callback or a wait, where the loop
    // already runs) it does nothing.
    static void passBetweenStartSteps();

    // True once the most recent wait has run out (the script interface reads it).
    bool WaitTimeisup = true;

private:
    // Runs `loop` until it is quit, as one of the waits that endWaits ends.
    void run(QEventLoop& loop);

    QList<QEventLoop*> m_running;
    bool m_ended = false;
    int m_mainLoopLevel = 0;
};
