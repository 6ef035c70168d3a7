#pragma once

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>

// The drawing processes this test program has started, as the kernel sees
// them: each is its child until it has been let go of.
struct DrawingChildren {
    int count = 0;   // those that exist, ended ones not yet let go of included
    int zombies = 0; // ended and not let go of
};

inline DrawingChildren drawingChildren() {
    DrawingChildren found;
    const QString self = QStringLiteral("/proc/%1/task").arg(QCoreApplication::applicationPid());
    for (const QString& task : QDir(self).entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile children(self + QLatin1Char('/') + task + QStringLiteral("/children"));
        if (!children.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& pid : children.readAll().split(' ')) {
            if (pid.trimmed().isEmpty())
                continue;
            QFile stat(QStringLiteral("/proc/%1/stat").arg(QString::fromLatin1(pid.trimmed())));
            if (!stat.open(QIODevice::ReadOnly))
                continue;
            // pid (comm) state ...: the name may hold blanks, so the state is read from its end.
            const QByteArray text = stat.readAll();
            const qsizetype open = text.indexOf('(');
            const qsizetype close = text.lastIndexOf(')');
            if (open < 0 || close < 0 || !text.mid(open + 1, close - open - 1).startsWith("lumaroth-pictur"))
                continue;
            ++found.count;
            if (text.mid(close + 2, 1) == "Z")
                ++found.zombies;
        }
    }
    return found;
}
