/*
 * Both kinds of wait run a local event loop through run(), which lists it in m_running until it
 * returns. endWaits() sets m_ended and quits the listed loops. WaitTimeisup is shared, so an inner
 * wait that finishes sets it while an outer one still runs.
 */
#include "core/Waiter.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

void Waiter::run(QEventLoop& loop) {
    m_running.append(&loop);
    loop.exec();
    // The loop lives on the caller's stack, so its pointer must leave the list before the caller
    // returns.
    m_running.removeOne(&loop);
}

void Waiter::Waitfor(int millisec) {
    WaitTimeisup = false;
    if (millisec > 0 && !m_ended) {
        QEventLoop loop;
        QTimer::singleShot(millisec, &loop, &QEventLoop::quit);
        run(loop);
    }
    WaitTimeisup = true;
}

bool Waiter::waitWhile(const std::function<bool()>& keepWaiting, int millisec) {
    WaitTimeisup = false;
    // Clamped because QDeadlineTimer takes -1 as never expiring.
    QDeadlineTimer deadline(qMax(0, millisec));
    while (keepWaiting()) {
        if (m_ended || deadline.hasExpired()) {
            WaitTimeisup = true;
            return false;
        }
        // Wake at least every 10 ms to look at the condition again.
        QEventLoop loop;
        // With 25 ms left this sleeps 10, with 3 left it sleeps 3.
        QTimer::singleShot(qMin<qint64>(10, qMax<qint64>(1, deadline.remainingTime())), &loop,
                           &QEventLoop::quit);
        run(loop);
    }
    WaitTimeisup = true;
    return true;
}

void Waiter::endWaits() {
    m_ended = true;
    // Each loop ends when control comes back to it: the innermost first, as
    // they unwind.
    for (QEventLoop* loop : std::as_const(m_running))
        loop->quit();
}

bool Waiter::atTopLevel() const {
    // The level also catches loops not started here: a dialog's exec() under a main level of 1
    // gives 2.
    return m_running.isEmpty() && QThread::currentThread()->loopLevel() <= m_mainLoopLevel;
}

void Waiter::passBetweenStartSteps() {
    if (QThread::currentThread()->loopLevel() == 0)
        QCoreApplication::processEvents();
}
