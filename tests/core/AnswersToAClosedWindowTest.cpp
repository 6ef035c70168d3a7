// Answers handed out to windows that the operator may close at any moment:
// a window that deletes itself on close is never deleted under the code that
// runs for it, and gets no answer once it is gone.
#include "core/AnswerQueue.h"
#include "core/DebugLog.h"
#include "core/FileService.h"
#include "support/FileReadStandIn.h"
#include "support/WaitUntil.h"

#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QMetaObject>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>
#include <QWidget>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Windows alive now: a callback that finds its window missing here runs for
// one deleted.
QSet<const void*>& windowsAlive() {
    static QSet<const void*> alive;
    return alive;
}

// What went wrong, kept outside the windows, which may be gone.
QStringList& faults() {
    static QStringList said;
    return said;
}

// A window that asks for one read per icon, as a setup window asks for its
// icons, traces each answer and deletes itself when closed.
class IconsWindow : public QWidget {
public:
    IconsWindow(FileService& files, DebugLog& trace, const QStringList& paths, int closeAtAnswer)
        : m_trace(trace), m_closeAt(closeAtAnswer) {
        setAttribute(Qt::WA_DeleteOnClose);
        windowsAlive().insert(this);
        for (const QString& path : paths) {
            m_waiting.append(path);
            files.read(path, 4096, 60000, this, [this, path](const FileService::Answer& a) { answered(path, a); });
        }
    }
    ~IconsWindow() override { windowsAlive().remove(this); }

private:
    void answered(const QString& path, const FileService::Answer& a) {
        if (!windowsAlive().contains(this)) {
            faults() << QStringLiteral("an answer reached a window already deleted");
            return;
        }
        m_trace.AddDebug(QStringLiteral("Icon %1 answered: %2").arg(path, a.ok() ? QStringLiteral("read") : a.error));
        if (!windowsAlive().contains(this)) {
            faults() << QStringLiteral("the window was deleted while its callback ran");
            return;
        }
        if (++m_answers == m_closeAt) {
            // The operator closes the window now, between two events.
            QMetaObject::invokeMethod(this, &QWidget::close, Qt::QueuedConnection);
        }
        m_trace.AddDebug(QStringLiteral("Icon %1 shown").arg(path));
        if (!windowsAlive().contains(this)) {
            faults() << QStringLiteral("the window was deleted while its callback ran");
            return;
        }
        m_waiting.removeOne(path);
        m_trace.AddDebug(QStringLiteral("%1 icons still asked").arg(m_waiting.size()));
        if (!windowsAlive().contains(this))
            faults() << QStringLiteral("the window was deleted while its callback ran");
    }

    DebugLog& m_trace;
    const int m_closeAt;
    int m_answers = 0;
    QStringList m_waiting;
};

} // namespace

TEST(AnswersToAClosedWindow, AWindowClosedDuringABatchOfAnswersIsNeitherDeletedUnderThemNorAnsweredAfter) {
    ASSERT_TRUE(QFileInfo(FileService::defaultProgram()).isExecutable()) << "the program is not built";
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    QStringList paths;
    for (int i = 0; i < 40; ++i) {
        paths << dir.filePath(QStringLiteral("icon%1.svg").arg(i));
        QFile f(paths.last());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(QByteArray(200 + i, 'x'));
    }
    // Closed at the first answer, in the middle of the batch, and at the last.
    for (const int closeAt : {1, 7, 40}) {
        SCOPED_TRACE(closeAt);
        FileService files;
        DebugLog trace;
        faults().clear();
        auto* window = new IconsWindow(files, trace, paths, closeAt);
        window->show();
        QPointer<QWidget> gone(window);
        EXPECT_TRUE(waitUntil([&] { return gone.isNull(); }, 120000)) << "the window was never closed";
        EXPECT_TRUE(waitUntil([&] { return files.pending() == 0; }, 60000));
        spinFor(50);
        EXPECT_TRUE(faults().isEmpty()) << faults().join(QLatin1String("; ")).left(1000).toStdString();
        killFileReadChildren();
        EXPECT_TRUE(waitUntil([] { return fileReadChildPids().isEmpty(); }, 10000));
    }
}

TEST(AnswersToAClosedWindow, AnAskerDeletedLaterByAnEarlierAnswerGetsNoMore) {
    QObject owner;
    AnswerQueue<int> queue(&owner);
    auto* first = new QObject;
    auto* second = new QObject;
    QList<int> got;
    queue.post(1, first, first, [&](int v) {
        got << v;
        // Closed as a window is: deleted once the loop comes round again.
        second->deleteLater();
    }, 1);
    queue.post(2, second, second, [&](int v) { got << v; }, 2);
    queue.post(3, first, first, [&](int v) { got << v; }, 3);
    EXPECT_TRUE(waitUntil([&] { return got.size() == 2; }, 10000));
    spinFor(50);
    EXPECT_EQ(got, (QList<int>{1, 3}));
    delete first;
}

TEST(AnswersToAClosedWindow, ABurstOfAnswersLetsOtherEventsInBetween) {
    QObject owner;
    AnswerQueue<int> queue(&owner);
    QObject asker;
    constexpr int kAnswers = 1000;
    int handed = 0;
    int handedWhenTheTimerFired = -1;
    for (int i = 0; i < kAnswers; ++i)
        queue.post(quint64(i + 1), &asker, &asker, [&](int) { ++handed; }, i);
    // A timer of another part of the station, due as soon as the queue's own.
    QTimer other;
    other.setSingleShot(true);
    QObject::connect(&other, &QTimer::timeout, [&] { handedWhenTheTimerFired = handed; });
    other.start(0);
    EXPECT_TRUE(waitUntil([&] { return handed == kAnswers; }, 60000));
    EXPECT_GE(handedWhenTheTimerFired, 0);
    EXPECT_LT(handedWhenTheTimerFired, kAnswers) << "the burst held the event loop";
}
