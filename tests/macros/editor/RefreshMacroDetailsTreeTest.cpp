/*
 * Loads stored macros into the view behind the step pane and checks what each kind of row turns
 * into. The fixture writes the rows with plain SQL, so the loader is tried on database contents
 * that did not have to pass through SaveMacro. show() then builds the tree node for a macro and
 * calls RefreshMacroDetailsTree with the shared plan-view picker, which the load may also move to
 * a page. Two tests go on to save the loaded steps again and compare the rows, so loading and
 * saving are held to the same command text.
 */
#include "EditorFixture.h"
#include "macros/editor/MacroDetailsLoader.h"
#include "macros/editor/MacroStore.h"
#include "macros/editor/PlanViewTreeModel.h"

using namespace macroline;

namespace {

class RefreshMacroDetailsTreeTest : public EditorTest {
protected:
    // Without a comment the default QVariant is bound as NULL, which is a different stored value
    // from an empty text.
    qint64 addMacro(const QString& name, const QVariant& comment = QVariant()) {
        return insert(QStringLiteral("INSERT INTO Macros (Macro, Description) VALUES (?, ?)"),
                      {name, comment});
    }
    // A column name cannot be a bound parameter, so field is put into the SQL text while the
    // values are bound. The row refers to one thing only, through that column.
    qint64 addStep(qint64 macro, const QString& field, const QVariant& v,
                   const QVariant& comment = QVariant()) {
        return insert(QStringLiteral("INSERT INTO MacrosDetails (Macro_ID, %1, Description) VALUES (?, ?, ?)")
                          .arg(field),
                      {macro, v, comment});
    }
    // The Dynalite row goes in first because the step row needs its key. A preset step passes a
    // null channel and level, a channel step a null preset.
    qint64 addLighting(qint64 macro, int area, const QVariant& preset, const QVariant& channel,
                       const QVariant& level, double fade) {
        const qint64 d = insert(QStringLiteral("INSERT INTO Dynalite (Area, Preset, Channel, Level, Fade) "
                                               "VALUES (?, ?, ?, ?, ?)"),
                                {area, preset, channel, level, fade});
        return addStep(macro, QStringLiteral("Dynalite_ID"), d);
    }
    // The node key is the row's key, the word Macro and the name, so macro 4 called Quiet gives
    // "4Macro/Quiet". The last member is true for a macro and false for the root and folders.
    MacroDetailsView show(qint64 macro, const QString& name) {
        return RefreshMacroDetailsTree(
            db(), SelectedMacroTreeNode{name, QStringLiteral("%1Macro/%2").arg(macro).arg(name), true},
            &picker);
    }

    // Tests with a plan-view step must call LoadPlanViewTree after adding the views and before
    // show(), or the picker has no page to select.
    PlanViewTreeModel picker;
};

} // namespace

