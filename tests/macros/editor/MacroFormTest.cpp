/*
 * Tests the macro editor window from its loading to a run over the wire. A test puts rows into the
 * station's database, gets the window through the fixture's form() or shownForm(), works its
 * controls and then reads back lists, labels, tables or messages. Both calls create the editor on
 * first use, so a test that needs hooks builds the editor itself first and sets them before the
 * window loads. Tests that press nodes need the shown window, because a press lands at a row's
 * place on screen. Only the last test uses a runtime; the others leave it null.
 */
#include "MacroFormFixture.h"
#include "macros/runtime/MacroRuntime.h"
#include "macros/runtime/ThreadsForm.h"
#include "netlink/NetLink.h"
#include "support/PtyNode.h"

#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QTimer>

namespace {

// Twips as the window lays them out.
constexpr int px(int twips) {
    // Integer division drops the remainder: 12630 twips give 842 pixels, while 11000 give 733 and
    // not 733.3. Expected sizes must be computed the same way to compare equal.
    return twips / 15;
}

} // namespace

// ---------------------------------------------------------------------------
// Pick lists

TEST_F(MacroFormTest, WithNoMacrosTheMacroListsHoldOnlyTheirFixedFirstEntries) {
    form();
    EXPECT_EQ(texts(combo("submacrocombo")), QStringList{"System Restart"});
    EXPECT_EQ(combo("submacrocombo")->itemData(0).toInt(), 0);
    EXPECT_EQ(texts(combo("cancelmacrocombo")), QStringList{"All Macros"});
    EXPECT_EQ(texts(combo("EnableMacroCombo")), QStringList{"All Macros"});
    // These two lists have no fixed first entry, so without macros they are empty rather than one
    // long.
    EXPECT_EQ(combo("MacroCombo")->count(), 0);
    EXPECT_EQ(combo("DisableMacroCombo")->count(), 0);
}

TEST_F(MacroFormTest, UpdateControlsFillsEveryListWithItsEntriesAndItemData) {
    // Stored in the reverse of the expected order. The capital B also matters: by character code
    // "Bravo" would come before "alpha", so the expected lists show an order that ignores case.
    const qint64 b = addMacro("Bravo");
    const qint64 a = addMacro("alpha");
    insert("INSERT INTO AreaNames (Area, AreaName) VALUES (5, 'Stage')");
    // Area 300 lies outside the 0 to 255 the area lists offer. The count of 256 checked below
    // shows that its name adds no entry.
    insert("INSERT INTO AreaNames (Area, AreaName) VALUES (300, 'Nowhere')");
    addCustomCode("Doors", QByteArray::fromHex("1c016807000042"));
    const qint64 mail = addEmail("Report");
    // "Floor" has two rows, one for each of two devices, yet the roll call list must show the name
    // once.
    insert("INSERT INTO RollCall (RollCallName, Device_ID) VALUES ('Floor', 1)");
    insert("INSERT INTO RollCall (RollCallName, Device_ID) VALUES ('Floor', 2)");
    insert("INSERT INTO RollCall (RollCallName, Device_ID) VALUES ('Roof', 3)");
    QStringList calls;
    runtime = nullptr;
    // Built here and not by form(), because loading the window already calls both hooks; set any
    // later, they would miss the calls checked below.
    editor = std::make_unique<MacroEditor>(ts.station(), nullptr);
    editor->hooks().UpdateDirectControl = [&] { calls << "direct"; };
    editor->hooks().UpdateRuleEditors = [&] { calls << "rules"; };
    MacroForm* f = form();
    EXPECT_EQ(calls, (QStringList{"direct", "rules"}));

    // The first pass checks what the load filled in, the second what UpdateControls() at the end
    // of the first pass left. A refill that appended without clearing would double the counts.
    for (int pass = 0; pass < 2; ++pass) {
        SCOPED_TRACE(pass);
        EXPECT_EQ(texts(combo("MacroCombo")), (QStringList{"alpha", "Bravo"}));
        EXPECT_EQ(combo("MacroCombo")->itemData(0).toLongLong(), a);
        EXPECT_EQ(combo("MacroCombo")->currentIndex(), -1);
        EXPECT_EQ(texts(combo("submacrocombo")), (QStringList{"System Restart", "alpha", "Bravo"}));
        // The fixed "System Restart" shifts the macros down by one, so Bravo is at index 2 here
        // but at index 1 in MacroCombo. The item data carries the Macro_ID and does not depend on
        // the position.
        EXPECT_EQ(combo("submacrocombo")->itemData(2).toLongLong(), b);
        EXPECT_EQ(texts(combo("cancelmacrocombo")), (QStringList{"All Macros", "alpha", "Bravo"}));
        EXPECT_EQ(texts(combo("EnableMacroCombo")), (QStringList{"All Macros", "alpha", "Bravo"}));
        EXPECT_EQ(texts(combo("DisableMacroCombo")), (QStringList{"alpha", "Bravo"}));
        // Areas start at 0, so the index equals the area number and 256 entries end at area 255.
        ASSERT_EQ(combo("AreaCombo")->count(), 256);
        ASSERT_EQ(combo("AreaChannelCombo")->count(), 256);
        EXPECT_EQ(combo("AreaCombo")->itemText(5), "5 Stage");
        EXPECT_EQ(combo("AreaChannelCombo")->itemText(5), "5 Stage");
        EXPECT_EQ(combo("AreaCombo")->itemText(6), "6");
        EXPECT_EQ(combo("AreaChannelCombo")->itemText(6), "6");
        EXPECT_EQ(combo("AreaCombo")->itemData(255).toInt(), 255);
        // Boxes start at 1, so the number is the index plus one: index 0 reads "1" and index 254
        // holds 255.
        ASSERT_EQ(combo("LightBoxCombo")->count(), 255);
        EXPECT_EQ(combo("LightBoxCombo")->itemText(0), "1");
        EXPECT_EQ(combo("LightBoxCombo")->itemData(254).toInt(), 255);
        EXPECT_EQ(texts(combo("CustomCombo")), QStringList{"Doors"});
        EXPECT_EQ(texts(combo("emailcombo")), QStringList{"Report"});
        EXPECT_EQ(combo("emailcombo")->itemData(0).toLongLong(), mail);
        EXPECT_EQ(texts(combo("RollCallNameCombo")), (QStringList{"Floor", "Roof"}));
        f->UpdateControls();
    }
}

