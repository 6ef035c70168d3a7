/*
 * Drives the macro editor's step pages through their real widgets and checks both what the form
 * shows and what it stores. A typical test puts rows in the database, opens the form so that its
 * lists load them, chooses or types values, presses an Enter button and then compares the tagged
 * command lines, display texts and comments. Rows that a list has to offer must therefore exist
 * before the form is opened. An accepted Enter rewrites the stored steps and reloads them, so the
 * lists read afterwards also show what was saved. The fixture records message boxes, which lets
 * refusals be checked by their text.
 */
#include "StepPagesFixture.h"
#include "macros/editor/StepEntry.h"

#include <QPointer>
#include <QScrollBar>

namespace {

// Adds nothing to StepPagesTest; it only gives these tests a suite name of their own.
class SelectionTabTest : public StepPagesTest {};

// Stops at the end of the list, so asking for more entries than there are is allowed. A caller
// that asks for five and gets two has thereby also shown that no third entry exists.
QStringList entries(const QComboBox* c, int from, int count) {
    QStringList out;
    for (int i = from; i < from + count && i < c->count(); ++i)
        out << c->itemText(i);
    return out;
}

} // namespace

// ---------------------------------------------------------------------------
// The pages

TEST_F(SelectionTabTest, EveryPageHoldsItsNamedControlsWithTheirDefaults) {
    form();
    const struct {
        int page;
        QStringList names;
    } pages[] = {
        {0, {"dynaliteframe", "AreaCombo", "PresetCombo", "fadetimetextbox", "Enterdynalitebutton"}},
        {1,
         {"DynaliteChannelsFrame", "AreaChannelCombo", "ChannelCombo", "SetToLevelTextBox",
          "ChannelFadeTextBox", "EnterDynaliteChannelButton"}},
        {2, {"CustomCodeFrame", "CustomCombo", "EnterCustomButton"}},
        {3,
         {"EMailFrame", "emailcombo", "RecipientLabel", "SubjectLabel", "MessageLabel", "EmailEnterbutton"}},
        {4, {"SubMacroFrame", "submacrocombo", "entersubmacrobutton"}},
        {5, {"cancelmacroframe", "cancelmacrocombo", "entercancelmacrobutton"}},
        {6, {"RollCallFrame", "RollCallNameCombo", "enterRollCallbutton"}},
        {7,
         {"StrandelFrame", "LightBoxCombo", "Channel1DescLabel", "Ch1Combo", "Channel2DescLabel", "Ch2Combo",
          "Channel3DescLabel", "Ch3Combo", "Channel1NumLabel", "enterStrandelButton"}},
        {8, {"Frame4", "EnableMacroCombo", "DisableMacroCombo", "enterEnableDisableMacroButton"}},
        {9, {"WAVFileFrame", "WAVfiletextbox", "browsebutton", "EnterWAVFilebutton"}},
        {10, {"Frame3", "TreeView", "EnterPlanViewNavbutton"}},
    };
    auto* tab = w<QTabWidget>("SelectionTab");
    for (const auto& p : pages) {
        for (const QString& n : p.names) {
            QWidget* control = w(n);
            // A missing control must end the test here, because the ancestor check below would
            // otherwise be handed a null pointer.
            ASSERT_NE(control, nullptr);
            EXPECT_TRUE(tab->widget(p.page)->isAncestorOf(control)) << n.toStdString();
        }
    }
    for (const char* enter :
         {"Enterdynalitebutton", "EnterDynaliteChannelButton", "EnterCustomButton", "EmailEnterbutton",
          "enterStrandelButton", "EnterWAVFilebutton", "enterdelaybutton"})
        EXPECT_EQ(w<QPushButton>(enter)->text(), "Enter");
    EXPECT_EQ(w<QPushButton>("browsebutton")->text(), "Browse");
    const struct {
        const char* box;
        const char* text;
    } defaults[] = {{"fadetimetextbox", "1"},   {"SetToLevelTextBox", "1"},   {"ChannelFadeTextBox", "1"},
                    {"DelayHoursTextBox", "0"}, {"DelayMinutesTextBox", "0"}, {"delaytextbox", "1"},
                    {"WAVfiletextbox", ""}};
    for (const auto& d : defaults)
        EXPECT_EQ(edit(d.box)->text(), d.text) << d.box;
    EXPECT_EQ(edit("ChannelFadeTextBox")->maxLength(), 5);
    EXPECT_EQ(label("Channel2DescLabel")->text(), "Ch2");
    // isHidden reports only an explicit hide, so the result does not depend on which tab page is
    // in front. isVisible would also be false for a shown label on a page at the back.
    EXPECT_TRUE(label("Channel1NumLabel")->isHidden());
    EXPECT_TRUE(w("DelayFrame")->isAncestorOf(edit("delaytextbox")));
}

