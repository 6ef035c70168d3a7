/*
 * Finds which macro refers to a custom code, e-mail or light-box level, counts what starts a
 * macro, and deletes macros with everything tied to them. Deletions are single statements chained
 * with &&, so the first failure stops the rest and its text reaches the caller. deleteMacro wraps
 * the chain in one TransactionGuard, and deleteMacroNamed only turns a name into keys for it. Keys
 * and names are bound as values; the one piece put into the SQL text is a column name picked from
 * fixed literals.
 */
#include "core/MacroReferences.h"

#include "core/SqlErrors.h"
#include "core/TransactionGuard.h"

#include <QSqlQuery>
#include <QVariant>

namespace macrorefs {

namespace {

// `error` may be null, as it is by default in the header; the text is then dropped.
void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

// For statements with exactly one placeholder. A failed prepare and a failed exec both fall
// through to the same report, read while the query still exists.
bool run(const QSqlDatabase& db, const QString& sql, const QVariant& value, QString* error) {
    QSqlQuery q(db);
    if (q.prepare(sql)) {
        q.addBindValue(value);
        if (q.exec())
            return true;
    }
    setError(error, db::sqlErrorText(q.lastError()));
    return false;
}

} // namespace

QString firstMacroUsing(const QSqlDatabase& db, Referred what, qint64 id, QString* error) {
    // Column names are ours, chosen here, never input.
    const char* column = what == Referred::CustomCode ? "CustomCode_ID"
                         : what == Referred::Email    ? "Email_ID"
                                                      : "StrandelChannelLevel_ID";
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // The join gives one row per matching step, so a macro can match several times; the order and
    // LIMIT 1 reduce that to one name.
    const QString sql = QStringLiteral("SELECT Macros.Macro FROM Macros INNER JOIN MacrosDetails "
                                       "ON Macros.Macro_ID = MacrosDetails.Macro_ID "
                                       "WHERE MacrosDetails.%1 = ? "
                                       "ORDER BY Macros.Macro_ID, MacrosDetails.MacroDetails_ID LIMIT 1")
                            .arg(QLatin1String(column));
    if (!q.prepare(sql)) {
        setError(error, db::sqlErrorText(q.lastError()));
        return QString();
    }
    q.addBindValue(id);
    if (!q.exec()) {
        setError(error, db::sqlErrorText(q.lastError()));
        return QString();
    }
    // Cleared on success too, so a text left from an earlier call is not taken for a failure of
    // this one.
    setError(error, QString());
    return q.next() ? q.value(0).toString() : QString();
}

bool deleteMacroSteps(const QSqlDatabase& db, qint64 macroId, QString* error) {
    // The first two statements find their keys through MacrosDetails, so the step rows must be
    // deleted last; otherwise the subqueries would find nothing and the owned rows would stay
    // behind.
    return run(db,
               QStringLiteral("DELETE FROM Dynalite WHERE Dynalite_ID IN "
                              "(SELECT Dynalite_ID FROM MacrosDetails WHERE Macro_ID = ?)"),
               macroId, error) &&
           run(db,
               QStringLiteral("DELETE FROM WAVfiles WHERE WAVfile_ID IN "
                              "(SELECT WAVfile_ID FROM MacrosDetails WHERE Macro_ID = ?)"),
               macroId, error) &&
           run(db, QStringLiteral("DELETE FROM MacrosDetails WHERE Macro_ID = ?"), macroId, error);
}

std::optional<MacroUses> usesOfMacro(const QSqlDatabase& db, qint64 macroId, QString* error) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // UNION drops duplicates, so a button counts once however many ways it reaches the macro:
    // index 4 and 5 in Buttons with 5, 5 and 9 in ButtonMultiState gives 3. The comma operator
    // lets bindValue, which returns nothing, stand between prepare and exec in the && chain.
    const bool ok = q.prepare(QStringLiteral(
                        "SELECT (SELECT COUNT(*) FROM (SELECT ButtonIndex FROM Buttons WHERE Macro_ID = :id "
                        "UNION SELECT ButtonIndex FROM ButtonMultiState WHERE Macro_ID = :id)), "
                        "(SELECT COUNT(*) FROM Events WHERE Macro_ID = :id), "
                        "(SELECT COUNT(*) FROM Scheduler WHERE Macro_ID = :id)")) &&
                    (q.bindValue(QStringLiteral(":id"), macroId), q.exec()) && q.next();
    if (!ok) {
        setError(error, db::sqlErrorText(q.lastError()));
        return std::nullopt;
    }
    return MacroUses{q.value(0).toInt(), q.value(1).toInt(), q.value(2).toInt()};
}

namespace {

// Within an open transaction: everything that would start the macro.
bool deleteMacroUses(const QSqlDatabase& db, qint64 macroId, QString* error) {
    // A cleared button keeps its place and whether it is hidden.
    return run(db, QStringLiteral("UPDATE Buttons SET Macro_ID = NULL, Buttonlabel = '' WHERE Macro_ID = ?"),
               macroId, error) &&
           run(db, QStringLiteral("DELETE FROM ButtonMultiState WHERE Macro_ID = ?"), macroId, error) &&
           run(db, QStringLiteral("DELETE FROM Events WHERE Macro_ID = ?"), macroId, error) &&
           run(db,
               QStringLiteral("DELETE FROM ScheduleWorkspace WHERE Scheduler_ID IN "
                              "(SELECT Scheduler_ID FROM Scheduler WHERE Macro_ID = ?)"),
               macroId, error) &&
           run(db, QStringLiteral("DELETE FROM Scheduler WHERE Macro_ID = ?"), macroId, error);
}

} // namespace

bool deleteMacro(const QSqlDatabase& db, qint64 macroId, QString* error) {
    // Kept apart from `error` so that the rollback gets the reason even when the caller passed no
    // pointer.
    QString reason;
    TransactionGuard guard(db, QStringLiteral("Deleting macro %1").arg(macroId));
    if (!guard.isOpen()) {
        setError(error, guard.reported());
        return false;
    }
    // The Macros row goes last, after the rows that refer to it. Within deleteMacroUses the
    // ScheduleWorkspace rows likewise go before the Scheduler rows that identify them.
    if (!deleteMacroSteps(db, macroId, &reason) || !deleteMacroUses(db, macroId, &reason) ||
        !run(db, QStringLiteral("DELETE FROM Macros WHERE Macro_ID = ?"), macroId, &reason)) {
        guard.rollback(reason);
        setError(error, reason);
        return false;
    }
    if (!guard.commit()) {
        setError(error, guard.reported());
        return false;
    }
    return true;
}

bool deleteMacroNamed(const QSqlDatabase& db, const QString& name, QString* error) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // NOCASE can match several rows, for example "Scene" and "SCENE", so the result is treated as
    // a list.
    q.prepare(QStringLiteral("SELECT Macro_ID FROM Macros WHERE Macro = ? COLLATE NOCASE"));
    q.addBindValue(name);
    if (!q.exec()) {
        setError(error, db::sqlErrorText(q.lastError()));
        return false;
    }
    // The keys are read out and the query finished before the first deletion, so no read is still
    // open on the connection when a transaction begins.
    QList<qint64> ids;
    while (q.next())
        ids << q.value(0).toLongLong();
    q.finish();
    // Each key gets its own transaction. With no match the loop does not run and the call
    // succeeds.
    for (qint64 id : ids) {
        if (!deleteMacro(db, id, error))
            return false;
    }
    return true;
}

} // namespace macrorefs