TEST_F(RefreshMacroDetailsTreeTest, TheRootAFolderAndAnEmptyMacroShowTheirCommentsAndNoSteps) {
    // With no node selected the load still returns a view, just without steps.
    const MacroDetailsView none = RefreshMacroDetailsTree(db(), std::nullopt, &picker);
    EXPECT_TRUE(none.steps.isEmpty());

    const MacroDetailsView root = RefreshMacroDetailsTree(
        db(), SelectedMacroTreeNode{QStringLiteral("Macros"), QStringLiteral("Root"), false}, &picker);
    EXPECT_TRUE(root.steps.isEmpty());
    // New items can be added at the root but not while a macro is selected, which the check on the
    // empty macro below holds to.
    EXPECT_TRUE(root.newItemsEnabled);
    EXPECT_EQ(root.commentsLabel, QString());
    EXPECT_FALSE(root.commentBoxVisible);

    const qint64 f =
        insert(QStringLiteral("INSERT INTO MacroFolders (MacroFolder, Description) VALUES ('Lobby', NULL)"));
    const MacroDetailsView folder = RefreshMacroDetailsTree(
        db(), SelectedMacroTreeNode{QStringLiteral("Lobby"), QStringLiteral("%1Folder/Lobby").arg(f), false},
        &picker);
    EXPECT_EQ(folder.commentsLabel, QStringLiteral("Folder Comments:"));
    EXPECT_EQ(folder.commentText, QStringLiteral("<no comments>"));
    EXPECT_TRUE(folder.commentBoxVisible);

    const qint64 m = addMacro(QStringLiteral("Quiet"), QStringLiteral("for the night"));
    const MacroDetailsView empty = show(m, QStringLiteral("Quiet"));
    EXPECT_TRUE(empty.steps.isEmpty());
    EXPECT_FALSE(empty.newItemsEnabled);
    EXPECT_EQ(empty.commentsLabel, QStringLiteral("Macro Comments:"));
    EXPECT_EQ(empty.commentText, QStringLiteral("for the night"));
    // QString("") is empty but not null, so it is stored as '' and not as NULL. The folder above
    // covers NULL; both must show the same placeholder.
    const qint64 bare = addMacro(QStringLiteral("Bare"), QString(""));
    EXPECT_EQ(show(bare, QStringLiteral("Bare")).commentText, QStringLiteral("<no comments>"));
}

