#include "app/SignalRelay.h"
#include "app/StationMain.h"
#include "app/StationRun.h"
#include "app/StationWindow.h"
#include "controls/Lumaroth.h"
#include "core/Database.h"
#include "core/LogWriter.h"
#include "core/Packet.h"
#include "support/PtyNode.h"
#include "support/SqlExec.h"
#include "support/TempStation.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QLockFile>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <unistd.h>

namespace {

const QString kOverflow = QStringLiteral("There is either a problem with the Comms Network or you are trying "
                                         "to fire too many messages too quickly. "
                                         "Some messages will be deleted and lost to make room.");

// A "startup" macro that sends more messages than the outgoing queue keeps.
void addFloodingStartupMacro(const QSqlDatabase& db) {
    execBound(db, QStringLiteral("INSERT INTO Macros (Macro, Enabled, MacroFolder_ID) VALUES (?, 1, 0)"),
              {QStringLiteral("startup")});
    execBound(db,
              QStringLiteral("INSERT INTO Dynalite (Area, Preset, Channel, Level, Fade, DynaliteRS232) "
                             "VALUES (1, 1, NULL, NULL, 1, ?)"),
              {QByteArray::fromHex("1C0120000000FFC4")});
    QSqlQuery ids(db);
    ASSERT_TRUE(ids.exec(QStringLiteral("SELECT (SELECT max(Macro_ID) FROM Macros), (SELECT max(Dynalite_ID) "
                                        "FROM Dynalite)")));
    ASSERT_TRUE(ids.next());
    const QVariant macro = ids.value(0);
    const QVariant dynalite = ids.value(1);
    QSqlDatabase(db).transaction();
    for (int i = 0; i < 540; ++i)
        execBound(
            db,
            QStringLiteral("INSERT INTO MacrosDetails (Macro_ID, Dynalite_ID, Description) VALUES (?, ?, ?)"),
            {macro, dynalite, QString()});
    QSqlDatabase(db).commit();
}

// The shutdown's entry, as the log and the monitor log hold it.
const QString kShutDown = QStringLiteral("Lumaroth is ShutDown  after Up time of: ");

// The line a script writes to the log once it is inside, before its loop.
const QString kScriptInside = QStringLiteral("sendRS232: empty packet text ignored");

} // namespace

