/*
 * Reads and writes the Buttons and ButtonMultiState tables with bound queries on a connection
 * looked up by name at each use. The readers return an empty list when a query fails, the writers
 * a flag or an AddResult, and both pass the database's text through an optional error pointer.
 * Nothing is cached, so a caller sees a change only by reading again. Deleting a whole button
 * touches both tables and therefore runs in a transaction; the other writers change data with a
 * single statement.
 */
#include "controls/ButtonAssignmentStore.h"

#include "core/BoundQuery.h"
#include "core/SqlErrors.h"
#include "core/TransactionGuard.h"

#include <QSqlError>
#include <QSqlQuery>

namespace {

// Reached only on failure paths, so text from an earlier call survives a success; callers must
// judge by the return value, not by the text.
void setText(QString* out, const QString& text) {
    if (out)
        *out = text;
}

// The query belongs to the caller, because the readers go on to step through its rows after a true
// result.
bool runOrReport(QSqlQuery& q, const QString& sql, const QVariantList& values, QString* error) {
    if (db::runBound(q, sql, values))
        return true;
    setText(error, db::sqlErrorText(q.lastError()));
    return false;
}

} // namespace

// A name wins over a bare number, and the preset part is chosen independently of the first part.
// Area 3 named Lobby with an unnamed preset 5 gives "Area 3(Lobby) to Preset 5". With neither an
// area name nor an area number the text falls to the custom code, whose name is empty when its row
// is gone.
QString ButtonAssignmentStore::triggerText(const QVariant& area, const QVariant& preset,
                                           const QString& areaName, const QString& presetName,
                                           const QString& customCodeName) {
    QString text;
    if (!areaName.isEmpty())
        text = QStringLiteral("Area ") + area.toString() + QLatin1Char('(') + areaName + QLatin1Char(')');
    else if (!area.isNull())
        text = QStringLiteral("Area ") + area.toString();
    else
        text = QStringLiteral("Custom Code: ") + customCodeName;
    if (!presetName.isEmpty())
        text += QStringLiteral(" to Preset") + preset.toString() + QLatin1Char('(') + presetName +
                QLatin1Char(')');
    else if (!preset.isNull())
        text += QStringLiteral(" to Preset ") + preset.toString();
    return text;
}

// Each channel fits in 8 bits, so the parts cannot overlap: red 255, green 128, blue 0 gives 255 +
// 128 * 256 = 33023. Bit 31 stays clear, which makes colourFromStored read the value as a plain
// colour; alpha is dropped.
qint64 ButtonAssignmentStore::storedColour(const QColor& colour) {
    return qint64(colour.red()) | (qint64(colour.green()) << 8) | (qint64(colour.blue()) << 16);
}

QList<NamedKey> ButtonAssignmentStore::macros(QString* error) const {
    QList<NamedKey> out;
    QSqlQuery q(db());
    // Grouping folds equal names into one entry: rows 4 and 9 both named "Open" give a single
    // entry with key 9.
    if (!runOrReport(q,
                     QStringLiteral("SELECT Macro, max(Macro_ID) FROM Macros GROUP BY Macro ORDER BY Macro"),
                     {}, error))
        return out;
    while (q.next())
        out.append({q.value(0).toString(), q.value(1).toLongLong()});
    return out;
}

// The left joins keep a rule whose macro or custom code row is gone, with empty text in its place,
// so it can still be seen and deleted here although ButtonPanel::ButtonChange skips it.
QList<ButtonAssignmentStore::Rule> ButtonAssignmentStore::rules(int button, QString* error) const {
    QList<Rule> out;
    QSqlQuery q(db());
    // The names are taken from one row each, so a name table with two rows
    // for a number cannot list a rule twice.
    if (!runOrReport(
            q,
            QStringLiteral(
                "SELECT r.ButtonMultiState_ID, r.Area, r.Preset, "
                "(SELECT AreaName FROM AreaNames a WHERE a.Area = r.Area ORDER BY a.Area_ID LIMIT 1), "
                "(SELECT PresetName FROM PresetNames p WHERE p.Area = r.Area AND p.Preset = r.Preset "
                "ORDER BY p.Preset_ID LIMIT 1), "
                "Macros.Macro, CustomCodes.CustomCodeName, r.ButtonLabel, r.Colour "
                "FROM ButtonMultiState r LEFT JOIN Macros ON r.Macro_ID = Macros.Macro_ID "
                "LEFT JOIN CustomCodes ON r.CustomCode_ID = CustomCodes.CustomCode_ID "
                "WHERE r.ButtonIndex = ? ORDER BY r.ButtonMultiState_ID"),
            {button}, error))
        return out;
    while (q.next()) {
        Rule rule;
        rule.id = q.value(0).toLongLong();
        // Area and preset are passed as variants so that triggerText can tell NULL from the number
        // 0.
        rule.trigger = triggerText(q.value(1), q.value(2), q.value(3).toString(), q.value(4).toString(),
                                   q.value(6).toString());
        rule.macro = q.value(5).toString();
        rule.label = q.value(7).toString();
        // Kept as a variant, since a NULL colour differs from 0, which is black.
        rule.colour = q.value(8);
        out.append(rule);
    }
    return out;
}

