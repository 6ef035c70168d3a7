/*
 * Turns the named area/preset pairs into one-step macros inside a single transaction. The folder
 * is found or added first, because its id goes into the Macros rows; the pairs are then read
 * completely into memory and written one by one. An error in the folder, the pair query or a
 * savepoint's opening rolls the whole run back and ends it, while a refused pair is undone alone
 * and counted as skipped. On each failing exit the guard gets the rollback or failure first, and
 * the result then takes its text from guard.reported().
 */
#include "macros/editor/AreaPresetMacros.h"

#include "core/Log.h"
#include "core/PacketBuilders.h"
#include "core/SqlErrors.h"
#include "core/TransactionGuard.h"

#include <QSqlQuery>
#include <QVariant>
#include <optional>

namespace {

const QString kFolderName = QStringLiteral("AreaPresets_System");
const QString kFolderDescription =
    QStringLiteral("Holds a one line Area/Preset Command for each Area and Preset that is named. Produced by "
                   "default by the System.");
const QString kMacroDescription =
    QStringLiteral("This macro was generated automatically by Lumaroth. It is a one line macro to control a "
                   "particular area/preset. These System macros are generated when there are changes to Area "
                   "and Preset names.");
// Limits the part before the suffix, so a finished name can reach 247 characters: 240 plus the 7
// of "_system".
constexpr int kNameLength = 240;
// Goes both into the packet and into the Fade column, so the stored number and the stored bytes
// describe the same fade.
constexpr int kSystemFade = 1;

// Gives the new row's id, or nullopt with the database's text in `error`. `error` must not be
// null, and it is left untouched on success.
std::optional<qint64> insert(const QSqlDatabase& db, const QString& sql, const QVariantList& values,
                             QString* error) {
    QSqlQuery q(db);
    // A failed prepare and a failed exec both fall through to the same error exit below.
    if (q.prepare(sql)) {
        for (const QVariant& v : values)
            q.addBindValue(v);
        if (q.exec())
            return q.lastInsertId().toLongLong();
    }
    *error = db::sqlErrorText(q.lastError());
    return std::nullopt;
}

struct Pair {
    int area = 0;
    QString areaName;
    int preset = 0;
    QString presetName;
};

// One pair's three rows; false with `error` when one is refused.
bool addPair(const QSqlDatabase& db, qint64 folderId, const Pair& p, QString* error) {
    // There is no lookup for an existing name: this insert is the test, and it relies on the table
    // refusing a duplicate. Doing it first ends a repeated pair before its packet is built.
    const std::optional<qint64> macro =
        insert(db, QStringLiteral("INSERT INTO Macros (Macro, Description, MacroFolder_ID) VALUES (?, ?, ?)"),
               {systemMacroName(p.areaName, p.presetName), kMacroDescription, folderId}, error);
    if (!macro)
        return false;
    // The Macros row is already in by now, so returning false here depends on the caller rolling
    // back its savepoint.
    const std::optional<QByteArray> message = packet::BuildPresetPacket(p.area, p.preset, kSystemFade);
    if (!message || message->isEmpty()) {
        *error = QStringLiteral("area %1, preset %2 give no message").arg(p.area).arg(p.preset);
        return false;
    }
    const std::optional<qint64> dynalite = insert(
        db, QStringLiteral("INSERT INTO Dynalite (Area, Preset, Fade, DynaliteRS232) VALUES (?, ?, ?, ?)"),
        {p.area, p.preset, kSystemFade, *message}, error);
    if (!dynalite)
        return false;
    // The linking row comes last because it needs the ids of both rows above.
    return insert(db, QStringLiteral("INSERT INTO MacrosDetails (Macro_ID, Dynalite_ID) VALUES (?, ?)"),
                  {*macro, *dynalite}, error)
        .has_value();
}

} // namespace