TEST_F(RefreshMacroDetailsTreeTest, EveryKindIsShownFromItsRowAndReadsBackToItsRow) {
    // Area 3 and its preset 2 have names, while area 5 has only a channel name. The expected lines
    // therefore show both forms: "Foyer to Bright" beside "Foyer to Preset 3", and "Area 5,
    // Channel 5Spots".
    execBound(db(), QStringLiteral("INSERT INTO AreaNames (Area, AreaName) VALUES (3, 'Foyer')"));
    execBound(db(),
              QStringLiteral("INSERT INTO PresetNames (Area, Preset, PresetName) VALUES (3, 2, 'Bright')"));
    execBound(db(),
              QStringLiteral("INSERT INTO AreaChannels (Area, Channel, Channelname) VALUES (5, 5, 'Spots')"));
    const qint64 code = addCustomCode(QStringLiteral("Doors"), packet::make(0x1C, 1, 0x68, 7, 0, 0, 0x42));
    const qint64 email = addEmail(QStringLiteral("Night"));
    const qint64 level =
        addLightBoxLevel(addLightBox(2, 3, QStringLiteral("Red")), 128, QStringLiteral("half"),
                         packet::make(0x1C, 9, 2, 0x71, 0x80, 0, 0xFF));
    // Each view hangs under the one before, which gives the path Project\Floor\Room expected of
    // the plan-view step.
    const qint64 top = addView(QStringLiteral("Project"), 0);
    const qint64 floor = addView(QStringLiteral("Floor"), top);
    const qint64 room = addView(QStringLiteral("Room"), floor);
    ASSERT_TRUE(picker.LoadPlanViewTree(db(), ts.root()));

    const qint64 m = addMacro(QStringLiteral("Every"));
    addLighting(m, 3, 3, QVariant(), QVariant(), 1);
    // Channel 0 counts as no channel, so this is still a preset step. Its fade of 0.02 is rounded
    // to 0.0 in the display line but kept whole in the command.
    addLighting(m, 3, 2, 0, QVariant(), 0.02);
    addLighting(m, 5, QVariant(), 5, 50, 2);
    addStep(m, QStringLiteral("Delay"), 3725.5);
    addStep(m, QStringLiteral("WAVfile_ID"),
            insert(QStringLiteral("INSERT INTO WAVfiles (WAVFile) VALUES ('/media/bell.wav')")));
    addStep(m, QStringLiteral("Rollcall"), QStringLiteral("Level 2"));
    addStep(m, QStringLiteral("CustomCode_ID"), code);
    addStep(m, QStringLiteral("SubMacro"), QStringLiteral("Stage"));
    addStep(m, QStringLiteral("CancelMacro"), QStringLiteral("All Macros"));
    addStep(m, QStringLiteral("EnableMacro"), QStringLiteral("Hall"));
    addStep(m, QStringLiteral("DisableMacro"), QStringLiteral("Hall"));
    addStep(m, QStringLiteral("Email_ID"), email);
    addStep(m, QStringLiteral("StrandelChannelLevel_ID"), level);
    addStep(m, QStringLiteral("TreeView_ID"), room);
    // A delay of zero shows no hours, minutes or seconds at all, only "Delay for ". Being the last
    // delay, it also decides the delay boxes, in place of the 3725.5 above.
    addStep(m, QStringLiteral("Delay"), 0);

    struct Line {
        QString display;
        QString command;
    };
    const QList<Line> expected = {
        {"Foyer to Preset 3 over 1.0sec", "(DYNALITE:) (AREA:)3 (PRESET:)3 (FADE:)1"},
        {"Foyer to Bright over 0.0sec", "(DYNALITE:) (AREA:)3 (PRESET:)2 (FADE:)0.02"},
        {"Area 5, Channel 5Spots to 50% over 2.0sec", "(DYNALITE:) (AREA:)5 (CHANNEL:)5 (LEVEL:)50 (FADE:)2"},
        {"Delay for 1 hours 2 mins 5.5 secs ", "(DELAY:)3725.5"},
        {"play /media/bell.wav", "(WAV:)/media/bell.wav"},
        {"Rollcall: Level 2", "(ROLLCALL:)Level 2"},
        {"Custom Code:Doors", "(CUSTOM:)Doors"},
        {"Run: Stage", "(SUBMACRO:)Stage"},
        {"Cancel: All Macros", "(CANCELMACRO:)All Macros"},
        {"Enable Macro: Hall", "(ENABLEMACRO:)Hall"},
        {"Disable Macro: Hall", "(DISABLEMACRO:)Hall"},
        {"Email: Night", QStringLiteral("(EMAIL:)%1").arg(email)},
        {"lightbox #2: 'Red' to half",
         QStringLiteral("(STRANDEL:) (LIGHTBOX:)2 (CHANNEL:)3 (LEVEL:)%1").arg(level)},
        {"PlanView Nav:Project\\Floor\\Room",
         QStringLiteral("(PLANVIEW:)Project\\Floor\\Room(KEY:)%1key(FULLPATH:)Project\\Floor\\Room")
             .arg(room)},
        {"Delay for ", "(DELAY:)0"},
    };
    const MacroDetailsView v = show(m, QStringLiteral("Every"));
    // The loop indexes both lists by the same i, so the sizes have to agree before it starts.
    ASSERT_EQ(v.steps.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(v.steps.at(i).step.display, expected.at(i).display) << i;
        EXPECT_EQ(v.steps.at(i).step.command, expected.at(i).command) << i;
    }
    // The last delay step's split fills the delay boxes; the last page is selected.
    ASSERT_TRUE(v.delayBoxes.has_value());
    EXPECT_EQ(v.delayBoxes->hours, QStringLiteral("0"));
    EXPECT_EQ(v.delayBoxes->seconds, QStringLiteral("0.0"));
    EXPECT_EQ(v.planViewKey, QStringLiteral("%1key").arg(room));
    // Selecting the page is a side effect of the load on the picker passed in, apart from the key
    // returned in the view.
    EXPECT_EQ(picker.selectedKey(), QStringLiteral("%1key").arg(room));

    // Saved and shown again, every step reads back to the same row.
    const QVariantList rowsBefore = column(QStringLiteral(
        "SELECT COALESCE(d.Delay, w.WAVFile, d.Rollcall, d.CustomCode_ID, d.SubMacro, d.CancelMacro, "
        "d.EnableMacro, "
        "d.DisableMacro, d.Email_ID, d.StrandelChannelLevel_ID, d.TreeView_ID, "
        "y.Area || '/' || IFNULL(y.Preset, '-') || '/' || IFNULL(NULLIF(y.Channel, 0), '-') || '/' || "
        "IFNULL(y.Level, '-') "
        "|| '/' || y.Fade) FROM MacrosDetails d LEFT JOIN WAVfiles w ON w.WAVfile_ID = d.WAVfile_ID "
        "LEFT JOIN Dynalite y ON y.Dynalite_ID = d.Dynalite_ID ORDER BY d.MacroDetails_ID"));
    ASSERT_TRUE(SaveMacro(db(), QStringLiteral("Every"), v.lists()).saved);
    EXPECT_TRUE(messages.shown().isEmpty());
    // Media and lighting steps are compared by file name and values, because saving may give those
    // rows new keys. NULLIF makes channel 0 and NULL alike, since a preset step need not keep the
    // 0 it was inserted with. The channel step, for one, begins "5/-/5/50/".
    const QVariantList rowsAfter = column(QStringLiteral(
        "SELECT COALESCE(d.Delay, w.WAVFile, d.Rollcall, d.CustomCode_ID, d.SubMacro, d.CancelMacro, "
        "d.EnableMacro, "
        "d.DisableMacro, d.Email_ID, d.StrandelChannelLevel_ID, d.TreeView_ID, "
        "y.Area || '/' || IFNULL(y.Preset, '-') || '/' || IFNULL(NULLIF(y.Channel, 0), '-') || '/' || "
        "IFNULL(y.Level, '-') "
        "|| '/' || y.Fade) FROM MacrosDetails d LEFT JOIN WAVfiles w ON w.WAVfile_ID = d.WAVfile_ID "
        "LEFT JOIN Dynalite y ON y.Dynalite_ID = d.Dynalite_ID ORDER BY d.MacroDetails_ID"));
    EXPECT_EQ(rowsAfter.size(), rowsBefore.size());
    for (int i = 0; i < rowsBefore.size() && i < rowsAfter.size(); ++i)
        EXPECT_EQ(rowsAfter.at(i).toString(), rowsBefore.at(i).toString()) << i;
    // lists() carries the display, command and comment of each step but no node key, so the two
    // loads can be equal although the step rows were written anew.
    EXPECT_EQ(show(m, QStringLiteral("Every")).lists(), v.lists());
}

