/*
 * Drives the macro editor's step list, its comments column and its comment box with synthetic
 * mouse, key and drag events, then checks the widgets and the database rows. A test normally
 * stores a macro's steps, opens the form on them and presses a step; the position selected by that
 * press is what deleting, dropping and typing a comment then act on. Step positions count from 1,
 * with 0 for none, while tree rows count from 0. The last test builds a macro through the step
 * pages and runs it against a pseudo-terminal that collects the messages sent.
 */
#include "StepPagesFixture.h"
#include "macros/runtime/MacroRuntime.h"
#include "netlink/NetLink.h"
#include "support/PtyNode.h"

#include <QCheckBox>
#include <QDropEvent>
#include <QMimeData>
#include <QScrollBar>

namespace {

// The accessors ask for the current form's widgets at each call, so they hold no pointer to a form
// that has since been closed.
class MacroDetailsTreeTest : public StepPagesTest {
protected:
    QTreeWidget* details() { return form()->macroDetailsTree(); }
    QTreeWidget* comments() { return w<QTreeWidget>("CommentsTree"); }
    QPlainTextEdit* commentBox() { return w<QPlainTextEdit>("MacroCommentsTextBox"); }

    // A drop on step `position` (0: below the last step) of what a drag carries.
    void dropOn(int position, const QByteArray& format = MacroForm::kStepMime.toUtf8()) {
        // The drag data carries the selected position, so call pressStep first. Position 0 aims
        // two pixels above the viewport's lower edge, which is below the last step only while the
        // list is short enough to leave blank space there.
        QWidget* viewport = details()->viewport();
        QPoint at(5, viewport->height() - 2);
        if (position > 0)
            at = details()->visualItemRect(details()->topLevelItem(position - 1)).center();
        QMimeData mime;
        mime.setData(QString::fromUtf8(format), QByteArray::number(form()->selectedStepPosition()));
        // The enter event goes first, as in a real drag, where the list decides whether it takes
        // the content before a drop arrives.
        QDragEnterEvent enter(at, Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &enter);
        QDropEvent drop(QPointF(at), Qt::MoveAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &drop);
        // Gives work queued by the drop time to run before the caller checks the order.
        spinFor(20);
    }
    // Sends one key press per character with key code 0, so the box works from the event's text.
    // The text goes in at the caret, which the caller must move if it wants to append.
    void typeInto(QWidget* box, const QString& text) {
        for (const QChar c : text) {
            QKeyEvent key(QEvent::KeyPress, 0, Qt::NoModifier, QString(c));
            QApplication::sendEvent(box, &key);
        }
    }
    // Reads the stored step comments straight from the table, not through the form, so an unwanted
    // write shows up.
    QVariantList descriptions() {
        return column("SELECT Description FROM MacrosDetails ORDER BY MacroDetails_ID");
    }
};

} // namespace

// ---------------------------------------------------------------------------
// Selecting a step

TEST_F(MacroDetailsTreeTest, APressSelectsTheStepAndItsCommentAndClearsEveryMark) {
    // The mark is put on step 1 beforehand so that pressing step 3 has something to clear besides
    // its own earlier state. The loop checks both trees row by row, since the step list and the
    // comments column are painted separately.
    fiveSteps();
    MacroForm* f = open();
    // A running macro's mark.
    details()->topLevelItem(0)->setBackground(0, MacroFormTrees::stepHighlight());
    pressStep(3);
    EXPECT_EQ(f->selectedStepPosition(), 3);
    for (int i = 0; i < 5; ++i) {
        const bool marked = i == 2;
        EXPECT_EQ(painted(details()->topLevelItem(i)), marked) << i;
        EXPECT_EQ(painted(comments()->topLevelItem(i)), marked) << i;
    }
    EXPECT_EQ(colour(details()->topLevelItem(2)), QColor(0xC0, 0xC0, 0xFF));
    EXPECT_EQ(colour(comments()->topLevelItem(2)), QColor(0xC0, 0xC0, 0xFF));
    EXPECT_EQ(comments()->currentItem(), comments()->topLevelItem(2));
    EXPECT_EQ(label("CommentsLabel")->text(), "Code Comments for Line 3");
    EXPECT_EQ(commentBox()->toPlainText(), "c3");

    // A press below the last step selects none, so new steps are appended.
    pressStep(0);
    EXPECT_EQ(f->selectedStepPosition(), 0);
    EXPECT_FALSE(painted(details()->topLevelItem(2)));
}

