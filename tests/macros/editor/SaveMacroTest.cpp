/*
 * Saves macros from their tagged command lines and checks the rows, the stored lighting messages,
 * the result and the message boxes. Most tests then load the macro back, so a line is followed
 * from command to row and to command again. The tests keep two kinds of failure apart. A step
 * whose related record is missing, or whose values are out of range, is left out and reported
 * while the rest is saved; any other database error gives up the whole save and leaves the stored
 * macro as it was. Triggers on MacrosDetails play the errors that the database itself would raise.
 */
#include "EditorFixture.h"
#include "macros/editor/MacroDetailsLoader.h"
#include "macros/editor/MacroStore.h"
#include "macros/editor/PlanViewTreeModel.h"

using namespace macroline;

namespace {

class SaveMacroTest : public EditorTest {
protected:
    // The macro as the step pane shows it after a save.
    MacroDetailsView reload(const QString& name) {
        // The key is looked up by name on each call, so a test can reload a macro it only knows by
        // the name it saved under.
        const QVariant id = value(QStringLiteral("SELECT Macro_ID FROM Macros WHERE Macro = ?"), {name});
        picker.LoadPlanViewTree(db(), ts.root());
        return RefreshMacroDetailsTree(
            db(), SelectedMacroTreeNode{name, id.toString() + "Macro/" + name, true}, &picker);
    }
    // Reads the rows directly and not through the loader, so a fault there cannot hide one in the
    // save. A delay row of 5 gives "delay 5". Kinds without a branch of their own, such as a roll
    // call, come out as "none " and the comment, so use it only for the kinds listed.
    QStringList storedKinds(const QString& name) {
        QStringList out;
        QSqlQuery q(db());
        q.prepare(QStringLiteral("SELECT d.Dynalite_ID, d.Delay, d.WAVfile_ID, d.SubMacro, d.Description "
                                 "FROM MacrosDetails d JOIN Macros m ON m.Macro_ID = d.Macro_ID "
                                 "WHERE m.Macro = ? ORDER BY d.MacroDetails_ID"));
        q.addBindValue(name);
        q.exec();
        while (q.next()) {
            out << (!q.value(0).isNull()   ? QStringLiteral("lighting")
                    : !q.value(1).isNull() ? QStringLiteral("delay ") + q.value(1).toString()
                    : !q.value(2).isNull() ? QStringLiteral("media")
                    : !q.value(3).isNull() ? QStringLiteral("run ") + q.value(3).toString()
                                           : QStringLiteral("none ") + q.value(4).toString());
        }
        return out;
    }
    qint64 orphanedDynalite() {
        // The inner IS NOT NULL is essential: if the list held a single NULL, NOT IN would be true
        // for no row, and the count would be 0 however many orphans there were.
        return value(QStringLiteral("SELECT COUNT(*) FROM Dynalite WHERE Dynalite_ID NOT IN "
                                    "(SELECT Dynalite_ID FROM MacrosDetails WHERE Dynalite_ID IS NOT NULL)"))
            .toLongLong();
    }
    // Counts media rows that no step refers to, with the same guard against NULL in the list as
    // for the lighting rows.
    qint64 orphanedWav() {
        return value(QStringLiteral("SELECT COUNT(*) FROM WAVfiles WHERE WAVfile_ID NOT IN "
                                    "(SELECT WAVfile_ID FROM MacrosDetails WHERE WAVfile_ID IS NOT NULL)"))
            .toLongLong();
    }

    PlanViewTreeModel picker;
};

} // namespace

