/*
 * Fills the editor's base lists in one pass over the database. Fixed entries and number ranges are
 * put in first, and query rows are then appended or, for areas, written over the matching numbered
 * entries. The reads are independent: one that fails adds its text to the shared error and the
 * next still runs, so the caller gets whatever could be read.
 */
#include "macros/editor/EditorPickLists.h"

#include "core/SqlErrors.h"

#include <QSqlQuery>

namespace {

// Runs a query and hands every row to `row`; a failure is added to `error`.
template <typename Row> void eachRow(const QSqlDatabase& db, const QString& sql, QString& error, Row row) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (!q.exec(sql)) {
        // The line break goes between messages, so a single failure leaves no blank line.
        if (!error.isEmpty())
            error += QLatin1Char('\n');
        error += db::sqlErrorText(q.lastError());
        return;
    }
    while (q.next())
        row(q);
}

} // namespace

EditorPickLists loadEditorPickLists(const QSqlDatabase& db) {
    EditorPickLists lists;
    // Added before the query so that these entries stay on top and exist even when the macros
    // can't be read.
    lists.submacrocombo.append({QStringLiteral("System Restart"), 0});
    lists.cancelmacrocombo.append({QStringLiteral("All Macros"), 0});
    lists.EnableMacroCombo.append({QStringLiteral("All Macros"), 0});

    eachRow(db, QStringLiteral("SELECT Macro, Macro_ID FROM Macros ORDER BY Macro"), lists.error,
            [&](QSqlQuery& q) {
                const PickEntry e{q.value(0).toString(), q.value(1).toLongLong()};
                lists.MacroCombo.append(e);
                lists.submacrocombo.append(e);
                lists.cancelmacrocombo.append(e);
                lists.EnableMacroCombo.append(e);
                lists.DisableMacroCombo.append(e);
            });

    // Starting at 0 without gaps makes an entry's index equal to its area number, which the name
    // lookup below relies on.
    for (int area = 0; area <= 255; ++area) {
        lists.AreaCombo.append({QString::number(area), area});
        lists.AreaChannelCombo.append({QString::number(area), area});
    }
    // Starts at 1, so here the index is one less than the box number.
    for (int box = 1; box <= 255; ++box)
        lists.LightBoxCombo.append({QString::number(box), box});

    eachRow(db, QStringLiteral("SELECT Area, AreaName FROM AreaNames ORDER BY Area"), lists.error,
            [&](QSqlQuery& q) {
                bool ok = false;
                const int area = q.value(0).toInt(&ok);
                // Numbers the lists have no entry for are passed over.
                if (!ok || area < 0 || area > 255)
                    return;
                // The text is rebuilt from the number, not appended to, so a second row for an
                // area replaces the first name. Area 12 named "Foyer" becomes "12 Foyer" while its
                // data stays 12.
                const QString name = q.value(1).toString();
                // Both pages find an area by its number and read it by its name.
                lists.AreaCombo[area].text = QString::number(area) + QLatin1Char(' ') + name;
                lists.AreaChannelCombo[area].text = lists.AreaCombo[area].text;
            });

    eachRow(db, QStringLiteral("SELECT CustomCodeName, CustomCode FROM CustomCodes"), lists.error,
            [&](QSqlQuery& q) {
                lists.CustomCombo.append({q.value(0).toString(), QVariant()});
            });
    eachRow(db, QStringLiteral("SELECT EmailName, Email_ID FROM Emails"), lists.error, [&](QSqlQuery& q) {
        lists.emailcombo.append({q.value(0).toString(), q.value(1).toLongLong()});
    });
    // Grouping folds the rows that share a roll-call name into one entry.
    eachRow(db, QStringLiteral("SELECT RollCallName FROM RollCall GROUP BY RollCallName"), lists.error,
            [&](QSqlQuery& q) {
                lists.RollCallNameCombo.append({q.value(0).toString(), QVariant()});
            });
    return lists;
}