// Showing a comment is not writing it: a step, macro or folder without a
// comment keeps none after it is selected.
TEST_F(MacroDetailsTreeTest, SelectingANodeWritesNoComment) {
    addFolder("Lobby");
    MacroSteps s = steps({"(DELAY:)1", "(DELAY:)2"});
    s[0].comment = QString();
    // Here the placeholder's wording is itself the stored comment. The box shows it as empty, yet
    // the row must keep it.
    s[1].comment = QStringLiteral("<no comments>");
    addMacro("Show");
    ASSERT_TRUE(SaveMacro(db(), "Show", s).saved);
    open();
    for (int step : {1, 2}) {
        pressStep(step);
        EXPECT_EQ(commentBox()->toPlainText(), "");
        EXPECT_EQ(commentBox()->placeholderText(), "<no comments>");
    }
    click(node("Lobby"));
    click(node("Show"));
    EXPECT_EQ(descriptions(), (QVariantList{"", "<no comments>"}));
    // Testing for null, not for an empty text, catches a write of "" to a row that had no comment.
    EXPECT_TRUE(value("SELECT Description FROM Macros").isNull());
    EXPECT_TRUE(value("SELECT Description FROM MacroFolders").isNull());
}

// ---------------------------------------------------------------------------
// Deleting

TEST_F(MacroDetailsTreeTest, DeletingAStepFromItsMenuKeepsTheOthersAndTheirComments) {
    // A right press on blank space opens no menu, and one on a step both selects it and opens the
    // menu. The action is triggered after the menu is hidden, so the deletion depends on the
    // selected position and not on the open menu. The deletion clears that selection, which is why
    // the second trigger removes nothing.
    fiveSteps();
    MacroForm* f = open();
    auto* menu = w<QMenu>("RightMouseOnMacroDetailsMenuItem");
    pressStep(0, Qt::RightButton);
    EXPECT_FALSE(menu->isVisible());
    pressStep(2, Qt::RightButton);
    EXPECT_TRUE(menu->isVisible());
    // The action is checked for null before its text is read.
    QAction* del = action("DeleteMacroDetailMenuItem");
    ASSERT_NE(del, nullptr);
    EXPECT_EQ(del->text(), "&Delete");
    menu->hide();
    del->trigger();
    EXPECT_EQ(order(), (QStringList{"1", "3", "4", "5"}));
    EXPECT_EQ(f->CommentsList1(), (QStringList{"c1", "c3", "c4", "c5"}));
    EXPECT_EQ(storedComments(), (QStringList{"c1", "c3", "c4", "c5"}));
    EXPECT_TRUE(messages.texts().isEmpty()); // no confirmation
    // Without a selected step nothing goes.
    del->trigger();
    EXPECT_EQ(order().size(), 4);
}

// ---------------------------------------------------------------------------
// Dragging

TEST_F(MacroDetailsTreeTest, ADroppedStepLandsAfterItsTargetGoingDownAndBeforeItGoingUp) {
    // Moving 1 onto 3 gives 2 3 1 4 5, and moving 4 onto 2 gives 1 4 2 3 5, so the moved step
    // takes the place its target had. A drop on the step itself or below the last step changes
    // nothing.
    fiveSteps();
    MacroForm* f = open();
    const struct {
        int from, onto;
        QStringList order;
    } cases[] = {
        {1, 3, {"2", "3", "1", "4", "5"}},
        {4, 2, {"1", "4", "2", "3", "5"}},
        {2, 2, {"1", "2", "3", "4", "5"}},
        {2, 0, {"1", "2", "3", "4", "5"}},
    };
    for (const auto& c : cases) {
        // The trace number joins both positions: 13 means step 1 dropped on step 3.
        SCOPED_TRACE(c.from * 10 + c.onto);
        // The steps are stored afresh and the list reloaded for each case, because the previous
        // case may have left another order in the database.
        fiveSteps();
        f->RefreshMacroDetailsTree();
        pressStep(c.from);
        dropOn(c.onto);
        EXPECT_EQ(order(), c.order);
        // Each comment carries its step's number, so the expected comments follow from the order
        // and show that a comment moves with its step.
        QStringList comments;
        for (const QString& n : c.order)
            comments << "c" + n;
        EXPECT_EQ(storedComments(), comments);
    }
}

