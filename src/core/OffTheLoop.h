#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QThread>
#include <functional>
#include <memory>

namespace offloop {

// Runs `work` on a thread of its own, named `name`, and hands its result to
// `done` on the asking thread's event loop if `context` still exists then.
// Nobody waits for the thread: one stuck on a file (a share that stopped
// answering) holds only itself, and it frees itself whenever it ends, its
// asker gone or not. A thread of its own, not a pool's: the application's
// end does not wait for it. Returns the started thread, which lives until it
// has ended, or nullptr when no thread could be started (`done` never runs).
template <typename Result>
QThread* run(const QString& name, std::function<Result()> work, QObject* context,
             std::function<void(Result)> done) {
    auto result = std::make_shared<Result>();
    QThread* thread = QThread::create([work = std::move(work), result] { *result = work(); });
    thread->setObjectName(name);
    const QPointer<QObject> alive(context);
    // Told on the asking thread, where the thread object lives.
    QObject::connect(thread, &QThread::finished, thread, [thread, alive, result, done = std::move(done)] {
        thread->deleteLater();
        if (alive)
            done(*result);
    });
    thread->start();
    if (!thread->isRunning() && !thread->isFinished()) {
        delete thread;
        return nullptr;
    }
    return thread;
}

} // namespace offloop