TEST_F(SaveMacroTest, ALineIsStoredWithItsMessageAndShownAgainFromTheRow) {
    // Only channel 5 of area 5 has a name, so the two channel cases below show both "Channel 3"
    // and "Channel 5Spots".
    execBound(db(),
              QStringLiteral("INSERT INTO AreaChannels (Area, Channel, Channelname) VALUES (5, 5, 'Spots')"));
    struct Case {
        const char* line;
        const char* message;  // DynaliteRS232 as stored
        double fade;          // Dynalite.Fade as stored
        const char* display;  // the reloaded display line
        const char* reloaded; // the reloaded tagged line
    };
    // The last byte brings the sum of all eight to a multiple of 256: in the first case
    // 1C+03+4B+01+00+00+FF is 16A, and 96 makes it 200. Preset fades are kept in steps of 0.02
    // seconds with 0.02 as the least, so 0 is stored as 0.02 and 12.345 as 12.34.
    const Case cases[] = {
        {"(DYNALITE:) (AREA:)3 (PRESET:)2 (FADE:)1.5", "1C 03 4B 01 00 00 FF 96", 1.5,
         "Area 3 to Preset 2 over 1.5sec", "(DYNALITE:) (AREA:)3 (PRESET:)2 (FADE:)1.5"},
        {"(DYNALITE:) (AREA:)3 (PRESET:)2 (FADE:)0", "1C 03 01 01 00 00 FF E0", 0.02,
         "Area 3 to Preset 2 over 0.0sec", "(DYNALITE:) (AREA:)3 (PRESET:)2 (FADE:)0.02"},
        {"(DYNALITE:) (AREA:)1 (PRESET:)96 (FADE:)1000", "1C 01 50 0D C3 0B FF B9", 1000,
         "Area 1 to Preset 96 over 1000.0sec", "(DYNALITE:) (AREA:)1 (PRESET:)96 (FADE:)1000"},
        {"(DYNALITE:) (AREA:)5 (PRESET:)12 (FADE:)6", "1C 05 2B 03 01 01 FF B0", 6,
         "Area 5 to Preset 12 over 6.0sec", "(DYNALITE:) (AREA:)5 (PRESET:)12 (FADE:)6"},
        {"(DYNALITE:) (AREA:)3 (PRESET:)2 (FADE:)12.345", "1C 03 68 01 02 00 FF 77", 12.34,
         "Area 3 to Preset 2 over 12.3sec", "(DYNALITE:) (AREA:)3 (PRESET:)2 (FADE:)12.34"},
        {"(DYNALITE:) (AREA:)5 (CHANNEL:)3 (LEVEL:)50 (FADE:)1.5", "1C 05 02 72 80 02 FF EA", 1.5,
         "Area 5, Channel 3 to 50% over 1.5sec", "(DYNALITE:) (AREA:)5 (CHANNEL:)3 (LEVEL:)50 (FADE:)1.5"},
        {"(DYNALITE:) (AREA:)5 (CHANNEL:)5 (LEVEL:)0 (FADE:)2", "1C 05 04 72 FF 02 FF 69", 2,
         "Area 5, Channel 5Spots to 0% over 2.0sec", "(DYNALITE:) (AREA:)5 (CHANNEL:)5 (LEVEL:)0 (FADE:)2"},
    };
    for (const Case& c : cases) {
        // Every case is saved under the same name and so replaces the one before. That leaves a
        // single Dynalite row, which the queries below rely on, as they have no WHERE.
        const QString name = QStringLiteral("Line");
        const SaveMacroResult r = SaveMacro(db(), name, steps({QString::fromLatin1(c.line)}));
        ASSERT_TRUE(r.saved) << c.line << r.error.toStdString();
        EXPECT_TRUE(r.refused.isEmpty()) << c.line;
        EXPECT_EQ(hex(value(QStringLiteral("SELECT DynaliteRS232 FROM Dynalite"))),
                  QString::fromLatin1(c.message))
            << c.line;
        EXPECT_DOUBLE_EQ(value(QStringLiteral("SELECT Fade FROM Dynalite")).toDouble(), c.fade) << c.line;
        // Checks type and length in one value: a blob of eight bytes gives "blob8", while the same
        // message stored as text would start with "text".
        EXPECT_EQ(
            value(QStringLiteral("SELECT typeof(DynaliteRS232) || length(DynaliteRS232) FROM Dynalite")),
            QStringLiteral("blob8"))
            << c.line;
        const MacroDetailsView v = reload(name);
        ASSERT_EQ(v.steps.size(), 1) << c.line;
        EXPECT_EQ(v.steps.first().step.display, QString::fromLatin1(c.display)) << c.line;
        EXPECT_EQ(v.steps.first().step.command, QString::fromLatin1(c.reloaded)) << c.line;
        // More than one row would mean that the lighting row of the previous case was left behind
        // when its step was replaced.
        EXPECT_EQ(count(QStringLiteral("Dynalite")), 1) << c.line;
    }
    EXPECT_TRUE(messages.shown().isEmpty());
}