// 3725.5 seconds less one hour (3600) leaves 125.5; two minutes (120) leave 5.5. The seconds box
// keeps one decimal.
TEST_F(RefreshMacroDetailsTreeTest, ADelaySplitsIntoTheThreeBoxes) {
    const qint64 m = addMacro(QStringLiteral("Wait"));
    addStep(m, QStringLiteral("Delay"), 3725.5);
    const MacroDetailsView v = show(m, QStringLiteral("Wait"));
    ASSERT_TRUE(v.delayBoxes.has_value());
    EXPECT_EQ(v.delayBoxes->hours, QStringLiteral("1"));
    EXPECT_EQ(v.delayBoxes->minutes, QStringLiteral("2"));
    EXPECT_EQ(v.delayBoxes->seconds, QStringLiteral("5.5"));
}

TEST_F(RefreshMacroDetailsTreeTest, NodesAreKeyedByTheirRowsInStepOrderWithTheirCommentTexts) {
    const qint64 m = addMacro(QStringLiteral("Keys"));
    // Row 58 is inserted before row 57, so the expected order 57, 58, 59 can only come from
    // sorting on the key and not from the order of insertion.
    insert(
        QStringLiteral(
            "INSERT INTO MacrosDetails (MacroDetails_ID, Macro_ID, Delay, Description) VALUES (58, ?, 2, ?)"),
        {m, QStringLiteral("<no comments>")});
    insert(
        QStringLiteral(
            "INSERT INTO MacrosDetails (MacroDetails_ID, Macro_ID, Delay, Description) VALUES (57, ?, 1, ?)"),
        {m, QStringLiteral("12345678901234567890")});
    insert(QStringLiteral("INSERT INTO MacrosDetails (MacroDetails_ID, Macro_ID, Delay, Description) VALUES "
                          "(59, ?, 3, NULL)"),
           {m});
    const MacroDetailsView v = show(m, QStringLiteral("Keys"));
    ASSERT_EQ(v.steps.size(), 3);
    EXPECT_EQ(v.steps.at(0).nodeKey, QStringLiteral("57MacroLine"));
    EXPECT_EQ(v.steps.at(1).nodeKey, QStringLiteral("58MacroLine"));
    // The list shows the first 15 characters and then two dots, while step.comment keeps all 20.
    // The dots are added whatever the length: the 13 characters of "<no comments>" get them too,
    // and a NULL comment shows the dots alone.
    EXPECT_EQ(v.steps.at(0).commentsText, QStringLiteral("123456789012345.."));
    EXPECT_EQ(v.steps.at(0).step.comment, QStringLiteral("12345678901234567890"));
    EXPECT_EQ(v.steps.at(1).commentsText, QStringLiteral("<no comments>.."));
    EXPECT_EQ(v.steps.at(2).commentsText, QStringLiteral(".."));
    EXPECT_EQ(v.steps.at(2).step.comment, QString());
}

