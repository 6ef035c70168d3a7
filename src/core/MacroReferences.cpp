#include "core/MacroReferences.h"

#include "core/SqlErrors.h"
#include "core/TransactionGuard.h"

#include <QSqlQuery>
#include <QVariant>

namespace macrorefs {

namespace {

void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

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
    setError(error, QString());
    return q.next() ? q.value(0).toString() : QString();
}

bool deleteMacroSteps(const QSqlDatabase& db, qint64 macroId, QString* error) {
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

bool deleteMacro(const QSqlDatabase& db, qint64 macroId, QString* error) {
    QString reason;
    TransactionGuard guard(db, QStringLiteral("Deleting macro %1").arg(macroId));
    if (!guard.isOpen()) {
        setError(error, guard.reported());
        return false;
    }
    if (!deleteMacroSteps(db, macroId, &reason) ||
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
    q.prepare(QStringLiteral("SELECT Macro_ID FROM Macros WHERE Macro = ? COLLATE NOCASE"));
    q.addBindValue(name);
    if (!q.exec()) {
        setError(error, db::sqlErrorText(q.lastError()));
        return false;
    }
    QList<qint64> ids;
    while (q.next())
        ids << q.value(0).toLongLong();
    q.finish();
    for (qint64 id : ids) {
        if (!deleteMacro(db, id, error))
            return false;
    }
    return true;
}

} // namespace macrorefs
