#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <optional>

// The rows behind the macro tree, and every change the tree makes to them:
// new, renamed, deleted and moved folders and macros, and the name of a
// pasted copy. No widgets; every statement bound.
namespace macrotree {

struct FolderRow {
    qint64 id = 0;
    QString name;
    qint64 parentId = 0;
};

struct MacroRow {
    qint64 id = 0;
    QString name;
    qint64 folderId = 0;
};

// Every folder, siblings in the order of their keys.
std::optional<QList<FolderRow>> readFolders(const QSqlDatabase& db, QString* error = nullptr);
// Every macro by folder, then SortOrder (an empty SortOrder after all others).
std::optional<QList<MacroRow>> readMacros(const QSqlDatabase& db, QString* error = nullptr);

// A new folder "new Folder " under `parentId`; its key, from the insert.
std::optional<qint64> newFolder(const QSqlDatabase& db, qint64 parentId, QString* error = nullptr);

struct NewMacro {
    qint64 id = 0;
    QString name;
};
// The name a new macro is first offered, and the one after `counter` tries.
inline const QString kNewMacroName = QStringLiteral("new Macro ");
// A new macro in folder `folderId`, named "new Macro " or, when that is taken,
// with 1, 2, 3 ... appended; its SortOrder is its own key. One transaction.
std::optional<NewMacro> newMacro(const QSqlDatabase& db, qint64 folderId, QString* error = nullptr);

enum class RenameOutcome { Stored, Duplicate, NoRow, Failed };
RenameOutcome renameFolder(const QSqlDatabase& db, qint64 id, const QString& name, QString* error = nullptr);
RenameOutcome renameMacro(const QSqlDatabase& db, qint64 id, const QString& name, QString* error = nullptr);

// Whether the folder holds neither folders nor macros.
std::optional<bool> folderIsEmpty(const QSqlDatabase& db, qint64 id, QString* error = nullptr);
bool deleteFolder(const QSqlDatabase& db, qint64 id, QString* error = nullptr);

// Drops: a folder into another folder (0 = the root), a macro into a folder
// keeping its SortOrder, and a macro before another macro.
bool moveFolder(const QSqlDatabase& db, qint64 folderId, qint64 parentId, QString* error = nullptr);
bool moveMacroToFolder(const QSqlDatabase& db, qint64 macroId, qint64 folderId, QString* error = nullptr);
// The moved macro takes the target's SortOrder and folder, and every macro
// whose SortOrder is at or after the target's moves one on, in every folder,
// so each folder keeps its order. A target without a SortOrder counts as
// after all others: the moved macro then takes the place after the last.
// One transaction.
bool moveMacroBefore(const QSqlDatabase& db, qint64 movedId, qint64 targetId, QString* error = nullptr);

// A node of the tree: a folder (id 0 is the root) or a macro.
struct NodeRef {
    qint64 id = 0;
    bool isMacro = false;
};
// A node dropped on another: on a folder, a folder goes into it and a macro
// goes into it keeping its SortOrder; on a macro, a macro goes before it
// (moveMacroBefore) and a folder stays where it is. False with `error` when a
// move could not be stored.
bool dropNode(const QSqlDatabase& db, NodeRef moved, NodeRef target, QString* error = nullptr);

// The stored name of the macro called `name` (letter case ignored), empty
// when there is none.
QString storedMacroName(const QSqlDatabase& db, const QString& name, QString* error = nullptr);
// The key of the macro called `name` (letter case ignored), 0 when there is none.
qint64 macroIdNamed(const QSqlDatabase& db, const QString& name, QString* error = nullptr);
// Renames macro `id` to `base` + " (copy)", or with 1, 2, 3 ... appended
// when taken; the name stored.
std::optional<QString> nameAsCopy(const QSqlDatabase& db, qint64 id, const QString& base,
                                  QString* error = nullptr);

} // namespace macrotree