// ---------------------------------------------------------------------------
// Pickers

TEST_F(SelectionTabTest, ChoosingAnAreaListsItsNamedPresetsAndChannelsAndChoosesNone) {
    // Presets 0 and 97 lie just outside the range of 1 to 96, so their names must not add entries
    // to the list.
    for (int preset : {1, 3, 0, 97})
        insert("INSERT INTO PresetNames (Area, Preset, PresetName) VALUES (5, ?, ?)",
               {preset, QStringLiteral("P%1").arg(preset)});
    // Channel 256 is one past the last channel offered and must not lengthen the list of 255.
    for (int channel : {2, 256})
        insert("INSERT INTO AreaChannels (Area, Channel, Channelname) VALUES (5, ?, ?)",
               {channel, QStringLiteral("C%1").arg(channel)});
    // A row with an empty name is not the same as no row: channel 4 is listed as its number and a
    // blank, while channel 3, which has no row, is listed as the bare number.
    insert("INSERT INTO AreaChannels (Area, Channel, Channelname) VALUES (5, 4, '')");
    open();

    choose("AreaCombo", "5");
    QComboBox* presets = combo("PresetCombo");
    ASSERT_EQ(presets->count(), 96);
    EXPECT_EQ(entries(presets, 0, 4), (QStringList{"1 P1", "2", "3 P3", "4"}));
    EXPECT_EQ(presets->itemText(95), "96");
    // The item data carries the preset number, which is the index plus one: index 2 holds 3. Code
    // that needs the number can take it from there instead of parsing the text.
    EXPECT_EQ(presets->itemData(2).toInt(), 3);
    EXPECT_EQ(presets->currentIndex(), -1);
    // Area 6 has no names stored, so the names of area 5 must be gone from the refilled list.
    choose("AreaCombo", "6");
    EXPECT_EQ(entries(presets, 0, 3), (QStringList{"1", "2", "3"}));

    choose("AreaChannelCombo", "5");
    QComboBox* channels = combo("ChannelCombo");
    ASSERT_EQ(channels->count(), 255);
    EXPECT_EQ(entries(channels, 0, 4), (QStringList{"1", "2 C2", "3", "4 "}));
    EXPECT_EQ(channels->itemText(254), "255");
    EXPECT_EQ(channels->itemData(254).toInt(), 255);
    EXPECT_EQ(channels->currentIndex(), -1);
}

TEST_F(SelectionTabTest, ALightBoxShowsItsFirstThreeChannelsAndTheirLevels) {
    // Box 4 has four channels, stored out of order; box 2 has two.
    const qint64 ch9 = addLightBox(4, 9, "Back");
    // Channel 9 was stored before this one, so the order 1, 3, 9 on the form can only come from
    // sorting by channel number. Channel 12 is fourth in that order and finds no row to go to.
    const qint64 ch1 = addLightBox(4, 1, "Front");
    const qint64 ch3 = addLightBox(4, 3, "Side");
    addLightBox(4, 12, "Never shown");
    addLightBoxLevel(ch1, 10, "Dim", "x");
    addLightBoxLevel(ch1, 200, "Bright", "y");
    insert("INSERT INTO StrandelChannelLevels (StrandelLightBox_ID, ChannelLevel, ChannelLevelDesc) "
           "VALUES (?, NULL, 'No level')",
           {ch3});
    // A level with an empty description still gets its entry, as an empty text. Only the level
    // without a value is left out.
    addLightBoxLevel(ch9, 50, "", "z");
    const qint64 two = addLightBox(2, 5, "Only");
    addLightBoxLevel(two, 5, "Low", "w");
    addLightBox(2, 6, "Other");
    open();

    choose("LightBoxCombo", "4");
    EXPECT_EQ(label("Channel1NumLabel")->text(), "1");
    EXPECT_EQ(label("Channel2NumLabel")->text(), "3");
    EXPECT_EQ(label("Channel3NumLabel")->text(), "9");
    EXPECT_EQ(label("Channel1DescLabel")->text(), "Front");
    EXPECT_EQ(label("Channel3DescLabel")->text(), "Back");
    EXPECT_EQ(entries(combo("Ch1Combo"), 0, 5), (QStringList{"Dim", "Bright"}));
    EXPECT_EQ(combo("Ch2Combo")->count(), 0); // its one level has no level value
    EXPECT_EQ(entries(combo("Ch3Combo"), 0, 5), QStringList{""});
    EXPECT_EQ(combo("Ch1Combo")->currentIndex(), -1);

    // Box 2 has channels 5 and 6 only. The third row must be emptied, or it would go on showing
    // channel 9 of the box chosen before.
    choose("LightBoxCombo", "2");
    EXPECT_EQ(label("Channel2DescLabel")->text(), "Other");
    EXPECT_EQ(label("Channel3DescLabel")->text(), "");
    EXPECT_EQ(label("Channel3NumLabel")->text(), "");
    EXPECT_EQ(combo("Ch3Combo")->count(), 0);

    // Before the light boxes are set up their tables may not exist: the lists are empty.
    execBound(db(), "DROP TABLE StrandelChannelLevels");
    choose("LightBoxCombo", "4");
    EXPECT_EQ(label("Channel1DescLabel")->text(), "Front");
    EXPECT_EQ(combo("Ch1Combo")->count(), 0);
    execBound(db(), "DROP TABLE StrandelLightBox");
    choose("LightBoxCombo", "2");
    EXPECT_EQ(label("Channel1DescLabel")->text(), "");
}

