#include "app/StationRun.h"
#include "macros/engine/MacroFixture.h"
#include "support/ScriptText.h"
#include "support/WaitUntil.h"

#include <QSqlQuery>
#include <csignal>
#include <gtest/gtest.h>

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
         "function main() { throw new Error(new Array(2000000).join('ab ')); }",
         "Scripting error at line 1: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StationRun run;
        ASSERT_TRUE(run.prepare());
        // Far above the test's length: only the stop ends these.
        ASSERT_TRUE(run.startWithScript(QString::fromLatin1(c.script), 600000));
        ASSERT_TRUE(waitUntil([&] { return run.errors().contains(QLatin1String(c.insideSaid)); }, 30000))
            << run.errors().right(3000).toStdString();
        ASSERT_NO_FATAL_FAILURE(expectOrderlyStop(run, SIGTERM));
        EXPECT_TRUE(run.errors().contains(QLatin1String("The station ended with 0")));
        // What the log kept of the box is what it showed, not six megabytes.
        EXPECT_LT(run.errors().size(), 200000);
    }
}

// What a script left for later runs as part of its run, under its watch: a
// SIGTERM while a promise's reaction never returns, or waits without end,
// ends the station in order within 5 s, with its goodbye to the node.
TEST(ScriptStopProcess, SigtermWhileAScriptsLaterCodeRunsShutsDownInOrder) {
    const struct {
        const char* what;
        const char* script;
    } cases[] = {
        {"a reaction that never returns",
         "function main() { Promise.resolve().then(function () { lr.sendRS232(''); while (true) {} }); }"},
        {"a reaction that waits without end",
         "function main() { Promise.resolve().then(function () { lr.sendRS232(''); "
         "while (true) lr.Waitfor(100); }); }"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        StationRun run;
        ASSERT_TRUE(run.prepare());
        // Far above the test's length: only the stop ends these.
        ASSERT_TRUE(run.startWithScript(QString::fromLatin1(c.script), 600000));
        ASSERT_TRUE(waitUntil(
            [&] { return run.errors().contains(QLatin1String("sendRS232: empty packet text ignored")); },
            30000))
            << run.errors().right(3000).toStdString();
        ASSERT_NO_FATAL_FAILURE(expectOrderlyStop(run, SIGTERM));
        EXPECT_TRUE(run.errors().contains(QLatin1String("The station ended with 0")));
        EXPECT_TRUE(run.errors().contains(QLatin1String("Script stopped: Lumaroth is closing")));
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
        ASSERT_TRUE(run.startWithScript(c.script, 1000));
        ASSERT_TRUE(waitUntil([&] { return run.errors().contains(QLatin1String(c.dropped)); }, 60000))
            << run.errors().right(3000).toStdString();
        // Nothing of the script's went out before its stop (it never let the
        // outbox tick), and nothing goes out after it.
        ASSERT_NO_FATAL_FAILURE(expectOrderlyStop(run, SIGTERM));
        EXPECT_EQ(run.node.countOf(after), 0) << run.node.received().toHex(' ').toStdString();
        EXPECT_FALSE(run.errors().contains(QLatin1String("too many messages too quickly")));
    }
}
