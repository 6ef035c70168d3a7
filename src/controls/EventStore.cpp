/*
 * Reads and writes the rows of Events, and reads macros and custom codes as pairs of name and key
 * for the editor's lists. A caller takes a macro's or code's key from those lists and hands it
 * back to save(), while events themselves are found by name. The store keeps no rows between
 * calls, so each method asks the database afresh. Error strings are written only when there is
 * something to report and are not cleared on success, so a caller that reuses one must empty it
 * first.
 */
#include "controls/EventStore.h"

#include "core/BoundQuery.h"
#include "core/SqlErrors.h"

#include <QSqlError>
#include <QSqlQuery>

namespace {

// The out string is optional: a caller that passes null still learns of a failure from the empty
// or failed result.
void setText(QString* out, const QString& text) {
    if (out)
        *out = text;
}

// The statement must select the name first and the integer key second, since the columns are read
// by position. An empty list can mean an empty table or a failed query; only `error` tells them
// apart.
QList<NamedKey> namedKeys(const QSqlDatabase& db, const QString& sql, QString* error) {
    QList<NamedKey> out;
    QSqlQuery q(db);
    if (!db::runBound(q, sql)) {
        setText(error, db::sqlErrorText(q.lastError()));
        return out;
    }
    while (q.next())
        out.append({q.value(0).toString(), q.value(1).toLongLong()});
    return out;
}

// An absent value becomes a Null variant, while a present 0 stays 0, so area 0 is not lost.
QVariant nullable(const auto& value) {
    return value ? QVariant(*value) : QVariant();
}

} // namespace

QStringList EventStore::eventNames(QString* error) const {
    QStringList out;
    QSqlQuery q(db());
    if (!db::runBound(q, QStringLiteral("SELECT EventName FROM Events ORDER BY Event_ID"))) {
        setText(error, db::sqlErrorText(q.lastError()));
        return out;
    }
    while (q.next())
        out << q.value(0).toString();
    return out;
}

QList<NamedKey> EventStore::macros(QString* error) const {
    return namedKeys(db(), QStringLiteral("SELECT Macro, Macro_ID FROM Macros ORDER BY Macro"), error);
}

QList<NamedKey> EventStore::customCodes(QString* error) const {
    return namedKeys(
        db(), QStringLiteral("SELECT CustomCodeName, CustomCode_ID FROM CustomCodes ORDER BY CustomCodeName"),
        error);
}

// Nothing is returned both for an unknown name and for a failed query; only the latter sets
// `error`. The left joins keep an event whose macro or custom code is gone, where inner joins
// would hide it.
std::optional<EventStore::Stored> EventStore::find(const QString& name, QString* error) const {
    QSqlQuery q(db());
    if (!db::runBound(
            q,
            QStringLiteral(
                "SELECT Events.Area, Events.Preset, Macros.Macro, CustomCodes.CustomCodeName "
                "FROM Events LEFT JOIN CustomCodes ON Events.CustomCode_ID = CustomCodes.CustomCode_ID "
                "LEFT JOIN Macros ON Macros.Macro_ID = Events.Macro_ID "
                "WHERE Events.EventName = ? ORDER BY Events.Event_ID LIMIT 1"),
            {name})) {
        setText(error, db::sqlErrorText(q.lastError()));
        return std::nullopt;
    }
    if (!q.next())
        return std::nullopt;
    Stored s;
    // A row with only one of the pair holds no area event.
    if (!q.value(0).isNull() && !q.value(1).isNull()) {
        s.area = q.value(0);
        s.preset = q.value(1);
    }
    s.macro = q.value(2).toString();
    s.customCodeName = q.value(3);
    return s;
}

EventStore::SaveResult EventStore::save(const Input& input, QString* detail) {
    QSqlQuery first(db());
    if (!db::runBound(
            first,
            QStringLiteral("SELECT Event_ID FROM Events WHERE EventName = ? ORDER BY Event_ID LIMIT 1"),
            {input.name})) {
        setText(detail, db::sqlErrorText(first.lastError()));
        return SaveResult::Failed;
    }
    // A Null id means the name is new and selects the INSERT below; otherwise the id names the row
    // to update.
    const QVariant id = first.next() ? first.value(0) : QVariant();
    // Ends the read on Events before the same table is written.
    first.finish();

    if (input.customCode) {
        // Codes are matched by their text as the loader keys them, so two rows
        // of CustomCodes that differ only in case or blanks are the same code.
        QSqlQuery other(db());
        // For a new event the id is Null, and comparing with Null would match no row; -1 lets
        // every event be compared. An existing event skips its own row, so it can be saved again
        // with its code. For example, " ab" and "AB" both compare as "AB".
        if (!db::runBound(
                other,
                QStringLiteral("SELECT Events.EventName FROM Events INNER JOIN CustomCodes "
                               "ON Events.CustomCode_ID = CustomCodes.CustomCode_ID "
                               "WHERE upper(trim(CustomCodes.CustomCode)) = "
                               "(SELECT upper(trim(CustomCode)) FROM CustomCodes WHERE CustomCode_ID = ?) "
                               "AND Events.Event_ID <> ifnull(?, -1) ORDER BY Events.Event_ID LIMIT 1"),
                {*input.customCode, id})) {
            setText(detail, db::sqlErrorText(other.lastError()));
            return SaveResult::Failed;
        }
        if (other.next()) {
            setText(detail, other.value(0).toString());
            return SaveResult::CodeInUse;
        }
    }

    // Tests that both values are present, not that they are nonzero. Area 5 without a preset
    // stores Null in both columns.
    const bool areaEvent = input.area && input.preset;
    // The order follows the placeholders of both statements; the UPDATE appends the id as its
    // sixth value.
    const QVariantList values{input.name, areaEvent ? nullable(input.area) : QVariant(),
                              areaEvent ? nullable(input.preset) : QVariant(), input.macro,
                              nullable(input.customCode)};
    QSqlQuery write(db());
    const bool ok =
        id.isNull()
            ? db::runBound(
                  write,
                  QStringLiteral("INSERT INTO Events (EventName, Area, Preset, Macro_ID, CustomCode_ID) "
                                 "VALUES (?, ?, ?, ?, ?)"),
                  values)
            : db::runBound(
                  write,
                  QStringLiteral("UPDATE Events SET EventName = ?, Area = ?, Preset = ?, Macro_ID = ?, "
                                 "CustomCode_ID = ? WHERE Event_ID = ?"),
                  QVariantList(values) << id);
    if (!ok) {
        setText(detail, db::sqlErrorText(write.lastError()));
        return SaveResult::Failed;
    }
    return SaveResult::Saved;
}

// A name without rows also gives true, since a DELETE that matches nothing is no error.
bool EventStore::remove(const QString& name, QString* error) {
    QSqlQuery q(db());
    if (db::runBound(q, QStringLiteral("DELETE FROM Events WHERE EventName = ?"), {name}))
        return true;
    setText(error, db::sqlErrorText(q.lastError()));
    return false;
}
