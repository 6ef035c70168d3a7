#pragma once

#include <QSqlDatabase>
#include <QString>
#include <optional>

// The comments of folders, macros and steps, each written to its own row as
// the operator types it.
namespace macrocomments {

// The comment of step `position` (counted from 1) of the macro `macroName`,
// in step order; an empty text for a step without one, nothing when the
// macro has no such step or the read fails (`error` says which).
std::optional<QString> stepComment(const QSqlDatabase& db, const QString& macroName, int position,
                                   QString* error = nullptr);

// Each writes one row and gives false with `error` when it cannot; a row that
// is not there is no failure and nothing is written.
bool writeFolderComment(const QSqlDatabase& db, qint64 folderId, const QString& text,
                        QString* error = nullptr);
bool writeMacroComment(const QSqlDatabase& db, qint64 macroId, const QString& text, QString* error = nullptr);
bool writeStepComment(const QSqlDatabase& db, const QString& macroName, int position, const QString& text,
                      QString* error = nullptr);

// Where the comment the operator types goes: the selected folder's (id 0 is
// the root, which has no row, so nothing is written), or the selected
// macro's own when no step is selected (stepPosition 0), else that step's.
struct CommentTarget {
    bool isMacro = false;
    qint64 id = 0;
    QString macroName;
    int stepPosition = 0; // counted from 1
};
bool writeComment(const QSqlDatabase& db, const CommentTarget& target, const QString& text,
                  QString* error = nullptr);

} // namespace macrocomments
