/*
 * Runs GenerateAreaPresetMacros against a seeded station database and checks both its result and
 * the rows it leaves. Tests first name areas and presets with the two name() overloads, then run
 * the generator and compare committed, added and skipped with the tables. Together they pin down
 * two levels of failure: a pair that fails loses only its own rows while the run still commits,
 * but a failure outside the pairs leaves nothing behind, not even the folder.
 */
#include "EditorFixture.h"
#include "core/PacketBuilders.h"
#include "macros/editor/AreaPresetMacros.h"

namespace {

class GenerateAreaPresetMacrosTest : public EditorTest {
protected:
    // The argument count picks the table: two arguments name an area, three name a preset within
    // an area. A pair needs one call of each.
    void name(int area, const QString& areaName) {
        execBound(db(), QStringLiteral("INSERT INTO AreaNames (Area, AreaName) VALUES (?, ?)"),
                  {area, areaName});
    }
    void name(int area, int preset, const QString& presetName) {
        execBound(db(), QStringLiteral("INSERT INTO PresetNames (Area, Preset, PresetName) VALUES (?, ?, ?)"),
                  {area, preset, presetName});
    }
    // Counts lighting rows that no macro step points to. The inner IS NOT NULL matters: a single
    // NULL in a NOT IN list keeps the condition from ever being true, so the count would be 0
    // whatever was left behind.
    qint64 orphanedDynalite() {
        return value(QStringLiteral("SELECT COUNT(*) FROM Dynalite WHERE Dynalite_ID NOT IN "
                                    "(SELECT Dynalite_ID FROM MacrosDetails WHERE Dynalite_ID IS NOT NULL)"))
            .toLongLong();
    }
};

} // namespace

TEST_F(GenerateAreaPresetMacrosTest, ANamedPairBecomesOneStepMacroInTheSystemFolder) {
    name(3, QStringLiteral("Foyer"));
    name(3, 2, QStringLiteral("Bright"));
    const GenerateAreaPresetMacrosResult r = GenerateAreaPresetMacros(db());
    ASSERT_TRUE(r.committed) << r.error.toStdString();
    EXPECT_EQ(r.added, 1);

    QSqlQuery q(db());
    ASSERT_TRUE(q.exec(QStringLiteral(
        "SELECT f.MacroFolder, f.Description, m.Macro, m.Description, y.Area, y.Preset, y.Fade, y.Channel, "
        "y.DynaliteRS232, d.Description FROM MacroFolders f JOIN Macros m ON m.MacroFolder_ID = "
        "f.MacroFolder_ID "
        "JOIN MacrosDetails d ON d.Macro_ID = m.Macro_ID JOIN Dynalite y ON y.Dynalite_ID = d.Dynalite_ID")));
    // The joins give one row per step, so this row and the failing next() at the end together
    // prove there is exactly one macro with one step.
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toString(), QStringLiteral("AreaPresets_System"));
    EXPECT_EQ(q.value(1).toString(),
              QStringLiteral("Holds a one line Area/Preset Command for each Area and Preset that is named. "
                             "Produced by default by the System."));
    EXPECT_EQ(q.value(2).toString(), QStringLiteral("Foyer to Bright_system"));
    EXPECT_TRUE(q.value(3).toString().startsWith(
        QStringLiteral("This macro was generated automatically by Lumaroth.")));
    EXPECT_EQ(q.value(4).toInt(), 3);
    EXPECT_EQ(q.value(5).toInt(), 2);
    EXPECT_EQ(q.value(6).toDouble(), 1.0);
    EXPECT_TRUE(q.value(7).isNull());
    // The stored bytes must match a packet built from the same area 3, preset 2 and fade 1 that
    // the columns hold.
    EXPECT_EQ(q.value(8).toByteArray(), *packet::BuildPresetPacket(3, 2, 1));
    EXPECT_TRUE(q.value(9).isNull());
    EXPECT_FALSE(q.next());
}

TEST_F(GenerateAreaPresetMacrosTest, ASecondRunAddsNothingAndKeepsOneFolder) {
    name(3, QStringLiteral("Foyer"));
    name(3, 2, QStringLiteral("Bright"));
    name(3, 3, QStringLiteral("Dim"));
    ASSERT_EQ(GenerateAreaPresetMacros(db()).added, 2);
    const GenerateAreaPresetMacrosResult again = GenerateAreaPresetMacros(db());
    EXPECT_TRUE(again.committed);
    EXPECT_EQ(again.added, 0);
    // Pairs whose macro already exists are counted as skipped, not as errors: two presets in area
    // 3 give added 2 on the first run and skipped 2 on the second.
    EXPECT_EQ(again.skipped, 2);
    EXPECT_EQ(count(QStringLiteral("MacroFolders")), 1);
    EXPECT_EQ(count(QStringLiteral("Macros")), 2);
    EXPECT_EQ(count(QStringLiteral("Dynalite")), 2);
    EXPECT_EQ(count(QStringLiteral("MacrosDetails")), 2);
}

