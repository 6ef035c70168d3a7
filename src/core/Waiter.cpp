#include "core/Waiter.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QEventLoop>
#include <QThread>
#include <QTimer>

void Waiter::Waitfor(int millisec) {
    WaitTimeisup = false;
    if (millisec > 0) {
        QEventLoop loop;
        QTimer::singleShot(millisec, &loop, &QEventLoop::quit);
        loop.exec();
    }
    WaitTimeisup = true;
}

bool Waiter::waitWhile(const std::function<bool()>& keepWaiting, int millisec) {
    WaitTimeisup = false;
    QDeadlineTimer deadline(qMax(0, millisec));
    while (keepWaiting()) {
        if (deadline.hasExpired()) {
            WaitTimeisup = true;
            return false;
        }
        // Wake at least every 10 ms to look at the condition again.
        QEventLoop loop;
        QTimer::singleShot(qMin<qint64>(10, qMax<qint64>(1, deadline.remainingTime())), &loop, &QEventLoop::quit);
        loop.exec();
    }
    WaitTimeisup = true;
    return true;
}

void Waiter::passBetweenStartSteps() {
    if (QThread::currentThread()->loopLevel() == 0)
        QCoreApplication::processEvents();
}
