#pragma once

#include "support/SqlExec.h"

#include <QSqlDatabase>
#include <QString>

// Rows of the lamp tables written straight into a station's main database.
namespace lamprows {

inline qint64 lampType(const QSqlDatabase& db, const QString& description, double watts) {
    return insertBound(
        db, QStringLiteral("INSERT INTO LampFittings (LampDescription, RatedWattage) VALUES (?, ?)"),
        {description, watts});
}

inline void lamps(const QSqlDatabase& db, int area, int channel, int number, qint64 type) {
    insertBound(db,
                QStringLiteral("INSERT INTO LampFittingsonChannel (Area, Channel, Number, LampFitting_ID) "
                               "VALUES (?, ?, ?, ?)"),
                {area, channel, number, type});
}

} // namespace lamprows