TEST_F(GenerateAreaPresetMacrosTest, PairsWithoutTwoNamesGiveNothing) {
    name(4, 1, QStringLiteral("Orphan preset")); // no name for area 4
    // A name of spaces alone counts as no name, so area 5 gives nothing although its preset is
    // named.
    name(5, QStringLiteral("   "));
    name(5, 1, QStringLiteral("Bright"));
    name(6, QStringLiteral("Stage"));
    name(6, 1, QStringLiteral(""));
    const GenerateAreaPresetMacrosResult r = GenerateAreaPresetMacros(db());
    EXPECT_TRUE(r.committed);
    EXPECT_EQ(r.added, 0);
    EXPECT_EQ(count(QStringLiteral("Macros")), 0);
    // The folder is created even when no pair qualifies.
    EXPECT_EQ(count(QStringLiteral("MacroFolders")), 1);
}

TEST_F(GenerateAreaPresetMacrosTest, LongNamesAreCutTo247Characters) {
    name(3, QString(200, QLatin1Char('A')));
    name(3, 1, QString(100, QLatin1Char('P')));
    ASSERT_EQ(GenerateAreaPresetMacros(db()).added, 1);
    const QString macro = value(QStringLiteral("SELECT Macro FROM Macros")).toString();
    EXPECT_EQ(macro.size(), 247);
    // The cut falls on the preset name so that the suffix stays whole: 200 + 4 for " to " + 36 + 7
    // for "_system" = 247, leaving 36 of the 100 P's.
    EXPECT_EQ(macro, QString(200, QLatin1Char('A')) + QStringLiteral(" to ") + QString(36, QLatin1Char('P')) +
                         QStringLiteral("_system"));
}

TEST_F(GenerateAreaPresetMacrosTest, AFailingPairLeavesNoRowAndTheOthersAreGenerated) {
    name(3, QStringLiteral("Foyer"));
    name(3, 1, QStringLiteral("Bright"));
    name(3, 2, QStringLiteral("Refused"));
    name(300, QStringLiteral("Too far")); // no message fits this area
    name(300, 1, QStringLiteral("Bright"));
    name(3, 4, QStringLiteral("Dim"));
    // The step of one pair is refused after its macro and lighting rows went in.
    execBound(db(), QStringLiteral("CREATE TRIGGER RefuseOne BEFORE INSERT ON MacrosDetails WHEN "
                                   "(SELECT Preset FROM Dynalite WHERE Dynalite_ID = NEW.Dynalite_ID) = 2 "
                                   "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    const GenerateAreaPresetMacrosResult r = GenerateAreaPresetMacros(db());
    ASSERT_TRUE(r.committed);
    EXPECT_EQ(r.added, 2);
    // Of four named pairs, (3,1) and (3,4) are added. The skipped two are (3,2), refused by the
    // trigger, and (300,1), whose area does not fit a message.
    EXPECT_EQ(r.skipped, 2);
    EXPECT_EQ(column(QStringLiteral("SELECT Macro FROM Macros ORDER BY Macro_ID")),
              (QVariantList{"Foyer to Bright_system", "Foyer to Dim_system"}));
    // The lighting row of the refused pair was inserted before its step failed, so it must have
    // been undone along with its macro.
    EXPECT_EQ(orphanedDynalite(), 0);
    EXPECT_EQ(count(QStringLiteral("Dynalite")), 2);
}

TEST_F(GenerateAreaPresetMacrosTest, AFailureOutsideThePairsUndoesTheRun) {
    name(3, QStringLiteral("Foyer"));
    name(3, 1, QStringLiteral("Bright"));
    // With the table gone, the names cannot be read at all, which is no single pair's failure.
    execBound(db(), QStringLiteral("DROP TABLE PresetNames"));
    const GenerateAreaPresetMacrosResult r = GenerateAreaPresetMacros(db());
    EXPECT_FALSE(r.committed);
    EXPECT_FALSE(r.error.isEmpty());
    EXPECT_EQ(count(QStringLiteral("MacroFolders")), 0);
}