TEST_F(SelectionTabTest, ChoosingAnEmailShowsItsPreviewAndANameWithoutRowKeepsIt) {
    insert("INSERT INTO Emails (EmailName, Receipients, Subject, Message) VALUES ('Report', 'a@b', 'Hi', "
           "'Body')");
    // NULL and the empty string must both show as an empty label.
    insert("INSERT INTO Emails (EmailName, Receipients, Subject, Message) VALUES ('Blank', NULL, '', NULL)");
    const qint64 gone = addEmail("Gone");
    open();
    choose("emailcombo", "Report");
    EXPECT_EQ(label("RecipientLabel")->text(), "a@b");
    EXPECT_EQ(label("SubjectLabel")->text(), "Hi");
    EXPECT_EQ(label("MessageLabel")->text(), "Body");
    // The name was loaded into the list when the form opened, so it can still be chosen after its
    // row is deleted. The lookup then finds nothing and the labels keep the preview of "Report".
    execBound(db(), "DELETE FROM Emails WHERE Email_ID = ?", {gone});
    choose("emailcombo", "Gone");
    EXPECT_EQ(label("SubjectLabel")->text(), "Hi");
    // An email whose row exists but holds nothing does clear the labels, unlike the missing row
    // above.
    choose("emailcombo", "Blank");
    EXPECT_EQ(label("RecipientLabel")->text(), "");
    EXPECT_EQ(label("MessageLabel")->text(), "");
}

TEST_F(SelectionTabTest, BrowseOffersMediaFirstAndACancelLeavesTheLastChosenPath) {
    MacroForm* f = open();
    QStringList answers{"", "/media/door.wav", ""};
    QString filter, selected;
    // The runner takes the place of the file dialog and hands out the prepared answers in order,
    // an empty one standing for a cancel. There are three answers for three presses; a further
    // press would take from an empty list.
    f->setFileDialogRunner([&](QWidget*, const QString& fl, const QString& sel) {
        filter = fl;
        selected = sel;
        return answers.takeFirst();
    });
    edit("WAVfiletextbox")->setText("typed.wav");
    press("browsebutton");
    // A cancel does not keep what was typed. The box is set to the last path chosen through the
    // dialog, which is still empty at this point, so "typed.wav" is lost.
    EXPECT_EQ(edit("WAVfiletextbox")->text(), ""); // a cancel before anything was chosen
    EXPECT_EQ(filter, "All Files (*);;Media (*.wav *.mp3 *.mpg *.avi *.mid)");
    // "All Files" comes first in the filter list, so the media filter has to be passed as the
    // selected one to be in force when the dialog opens.
    EXPECT_EQ(selected, "Media (*.wav *.mp3 *.mpg *.avi *.mid)");
    press("browsebutton");
    EXPECT_EQ(edit("WAVfiletextbox")->text(), "/media/door.wav");
    edit("WAVfiletextbox")->setText("other.wav");
    press("browsebutton");
    // The remembered path replaces "other.wav", just as the empty one replaced the typed text
    // before.
    EXPECT_EQ(edit("WAVfiletextbox")->text(), "/media/door.wav");
}