// ---------------------------------------------------------------------------
// The shown macro

TEST_F(MacroFormTest, TheShownNodeFillsTheStepListsTreesCommentAndPages) {
    const qint64 folder = addFolder("Lobby", 0, "entry hall");
    // No comment is passed, so the description is a null value; the placeholder text checked
    // further down depends on that.
    addFolder("Bare");
    const qint64 m = addMacro("Open", folder, 1);
    const qint64 top = addView("Project", 0);
    const qint64 floor = addView("Floor", top);
    // addMacro() passed a null description; this replaces it with an empty string, so that the
    // macro's comment is present but blank.
    execBound(db(), "UPDATE Macros SET Description = '' WHERE Macro_ID = ?", {m});
    // 3725.5 seconds split into 3600 + 120 + 5.5, hence 1 hour, 2 minutes and 5.5 seconds in the
    // step's text. The second delay of 90 is there so that the first and last delays differ when
    // the entry boxes are read.
    MacroSteps s =
        steps({macroline::delayLine(3725.5), macroline::planViewLine("", macroline::planViewKey(floor)),
               macroline::delayLine(90)});
    // Exactly twenty characters. The comments tree shows the first fifteen followed by two dots,
    // while CommentsList1 must keep the whole text.
    s[0].comment = "a comment of twenty.";
    SaveMacro(db(), "Open", s);
    MacroForm* f = shownForm();
    // "Open" lies inside this folder and has a row to press only while the folder is expanded.
    node("Lobby")->setExpanded(true);
    auto* label = f->findChild<QLabel*>("CommentsLabel");
    auto* box = f->findChild<QPlainTextEdit*>("MacroCommentsTextBox");
    auto* comments = f->findChild<QTreeWidget*>("CommentsTree");

    // The root: no comment box, both File items on.
    click(root());
    EXPECT_EQ(label->text(), "");
    EXPECT_FALSE(box->isVisible());
    EXPECT_TRUE(action("FileNewFolderMenuItem")->isEnabled());
    EXPECT_TRUE(action("FileNewMacroMenuItem")->isEnabled());

    click(node("Lobby"));
    EXPECT_EQ(label->text(), "Folder Comments:");
    EXPECT_TRUE(box->isVisible());
    EXPECT_EQ(box->toPlainText(), "entry hall");
    click(node("Bare"));
    EXPECT_EQ(box->toPlainText(), "");
    EXPECT_EQ(box->placeholderText(), "<no comments>");

    click(node("Open"));
    EXPECT_EQ(label->text(), "Macro Comments:");
    EXPECT_EQ(box->toPlainText(), "");
    EXPECT_FALSE(action("FileNewFolderMenuItem")->isEnabled());
    ASSERT_EQ(f->macroDetailsTree()->topLevelItemCount(), 3);
    // A step node's key is its MacroDetails_ID followed by "MacroLine". Sorting by ID gives the
    // steps' order here because they were saved together in that order.
    const QVariantList ids =
        column("SELECT MacroDetails_ID FROM MacrosDetails WHERE Macro_ID = ? ORDER BY 1", {m});
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(f->macroDetailsTree()->topLevelItem(k)->data(0, MacroForm::KeyRole).toString(),
                  QStringLiteral("%1MacroLine").arg(ids[k].toLongLong()));
    EXPECT_EQ(f->macroDetailsTree()->topLevelItem(0)->text(0), "Delay for 1 hours 2 mins 5.5 secs ");
    EXPECT_EQ(f->macroDetailsTree()->topLevelItem(1)->text(0), "PlanView Nav:Project\\Floor");
    ASSERT_EQ(comments->topLevelItemCount(), 3);
    EXPECT_EQ(comments->topLevelItem(0)->text(0), "a comment of tw..");
    EXPECT_EQ(f->CommentsList1()[0], "a comment of twenty.");
    EXPECT_EQ(f->List1().size(), 3);
    // The command list keeps the tagged line as stored, not the readable text of the step tree.
    // Its index starts at 0, so 2 is the third step.
    EXPECT_EQ(f->commandlist1()[2], "(DELAY:)90");
    // The delay boxes hold the last delay; the picker the last page.
    EXPECT_EQ(f->findChild<QLineEdit*>("DelayHoursTextBox")->text(), "0");
    // The last delay of 90 seconds becomes 0 hours, 1 minute and 30.0 seconds. Had the first delay
    // stayed in the boxes, they would read 1, 2 and 5.5.
    EXPECT_EQ(f->findChild<QLineEdit*>("DelayMinutesTextBox")->text(), "1");
    EXPECT_EQ(f->findChild<QLineEdit*>("delaytextbox")->text(), "30.0");
    QTreeWidget* picker = f->findChild<QTreeWidget*>("TreeView");
    ASSERT_NE(picker->currentItem(), nullptr);
    EXPECT_EQ(picker->currentItem()->text(0), "Floor");
}

