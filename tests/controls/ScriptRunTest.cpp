#include "ScriptStation.h"
#include "controls/LrScriptObject.h"
#include "controls/ScriptLaterCode.h"
#include "core/LiteralText.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>
#include <optional>

namespace {

using ScriptRunTest = ScriptStation;

const QString kNoMacroBox = QStringLiteral("you have not assigned a starting macro to this button");

} // namespace

// Whatever a script throws, from its main() or from its code outside it, the
// "Lumaroth Scripting" box says, with the line it was thrown at; a text of the
// box's length is cut, and the count is of the thrown text's own characters.
TEST_F(ScriptRunTest, WhateverAScriptThrowsIsSaid) {
    struct Case {
        const char* what;
        QString script;
        QString shown;
    };
    const QString longText(5000, u'x');
    const Case cases[] = {
        {"a string", QStringLiteral("function main() {\n  throw 'The bar is not in its Day preset';\n}"),
         QStringLiteral("Scripting error at line 2: The bar is not in its Day preset")},
        {"a number", QStringLiteral("function main() {\n  throw 42;\n}"),
         QStringLiteral("Scripting error at line 2: 42")},
        {"an object with a text of its own",
         QStringLiteral("function main() {\n\n  throw { toString: function () { return 'No bar'; } };\n}"),
         QStringLiteral("Scripting error at line 3: No bar")},
        {"null", QStringLiteral("function main() {\n  throw null;\n}"),
         QStringLiteral("Scripting error at line 2: null")},
        {"an Error", QStringLiteral("function main() {\n  throw new Error('Too dark');\n}"),
         QStringLiteral("Scripting error at line 2: Error: Too dark")},
        {"a string from the code outside main()", QStringLiteral("var a = 1;\nthrow 'Not yet';\n"),
         QStringLiteral("Scripting error at line 2: Not yet")},
        {"from a function main() calls",
         QStringLiteral("function check() {\n  throw 'Deep';\n}\nfunction main() {\n  check();\n}"),
         QStringLiteral("Scripting error at line 2: Deep")},
        {"no main()", QStringLiteral("var a = 1;"),
         QStringLiteral("Scripting error: ReferenceError: main is not defined")},
        {"a long string", QStringLiteral("function main() {\n  throw '%1';\n}").arg(longText),
         QStringLiteral("Scripting error at line 2: ") + longText.left(literal::kBoxLineChars - 1) +
             QChar(0x2026) + QStringLiteral("\n(cut: the whole text is 5000 characters long)")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        boxes.clear();
        EXPECT_FALSE(window->runScript(c.script));
        ASSERT_EQ(boxes.shown().size(), 1);
        // The long text's run of letters gets invisible places to break.
        QString shown = boxes.shown().first().text;
        EXPECT_EQ(shown.remove(QChar(0x200B)).toStdString(), c.shown.toStdString());
        EXPECT_EQ(boxes.shown().first().title, QStringLiteral("Lumaroth Scripting"));
    }
    // A script that throws nothing shows nothing.
    boxes.clear();
    EXPECT_TRUE(window->runScript(QStringLiteral("function main() { try { throw 'x'; } catch (e) {} }")));
    EXPECT_TRUE(boxes.shown().isEmpty()) << boxes.texts().join(u'|').toStdString();
}

// What a script leaves for later (its promises' reactions, the then of a
// thenable it resolved a promise with) runs as part of its run, right after
// its main(): by the time the run has ended, all of it has run, in order, and
// what it queued is the script's. Reactions that come due while main() waits
// run in that wait.
TEST_F(ScriptRunTest, WhatAScriptLeavesForLaterRunsInItsRun) {
    ASSERT_TRUE(ScriptLaterCode::known());
    ts->timers().MacroCueTimer.stop();
    EXPECT_TRUE(window->runScript(
        QStringLiteral("function main() {\n"
                       "  lr.RunMacro('Main');\n"
                       "  Promise.resolve().then(function () { lr.RunMacro('First'); })\n"
                       "                   .then(function () { lr.RunMacro('Second'); })\n"
                       "                   .then(function () { lr.RunMacro('Third'); });\n"
                       "  new Promise(function (resolve) {\n"
                       "    resolve({ then: function (done) { lr.RunMacro('Thenable'); done(); } });\n"
                       "  }).then(function () { lr.RunMacro('After the thenable'); });\n"
                       "}")));
    EXPECT_FALSE(window->scriptRunning());
    const QStringList ran = runtime().MacrosCueListbox();
    EXPECT_EQ(ran.size(), 6) << ran.join(u'|').toStdString();
    EXPECT_EQ(ran.value(0), QStringLiteral("Main"));
    for (const char* name : {"First", "Second", "Third", "Thenable", "After the thenable"})
        EXPECT_TRUE(ran.contains(QString::fromLatin1(name))) << name;
    EXPECT_LT(ran.indexOf(QStringLiteral("First")), ran.indexOf(QStringLiteral("Second")));
    EXPECT_LT(ran.indexOf(QStringLiteral("Second")), ran.indexOf(QStringLiteral("Third")));
    EXPECT_LT(ran.indexOf(QStringLiteral("Thenable")), ran.indexOf(QStringLiteral("After the thenable")));

    EXPECT_TRUE(window->runScript(
        QStringLiteral("function main() { Promise.resolve().then(function () { lr.RunMacro('During'); }); "
                       "lr.Waitfor(50); lr.RunMacro('After'); }")));
    // Each run's requests wait in its own order, the runs taking turns.
    QStringList second;
    for (const QString& name : runtime().MacrosCueListbox())
        if (name == QLatin1String("During") || name == QLatin1String("After"))
            second << name;
    EXPECT_EQ(second, (QStringList{QStringLiteral("During"), QStringLiteral("After")}));
    EXPECT_TRUE(boxes.shown().isEmpty()) << boxes.texts().join(u'|').toStdString();
}

// Later code that never lets the station's loop turn is stopped by the hold
// limit as main() would be, and what it queued goes with it; the station goes
// on at once: the node's report that waited is decoded.
TEST_F(ScriptRunTest, LaterCodeThatHoldsTheStationIsStopped) {
    ts->timers().MacroCueTimer.stop();
    struct Case {
        const char* what;
        const char* script;
    };
    const Case cases[] = {
        {"a reaction that never returns",
         "function main() { Promise.resolve().then(function () { lr.RunMacro('Mine'); while (true) {} }); }"},
        {"a thenable's then that never returns",
         "function main() { new Promise(function (resolve) { resolve({ then: function () { "
         "lr.RunMacro('Mine'); while (true) {} } }); }); }"},
        {"reactions that each leave the next",
         "function next() { lr.RunMacro('Mine'); Promise.resolve().then(next); }\n"
         "function main() { next(); }"},
    };
    int area = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ts->monitor().clear();
        reportPreset(++area, 4);
        EXPECT_FALSE(window->runScript(QString::fromLatin1(c.script)));
        EXPECT_FALSE(window->scriptRunning());
        EXPECT_EQ(said(kHeldSaid).size(), 1);
        EXPECT_EQ(said(QString())
                      .filter(QRegularExpression(
                          QStringLiteral("^\\d+ macro runs? dropped: the script was stopped$")))
                      .size(),
                  1);
        EXPECT_FALSE(runtime().MacrosCueListbox().contains(QStringLiteral("Mine")));
        EXPECT_TRUE(waitUntil([&] { return ts->tables().GetPresetforArea(area) == 4; }, 10000));
        // Nothing of it runs on after the run.
        spinFor(200);
        EXPECT_FALSE(runtime().MacrosCueListbox().contains(QStringLiteral("Mine")));
    }
}

