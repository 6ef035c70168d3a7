/*
 * Reads and writes the description texts of folders, macros and macro steps. A step is addressed
 * by macro name and position, so a lookup first turns that pair into a row key and the write then
 * uses the key. Failures travel back through an optional error string, while a write to an absent
 * step succeeds without touching a row.
 */
#include "macros/editor/MacroComments.h"

#include "core/SqlErrors.h"

#include <QSqlQuery>
#include <QVariant>

namespace macrocomments {

namespace {

// Steps count in MacroDetails_ID order and OFFSET picks one: position 3 binds 2, which skips two
// rows. Macros sharing a name have their steps counted as one list.
const QString kStepsOfMacro = QStringLiteral(
    "SELECT d.MacroDetails_ID, d.Description FROM Macros m JOIN MacrosDetails d ON m.Macro_ID = d.Macro_ID "
    "WHERE m.Macro = ? ORDER BY d.MacroDetails_ID LIMIT 1 OFFSET ?");

bool run(QSqlQuery& q, const QVariantList& values, QString* error) {
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values.at(i));
    if (q.exec())
        return true;
    if (error)
        *error = db::sqlErrorText(q.lastError());
    return false;
}

// The row key and comment of step `position`; nothing without such a step.
bool findStep(const QSqlDatabase& db, const QString& macroName, int position, std::optional<qint64>& id,
              QString& comment, QString* error) {
    // Cleared first, so a true result with an empty id means there is no such step, while false
    // means the query failed.
    id.reset();
    if (position < 1)
        return true;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.prepare(kStepsOfMacro))
        return run(q, {}, error);
    if (!run(q, {macroName, position - 1}, error))
        return false;
    if (q.next()) {
        id = q.value(0).toLongLong();
        comment = q.value(1).toString();
    }
    return true;
}

bool update(const QSqlDatabase& db, const QString& sql, const QString& text, qint64 id, QString* error) {
    QSqlQuery q(db);
    if (!q.prepare(sql))
        return run(q, {}, error);
    // Only the execution decides the result; the number of rows changed is not looked at.
    return run(q, {text, id}, error);
}

} // namespace

std::optional<QString> stepComment(const QSqlDatabase& db, const QString& macroName, int position,
                                   QString* error) {
    std::optional<qint64> id;
    QString comment;
    // A missing step leaves `error` as it was; a failed read fills it.
    if (!findStep(db, macroName, position, id, comment, error) || !id)
        return std::nullopt;
    return comment;
}

bool writeFolderComment(const QSqlDatabase& db, qint64 folderId, const QString& text, QString* error) {
    return update(db, QStringLiteral("UPDATE MacroFolders SET Description = ? WHERE MacroFolder_ID = ?"),
                  text, folderId, error);
}

bool writeMacroComment(const QSqlDatabase& db, qint64 macroId, const QString& text, QString* error) {
    return update(db, QStringLiteral("UPDATE Macros SET Description = ? WHERE Macro_ID = ?"), text, macroId,
                  error);
}

bool writeStepComment(const QSqlDatabase& db, const QString& macroName, int position, const QString& text,
                      QString* error) {
    std::optional<qint64> id;
    QString old;
    if (!findStep(db, macroName, position, id, old, error))
        return false;
    if (!id)
        return true;
    return update(db, QStringLiteral("UPDATE MacrosDetails SET Description = ? WHERE MacroDetails_ID = ?"),
                  text, *id, error);
}

bool writeComment(const QSqlDatabase& db, const CommentTarget& target, const QString& text, QString* error) {
    if (!target.isMacro)
        return target.id == 0 || writeFolderComment(db, target.id, text, error);
    if (target.stepPosition == 0)
        return writeMacroComment(db, target.id, text, error);
    // For a step, target.id is not used: the macro is found by name. A negative position also ends
    // up here and writes nothing.
    return writeStepComment(db, target.macroName, target.stepPosition, text, error);
}

} // namespace macrocomments