TEST_F(SelectionTabTest, TheEditorClosedWhileItsFileDialogIsOpenIsLeftAlone) {
    // The file dialog runs a loop of its own, in which anything may close the
    // editor; what the dialog answers then has no box left to go to.
    MacroForm* f = open();
    // QPointer turns null when the form is destroyed. After the click the plain pointer f dangles,
    // so only this one may be looked at.
    QPointer<MacroForm> shown(f);
    f->setFileDialogRunner([&](QWidget*, const QString&, const QString&) {
        // Destroys the form while its own click handler is still running. When the runner returns,
        // the handler must notice this before it touches a member or the text box.
        editor.reset();
        return QStringLiteral("/media/door.wav");
    });
    f->browsebutton_Click();
    EXPECT_TRUE(shown.isNull());
}

TEST_F(SelectionTabTest, TurningToOneMacroListClearsTheChoiceOfTheOther) {
    addMacro("Other");
    open();
    choose("EnableMacroCombo", "All Macros");
    // Moving into the list is what clears the other one; no macro has to be chosen in it first. An
    // index of -1 means no choice.
    enter(combo("DisableMacroCombo"));
    EXPECT_EQ(combo("EnableMacroCombo")->currentIndex(), -1);
    choose("DisableMacroCombo", "Other");
    enter(combo("EnableMacroCombo"));
    EXPECT_EQ(combo("DisableMacroCombo")->currentIndex(), -1);
}

// ---------------------------------------------------------------------------
// Corrections when the operator leaves a box

TEST_F(SelectionTabTest, LeavingTheChannelFadeAndLevelBoxesCorrectsThem) {
    open();
    // Both boxes are held to a range, 0 to 255 for the fade and 0 to 100 for the level, with
    // fractions kept. They differ on other text: the level box keeps the leading number, so
    // "40abc" becomes 40 and an empty text becomes 0, while the fade box leaves "ab" as typed.
    const struct {
        const char* box;
        const char* typed;
        const char* corrected;
    } cases[] = {
        {"ChannelFadeTextBox", "300", "255"}, {"ChannelFadeTextBox", "-2", "0"},
        {"ChannelFadeTextBox", "7.5", "7.5"}, {"ChannelFadeTextBox", "ab", "ab"},
        {"ChannelFadeTextBox", "255", "255"}, {"SetToLevelTextBox", "150", "100"},
        {"SetToLevelTextBox", "-5", "0"},     {"SetToLevelTextBox", "", "0"},
        {"SetToLevelTextBox", "40abc", "40"}, {"SetToLevelTextBox", "12.5", "12.5"},
        {"SetToLevelTextBox", "50%", "50"},   {"SetToLevelTextBox", "100", "100"},
    };
    for (const auto& c : cases) {
        edit(c.box)->setText(c.typed);
        leave(edit(c.box));
        EXPECT_EQ(edit(c.box)->text(), c.corrected) << c.box << " " << c.typed;
    }
    EXPECT_TRUE(messages.texts().isEmpty());
}

TEST_F(SelectionTabTest, APresetFadeAbove1000IsSetBackAndTheEnterClickRefused) {
    MacroForm* f = open();
    choose("AreaCombo", "3");
    choose("PresetCombo", "2");
    // Typed, then Enter pressed without leaving the box.
    edit("fadetimetextbox")->setText("1500");
    // The press itself has to check the fade, since the box was never left. It corrects 1500 to
    // 1000, shows the message and enters nothing, so the operator sees the changed value before it
    // is stored. The limit of 1000 itself is accepted, as the last press below shows.
    press("Enterdynalitebutton");
    EXPECT_EQ(edit("fadetimetextbox")->text(), "1000");
    EXPECT_EQ(messages.texts(), QStringList{"Fade times can not exceed 1000 secs"});
    EXPECT_EQ(messages.shown().at(0).icon, QMessageBox::Information);
    EXPECT_TRUE(f->commandlist1().isEmpty());

    // Leaving the box for the Enter button: one message, and that click enters nothing.
    messages.clear();
    edit("fadetimetextbox")->setText("1000.5");
    leave(edit("fadetimetextbox"));
    // The box already holds the corrected 1000 by now, so the form has to remember that leaving it
    // raised the message. That refusal uses up one click, without a second message.
    press("Enterdynalitebutton");
    EXPECT_EQ(messages.texts().size(), 1);
    EXPECT_TRUE(f->commandlist1().isEmpty());
    // The next click enters the corrected fade.
    press("Enterdynalitebutton");
    EXPECT_EQ(f->commandlist1(), QStringList{"(DYNALITE:) (AREA:)3 (PRESET:)2 (FADE:)1000"});
}