// The level byte runs downwards: 0% is FF and 50% is 80 in the table above, and 100% is 01 here,
// not 00.
TEST_F(SaveMacroTest, FullOnIsStoredAsLevelByte01) {
    ASSERT_TRUE(SaveMacro(db(), QStringLiteral("Full"),
                          steps({QStringLiteral("(DYNALITE:) (AREA:)5 (CHANNEL:)1 (LEVEL:)100 (FADE:)0")}))
                    .saved);
    EXPECT_EQ(hex(value(QStringLiteral("SELECT DynaliteRS232 FROM Dynalite"))),
              QStringLiteral("1C 05 00 72 01 00 FF 6D"));
}

TEST_F(SaveMacroTest, DeletingTheMiddleStepLeavesTwoRowsInOrderAndNothingOrphaned) {
    const QStringList lines = {QStringLiteral("(DYNALITE:) (AREA:)3 (PRESET:)2 (FADE:)1"),
                               QStringLiteral("(WAV:)/media/bell.wav"), QStringLiteral("(DELAY:)5")};
    ASSERT_TRUE(SaveMacro(db(), QStringLiteral("Hall"), steps(lines)).saved);
    EXPECT_EQ(storedKinds(QStringLiteral("Hall")), (QStringList{"lighting", "media", "delay 5"}));
    // Edits the steps as the editor holds them after a load, then saves the shortened list. Index
    // 1 is the media step.
    MacroSteps open = reload(QStringLiteral("Hall")).lists();
    open.removeAt(1);
    ASSERT_TRUE(SaveMacro(db(), QStringLiteral("Hall"), open).saved);
    EXPECT_EQ(storedKinds(QStringLiteral("Hall")), (QStringList{"lighting", "delay 5"}));
    // The media file row has to go with the step that used it, as no other step refers to it.
    EXPECT_EQ(count(QStringLiteral("WAVfiles")), 0);
    EXPECT_EQ(orphanedDynalite(), 0);
    EXPECT_EQ(orphanedWav(), 0);
    EXPECT_EQ(count(QStringLiteral("Dynalite")), 1);
}

TEST_F(SaveMacroTest, SavingAgainGivesTheSameStepsWithNewKeysAndKeepsTheMacroRow) {
    // The values differ from the table defaults on purpose. A save that deleted the macro row and
    // inserted it again would lose the 0, the folder 4 and the sort order 7.
    const qint64 m = insert(QStringLiteral("INSERT INTO Macros (Macro, Enabled, Description, MacroFolder_ID, "
                                           "SortOrder) VALUES ('Hall', 0, 'evening', 4, 7)"));
    const QStringList lines = {QStringLiteral("(DYNALITE:) (AREA:)3 (PRESET:)2 (FADE:)1"),
                               QStringLiteral("(SUBMACRO:)Stage"), QStringLiteral("(DELAY:)2.5")};
    ASSERT_TRUE(SaveMacro(db(), QStringLiteral("Hall"), steps(lines)).saved);
    const QVariantList firstKeys = column(QStringLiteral("SELECT MacroDetails_ID FROM MacrosDetails"));
    const MacroSteps shown = reload(QStringLiteral("Hall")).lists();
    const SaveMacroResult again = SaveMacro(db(), QStringLiteral("Hall"), shown);
    ASSERT_TRUE(again.saved);
    EXPECT_EQ(again.macroId, m);
    EXPECT_EQ(reload(QStringLiteral("Hall")).lists(), shown);
    const QVariantList secondKeys = column(QStringLiteral("SELECT MacroDetails_ID FROM MacrosDetails"));
    ASSERT_EQ(secondKeys.size(), 3);
    // The smallest new key lies above the largest old one, so all three step rows were written
    // again and none was updated in place.
    EXPECT_GT(secondKeys.first().toLongLong(), firstKeys.last().toLongLong());
    // Joining with || gives NULL as soon as one part is NULL, so a single lost column is enough to
    // fail the comparison.
    EXPECT_EQ(column(QStringLiteral("SELECT Macro_ID || ' ' || Enabled || ' ' || Description || ' ' || "
                                    "MacroFolder_ID || ' ' || SortOrder FROM Macros")),
              (QVariantList{QStringLiteral("%1 0 evening 4 7").arg(m)}));
    EXPECT_EQ(count(QStringLiteral("Dynalite")), 1);
}

