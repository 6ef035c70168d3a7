#pragma once

#include "core/Database.h"
#include "support/PtyNode.h"
#include "support/SqlExec.h"
#include "support/TempStation.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRegularExpression>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <csignal>
#include <functional>
#include <gtest/gtest.h>
#include <unistd.h>

// The station as an operator runs it: its own process on a prepared data
// folder, its serial port on a pseudo-terminal PC node.
class StationRun {
public:
    // Prepares the data folder with the node as the serial port; `prepare`
    // may add rows to the main database before the station starts.
    bool prepare(const std::function<void(const QSqlDatabase&)>& prepare = {}) {
        if (!node.isOpen() || !ts.prepareDatabasesOnPort(node.devicePath()))
            return false;
        if (prepare)
            prepare(ts->MainDb());
        ts->closeMainDb();
        return !::testing::Test::HasFatalFailure();
    }

    // Starts the station; `extra` adds to its environment (a service's variables).
    // Another `program` with its `arguments` may run the station instead.
    bool start(const QStringList& extra = {}, const QString& program = QStringLiteral(LUMAROTH_BINARY),
               const QStringList& arguments = {}) {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("LUMAROTH_HOME"), ts.root());
        env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        for (const QString& e : {QStringLiteral("NOTIFY_SOCKET"), QStringLiteral("INVOCATION_ID")})
            env.remove(e);
        for (const QString& pair : extra)
            env.insert(pair.section(QLatin1Char('='), 0, 0), pair.section(QLatin1Char('='), 1));
        process.setProcessEnvironment(env);
        if (!ignoredAtStart.isEmpty() || outputTo >= 0) {
            // Runs in the forked child just before the exec, where only
            // async-signal-safe calls belong.
            process.setChildProcessModifier([ignored = ignoredAtStart, output = outputTo] {
                for (const int signo : ignored) {
                    struct sigaction ignore = {};
                    ignore.sa_handler = SIG_IGN;
                    ::sigaction(signo, &ignore, nullptr);
                }
                if (output >= 0) {
                    ::dup2(output, STDOUT_FILENO);
                    ::dup2(output, STDERR_FILENO);
                }
            });
        }
        process.setProgram(program);
        process.setArguments(arguments);
        QObject::connect(&process, &QProcess::readyReadStandardError,
                         [this] { m_errors += QString::fromLocal8Bit(process.readAllStandardError()); });
        clock.start();
        process.start();
        return process.waitForStarted(10000);
    }

    // Starts this test program as a station that runs `script` from its
    // script box once it is up (StationProcessChild.DISABLED_RunsAScript), its
    // scripts held to `holdLimitMs` (0 keeps the station's own limit).
    bool startWithScript(const QString& script, int holdLimitMs = 0) {
        process.setStandardOutputFile(QProcess::nullDevice());
        return start({QStringLiteral("LUMAROTH_CHILD_SCRIPT=") + script,
                      QStringLiteral("LUMAROTH_CHILD_HOLD_MS=%1").arg(holdLimitMs),
                      QStringLiteral("GTEST_FILTER=StationProcessChild.DISABLED_RunsAScript"),
                      QStringLiteral("GTEST_ALSO_RUN_DISABLED_TESTS=1")},
                     QCoreApplication::applicationFilePath());
    }

    // Waits until the process has ended; false when it is still running after `ms`.
    bool waitForEnd(int ms) {
        const bool ended = waitUntil([&] { return process.state() == QProcess::NotRunning; }, ms);
        m_errors += QString::fromLocal8Bit(process.readAllStandardError());
        if (!ended) {
            process.kill();
            process.waitForFinished(5000);
        }
        return ended;
    }

    // Whether the process has its own handler for `signo` (yet), and whether
    // it ignores it, as the kernel tells.
    bool catches(int signo) const { return signalSet("SigCgt:") & (1ULL << (signo - 1)); }
    bool ignores(int signo) const { return signalSet("SigIgn:") & (1ULL << (signo - 1)); }

    // What the station wrote to its log so far.
    QString errors() {
        m_errors += QString::fromLocal8Bit(process.readAllStandardError());
        return m_errors;
    }

    void expectCleanExit() {
        const QString log = errors();
        EXPECT_EQ(process.exitStatus(), QProcess::NormalExit) << log.toStdString();
        EXPECT_EQ(process.exitCode(), 0) << log.toStdString();
        EXPECT_FALSE(log.contains(QLatin1String("AddressSanitizer"))) << log.toStdString();
        EXPECT_FALSE(log.contains(QLatin1String("runtime error"))) << log.toStdString();
        for (const QString& path : {ts->PathtoDB(), ts->folder().monitorLogPath()}) {
            if (QFileInfo::exists(path)) {
                EXPECT_TRUE(db::isSound(path)) << path.toStdString();
            }
        }
    }

    // How whoever starts the station sets up its process, before start():
    // signals it starts with ignored (SIGHUP under nohup, SIGINT in a shell
    // script's background job), and a descriptor both its outputs go to (a
    // pipe to a logger such as tee) instead of to this test, which then
    // reads none of its log.
    QList<int> ignoredAtStart;
    int outputTo = -1;

    PtyNode node;
    TempStation ts;
    QTemporaryDir config;
    QProcess process;
    QElapsedTimer clock;