// A fade that is no number counts as 0: the window takes it and the save
// stores the smallest fade.
TEST_F(SelectionTabTest, APresetFadeThatIsNoNumberIsEnteredAndStoredAsTheSmallestFade) {
    MacroForm* f = open();
    choose("AreaCombo", "3");
    choose("PresetCombo", "2");
    for (const char* typed : {"abc", ""}) {
        edit("fadetimetextbox")->setText(typed);
        leave(edit("fadetimetextbox"));
        press("Enterdynalitebutton");
    }
    EXPECT_TRUE(messages.texts().isEmpty());
    ASSERT_EQ(f->commandlist1().size(), 2);
    // The smallest fade is 0.02 s, one unit of the preset fade. It is stored as such but displayed
    // with one decimal, which is why the text below reads 0.0sec.
    EXPECT_EQ(column("SELECT Fade FROM Dynalite"), (QVariantList{0.02, 0.02}));
    EXPECT_EQ(f->List1()[0], "Area 3 to Preset 2 over 0.0sec");
}

// ---------------------------------------------------------------------------
// Entering steps

TEST_F(SelectionTabTest, EveryEnterButtonStoresItsTaggedLineAndComment) {
    // The rows for the pickers are stored before the form opens. The email gets the fixed id 7
    // because its command line holds the id and not the name.
    addMacro("Other");
    addCustomCode("Doors", QByteArray::fromHex("1c016807000042ff"));
    insert("INSERT INTO Emails (Email_ID, EmailName) VALUES (7, 'Anything')");
    insert("INSERT INTO RollCall (RollCallName, Device_ID) VALUES ('Floor', 1)");
    insert("INSERT INTO AreaNames (Area, AreaName) VALUES (12, 'Hall')");
    const qint64 top = addView("Project", 0);
    const qint64 floor = addView("Floor", top);
    const qint64 box = addLightBox(4, 2, "Front");
    // The light box command ends in the id of this level row, not in the level value 10.
    const qint64 level = addLightBoxLevel(box, 10, "Dim", QByteArray::fromHex("1c0902718000ff00"));
    MacroForm* f = open();
    QTreeWidget* picker = w<QTreeWidget>("TreeView");

    // The inputs run just before the press of their own row, on one form that is kept throughout.
    // Choices made for earlier rows may therefore still stand when a later row runs.
    const struct {
        const char* button;
        std::function<void()> inputs;
        QString command;
    } cases[] = {
        {"Enterdynalitebutton",
         [&] {
             // The list text is number and name together, but only the number 12 goes into the
             // command.
             choose("AreaCombo", "12 Hall");
             choose("PresetCombo", "5");
             edit("fadetimetextbox")->setText("2.5");
         },
         "(DYNALITE:) (AREA:)12 (PRESET:)5 (FADE:)2.5"},
        {"EnterDynaliteChannelButton",
         [&] {
             choose("AreaChannelCombo", "12 Hall");
             choose("ChannelCombo", "2");
             edit("SetToLevelTextBox")->setText("50");
             edit("ChannelFadeTextBox")->setText("2");
         },
         "(DYNALITE:) (AREA:)12 (CHANNEL:)2 (LEVEL:)50 (FADE:)2"},
        {"EnterCustomButton", [&] { choose("CustomCombo", "Doors"); }, "(CUSTOM:)Doors"},
        {"EmailEnterbutton", [&] { choose("emailcombo", "Anything"); }, "(EMAIL:)7"},
        {"entersubmacrobutton", [&] { choose("submacrocombo", "System Restart"); },
         "(SUBMACRO:)System Restart"},
        {"entercancelmacrobutton", [&] { choose("cancelmacrocombo", "All Macros"); },
         "(CANCELMACRO:)All Macros"},
        {"enterRollCallbutton", [&] { choose("RollCallNameCombo", "Floor"); }, "(ROLLCALL:)Floor"},
        {"enterStrandelButton",
         [&] {
             choose("LightBoxCombo", "4");
             // Ch1Combo is the first row on the page, not channel 1. Box 4 has only channel 2,
             // which fills that row, so the command names channel 2.
             choose("Ch1Combo", "Dim");
         },
         QStringLiteral("(STRANDEL:) (LIGHTBOX:)4 (CHANNEL:)2 (LEVEL:)%1").arg(level)},
        {"enterEnableDisableMacroButton", [&] { choose("EnableMacroCombo", "All Macros"); },
         "(ENABLEMACRO:)All Macros"},
        {"enterEnableDisableMacroButton",
         [&] {
             // Entering the list clears the choice the row above left in the enable list. With
             // both lists chosen the enable step would be entered again.
             enter(combo("DisableMacroCombo"));
             choose("DisableMacroCombo", "Other");
         },
         "(DISABLEMACRO:)Other"},
        {"EnterWAVFilebutton", [&] { edit("WAVfiletextbox")->clear(); }, "(WAV:)"},
        {"EnterPlanViewNavbutton",
         [&] {
             picker->expandAll();
             picker->setCurrentItem(picker->topLevelItem(0)->child(0));
         },
         macroline::planViewLine("Project\\Floor", macroline::planViewKey(floor))},
        {"enterdelaybutton", [&] { edit("delaytextbox")->setText("2"); }, "(DELAY:)2"},
    };
    QStringList expected;
    for (const auto& c : cases) {
        c.inputs();
        press(c.button);
        expected << c.command;
        // Comparing the whole list after each press shows that the new step went to the end and
        // that the earlier ones survived the rewrite.
        EXPECT_EQ(f->commandlist1(), expected) << c.button;
    }
    // A delay step is stored with an empty comment, the other kinds here with the placeholder
    // text. The delay row must stay last in the table for this list to match.
    QStringList comments(expected.size() - 1, "<no comments>");
    comments << "";
    EXPECT_EQ(f->CommentsList1(), comments);
    EXPECT_EQ(storedComments(), comments);
    // The lines read back are the ones stored.
    EXPECT_EQ(f->List1()[1], "Hall, Channel 2 to 50% over 2.0sec");
    // The stored line holds only the id 7, so the name shown here was looked up again from the
    // Emails row.
    EXPECT_EQ(f->List1()[3], "Email: Anything");
    EXPECT_TRUE(messages.texts().isEmpty());
}