// A press of Execute Script while a reaction of the running script waits
// (lr.Waitfor) waits its turn as it would while main() waits: the engine is
// not replaced under the waiting code, and the second script runs once the
// first, its later code included, has ended.
TEST_F(ScriptRunTest, APressWhileLaterCodeWaitsWaitsItsTurn) {
    ts->timers().MacroCueTimer.stop();
    auto* text = window->findChild<QPlainTextEdit*>(QStringLiteral("Text1"));
    auto* execute = window->findChild<QPushButton*>(QStringLiteral("executescriptbutton"));
    ASSERT_NE(text, nullptr);
    ASSERT_NE(execute, nullptr);
    QObject inside;
    QObject::connect(&ts->debugLog(), &DebugLog::lineAdded, &inside, [&](const QString& line) {
        if (line != kInside)
            return;
        QObject::disconnect(&ts->debugLog(), nullptr, &inside, nullptr);
        QTimer::singleShot(100, &inside, [&] {
            text->setPlainText(QStringLiteral("function main() { lr.RunMacro('Second'); }"));
            execute->click();
        });
    });
    EXPECT_TRUE(window->runScript(QStringLiteral(
        "function main() { Promise.resolve().then(function () { lr.sendRS232(''); var a = [1, 2, 3]; "
        "lr.Waitfor(1500); lr.RunMacro('First ' + a.length); }); }")));
    EXPECT_EQ(said(QStringLiteral("Script waits for the script that is running")).size(), 1);
    EXPECT_EQ(runtime().MacrosCueListbox(), QStringList{QStringLiteral("First 3")});
    ASSERT_TRUE(waitUntil([&] { return runtime().MacrosCueListbox().size() == 2; }));
    EXPECT_EQ(runtime().MacrosCueListbox(),
              (QStringList{QStringLiteral("First 3"), QStringLiteral("Second")}));
    EXPECT_FALSE(window->scriptRunning());
}

