/*
 * Runs the SQL behind the macro tree, passing each statement through one of the two run helpers.
 * These report a failure as false plus a text, which the functions turn into an empty optional,
 * false, an empty value or a RenameOutcome. Nothing is kept between calls, so the MacroFolders and
 * Macros tables hold all the state. newMacro and moveMacroBefore need several statements to take
 * effect together and hold a TransactionGuard around them. Names are tried rather than looked up
 * first: the database refuses a duplicate, and newMacro and nameAsCopy then go on to the next
 * number.
 */
#include "macros/editor/MacroTreeStore.h"

#include "core/SqlErrors.h"
#include "core/TransactionGuard.h"

#include <QSqlQuery>
#include <QVariant>

namespace macrotree {

namespace {

// `error` may be null, as it is by default in the header. It is written on failure and not cleared
// on success, so callers judge by the return value.
void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

// One statement with bound values; false (with `error`) when it fails.
bool run(QSqlQuery& q, const QString& sql, const QVariantList& values, QString* error,
         int* errorNumber = nullptr) {
    // Has to be set before the statement runs; the readers here only step on with next().
    q.setForwardOnly(true);
    if (!q.prepare(sql)) {
        setError(error, db::sqlErrorText(q.lastError()));
        return false;
    }
    // Values go to the placeholders by position, so the list must follow the order of the question
    // marks in the SQL.
    for (int i = 0; i < values.size(); ++i)
        q.bindValue(i, values.at(i));
    if (!q.exec()) {
        // Written only when execution fails. After a failed prepare the caller's number stays as
        // it was, so that failure is not mistaken for a duplicate.
        if (errorNumber)
            *errorNumber = db::sqlErrorNumber(q.lastError());
        setError(error, db::sqlErrorText(q.lastError()));
        return false;
    }
    return true;
}

// For statements that return no rows: the query ends with this call. `rowsAffected` is set only on
// success.
bool run(const QSqlDatabase& db, const QString& sql, const QVariantList& values, QString* error,
         int* errorNumber = nullptr, int* rowsAffected = nullptr) {
    QSqlQuery q(db);
    const bool ok = run(q, sql, values, error, errorNumber);
    if (ok && rowsAffected)
        *rowsAffected = q.numRowsAffected();
    return ok;
}

// Both callers' statements must take the name first and the key second. An UPDATE that matches no
// row is no SQL error, so the row count is what tells NoRow from Stored.
RenameOutcome rename(const QSqlDatabase& db, const QString& sql, qint64 id, const QString& name,
                     QString* error) {
    int number = 0;
    int rows = 0;
    if (!run(db, sql, {name, id}, error, &number, &rows))
        return number == db::kDuplicateValue ? RenameOutcome::Duplicate : RenameOutcome::Failed;
    return rows == 0 ? RenameOutcome::NoRow : RenameOutcome::Stored;
}

} // namespace

// An empty table gives an empty list; nullopt means the read failed. A NULL Parent_ID reads as 0,
// the root.
std::optional<QList<FolderRow>> readFolders(const QSqlDatabase& db, QString* error) {
    QSqlQuery q(db);
    if (!run(q,
             QStringLiteral("SELECT MacroFolder_ID, MacroFolder, Parent_ID FROM MacroFolders "
                            "ORDER BY Parent_ID, MacroFolder_ID"),
             {}, error))
        return std::nullopt;
    QList<FolderRow> rows;
    while (q.next())
        rows.append({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toLongLong()});
    return rows;
}

std::optional<QList<MacroRow>> readMacros(const QSqlDatabase& db, QString* error) {
    QSqlQuery q(db);
    // "SortOrder IS NULL" sorts as 0 or 1, which puts numbered macros first: 5, 9, NULL. Macro_ID
    // settles equal numbers.
    if (!run(q,
             QStringLiteral("SELECT Macro_ID, Macro, MacroFolder_ID FROM Macros "
                            "ORDER BY MacroFolder_ID, SortOrder IS NULL, SortOrder, Macro_ID"),
             {}, error))
        return std::nullopt;
    QList<MacroRow> rows;
    while (q.next())
        rows.append({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toLongLong()});
    return rows;
}

std::optional<qint64> newFolder(const QSqlDatabase& db, qint64 parentId, QString* error) {
    QSqlQuery q(db);
    if (!run(q, QStringLiteral("INSERT INTO MacroFolders (MacroFolder, Parent_ID) VALUES (?, ?)"),
             {QStringLiteral("new Folder "), parentId}, error))
        return std::nullopt;
    return q.lastInsertId().toLongLong();
}

std::optional<NewMacro> newMacro(const QSqlDatabase& db, qint64 folderId, QString* error) {
    TransactionGuard guard(db, QStringLiteral("Adding a new macro"));
    if (!guard.isOpen()) {
        setError(error, guard.reported());
        return std::nullopt;
    }
    // With "new Macro " and "new Macro 1" taken, the third pass stores "new Macro 2".
    for (qint64 counter = 0;; ++counter) {
        const QString name = counter == 0 ? kNewMacroName : kNewMacroName + QString::number(counter);
        QSqlQuery q(db);
        int number = 0;
        // Kept apart from `error`, so the text of a name that was merely taken does not reach the
        // caller.
        QString why;
        if (!run(q, QStringLiteral("INSERT INTO Macros (Macro, MacroFolder_ID) VALUES (?, ?)"),
                 {name, folderId}, &why, &number)) {
            // The next try runs in the same transaction; any other failure ends the loop.
            if (number == db::kDuplicateValue)
                continue;
            guard.rollback(why);
            setError(error, why);
            return std::nullopt;
        }
        const qint64 id = q.lastInsertId().toLongLong();
        // The key is known only after the insert, so the number needs a second statement: macro 42
        // gets SortOrder 42.
        if (!run(db, QStringLiteral("UPDATE Macros SET SortOrder = ? WHERE Macro_ID = ?"), {id, id}, &why)) {
            guard.rollback(why);
            setError(error, why);
            return std::nullopt;
        }
        if (!guard.commit()) {
            setError(error, guard.reported());
            return std::nullopt;
        }
        return NewMacro{id, name};
    }
}

RenameOutcome renameFolder(const QSqlDatabase& db, qint64 id, const QString& name, QString* error) {
    return rename(db, QStringLiteral("UPDATE MacroFolders SET MacroFolder = ? WHERE MacroFolder_ID = ?"), id,
                  name, error);
}

RenameOutcome renameMacro(const QSqlDatabase& db, qint64 id, const QString& name, QString* error) {
    return rename(db, QStringLiteral("UPDATE Macros SET Macro = ? WHERE Macro_ID = ?"), id, name, error);
}

// Nullopt means the question could not be answered, which is different from false. Test the
// optional first and then its value.
std::optional<bool> folderIsEmpty(const QSqlDatabase& db, qint64 id, QString* error) {
    QSqlQuery q(db);
    if (!run(q,
             QStringLiteral("SELECT EXISTS (SELECT 1 FROM MacroFolders WHERE Parent_ID = ?) "
                            "OR EXISTS (SELECT 1 FROM Macros WHERE MacroFolder_ID = ?)"),
             {id, id}, error) ||
        !q.next())
        return std::nullopt;
    return q.value(0).toInt() == 0;
}

// Does not look at the contents; folderIsEmpty is the separate check for that. A key that matches
// no row also returns true.
bool deleteFolder(const QSqlDatabase& db, qint64 id, QString* error) {
    return run(db, QStringLiteral("DELETE FROM MacroFolders WHERE MacroFolder_ID = ?"), {id}, error);
}

bool moveFolder(const QSqlDatabase& db, qint64 folderId, qint64 parentId, QString* error) {
    return run(db, QStringLiteral("UPDATE MacroFolders SET Parent_ID = ? WHERE MacroFolder_ID = ?"),
               {parentId, folderId}, error);
}

bool moveMacroToFolder(const QSqlDatabase& db, qint64 macroId, qint64 folderId, QString* error) {
    return run(db, QStringLiteral("UPDATE Macros SET MacroFolder_ID = ? WHERE Macro_ID = ?"),
               {folderId, macroId}, error);
}

bool moveMacroBefore(const QSqlDatabase& db, qint64 movedId, qint64 targetId, QString* error) {
    TransactionGuard guard(db, QStringLiteral("Moving a macro"));
    if (!guard.isOpen()) {
        setError(error, guard.reported());
        return false;
    }
    // Rolls back first, then passes on the guard's own text if it has one, otherwise `why`.
    // Returns false so that callers can return it directly.
    auto fail = [&](const QString& why) {
        guard.rollback(why);
        setError(error, guard.reported().isEmpty() ? why : guard.reported());
        return false;
    };
    QString why;
    QSqlQuery target(db);
    if (!run(target, QStringLiteral("SELECT SortOrder, MacroFolder_ID FROM Macros WHERE Macro_ID = ?"),
             {targetId}, &why))
        return fail(why);
    if (!target.next())
        return fail(QStringLiteral("the macro dropped on is no longer stored"));
    QVariant targetSort = target.value(0);
    const qint64 targetFolder = target.value(1).toLongLong();
    // Both values are copied out by now, so the read is closed before the same table is updated.
    target.finish();
    if (targetSort.isNull()) {
        // After all others: one past the highest number in use.
        QSqlQuery last(db);
        // With 9 as the highest number this gives 10, and with no numbers at all 1. The target
        // keeps its NULL and so still sorts after the moved macro.
        if (!run(last, QStringLiteral("SELECT IFNULL(MAX(SortOrder), 0) + 1 FROM Macros"), {}, &why) ||
            !last.next())
            return fail(why);
        targetSort = last.value(0).toLongLong();
    } else {
        // Makes room at the target's number: with 3, 4, 5 and the target at 4, the others become
        // 3, 5, 6 and 4 is free. The moved macro may be shifted too, but the next update
        // overwrites its number, so this order must stay.
        if (!run(db, QStringLiteral("UPDATE Macros SET SortOrder = SortOrder + 1 WHERE SortOrder >= ?"),
                 {targetSort}, &why))
            return fail(why);
    }
    int rows = 0;
    if (!run(db, QStringLiteral("UPDATE Macros SET SortOrder = ?, MacroFolder_ID = ? WHERE Macro_ID = ?"),
             {targetSort, targetFolder, movedId}, &why, nullptr, &rows))
        return fail(why);
    // Returning through fail also undoes the shift above.
    if (rows == 0)
        return fail(QStringLiteral("the macro moved is no longer stored"));
    if (!guard.commit()) {
        setError(error, guard.reported());
        return false;
    }
    return true;
}

bool dropNode(const QSqlDatabase& db, NodeRef moved, NodeRef target, QString* error) {
    if (!target.isMacro)
        return moved.isMacro ? moveMacroToFolder(db, moved.id, target.id, error)
                             : moveFolder(db, moved.id, target.id, error);
    if (moved.isMacro)
        return moveMacroBefore(db, moved.id, target.id, error);
    // A folder dropped on a macro changes nothing and does not count as a failure.
    return true;
}

// Returns the spelling held in the table, from the lowest key if several match. Both a failed read
// and no match give an empty string; only the failure writes `error`.
QString storedMacroName(const QSqlDatabase& db, const QString& name, QString* error) {
    QSqlQuery q(db);
    if (!run(q, QStringLiteral("SELECT Macro FROM Macros WHERE Macro = ? ORDER BY Macro_ID LIMIT 1"), {name},
             error))
        return QString();
    return q.next() ? q.value(0).toString() : QString();
}

// 0 stands for no match and for a failed read alike; only the failure writes `error`.
qint64 macroIdNamed(const QSqlDatabase& db, const QString& name, QString* error) {
    QSqlQuery q(db);
    if (!run(q, QStringLiteral("SELECT Macro_ID FROM Macros WHERE Macro = ? ORDER BY Macro_ID LIMIT 1"),
             {name}, error))
        return 0;
    return q.next() ? q.value(0).toLongLong() : 0;
}

// For base "Intro" the tries are "Intro (copy)", "Intro (copy)1", "Intro (copy)2", until one is
// stored.
std::optional<QString> nameAsCopy(const QSqlDatabase& db, qint64 id, const QString& base, QString* error) {
    for (qint64 counter = 0;; ++counter) {
        QString name = base + QStringLiteral(" (copy)");
        if (counter > 0)
            name += QString::number(counter);
        switch (renameMacro(db, id, name, error)) {
        case RenameOutcome::Stored:
            return name;
        case RenameOutcome::Duplicate:
            // Continues the for loop, not the switch, with the next number.
            continue;
        case RenameOutcome::NoRow:
            setError(error, QStringLiteral("the new macro is no longer stored"));
            return std::nullopt;
        // renameMacro has already written the reason to `error`.
        case RenameOutcome::Failed:
            return std::nullopt;
        }
    }
}

} // namespace macrotree