// ---------------------------------------------------------------------------
// The window

TEST_F(MacroFormTest, TheLoadSelectsTheRootFillsThePickerAndLeavesTheLegacyListEmpty) {
    addMacro("Zed");
    addMacro("Able");
    MacroForm* f = form();
    // form() loads the window without showing it, so what follows is the state left by the load
    // alone.
    EXPECT_FALSE(f->isVisible());
    EXPECT_EQ(f->windowTitle(), "Macros");
    EXPECT_EQ(tree()->currentItem(), root());
    EXPECT_EQ(texts(combo("MacroCombo")), (QStringList{"Able", "Zed"}));
    EXPECT_EQ(combo("MacroCombo")->currentIndex(), -1);
    // An empty plan-view table gets its first page.
    EXPECT_EQ(column("SELECT Label FROM TreeView"), QVariantList{"Project"});
    QTreeWidget* picker = f->findChild<QTreeWidget*>("TreeView");
    ASSERT_EQ(picker->topLevelItemCount(), 1);
    EXPECT_EQ(picker->currentItem(), picker->topLevelItem(0));
    auto* tab = f->findChild<QTabWidget*>("SelectionTab");
    ASSERT_EQ(tab->count(), 11);
    EXPECT_EQ(tab->tabText(8), "Enable/Disable Macros");
    EXPECT_EQ(tab->tabText(10), "PlanView Nav");
    // The root is selected, not a macro, so there is nothing a step could be added to and the
    // pages are disabled.
    EXPECT_FALSE(tab->isEnabled());
    EXPECT_FALSE(f->findChild<QWidget*>("PrintButton")->isVisible());
    EXPECT_FALSE(action("PasteMacroMenuItem")->isEnabled());
}

