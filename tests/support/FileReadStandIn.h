#pragma once

#include "core/FileService.h"
#include "fileread/FileReadProtocol.h"
#include "support/ChildProcesses.h"
#include "support/StandInPrograms.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <csignal>
#include <sys/types.h>

// A file-reading program played by a shell script named as the real one,
// for what the real one cannot be made to do on demand. Over a path that
// holds "slow" it never answers, as a process reading a share that has
// stopped answering, and ends when killed. Over a path that holds "stuck" it
// does not end on the SIGTERM that a test's service sends in place of
// SIGKILL either: it plays a process held in the kernel (nothing can make a
// process ignore SIGKILL; one held in the kernel merely does not act on it
// yet), and ends when the test kills it, as such a process does once its
// share answers. Any other request is handed to the real program. Each
// stand-in that hangs writes its pid to "held" in `dir` once it is ready to
// be killed as it will be (fileReadStandInsHeld()).
inline QString fileReadStandIn(const QString& dir) {
    const QByteArray real = QFile::encodeName(FileService::defaultProgram());
    const QByteArray held =
        "echo $$ >> '" + QFile::encodeName(QDir(dir).filePath(QStringLiteral("held"))) + "'\n";
    const QByteArray script = "case \"$2\" in\n"
                              "  *stuck*) trap '' TERM\n" +
                              held +
                              "    while kill -0 $PPID 2>/dev/null; do sleep 1 >/dev/null 2>&1; done\n"
                              "    exit 0 ;;\n"
                              "  *slow*) " +
                              held +
                              "    while :; do sleep 1 >/dev/null 2>&1; done ;;\n"
                              "  *mute*) exit 0 ;;\n"
                              "  *once*) [ -e \"$2.lost\" ] || { : > \"$2.lost\"; exit 0; } ;;\n"
                              "esac\n"
                              "exec '" +
                              real + "' \"$@\"\n";
    return writeShellProgram(dir, QLatin1String(fileread::kProgramName), script);
}

// How many stand-ins in `dir` have started to hang.
inline int fileReadStandInsHeld(const QString& dir) {
    QFile f(QDir(dir).filePath(QStringLiteral("held")));
    return f.open(QIODevice::ReadOnly) ? int(f.readAll().count('\n')) : 0;
}

// The pids of the file-reading processes (stand-ins included) that this test
// program has started and not yet let go of: every child whose name is the
// program's.
inline QList<qint64> fileReadChildPids() {
    return childPidsOf(QByteArray(fileread::kProgramName));
}

// Ends every file-reading process this test program has started, as a share
// that answers at last ends those it held.
inline void killFileReadChildren() {
    for (const qint64 pid : fileReadChildPids())
        ::kill(pid_t(pid), SIGKILL);
}
