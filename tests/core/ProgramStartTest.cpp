/*
 * Runs the start of the program on a temporary station folder, then checks how message boxes
 * behave. Main takes a callback that loads the main window; an empty result means the program goes
 * on, a number is the exit code of a start that ended. The start tests prepare the folder, call
 * Main and read the result, the recorded messages and the files. The box tests use a made-up
 * environment or real boxes. The stop request, the message handlers and the switch for nobody
 * answering outlast a single call, so they are put back after use.
 */
#include "core/ProgramStart.h"
#include "core/Database.h"
#include "core/ui/CoreWindows.h"
#include "core/ui/TitleForm.h"
#include "support/MessageRecorder.h"
#include "support/TempStation.h"
#include "support/WaitUntil.h"

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QMessageBox>
#include <QProcessEnvironment>
#include <QProgressBar>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

TEST(ProgramStart, SecondCopyIsRefusedWithoutTouchingTheDatabases) {
    TempStation ts;
    MessageRecorder messages;
    // Plays the copy already running by holding the lock file in the data folder. The timeout of 0
    // makes tryLock answer at once instead of waiting.
    QLockFile runningCopy(QDir(ts.root()).filePath(QStringLiteral("lumaroth.lock")));
    ASSERT_TRUE(runningCopy.tryLock(0));

    bool loaded = false;
    ProgramStart start(ts.station());
    // The assignment is also the return value: the callback notes that it ran and reports success
    // in one expression.
    const std::optional<int> exitCode = start.Main([&] { return loaded = true; });

    ASSERT_TRUE(exitCode.has_value());
    EXPECT_NE(*exitCode, 0);
    EXPECT_FALSE(loaded);
    ASSERT_EQ(messages.shown().size(), 1);
    EXPECT_EQ(messages.shown()[0].text,
              "Lumaroth is already running on this computer, you can not run two sessions");
    EXPECT_EQ(messages.shown()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(messages.shown()[0].buttons, QMessageBox::Ok);
    // Neither backup folder nor template may exist and the log must be empty, which shows that the
    // refusal came before any maintenance. A second copy working on the databases would disturb
    // the first.
    EXPECT_FALSE(QFileInfo::exists(ts.path(QStringLiteral("master"))));
    EXPECT_FALSE(QFileInfo::exists(ts.path(QStringLiteral("Newlumaroth.db"))));
    EXPECT_TRUE(ts->debugLog().lines().isEmpty());
}

TEST(ProgramStart, TitleWindowFollowsTheMaintenanceThenTheMainWindowLoads) {
    TempStation ts;
    MessageRecorder messages;
    QStringList duringMaintenance;
    bool barShown = false;
    // Main does not return until the maintenance is over, so the title window is sampled from
    // inside, once for each line written to the debug log.
    QObject::connect(&ts->debugLog(), &DebugLog::lineAdded, [&](const QString&) {
        duringMaintenance << (ts->hasTitleForm() ? ts.windows().titleForm()->progress()
                                                 : QStringLiteral("(no title)"));
        // The progress bar belongs to the monitor-history replay, which comes later.
        barShown = barShown || (ts->hasTitleForm() && !ts.windows().titleForm()->progressBar()->isHidden());
    });

    QString whenLoading;
    bool titleVisible = false;
    ProgramStart start(ts.station());
    const std::optional<int> exitCode = start.Main([&] {
        // Read inside the callback because this is the moment that counts: the maintenance is done
        // and the main window is about to load.
        whenLoading = ts->hasTitleForm() ? ts.windows().titleForm()->progress() : QString();
        titleVisible = ts->hasTitleForm() && ts.windows().titleForm()->isVisible();
        return true;
    });

    EXPECT_FALSE(exitCode.has_value());
    EXPECT_TRUE(messages.shown().isEmpty());
    // Without this the next check would pass on an empty list, as 0 equals 0. Comparing the count
    // with the size demands the same text in every sample.
    ASSERT_FALSE(duringMaintenance.isEmpty());
    EXPECT_EQ(duringMaintenance.count(QStringLiteral("compacting lumaroth.db")), duringMaintenance.size());
    EXPECT_FALSE(barShown);
    EXPECT_EQ(whenLoading, "Loading...");
    EXPECT_TRUE(titleVisible);
    EXPECT_TRUE(QFileInfo::exists(ts->PathtoDB()));
    EXPECT_TRUE(QFileInfo::exists(ts->folder().monitorLogPath()));
}

TEST(ProgramStart, MaintenanceThatCannotRestoreEndsTheStartBeforeTheMainWindow) {
    TempStation ts;
    MessageRecorder messages;
    // A folder where the monitor-log template belongs: no template can be written.
    ASSERT_TRUE(QDir().mkpath(ts.path(QStringLiteral("NewMonitorLog.db"))));

    bool loaded = false;
    ProgramStart start(ts.station());
    const std::optional<int> exitCode = start.Main([&] { return loaded = true; });
    ASSERT_TRUE(exitCode.has_value());
    EXPECT_NE(*exitCode, 0);
    EXPECT_FALSE(loaded);
    // Exactly one message means that the start stops at the first failure and does not go on to
    // report others that follow from it.
    ASSERT_EQ(messages.shown().size(), 1);
    EXPECT_TRUE(messages.shown()[0].text.startsWith("Lumaroth could not locate the Master Logging Database"));
}

TEST(ProgramStart, AFolderThatMayNotBeWrittenIsNotReportedAsASecondCopy) {
    // Permission bits do not hold root back, so the folder would stay writable and the case could
    // not arise.
    if (::geteuid() == 0)
        GTEST_SKIP() << "root may write everywhere";
    TempStation ts;
    MessageRecorder messages;
    // Reading and entering stay allowed, but no file can be created, so taking the lock fails for
    // a reason other than a running copy. The message has to name the folder instead.
    ASSERT_TRUE(QFile::setPermissions(ts.root(), QFile::ReadOwner | QFile::ExeOwner));

    ProgramStart start(ts.station());
    const std::optional<int> exitCode = start.Main([] { return true; });
    // Put back before the first ASSERT, which would leave the function on failure; without write
    // permission the files in the folder could not be removed.
    QFile::setPermissions(ts.root(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    ASSERT_TRUE(exitCode.has_value());
    EXPECT_NE(*exitCode, 0);
    ASSERT_EQ(messages.shown().size(), 1);
    EXPECT_TRUE(messages.shown()[0].text.startsWith("Lumaroth can not write to its data folder " + ts.root()))
        << messages.shown()[0].text.toStdString();
}

// A copy killed while it wrote its settings leaves their lock file behind.
// Holding the one-copy lock, the next start removes it instead of waiting half
// a minute for it to grow old; a lock a live process holds is left alone and
// only postpones the write.
TEST(ProgramStart, SettingsLockLeftByAKilledCopyIsRemovedAndALiveOneNeverWaitedOn) {
    TempStation ts;
    MessageRecorder messages;
    UserSettings& settings = ts->userSettings();
    // QSettings guards its file with a lock of the same name plus .lock, so a file put here stands
    // in the way of a write.
    const QString lockPath = settings.fileName() + QStringLiteral(".lock");
    ASSERT_TRUE(QDir().mkpath(QFileInfo(lockPath).path()));
    {
        // An empty lock file names no process, so QLockFile cannot see that its owner is dead and
        // would go by its age alone.
        QFile empty(lockPath);
        ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    }
    ProgramStart start(ts.station());
    ASSERT_FALSE(start.Main([] { return true; }).has_value());
    EXPECT_FALSE(QFileInfo::exists(lockPath));

    // Read from the file itself: a QSettings of this process would share the
    // pending changes and write them.
    const auto stored = [&](const QString& key) {
        QFile file(settings.fileName());
        if (!file.open(QIODevice::ReadOnly))
            return QString();
        for (const QByteArray& line : file.readAll().split('\n'))
            if (line.startsWith(key.toUtf8() + '='))
                return QString::fromUtf8(line.mid(key.size() + 1)).trimmed();
        return QString();
    };
    // The order matters little, but the names do: each is also the value written, so what an
    // earlier round stored cannot pass for the value of this one.
    struct Case {
        const char* name;
        bool leftover; // an empty lock of a dead copy, or one a live process holds
    } cases[] = {{"leftover", true}, {"held", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString key = QStringLiteral("LumarothTop");
        const QString value = QString::fromLatin1(c.name);
        QLockFile live(lockPath);
        if (c.leftover) {
            QFile empty(lockPath);
            ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
        } else {
            // Held by a QLockFile of this very process, which is alive, so the lock must not be
            // taken for a leftover.
            ASSERT_TRUE(live.tryLock(0));
        }
        settings.setText(key, value);
        QElapsedTimer clock;
        clock.start();
        settings.sync();
        // Far below the half minute after which a lock counts as old, so waiting for that would
        // show here in either case.
        EXPECT_LT(clock.elapsed(), 1000);
        if (c.leftover) {
            EXPECT_EQ(stored(key), value);
        } else {
            // The value must not be in the file yet and the lock must still stand: sync has
            // neither written past the holder nor removed its lock.
            EXPECT_NE(stored(key), value);
            EXPECT_TRUE(QFileInfo::exists(lockPath));
            // Once the other process lets go, the postponed write goes out.
            live.unlock();
            EXPECT_TRUE(waitUntil([&] { return stored(key) == value; }, 3000));
        }
    }
}

TEST(ProgramStart, AStopAskedForDuringTheMaintenanceEndsTheStartWithZero) {
    TempStation ts;
    MessageRecorder messages;
    // The first line logged during the maintenance already asks for the stop, so the request
    // arrives while Main is at work and not before it.
    QObject::connect(&ts->debugLog(), &DebugLog::lineAdded, [] { ProgramStart::requestStop(); });
    bool loaded = false;
    ProgramStart start(ts.station());
    const std::optional<int> exitCode = start.Main([&] { return loaded = true; });
    // The request is static and would end the start in later tests too. It is cleared before the
    // ASSERT, which could leave the function early.
    ProgramStart::clearStopRequest();
    ASSERT_TRUE(exitCode.has_value());
    // Zero sets a requested stop apart from the failures above, which end with another code.
    EXPECT_EQ(*exitCode, 0);
    EXPECT_FALSE(loaded);
    EXPECT_FALSE(ts->hasTitleForm());
    EXPECT_TRUE(messages.shown().isEmpty());
    // Stopping between steps must not leave a half-written database behind.
    EXPECT_TRUE(db::isSound(ts->PathtoDB()));
}

TEST(MessageBoxes, NobodyCanAnswerWithoutADisplayOrAsAService) {
    // A display needs both a windowing platform and its variable, so offscreen with DISPLAY set
    // has none. systemd sets INVOCATION_ID for its services and NOTIFY_SOCKET for those that
    // report readiness; then a display may exist, but nobody is expected in front of it.
    struct Case {
        const char* platform;
        QStringList environment;
        bool display;
        bool duringTheStart; // whether the boxes of the start may wait
    } cases[] = {
        {"xcb", {"DISPLAY=:0"}, true, true},
        {"wayland", {"WAYLAND_DISPLAY=wayland-0"}, true, true},
        {"xcb", {}, false, false},
        {"offscreen", {"DISPLAY=:0"}, false, false},
        {"minimal", {"DISPLAY=:0"}, false, false},
        {"xcb", {"DISPLAY=:0", "INVOCATION_ID=abc"}, true, false},
        {"xcb", {"DISPLAY=:0", "NOTIFY_SOCKET=/run/notify"}, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(QStringLiteral("%1 %2")
                         .arg(QLatin1String(c.platform), c.environment.join(QLatin1Char(' ')))
                         .toStdString());
        // Built from the row alone, so the variables of the machine running the test have no
        // influence.
        QProcessEnvironment env;
        for (const QString& pair : c.environment)
            env.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
        EXPECT_EQ(displayAvailable(QString::fromLatin1(c.platform), env), c.display);
        EXPECT_EQ(operatorCanAnswer(QString::fromLatin1(c.platform), env), c.duringTheStart);
    }
}

// The real boxes, as the station shows them.
TEST(MessageBoxes, AWaitingBoxIsClosedWithItsDefaultWhenTheStationStops) {
    // Taking the handler away makes showMessage open real boxes. The previous one is kept and put
    // back at the end, since other tests depend on it.
    const MessageHandler recorder = setMessageHandler(nullptr);
    struct Case {
        QMessageBox::StandardButtons buttons;
        QMessageBox::StandardButton named; // the default the caller names, if any
        QMessageBox::StandardButton answer;
    } cases[] = {{QMessageBox::Ok, QMessageBox::NoButton, QMessageBox::Ok},
                 {QMessageBox::Ok | QMessageBox::Cancel, QMessageBox::NoButton, QMessageBox::Ok},
                 {QMessageBox::Yes | QMessageBox::No, QMessageBox::NoButton, QMessageBox::Yes},
                 {QMessageBox::Yes | QMessageBox::No, QMessageBox::No, QMessageBox::No},
                 {QMessageBox::Retry | QMessageBox::Cancel, QMessageBox::NoButton, QMessageBox::Retry}};
    for (const Case& c : cases) {
        SCOPED_TRACE(int(c.buttons));
        // The box is up and waiting when the stop comes.
        bool wasOpen = false;
        // showMessage blocks, so the closing has to be queued beforehand and runs in the event
        // loop of the box. The flag is needed because a box that never opened could return the
        // same default.
        QTimer::singleShot(50, [&] {
            for (QWidget* w : QApplication::topLevelWidgets())
                wasOpen = wasOpen || (qobject_cast<QMessageBox*>(w) && w->isVisible());
            closeOpenMessages();
        });
        EXPECT_EQ(
            showMessage(QStringLiteral("question"), QMessageBox::Warning, c.buttons, QString(), c.named),
            c.answer);
        EXPECT_TRUE(wasOpen);

        // From then on nobody answers: a box gives its default at once.
        setNobodyToAnswer(true);
        QElapsedTimer clock;
        clock.start();
        EXPECT_EQ(
            showMessage(QStringLiteral("refusal"), QMessageBox::Critical, c.buttons, QString(), c.named),
            c.answer);
        EXPECT_LT(clock.elapsed(), 1000); // never shown to wait, on however busy a machine
        // Back to normal for the next row, whose first box has to open and wait again.
        setNobodyToAnswer(false);
    }
    setMessageHandler(recorder);
}

// Returns the first visible message box, or null when there is none. The tests keep one box open
// at a time, so the first is the one meant.
QMessageBox* boxShown() {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible())
            return box;
    }
    return nullptr;
}

// A box raised by a window's own work opens over that window, kept above it by
// the window manager, whichever window is active; a box of no window, or of
// one no longer on the screen, opens over the active one. The real boxes.
TEST(MessageBoxes, ABoxOpensOverTheWindowWhoseWorkRaisedIt) {
    const MessageHandler recorder = setMessageHandler(nullptr);
    const NoticeHandler recorderNotice = setNoticeHandler(nullptr);
    QWidget editor;
    editor.setWindowTitle(QStringLiteral("Editor"));
    auto* field = new QWidget(&editor);
    // Not a widget, so its window can only be found by going up through its parents: work, field,
    // editor.
    auto* work = new QObject(field); // a service the window owns
    QWidget closed;
    closed.setWindowTitle(QStringLiteral("Closed"));
    // Forces the native window into being without showing it. The box must then be kept off it
    // because it is not visible, not because it has no handle.
    closed.winId();
    QWidget active;
    active.setWindowTitle(QStringLiteral("Active"));
    editor.show();
    active.show();
    // The editor is deliberately not the active window. If boxes simply opened over the active
    // one, the first three rows would fail.
    active.activateWindow();
    ASSERT_TRUE(waitUntil([&] { return active.isActiveWindow(); }));
    struct Case {
        const char* what;
        QObject* owner;
        QWidget* over;
    } cases[] = {
        {"the window itself", &editor, &editor}, {"a widget in it", field, &editor},
        {"an object it holds", work, &editor},   {"a window that is not shown", &closed, &active},
        {"no window", nullptr, &active},
    };
    for (const Case& c : cases) {
        for (const bool waits : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (waits ? ", waiting" : ", not waiting"));
            ASSERT_TRUE(active.isActiveWindow());
            // Stays null if no box is found, which then fails the comparison with the expected
            // window.
            QWindow* under = nullptr;
            if (waits) {
                // Runs once the box is waiting in its own event loop. The parent window is read
                // before the closing, because the box is out of reach when showMessage returns.
                QTimer::singleShot(0, [&] {
                    if (QMessageBox* box = boxShown())
                        under = box->windowHandle()->transientParent();
                    closeOpenMessages();
                });
                showMessage(c.owner, QStringLiteral("The seek of area 5 has ended."),
                            QMessageBox::Information);
            } else {
                showMessageWithoutWaiting(c.owner, QStringLiteral("The seek of area 5 has ended."),
                                          QMessageBox::Information);
                QMessageBox* box = boxShown();
                ASSERT_NE(box, nullptr);
                under = box->windowHandle()->transientParent();
                box->close();
                // Carries out pending deleteLater calls now, so that a closed box does not live on
                // into the next round.
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            }
            EXPECT_EQ(under, c.over->windowHandle())
                << (under ? under->title().toStdString() : std::string("no window"));
            // The box may have taken the focus. The next round needs this window active again, as
            // the rows without a usable owner expect the box over it.
            active.activateWindow();
            ASSERT_TRUE(waitUntil([&] { return active.isActiveWindow(); }));
        }
    }
    setMessageHandler(recorder);
    setNoticeHandler(recorderNotice);
}

} // namespace