TEST_F(MacroFormTest, PermissionsHideTheirPagesAndTheDynaliteControls) {
    int asked = 0;
    editor = std::make_unique<MacroEditor>(ts.station(), nullptr);
    editor->hooks().SetPermissions = [&] { ++asked; };
    MacroForm* f = form();
    EXPECT_EQ(asked, 1);
    auto* tab = f->findChild<QTabWidget*>("SelectionTab");
    QList<MacroForm::PagePermission> pages;
    // Pages 8 and 10 are left out on purpose: a page without an entry must stay visible. Of those
    // listed, only 0 and 9 are marked as not shown.
    for (int page : {0, 1, 2, 3, 4, 5, 6, 7, 9})
        pages.append({page, page != 0 && page != 9});
    editor->setMacroPages(pages, false);
    for (int i = 0; i < 11; ++i)
        EXPECT_EQ(tab->isTabVisible(i), i != 0 && i != 9) << i;
    // isEnabledTo() leaves the tab control's own state out. The tab is disabled while the root is
    // selected, so isEnabled() would be false whatever the permission said.
    EXPECT_FALSE(f->findChild<QWidget*>("dynaliteframe")->isEnabledTo(tab));
    EXPECT_FALSE(combo("AreaCombo")->isEnabledTo(tab));
    for (auto& p : pages)
        p.shown = true;
    // Granting everything after the refusal shows that hidden pages and disabled controls come
    // back.
    editor->setMacroPages(pages, true);
    for (int i = 0; i < 11; ++i)
        EXPECT_TRUE(tab->isTabVisible(i)) << i;
    EXPECT_TRUE(f->findChild<QWidget*>("dynaliteframe")->isEnabledTo(tab));
}

TEST_F(MacroFormTest, TheLayoutFollowsTheWindowSizeAndKeepsTheButtonsInside) {
    MacroForm* f = shownForm();
    // The design's size, wider or taller only where the texts of the font need it.
    EXPECT_EQ(f->size(), QSize(px(12630), px(7950)).expandedTo(f->minimumSize()));
    auto* tab = f->findChild<QWidget*>("SelectionTab");
    auto* comments = f->findChild<QWidget*>("CommentsTree");
    QWidget* details = f->macroDetailsTree();
    // The widgets may have different parents, so their rectangles are mapped into the window's
    // coordinates before they are compared.
    auto geometryIn = [f](QWidget* w) { return QRect(w->mapTo(f, QPoint(0, 0)), w->size()); };

    struct Step {
        QSize size;
    };
    // A default QSize is invalid, which makes the first pass skip the comparison with a previous
    // size.
    QSize last;
    QRect lastTree;
    for (const QSize size :
         {QSize(1000, 700), QSize(1200, 800), QSize(500, 300), QSize(px(11000), px(8000))}) {
        // The window may refuse the size: 500 by 300 is below its minimum and ends at no less than
        // 666 by 500. The checks therefore use the size read back, not the one asked for.
        f->resize(size);
        QApplication::processEvents();
        const QSize now = f->size();
        SCOPED_TRACE(now.width());
        EXPECT_GE(now.width(), px(9990));
        EXPECT_GE(now.height(), px(7500));
        const QRect treeRect = geometryIn(tree());
        // The tab control and the step trees keep their heights and sit at the bottom.
        EXPECT_EQ(tab->height(), px(3300));
        EXPECT_EQ(details->height(), px(3630));
        EXPECT_GT(geometryIn(details).top(), treeRect.bottom());
        EXPECT_GT(geometryIn(tab).bottom(), now.height() - 120);
        // The comments column beside the step tree.
        EXPECT_EQ(geometryIn(comments).top(), geometryIn(details).top());
        EXPECT_GE(geometryIn(comments).left(), geometryIn(details).right());
        // The three buttons never leave the window.
        for (const char* name : {"ViewMacrosRunningButton", "Test1button", "exitbutton"}) {
            const QRect r = geometryIn(f->findChild<QWidget*>(name));
            EXPECT_LE(r.right(), now.width()) << name;
            EXPECT_LE(r.bottom(), now.height()) << name;
        }
        // Growth is judged only when both dimensions increased, as from 1000 by 700 to 1200 by
        // 800. The step down to the minimum is left out.
        if (last.isValid() && now.width() > last.width() && now.height() > last.height()) {
            EXPECT_GT(treeRect.width(), lastTree.width());
            EXPECT_GT(treeRect.height(), lastTree.height());
        }
        last = now;
        lastTree = treeRect;
    }
}