TEST_F(SaveMacroTest, ANewMacroGetsItsRowWithTheTableDefaults) {
    // An empty list of steps is still a valid save: it creates the macro row and no step rows.
    const SaveMacroResult r = SaveMacro(db(), QStringLiteral("Brand New"), {});
    ASSERT_TRUE(r.saved);
    EXPECT_EQ(r.macroId,
              value(QStringLiteral("SELECT Macro_ID FROM Macros WHERE Macro = 'Brand New'")).toLongLong());
    EXPECT_EQ(value(QStringLiteral("SELECT Enabled || '/' || MacroFolder_ID FROM Macros")).toString(),
              QStringLiteral("1/0"));
    EXPECT_EQ(count(QStringLiteral("MacrosDetails")), 0);
    // No macro selected: nothing happens.
    EXPECT_FALSE(SaveMacro(db(), QString(), steps({QStringLiteral("(DELAY:)1")})).saved);
    // Still the one macro from above, so the save without a name added no row, and it showed no
    // message either.
    EXPECT_EQ(count(QStringLiteral("Macros")), 1);
    EXPECT_TRUE(messages.shown().isEmpty());
}

TEST_F(SaveMacroTest, AStepWhoseReferredRowIsMissingIsRefusedOnceAndTheOthersAreStored) {
    const qint64 code = addCustomCode(QStringLiteral("Doors"), packet::make(0x1C, 1, 0x68, 7, 0, 0, 0x42));
    const qint64 email = addEmail(QStringLiteral("Night"));
    // One light-box level is added, so the key ten above it in the list below belongs to no row.
    // The e-mail step does the same.
    const qint64 level =
        addLightBoxLevel(addLightBox(2, 3, QStringLiteral("Red")), 128, QStringLiteral("half"),
                         packet::make(0x1C, 9, 2, 0x71, 0x80, 0, 0xFF));
    // A relation the database itself guards refuses with the same number.
    execBound(db(), QStringLiteral("CREATE TRIGGER GhostRollCall BEFORE INSERT ON MacrosDetails "
                                   "WHEN NEW.Rollcall = 'Ghost' BEGIN "
                                   "SELECT RAISE(ABORT, 'FOREIGN KEY constraint failed'); END"));
    // Refused at the step row, after the step's lighting row went in.
    execBound(db(),
              QStringLiteral("CREATE TRIGGER GhostArea BEFORE INSERT ON MacrosDetails WHEN "
                             "(SELECT Area FROM Dynalite WHERE Dynalite_ID = NEW.Dynalite_ID) = 7 BEGIN "
                             "SELECT RAISE(ABORT, 'FOREIGN KEY constraint failed'); END"));
    const QStringList lines = {
        customCodeLine(QStringLiteral("doors")),                      // found without regard to case
        customCodeLine(QStringLiteral("Windows")),                    // refused
        emailLine(email),                                             //
        emailLine(email + 10),                                        // refused
        QStringLiteral("(EMAIL:)abc"),                                // refused: no such e-mail can exist
        lightBoxLine(2, 3, level),                                    //
        lightBoxLine(2, 3, level + 10),                               // refused
        rollCallLine(QStringLiteral("Ghost")),                        // refused by the database
        QStringLiteral("(DELAY:)1"),                                  //
        QStringLiteral("(DYNALITE:) (AREA:)300 (PRESET:)1 (FADE:)1"), // refused: out of range
        QStringLiteral("(DYNALITE:) (AREA:)7 (PRESET:)1 (FADE:)1"),   // refused by the database
    };
    // Steps are tried one by one, and a refused one does not stop those after it; the save as a
    // whole still succeeds.
    const SaveMacroResult r = SaveMacro(db(), QStringLiteral("Mixed"), steps(lines));
    ASSERT_TRUE(r.saved) << r.error.toStdString();
    QList<int> refusedSteps;
    for (const StepRefusal& s : r.refused)
        refusedSteps << s.step;
    // Steps are numbered from 1, so 2 is the line for Windows and 11 the last line.
    EXPECT_EQ(refusedSteps, (QList<int>{2, 4, 5, 7, 8, 10, 11}));
    const QString missing =
        QStringLiteral("A related record is missing or has been deleted, can not save this macro");
    // One message for each refused step, in step order. Index 5 belongs to step 10, whose area 300
    // is out of range and which has its own text; the other six share the text about a missing
    // record.
    ASSERT_EQ(messages.shown().size(), 7);
    EXPECT_EQ(messages.shown().at(6).text, missing);
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(messages.shown().at(i).text, missing);
        EXPECT_EQ(messages.shown().at(i).icon, QMessageBox::Warning);
        EXPECT_EQ(messages.shown().at(i).buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }
    EXPECT_TRUE(messages.shown().at(5).text.startsWith(QStringLiteral("Step 10 was not saved")));
    EXPECT_EQ(
        column(QStringLiteral("SELECT CustomCode_ID FROM MacrosDetails WHERE CustomCode_ID IS NOT NULL")),
        (QVariantList{code}));
    // Steps 1, 3, 6 and 9 remain.
    EXPECT_EQ(count(QStringLiteral("MacrosDetails")), 4);
    // Step 11 had its lighting row inserted before the trigger turned the step row down. Refusing
    // a step must therefore also undo what was already written for it, or this row would be left
    // with no step.
    EXPECT_EQ(count(QStringLiteral("Dynalite")), 0);
    // After the refresh the refused steps are gone from the editor.
    EXPECT_EQ(List1(reload(QStringLiteral("Mixed")).lists()),
              (QStringList{"Custom Code:Doors", "Email: Night", "lightbox #2: 'Red' to half",
                           "Delay for 1.0 secs "}));
}