// What a script connects to lr's signals, or sets on it, ends with its run:
// nothing of it runs when a later run changes its own lr, and each run starts
// from an lr of its own.
TEST_F(ScriptRunTest, WhatAScriptConnectsToLrEndsWithItsRun) {
    ts->timers().MacroCueTimer.stop();
    EXPECT_TRUE(window->runScript(QStringLiteral(
        "function main() { lr.objectNameChanged.connect(function () { lr.RunMacro('First run'); }); }")));
    EXPECT_TRUE(window->runScript(
        QStringLiteral("function main() { lr.objectName = 'Second run'; lr.RunMacro(lr.objectName); }")));
    EXPECT_TRUE(window->runScript(QStringLiteral("function main() { lr.RunMacro(lr.objectName); }")));
    EXPECT_EQ(runtime().MacrosCueListbox(),
              (QStringList{QStringLiteral("Second run"), QStringLiteral("lr")}));
    EXPECT_TRUE(boxes.shown().isEmpty()) << boxes.texts().join(u'|').toStdString();
}

// A script that grows the station past its memory limit is stopped and said,
// like one that holds the station too long, and the memory it took is given
// back once it has ended; the station goes on.
TEST_F(ScriptRunTest, AScriptPastItsMemoryLimitIsStoppedAndItsMemoryGivenBack) {
    constexpr qint64 kLimit = qint64(96) << 20;
    window->scriptWatch().setMemoryLimit(kLimit);
    window->scriptWatch().setHoldLimit(600s);
    const qint64 before = ScriptWatch::residentBytes();
    ASSERT_GT(before, 0);
    reportPreset(3, 4);
    QElapsedTimer ran;
    ran.start();
    // Objects of the engine's own heap: a waiting loop as well as a busy one.
    EXPECT_FALSE(window->runScript(QStringLiteral(
        "function main() { var a = []; for (var i = 0; ; ++i) { a.push({ n: i, m: [i, i + 1, i + 2] }); "
        "if (i % 100000 == 0) lr.Waitfor(1); } }")));
    EXPECT_LT(ran.elapsed(), 120000);
    EXPECT_EQ(said(QStringLiteral("Script stopped: it took more than 96 MB of memory")).size(), 1);
    EXPECT_TRUE(said(QStringLiteral("Script stopped: it kept")).isEmpty());
    EXPECT_TRUE(waitUntil([&] { return ScriptWatch::residentBytes() < before + kLimit / 2; }, 30000))
        << (ScriptWatch::residentBytes() - before) / (1 << 20) << " MB more than before";
    EXPECT_TRUE(waitUntil([&] { return ts->tables().GetPresetforArea(3) == 4; }));
    EXPECT_TRUE(window->runScript(QStringLiteral("function main() { var a = [1, 2]; }")));
}

// A box that a script's call raises (a panel button without a macro) shows
// once a run: a script that calls in a loop does not bring it back at each
// answer, and one that never waits is stopped by the hold limit as any. The
// boxes held back are said on the monitor: the first at once, the count at the
// run's end. Boxes of others raised while the script waits show as ever, and
// the next run shows its box again.
TEST_F(ScriptRunTest, AScriptRunShowsOneBoxOfItsCalls) {
    const QString heldBack =
        QStringLiteral("Box not shown: a script run shows one box of its calls (\"%1\")").arg(kNoMacroBox);
    EXPECT_TRUE(window->runScript(
        QStringLiteral("function main() { for (var i = 0; i < 50; ++i) lr.Command1_Click(5); }")));
    EXPECT_EQ(boxes.texts(), QStringList{kNoMacroBox});
    EXPECT_EQ(said(QStringLiteral("Box not shown")), QStringList{heldBack});
    EXPECT_EQ(
        said(QStringLiteral("49 boxes")),
        QStringList{QStringLiteral("49 boxes of the script's calls not shown: a script run shows one")});

    ts->monitor().clear();
    boxes.clear();
    EXPECT_FALSE(window->runScript(QStringLiteral("function main() { while (true) lr.Command1_Click(5); }")));
    EXPECT_EQ(boxes.texts(), QStringList{kNoMacroBox});
    EXPECT_EQ(said(kHeldSaid).size(), 1);
    EXPECT_EQ(said(QStringLiteral("Box not shown")).size(), 1);

    ts->monitor().clear();
    boxes.clear();
    QObject others;
    QTimer::singleShot(0, &others, [] { showMessage(QStringLiteral("A box of the station's own")); });
    EXPECT_TRUE(window->runScript(
        QStringLiteral("function main() { lr.Command1_Click(5); lr.Waitfor(200); lr.Command1_Click(5); }")));
    EXPECT_EQ(boxes.texts(), (QStringList{kNoMacroBox, QStringLiteral("A box of the station's own")}));
    EXPECT_EQ(said(QStringLiteral("Box not shown")), QStringList{heldBack});
    EXPECT_TRUE(said(QStringLiteral("1 boxes")).isEmpty());
    // Boxes outside a run show as ever.
    boxes.clear();
    window->Command1_Click(5);
    window->Command1_Click(5);
    EXPECT_EQ(boxes.texts(), (QStringList{kNoMacroBox, kNoMacroBox}));
}

