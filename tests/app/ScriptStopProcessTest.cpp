#include "app/SignalRelay.h"
#include "app/StationMain.h"
#include "app/StationRun.h"
#include "app/StationWindow.h"
#include "controls/Lumaroth.h"
#include "core/Packet.h"
#include "macros/engine/MacroFixture.h"
#include "support/ScriptText.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <gtest/gtest.h>

namespace {

// The line a script writes to the log once it is inside, before what it is tried for.
const QString kInside = QStringLiteral("sendRS232: empty packet text ignored");

// What the station writes to the node as its goodbye: "C" and the time.
int goodbyesIn(const QByteArray& received) {
    return int(QString::fromLatin1(received).count(QRegularExpression(QStringLiteral("C\\d{6}"))));
}

// Starts this test program as a station that runs `script` once it is up,
// with `holdLimitMs` as its scripts' hold limit (ScriptStopChild below).
bool startWithScript(StationRun& run, const QString& script, int holdLimitMs) {
    run.process.setStandardOutputFile(QProcess::nullDevice());
    return run.start({QStringLiteral("LUMAROTH_CHILD_SCRIPT=") + script,
                      QStringLiteral("LUMAROTH_CHILD_HOLD_MS=%1").arg(holdLimitMs),
                      QStringLiteral("GTEST_FILTER=ScriptStopChild.DISABLED_RunsAScript"),
                      QStringLiteral("GTEST_ALSO_RUN_DISABLED_TESTS=1")},
                     QCoreApplication::applicationFilePath());
}

// SIGTERM to `run`: the station ends within 5 s with 0, and its goodbye
// reaches the node, once.
void expectStopWithGoodbye(StationRun& run) {
    QElapsedTimer stopping;
    stopping.start();
    ASSERT_EQ(::kill(pid_t(run.process.processId()), SIGTERM), 0);
    ASSERT_TRUE(run.waitForEnd(15000)) << run.errors().right(3000).toStdString();
    EXPECT_LT(stopping.elapsed(), 5000);
    run.expectCleanExit();
    EXPECT_TRUE(run.errors().contains(QLatin1String("The station ended with 0")));
    EXPECT_TRUE(waitUntil([&] { return goodbyesIn(run.node.received()) > 0; }, 3000))
        << run.node.received().toHex(' ').toStdString();
}

} // namespace

// Not a test of its own: the whole station, as main() runs it, in a process
// of its own that runs a script from the script box once it is up.
TEST(ScriptStopChild, DISABLED_RunsAScript) {
    const QString script = qEnvironmentVariable("LUMAROTH_CHILD_SCRIPT");
    if (script.isEmpty())
        GTEST_SKIP() << "runs only as the child of a process test";
    SignalRelay::install();
    const int holdMs = qEnvironmentVariableIntValue("LUMAROTH_CHILD_HOLD_MS");
    const int code = runStation({}, [&script, holdMs](StationWindow& station) {
        Lumaroth* window = station.window();
        if (holdMs > 0)
            window->scriptWatch().setHoldLimit(std::chrono::milliseconds(holdMs));
        QTimer::singleShot(0, window, [window, script] { window->runScript(script); });
    });
    std::fprintf(stderr, "The station ended with %d\n", code);
}

// The code of a script that builds its error's text runs under the watch: a
// SIGTERM while a toString or a getter of the script never returns, waits
// without end, or while the box shows a text of megabytes, ends the station
// in order within 5 s, with its goodbye to the node.
TEST(ScriptStopProcess, SigtermWhileAScriptsErrorTextIsBuiltShutsDownInOrder) {
    const struct {
        const char* what;
        const char* script;
        const char* insideSaid; // the log line that tells the script is where it is tried
    } cases[] = {
        {"a toString that never returns",
         "function main() { var e = new Error('x'); e.toString = function () { lr.sendRS232(''); "
         "while (true) {} }; throw e; }",
         "sendRS232: empty packet text ignored"},
        {"a lineNumber getter that never returns",
         "function main() { var e = new Error('x'); Object.defineProperty(e, 'lineNumber', "
         "{ get: function () { lr.sendRS232(''); while (true) {} } }); throw e; }",
         "sendRS232: empty packet text ignored"},
        {"a toString that waits without end",
         "function main() { var e = new Error('x'); e.toString = function () { lr.sendRS232(''); "
         "while (true) lr.Waitfor(100); }; throw e; }",
         "sendRS232: empty packet text ignored"},
        {"a text of six megabytes in the box",
         "function main() { throw new Error(new Array(2000000).join('ab ')); }", "Scripting Error "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StationRun run;
        ASSERT_TRUE(run.prepare());
        // Far above the test's length: only the stop ends these.
        ASSERT_TRUE(startWithScript(run, QString::fromLatin1(c.script), 600000));
        ASSERT_TRUE(waitUntil([&] { return run.errors().contains(QLatin1String(c.insideSaid)); }, 30000))
            << run.errors().right(3000).toStdString();
        ASSERT_NO_FATAL_FAILURE(expectStopWithGoodbye(run));
        // What the log kept of the box is what it showed, not six megabytes.
        EXPECT_LT(run.errors().size(), 200000);
    }
}

// A runaway script that queued macro runs or messages without end is stopped
// by its hold limit: what it queued goes with it, so nothing more of it is
// sent, and SIGTERM's goodbye reaches the node at once.
TEST(ScriptStopProcess, WhatARunawayScriptQueuedGoesWithItAndTheGoodbyeGetsThrough) {
    const QByteArray after = macrofix::presetPacket(12);
    const struct {
        const char* what;
        QString script;
        const char* dropped;
    } cases[] = {
        {"macro runs",
         QStringLiteral("function main() { lr.sendRS232(''); while (true) lr.RunMacro('After'); }"),
         "macro runs dropped: the script was stopped"},
        {"messages",
         QStringLiteral("function main() { lr.sendRS232(''); while (true) lr.sendRS232('%1'); }")
             .arg(jsBytes(after)),
         "network messages dropped: the script was stopped"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StationRun run;
        ASSERT_TRUE(run.prepare([&](const QSqlDatabase& db) {
            macrofix::addLighting(db, macrofix::addMacro(db, QStringLiteral("After")), after);
        }));
        ASSERT_TRUE(startWithScript(run, c.script, 1000));
        ASSERT_TRUE(waitUntil([&] { return run.errors().contains(QLatin1String(c.dropped)); }, 60000))
            << run.errors().right(3000).toStdString();
        // Nothing of the script's went out before its stop (it never let the
        // outbox tick), and nothing goes out after it.
        ASSERT_NO_FATAL_FAILURE(expectStopWithGoodbye(run));
        EXPECT_EQ(run.node.countOf(after), 0) << run.node.received().toHex(' ').toStdString();
        EXPECT_FALSE(run.errors().contains(QLatin1String("too many messages too quickly")));
    }
}
