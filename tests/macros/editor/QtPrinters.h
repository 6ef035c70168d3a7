/*
 * GoogleTest picks up these overloads by argument type when it prints compared values.
 */
#pragma once

#include <QString>
#include <QStringList>
#include <ostream>

// Readable failure output for Qt's strings.
inline void PrintTo(const QString& s, std::ostream* os) {
    *os << '"' << s.toStdString() << '"';
}
// Items are unquoted: "a", "b" gives [a|b], the same as one item "a|b".
inline void PrintTo(const QStringList& l, std::ostream* os) {
    *os << '[' << l.join(QStringLiteral("|")).toStdString() << ']';
}
