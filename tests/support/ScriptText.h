#pragma once

#include <QByteArray>
#include <QString>

// A packet text as a script writes it in its code: a string literal's body of
// one character per byte, each as \xNN.
inline QString jsBytes(const QByteArray& bytes) {
    QString out;
    for (const char b : bytes)
        out += QStringLiteral("\\x%1").arg(int(quint8(b)), 2, 16, QLatin1Char('0'));
    return out;
}