TEST_F(MacroFormTest, OpenersShowTheOneWindowOwnedOrNotAndModalWaitsForItsClose) {
    QWidget main;
    main.show();
    editor = std::make_unique<MacroEditor>(ts.station(), nullptr);
    editor->showFromMenu(&main);
    MacroForm* f = editor->macroForm();
    EXPECT_TRUE(f->isVisible());
    EXPECT_EQ(f->parentWidget(), &main);
    // Having a parent makes it an owned window, not a child widget drawn inside `main`.
    EXPECT_TRUE(f->isWindow());
    editor->showFromToolbar();
    EXPECT_EQ(editor->macroForm(), f);
    EXPECT_EQ(f->parentWidget(), nullptr);
    EXPECT_TRUE(f->isVisible());
    // Already shown: brought forward, and the opener told at once.
    bool told = false;
    editor->showModal([&] { told = true; });
    EXPECT_EQ(editor->macroForm(), f);
    EXPECT_TRUE(told);

    // "Ok" unloads it; the next use loads a fresh one.
    f->findChild<QPushButton*>("exitbutton")->click();
    // The wait asks hasMacroForm() because macroForm() would load a new window. From here on `f`
    // points to the unloaded one and must not be used.
    ASSERT_TRUE(waitUntil([&] { return !editor->hasMacroForm(); }));
    // Modal: the opener is told once it has closed, and nothing waits for it meanwhile.
    int closed = 0;
    // A counter and not a flag, so that a second call of the callback would be noticed.
    editor->showModal([&] { ++closed; });
    ASSERT_TRUE(editor->hasMacroForm());
    EXPECT_TRUE(editor->macroForm()->isVisible());
    EXPECT_TRUE(editor->macroForm()->isModal());
    spinFor(50);
    EXPECT_EQ(closed, 0);
    editor->macroForm()->findChild<QAction*>("ExitMenuItem")->trigger();
    EXPECT_TRUE(waitUntil([&] { return !editor->hasMacroForm() && closed > 0; }));
    // Gives a late second callback the time to arrive before the count is checked.
    spinFor(50);
    EXPECT_EQ(closed, 1);
}

// ---------------------------------------------------------------------------
// The older single-list editor

TEST_F(MacroFormTest, TheLegacyListEditorLoadsDeletesAndClearsWithoutVisibleWidgets) {
    addMacro("Hall");
    SaveMacro(db(), "Hall", steps({macroline::presetLine(1, 2, 1), macroline::delayLine(2)}));
    int labels = 0;
    editor = std::make_unique<MacroEditor>(ts.station(), nullptr);
    editor->hooks().GetButtonLabels = [&] { ++labels; };
    MacroForm* f = shownForm();
    // Even with far more room than the design size, the old controls must not come into view.
    f->resize(3000, 2000);
    QApplication::processEvents();
    EXPECT_FALSE(f->findChild<QWidget*>("Frame2")->isVisible());
    EXPECT_FALSE(combo("MacroCombo")->isVisible());

    // Choosing an entry by code loads the macro although the list is hidden.
    combo("MacroCombo")->setCurrentIndex(0);
    EXPECT_EQ(f->commandlist1(), (QStringList{macroline::presetLine(1, 2, 1), "(DELAY:)2"}));
    EXPECT_EQ(f->List1().size(), 2);
    EXPECT_EQ(f->CommentsList1(), (QStringList{"", ""}));
    EXPECT_TRUE(f->findChild<QWidget*>("PrintButton")->isEnabled());
    // Takes out the first step. The three lists run in parallel, one entry per step, so all must
    // shrink together.
    f->List1_KeyDown(46, 0);
    EXPECT_EQ(f->commandlist1(), QStringList{"(DELAY:)2"});
    EXPECT_EQ(f->List1().size(), 1);
    EXPECT_EQ(f->CommentsList1().size(), 1);
    EXPECT_EQ(count("MacrosDetails"), 2); // nothing saved

    combo("MacroCombo")->setCurrentIndex(0);
    // Forgets earlier messages so that exactly one question is counted. The prepared answer is Yes
    // while the default button must be No, so pressing Enter by habit deletes nothing.
    messages.clear();
    messages.setAnswer(QMessageBox::Yes);
    f->Deletebutton_Click();
    // The same question as the tree's delete.
    ASSERT_EQ(messages.shown().size(), 1);
    EXPECT_TRUE(messages.shown()[0].text.startsWith("Delete the macro")) << messages.texts()[0].toStdString();
    EXPECT_EQ(messages.shown()[0].defaultButton, QMessageBox::No);
    EXPECT_EQ(count("Macros"), 0);
    EXPECT_EQ(count("MacrosDetails"), 0);
    EXPECT_EQ(count("Dynalite"), 0);
    EXPECT_EQ(labels, 1);
    EXPECT_EQ(combo("MacroCombo")->count(), 0);
    EXPECT_TRUE(f->steps().isEmpty());

    f->NewButton_Click();
    EXPECT_EQ(f->findChild<QLineEdit*>("DelayHoursTextBox")->text(), "0");
    EXPECT_EQ(f->findChild<QLineEdit*>("DelayMinutesTextBox")->text(), "0");
    EXPECT_EQ(f->findChild<QLineEdit*>("delaytextbox")->text(), "1");
}

