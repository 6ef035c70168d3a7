/*
 * Drives the macro editor's tree with synthetic mouse and drag events and direct calls to the
 * form's menu handlers, then compares what the tree shows with what the database holds. Starting
 * rows go in before form() or shownForm() is called, because the tree is filled from them. Nodes
 * are then looked up by label, while rows are checked by the ids the inserts returned, so a rename
 * or a move cannot hide which row changed. Dialogs end up in a recorder: a test sets the answer
 * first, triggers the action and then reads the recorded texts.
 */
#include "MacroFormFixture.h"
#include "support/MenuMnemonics.h"

#include <QMenuBar>

#include <QDropEvent>
#include <QElapsedTimer>
#include <QLabel>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTabWidget>
#include <QTimer>

namespace {

// Adds simulated drops and two readers of a macro's row to the form fixture. The drops go through
// the tree's real event handling, so they cover accepting the drag as well as the move it leads
// to.
class MacroTreeTest : public MacroFormTest {
protected:
    // A drop on `target` of what a drag carries.
    void drop(QTreeWidgetItem* target, QMimeData* mime) {
        // The viewport, not the tree widget itself, receives drag events in a Qt item view, and
        // visualItemRect() answers in viewport coordinates, so the point needs no mapping.
        QWidget* viewport = tree()->viewport();
        // An item under a collapsed parent has an empty rectangle, so its centre would not lie on
        // it. Tests that drop on nested nodes expand the tree first.
        const QPoint at = tree()->visualItemRect(target).center();
        // Qt delivers a drop to the widget that took the drag's entry.
        QDragEnterEvent enter(at, Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter);
        QDropEvent e(QPointF(at), Qt::MoveAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &e);
        // Leaves time for work the drop may have put off until after the event, so that the checks
        // see the settled tree.
        spinFor(20);
    }
    // Builds the same payload a drag from the tree carries: the moved node's key as UTF-8 under
    // the tree's own format. Both labels must belong to existing nodes. The mime data can live on
    // the stack because drop() sends its events synchronously and returns after they are handled.
    void dropNode(const QString& moved, const QString& target) {
        QMimeData mime;
        mime.setData(MacroForm::kNodeMime, MacroForm::nodeKey(node(moved)).toUtf8());
        drop(node(target), &mime);
    }
    // Returns the QVariant unconverted so that a caller can tell a NULL SortOrder from 0;
    // toLongLong() would turn both into 0.
    QVariant sortOf(qint64 id) {
        return value(QStringLiteral("SELECT SortOrder FROM Macros WHERE Macro_ID = ?"), {id});
    }
    // A value of 0 means that the macro lies directly under the root, which has no folder row of
    // its own.
    QVariant folderOf(qint64 id) {
        return value(QStringLiteral("SELECT MacroFolder_ID FROM Macros WHERE Macro_ID = ?"), {id});
    }
};

} // namespace

// The root is made by the form and not read from a table, so it is there, expanded and selected,
// even when there are no folders or macros.
TEST_F(MacroTreeTest, AnEmptyDatabaseShowsOnlyTheExpandedRoot) {
    ASSERT_EQ(tree()->topLevelItemCount(), 1);
    QTreeWidgetItem* r = root();
    EXPECT_EQ(r->text(0), "Macros");
    EXPECT_EQ(MacroForm::nodeKey(r), "Root");
    EXPECT_EQ(r->data(0, MacroForm::ImageKeyRole).toString(), "RootIcon");
    EXPECT_EQ(r->font(0).family(), "Arial");
    EXPECT_EQ(r->font(0).pointSize(), 10);
    EXPECT_TRUE(r->font(0).bold());
    EXPECT_TRUE(r->isExpanded());
    EXPECT_EQ(r->childCount(), 0);
    EXPECT_EQ(tree()->currentItem(), r);
}

// Inserts rows in a deliberately mixed order and checks each level. At the root the folders come
// in the order they were added, then Zulu (5), Alpha (9) and NoSort, whose missing SortOrder puts
// it after the numbered ones. Orphan comes last in spite of its SortOrder of 1, because it is not
// one of the root's own macros.
TEST_F(MacroTreeTest, FoldersComeFirstThenMacrosBySortOrderAtEveryDepth) {
    const qint64 lobby = addFolder("Lobby");
    const qint64 stage = addFolder("Stage");
    const qint64 deep = addFolder("Deep", lobby);
    const qint64 z = addMacro("Zulu", 0, 5);
    addMacro("Alpha", 0, 9);
    addMacro("NoSort", 0);
    addMacro("Late", lobby, 30);
    addMacro("Early", lobby, 10);
    addMacro("Inner", deep, 1);
    // A folder stored under a parent added after it.
    const qint64 child = addFolder("Child", 0);
    // Parent's id is known only after its insert, so Child starts at the root and is moved by the
    // update. That gives Child the lower id, and a tree built in one pass by id would meet it
    // before its parent exists.
    const qint64 parent = addFolder("Parent", 0);
    execBound(db(), "UPDATE MacroFolders SET Parent_ID = ? WHERE MacroFolder_ID = ?", {parent, child});
    // A macro whose folder is gone stays reachable under the root.
    addMacro("Orphan", 999, 1);

    form();
    EXPECT_EQ(children(root()),
              (QStringList{"Lobby", "Stage", "Parent", "Zulu", "Alpha", "NoSort", "Orphan"}))
        << children(root()).join(',').toStdString();
    EXPECT_EQ(children(node("Lobby")), (QStringList{"Deep", "Early", "Late"}));
    EXPECT_EQ(children(node("Deep")), QStringList{"Inner"});
    EXPECT_EQ(children(node("Parent")), QStringList{"Child"});
    // A key is the row id, the kind and the label: id 1 with the label Lobby gives
    // "1Folder/Lobby". The kind is needed because a folder and a macro can share both the id and
    // the label.
    EXPECT_EQ(MacroForm::nodeKey(node("Lobby")), QStringLiteral("%1Folder/Lobby").arg(lobby));
    EXPECT_EQ(MacroForm::nodeKey(node("Zulu")), QStringLiteral("%1Macro/Zulu").arg(z));
    EXPECT_EQ(node("Zulu")->data(0, MacroForm::ImageKeyRole).toString(), "MacroIcon");
    // Folders use the same image key as the root, so the icon alone does not tell them apart.
    EXPECT_EQ(node("Stage")->data(0, MacroForm::ImageKeyRole).toString(), "RootIcon");
    EXPECT_EQ(MacroForm::nodeId(node("Stage")), stage);
}