TEST_F(SaveMacroTest, ADanglingStepShowsWhatIsMissingAndIsRefusedWhenSavedAgain) {
    const qint64 code = addCustomCode(QStringLiteral("Doors"), packet::make(0x1C, 1, 0x68, 7, 0, 0, 0x42));
    const qint64 email = addEmail(QStringLiteral("Night"));
    const qint64 level =
        addLightBoxLevel(addLightBox(2, 3, QStringLiteral("Red")), 128, QStringLiteral("half"),
                         packet::make(0x1C, 9, 2, 0x71, 0x80, 0, 0xFF));
    ASSERT_TRUE(SaveMacro(db(), QStringLiteral("Hall"),
                          steps({customCodeLine(QStringLiteral("Doors")), emailLine(email),
                                 lightBoxLine(2, 3, level), QStringLiteral("(DELAY:)1")}))
                    .saved);
    // The records are removed after the save, so the step rows now point at keys that no longer
    // exist.
    execBound(db(), QStringLiteral("DELETE FROM CustomCodes WHERE CustomCode_ID = ?"), {code});
    execBound(db(), QStringLiteral("DELETE FROM Emails WHERE Email_ID = ?"), {email});
    execBound(db(), QStringLiteral("DELETE FROM StrandelChannelLevels WHERE StrandelChannelLevel_ID = ?"),
              {level});

    const MacroDetailsView v = reload(QStringLiteral("Hall"));
    ASSERT_EQ(v.steps.size(), 4);
    EXPECT_EQ(v.steps.at(0).step.display,
              QStringLiteral("Custom Code:<custom code %1 is missing>").arg(code));
    EXPECT_EQ(v.steps.at(1).step.display, QStringLiteral("Email: <e-mail %1 is missing>").arg(email));
    EXPECT_EQ(v.steps.at(2).step.display,
              QStringLiteral("lightbox: <light-box level %1 is missing>").arg(level));
    // The command must keep its tag even when the record is gone. A line without a tag would be
    // saved as a step with only a comment, and the lost reference would vanish without a message.
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(kindOf(v.steps.at(i).step.command), StepKind::None) << i;

    const SaveMacroResult r = SaveMacro(db(), QStringLiteral("Hall"), v.lists());
    ASSERT_TRUE(r.saved);
    EXPECT_EQ(r.refused.size(), 3);
    EXPECT_EQ(
        messages.texts(),
        QStringList(
            3, QStringLiteral("A related record is missing or has been deleted, can not save this macro")));
    // The three refused steps are dropped from the stored macro too, so only the delay is left
    // after this save.
    EXPECT_EQ(storedKinds(QStringLiteral("Hall")), (QStringList{"delay 1"}));
}

