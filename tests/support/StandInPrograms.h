#pragma once

#include "support/WaitUntil.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QString>

// Helper programs played by shell scripts, for what the real ones cannot be
// made to do on demand, and a process that plays one the kernel holds.

// Writes a shell script of `body` as the program `name` in `dir`, which only
// its owner may run. Returns its path; empty when it could not be written.
inline QString writeShellProgram(const QString& dir, const QString& name, const QByteArray& body) {
    const QString path = QDir(dir).filePath(name);
    const QByteArray script = "#!/bin/sh\n" + body;
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(script) != script.size())
        return QString();
    f.close();
    QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    return path;
}

// A line of a script that writes `raw` as it stands (printf's octal escapes).
inline QByteArray printfLine(const QByteArray& raw) {
    QByteArray out = "printf '";
    for (const char c : raw)
        out += '\\' + QByteArray::number(quint8(c), 8);
    return out + "'\n";
}

// A shell that does not end on the SIGTERM a reaper is told to end it with,
// as a process held in the kernel by a share that stopped answering does not
// end on any signal. It ends when the test kills it, as such a process does
// once its share answers. Held once it says so: a SIGTERM before its trap
// would end it. Its owner deletes it; a reaper it is handed to does.
inline QProcess* heldShell() {
    auto* p = new QProcess();
    p->start(QStringLiteral("/bin/sh"),
             {QStringLiteral("-c"), QStringLiteral("trap '' TERM; echo held; while :; do sleep 1; done")});
    if (!p->waitForStarted(10000) || !waitUntil([p] { return p->canReadLine(); }, 20000)) {
        delete p;
        return nullptr;
    }
    return p;
}
