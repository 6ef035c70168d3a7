#pragma once

#include "macros/editor/MacroCommandLine.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>

class QObject;

// Writing the open macro back into the main database.

// A step that was not stored, and the message that tells the user.
struct StepRefusal {
    int step = 0; // counted from 1
    QString message;
};

struct SaveMacroResult {
    // The rewrite was committed (refused steps aside).
    bool saved = false;
    qint64 macroId = 0;
    int storedSteps = 0;
    QList<StepRefusal> refused;
    // Why nothing was saved, when saved is false.
    QString error;
};

// The message of a step whose custom code, e-mail or light-box level (or any
// other row it refers to) does not exist.
QString relatedRecordMissingMessage();

// The most steps a macro holds.
constexpr int kMaxMacroSteps = 32767;

// Rewrites the macro `name` from `steps`: finds its Macros row by name or
// inserts it, deletes its stored steps with the Dynalite and WAVfiles rows they
// own, and inserts one row per step in list order, each lighting step with its
// ready message. All in one transaction; each step in a savepoint of its own,
// so a refused step leaves nothing behind and the others are stored. A failure
// other than a refused step undoes the whole rewrite. Shows no message.
SaveMacroResult writeMacro(const QSqlDatabase& db, const QString& name, const MacroSteps& steps);

// writeMacro, then, once the transaction is closed, one message box for every
// refused step and one for a save that failed, over `owner`'s window (the
// editor that saves). An empty name (no macro selected) does nothing.
SaveMacroResult SaveMacro(const QSqlDatabase& db, const QString& name, const MacroSteps& steps,
                          QObject* owner = nullptr);
