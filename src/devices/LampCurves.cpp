/*
 * Keeps the entered load points of a lamp type and the straight-line curve derived from them.
 * Entering a point writes it and then recomputes the whole curve inside one transaction, so points
 * and curve change together or not at all. Readers take the curve as stored, and chartValues lays
 * it out as a fixed array for a chart. Storing the first point or deleting one touches the points
 * table alone, so the curve follows at the next entry.
 */
#include "devices/LampCurves.h"

#include "core/BoundQuery.h"
#include "core/SqlErrors.h"
#include "core/TransactionGuard.h"

#include <QSqlError>
#include <QSqlQuery>

#include <cmath>

// A failed query gives the same empty list as a lamp type without points.
QList<LampCurves::Point> LampCurves::points(qint64 lamp) const {
    QList<Point> out;
    QSqlQuery q(db());
    if (!db::runBound(
            q,
            QStringLiteral("SELECT PowerPercentage, Load FROM LampProperties WHERE LampFitting_ID = ? "
                           "ORDER BY PowerPercentage DESC, LampProperty_ID"),
            {lamp}))
        return out;
    while (q.next())
        out.append({q.value(0), q.value(1)});
    return out;
}

// Test and insert are one statement, so a type that already has points gets no extra one. False
// has two meanings: with `error` untouched the type already had points, with text in it the insert
// failed.
bool LampCurves::storeFirstPoint(qint64 lamp, QString* error) {
    QSqlQuery q(db());
    if (db::runBound(q,
                     QStringLiteral("INSERT INTO LampProperties (LampFitting_ID, PowerPercentage, Load) "
                                    "SELECT ?, 0, 0 WHERE NOT EXISTS (SELECT 1 FROM LampProperties WHERE "
                                    "LampFitting_ID = ?)"),
                     {lamp, lamp}))
        return q.numRowsAffected() > 0;
    if (error)
        *error = db::sqlErrorText(q.lastError());
    return false;
}

// The range test is written as a negated "inside" so that a NaN, which fails every comparison, is
// refused too.
LampCurves::Result LampCurves::enterPoint(qint64 lamp, double percentage, double load, QString* error) {
    // The curve has a value for each whole percent and the chart room for
    // 0 to 100 only.
    if (!(percentage >= 0 && percentage <= 100))
        return Result::OutOfRange;
    // Declared before the guard and so destroyed after it: the guard's callback writes into this
    // string.
    QString reason;
    TransactionGuard transaction(db(), QStringLiteral("Entering a load point"),
                                 [&reason](const QString& text) { reason = text; });
    const auto failed = [&](const QString& text) {
        transaction.rollback(text);
        if (error)
            *error = reason;
        return Result::Failed;
    };
    if (!transaction.isOpen()) {
        if (error)
            *error = reason;
        return Result::Failed;
    }
    QSqlQuery q(db());
    if (!db::runBound(q,
                      QStringLiteral("UPDATE LampProperties SET Load = ? WHERE LampFitting_ID = ? AND "
                                     "PowerPercentage = ?"),
                      {load, lamp, percentage}))
        return failed(db::sqlErrorText(q.lastError()));
    // No row updated means the level is new. Levels are matched as entered, not rounded: 12.5 and
    // 12 are two points here, although both count as level 12 in the curve.
    if (q.numRowsAffected() == 0 &&
        !db::runBound(q,
                      QStringLiteral("INSERT INTO LampProperties (LampFitting_ID, PowerPercentage, Load) "
                                     "VALUES (?, ?, ?)"),
                      {lamp, percentage, load}))
        return failed(db::sqlErrorText(q.lastError()));
    QString rebuildError;
    if (!rebuild(lamp, &rebuildError))
        return failed(rebuildError);
    if (!transaction.commit()) {
        if (error)
            *error = reason;
        return Result::Failed;
    }
    return Result::Stored;
}