private:
    // One line of /proc/<pid>/status as a set of signals: bit n-1 is signal n.
    qulonglong signalSet(const char* field) const {
        QFile status(QStringLiteral("/proc/%1/status").arg(process.processId()));
        if (!status.open(QIODevice::ReadOnly))
            return 0;
        for (const QByteArray& line : status.readAll().split('\n')) {
            if (line.startsWith(field)) {
                bool ok = false;
                const qulonglong set = line.mid(qsizetype(qstrlen(field))).trimmed().toULongLong(&ok, 16);
                return ok ? set : 0;
            }
        }
        return 0;
    }

    QString m_errors;
};

// How often the station's goodbye, "C" and the time, is in what the node received.
inline int goodbyes(const QByteArray& received) {
    return int(QString::fromLatin1(received).count(QRegularExpression(QStringLiteral("C\\d{6}"))));
}

// Stops `run` with `signo` as a service manager or a terminal does: the
// station ends within 5 s with 0 and says goodbye to the node once.
inline void expectOrderlyStop(StationRun& run, int signo) {
    run.node.clearReceived();
    QElapsedTimer stopping;
    stopping.start();
    ASSERT_EQ(::kill(pid_t(run.process.processId()), signo), 0);
    ASSERT_TRUE(run.waitForEnd(15000)) << run.errors().right(5000).toStdString();
    EXPECT_LT(stopping.elapsed(), 5000);
    run.expectCleanExit();
    // The station has ended: once every byte it wrote is in, nothing more can come.
    ASSERT_TRUE(run.node.readAllWrittenSoFar());
    EXPECT_EQ(goodbyes(run.node.received()), 1) << run.node.received().toHex(' ').toStdString();
}

// One field ("Comments", "Hexstring") of the monitor-log entries from
// `origin`, oldest first, read from the file of a station as any other reader
// would (a write-ahead log a killed station left behind is taken in).
inline QStringList loggedField(const QString& path, QLatin1String field, const QString& origin) {
    QStringList values;
    const QString name = db::uniqueConnectionName(QStringLiteral("eventlog"));
    QString error;
    if (!db::open(path, name, &error, db::Check::None)) {
        ADD_FAILURE() << path.toStdString() << ": " << error.toStdString();
        return values;
    }
    {
        QSqlQuery q(QSqlDatabase::database(name, false));
        q.prepare(QStringLiteral("SELECT %1 FROM EventLog WHERE Origin = ? ORDER BY ID").arg(field));
        q.addBindValue(origin);
        if (q.exec()) {
            while (q.next())
                values << q.value(0).toString();
        } else {
            ADD_FAILURE() << q.lastError().text().toStdString();
        }
    }
    db::close(name);
    return values;
}