// Sixty macros in A make the list longer than the view, so that a lost scroll position would show.
// A is opened and B is left closed to check that a rebuild restores both states.
TEST_F(MacroTreeTest, ARebuildKeepsExpansionAndTheFirstVisibleNode) {
    const qint64 a = addFolder("A");
    addFolder("B");
    for (int i = 0; i < 60; ++i)
        addMacro(QStringLiteral("M%1").arg(i), a, i);
    // The literal 2 is B's id, as the second folder stored. With a child B could be expanded, so
    // finding it closed after the rebuild means something.
    addMacro("InB", 2, 1);
    MacroForm* f = shownForm();
    node("A")->setExpanded(true);
    tree()->scrollToItem(node("M30"), QAbstractItemView::PositionAtTop);
    QTreeWidgetItem* top = tree()->itemAt(0, 0);
    ASSERT_NE(top, nullptr);
    // Keeps the text and not the item, because a rebuild may replace the items. For the same
    // reason the checks below look the nodes up again instead of using pointers from before.
    const QString topText = top->text(0);
    f->RefreshTree();
    EXPECT_TRUE(node("A")->isExpanded());
    EXPECT_FALSE(node("B")->isExpanded());
    EXPECT_EQ(tree()->itemAt(0, 0)->text(0), topText);
}

// Uses three levels, so that expanding or closing just the first one would fail the test.
TEST_F(MacroTreeTest, ExpandAllOpensEveryNodeAndCloseAllLeavesOnlyTheRoot) {
    const qint64 a = addFolder("A");
    const qint64 b = addFolder("B", a);
    addMacro("M", b, 1);
    MacroForm* f = form();
    f->ExpandButton_Click();
    for (QTreeWidgetItemIterator it(tree()); *it; ++it) {
        // Leaves are skipped: with nothing below them, their expanded state has no visible
        // meaning.
        if ((*it)->childCount()) {
            EXPECT_TRUE((*it)->isExpanded()) << (*it)->text(0).toStdString();
        }
    }
    f->UnExpandAllButton_Click();
    EXPECT_TRUE(root()->isExpanded());
    EXPECT_FALSE(node("A")->isExpanded());
    EXPECT_FALSE(node("B")->isExpanded());
}

// Follows one selection through a left press, right presses on both kinds of node and a press on
// empty space. The window must really be shown, since isVisible() on the menus and the comment box
// is false inside a hidden one.
TEST_F(MacroTreeTest, PressesSelectPaintLoadAndOpenTheRightMenu) {
    const qint64 folder = addFolder("Lobby", 0, "entry hall");
    const qint64 m = addMacro("Open", folder, 1);
    SaveMacro(db(), "Open", steps({macroline::delayLine(2)}));
    MacroForm* f = shownForm();
    node("Lobby")->setExpanded(true);
    auto* menuFolder = f->findChild<QMenu*>("RightMouseOnFolderMenuItem");
    auto* menuMacro = f->findChild<QMenu*>("RightMouseOnMacroMenuItem");
    auto* label = f->findChild<QLabel*>("CommentsLabel");
    auto* box = f->findChild<QPlainTextEdit*>("MacroCommentsTextBox");

    click(node("Open"));
    EXPECT_EQ(tree()->currentItem(), node("Open"));
    // A selected macro is painted in this light blue, while a selected folder gets the grey
    // 0xC0C0C0 that the rename test checks.
    EXPECT_EQ(colour(node("Open")), QColor(0xC0, 0xC0, 0xFF));
    EXPECT_EQ(f->macroDetailsTree()->topLevelItemCount(), 1);
    EXPECT_EQ(label->text(), "Macro Comments:");
    EXPECT_FALSE(f->findChild<QAction*>("FileNewFolderMenuItem")->isEnabled());

    // A right press on a folder opens its menu and leaves the step list alone;
    // the comment box, which belongs to the selected node, shows the folder's.
    click(node("Lobby"), Qt::RightButton);
    EXPECT_TRUE(menuFolder->isVisible());
    EXPECT_FALSE(menuMacro->isVisible());
    EXPECT_EQ(tree()->currentItem(), node("Lobby"));
    EXPECT_FALSE(painted(node("Open")));
    // This one step still belongs to Open, whose list stays up although Lobby is now the selected
    // node.
    EXPECT_EQ(f->macroDetailsTree()->topLevelItemCount(), 1);
    EXPECT_EQ(label->text(), "Folder Comments:");
    EXPECT_EQ(box->toPlainText(), "entry hall");
    // Put away before the next press, so that each visibility check speaks for its own click.
    menuFolder->hide();

    click(node("Open"), Qt::RightButton);
    EXPECT_TRUE(menuMacro->isVisible());
    menuMacro->hide();

    // Empty space: nothing selected, the comment pane cleared.
    click(nullptr);
    EXPECT_EQ(tree()->currentItem(), nullptr);
    EXPECT_EQ(label->text(), "");
    EXPECT_FALSE(box->isVisible());
    EXPECT_EQ(m, MacroForm::nodeId(node("Open")));
}