// A call into lr that is still entered when the script is stopped (the
// reading of its argument, a toString of the script's that never returned,
// was what the hold limit interrupted) does nothing: it has no argument the
// script meant.
TEST_F(ScriptRunTest, AStoppedScriptsCallDoesNothing) {
    ts->timers().MacroCueTimer.stop();
    const QString never = QStringLiteral("{ toString: function () { while (true) {} } }");
    struct Case {
        const char* what;
        QString call;
    };
    const Case cases[] = {
        {"emailthis", QStringLiteral("lr.emailthis(%1)").arg(never)},
        {"RunMacro", QStringLiteral("lr.RunMacro(%1)").arg(never)},
        {"sendRS232", QStringLiteral("lr.sendRS232(%1)").arg(never)},
        {"Waitfor", QStringLiteral("lr.Waitfor({ valueOf: function () { while (true) {} } })")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ts->monitor().clear();
        ts->debugLog().clear();
        QElapsedTimer ran;
        ran.start();
        EXPECT_FALSE(
            window->runScript(QStringLiteral("function main() { %1; lr.RunMacro('After'); }").arg(c.call)));
        EXPECT_LT(ran.elapsed(), 60000);
        EXPECT_EQ(said(kHeldSaid).size(), 1);
        const QList<MonitorEntry> entries = ts->monitor().entries();
        for (const MonitorEntry& e : entries)
            EXPECT_TRUE(e.Origin == QLatin1String("System")) << e.Comments.toStdString();
        EXPECT_TRUE(runtime().MacrosCueListbox().isEmpty())
            << runtime().MacrosCueListbox().join(u'|').toStdString();
        EXPECT_TRUE(outbox().isEmpty());
        for (const QString& line : ts->debugLog().lines())
            EXPECT_FALSE(line.contains(QLatin1String("undefined"))) << line.toStdString();
    }
    EXPECT_TRUE(boxes.shown().isEmpty()) << boxes.texts().join(u'|').toStdString();
}

// A reaction that leaves the next and then waits has the next run inside its
// wait, which leaves the next and waits in turn: the script's waits nest at
// most LrScriptObject::kMostNestedWaits deep, so the station's stack holds
// (the one past returns at once, which is said once), and a stop ends it all.
TEST_F(ScriptRunTest, ReactionsThatWaitInsideWaitsNestABoundedDepth) {
    ts->timers().MacroCueTimer.stop();
    const QString said = QStringLiteral("Script's wait ended at once: 16 of its waits were under way, one "
                                        "inside another (a promise's reaction "
                                        "that waits, run in a wait)");
    int deepest = 0;
    QTimer stopWhenSaid;
    stopWhenSaid.setInterval(5);
    QObject::connect(&stopWhenSaid, &QTimer::timeout, [&] {
        deepest = std::max(deepest, int(runtime().MacrosCueListbox().size()));
        if (this->said(said).isEmpty())
            return;
        stopWhenSaid.stop();
        window->requestClose(Lumaroth::ProgramClose);
    });
    stopWhenSaid.start();
    std::optional<int> exitCode;
    QObject::connect(window.get(), &Lumaroth::shutdownFinished, [&](int code) { exitCode = code; });
    EXPECT_FALSE(window->runScript(QStringLiteral(
        "function next() { lr.RunMacro('Deeper'); Promise.resolve().then(next); lr.Waitfor(10); }\n"
        "function main() { next(); }")));
    EXPECT_EQ(this->said(said).size(), 1);
    EXPECT_GE(deepest, LrScriptObject::kMostNestedWaits);
    ASSERT_TRUE(waitUntil([&] { return exitCode.has_value(); }, 30000));
    EXPECT_EQ(*exitCode, 0);
}