TEST_F(SaveMacroTest, AFailureMidwayLeavesTheStoredMacroAsItWasAndIsReported) {
    const QStringList before = {QStringLiteral("(DYNALITE:) (AREA:)3 (PRESET:)2 (FADE:)1"),
                                QStringLiteral("(WAV:)/media/old.wav")};
    ASSERT_TRUE(SaveMacro(db(), QStringLiteral("Hall"), steps(before)).saved);
    const QVariantList keys = column(QStringLiteral("SELECT MacroDetails_ID FROM MacrosDetails"));
    // The text of the error matters: it does not speak of a foreign key, so it is not taken for a
    // missing record and the whole save has to fail.
    execBound(db(),
              QStringLiteral("CREATE TRIGGER DiskFull BEFORE INSERT ON MacrosDetails WHEN NEW.Delay = 99 "
                             "BEGIN SELECT RAISE(ABORT, 'disk I/O error'); END"));

    // The third step fails after the first two have written lighting and media rows, so there is
    // something to roll back, and the old steps must come back as well.
    const SaveMacroResult r = SaveMacro(db(), QStringLiteral("Hall"),
                                        steps({QStringLiteral("(DYNALITE:) (AREA:)4 (PRESET:)1 (FADE:)1"),
                                               QStringLiteral("(WAV:)/media/new.wav"),
                                               QStringLiteral("(DELAY:)99"), QStringLiteral("(DELAY:)1")}));
    EXPECT_FALSE(r.saved);
    EXPECT_TRUE(r.error.contains(QStringLiteral("disk I/O error"))) << r.error.toStdString();
    ASSERT_EQ(messages.shown().size(), 1);
    EXPECT_EQ(messages.shown().first().text, r.error);
    // Equal keys show that the old rows themselves survived, not copies of them written again.
    EXPECT_EQ(column(QStringLiteral("SELECT MacroDetails_ID FROM MacrosDetails")), keys);
    EXPECT_EQ(column(QStringLiteral("SELECT WAVFile FROM WAVfiles")), (QVariantList{"/media/old.wav"}));
    EXPECT_EQ(column(QStringLiteral("SELECT Area FROM Dynalite")), (QVariantList{3}));
    // The connection is usable again: no transaction was left open.
    EXPECT_TRUE(SaveMacro(db(), QStringLiteral("Other"), steps({QStringLiteral("(DELAY:)2")})).saved);
}

