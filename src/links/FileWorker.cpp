#include "links/FileWorker.h"

#include <QDeadlineTimer>
#include <QMutex>
#include <QThread>

// Shared by this object's thread and the worker: once `stop` is raised under
// `lock`, the worker no longer reaches this object.
struct FileWorker::Job {
    std::atomic_bool stop{false};
    QMutex lock;
};

FileWorker::FileWorker(QString name, QObject* parent) : QObject(parent), m_name(std::move(name)) {}

FileWorker::~FileWorker() {
    if (!m_thread)
        return;
    {
        QMutexLocker locker(&m_job->lock);
        m_job->stop = true;
    }
    disconnect(m_thread, nullptr, this, nullptr);
    if (m_thread->wait(QDeadlineTimer(kStopWaitMs))) {
        delete m_thread;
        return;
    }
    // Stuck on a file: it frees itself whenever it ends.
    QThread* thread = m_thread;
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    if (thread->isFinished()) {
        thread->wait();
        delete thread;
    }
}

bool FileWorker::start(Work work) {
    if (m_thread)
        return false;
    auto job = std::make_shared<Job>();
    m_job = job;
    m_thread = QThread::create([this, job, work = std::move(work)] {
        Then then;
        try {
            then = work(job->stop);
        } catch (...) {
            // The work says its own failures; nothing it throws ends the
            // station.
            then = nullptr;
        }
        QMutexLocker locker(&job->lock);
        if (!job->stop && then)
            QMetaObject::invokeMethod(this, std::move(then), Qt::QueuedConnection);
    });
    m_thread->setObjectName(m_name);
    connect(m_thread, &QThread::finished, this, &FileWorker::reap);
    m_thread->start(QThread::LowPriority);
    return true;
}

void FileWorker::reap() {
    if (!m_thread)
        return;
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    m_job.reset();
    emit finished();
}
