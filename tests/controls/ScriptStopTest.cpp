#include "ScriptStation.h"
#include "macros/engine/MacroFixture.h"
#include "support/LogCapture.h"
#include "support/ScriptText.h"
#include "support/SqlExec.h"
#include "support/WindowSystemInput.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QJSEngine>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <chrono>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <thread>

namespace {

using ScriptStopTest = ScriptStation;

} // namespace

// Reading a script's error may run the script's own code: a toString or a
// lineNumber getter of its own. That code runs under the same watch as the
// script: the hold limit stops what never returns and says so, a stop ends
// what waits without end, and an error text of megabytes shows a readable
// part in the box. Each time the station goes on at once: the node's report
// that waited is decoded.
TEST_F(ScriptStopTest, AScriptsErrorTextIsReadUnderTheWatch) {
    struct Case {
        const char* what;
        const char* script;
        enum { HeldTooLong, StoppedFromOutside, CutInTheBox } outcome;
    };
    const Case cases[] = {
        {"a toString that never returns",
         "function main() { var e = new Error('x'); e.toString = function () { while (true) {} }; throw e; }",
         Case::HeldTooLong},
        {"a lineNumber getter that never returns",
         "function main() { var e = new Error('x'); Object.defineProperty(e, 'lineNumber', "
         "{ get: function () { while (true) {} } }); throw e; }",
         Case::HeldTooLong},
        {"a toString that waits without end",
         "function main() { var e = new Error('x'); e.toString = function () { lr.sendRS232(''); "
         "while (true) lr.Waitfor(100); }; throw e; }",
         Case::StoppedFromOutside},
        {"a thrown object whose toString never returns",
         "function main() { throw { toString: function () { while (true) {} } }; }", Case::HeldTooLong},
        {"a text of six megabytes", "function main() { throw new Error(new Array(2000000).join('ab ')); }",
         Case::CutInTheBox},
    };
    int area = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ++area;
        boxes.clear();
        reportPreset(area, 4);
        const qsizetype heldBefore = said(kHeldSaid).size();
        // Building six megabytes may take a loaded machine more than a second:
        // only the cases of the hold limit have it short.
        window->scriptWatch().setHoldLimit(c.outcome == Case::HeldTooLong ? 1s : 600s);
        if (c.outcome == Case::StoppedFromOutside)
            onceInside(300ms, [] { ProgramStart::requestStop(); });

        QElapsedTimer clock;
        clock.start();
        EXPECT_FALSE(window->runScript(QString::fromLatin1(c.script)));
        EXPECT_LT(clock.elapsed(), 30000);
        EXPECT_FALSE(window->scriptRunning());
        switch (c.outcome) {
        case Case::HeldTooLong:
            EXPECT_EQ(said(kHeldSaid).size(), heldBefore + 1);
            EXPECT_TRUE(boxes.shown().isEmpty()) << boxes.texts().join(u'|').toStdString();
            break;
        case Case::StoppedFromOutside:
            joinHelper();
            EXPECT_TRUE(
                ts->debugLog().lines().contains(QStringLiteral("Script stopped: Lumaroth is closing")));
            EXPECT_TRUE(boxes.shown().isEmpty()) << boxes.texts().join(u'|').toStdString();
            ProgramStart::clearStopRequest();
            break;
        case Case::CutInTheBox: {
            EXPECT_EQ(said(kHeldSaid).size(), heldBefore);
            ASSERT_EQ(boxes.shown().size(), 1);
            const QString text = boxes.shown().first().text;
            EXPECT_TRUE(text.startsWith(QStringLiteral("Scripting error at line 1: Error: ab ab ab")))
                << text.left(200).toStdString();
            EXPECT_LT(text.size(), 4000);
            // The count is of the error's own text ("Error: " and 1999999
            // times "ab "), not of the box's words before it.
            EXPECT_TRUE(text.endsWith(QStringLiteral("\n(cut: the whole text is 6000004 characters long)")))
                << text.right(200).toStdString();
            break;
        }
        }
        EXPECT_TRUE(waitUntil([&] { return ts->tables().GetPresetforArea(area) == 4; }, 10000));
    }
    EXPECT_FALSE(window->shutdownStarted());
}