// ---------------------------------------------------------------------------
// End to end

// A macro selected in the window runs with "Run This Macro": its messages
// reach the PC node and its steps are marked in the window's step tree.
TEST_F(MacroFormTest, RunThisMacroSendsItsStepsAndMarksThemInTheShownStepTree) {
    PtyNode pcNode;
    ASSERT_TRUE(pcNode.isOpen());
    ASSERT_NE(editOnNode(pcNode.devicePath(), true), nullptr);
    MacroRuntime& rt = *runtime;

    addMacro("Wire");
    // The short delay separates the two messages and gives the run a middle step to mark. The
    // presets differ, so the two packets can be told apart in what the node receives.
    SaveMacro(
        db(), "Wire",
        steps({macroline::presetLine(3, 2, 1), macroline::delayLine(0.3), macroline::presetLine(3, 5, 1)}));
    const QByteArray first = *macroline::presetPacket(3, 2, 1);
    const QByteArray second = *macroline::presetPacket(3, 5, 1);
    MacroForm* f = shownForm();
    click(node("Wire"));
    ASSERT_EQ(f->macroDetailsTree()->topLevelItemCount(), 3);
    // The runtime must mark steps in the very window under test, otherwise the marks would go to
    // another tree and none would be seen below.
    ASSERT_EQ(rt.MacroForm(), f);

    QList<int> marked;
    QTreeWidget* steps = f->macroDetailsTree();
    // Every mark as it is made: a step's mark goes as soon as the next step begins.
    QObject::connect(steps->model(), &QAbstractItemModel::dataChanged, steps, [&](const QModelIndex& from) {
        // Rows count from 0 and steps from 1. The colour check ignores other changes to a row, and
        // contains() keeps a step that is painted again from being listed twice.
        QTreeWidgetItem* item = steps->topLevelItem(from.row());
        if (item && item->background(0).color() == MacroFormTrees::stepHighlight() &&
            !marked.contains(from.row() + 1))
            marked << from.row() + 1;
    });
    f->findChild<QPushButton*>("Test1button")->click();
    // The second preset is the macro's last step, so once its packet has arrived the first must
    // have been sent already.
    ASSERT_TRUE(waitUntil([&] { return pcNode.countOf(second) == 1; }, 10000))
        << packet::RS232HexText(pcNode.received()).toStdString();
    EXPECT_EQ(pcNode.countOf(first), 1);
    EXPECT_LT(pcNode.received().indexOf(first), pcNode.received().indexOf(second));
    // The packet can arrive before the run has ended, so the marks are checked only when no slot
    // is busy any more.
    ASSERT_TRUE(waitUntil([&] { return rt.busySlotCount() == 0; }, 5000));
    EXPECT_TRUE(marked.contains(1));
    EXPECT_TRUE(marked.contains(2));
    EXPECT_TRUE(marked.contains(3));
    // The timers stop first because the fixture's createMacroForm callback uses `editor`, which
    // the next line empties. Destroying the window here also ends the connection whose lambda
    // refers to the local `marked`.
    ts->timers().stopAll();
    editor.reset();
}