// Only steps of this list are taken: the macro tree's nodes and other
// content move nothing.
TEST_F(MacroDetailsTreeTest, DropsFromElsewhereAreNotTaken) {
    fiveSteps();
    open();
    // The same gesture, step 1 onto step 3, does move the step when the format is the step list's
    // own, so the format alone makes the difference here.
    for (const QByteArray& format : {MacroForm::kNodeMime.toUtf8(), QByteArray("text/plain")}) {
        pressStep(1);
        dropOn(3, format);
    }
    EXPECT_EQ(order(), (QStringList{"1", "2", "3", "4", "5"}));
}

TEST_F(MacroDetailsTreeTest, MovingThePressedStepStartsADragOfIt) {
    fiveSteps();
    MacroForm* f = open();
    QString carried;
    // The runner stands in for the drag's own loop, which would otherwise wait for real mouse
    // input. It receives ownership of the data and so has to delete it.
    f->setStepDragRunner([&](QMimeData* mime) {
        carried = QString::fromUtf8(mime->data(MacroForm::kStepMime));
        delete mime;
    });
    QWidget* viewport = details()->viewport();
    // Row 1 is step 2, hence the "2" expected in the drag data.
    const QPointF at = details()->visualItemRect(details()->topLevelItem(1)).center();
    QMouseEvent down(QEvent::MouseButtonPress, at, viewport->mapToGlobal(at), Qt::LeftButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(viewport, &down);
    // Qt's convention is that a press becomes a drag once the pointer has moved the start
    // distance, so the move goes two pixels beyond it.
    const QPointF away = at + QPointF(0, QApplication::startDragDistance() + 2);
    // A move event names no button of its own; the left button counts as held through the buttons
    // argument.
    QMouseEvent move(QEvent::MouseMove, away, viewport->mapToGlobal(away), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(viewport, &move);
    EXPECT_EQ(carried, "2");
    // The drag still counts as active after the runner has returned. The drop is what ends it.
    EXPECT_TRUE(f->DragActive());
    // Dropped below the last step: nothing moves and the drag is over.
    dropOn(0);
    EXPECT_FALSE(f->DragActive());
    EXPECT_EQ(order(), (QStringList{"1", "2", "3", "4", "5"}));
}

// Dragging near the lower edge scrolls the list on a timer while the event
// loop goes on.
TEST_F(MacroDetailsTreeTest, DraggingNearTheEdgeScrollsTheList) {
    // Sixty steps are meant to overflow the viewport; without a scroll range the test could show
    // nothing, so it waits for one first.
    QStringList many;
    for (int i = 0; i < 60; ++i)
        many << QStringLiteral("(DELAY:)%1").arg(i);
    storeSteps("Show", many);
    open();
    QScrollBar* bar = details()->verticalScrollBar();
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 0; }));
    QMimeData mime;
    mime.setData(MacroForm::kStepMime, "1");
    QWidget* viewport = details()->viewport();
    // Entering at mid-height must not scroll, which gives a known starting value of 0.
    QDragEnterEvent enter(QPoint(10, viewport->height() / 2), Qt::MoveAction, &mime, Qt::LeftButton,
                          Qt::NoModifier);
    QApplication::sendEvent(viewport, &enter);
    EXPECT_EQ(bar->value(), 0);
    // One move event is sent, three pixels from the lower edge. Reaching a value of 2 or more
    // therefore needs the timer to go on scrolling without further events.
    QDragMoveEvent e(QPoint(10, viewport->height() - 3), Qt::MoveAction, &mime, Qt::LeftButton,
                     Qt::NoModifier);
    QApplication::sendEvent(viewport, &e);
    EXPECT_TRUE(e.isAccepted());
    ASSERT_TRUE(waitUntil([&] { return bar->value() >= 2; }, 3000));
    QDragLeaveEvent leave;
    QApplication::sendEvent(viewport, &leave);
    const int stopped = bar->value();
    // The pause gives a timer that was still running time to move the bar again.
    spinFor(250);
    EXPECT_EQ(bar->value(), stopped);
}