// However long a script computes without a wait, under the hold limit it runs
// to its end and nothing is said, even when it runs far longer in all with
// waits between; past the limit, and not before, it is stopped and said.
TEST_F(ScriptStopTest, AScriptIsStoppedOnlyPastTheHoldLimit) {
    struct Case {
        const char* what;
        const char* busy; // the script's body: busy(ms) computes that long without a wait
        bool stopped;
    };
    // Far above what a loaded machine needs to start a script or to turn the
    // loop in a wait.
    window->scriptWatch().setHoldLimit(2s);
    const QString held = QStringLiteral("Script stopped: it kept Lumaroth busy for 2 s without a wait");
    const Case cases[] = {
        {"a quarter of the limit", "busy(500);", false},
        {"three quarters of it three times, with waits between",
         "busy(1500); lr.Waitfor(10); busy(1500); lr.Waitfor(10); busy(1500);", false},
        {"one and a half times it", "busy(3000);", true},
    };
    ts->timers().MacroCueTimer.stop();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const qsizetype heldBefore = said(held).size();
        const QString script =
            QStringLiteral("function busy(ms) { var t = Date.now(); while (Date.now() - t < ms) {} }\n"
                           "function main() { %1 lr.RunMacro('%2'); }")
                .arg(QString::fromLatin1(c.busy), QString::fromLatin1(c.what));
        QElapsedTimer ran;
        ran.start();
        EXPECT_EQ(window->runScript(script), !c.stopped);
        if (c.stopped) {
            EXPECT_GE(ran.elapsed(), 2000);
        }
        EXPECT_EQ(said(held).size(), heldBefore + (c.stopped ? 1 : 0));
        EXPECT_EQ(runtime().MacrosCueListbox().contains(QString::fromLatin1(c.what)), !c.stopped);
    }
    EXPECT_TRUE(boxes.shown().isEmpty()) << boxes.texts().join(u'|').toStdString();
}

// A stopped script takes back the macro runs it queued: those queued before
// a wait of it too, but not what others queued before it or during its wait,
// which keep their order. A script that ends by itself keeps all it queued.
TEST_F(ScriptStopTest, AStoppedScriptTakesBackTheRunsItQueued) {
    // Nothing leaves the cue: what is in it is what is kept.
    ts->timers().MacroCueTimer.stop();
    runtime().RunMacro(QStringLiteral("Before"));
    QTimer during;
    during.setInterval(5);
    QObject::connect(&during, &QTimer::timeout, [&] {
        if (!window->scriptRunning())
            return;
        during.stop();
        runtime().RunMacro(QStringLiteral("During"));
    });
    during.start();
    EXPECT_FALSE(window->runScript(
        QStringLiteral("function main() { for (var i = 0; i < 5; ++i) lr.RunMacro('Mine'); lr.Waitfor(200); "
                       "while (true) lr.RunMacro('Mine'); }")));
    EXPECT_EQ(runtime().MacrosCueListbox(),
              (QStringList{QStringLiteral("Before"), QStringLiteral("During")}));
    // It never has more than the most a run may have waiting; what it asked
    // for beyond was not queued, and that is said too.
    EXPECT_EQ(droppedSaid(QStringLiteral("macro runs")), MacroRuntime::kMaxRunsWaitingPerScriptRun);
    EXPECT_EQ(said(QStringLiteral("The script has 10000 macro runs waiting: those it asks for beyond are not "
                                  "queued"))
                  .size(),
              1);
    EXPECT_EQ(notQueuedSaid(QStringLiteral("macro runs")).size(), 1);
    EXPECT_EQ(said(kHeldSaid).size(), 1);
    // Said after the stop itself.
    const QList<MonitorEntry> entries = ts->monitor().entries();
    const auto stopAt = std::find_if(entries.begin(), entries.end(),
                                     [](const MonitorEntry& e) { return e.Comments == kHeldSaid; });
    ASSERT_NE(stopAt, entries.end());
    EXPECT_TRUE(std::any_of(stopAt, entries.end(), [](const MonitorEntry& e) {
        return e.Comments.contains(QLatin1String("dropped"));
    }));

    const qsizetype before = runtime().MacrosCueListbox().size();
    window->scriptWatch().setHoldLimit(600s);
    EXPECT_TRUE(window->runScript(
        QStringLiteral("function main() { for (var i = 0; i < 1000; ++i) lr.RunMacro('Kept'); }")));
    EXPECT_EQ(runtime().MacrosCueListbox().size(), before + 1000);
    EXPECT_EQ(runtime().MacrosCueListbox().count(QStringLiteral("Kept")), 1000);
    EXPECT_EQ(said(QStringLiteral("Script stopped")).size(), 1);
}

