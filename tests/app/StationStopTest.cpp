#include "app/StationWindow.h"
#include "controls/Lumaroth.h"
#include "controls/StationServices.h"
#include "core/Station.h"
#include "macros/runtime/MacroRuntime.h"
#include "netlink/CommsSetup.h"
#include "netlink/NetLink.h"
#include "support/MessageRecorder.h"
#include "support/PtyNode.h"
#include "support/SqlExec.h"
#include "support/TempStation.h"
#include "support/WaitUntil.h"

#include <QApplication>
#include <QDialog>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QThread>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace {

bool modalDialogUp(const char* className) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible() && w->inherits(className) && static_cast<QDialog*>(w)->isModal())
            return true;
    }
    return false;
}

void runScript(StationWindow& station, const char* script) {
    Lumaroth* window = station.window();
    window->findChild<QPlainTextEdit*>(QStringLiteral("Text1"))->setPlainText(QString::fromLatin1(script));
    window->findChild<QPushButton*>(QStringLiteral("executescriptbutton"))->click();
}

int initialisations(Station& station) {
    int n = 0;
    for (const MonitorEntry& e : station.monitor().entries())
        n += e.Comments.startsWith(QStringLiteral("Initialise Comms")) ? 1 : 0;
    return n;
}

} // namespace

// A stop (SIGTERM, SIGINT, SIGHUP) that comes while the station is inside a loop
// nested in its own (a script's wait, the comms set-up's pause, a dialog's
// exec, a question box) ends that loop first; the code below it sees the stop
// and goes no further, and the shutdown runs only afterwards, at the top
// level, to its end with code 0. The node hears the goodbye wherever its port
// is still open.
TEST(StationStop, AStopInsideANestedLoopEndsItFirstAndShutsDownAtTheTopLevel) {
    struct Case {
        const char* name;
        // Starts the work that runs the nested loop; returns when it has ended.
        std::function<void(StationWindow&)> begin;
        // True once the nested loop runs.
        std::function<bool(StationWindow&)> inside;
        bool portStaysOpen;
    };
    const Case cases[] = {
        {"a script's wait",
         [](StationWindow& s) {
             runScript(s, "function main() { lr.Waitfor(600000); lr.RunMacro('After'); }");
         },
         [](StationWindow& s) { return s.window()->scriptRunning(); }, true},
        {"a comms set-up's pause from the script box",
         [](StationWindow& s) {
             runScript(s, "function main() { lr.GetCommsMethod(); lr.RunMacro('After'); }");
         },
         [](StationWindow& s) { return s.window()->scriptRunning(); }, false},
        {"a modal dialog's exec", [](StationWindow& s) { s.window()->About_Click(); },
         [](StationWindow&) { return modalDialogUp("AboutForm"); }, true},
        {"a question box",
         [](StationWindow& s) {
             s.window()->station().config().DoNotAllowShutDown = 1;
             s.window()->Exit_Click();
         },
         [](StationWindow&) { return modalDialogUp("QMessageBox"); }, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PtyNode node;
        ASSERT_TRUE(node.isOpen());
        TempStation ts;
        ASSERT_TRUE(ts.prepareDatabases());
        execBound(ts->MainDb(), QStringLiteral("UPDATE Comms SET comport = ?, useTCP = 0"),
                  {node.devicePath()});
        StationWindow station(ts.station());
        {
            MessageRecorder startBoxes;
            ASSERT_TRUE(station.load());
        }
        // Up, greeted, and the "startup" request gone from the cue.
        ASSERT_TRUE(waitUntil([&] {
            return node.received().contains("ZZ") &&
                   station.services()->runtime().MacrosCueListbox().isEmpty();
        }));
        const int initialised = initialisations(ts.station());

        std::optional<int> levelAtShutdown;
        int shutdowns = 0;
        bool beganBeforeTheLoopEnded = false;
        bool loopEnded = false;
        QObject::connect(&ts->monitor(), &Monitor::entryAdded, [&](const MonitorEntry& e) {
            if (e.Comments.startsWith(QStringLiteral("Lumaroth is ShutDown"))) {
                ++shutdowns;
                levelAtShutdown = QThread::currentThread()->loopLevel();
                beganBeforeTheLoopEnded = !loopEnded;
                // A second SIGTERM, in the shutdown's first wait: nothing of
                // the shutdown changes, nor does a second one run.
                QTimer::singleShot(0, [&station] { station.stop(); });
            }
        });
        int exitCode = -1;
        int finished = 0;
        QObject::connect(station.window(), &Lumaroth::shutdownFinished, [&](int code) {
            exitCode = code;
            ++finished;
        });

        bool stopped = false;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            if (!c.inside(station))
                return;
            poll.stop();
            stopped = true;
            node.clearReceived();
            station.stop(); // what SIGTERM, SIGINT and SIGHUP call
        });
        poll.start();
        c.begin(station);
        loopEnded = true;
        ASSERT_TRUE(stopped);

        ASSERT_TRUE(waitUntil([&] { return exitCode >= 0; }, 15000));
        spinFor(20);
        EXPECT_EQ(exitCode, 0);
        EXPECT_EQ(finished, 1);
        EXPECT_EQ(shutdowns, 1);
        ASSERT_TRUE(levelAtShutdown.has_value());
        EXPECT_EQ(*levelAtShutdown, 0);
        EXPECT_FALSE(beganBeforeTheLoopEnded);
        // What followed the loop did not go on.
        for (const MonitorEntry& e : ts->monitor().entries())
            EXPECT_NE(e.Macro, QStringLiteral("After"));
        EXPECT_FALSE(station.services()->runtime().MacrosCueListbox().contains(QStringLiteral("After")));
        EXPECT_EQ(initialisations(ts.station()), initialised);
        EXPECT_FALSE(modalDialogUp("QDialog"));
        const QByteArray marker = station.services()->net().commsSetup().StartMarker.toLatin1();
        EXPECT_TRUE(
            QRegularExpression(QStringLiteral("^C\\d{6}$")).match(QString::fromLatin1(marker)).hasMatch());
        if (c.portStaysOpen) {
            EXPECT_TRUE(waitUntil([&] { return node.received().contains(marker); }, 3000))
                << node.received().toHex(' ').toStdString();
        } else {
            EXPECT_TRUE(ts->debugLog().lines().contains(
                QStringLiteral("Comms set-up abandoned: Lumaroth is closing")))
                << ts->debugLog().lines().join(QLatin1Char('|')).toStdString();
        }
    }
}