// ---------------------------------------------------------------------------
// Comments

TEST_F(MacroDetailsTreeTest, TypedCommentsGoToTheFolderMacroOrStepRowAsTheyAreTyped) {
    // The box is shared by folders, macros and steps, so each part selects a node or step, types,
    // and reads the row that should have changed.
    const qint64 folder = addFolder("Lobby");
    fiveSteps();
    MacroForm* f = open();

    click(node("Lobby"));
    typeInto(commentBox(), "ab");
    EXPECT_EQ(value("SELECT Description FROM MacroFolders WHERE MacroFolder_ID = ?", {folder}), "ab");
    // The root has no comment row. What is typed there must not reach the folder that was selected
    // before it.
    click(root());
    typeInto(commentBox(), "x");
    EXPECT_EQ(value("SELECT Description FROM MacroFolders WHERE MacroFolder_ID = ?", {folder}), "ab");

    click(node("Show"));
    typeInto(commentBox(), "m");
    EXPECT_EQ(value("SELECT Description FROM Macros WHERE Macro = 'Show'"), "m");

    pressStep(4);
    // Without this the new character would go in front of "c4".
    commentBox()->moveCursor(QTextCursor::End);
    typeInto(commentBox(), "!");
    EXPECT_EQ(storedComments(), (QStringList{"c1", "c2", "c3", "c4!", "c5"}));
    EXPECT_EQ(f->CommentsList1()[3], "c4!");
    // The database and the form's list already hold the new text, while the column still shows the
    // old one.
    EXPECT_EQ(comments()->topLevelItem(3)->text(0), "c4..");
    // Leaving the box shows the list again from the database.
    QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
    QApplication::sendEvent(commentBox(), &out);
    EXPECT_EQ(comments()->topLevelItem(3)->text(0), "c4!..");
    // The reload on leaving the box also drops the step selection.
    EXPECT_EQ(f->selectedStepPosition(), 0);
}

// The comment box always shows, and takes, the comment of the node selected in
// the tree, however it came to be selected: a new folder, a new macro, a right
// press that opens a menu.
TEST_F(MacroDetailsTreeTest, TheCommentBoxBelongsToTheSelectedNode) {
    // Folder, macro and steps all get different comments, so a text written to the wrong row can
    // be recognised.
    const qint64 lobby = addFolder("Lobby", 0, "entry hall");
    addMacro("Show", lobby, 1, "the show");
    fiveSteps();
    MacroForm* f = open();
    // The macro sits inside the folder, which has to be open for a click to reach it.
    node("Lobby")->setExpanded(true);
    const auto macroComment = [&] { return value("SELECT Description FROM Macros WHERE Macro = 'Show'"); };

    // New Folder with the macro's comment showing.
    click(node("Show"));
    ASSERT_EQ(commentBox()->toPlainText(), "the show");
    f->NewFolderMenuItem_Click();
    // The new folder becomes the current node, and its id is taken from there to find its row.
    QTreeWidgetItem* folder = tree()->currentItem();
    ASSERT_NE(folder, nullptr);
    EXPECT_EQ(commentBox()->toPlainText(), "");
    EXPECT_EQ(label("CommentsLabel")->text(), "Folder Comments:");
    EXPECT_EQ(details()->topLevelItemCount(), 0);
    typeInto(commentBox(), "new");
    EXPECT_EQ(
        value("SELECT Description FROM MacroFolders WHERE MacroFolder_ID = ?", {MacroForm::nodeId(folder)}),
        "new");
    // The macro's comment was showing just before, so this proves that the typing went to the new
    // folder alone.
    EXPECT_EQ(macroComment(), "the show");

    // A right press selects without loading the steps; the box still follows.
    click(node("Show"));
    pressStep(2);
    ASSERT_EQ(commentBox()->toPlainText(), "c2");
    click(node("Lobby"), Qt::RightButton);
    // The popup opened by the right press is put away before typing goes on.
    f->findChild<QMenu*>("RightMouseOnFolderMenuItem")->hide();
    EXPECT_EQ(commentBox()->toPlainText(), "entry hall");
    typeInto(commentBox(), "!");
    // The caret was not moved, so the character lands at the front. The step comments are checked
    // next because step 2's comment was in the box before the right press.
    EXPECT_EQ(value("SELECT Description FROM MacroFolders WHERE MacroFolder_ID = ?", {lobby}), "!entry hall");
    EXPECT_EQ(storedComments(), (QStringList{"c1", "c2", "c3", "c4", "c5"}));

    // New Macro, as before.
    click(node("Lobby"));
    f->NewMacroMenuItem_Click();
    typeInto(commentBox(), "fresh");
    EXPECT_EQ(value("SELECT Description FROM Macros WHERE Macro_ID = ?",
                    {MacroForm::nodeId(tree()->currentItem())}),
              "fresh");
    EXPECT_EQ(macroComment(), "the show");
}