// A stopped script takes back the network messages it queued that have not
// been written; one already written waits for its echo, and what others
// queued goes out in its order.
TEST_F(ScriptStopTest, AStoppedScriptTakesBackTheMessagesItQueuedThatWereNotWritten) {
    const QByteArray theirs = packet::make(0x1C, 9, 0x20, 0, 0, 0, 0xFF);
    const QByteArray first = packet::make(0x1C, 10, 0x20, 0, 0, 0, 0xFF);
    const QByteArray rest = packet::make(0x1C, 11, 0x20, 0, 0, 0, 0xFF);
    const QString script =
        QStringLiteral("function main() { lr.sendRS232('%1'); lr.Waitfor(300); while (true) "
                       "lr.sendRS232('%2'); }")
            .arg(jsBytes(first), jsBytes(rest));
    struct Case {
        const char* what;
        bool othersFirst; // a message of someone else heads the outbox
    };
    for (const Case& c : {Case{"the script's first written during its wait", false},
                          Case{"another's message at the head", true}}) {
        SCOPED_TRACE(c.what);
        ts->monitor().clear();
        // Nothing is confirmed: what is in the outbox is what is kept.
        node.setEcho(false);
        if (c.othersFirst)
            services->net().sendRS232(theirs);
        EXPECT_FALSE(window->runScript(script));
        const QList<QByteArray> left = outbox().CommsOutputbox();
        EXPECT_EQ(left, QList<QByteArray>{c.othersFirst ? theirs : first});
        // The head written waits for its echo, and counts among the most it may have waiting.
        EXPECT_EQ(droppedSaid(QStringLiteral("network messages")),
                  CommsOutbox::kMaxWaitingPerScriptRun - (c.othersFirst ? 0 : 1));
        EXPECT_EQ(notQueuedSaid(QStringLiteral("network messages")).size(), 1);
        EXPECT_FALSE(said(QStringLiteral("Script stopped")).isEmpty());
        // The node confirms: the outbox drains, and none of the dropped goes out.
        node.setEcho(true);
        ASSERT_TRUE(waitUntil([&] { return outbox().isEmpty(); }, 10000));
        EXPECT_EQ(node.countOf(rest), 0);
        node.clearReceived();
    }
}