// Deletes the old curve before it writes the new one, so it must run inside the caller's
// transaction. `error` must not be null: a failure writes to it unchecked.
bool LampCurves::rebuild(qint64 lamp, QString* error) {
    QSqlQuery q(db());
    const auto fail = [&] {
        *error = db::sqlErrorText(q.lastError());
        return false;
    };
    if (!db::runBound(q, QStringLiteral("DELETE FROM LampInterpolations WHERE LampFitting_ID = ?"), {lamp}))
        return fail();
    if (!db::runBound(
            q,
            QStringLiteral("SELECT PowerPercentage, Load FROM LampProperties WHERE LampFitting_ID = ? "
                           "ORDER BY PowerPercentage DESC, LampProperty_ID"),
            {lamp}))
        return fail();
    // The levels round half to even, and the loads are single precision
    // throughout, as the curve has always been computed.
    QList<std::pair<int, float>> points;
    while (q.next()) {
        const double level = std::nearbyint(q.value(0).toDouble());
        // Points stored before levels were checked may lie outside the
        // curve's range; they take no part in it.
        if (level >= 0 && level <= 100)
            points.append({int(level), float(q.value(1).toDouble())});
    }
    // Ends the SELECT before the same query object is prepared again for the inserts.
    q.finish();
    if (points.isEmpty())
        return true;
    if (!q.prepare(QStringLiteral("INSERT INTO LampInterpolations (LampFitting_ID, InterpolatedPercentage, "
                                  "InterpolatedLevel) VALUES (?, ?, ?)")))
        return fail();
    int previousLevel = points.first().first;
    float previousLoad = points.first().second;
    // Points 100 % = 2 and 50 % = 1 give a span of 50 and a step of 0.02, so k = 0 to 50 writes
    // levels 50 to 100, with level 60 as 10 * 0.02 + 1 = 1.2. The first point has none above it
    // and writes nothing, so a single point leaves the curve empty. A level equal to the previous
    // one writes nothing either, but its load starts the next segment.
    for (const auto& [level, load] : points) {
        if (level < previousLevel) {
            const int span = previousLevel - level;
            const float difference = previousLoad - load;
            const float step = difference / float(span);
            for (int k = 0; k <= span; ++k) {
                const float value = float(double(k) * double(step) + double(load));
                // Values bind by position, in the order of the INSERT's columns; each exec starts
                // the positions over for the next row.
                q.addBindValue(lamp);
                q.addBindValue(level + k);
                q.addBindValue(double(value));
                if (!q.exec())
                    return fail();
            }
        }
        previousLevel = level;
        previousLoad = load;
    }
    return true;
}

// True means that the statement ran, even when no row matched. The curve rows are left alone.
bool LampCurves::deletePoint(qint64 lamp, const QVariant& percentage, QString* error) {
    QSqlQuery q(db());
    if (db::runBound(
            q, QStringLiteral("DELETE FROM LampProperties WHERE LampFitting_ID = ? AND PowerPercentage = ?"),
            {lamp, percentage}))
        return true;
    if (error)
        *error = db::sqlErrorText(q.lastError());
    return false;
}

// An empty list means either that no curve is stored or that the query failed.
QList<LampCurves::Interpolated> LampCurves::interpolations(qint64 lamp) const {
    QList<Interpolated> out;
    QSqlQuery q(db());
    // A point between two others is written by both of its segments, and
    // their loads may differ in the last bit: it shows once, with the load
    // of the point itself (the first row written for it).
    if (!db::runBound(
            q,
            QStringLiteral("SELECT InterpolatedPercentage, InterpolatedLevel FROM LampInterpolations "
                           "WHERE LampInterpolations_ID IN (SELECT MIN(LampInterpolations_ID) FROM "
                           "LampInterpolations WHERE LampFitting_ID = ? GROUP BY "
                           "InterpolatedPercentage) ORDER BY InterpolatedPercentage"),
            {lamp}))
        return out;
    while (q.next())
        out.append({q.value(0).toInt(), q.value(1).toDouble()});
    return out;
}

// Loads are placed by position, not by percentage: curve[0] goes to index 1, and at most 105 loads
// fit. A curve from 0 to 100 % fills indexes 1 to 101, and the rest keep the 0 that `values{}`
// gives them.
LampCurves::ChartValues LampCurves::chartValues(const QList<Interpolated>& curve) {
    ChartValues values{};
    for (int i = 0; i < curve.size() && i + 1 < kChartValues; ++i)
        values[size_t(i) + 1] = float(curve[i].load);
    return values;
}