// A step's comment shown in the box is the one what is typed goes to, even
// when the step list's selection moves without a press (the keyboard).
TEST_F(MacroDetailsTreeTest, TheCommentBoxWritesTheStepItShows) {
    fiveSteps();
    open();
    pressStep(2);
    ASSERT_EQ(commentBox()->toPlainText(), "c2");
    // Row 3 is step 4. It becomes current without a press, so the box still shows step 2's
    // comment, and the typed character must go to step 2.
    details()->setCurrentItem(details()->topLevelItem(3));
    commentBox()->moveCursor(QTextCursor::End);
    typeInto(commentBox(), "!");
    EXPECT_EQ(storedComments(), (QStringList{"c1", "c2!", "c3", "c4", "c5"}));
}

// The comments column and the blanking tree beside it have to appear and disappear together.
// isHidden asks for the widget's own flag, whereas isVisible also depends on its parents being
// shown.
TEST_F(MacroDetailsTreeTest, TheCommentsColumnShowsAndHidesAndScrollsWithTheSteps) {
    QStringList many;
    for (int i = 0; i < 60; ++i)
        many << QStringLiteral("(DELAY:)%1").arg(i);
    storeSteps("Show", many);
    open();
    auto* check = w<QCheckBox>("CommentsCheck");
    EXPECT_EQ(check->text(), "Comments (brief)");
    check->setChecked(false);
    EXPECT_FALSE(comments()->isVisible());
    EXPECT_TRUE(w("BlankingTree")->isHidden());
    check->setChecked(true);
    EXPECT_TRUE(comments()->isVisible());
    EXPECT_FALSE(w("BlankingTree")->isHidden());

    QScrollBar* bar = details()->verticalScrollBar();
    ASSERT_TRUE(waitUntil([&] { return bar->maximum() > 10; }));
    bar->setValue(10);
    const QModelIndex top = details()->indexAt(QPoint(1, 1));
    ASSERT_TRUE(top.isValid());
    // Guards against an empty success: with the list unscrolled, both trees would have row 0 at
    // the top and match anyway.
    EXPECT_GT(top.row(), 0);
    EXPECT_EQ(comments()->indexAt(QPoint(1, 1)).row(), top.row());
}

// ---------------------------------------------------------------------------
// End to end