// Presses of Execute Script made while a script held the station wait in the
// window system and all come out in one turn once the loop turns again. Run,
// each would hold the station again, one after another, with nothing else in
// between: they run nothing, whether the hold ended in a stop or by itself,
// and the monitor says so. A panel button pressed meanwhile runs its macro at
// once, and the node's report that waited is decoded. A press after that runs
// its script as usual.
TEST_F(ScriptStopTest, PressesMadeDuringAHoldRunNothing) {
    ASSERT_NE(windowsystem::handleMouse(), nullptr)
        << "Qt's entry for the window system's input is not found";
    const qint64 id = macrofix::addMacro(ts->MainDb(), QStringLiteral("Bar Lights"));
    macrofix::addLighting(ts->MainDb(), id, macrofix::presetPacket(7));
    execBound(ts->MainDb(),
              QStringLiteral("INSERT INTO Buttons (ButtonIndex, Buttonlabel, Macro_ID) VALUES (1, 'Bar', ?)"),
              {id});
    window->GetButtonLabels();
    auto* text = window->findChild<QPlainTextEdit*>(QStringLiteral("Text1"));
    auto* execute = window->findChild<QPushButton*>(QStringLiteral("executescriptbutton"));
    QPushButton* bar = window->Command1(1);
    ASSERT_NE(text, nullptr);
    ASSERT_NE(execute, nullptr);
    ASSERT_NE(bar, nullptr);
    // The clicks are all made before the hold ends, whichever way it ends:
    // the stop is the helper's, and a script that ends by itself computes far
    // longer than a helper needs to click.
    window->scriptWatch().setHoldLimit(600s);
    struct Case {
        const char* what;
        const char* script;
        bool stopped;
    };
    const Case cases[] = {
        {"ended in a stop", "function main() { lr.sendRS232(''); while (true) {} }", true},
        {"ended by itself",
         "function main() { lr.sendRS232(''); var t = Date.now(); while (Date.now() - t < 4000) {} }", false},
    };
    int area = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ts->monitor().clear();
        ts->debugLog().clear();
        node.clearReceived();
        reportPreset(++area, 4);
        // An operator's clicks at a window that does not answer: Execute, the
        // panel button, then Execute four more times.
        const windowsystem::Spot onExecute = windowsystem::spotOf(execute);
        const windowsystem::Spot onBar = windowsystem::spotOf(bar);
        std::atomic<bool> clicked{false};
        ScriptWatch& watch = window->scriptWatch();
        const bool stop = c.stopped;
        onceInside(0ms, [&clicked, &watch, onExecute, onBar, stop] {
            for (const windowsystem::Spot& at :
                 {onExecute, onBar, onExecute, onExecute, onExecute, onExecute})
                EXPECT_TRUE(windowsystem::queueClick(at));
            clicked = true;
            if (stop)
                watch.interrupt(ScriptWatch::Stop::HeldTooLong);
        });
        text->setPlainText(QString::fromLatin1(c.script));
        execute->click();
        // Else the helper clicked after the hold: the case tries nothing.
        ASSERT_TRUE(clicked);
        joinHelper();
        EXPECT_EQ(said(QStringLiteral("Script stopped: it kept Lumaroth busy")).size(), c.stopped ? 1 : 0);

        ASSERT_TRUE(waitUntil([&] {
            return said(QStringLiteral(
                            "Script not run: Execute Script was pressed 5 times while a script held "
                            "Lumaroth"))
                       .size() == 1;
        }));
        EXPECT_TRUE(waitUntil([&] { return node.countOf(macrofix::presetPacket(7)) > 0; }));
        EXPECT_TRUE(waitUntil([&] { return ts->tables().GetPresetforArea(area) == 4; }));
        // None of the presses ran the script again.
        EXPECT_EQ(ts->debugLog().lines().count(kInside), 1);
        EXPECT_EQ(said(QStringLiteral("Script stopped")).size(), c.stopped ? 1 : 0);
        EXPECT_FALSE(window->scriptRunning());

        // Pressed now, the script runs.
        text->setPlainText(QStringLiteral("function main() { lr.RunMacro('Later'); }"));
        ASSERT_TRUE(windowsystem::queueClick(windowsystem::spotOf(execute)));
        EXPECT_TRUE(waitUntil([&] {
            const QList<MonitorEntry> entries = ts->monitor().entries();
            return std::any_of(entries.begin(), entries.end(),
                               [](const MonitorEntry& e) { return e.Macro == QLatin1String("Later"); });
        }));
        EXPECT_EQ(said(QStringLiteral("Script not run")).size(), 1);
    }
    EXPECT_TRUE(boxes.shown().isEmpty()) << boxes.texts().join(u'|').toStdString();
}

// A press of Execute Script made during a hold and let go only after it (the
// operator holds the button down) is one of those presses: it runs nothing
// when it is let go, however late, and the monitor says so.
TEST_F(ScriptStopTest, APressBegunDuringAHoldRunsNothingWhenLetGo) {
    ASSERT_NE(windowsystem::handleMouse(), nullptr)
        << "Qt's entry for the window system's input is not found";
    auto* text = window->findChild<QPlainTextEdit*>(QStringLiteral("Text1"));
    auto* execute = window->findChild<QPushButton*>(QStringLiteral("executescriptbutton"));
    ASSERT_NE(text, nullptr);
    ASSERT_NE(execute, nullptr);
    window->scriptWatch().setHoldLimit(600s);
    const windowsystem::Spot onExecute = windowsystem::spotOf(execute);
    ScriptWatch& watch = window->scriptWatch();
    onceInside(0ms, [&watch, onExecute] {
        EXPECT_TRUE(windowsystem::queueMouse(onExecute, QEvent::MouseButtonPress));
        watch.interrupt(ScriptWatch::Stop::HeldTooLong);
    });
    text->setPlainText(QStringLiteral("function main() { lr.sendRS232(''); while (true) {} }"));
    execute->click();
    joinHelper();
    ASSERT_TRUE(waitUntil([&] { return execute->isDown(); }));
    // Long after the presses of the hold have all come out.
    int turns = 0;
    ASSERT_TRUE(waitUntil([&] { return ++turns > 50; }));
    EXPECT_TRUE(said(QStringLiteral("Script not run")).isEmpty());

    ASSERT_TRUE(windowsystem::queueMouse(onExecute, QEvent::MouseButtonRelease));
    ASSERT_TRUE(waitUntil([&] { return !said(QStringLiteral("Script not run")).isEmpty(); }));
    EXPECT_EQ(said(QStringLiteral("Script not run")),
              QStringList{
                  QStringLiteral("Script not run: Execute Script was pressed while a script held Lumaroth")});
    EXPECT_EQ(ts->debugLog().lines().count(kInside), 1);
    EXPECT_FALSE(window->scriptRunning());

    // The next press is a press of its own: it runs.
    text->setPlainText(QStringLiteral("function main() { lr.sendRS232(''); }"));
    ASSERT_TRUE(windowsystem::queueClick(onExecute));
    EXPECT_TRUE(waitUntil([&] { return ts->debugLog().lines().count(kInside) == 2; }));
    EXPECT_EQ(said(QStringLiteral("Script not run")).size(), 1);
}