// The default name ends in a space, which the query and the node key both have to include. The
// folder is stored and selected at once; what waits is the opening of its name for editing.
TEST_F(MacroTreeTest, ANewFolderIsStoredUnderTheSelectionAndItsNameOpensAfter600ms) {
    MacroForm* f = shownForm();
    click(root());
    QElapsedTimer clock;
    clock.start();
    f->NewFolderMenuItem_Click();
    const QVariantList ids =
        column("SELECT MacroFolder_ID FROM MacroFolders WHERE MacroFolder = 'new Folder ' "
               "AND Parent_ID = 0");
    ASSERT_EQ(ids.size(), 1);
    QTreeWidgetItem* n = tree()->currentItem();
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(MacroForm::nodeKey(n), QStringLiteral("%1Folder/new Folder ").arg(ids[0].toLongLong()));
    EXPECT_EQ(n->parent(), root());
    // Checked straight after the call, before the event loop has run, so an editor that opened
    // without the delay would be caught here.
    EXPECT_EQ(nameEditor(), nullptr);
    ASSERT_TRUE(waitUntil([&] { return nameEditor() != nullptr; }, 3000));
    // The bound lies 50 ms under the nominal 600 because Qt's coarse timers may fire up to five
    // percent early, which is 30 ms here. The clock was started before the call, so the time spent
    // storing the folder counts as well.
    EXPECT_GE(clock.elapsed(), 550);
}

// The File items follow the selection, and a new folder asked for while a
// macro is selected goes into that macro's folder.
TEST_F(MacroTreeTest, NewFolderWithAMacroSelectedGoesIntoItsFolder) {
    const qint64 lobby = addFolder("Lobby");
    addMacro("Open", lobby, 1);
    MacroForm* f = shownForm();
    node("Lobby")->setExpanded(true);
    click(root());
    EXPECT_TRUE(action("FileNewFolderMenuItem")->isEnabled());
    // A right press selects the macro as well as opening its menu, and it is the selection that
    // switches the two File items off.
    click(node("Open"), Qt::RightButton);
    f->findChild<QMenu*>("RightMouseOnMacroMenuItem")->hide();
    EXPECT_FALSE(action("FileNewFolderMenuItem")->isEnabled());
    EXPECT_FALSE(action("FileNewMacroMenuItem")->isEnabled());
    // Calls the handler directly, since the File item that also offers a new folder is disabled
    // now. The folder lands beside Open and not beneath it, as a macro cannot hold children.
    f->NewFolderMenuItem_Click();
    EXPECT_EQ(value("SELECT Parent_ID FROM MacroFolders WHERE MacroFolder = 'new Folder '").toLongLong(),
              lobby);
    EXPECT_EQ(tree()->currentItem()->parent(), node("Lobby"));
    EXPECT_EQ(children(node("Lobby")), (QStringList{"new Folder ", "Open"}));
}

// The number is the first one free across the whole database and not per folder: "new Macro " and
// "new Macro 1" are taken at the root, so the one made in Lobby is called "new Macro 2".
TEST_F(MacroTreeTest, NewMacrosCountUpAndGoIntoTheSelectedMacrosFolder) {
    const qint64 lobby = addFolder("Lobby");
    addMacro("Open", lobby, 1);
    addMacro("new Macro ", 0, 2);
    addMacro("new Macro 1", 0, 3);
    MacroForm* f = shownForm();
    node("Lobby")->setExpanded(true);
    click(node("Open"));
    f->NewMacroMenuItem_Click();
    QTreeWidgetItem* n = tree()->currentItem();
    ASSERT_NE(n, nullptr);
    EXPECT_EQ(n->text(0), "new Macro 2");
    EXPECT_EQ(n->parent(), node("Lobby"));
    // New macros go to the end of their folder. The SortOrder stored is the macro's own id, so
    // with ids running 1 to 3 so far it would be 4, which sorts after Open's 1.
    EXPECT_EQ(n->parent()->indexOfChild(n), n->parent()->childCount() - 1);
    const qint64 id = MacroForm::nodeId(n);
    EXPECT_EQ(value("SELECT Macro FROM Macros WHERE Macro_ID = ?", {id}).toString(), "new Macro 2");
    EXPECT_EQ(sortOf(id).toLongLong(), id);
    EXPECT_EQ(folderOf(id).toLongLong(), lobby);
    // Offered at once in the lists.
    EXPECT_TRUE(texts(combo("submacrocombo")).contains("new Macro 2"));
    EXPECT_TRUE(f->findChild<QTabWidget*>("SelectionTab")->isEnabled());
}