TEST_F(SelectionTabTest, ANewStepGoesBeforeTheSelectedStepOrAtTheEnd) {
    addCustomCode("Doors", QByteArray::fromHex("1c016807000042ff"));
    storeSteps("Show", {"(DELAY:)1", "(DELAY:)2", "(DELAY:)3", "(DELAY:)4", "(DELAY:)5"});
    MacroForm* f = open();
    choose("CustomCombo", "Doors");
    // Steps are counted from 1 here: step 3 is "(DELAY:)3" at index 2, and the new step takes that
    // index.
    pressStep(3);
    press("EnterCustomButton");
    EXPECT_EQ(f->commandlist1(), (QStringList{"(DELAY:)1", "(DELAY:)2", "(CUSTOM:)Doors", "(DELAY:)3",
                                              "(DELAY:)4", "(DELAY:)5"}));
    // The reload selects no step: the next one is appended.
    press("EnterCustomButton");
    EXPECT_EQ(f->commandlist1().size(), 7);
    EXPECT_EQ(f->commandlist1().last(), "(CUSTOM:)Doors");
    // Each comment must move with its step. The inserted placeholder sits between c2 and c3, and
    // the appended one is last.
    EXPECT_EQ(storedComments(),
              (QStringList{"c1", "c2", "<no comments>", "c3", "c4", "c5", "<no comments>"}));
}

TEST_F(SelectionTabTest, LightBoxLevelsBecomeOneStepPerChosenRowInRowOrder) {
    QList<qint64> levels;
    for (int ch = 1; ch <= 3; ++ch)
        levels << addLightBoxLevel(addLightBox(4, ch, QStringLiteral("Ch %1").arg(ch)), 10, "Dim",
                                   QByteArray::fromHex("1c0902718000ff00"));
    storeSteps("Show", {"(DELAY:)1", "(DELAY:)2"});
    MacroForm* f = open();
    choose("LightBoxCombo", "4");
    // A choice in each of the three rows makes a single press enter three steps.
    for (int row = 1; row <= 3; ++row)
        choose(QStringLiteral("Ch%1Combo").arg(row), "Dim");
    pressStep(2);
    press("enterStrandelButton");
    ASSERT_EQ(f->commandlist1().size(), 5);
    // The three steps go in before step 2 and keep the row order, so they take indexes 1 to 3 and
    // push "(DELAY:)2" to index 4.
    for (int row = 1; row <= 3; ++row)
        EXPECT_EQ(f->commandlist1()[row], macroline::lightBoxLine(4, row, levels[row - 1]));
    EXPECT_EQ(f->commandlist1()[4], "(DELAY:)2");
    EXPECT_EQ(f->List1()[1], "lightbox #4: 'Ch 1' to Dim");

    // Only row 2 chosen: one step, of the second channel.
    combo("Ch1Combo")->setCurrentIndex(-1);
    combo("Ch3Combo")->setCurrentIndex(-1);
    press("enterStrandelButton");
    ASSERT_EQ(f->commandlist1().size(), 6);
    EXPECT_EQ(f->commandlist1().last(), macroline::lightBoxLine(4, 2, levels[1]));
}

