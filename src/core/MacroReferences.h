#pragma once

#include <QSqlDatabase>
#include <QString>
#include <optional>

// What the macro tables say about rows other subsystems own, and the removal
// of a whole macro. Here in core so that the windows which delete custom
// codes, e-mails and light-box levels can ask without the macro editor.
namespace macrorefs {

// The rows a macro step can refer to without owning them.
enum class Referred { CustomCode, Email, LightBoxLevel };

// The name of the first macro (lowest Macro_ID) with a step that refers to
// row `id` of the referred table; empty when no macro does. A failing query
// gives an empty name and sets `error`, so a caller that must refuse on doubt
// can tell the two apart.
QString firstMacroUsing(const QSqlDatabase& db, Referred what, qint64 id, QString* error = nullptr);

// What else starts a macro: the panel buttons that run it (their own macro or
// a rule that relabels them to it), the events and the schedules.
struct MacroUses {
    int buttons = 0;
    int events = 0;
    int schedules = 0;
    bool any() const { return buttons + events + schedules > 0; }
};

// The uses of macro `macroId`; nullopt (with `error`) when a query fails.
std::optional<MacroUses> usesOfMacro(const QSqlDatabase& db, qint64 macroId, QString* error = nullptr);

// Deletes the macro with key `macroId`: its step rows, the Dynalite and
// WAVfiles rows those steps own, its Macros row and its uses (the buttons are
// cleared, their rules, the events and the schedules deleted, so no row is
// left that names a macro no window can show), in one transaction.
// False, with nothing deleted, when a statement fails; deleting a macro that
// does not exist succeeds and changes nothing.
bool deleteMacro(const QSqlDatabase& db, qint64 macroId, QString* error = nullptr);

// The same for the macro with that name (compared without regard to case).
bool deleteMacroNamed(const QSqlDatabase& db, const QString& name, QString* error = nullptr);

// Within an open transaction: deletes the steps of macro `macroId` and the
// Dynalite and WAVfiles rows they own, keeping the Macros row. False (with
// `error`) at the first failing statement; the caller rolls back.
bool deleteMacroSteps(const QSqlDatabase& db, qint64 macroId, QString* error = nullptr);

} // namespace macrorefs
