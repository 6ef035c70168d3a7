#include "config/BackgroundReading.h"

#include "core/ui/LiteralLabel.h"
#include "core/ui/TextRoom.h"

#include <QLabel>
#include <QProgressDialog>
#include <QThread>
#include <QWidget>
#include <algorithm>

namespace importread {

namespace {

// A short reading shows no progress window.
constexpr int kProgressDelayMs = 400;
constexpr int kProgressPollMs = 100;
// What the progress window's label keeps room for: "Reading " and a file name
// as long as most are.
constexpr int kLabelChars = 60;
// How long a reading that is told to stop (its dialog goes, the station
// ends) is waited for; past it the worker ends on its own.
constexpr int kStopWaitMs = 2000;

std::atomic<PartOpenedHook> partOpenedHook{nullptr};

} // namespace

QString megabytes(qint64 bytes) {
    return QString::number(bytes / (1024 * 1024)) + QStringLiteral(" MB");
}

QString outOfMemoryText() {
    return QStringLiteral("there is not enough memory to read it");
}

int percentDone(const ReadProgress& progress) {
    const qint64 total = progress.total.load();
    const qint64 bound = progress.workBound.load();
    qint64 percent = 0;
    if (total > 0)
        percent = progress.done.load() * 99 / total;
    if (bound > 0)
        percent = qMax(percent, progress.work.load() * 99 / bound);
    return int(qBound(qint64(0), percent, qint64(99)));
}

void setPartOpenedHook(PartOpenedHook hook) {
    partOpenedHook.store(hook);
}

void partOpened(const QString& part) {
    if (const PartOpenedHook hook = partOpenedHook.load())
        hook(part);
}

BackgroundReading::BackgroundReading(QWidget* window, QString label, QObject* parent)
    : QObject(parent), m_window(window), m_label(std::move(label)),
      m_progressState(std::make_shared<ReadProgress>()) {
    m_poll.setInterval(kProgressPollMs);
    connect(&m_poll, &QTimer::timeout, this, &BackgroundReading::showProgress);
}

BackgroundReading::~BackgroundReading() {
    if (m_thread) {
        // The worker holds only its own share of the state: it is told to
        // stop and, if it is slow to, left to end on its own.
        m_progressState->cancel = true;
        disconnect(m_thread, nullptr, this, nullptr);
        QThread* thread = m_thread;
        connect(thread, &QThread::finished, thread, &QObject::deleteLater);
        if (thread->wait(kStopWaitMs) || thread->isFinished())
            delete thread;
    }
    delete m_progress.data();
}

void BackgroundReading::start(std::function<void(ReadProgress&)> read) {
    if (m_window) {
        m_progress = new QProgressDialog(m_window);
        // The label may name the file the operator chose: it shows as typed,
        // and a long name its beginning, the whole on hover.
        QLabel* label = literal::label(m_label, m_progress);
        textroom::showBeginning(label, kLabelChars);
        m_progress->setLabel(label);
        m_progress->setCancelButtonText(QStringLiteral("Cancel"));
        m_progress->setRange(0, 100);
        m_progress->setObjectName(QStringLiteral("ImportProgress"));
        // Room for the whole label beside the margins, as far as its room
        // goes: the window never widens for a long file name.
        const QFontMetrics metrics = m_progress->fontMetrics();
        const int text =
            std::min(metrics.horizontalAdvance(m_label), textroom::charsWidth(metrics, kLabelChars));
        m_progress->setMinimumWidth(text * 3 / 2);
        m_progress->setMaximumWidth(std::max(text * 3 / 2, label->minimumWidth() * 3 / 2));
        // Not modal: a modal progress window runs the event loop inside its
        // updates, and the station must go on as usual meanwhile.
        m_progress->setWindowModality(Qt::NonModal);
        m_progress->setAutoClose(false);
        m_progress->setAutoReset(false);
        m_progress->setMinimumDuration(kProgressDelayMs);
        m_progress->setValue(0);
        connect(m_progress, &QProgressDialog::canceled, this, [this] { m_progressState->cancel = true; });
    }
    std::shared_ptr<ReadProgress> progress = m_progressState;
    m_thread = QThread::create([progress, read = std::move(read)] { read(*progress); });
    m_thread->setObjectName(QStringLiteral("ImportReader"));
    // Queued: the thread ends on the worker, the result is taken here.
    connect(m_thread, &QThread::finished, this, &BackgroundReading::finish);
    m_thread->start();
    m_poll.start();
}

void BackgroundReading::showProgress() {
    if (!m_progress)
        return;
    m_progress->setValue(percentDone(*m_progressState));
}

void BackgroundReading::finish() {
    m_poll.stop();
    m_thread->wait();
    delete m_thread;
    m_thread = nullptr;
    delete m_progress.data();
    emit done();
}

} // namespace importread
