#pragma once

#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>

// The pids of this program's children as the kernel lists them, of every
// thread: those running, and those ended and not yet reaped.
inline QList<qint64> childPids() {
    QList<qint64> pids;
    const QString self = QStringLiteral("/proc/%1/task").arg(QCoreApplication::applicationPid());
    for (const QString& task : QDir(self).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(self + QLatin1Char('/') + task + QStringLiteral("/children"));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& pid : children.readAll().split(' '))
            if (!pid.trimmed().isEmpty())
                pids.append(pid.trimmed().toLongLong());
    }
    return pids;
}

// A process's /proc/<pid>/stat split into its fields after its name, which
// may hold blanks: the state first, then utime and stime at 11 and 12.
// Empty for one that is gone.
inline QList<QByteArray> statAfterName(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return {};
    const QByteArray text = stat.readAll();
    const qsizetype close = text.lastIndexOf(')');
    return close < 0 ? QList<QByteArray>() : text.mid(close + 2).split(' ');
}

// The children whose program is `program`, by the name the kernel keeps of
// it (its first 15 bytes).
inline QList<qint64> childPidsOf(const QByteArray& program) {
    QList<qint64> pids;
    for (const qint64 pid : childPids()) {
        QFile comm(QStringLiteral("/proc/%1/comm").arg(pid));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().startsWith(program.left(15)))
            pids.append(pid);
    }
    return pids;
}