// The cut comes before the suffix is added, so even a very long name still ends in "_system".
// "Foyer" and "Evening" give "Foyer to Evening_system". Pairs that agree in their first 240
// characters get the same name.
QString systemMacroName(const QString& areaName, const QString& presetName) {
    return (areaName + QStringLiteral(" to ") + presetName).left(kNameLength) + QStringLiteral("_system");
}

GenerateAreaPresetMacrosResult GenerateAreaPresetMacros(const QSqlDatabase& db) {
    GenerateAreaPresetMacrosResult result;
    TransactionGuard guard(db, QStringLiteral("Generating the area/preset macros"));
    if (!guard.isOpen()) {
        result.error = guard.reported();
        return result;
    }
    QString error;
    qint64 folderId = 0;
    {
        // The block destroys this query before the first insert, so no read stays open across the
        // writes.
        QSqlQuery q(db);
        q.setForwardOnly(true);
        // Letter case is ignored, and if several folders match, the one with the lowest id is used
        // on each run.
        q.prepare(
            QStringLiteral("SELECT MacroFolder_ID FROM MacroFolders WHERE MacroFolder = ? COLLATE NOCASE "
                           "ORDER BY MacroFolder_ID LIMIT 1"));
        q.addBindValue(kFolderName);
        if (!q.exec()) {
            guard.rollback(db::sqlErrorText(q.lastError()));
            result.error = guard.reported();
            return result;
        }
        if (q.next())
            folderId = q.value(0).toLongLong();
    }
    // 0 stands for "no folder found".
    if (folderId == 0) {
        const std::optional<qint64> added =
            insert(db, QStringLiteral("INSERT INTO MacroFolders (MacroFolder, Description) VALUES (?, ?)"),
                   {kFolderName, kFolderDescription}, &error);
        if (!added) {
            guard.rollback(error);
            result.error = guard.reported();
            return result;
        }
        folderId = *added;
    }

    // Collected before the loop so that savepoints are not opened and rolled back while a SELECT
    // is still stepping.
    QList<Pair> pairs;
    {
        QSqlQuery q(db);
        q.setForwardOnly(true);
        // The inner join drops areas without named presets. The order decides which pair gets a
        // name that two pairs share: the earlier one.
        if (!q.exec(QStringLiteral("SELECT AreaNames.Area, AreaNames.AreaName, PresetNames.Preset, "
                                   "PresetNames.PresetName FROM AreaNames INNER JOIN PresetNames "
                                   "ON AreaNames.Area = PresetNames.Area "
                                   "ORDER BY AreaNames.Area_ID, PresetNames.Preset_ID"))) {
            guard.rollback(db::sqlErrorText(q.lastError()));
            result.error = guard.reported();
            return result;
        }
        while (q.next())
            pairs.append(
                {q.value(0).toInt(), q.value(1).toString(), q.value(2).toInt(), q.value(3).toString()});
    }

    for (const Pair& p : std::as_const(pairs)) {
        // Names are trimmed for this test alone; the macro name is built from them as stored.
        if (p.areaName.trimmed().isEmpty() || p.presetName.trimmed().isEmpty()) {
            ++result.skipped;
            continue;
        }
        Savepoint part(db);
        if (!part.isOpen()) {
            guard.rollback(db::sqlErrorText(part.error()));
            result.error = guard.reported();
            // The pairs counted so far went with the rollback, so the count must not report them.
            result.added = 0;
            return result;
        }
        // The release is tried after all three rows are in; a failure of either leads to the
        // rollback below.
        if (addPair(db, folderId, p, &error) && part.release()) {
            ++result.added;
        } else {
            // A name already in use is the usual case: that pair was generated before.
            part.rollback();
            ++result.skipped;
            qCDebug(lcDebug).noquote()
                << "Area" << p.area << "preset" << p.preset << "not generated:" << error;
        }
    }
    if (!guard.commit()) {
        result.error = guard.reported();
        result.added = 0;
        return result;
    }
    result.committed = true;
    return result;
}