// The engine looks at an interrupt only between the script's own steps: a
// step that holds the station's thread past it (a built-in over millions of
// items, one call into lr) ends first. The watch says so in the log at once,
// from its own thread, and tells how long the script ran on once it has ended.
TEST(ScriptWatchLongStep, AStopThatOneLongStepKeepsOutIsSaidAtOnce) {
    LogCapture log;
    ScriptWatch watch(60s);
    QJSEngine engine;
    watch.begin(&engine);
    watch.interrupt(ScriptWatch::Stop::Closing);
    EXPECT_TRUE(watch.stopped());
    // The station's thread is held: nothing of its loop runs meanwhile.
    QElapsedTimer held;
    held.start();
    while (!log.all().contains(ScriptWatch::kLongStepText) && held.elapsed() < 30000)
        std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(log.all().contains(ScriptWatch::kLongStepText)) << log.all().toStdString();
    EXPECT_EQ(watch.end(), ScriptWatch::Stop::Closing);
    EXPECT_GE(watch.ranOnAfterStop(), ScriptWatch::kLongStep);
    EXPECT_EQ(log.all().count(ScriptWatch::kLongStepText), 1);

    // A script that ends at once after its interrupt is said nowhere.
    watch.begin(&engine);
    watch.interrupt(ScriptWatch::Stop::HeldTooLong);
    EXPECT_EQ(watch.end(), ScriptWatch::Stop::HeldTooLong);
    EXPECT_LT(watch.ranOnAfterStop(), ScriptWatch::kLongStep);
    // Nor is one that was never interrupted.
    watch.begin(&engine);
    EXPECT_FALSE(watch.stopped());
    EXPECT_EQ(watch.end(), ScriptWatch::Stop::None);
    EXPECT_EQ(watch.ranOnAfterStop(), 0ms);
    EXPECT_EQ(log.all().count(ScriptWatch::kLongStepText), 1);
}

// A script that waits between its requests is never stopped for its length,
// but it may have no more than MacroRuntime::kMaxRunsWaitingPerScriptRun runs waiting:
// what it asks for beyond is not queued, which is said at once and counted
// when it ends, so such a script cannot take all the memory there is.
TEST_F(ScriptStopTest, AScriptThatWaitsMayHaveABoundedNumberOfRunsWaiting) {
    ts->timers().MacroCueTimer.stop();
    const QString warned =
        QStringLiteral("The script has 10000 macro runs waiting: those it asks for beyond are not queued");
    QTimer stopWhenFull;
    stopWhenFull.setInterval(5);
    QObject::connect(&stopWhenFull, &QTimer::timeout, [&] {
        if (said(warned).isEmpty())
            return;
        stopWhenFull.stop();
        window->requestClose(Lumaroth::ProgramClose);
    });
    stopWhenFull.start();
    std::optional<int> exitCode;
    QObject::connect(window.get(), &Lumaroth::shutdownFinished, [&](int code) { exitCode = code; });
    EXPECT_FALSE(window->runScript(QStringLiteral("function main() { while (true) { for (var i = 0; i < "
                                                  "3000; ++i) lr.RunMacro('Many'); lr.Waitfor(20); } }")));
    EXPECT_EQ(said(warned).size(), 1);
    EXPECT_EQ(said(QStringLiteral("Script stopped: it kept")).size(), 0);
    const QStringList notQueued = notQueuedSaid(QStringLiteral("macro runs"));
    ASSERT_EQ(notQueued.size(), 1);
    EXPECT_GT(notQueued.first().section(u' ', 0, 0).toLongLong(), 0);
    EXPECT_EQ(droppedSaid(QStringLiteral("macro runs")), MacroRuntime::kMaxRunsWaitingPerScriptRun);
    EXPECT_FALSE(runtime().MacrosCueListbox().contains(QStringLiteral("Many")));
    ASSERT_TRUE(waitUntil([&] { return exitCode.has_value(); }, 30000));
    EXPECT_EQ(*exitCode, 0);
}
