#include "controls/Lumaroth.h"
#include "controls/StationServices.h"
#include "core/DebugLog.h"
#include "core/Packet.h"
#include "core/ProgramStart.h"
#include "core/Station.h"
#include "macros/engine/MacroFixture.h"
#include "macros/runtime/MacroRuntime.h"
#include "netlink/NetLink.h"
#include "support/LogCapture.h"
#include "support/MessageRecorder.h"
#include "support/PtyNode.h"
#include "support/ScriptText.h"
#include "support/SqlExec.h"
#include "support/TempStation.h"
#include "support/WaitUntil.h"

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

using namespace std::chrono_literals;

namespace {

// The line a script writes to the log once it is inside, before what it is tried for.
const QString kInside = QStringLiteral("sendRS232: empty packet text ignored");
const QString kHeldSaid = QStringLiteral("Script stopped: it kept Lumaroth busy for 1 s without a wait");

// A loaded main window on a station whose PC node is a pseudo-terminal, with
// a hold limit of 1 s for its scripts.
class ScriptStopTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(node.isOpen());
        ASSERT_TRUE(ts.prepareDatabasesOnPort(node.devicePath()));
        services = std::make_unique<StationServices>(ts.station());
        window = std::make_unique<Lumaroth>(ts.station(), *services);
        ASSERT_TRUE(window->Form_Load());
        window->show();
        // The start-up's "startup" request has left the cue, its greeting the outbox.
        ASSERT_TRUE(waitUntil([&] { return runtime().MacrosCueListbox().isEmpty() && outbox().isEmpty(); }));
        window->scriptWatch().setHoldLimit(1s);
    }
    void TearDown() override {
        if (m_helper.joinable())
            m_helper.join();
        window.reset();
        services.reset();
        ts->timers().stopAll();
        ProgramStart::clearStopRequest();
    }

    MacroRuntime& runtime() { return services->runtime(); }
    CommsOutbox& outbox() { return services->net().outbox(); }

    // The monitor's comments that begin with `start`, oldest first.
    QStringList said(const QString& start) {
        QStringList out;
        for (const MonitorEntry& e : ts->monitor().entries())
            if (e.Comments.startsWith(start))
                out << e.Comments;
        return out;
    }
    // How many of `what` ("macro runs", "network messages") the monitor says were dropped; -1 for none said.
    qsizetype droppedSaid(const QString& what) {
        const QRegularExpression re(QStringLiteral("^(\\d+) %1 dropped: the script was stopped$").arg(what));
        qsizetype n = -1;
        for (const MonitorEntry& e : ts->monitor().entries())
            if (const QRegularExpressionMatch m = re.match(e.Comments); m.hasMatch()) {
                EXPECT_EQ(n, -1) << "said twice";
                n = m.captured(1).toLongLong();
            }
        return n;
    }
    // The monitor's "... not queued: the script had <its bound> waiting" entries of `what`.
    QStringList notQueuedSaid(const QString& what) {
        QStringList out;
        const QRegularExpression re(
            QStringLiteral("^\\d+ %1 not queued: the script had \\d+ waiting$").arg(what));
        for (const QString& c : said(QString()))
            if (re.match(c).hasMatch())
                out << c;
        return out;
    }
    // A report of the node that waits unread until the station's loop turns.
    void reportPreset(int area, int preset) {
        ASSERT_TRUE(node.send(
            packet::make(0x1C, quint8(area), quint8(preset - 1), packet::kOpPresetReport, 0, 0, 0xFF)));
    }
    // Calls `act` from another thread `after` the script has said it is inside,
    // as a stop or a press comes while the station's thread is held.
    void onceInside(std::chrono::milliseconds after, std::function<void()> act) {
        m_insideSaid = QObject::connect(&ts->debugLog(), &DebugLog::lineAdded, &m_inside,
                                        [=, this](const QString& line) {
                                            if (line != kInside)
                                                return;
                                            QObject::disconnect(m_insideSaid);
                                            m_helper = std::thread([after, act] {
                                                std::this_thread::sleep_for(after);
                                                act();
                                            });
                                        });
    }
    void joinHelper() {
        ASSERT_TRUE(m_helper.joinable());
        m_helper.join();
    }

    PtyNode node;
    TempStation ts;
    MessageRecorder boxes;
    std::unique_ptr<StationServices> services;
    std::unique_ptr<Lumaroth> window;

