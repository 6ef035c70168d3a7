/*
 * Reads and changes the catalogue of lamp types, one statement per change. Callers name a type by
 * its description, and an edit turns that into the key first, so that a rename keeps the row. Add
 * and edit share the same checks on their input and the same translation of database errors into a
 * Result.
 */
#include "devices/LampStore.h"

#include "core/BoundQuery.h"
#include "core/SqlErrors.h"

#include <QSqlError>
#include <QSqlQuery>

QList<LampStore::LampType> LampStore::lampTypes() const {
    QList<LampType> out;
    QSqlQuery q(db());
    if (!db::runBound(q, QStringLiteral("SELECT LampFitting_ID, LampDescription, RatedWattage FROM "
                                        "LampFittings ORDER BY LampDescription, LampFitting_ID")))
        return out;
    while (q.next())
        out.append({q.value(0).toLongLong(), q.value(1).toString(), q.value(2)});
    return out;
}

// Nothing comes back both when no type matches and when the query fails. If several rows match,
// the lowest key wins.
std::optional<qint64> LampStore::find(const QString& description) const {
    QSqlQuery q(db());
    if (!db::runBound(q,
                      QStringLiteral("SELECT LampFitting_ID FROM LampFittings WHERE LampDescription = ? "
                                     "ORDER BY LampFitting_ID LIMIT 1"),
                      {description}) ||
        !q.next())
        return std::nullopt;
    return q.value(0).toLongLong();
}

// A duplicate is told by its Result alone and leaves `error` untouched; the caller words that
// message. Other errors give their text, if a string was passed.
LampStore::Result LampStore::failure(const QSqlError& e, QString* error) const {
    if (db::sqlErrorNumber(e) == db::kDuplicateValue)
        return Result::Duplicate;
    if (error)
        *error = db::sqlErrorText(e);
    return Result::Failed;
}

LampStore::Result LampStore::add(const QString& typed, double wattage, QString* error) {
    // Blanks at the ends would make a second type that lists as the first.
    const QString description = typed.trimmed();
    // Written as "not above 0" so that a NaN is ignored along with 0 and negative values.
    if (description.isEmpty() || !(wattage > 0))
        return Result::Ignored;
    QSqlQuery q(db());
    if (db::runBound(q,
                     QStringLiteral("INSERT INTO LampFittings (LampDescription, RatedWattage) VALUES (?, ?)"),
                     {description, wattage}))
        return Result::Stored;
    return failure(q.lastError(), error);
}

// The new values are checked before the old type is looked up, so empty input gives Ignored even
// when the old type is gone. `oldDescription` is used exactly as passed, without trimming.
LampStore::Result LampStore::edit(const QString& oldDescription, const QString& typed, double wattage,
                                  QString* error) {
    const QString description = typed.trimmed();
    if (description.isEmpty() || !(wattage > 0))
        return Result::Ignored;
    const std::optional<qint64> id = find(oldDescription);
    if (!id)
        return Result::NotFound;
    QSqlQuery q(db());
    if (db::runBound(
            q,
            QStringLiteral(
                "UPDATE LampFittings SET LampDescription = ?, RatedWattage = ? WHERE LampFitting_ID = ?"),
            {description, wattage, *id}))
        return Result::Stored;
    return failure(q.lastError(), error);
}

// True means that the statement ran, even if no row had this description.
bool LampStore::remove(const QString& description, QString* error) {
    QSqlQuery q(db());
    if (db::runBound(q, QStringLiteral("DELETE FROM LampFittings WHERE LampDescription = ?"), {description}))
        return true;
    if (error)
        *error = db::sqlErrorText(q.lastError());
    return false;
}