TEST_F(SaveMacroTest, ATaglessLineIsAStepWithItsCommentOnly) {
    // The text "just a note" is only the display part. With no tag in the command nothing of it is
    // stored, and the step comes back with its comment alone. The second step is empty in all
    // three parts and still takes a row.
    MacroSteps s = {{QString(), QStringLiteral("just a note"), QStringLiteral("remember the doors")},
                    {QString(), QString(), QString()}};
    ASSERT_TRUE(SaveMacro(db(), QStringLiteral("Notes"), s).saved);
    EXPECT_EQ(storedKinds(QStringLiteral("Notes")), (QStringList{"none remember the doors", "none "}));
    // COALESCE over all the reference columns is NULL only if each of them is, so both rows refer
    // to nothing.
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM MacrosDetails WHERE COALESCE(Dynalite_ID, Delay, "
                                   "WAVfile_ID, Rollcall, CustomCode_ID, SubMacro, CancelMacro, EnableMacro, "
                                   "DisableMacro, Email_ID, StrandelChannelLevel_ID, TreeView_ID) IS NULL"))
                  .toInt(),
              2);
    const MacroDetailsView v = reload(QStringLiteral("Notes"));
    ASSERT_EQ(v.steps.size(), 2);
    EXPECT_EQ(v.steps.first().step.command, QString());
    EXPECT_EQ(v.steps.first().step.comment, QStringLiteral("remember the doors"));
}

TEST_F(SaveMacroTest, LongMacroNamesAndAMediaLineWithATagInsideRoundTrip) {
    // "Stage " is 6 characters, so the names are 60 and 6 + 249 = 255 long. Neither may be cut
    // short on the way to the row or back.
    const QString sixty = QStringLiteral("Stage ") + QString(54, QLatin1Char('a'));
    const QString longest = QStringLiteral("Stage ") + QString(249, QLatin1Char('b'));
    const QStringList lines = {subMacroLine(sixty),
                               cancelMacroLine(longest),
                               enableMacroLine(sixty),
                               disableMacroLine(longest),
                               QStringLiteral("(WAV:)x(DELAY:)5"),
                               subMacroLine(QStringLiteral("System Restart")),
                               cancelMacroLine(QStringLiteral("All Macros"))};
    ASSERT_TRUE(SaveMacro(db(), QStringLiteral("Names"), steps(lines)).saved);
    EXPECT_EQ(value(QStringLiteral("SELECT SubMacro FROM MacrosDetails ORDER BY MacroDetails_ID"))
                  .toString()
                  .size(),
              60);
    // Only the tag at the start decides the kind of a step; "(DELAY:)5" further in is part of the
    // file name and must not turn the step into a delay.
    EXPECT_EQ(column(QStringLiteral("SELECT WAVFile FROM WAVfiles")), (QVariantList{"x(DELAY:)5"}));
    // No macro with any of these names is stored, yet all the lines come back: steps that run,
    // cancel, enable or disable a macro hold a plain name and are not refused for want of a row.
    EXPECT_EQ(commandlist1(reload(QStringLiteral("Names")).lists()), lines);
}

TEST_F(SaveMacroTest, AMacroOfMoreStepsThanItCanHoldIsNotSaved) {
    // A small version is stored first, so that the check at the end can tell a save turned down
    // from one that had already deleted the old steps.
    ASSERT_TRUE(SaveMacro(db(), QStringLiteral("Big"), steps({QStringLiteral("(DELAY:)1")})).saved);
    // One step above the limit, the smallest list that has to be turned down.
    const MacroSteps tooMany(kMaxMacroSteps + 1,
                             MacroStep{QString(), QStringLiteral("(DELAY:)2"), QString()});
    const SaveMacroResult r = SaveMacro(db(), QStringLiteral("Big"), tooMany);
    EXPECT_FALSE(r.saved);
    // The list is turned down as a whole, with a single message that gives the number 32767, and
    // not step by step.
    ASSERT_EQ(messages.shown().size(), 1);
    EXPECT_TRUE(messages.shown().first().text.contains(QStringLiteral("32767")));
    EXPECT_EQ(storedKinds(QStringLiteral("Big")), (QStringList{"delay 1"}));
}