private:
    QObject m_inside;
    QMetaObject::Connection m_insideSaid;
    std::thread m_helper;
};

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
            EXPECT_TRUE(text.startsWith(QStringLiteral("Scripting Error "))) << text.left(200).toStdString();
            EXPECT_TRUE(text.contains(QStringLiteral("Error: ab ab ab"))) << text.left(200).toStdString();
            EXPECT_LT(text.size(), 4000);
            EXPECT_TRUE(
                QRegularExpression(QStringLiteral("\\n\\(cut: the whole text is \\d{7} characters long\\)$"))
                    .match(text)
                    .hasMatch())
                << text.right(200).toStdString();
            break;
        }
        }
        EXPECT_TRUE(waitUntil([&] { return ts->tables().GetPresetforArea(area) == 4; }, 10000));
    }
    EXPECT_FALSE(window->shutdownStarted());
}

// However long a script computes without a wait, under the hold limit it runs
// to its end and nothing is said; past it, it is stopped and said.
TEST_F(ScriptStopTest, AScriptIsStoppedOnlyPastTheHoldLimit) {
    struct Case {
        const char* what;
        int busyMs;
        bool stopped;
    };
    // Far above what a loaded machine needs to start a script.
    window->scriptWatch().setHoldLimit(2s);
    const QString held = QStringLiteral("Script stopped: it kept Lumaroth busy for 2 s without a wait");
    const Case cases[] = {{"a quarter of the limit", 500, false}, {"one and a half times it", 3000, true}};
    ts->timers().MacroCueTimer.stop();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const qsizetype heldBefore = said(held).size();
        const QString script =
            QStringLiteral("function main() { var t = Date.now(); while (Date.now() - t < %1) "
                           "{} lr.RunMacro('%2'); }")
                .arg(c.busyMs)
                .arg(QString::fromLatin1(c.what));
        EXPECT_EQ(window->runScript(script), !c.stopped);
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

// Presses of Execute Script made while a script held the station wait unread;
// once it is stopped they run nothing (they would hold the station again, one
// after another) and the monitor says so. A panel button pressed meanwhile
// runs its macro at once, and the node's report that waited is decoded. A
// press after that runs its script as usual.
TEST_F(ScriptStopTest, PressesMadeDuringAHoldThatEndedInAStopRunNothing) {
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
    reportPreset(3, 4);

    // An operator's clicks at a window that does not answer: Execute, the
    // panel button, then Execute four more times.
    struct Posted {
        QPointer<QPushButton> to;
        QEvent::Type type;
    };
    QList<Posted> clicks;
    for (QPushButton* b : {execute, bar, execute, execute, execute, execute})
        clicks << Posted{b, QEvent::MouseButtonPress} << Posted{b, QEvent::MouseButtonRelease};
    QList<std::pair<QObject*, QMouseEvent*>> events;
    for (const Posted& p : clicks) {
        const QPointF at = QPointF(p.to->rect().center());
        events << std::make_pair(
            static_cast<QObject*>(p.to.data()),
            new QMouseEvent(p.type, at, p.to->mapToGlobal(at), Qt::LeftButton,
                            p.type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton,
                            Qt::NoModifier));
    }
    // The clicks are all made before the hold ends: the hold limit is the
    // helper's, which stops the script once it has clicked.
    window->scriptWatch().setHoldLimit(600s);
    ScriptWatch& watch = window->scriptWatch();
    onceInside(200ms, [events, &watch] {
        for (const auto& [to, event] : events)
            QCoreApplication::postEvent(to, event);
        watch.interrupt(ScriptWatch::Stop::HeldTooLong);
    });
    text->setPlainText(QStringLiteral("function main() { lr.sendRS232(''); while (true) {} }"));
    execute->click();
    joinHelper();
    EXPECT_EQ(said(QStringLiteral("Script stopped: it kept Lumaroth busy")).size(), 1);

    ASSERT_TRUE(waitUntil([&] {
        return said(QStringLiteral("Script not run: Execute Script was pressed 5 times while a script held "
                                   "Lumaroth"))
                   .size() == 1;
    }));
    EXPECT_TRUE(waitUntil([&] { return node.countOf(macrofix::presetPacket(7)) > 0; }));
    EXPECT_TRUE(waitUntil([&] { return ts->tables().GetPresetforArea(3) == 4; }));
    // None of the presses held the station again.
    EXPECT_EQ(said(QStringLiteral("Script stopped")).size(), 1);
    EXPECT_FALSE(window->scriptRunning());

    // Pressed now, the script runs.
    text->setPlainText(QStringLiteral("function main() { lr.RunMacro('Later'); }"));
    execute->click();
    EXPECT_TRUE(waitUntil([&] {
        const QList<MonitorEntry> entries = ts->monitor().entries();
        return std::any_of(entries.begin(), entries.end(),
                           [](const MonitorEntry& e) { return e.Macro == QLatin1String("Later"); });
    }));
    EXPECT_EQ(said(QStringLiteral("Script not run")).size(), 1);
    EXPECT_TRUE(boxes.shown().isEmpty()) << boxes.texts().join(u'|').toStdString();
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
// but it may have no more than QueueAskers::kMaxWaitingPerRun runs waiting:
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