ButtonAssignmentStore::AddResult ButtonAssignmentStore::addRule(const RuleInput& rule, QString* error) {
    // With only one of the two given, both columns are stored as NULL. The custom code is written
    // independently of this choice.
    const bool areaRule = rule.area && rule.preset;
    QSqlQuery q(db());
    if (db::runBound(
            q,
            QStringLiteral(
                "INSERT INTO ButtonMultiState (ButtonIndex, Area, Preset, CustomCode_ID, ButtonLabel, "
                "Colour, Macro_ID) VALUES (?, ?, ?, ?, ?, ?, ?)"),
            {rule.button, areaRule ? QVariant(*rule.area) : QVariant(),
             areaRule ? QVariant(*rule.preset) : QVariant(),
             rule.customCode ? QVariant(*rule.customCode) : QVariant(), rule.label, rule.colour, rule.macro}))
        return AddResult::Added;
    setText(error, db::sqlErrorText(q.lastError()));
    // The duplicate is recognised by the error number of the refused insert, not by a lookup
    // beforehand. The error text is set for both outcomes.
    return db::sqlErrorNumber(q.lastError()) == db::kDuplicateValue ? AddResult::Duplicate
                                                                    : AddResult::Failed;
}

bool ButtonAssignmentStore::deleteRule(qint64 id, QString* error) {
    QSqlQuery q(db());
    return runOrReport(q, QStringLiteral("DELETE FROM ButtonMultiState WHERE ButtonMultiState_ID = ?"), {id},
                       error);
}

bool ButtonAssignmentStore::saveButton(int button, const QString& label, std::optional<qint64> macro,
                                       bool hidden, bool* existed, QString* error) {
    QSqlQuery first(db());
    if (!runOrReport(first,
                     QStringLiteral("SELECT Button_ID FROM Buttons WHERE ButtonIndex = ? "
                                    "ORDER BY Button_ID LIMIT 1"),
                     {button}, error))
        return false;
    // The key is copied out before finish(), after which the query no longer gives its values.
    const QVariant id = first.next() ? first.value(0) : QVariant();
    // Ends the read before the write below starts on the same connection.
    first.finish();
    // Set before the write, so it is valid even when that write fails, but it is left untouched
    // when the lookup itself fails.
    if (existed)
        *existed = !id.isNull();

    QSqlQuery q(db());
    if (id.isNull()) {
        if (hidden)
            return runOrReport(q,
                               QStringLiteral("INSERT INTO Buttons (ButtonIndex, Invisible) VALUES (?, 1)"),
                               {button}, error);
        return runOrReport(
            q,
            QStringLiteral("INSERT INTO Buttons (ButtonIndex, Buttonlabel, Macro_ID, Invisible) "
                           "VALUES (?, ?, ?, 0)"),
            {button, label, macro ? QVariant(*macro) : QVariant()}, error);
    }
    // Only the flag changes, so the stored label and macro outlast the hiding.
    if (hidden)
        return runOrReport(q, QStringLiteral("UPDATE Buttons SET Invisible = 1 WHERE Button_ID = ?"), {id},
                           error);
    // No macro means "keep the stored one", which needs a statement without that column; binding
    // NULL would clear it.
    if (macro)
        return runOrReport(q,
                           QStringLiteral("UPDATE Buttons SET Buttonlabel = ?, Macro_ID = ?, Invisible = 0 "
                                          "WHERE Button_ID = ?"),
                           {label, *macro, id}, error);
    return runOrReport(
        q, QStringLiteral("UPDATE Buttons SET Buttonlabel = ?, Invisible = 0 WHERE Button_ID = ?"),
        {label, id}, error);
}

bool ButtonAssignmentStore::deleteButton(int button, QString* error) {
    TransactionGuard guard(db(), QStringLiteral("Deleting the assignment of button %1").arg(button));
    if (!guard.isOpen()) {
        setText(error, guard.reported());
        return false;
    }
    for (const QString& sql : {QStringLiteral("DELETE FROM Buttons WHERE ButtonIndex = ?"),
                               QStringLiteral("DELETE FROM ButtonMultiState WHERE ButtonIndex = ?")}) {
        QSqlQuery q(db());
        if (!db::runBound(q, sql, {button})) {
            setText(error, db::sqlErrorText(q.lastError()));
            // The guard learns of the failure before the early return, so a failed statement can
            // never be followed by the commit below.
            guard.setFailure(q.lastError());
            return false;
        }
    }
    if (guard.commit())
        return true;
    setText(error, guard.reported());
    return false;
}
