/*
 * Gives googletest PrintTo overloads for QString, QStringList and QDateTime, which it calls to
 * print the operands of a failed comparison.
 */
#pragma once

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <ostream>

// Readable failure output for Qt texts, control characters shown escaped,
// and for moments.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"';
    for (const QChar c : s) {
        if (c == QLatin1Char('\r'))
            *os << "\\r";
        else if (c == QLatin1Char('\n'))
            *os << "\\n";
        else if (c.unicode() < 32)
            *os << "\\x" << std::hex << int(c.unicode()) << std::dec;
        else
            *os << QString(c).toStdString();
    }
    *os << '"';
}
inline void PrintTo(const QStringList& l, std::ostream* os) {
    *os << '{';
    for (qsizetype i = 0; i < l.size(); ++i) {
        if (i)
            *os << ", ";
        // Elements go through the QString overload, so a list shows quotes and escaped control
        // characters too, and an empty string still shows as "".
        PrintTo(l[i], os);
    }
    *os << '}';
}
inline void PrintTo(const QDateTime& t, std::ostream* os) {
    *os << t.toString(Qt::ISODateWithMs).toStdString();
}