// Not a test of its own: the whole station, as main() runs it, in a process
// of its own that runs a script from the script box once it is up.
TEST(StationProcessChild, DISABLED_RunsAScript) {
    const QString script = qEnvironmentVariable("LUMAROTH_CHILD_SCRIPT");
    if (script.isEmpty())
        GTEST_SKIP() << "runs only as the child of a process test";
    LogWriter::install();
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

TEST(StationProcess, RunsOnAPcNodeAndShutsDownCleanlyOnSigterm) {
    StationRun run;
    ASSERT_TRUE(run.prepare());
    ASSERT_TRUE(run.start());

    // The start announcement reaches the node; a node that answers echoes all.
    ASSERT_TRUE(waitUntil([&] { return run.node.received().contains("ZZ"); }, 30000))
        << run.errors().toStdString();

    bool ok = false;
    int seconds = qEnvironmentVariableIntValue("LUMAROTH_SOAK_SECONDS", &ok);
    if (!ok || seconds <= 0)
        seconds = 60;
    spinFor(seconds * 1000);
    ASSERT_EQ(run.process.state(), QProcess::Running) << run.errors().toStdString();

    run.node.clearReceived();
    run.process.terminate(); // SIGTERM
    ASSERT_TRUE(run.waitForEnd(30000));
    run.expectCleanExit();
    EXPECT_TRUE(run.errors().contains(kShutDown));
    // The shutdown announcement "C" + HHMMSS went to the node.
    EXPECT_TRUE(run.node.received().contains("C")) << run.node.received().toHex(' ').toStdString();
}

// A service manager stops the station whenever it likes: during any step of
// the start, or while a box is up that nobody will answer. The station stops
// after the step in progress and shuts down in order, with exit code 0.
TEST(StationProcess, SigtermAtAnyMomentOfTheStartShutsDownInOrder) {
    struct Case {
        const char* name;
        int afterMs;      // SIGTERM this long after the start, or
        bool overflowBox; // once the outgoing queue's overflow box is up
    } cases[] = {
        {"0.3 s", 300, false}, {"1.0 s", 1000, false}, {"2.0 s", 2000, false}, {"overflow box", 0, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StationRun run;
        if (c.overflowBox) {
            ASSERT_TRUE(run.prepare(addFloodingStartupMacro));
            run.node.setEcho(false); // nothing is confirmed: the queue overflows
        } else {
            ASSERT_TRUE(run.prepare());
        }
        ASSERT_TRUE(run.start());
        if (c.overflowBox) {
            ASSERT_TRUE(waitUntil([&] { return run.errors().contains(kOverflow); }, 20000))
                << run.errors().toStdString();
            // The box is up, and the head still goes out on every tick.
            run.node.clearReceived();
            EXPECT_TRUE(waitUntil([&] { return run.node.received().size() >= 5 * 8; }, 3000))
                << run.errors().toStdString();
        } else {
            // Nothing can catch a signal before the program's first line runs: on
            // a loaded machine loading the libraries alone may take longer.
            ASSERT_TRUE(waitUntil([&] { return run.clock.elapsed() >= c.afterMs && run.catches(SIGTERM); },
                                  c.afterMs + 10000));
        }
        ASSERT_EQ(run.process.state(), QProcess::Running) << run.errors().toStdString();
        QElapsedTimer stopping;
        stopping.start();
        run.process.terminate();
        ASSERT_TRUE(run.waitForEnd(6000)) << run.errors().toStdString();
        EXPECT_LT(stopping.elapsed(), 6000);
        run.expectCleanExit();
    }
}

// SIGTERM while the start's comms set-up pauses between opening the port and
// greeting the node: the set-up goes no further, and the shutdown, run once
// the pause has unwound, still says goodbye on the open port. The station
// ends with 0 within 5 s.
TEST(StationProcess, SigtermDuringTheCommsSetUpsPauseAbandonsItAndSaysGoodbye) {
    StationRun run;
    ASSERT_TRUE(run.prepare());
    ASSERT_TRUE(run.start());
    // The port is open; the greeting follows 800 ms later.
    ASSERT_TRUE(waitUntil([&] { return run.errors().contains(QLatin1String("Initialise Comms")); }, 30000))
        << run.errors().toStdString();
    QElapsedTimer stopping;
    stopping.start();
    run.process.terminate();
    ASSERT_TRUE(run.waitForEnd(15000)) << run.errors().toStdString();
    EXPECT_LT(stopping.elapsed(), 5000);
    run.expectCleanExit();
    EXPECT_TRUE(run.errors().contains(QLatin1String("Comms set-up abandoned: Lumaroth is closing")))
        << run.errors().toStdString();
    const QRegularExpression goodbye(QStringLiteral("C\\d{6}"));
    EXPECT_TRUE(
        waitUntil([&] { return goodbye.match(QString::fromLatin1(run.node.received())).hasMatch(); }, 3000))
        << run.node.received().toHex(' ').toStdString();
    EXPECT_FALSE(run.node.received().contains("ZZ")) << run.node.received().toHex(' ').toStdString();
}

// A hang-up and an interrupt stop the station as SIGTERM does: the shutdown
// runs in order, the node hears the goodbye once, and the station ends with 0.
TEST(StationProcess, SighupAndSigintShutDownInOrderWithTheGoodbye) {
    const struct {
        const char* name;
        int signo;
    } cases[] = {{"SIGHUP", SIGHUP}, {"SIGINT", SIGINT}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StationRun run;
        ASSERT_TRUE(run.prepare());
        ASSERT_TRUE(run.start());
        ASSERT_TRUE(waitUntil([&] { return run.node.received().contains("ZZ"); }, 30000))
            << run.errors().toStdString();
        ASSERT_NO_FATAL_FAILURE(expectOrderlyStop(run, c.signo));
        EXPECT_TRUE(run.errors().contains(kShutDown)) << run.errors().toStdString();
    }
}

// Started as `nohup lumaroth &` (SIGHUP ignored) or as a background job of a
// shell script (SIGINT ignored), the station keeps the signal ignored: it
// outlives the terminal or script that started it and goes on at its work.
// SIGTERM still stops it in order.
TEST(StationProcess, ASignalIgnoredAtTheStartStaysIgnoredAndSigtermStillStops) {
    const struct {
        const char* name;
        int signo;
    } cases[] = {{"SIGHUP under nohup", SIGHUP}, {"SIGINT in a background job", SIGINT}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StationRun run;
        ASSERT_TRUE(run.prepare());
        run.ignoredAtStart = {c.signo};
        ASSERT_TRUE(run.start());
        ASSERT_TRUE(waitUntil([&] { return run.node.received().contains("ZZ"); }, 30000))
            << run.errors().toStdString();
        EXPECT_TRUE(run.ignores(c.signo));
        EXPECT_FALSE(run.catches(c.signo));
        EXPECT_TRUE(run.catches(SIGTERM));

        ASSERT_EQ(::kill(pid_t(run.process.processId()), c.signo), 0);
        // A report the node sends after the signal is decoded and logged: the
        // station took its turns after the signal came and is still at work.
        const QByteArray report = packet::make(0x1C, 5, 2, packet::kOpPresetReport, 0, 0, 0xFF);
        ASSERT_TRUE(run.node.send(report));
        const QString decoded = QString::fromLatin1(report.toHex(' ').toUpper());
        ASSERT_TRUE(waitUntil([&] { return run.errors().contains(decoded); }, 15000))
            << run.errors().toStdString();
        EXPECT_EQ(run.process.state(), QProcess::Running);
        EXPECT_FALSE(run.errors().contains(kShutDown)) << run.errors().toStdString();

        ASSERT_NO_FATAL_FAILURE(expectOrderlyStop(run, SIGTERM));
        EXPECT_TRUE(run.errors().contains(kShutDown)) << run.errors().toStdString();
    }
}

// Started as `lumaroth 2>&1 | tee station.log`, and the terminal hangs up:
// tee goes first, and every line the station writes from then on fails.
// That costs the lines, not the station: the hang-up shuts it down in order,
// it ends with 0 within 5 s and says goodbye to the node, and its shutdown
// entry is in the monitor log, the one log left.
TEST(StationProcess, ALogPipeWhoseReaderHasGoneCostsLinesNotTheOrderlyStop) {
    StationRun run;
    ASSERT_TRUE(run.prepare([](const QSqlDatabase& db) {
        execBound(db, QStringLiteral("UPDATE Config SET enablemonitorlog = ?"), {1});
    }));
    int pipe[2] = {-1, -1};
    ASSERT_EQ(::pipe2(pipe, O_CLOEXEC | O_NONBLOCK), 0);
    run.outputTo = pipe[1];
    const bool started = run.start();
    ::close(pipe[1]);
    if (!started)
        ::close(pipe[0]);
    ASSERT_TRUE(started);

    // tee: reads the log while the station starts.
    QByteArray teed;
    auto tee = [&] {
        char buf[4096];
        for (ssize_t n; (n = ::read(pipe[0], buf, sizeof buf)) > 0;)
            teed.append(buf, n);
    };
    const bool up = waitUntil(
        [&] {
            tee();
            return run.node.received().contains("ZZ");
        },
        30000);
    tee();
    ::close(pipe[0]); // tee has gone
    ASSERT_TRUE(up) << teed.toStdString();
    // The station's log did go into the pipe.
    ASSERT_TRUE(teed.contains("Initialise Comms")) << teed.toStdString();
    ASSERT_EQ(run.process.state(), QProcess::Running);

    ASSERT_NO_FATAL_FAILURE(expectOrderlyStop(run, SIGHUP));
    EXPECT_EQ(
        loggedField(run.ts->folder().monitorLogPath(), QLatin1String("Comments"), QStringLiteral("Shutdown"))
            .filter(kShutDown)
            .size(),
        1);
}

// A script that never lets the station's loop turn holds up neither a stop
// nor the goodbye: SIGTERM stops the script, and the station shuts down in
// order and ends with 0 within 5 s.
TEST(StationProcess, SigtermDuringAScriptThatNeverWaitsShutsDownInOrderWithin5s) {
    const struct {
        const char* name;
        const char* script;
    } cases[] = {
        {"a loop without end", "function main() { lr.sendRS232(''); while (true) {} }"},
        {"an 8 s loop",
         "function main() { lr.sendRS232(''); var t = Date.now(); while (Date.now() - t < 8000) {} }"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StationRun run;
        ASSERT_TRUE(run.prepare());
        ASSERT_TRUE(run.startWithScript(QString::fromLatin1(c.script)));
        ASSERT_TRUE(waitUntil([&] { return run.errors().contains(kScriptInside); }, 30000))
            << run.errors().toStdString();
        ASSERT_NO_FATAL_FAILURE(expectOrderlyStop(run, SIGTERM));
        const QString log = run.errors();
        EXPECT_TRUE(log.contains(QLatin1String("The station ended with 0"))) << log.toStdString();
        EXPECT_TRUE(log.contains(QLatin1String("Script stopped: Lumaroth is closing"))) << log.toStdString();
    }
}

// Run as a service, nobody can answer a refusal: its text goes to the log and
// the station ends at once with a code that tells the service manager it failed.
TEST(StationProcess, RefusalsAsAServiceGoToTheLogAndEndAtOnce) {
    struct Case {
        const char* name;
        const char* environment;
        const char* logged;
    } cases[] = {
        {"second copy", "INVOCATION_ID=0123456789abcdef",
         "Lumaroth is already running on this computer, you can not run two sessions"},
        {"main database", "NOTIFY_SOCKET=/nonexistent/notify",
         "Lumaroth could not locate the Master Database"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StationRun run;
        ASSERT_TRUE(run.prepare());
        QLockFile runningCopy(QDir(run.ts.root()).filePath(QStringLiteral("lumaroth.lock")));
        if (QLatin1String(c.name) == QLatin1String("second copy")) {
            ASSERT_TRUE(runningCopy.tryLock(0));
        } else {
            // Neither the database, nor a backup, nor a template to start one from.
            ASSERT_TRUE(QFile::remove(run.ts->PathtoDB()));
            QDir(run.ts->folder().backupFolder()).removeRecursively();
            QFile::remove(run.ts->folder().mainTemplate());
            ASSERT_TRUE(QDir().mkpath(run.ts->folder().mainTemplate()));
        }
        ASSERT_TRUE(run.start({QString::fromLatin1(c.environment)}));
        // A box waiting for an answer would keep the process up for good; the
        // bound only allows for a slow start on a loaded machine.
        ASSERT_TRUE(run.waitForEnd(15000)) << run.errors().toStdString();
        EXPECT_EQ(run.process.exitStatus(), QProcess::NormalExit);
        EXPECT_NE(run.process.exitCode(), 0);
        EXPECT_TRUE(run.errors().contains(QString::fromLatin1(c.logged))) << run.errors().toStdString();
    }
}
