#include "app/SignalRelay.h"
#include "app/StationMain.h"
#include "app/StationRun.h"
#include "app/StationWindow.h"
#include "config/ConfigForm.h"
#include "config/Configuration.h"
#include "core/DataFolder.h"
#include "core/ProgramStart.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTimer>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/types.h>
#include <unistd.h>

namespace {

// The station run as its own process by this test executable: the run below,
// chosen through the environment (which a restarted copy inherits), whose
// copies write their process ids and arguments on start and their exit codes
// at the end into the data folder. The arguments mean nothing to the run:
// they show what a restarted copy is given.
const QStringList kArguments{QStringLiteral("--restart-marker"), QStringLiteral("two words")};

QString startedFile(const QString& root) {
    return QDir(root).filePath(QStringLiteral("started.txt"));
}
QString endedFile(const QString& root, qint64 pid) {
    return QDir(root).filePath(QStringLiteral("ended-%1.txt").arg(pid));
}
// What the copies write: the first copy's pipes end with it, so the copies
// share files that outlive them.
QString logFile(const QString& root) {
    return QDir(root).filePath(QStringLiteral("copies.log"));
}
QString copiesLog(const QString& root) {
    QFile f(logFile(root));
    return f.open(QIODevice::ReadOnly) ? QString::fromLocal8Bit(f.readAll()) : QString();
}
QString pressOkFile(const QString& root) {
    return QDir(root).filePath(QStringLiteral("press-ok"));
}

struct Copy {
    qint64 pid = 0;
    QStringList arguments;
};

QList<Copy> startedCopies(const QString& root) {
    QList<Copy> copies;
    QFile f(startedFile(root));
    if (f.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : f.readAll().split('\n')) {
            if (line.isEmpty())
                continue;
            QList<QByteArray> fields = line.split('\x1f');
            Copy c;
            c.pid = fields.takeFirst().toLongLong();
            for (const QByteArray& a : fields)
                c.arguments << QString::fromLocal8Bit(a);
            copies << c;
        }
    }
    return copies;
}

// The arguments this process was started with, before anything took some out.
QStringList ownArguments() {
    QFile cmdline(QStringLiteral("/proc/self/cmdline"));
    if (!cmdline.open(QIODevice::ReadOnly))
        return {};
    QList<QByteArray> parts = cmdline.readAll().split('\0');
    if (!parts.isEmpty() && parts.last().isEmpty())
        parts.removeLast();
    QStringList arguments;
    for (qsizetype i = 1; i < parts.size(); ++i)
        arguments << QString::fromLocal8Bit(parts[i]);
    return arguments;
}

QString endedCode(const QString& root, qint64 pid) {
    QFile f(endedFile(root, pid));
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll().trimmed()) : QString();
}

// A process that is gone or only waits to be reaped.
bool processGone(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return true;
    const QByteArray text = stat.readAll();
    const int close = text.lastIndexOf(')');
    return close < 0 || text.mid(close + 2, 1) == "Z";
}

// Copies this test started beyond its own child are ended whatever happens.
struct StrayCopies {
    QString root;
    qint64 own = 0;
    ~StrayCopies() {
        for (const Copy& c : startedCopies(root)) {
            if (c.pid != own && !processGone(c.pid))
                ::kill(pid_t(c.pid), SIGKILL);
        }
    }
};

bool runChild(StationRun& run, const QStringList& environment) {
    QStringList extra = environment;
    extra << QStringLiteral("LUMAROTH_RESTART_CHILD=1")
          << QStringLiteral("GTEST_FILTER=StationRestartChild.DISABLED_Run")
          << QStringLiteral("GTEST_ALSO_RUN_DISABLED_TESTS=1");
    QFile press(pressOkFile(run.ts.root()));
    if (!press.open(QIODevice::WriteOnly))
        return false;
    press.close();
    run.process.setStandardOutputFile(logFile(run.ts.root()), QIODevice::Append);
    run.process.setStandardErrorFile(logFile(run.ts.root()), QIODevice::Append);
    return run.start(extra, QCoreApplication::applicationFilePath(), kArguments);
}

} // namespace

