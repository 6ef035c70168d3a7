#pragma once

#include "core/Database.h"
#include "support/PtyNode.h"
#include "support/SqlExec.h"
#include "support/TempStation.h"
#include "support/WaitUntil.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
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
        if (!node.isOpen() || !ts.prepareDatabases())
            return false;
        execBound(ts->MainDb(), QStringLiteral("UPDATE Comms SET comport = ?, useTCP = 0"),
                  {node.devicePath()});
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