TEST_F(SelectionTabTest, DelaysAreTotalledNormalisedOrRefused) {
    // The three boxes are added up to seconds and written back as hours, minutes and seconds. For
    // 0, 90 and 75 that is 5400 + 75 = 5475, shown as 1, 31 and 15.0. Text that is no number
    // counts as 0 and minutes may have a fraction, so "x", "1.5" and an empty box give 90. Exactly
    // 99 hours, 356400 seconds, is accepted; one second more is refused and the boxes stay as
    // typed.
    const struct {
        const char *h, *m, *s;
        const char* command; // nullptr: refused
        const char *boxH, *boxM, *boxS;
        const char* display;
    } cases[] = {
        {"0", "90", "75", "(DELAY:)5475", "1", "31", "15.0", "Delay for 1 hours 31 mins 15.0 secs "},
        {"1", "90", "0", "(DELAY:)9000", "2", "30", "0.0", "Delay for 2 hours 30 mins "},
        {"0", "0", "0", "(DELAY:)0", "0", "0", "0.0", "Delay for "},
        {"99", "0", "0", "(DELAY:)356400", "99", "0", "0.0", "Delay for 99 hours "},
        {"0", "0", "90.5", "(DELAY:)90.5", "0", "1", "30.5", "Delay for 1 mins 30.5 secs "},
        {"0", "0", "0.1", "(DELAY:)0.1", "0", "0", "0.1", "Delay for 0.1 secs "},
        {"x", "1.5", "", "(DELAY:)90", "0", "1", "30.0", "Delay for 1 mins 30.0 secs "},
        {"99", "0", "1", nullptr, "99", "0", "1", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.s);
        // Each case starts from a macro without steps. The rows are deleted directly in the
        // database, so the details tree is reloaded before anything is entered.
        execBound(db(), "DELETE FROM MacrosDetails");
        messages.clear();
        MacroForm* f = open();
        f->RefreshMacroDetailsTree();
        edit("DelayHoursTextBox")->setText(c.h);
        edit("DelayMinutesTextBox")->setText(c.m);
        edit("delaytextbox")->setText(c.s);
        press("enterdelaybutton");
        EXPECT_EQ(edit("DelayHoursTextBox")->text(), c.boxH);
        EXPECT_EQ(edit("DelayMinutesTextBox")->text(), c.boxM);
        EXPECT_EQ(edit("delaytextbox")->text(), c.boxS);
        if (!c.command) {
            EXPECT_TRUE(f->commandlist1().isEmpty());
            EXPECT_EQ(messages.texts(),
                      QStringList{"You can not enter a total delay time longer than 99 hours\r\n"
                                  "Please break your required delay into smaller multiples"});
            // The refused case has neither a command nor a display text; both are null and must
            // not reach the comparisons below.
            continue;
        }
        EXPECT_TRUE(messages.texts().isEmpty());
        EXPECT_EQ(f->commandlist1(), QStringList{c.command});
        // Parts that are zero are left out of the text, so a delay of 0 reads just "Delay for ".
        // The trailing blank belongs to the expected text.
        EXPECT_EQ(stepentry::enterDelay(c.h, c.m, c.s)->display, c.display);
        EXPECT_EQ(f->CommentsList1(), QStringList{""});
    }
}

TEST_F(SelectionTabTest, TheStepBeforeANewDelayIsBroughtIntoView) {
    QStringList many;
    for (int i = 0; i < 60; ++i)
        many << QStringLiteral("(DELAY:)%1").arg(i);
    storeSteps("Show", many);
    MacroForm* f = open();
    QTreeWidget* details = f->macroDetailsTree();
    // The scroll bar has no range until the tree is laid out, and without a range the later check
    // for a scrolled position could not succeed.
    ASSERT_TRUE(waitUntil([&] { return details->verticalScrollBar()->maximum() > 0; }));
    press("enterdelaybutton");
    ASSERT_EQ(details->topLevelItemCount(), 61);
    EXPECT_GT(details->verticalScrollBar()->value(), 0);
    // Index 59 is the last of the 60 stored steps, right before the new delay at index 60.
    // visualItemRect is relative to the viewport, so an overlap means that at least part of the
    // row can be seen.
    EXPECT_TRUE(details->visualItemRect(details->topLevelItem(59)).intersects(details->viewport()->rect()));
}