// A macro built in the window from every step kind runs with "Run This
// Macro" and its lighting messages reach the PC node in step order.
TEST_F(MacroDetailsTreeTest, AMacroBuiltInTheWindowRunsAndItsMessagesReachThePcNode) {
    // The pseudo-terminal takes the place of the node's serial line, and the editor is started on
    // its device path. It must be open before that path is used.
    PtyNode pcNode;
    ASSERT_TRUE(pcNode.isOpen());
    ASSERT_NE(editOnNode(pcNode.devicePath(), false), nullptr);
    MacroRuntime& rt = *runtime;

    addMacro("Other");
    // The custom code and the light box level carry packets different from the lighting steps'
    // messages, so each can be told apart in the received stream.
    const QByteArray code = packet::make(0x1C, 1, 0x68, 0x07, 0, 0, 0x42);
    addCustomCode("Doors", code);
    const QByteArray boxMessage = packet::make(0x1C, 9, 0x02, 0x71, 0x80, 0, 0xFF);
    const qint64 box = addLightBox(4, 2, "Front");
    addLightBoxLevel(box, 10, "Dim", boxMessage);
    addEmail("Report");
    insert("INSERT INTO RollCall (RollCallName, Device_ID) VALUES ('Floor', 1)");
    addView("Project", 0);
    MacroForm* f = open("Wire");

    choose("AreaCombo", "3");
    choose("PresetCombo", "2");
    edit("fadetimetextbox")->setText("1.5");
    press("Enterdynalitebutton");
    choose("AreaChannelCombo", "5");
    choose("ChannelCombo", "3");
    edit("SetToLevelTextBox")->setText("50");
    edit("ChannelFadeTextBox")->setText("1.5");
    press("EnterDynaliteChannelButton");
    // Hours and minutes are set to 0 as well, so the whole delay is 0.1 s and the run stays short.
    edit("DelayHoursTextBox")->setText("0");
    edit("DelayMinutesTextBox")->setText("0");
    edit("delaytextbox")->setText("0.1");
    press("enterdelaybutton");
    choose("CustomCombo", "Doors");
    press("EnterCustomButton");
    choose("LightBoxCombo", "4");
    choose("Ch1Combo", "Dim");
    press("enterStrandelButton");
    choose("EnableMacroCombo", "Other");
    press("enterEnableDisableMacroButton");
    choose("cancelmacrocombo", "Other");
    press("entercancelmacrobutton");
    press("EnterPlanViewNavbutton");
    // Preset 9 is the first of bank 1, and a fade of 6 s needs the high byte, so this last message
    // has non-zero values in two places where the first one has zeros.
    choose("AreaCombo", "3");
    choose("PresetCombo", "9");
    edit("fadetimetextbox")->setText("6");
    press("Enterdynalitebutton");
    // Nine steps were entered: two presets, a channel, a delay, a custom code, a light box, an
    // enable, a cancel and a plan view. The run starts only if the pages accepted each of them
    // without a message.
    ASSERT_EQ(f->commandlist1().size(), 9);
    ASSERT_TRUE(messages.texts().isEmpty()) << messages.texts().join('\n').toStdString();

    // Five of the nine steps send bytes, and these are joined in step order. The delay, enable,
    // cancel and plan view steps add nothing to the expected stream.
    QByteArray expected;
    for (const char* hex : {"1C 03 4B 01 00 00 FF 96", "1C 05 02 72 80 02 FF EA"})
        expected += packet::fromHexText(QString::fromLatin1(hex));
    expected += code + boxMessage;
    expected += *macroline::presetPacket(3, 9, 6);
    w<QPushButton>("Test1button")->click();
    // The messages arrive while the event loop runs, so the test waits for the byte count and
    // prints what did arrive if time runs out.
    ASSERT_TRUE(waitUntil([&] { return pcNode.received().size() >= expected.size(); }, 10000))
        << packet::RS232HexText(pcNode.received()).toStdString();
    EXPECT_EQ(packet::RS232HexText(pcNode.received().left(expected.size())), packet::RS232HexText(expected));
    // The last bytes may arrive before the run has given up its slot, so the test waits for that
    // too before taking things down.
    ASSERT_TRUE(waitUntil([&] { return rt.busySlotCount() == 0; }, 5000));
    // The terminal is local to this test and goes when the body ends. Stopping the timers and
    // destroying the editor here, in this order, means neither outlives it.
    ts->timers().stopAll();
    editor.reset();
}