TEST_F(RefreshMacroDetailsTreeTest, APlanViewStepOfPage12ReadsBack12AndAMissingPageDoesNotFailTheLoad) {
    // Twelve pages give a key of two digits, so a reader that took only the first digit of "12key"
    // would store page 1.
    for (int i = 0; i < 12; ++i)
        addView(QStringLiteral("View %1").arg(i + 1), 0);
    ASSERT_TRUE(picker.LoadPlanViewTree(db(), ts.root()));
    ASSERT_TRUE(
        SaveMacro(db(), QStringLiteral("Nav"),
                  steps({planViewLine(picker.fullPath(QStringLiteral("12key")), QStringLiteral("12key"))}))
            .saved);
    EXPECT_EQ(value(QStringLiteral("SELECT TreeView_ID FROM MacrosDetails")).toInt(), 12);

    execBound(db(), QStringLiteral("DELETE FROM TreeView WHERE TreeView_ID = 12"));
    // The picker is loaded again so that it no longer knows page 12 either; otherwise its old tree
    // could still supply the path.
    ASSERT_TRUE(picker.LoadPlanViewTree(db(), ts.root()));
    const qint64 m = value(QStringLiteral("SELECT Macro_ID FROM Macros")).toLongLong();
    const MacroDetailsView v = show(m, QStringLiteral("Nav"));
    ASSERT_EQ(v.steps.size(), 1);
    EXPECT_EQ(v.steps.first().step.display, QStringLiteral("PlanView Nav:<plan-view page 12 is missing>"));
    // No page is selected for a missing one, yet the step keeps its number in the command. Unlike
    // a missing custom code, e-mail or light-box level, it is not refused on the next save.
    EXPECT_FALSE(v.planViewKey.has_value());
    // Saved again it keeps its page number.
    ASSERT_TRUE(SaveMacro(db(), QStringLiteral("Nav"), v.lists()).saved);
    EXPECT_EQ(value(QStringLiteral("SELECT TreeView_ID FROM MacrosDetails")).toInt(), 12);
}

TEST_F(RefreshMacroDetailsTreeTest, NamesHeldTwiceDoNotShowAStepTwice) {
    execBound(db(), QStringLiteral("INSERT INTO AreaNames (Area, AreaName) VALUES (3, 'Foyer')"));
    // A plain join on AreaNames would return the one step once for each name. The step must come
    // back once, here under Foyer.
    execBound(db(), QStringLiteral("INSERT INTO AreaNames (Area, AreaName) VALUES (3, 'Lobby')"));
    const qint64 m = addMacro(QStringLiteral("Twice"));
    addLighting(m, 3, 1, QVariant(), QVariant(), 1);
    const MacroDetailsView v = show(m, QStringLiteral("Twice"));
    ASSERT_EQ(v.steps.size(), 1);
    EXPECT_EQ(v.steps.first().step.display, QStringLiteral("Foyer to Preset 1 over 1.0sec"));
}