TEST_F(SelectionTabTest, TheChannelStepsProvisionalTextNamesAreaChannelLevelAndFade) {
    // An area given as a number other than 0 gets the word "Area" in front; a name, and also "0",
    // is used as it stands. The fade is shown with one decimal if it is a number and is otherwise
    // passed through, which gives "absec".
    const struct {
        const char *area, *channel, *level, *fade, *display;
    } cases[] = {
        {"3", "2 Spots", "50", "2", "Area 3, Channel 2 Spots to 50% over 2.0sec"},
        {"Hall", "7", "0", "7.5", "Hall, Channel 7 to 0% over 7.5sec"},
        {"0", "1", "100", "ab", "0, Channel 1 to 100% over absec"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(stepentry::channelEntryDisplay(c.area, c.channel, c.level, c.fade), c.display);
}

TEST_F(SelectionTabTest, AnEmailEnterWithoutChoiceTellsTheUserAndStillRewritesTheMacro) {
    storeSteps("Show", {"(DELAY:)1", "(DELAY:)2"});
    MacroForm* f = open();
    const QVariantList before = column("SELECT MacroDetails_ID FROM MacrosDetails ORDER BY 1");
    press("EmailEnterbutton");
    EXPECT_EQ(messages.texts(), QStringList{"You must select an email from the list"});
    EXPECT_EQ(messages.shown().at(0).icon, QMessageBox::Information);
    EXPECT_EQ(f->commandlist1(), (QStringList{"(DELAY:)1", "(DELAY:)2"}));
    const QVariantList after = column("SELECT MacroDetails_ID FROM MacrosDetails ORDER BY 1");
    ASSERT_EQ(after.size(), 2);
    // The steps read the same, yet their ids have changed, so the rows were replaced and not left
    // alone. Ids of detail rows must not be kept across an Enter.
    EXPECT_NE(after, before);
}

TEST_F(SelectionTabTest, ADoubleClickOnAPlanViewPageEntersItsStep) {
    const qint64 top = addView("Project", 0);
    MacroForm* f = open();
    QTreeWidget* picker = w<QTreeWidget>("TreeView");
    // The signal is emitted by hand with the page as its argument. The test never makes that page
    // the current item itself, nor does it press the Enter button.
    emit picker->itemDoubleClicked(picker->topLevelItem(0), 0);
    EXPECT_EQ(f->commandlist1(),
              QStringList{macroline::planViewLine("Project", macroline::planViewKey(top))});
    EXPECT_EQ(f->List1(), QStringList{"PlanView Nav:Project"});
}

// Steps are saved under the name of the node selected in the tree: with a
// folder or the root selected no Enter may store anything.
TEST_F(SelectionTabTest, NoStepIsEnteredUnlessAMacroIsSelected) {
    addFolder("Lobby");
    addCustomCode("Doors", QByteArray::fromHex("1c016807000042ff"));
    MacroForm* f = shownForm();
    for (QTreeWidgetItem* n : {node("Lobby"), root()}) {
        click(n);
        EXPECT_FALSE(w("DelayFrame")->isEnabled());
        EXPECT_FALSE(w("SelectionTab")->isEnabled());
        choose("CustomCombo", "Doors");
        // The handlers are called directly because the disabled pages would swallow a click. Each
        // has to check the selected node itself, and before its own inputs: the email handler
        // would otherwise show its message about a missing choice, and no message is expected
        // here.
        f->enterdelaybutton_Click();
        f->EmailEnterbutton_Click();
        f->EnterWAVFilebutton_Click();
        f->enterStrandelButton_Click();
        f->EnterPlanViewNavbutton_Click();
        f->EnterCustomButton_Click();
        f->Enterdynalitebutton_Click();
        f->EnterDynaliteChannelButton_Click();
    }
    EXPECT_EQ(count("Macros"), 0);
    EXPECT_EQ(count("MacrosDetails"), 0);
    EXPECT_TRUE(messages.texts().isEmpty());
}

// The focus keeps one of the two lists without a choice; should both have
// one, the enable step is entered.
TEST_F(SelectionTabTest, WithBothMacroListsChosenTheEnableStepIsEntered) {
    addMacro("Other");
    MacroForm* f = open();
    // Choosing an entry this way does not move into the list, so neither choice clears the other
    // and both stand when the button is pressed.
    choose("EnableMacroCombo", "Other");
    choose("DisableMacroCombo", "Other");
    press("enterEnableDisableMacroButton");
    EXPECT_EQ(f->commandlist1(), QStringList{"(ENABLEMACRO:)Other"});
}
