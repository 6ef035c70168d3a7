#pragma once

#include <QByteArray>
#include <QFile>
#include <QList>

// The process's peak resident memory, to show that a reading stays within
// its bound whatever it was given.

// The peak resident memory in bytes since the last reset; -1 when unknown.
inline qint64 peakResident() {
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            return line.mid(6).trimmed().split(' ').front().toLongLong() * 1024;
    return -1;
}

// Brings the peak down to what the process holds now, so that what follows
// is measured alone (whatever earlier tests of the process took).
inline bool resetPeakResident() {
    QFile refs(QStringLiteral("/proc/self/clear_refs"));
    return refs.open(QIODevice::WriteOnly) && refs.write("5") == 1;
}