// Not a test of its own: the station as the tests below run it, once for each copy.
TEST(StationRestartChild, DISABLED_Run) {
    if (!qEnvironmentVariableIsSet("LUMAROTH_RESTART_CHILD"))
        GTEST_SKIP() << "runs only as the child of a restart test";
    SignalRelay::install();
    const QString root = DataFolder::defaultRoot();
    const QStringList arguments = ownArguments();
    const int code = runStation(arguments, [root, arguments](StationWindow& station) {
        QFile started(startedFile(root));
        ASSERT_TRUE(started.open(QIODevice::Append));
        QByteArray line = QByteArray::number(qint64(::getpid()));
        for (const QString& a : arguments)
            line += '\x1f' + a.toLocal8Bit();
        started.write(line + '\n');
        started.close();
        // The first copy's operator changes nothing and presses OK.
        if (!QFile::remove(pressOkFile(root)))
            return;
        QTimer::singleShot(0, [&station] {
            ConfigForm* form = station.configuration()->configForm();
            form->show();
            form->findChild<QPushButton*>(QStringLiteral("PWDokButton"))->click();
            form->findChild<QPushButton*>(QStringLiteral("OkButton"))->click();
        });
    });
    QFile ended(endedFile(root, ::getpid()));
    ASSERT_TRUE(ended.open(QIODevice::WriteOnly));
    ended.write(QByteArray::number(code));
}

// Started from a desktop, the station that was ended by the configuration's
// OK comes back by itself, as a new process that runs until it is stopped.
TEST(StationRestart, FromADesktopTheStationStartsItselfAgainAfterOk) {
    StationRun run;
    ASSERT_TRUE(run.prepare());
    StrayCopies strays{run.ts.root()};
    ASSERT_TRUE(runChild(run, {}));
    strays.own = run.process.processId();

    ASSERT_TRUE(run.waitForEnd(60000)) << copiesLog(run.ts.root()).toStdString();
    EXPECT_EQ(run.process.exitCode(), 0) << copiesLog(run.ts.root()).toStdString();
    EXPECT_EQ(endedCode(run.ts.root(), strays.own), QStringLiteral("0"));
    EXPECT_TRUE(copiesLog(run.ts.root()).contains(QLatin1String("Lumaroth starts again as process")))
        << copiesLog(run.ts.root()).toStdString();

    // The new copy gets the single-instance lock and the port, and is up.
    ASSERT_TRUE(waitUntil([&] { return startedCopies(run.ts.root()).size() >= 2; }, 60000))
        << copiesLog(run.ts.root()).toStdString();
    const QList<Copy> copies = startedCopies(run.ts.root());
    ASSERT_EQ(copies.size(), 2);
    EXPECT_EQ(copies[0].pid, strays.own);
    const qint64 again = copies[1].pid;
    EXPECT_NE(again, strays.own);
    // Started the way the first copy was.
    EXPECT_EQ(copies[0].arguments, kArguments);
    EXPECT_EQ(copies[1].arguments, kArguments);
    EXPECT_FALSE(processGone(again));
    // Each copy greets the node once it has opened the port.
    EXPECT_TRUE(waitUntil([&] { return run.node.received().count("ZZ") >= 2; }, 30000))
        << "the new copy does not greet the node";

    // It stops in order like any station.
    ASSERT_EQ(::kill(pid_t(again), SIGTERM), 0);
    ASSERT_TRUE(waitUntil([&] { return !endedCode(run.ts.root(), again).isEmpty(); }, 30000));
    EXPECT_EQ(endedCode(run.ts.root(), again), QStringLiteral("0"));
    EXPECT_TRUE(waitUntil([&] { return processGone(again); }, 30000));
    EXPECT_EQ(startedCopies(run.ts.root()).size(), 2);
}

// Under a service manager the station only ends, with the code that has the
// service start it again; it starts no copy of its own.
TEST(StationRestart, UnderAServiceManagerTheStationOnlyEndsForTheServiceToRestart) {
    StationRun run;
    ASSERT_TRUE(run.prepare());
    StrayCopies strays{run.ts.root()};
    ASSERT_TRUE(runChild(run, {QStringLiteral("INVOCATION_ID=0123456789abcdef")}));
    strays.own = run.process.processId();

    ASSERT_TRUE(run.waitForEnd(60000)) << copiesLog(run.ts.root()).toStdString();
    EXPECT_EQ(endedCode(run.ts.root(), strays.own), QString::number(ProgramStart::kRestartExitCode));
    EXPECT_FALSE(copiesLog(run.ts.root()).contains(QLatin1String("starts again")))
        << copiesLog(run.ts.root()).toStdString();
    // A copy of its own would have been started, and said so, before the end.
    const QList<Copy> copies = startedCopies(run.ts.root());
    ASSERT_EQ(copies.size(), 1);
    EXPECT_EQ(copies[0].pid, strays.own);
}