// Renames through the node's editor, one case after another on the same form and database, so each
// case starts from the names the previous ones left.
TEST_F(MacroTreeTest, RenamesAreValidatedStoredOrRefusedWithTheOldLabelKept) {
    const qint64 lobby = addFolder("Lobby");
    const qint64 open = addMacro("Open", 0, 1);
    addMacro("Close", 0, 2);
    MacroForm* f = shownForm();

    struct Case {
        const char* node;
        const char* typed;
        const char* label;   // the node's text afterwards
        const char* message; // "" for none
    };
    // The order matters. The refused names come first, while the macro is still called Open; the
    // fifth case turns it into Lobby, and the sixth renames the folder of that name. "close" is
    // refused because of Close, so macro names are compared without regard to case. An empty name
    // is dropped without a message.
    const Case cases[] = {
        {"Open", "9 Lives", "Open",
         "Sorry, you can only use Letters and Numbers for names in the tree... names can not begin with a "
         "numeric..."},
        {"Open", "Hall's", "Open",
         "Sorry, you can only use Letters and Numbers for names in the tree... names can not begin with a "
         "numeric..."},
        {"Open", "close", "Open",
         "That Macro name already exists. You need to call this Macro something else."},
        {"Open", "", "Open", ""},
        // A macro may take a folder's name.
        {"Open", "Lobby", "Lobby", ""},
        {"Lobby", "Foyer", "Foyer", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Cleared for each case, so that a message from an earlier refusal cannot satisfy or spoil
        // this one.
        messages.clear();
        QTreeWidgetItem* n = node(c.node);
        ASSERT_NE(n, nullptr);
        click(n);
        ASSERT_TRUE(typeName(c.typed));
        EXPECT_EQ(n->text(0), QString(c.label));
        if (*c.message)
            EXPECT_EQ(messages.texts(), QStringList{c.message});
        else
            EXPECT_TRUE(messages.texts().isEmpty()) << messages.texts().join('|').toStdString();
    }
    // Read by id, because after the fifth case a folder and a macro were both called Lobby. The
    // ids prove that the last rename reached the folder and left the macro alone.
    EXPECT_EQ(value("SELECT Macro FROM Macros WHERE Macro_ID = ?", {open}).toString(), "Lobby");
    EXPECT_EQ(value("SELECT MacroFolder FROM MacroFolders WHERE MacroFolder_ID = ?", {lobby}).toString(),
              "Foyer");
    EXPECT_EQ(colour(node("Foyer")), QColor(0xC0, 0xC0, 0xC0));
    // The submacro list has to follow a rename too, with the new name in and the old one out.
    EXPECT_TRUE(texts(combo("submacrocombo")).contains("Lobby"));
    EXPECT_FALSE(texts(combo("submacrocombo")).contains("Open"));
    EXPECT_EQ(f->findChild<QMessageBox*>(), nullptr);
}

// A rename the database does not take, for whatever reason, keeps the old
// label and says so.
TEST_F(MacroTreeTest, ARenameThatCannotBeStoredKeepsTheOldLabelAndIsReported) {
    const qint64 open = addMacro("Open", 0, 1);
    shownForm();
    click(node("Open"));
    // Removes the row behind the form's back. The node is still in the tree, but the rename that
    // follows has no row to change, which must count as a failure and not as a quiet success.
    execBound(db(), "DELETE FROM Macros WHERE Macro_ID = ?", {open});
    ASSERT_TRUE(typeName("Shut"));
    EXPECT_EQ(node("Open")->text(0), "Open");
    ASSERT_EQ(messages.texts().size(), 1);
    EXPECT_TRUE(messages.texts()[0].contains("could not be renamed")) << messages.texts()[0].toStdString();
    EXPECT_FALSE(painted(node("Open")));
}

// Full holds just an empty subfolder and no macro, which is enough to make it count as not empty.
TEST_F(MacroTreeTest, OnlyAnEmptyFolderIsDeleted) {
    const qint64 full = addFolder("Full");
    addFolder("Sub", full);
    const qint64 empty = addFolder("Empty");
    MacroForm* f = shownForm();
    click(node("Full"));
    f->DeleteFolderMenuItem_Click();
    ASSERT_EQ(messages.shown().size(), 1);
    EXPECT_EQ(messages.shown()[0].text,
              "This folder is not empty and can not be deleted.\r\nYou should delete, "
              "or move its contents elsewhere before trying to delete it");
    EXPECT_EQ(messages.shown()[0].title, "Delete ");
    // Full, Sub and Empty are all still stored, so the refusal came before any row was removed.
    EXPECT_EQ(count("MacroFolders"), 3);
    ASSERT_NE(node("Full"), nullptr);

    click(node("Empty"));
    f->DeleteFolderMenuItem_Click();
    EXPECT_EQ(value("SELECT COUNT(*) FROM MacroFolders WHERE MacroFolder_ID = ?", {empty}).toInt(), 0);
    EXPECT_EQ(node("Empty"), nullptr);
    // Still the one message from the refusal: an empty folder goes without a question, unlike a
    // macro.
    EXPECT_EQ(messages.shown().size(), 1);

    // The root is never deleted.
    click(root());
    f->DeleteFolderMenuItem_Click();
    EXPECT_EQ(tree()->topLevelItemCount(), 1);
}

// Deleting a macro takes its steps and their rows with it, and leaves no
// macro shown: nothing to enter steps into until another macro is selected.
TEST_F(MacroTreeTest, DeletingAMacroRemovesItsStepsAndClearsTheShownMacro) {
    addMacro("Open", 0, 1);
    addMacro("Keep", 0, 2);
    // One step of each kind, as they are stored differently: the preset step has a row in
    // Dynalite, the media step one in WAVfiles, and the delay needs no further row in either.
    // Keep's single preset below must survive, which is why 1 and not 0 is expected for
    // MacrosDetails and Dynalite.
    SaveMacro(
        db(), "Open",
        steps({macroline::presetLine(1, 2, 1), macroline::mediaLine("/a.wav"), macroline::delayLine(3)}));
    SaveMacro(db(), "Keep", steps({macroline::presetLine(1, 3, 1)}));
    MacroForm* f = shownForm();
    auto* tab = f->findChild<QTabWidget*>("SelectionTab");
    auto* delay = f->findChild<QWidget*>("DelayFrame");
    click(node("Open"));
    EXPECT_TRUE(tab->isEnabled());
    EXPECT_EQ(f->steps().size(), 3);
    click(node("Open"), Qt::RightButton);
    f->findChild<QMenu*>("RightMouseOnMacroMenuItem")->hide();
    // Set beforehand because the handler asks its question and acts on the answer within the same
    // call.
    messages.setAnswer(QMessageBox::Yes);
    f->DeleteMacroMenuItem_Click();

    EXPECT_EQ(value("SELECT COUNT(*) FROM Macros WHERE Macro = 'Open'").toInt(), 0);
    EXPECT_EQ(count("MacrosDetails"), 1);
    EXPECT_EQ(count("Dynalite"), 1);
    EXPECT_EQ(count("WAVfiles"), 0);
    EXPECT_EQ(node("Open"), nullptr);
    // The selection does not pass on to a neighbour such as Keep, so the next key press or command
    // cannot hit a macro nobody chose.
    EXPECT_EQ(tree()->currentItem(), nullptr);
    EXPECT_TRUE(f->steps().isEmpty());
    EXPECT_EQ(f->macroDetailsTree()->topLevelItemCount(), 0);
    EXPECT_EQ(f->findChild<QTreeWidget*>("CommentsTree")->topLevelItemCount(), 0);
    // With no macro shown there is nothing to add steps to, so the input panes are switched off.
    // Selecting Keep below turns them on again, and selecting the root turns the tab off once
    // more.
    EXPECT_FALSE(tab->isEnabled());
    EXPECT_FALSE(delay->isEnabled());
    EXPECT_FALSE(texts(combo("DisableMacroCombo")).contains("Open"));

    click(node("Keep"));
    EXPECT_TRUE(tab->isEnabled());
    EXPECT_TRUE(delay->isEnabled());
    click(root());
    EXPECT_FALSE(tab->isEnabled());
}

// A delete asks first, with No as the default and the macro's uses counted;
// Yes takes the uses with the macro, so no row is left that names a macro no
// window can show.
TEST_F(MacroTreeTest, DeletingAMacroAsksAndTakesItsButtonsEventsAndSchedules) {
    // Lobby is used in each table that can name a macro, and Keep has uses in three of them, so a
    // delete that reaches too far shows up as well as one that leaves rows behind.
    const qint64 lobby = addMacro("Lobby", 0, 1);
    const qint64 keep = addMacro("Keep", 0, 2);
    // Invisible is set so that the test can tell clearing the button from resetting or deleting
    // its row.
    execBound(db(),
              "INSERT INTO Buttons (ButtonIndex, Buttonlabel, Macro_ID, Invisible) VALUES (3, 'Lobby', ?, 1)",
              {lobby});
    execBound(db(), "INSERT INTO Buttons (ButtonIndex, Buttonlabel, Macro_ID) VALUES (4, 'Keep', ?)", {keep});
    // A rule that turns button 5 into a Lobby button counts as a button of its own.
    execBound(db(),
              "INSERT INTO ButtonMultiState (ButtonIndex, Area, Preset, ButtonLabel, Macro_ID) "
              "VALUES (5, 2, 1, 'Lobby', ?)",
              {lobby});
    execBound(db(), "INSERT INTO Events (EventName, Area, Preset, Macro_ID) VALUES ('Dusk', 1, 4, ?)",
              {lobby});
    // This event is tied to custom code instead of an area and preset, so a delete that found
    // events by area and preset would miss it.
    execBound(db(), "INSERT INTO Events (EventName, CustomCode_ID, Macro_ID) VALUES ('Code', 7, ?)", {lobby});
    execBound(db(), "INSERT INTO Events (EventName, Area, Preset, Macro_ID) VALUES ('Other', 1, 5, ?)",
              {keep});
    const qint64 sched = insert("INSERT INTO Scheduler (StartDate, StartTime, Macro_ID) "
                                "VALUES ('2026-12-01', '18:00', ?)",
                                {lobby});
    // The planned run names its schedule and not the macro, so it has to be removed by way of the
    // Scheduler row that goes.
    execBound(db(),
              "INSERT INTO ScheduleWorkspace (Scheduler_ID, StartDateTime) VALUES (?, '2026-12-15 18:00:00')",
              {sched});
    execBound(db(),
              "INSERT INTO Scheduler (StartDate, StartTime, Macro_ID) VALUES ('2026-12-01', '19:00', ?)",
              {keep});

    MacroForm* f = shownForm();
    click(node("Lobby"));
    messages.setAnswer(QMessageBox::No);
    f->DeleteMacroMenuItem_Click();
    ASSERT_EQ(messages.shown().size(), 1);
    const MessageRecorder::Shown& asked = messages.shown()[0];
    // The two buttons are the row for button 3 and the rule on button 5, and the two events are
    // Dusk and Code. The planned run in ScheduleWorkspace is not counted as a second schedule, and
    // the single one is worded without a plural.
    EXPECT_EQ(asked.text,
              "Delete the macro \"Lobby\"?\r\nIt is used by 2 panel buttons, 2 events and 1 schedule. "
              "Deleting it clears those buttons and deletes those events and schedules.");
    EXPECT_EQ(asked.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(asked.defaultButton, QMessageBox::No);
    // After No the counts are as they were set up, so the uses were merely counted, not touched,
    // before the answer.
    EXPECT_EQ(count("Macros"), 2);
    EXPECT_EQ(count("Events"), 3);
    EXPECT_EQ(count("Scheduler"), 2);
    ASSERT_NE(node("Lobby"), nullptr);

    messages.clear();
    messages.setAnswer(QMessageBox::Yes);
    f->DeleteMacroMenuItem_Click();
    EXPECT_EQ(node("Lobby"), nullptr);
    EXPECT_EQ(value("SELECT COUNT(*) FROM Macros WHERE Macro_ID = ?", {lobby}).toInt(), 0);
    // The cleared button keeps its place and stays hidden; the other macro's uses stay.
    EXPECT_EQ(value("SELECT COUNT(*) FROM Buttons WHERE Macro_ID = ?", {lobby}).toInt(), 0);
    // The result "/1" is an empty label, the slash and Invisible still 1. In SQL a NULL on either
    // side would make the whole expression NULL, so this also shows that the label is an empty
    // string.
    EXPECT_EQ(value("SELECT Buttonlabel || '/' || Invisible FROM Buttons WHERE ButtonIndex = 3").toString(),
              "/1");
    EXPECT_EQ(value("SELECT COUNT(*) FROM Buttons WHERE Macro_ID = ?", {keep}).toInt(), 1);
    EXPECT_EQ(count("ButtonMultiState"), 0);
    // Joins the names of the remaining events, so one comparison checks both which are left and
    // that there are no more.
    EXPECT_EQ(value("SELECT group_concat(EventName) FROM Events").toString(), "Other");
    EXPECT_EQ(value("SELECT COUNT(*) FROM Scheduler WHERE Macro_ID = ?", {keep}).toInt(), 1);
    EXPECT_EQ(count("Scheduler"), 1);
    EXPECT_EQ(count("ScheduleWorkspace"), 0);
    // No row anywhere names a macro that is gone.
    for (const char* table : {"Buttons", "ButtonMultiState", "Events", "Scheduler"})
        EXPECT_EQ(
            value(QStringLiteral("SELECT COUNT(*) FROM %1 WHERE Macro_ID IS NOT NULL AND Macro_ID NOT IN "
                                 "(SELECT Macro_ID FROM Macros)")
                      .arg(QLatin1String(table)))
                .toInt(),
            0)
            << table;
    // The events the decoder consults no longer hold the macro.
    Station& station = ts.station();
    // Checks the station's tables as well as the database, since these are looked up on their own:
    // area 1, preset 4 was Dusk, which started Lobby. Preset 5 still answers with the macro's
    // name, Keep, not the event's.
    EXPECT_EQ(station.tables().AreaPresetEvents(1, 4), QString());
    EXPECT_EQ(station.tables().AreaPresetEvents(1, 5), "Keep");
}

// The editor's menus open with Alt letters of their own, and the desktop's
// keys work: Delete on the tree asks before deleting the selected macro.
TEST_F(MacroTreeTest, MenusHaveMnemonicsAndTheDesktopKeysWork) {
    addMacro("Lobby", 0, 1);
    MacroForm* f = shownForm();
    QMenuBar* bar = f->findChild<QMenuBar*>();
    ASSERT_NE(bar, nullptr);
    expectMnemonics(bar->actions(), QStringLiteral("menu bar"));
    for (const char* menu : {"RightMouseOnFolderMenuItem", "RightMouseOnMacroMenuItem"})
        expectMnemonics(f->findChild<QMenu*>(QLatin1String(menu))->actions(), QLatin1String(menu));
    EXPECT_EQ(action("FindMenuItem")->shortcut(), QKeySequence(QKeySequence::Find));
    EXPECT_EQ(action("ExitMenuItem")->shortcut(), QKeySequence(QKeySequence::Close));

    // The tree's own Delete key.
    QAction* deleteKey = action("DeleteNodeKey");
    ASSERT_NE(deleteKey, nullptr);
    EXPECT_EQ(deleteKey->shortcut(), QKeySequence(QKeySequence::Delete));
    EXPECT_TRUE(tree()->actions().contains(deleteKey));
    click(node("Lobby"));
    messages.setAnswer(QMessageBox::No);
    // Triggers the action instead of sending a key press, so the test does not depend on which
    // widget has the keyboard focus. The shortcut and its place on the tree are checked separately
    // above.
    deleteKey->trigger();
    ASSERT_EQ(messages.shown().size(), 1);
    // With no buttons, events or schedules to count, the question is the first sentence alone.
    EXPECT_EQ(messages.shown()[0].text, "Delete the macro \"Lobby\"?");
    ASSERT_NE(node("Lobby"), nullptr);
    messages.setAnswer(QMessageBox::Yes);
    // Lobby is not clicked again: answering No must have left it selected for this second attempt.
    deleteKey->trigger();
    EXPECT_EQ(node("Lobby"), nullptr);
    EXPECT_EQ(count("Macros"), 0);
}

// ---------------------------------------------------------------------------
// Moving

TEST_F(MacroTreeTest, DropsMoveFoldersAndMacrosOrChangeNothing) {
    const qint64 a = addFolder("A");
    const qint64 b = addFolder("B", a);
    const qint64 c = addFolder("C", b);
    const qint64 other = addFolder("Other");
    const qint64 m = addMacro("M", a, 7);
    const qint64 n = addMacro("N", other, 8);
    // Opens the folders so that nested nodes such as C and N have a place in the view to be
    // dropped on.
    form()->ExpandButton_Click();
    shownForm();

    auto parentOf = [&](qint64 folder) {
        return value("SELECT Parent_ID FROM MacroFolders WHERE MacroFolder_ID = ?", {folder}).toLongLong();
    };
    // Refused silently: into its own subtree, on itself, the root moved.
    dropNode("A", "C");
    dropNode("A", "A");
    dropNode("Macros", "Other");
    dropNode("B", "N"); // a folder on a macro
    EXPECT_EQ(parentOf(a), 0);
    EXPECT_EQ(parentOf(b), a);
    EXPECT_EQ(parentOf(other), 0);
    EXPECT_TRUE(messages.texts().isEmpty());

    dropNode("M", "Macros");
    EXPECT_EQ(folderOf(m).toLongLong(), 0);
    // A drop on a folder or the root changes the folder alone; M keeps its SortOrder of 7.
    EXPECT_EQ(sortOf(m).toLongLong(), 7);
    dropNode("C", "Macros");
    EXPECT_EQ(parentOf(c), 0);
    dropNode("B", "Other");
    EXPECT_EQ(parentOf(b), other);
    EXPECT_EQ(node("B")->parent(), node("Other"));
    // A macro on a macro of another folder goes there, before it.
    dropNode("M", "N");
    EXPECT_EQ(folderOf(m).toLongLong(), other);
    EXPECT_EQ(children(node("Other")), (QStringList{"B", "M", "N"}));
    // M took over N's 8, and N moved on to 9. B stands before both because folders come first,
    // whatever the numbers are.
    EXPECT_EQ(sortOf(n).toLongLong(), 9);
}

TEST_F(MacroTreeTest, AMacroDroppedOnAnotherTakesItsPlaceAndEveryFolderKeepsItsOrder) {
    const qint64 f1 = addFolder("One");
    const qint64 f2 = addFolder("Two");
    const qint64 a = addMacro("A", f1, 10);
    const qint64 b = addMacro("B", f1, 20);
    const qint64 c = addMacro("C", f1, 30);
    const qint64 d = addMacro("D", f2, 25);
    form()->ExpandButton_Click();
    shownForm();
    dropNode("C", "B");
    EXPECT_EQ(sortOf(a).toLongLong(), 10);
    // C takes B's 20, and the macros from 20 upwards move on by one in every folder: B goes from
    // 20 to 21 and D, in the other folder, from 25 to 26. A at 10 is below the gap and stays.
    // Shifting them together keeps their order to one another.
    EXPECT_EQ(sortOf(b).toLongLong(), 21);
    EXPECT_EQ(sortOf(c).toLongLong(), 20);
    EXPECT_EQ(sortOf(d).toLongLong(), 26);
    EXPECT_EQ(children(node("One")), (QStringList{"A", "C", "B"}));
    EXPECT_EQ(children(node("Two")), QStringList{"D"});
}

// A target without a SortOrder counts as after all others: the moved macro
// goes directly before it, and nothing is left half renumbered.
TEST_F(MacroTreeTest, AMacroDroppedOnOneWithoutSortOrderGoesJustBeforeIt) {
    const qint64 f1 = addFolder("One");
    const qint64 a = addMacro("A", f1, 10);
    const qint64 b = addMacro("B", f1, 20);
    const qint64 x = addMacro("X", f1);
    form()->ExpandButton_Click();
    shownForm();
    ASSERT_EQ(children(node("One")), (QStringList{"A", "B", "X"}));
    dropNode("A", "X");
    EXPECT_EQ(children(node("One")), (QStringList{"B", "A", "X"}));
    EXPECT_EQ(sortOf(b).toLongLong(), 20);
    // Checks the position and not an exact number: A has to sort after B's 20, and X stays behind
    // both because its SortOrder is still NULL.
    EXPECT_GT(sortOf(a).toLongLong(), 20);
    EXPECT_TRUE(sortOf(x).isNull());
    EXPECT_TRUE(messages.texts().isEmpty());
}

// Only nodes of the macro tree are taken: a drag of other content, the step
// list's among them, moves nothing.
TEST_F(MacroTreeTest, DropsFromElsewhereAreNotTaken) {
    const qint64 f1 = addFolder("One");
    const qint64 m = addMacro("M", 0, 1);
    shownForm();
    click(node("M"));
    for (const char* format : {"text/plain", "application/x-qabstractitemmodeldatalist"}) {
        QMimeData mime;
        // The content is a valid key for M, so only the format can be the reason that the drop is
        // not taken.
        mime.setData(format, MacroForm::nodeKey(node("M")).toUtf8());
        drop(node("One"), &mime);
    }
    EXPECT_EQ(folderOf(m).toLongLong(), 0);
    // Makes sure the target's id is not 0; otherwise the check above could not tell a macro moved
    // into it from one left at the root.
    EXPECT_NE(f1, 0);
}

TEST_F(MacroTreeTest, ADragBeginsOnlyWhenThePressIsOlderThanAFifthOfASecond) {
    addMacro("M", 0, 1);
    MacroForm* f = shownForm();
    int drags = 0;
    QString carried;
    // Stands in for the real drag, which would block in its own event loop. The runner owns the
    // mime data it is handed, so it copies the key out and then deletes it.
    f->setDragRunner([&](QMimeData* mime) {
        ++drags;
        carried = QString::fromUtf8(mime->data(MacroForm::kNodeMime));
        delete mime;
    });
    auto move = [&] {
        QWidget* viewport = tree()->viewport();
        const QPointF at = tree()->visualItemRect(node("M")).center() + QPointF(3, 3);
        // A move event has no button of its own, hence NoButton; the held left button goes in the
        // buttons argument, which is what makes the movement a possible drag.
        QMouseEvent e(QEvent::MouseMove, at, viewport->mapToGlobal(at), Qt::NoButton, Qt::LeftButton,
                      Qt::NoModifier);
        QApplication::sendEvent(viewport, &e);
    };
    mouse(QEvent::MouseButtonPress, node("M"));
    move();
    EXPECT_EQ(drags, 0);
    // The press has already marked the drag as active although none has been run: the early move
    // is ignored without giving up the press, so a later move can still start it.
    EXPECT_TRUE(f->DragActive());
    QElapsedTimer clock;
    clock.start();
    // The clock starts after the press, so waiting past 230 ms here puts the press safely beyond
    // the 200 ms limit.
    ASSERT_TRUE(waitUntil([&] { return clock.elapsed() > 230; }));
    move();
    EXPECT_EQ(drags, 1);
    EXPECT_EQ(carried, MacroForm::nodeKey(node("M")));
}

// Dragging near the lower edge scrolls the tree on a timer while the event
// loop goes on.
TEST_F(MacroTreeTest, DraggingNearAnEdgeScrollsTheTree) {
    // Eighty rows overflow the view; the assertion on the bar's maximum confirms there is room to
    // scroll.
    for (int i = 0; i < 80; ++i)
        addMacro(QStringLiteral("M%1").arg(i), 0, i);
    shownForm();
    QScrollBar* bar = tree()->verticalScrollBar();
    ASSERT_GT(bar->maximum(), 0);
    ASSERT_EQ(bar->value(), 0);
    QMimeData mime;
    // Written out by hand as the key of the first macro, id 1. No drop follows, so nothing is
    // moved.
    mime.setData(MacroForm::kNodeMime, QByteArray("1Macro/M0"));
    QWidget* viewport = tree()->viewport();
    const QPoint nearBottom(10, viewport->height() - 3);
    // Enters in the middle, away from both edges: the drag is accepted there but must not scroll
    // yet.
    QDragEnterEvent enter(QPoint(10, viewport->height() / 2), Qt::MoveAction, &mime, Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    EXPECT_TRUE(enter.isAccepted());
    EXPECT_EQ(bar->value(), 0);
    // A single move, 3 pixels above the lower edge, has to be enough. The pointer then rests, so
    // further scrolling cannot come from more move events.
    QDragMoveEvent e(nearBottom, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(viewport, &e);
    EXPECT_TRUE(e.isAccepted());
    ASSERT_TRUE(waitUntil([&] { return bar->value() >= 2; }, 3000));
    QDragLeaveEvent leave;
    QApplication::sendEvent(viewport, &leave);
    const int stopped = bar->value();
    // Leaving the view must stop the scrolling, and the bar is watched for a quarter of a second
    // in case a timer is still running.
    spinFor(250);
    EXPECT_EQ(bar->value(), stopped);
}

// ---------------------------------------------------------------------------
// Copy and paste

TEST_F(MacroTreeTest, APastedMacroIsACopyOfTheStepsUnderItsCopyName) {
    const qint64 folder = addFolder("Target");
    addMacro("Lobby", 0, 1, "the lobby");
    // The source is disabled, has a comment of its own and a comment on its first step, so that
    // the test can tell what a copy takes over from what it starts afresh.
    execBound(db(), "UPDATE Macros SET Enabled = 0 WHERE Macro = 'Lobby'");
    MacroSteps lobbySteps = steps({macroline::presetLine(3, 4, 1), macroline::mediaLine("/x.wav")});
    lobbySteps[0].comment = "first";
    SaveMacro(db(), "Lobby", lobbySteps);
    MacroForm* f = shownForm();
    auto* pasteFolder = action("PasteMacrointoFolderMenuItem");
    auto* pasteMacro = action("PasteMacroMenuItem");
    EXPECT_FALSE(pasteFolder->isEnabled());
    EXPECT_FALSE(pasteMacro->isEnabled());

    click(node("Lobby"));
    // Copying is what enables the paste items, both of which were off before.
    f->CopyMacroMenuItem_Click();
    EXPECT_EQ(f->CopiedMacroName(), "Lobby");
    EXPECT_TRUE(pasteFolder->isEnabled());
    EXPECT_TRUE(pasteMacro->isEnabled());
    click(node("Target"));
    f->PasteMacro();
    EXPECT_FALSE(pasteMacro->isEnabled());
    EXPECT_TRUE(pasteFolder->isEnabled());

    const QVariant copyId = value("SELECT Macro_ID FROM Macros WHERE Macro = 'Lobby (copy)'");
    ASSERT_TRUE(copyId.isValid());
    EXPECT_EQ(folderOf(copyId.toLongLong()).toLongLong(), folder);
    // The copy is enabled although Lobby is not, and Lobby's own comment is left behind. The step
    // comments do come along, with the placeholder text for the step that had none.
    EXPECT_EQ(value("SELECT Enabled FROM Macros WHERE Macro_ID = ?", {copyId}).toInt(), 1);
    EXPECT_TRUE(value("SELECT Description FROM Macros WHERE Macro_ID = ?", {copyId}).isNull());
    EXPECT_EQ(
        column("SELECT Description FROM MacrosDetails WHERE Macro_ID = ? ORDER BY MacroDetails_ID", {copyId}),
        (QVariantList{"first", "<no comments>"}));
    EXPECT_EQ(tree()->currentItem()->text(0), "Lobby (copy)");
    // The copy is selected after the paste, so the steps the form now holds are the copy's, and
    // they must match those saved for Lobby.
    EXPECT_EQ(f->commandlist1(), commandlist1(lobbySteps));
    // Listed under its first name until the next refill.
    EXPECT_TRUE(texts(combo("MacroCombo")).contains("new Macro "));
    EXPECT_FALSE(texts(combo("MacroCombo")).contains("Lobby (copy)"));
    // Each copy keeps its own lighting and media rows.
    EXPECT_EQ(count("Dynalite"), 2);
    EXPECT_EQ(count("WAVfiles"), 2);

    click(node("Lobby"));
    f->CopyMacroMenuItem_Click();
    click(node("Target"));
    f->PasteMacro();
    // "Lobby (copy)" is taken by the first paste, so the second copy gets a number directly after
    // it, starting at 1.
    EXPECT_TRUE(value("SELECT Macro_ID FROM Macros WHERE Macro = 'Lobby (copy)1'").isValid());
    // As with a new folder, the pasted macro's name opens for editing a little later, so the test
    // waits for the editor.
    EXPECT_TRUE(waitUntil([&] { return nameEditor() != nullptr; }, 3000));
}
