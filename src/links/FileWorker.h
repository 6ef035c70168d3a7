#pragma once

#include <QObject>
#include <QString>
#include <atomic>
#include <functional>
#include <memory>

class QThread;

// A worker thread that opens, reads or stats files named by stored data or
// settings, so that a file on a share that stops answering holds only it,
// never the station's thread. One piece of work at a time: the work runs on
// the worker and returns what is to be done with its result, which then runs
// on this object's thread, unless the worker was stopped meanwhile.
class FileWorker : public QObject {
    Q_OBJECT
public:
    // What the work hands back: run on this object's thread; may be empty.
    using Then = std::function<void()>;
    // The work: `stop` is raised once nobody waits for it any more.
    using Work = std::function<Then(const std::atomic_bool& stop)>;

    // At shutdown work under way is given this long to end, then left to
    // end on its own.
    static constexpr int kStopWaitMs = 100;

    explicit FileWorker(QString name, QObject* parent = nullptr);
    ~FileWorker() override;

    bool busy() const { return m_thread != nullptr; }
    // Starts `work` on a new thread at low priority; false when work is
    // under way already. What the work throws is dropped with its result.
    bool start(Work work);

signals:
    // The work has ended and its thread is freed, after what it handed back
    // has run.
    void finished();

private:
    struct Job;
    void reap();

    QString m_name;
    QThread* m_thread = nullptr;
    std::shared_ptr<Job> m_job;
};
