#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <atomic>
#include <functional>
#include <memory>
#include <new>

class QProgressDialog;
class QThread;
class QWidget;

// What the name imports share to read their files off the event loop: a
// worker thread that can be told to stop, a progress window while it takes
// long, and running out of memory taken as the file's refusal.
namespace importread {

// Shared between a reading worker and the object that waits for it.
struct ReadProgress {
    std::atomic<bool> cancel{false};
    std::atomic<qint64> done{0};  // bytes read so far
    std::atomic<qint64> total{0}; // bytes expected, 0 while unknown
    // The work a reading counts beside its bytes (for a workbook, the rows
    // and cells walked), and the bound it may not pass: a few bytes can ask
    // for much work, and the progress moves with whichever is further on.
    std::atomic<qint64> work{0};
    std::atomic<qint64> workBound{0}; // 0 when the reading counts none
};

// How far a reading is, in percent of the way (0 to 99 until it ends).
int percentDone(const ReadProgress& progress);

// A bound in bytes as the messages give it ("16 MB").
QString megabytes(qint64 bytes);

// Why a reading that ran out of memory refused its file.
QString outOfMemoryText();

// Runs `read`; a reading that runs out of memory gives `refused()` instead.
// What the reading held is freed on the way out, and the station goes on.
template <typename Read, typename Refused>
auto refusingOutOfMemory(Read&& read, Refused&& refused) -> decltype(read()) {
    try {
        return read();
    } catch (const std::bad_alloc&) {
        return refused();
    }
}

// Tests stand in for a reading that runs out of memory through this: when
// set, it is called on the reading thread as each part of an imported file
// is opened (a member of a workbook archive, a .csv or DCache file), and what
// it throws ends that reading as running out of memory would.
using PartOpenedHook = void (*)(const QString& part);
void setPartOpenedHook(PartOpenedHook hook);
// The readers call it as they open each part.
void partOpened(const QString& part);

// One reading on a worker thread, under a progress window that shows over
// `window` (when given) once it takes long, and may cancel it. `done` comes
// on this object's thread when the reading has ended; the reading hands its
// result over through state of its own that it shares with the caller.
class BackgroundReading : public QObject {
    Q_OBJECT
public:
    BackgroundReading(QWidget* window, QString label, QObject* parent = nullptr);
    // A reading still running is told to stop and waited for only briefly.
    ~BackgroundReading() override;

    // `read` runs on the worker: it may hold the progress it is given and
    // its own shared state, nothing of this object's.
    void start(std::function<void(ReadProgress&)> read);

signals:
    void done();

private:
    void showProgress();
    void finish();

    QPointer<QWidget> m_window;
    QString m_label;
    std::shared_ptr<ReadProgress> m_progressState;
    QThread* m_thread = nullptr;
    QPointer<QProgressDialog> m_progress;
    QTimer m_poll;
};

} // namespace importread
