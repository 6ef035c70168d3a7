/*
 * Fills the TreeView table with a few rows, opens the view tree over them, calls the tool box's
 * click, drag and mouse handlers directly, and then compares the table with the tree items. The
 * table is read through its own queries, so a check fails if a command changes only the tree or
 * only the rows. Rows go in before the tool box opens, and some tests later delete a row directly
 * so that its node outlives it. One test leaves the tree out and calls the store itself. Message
 * boxes are recorded in boxes, which also supplies the answer to a question.
 */
#include "PlanFixture.h"

#include "planview/PlanViewTreeToolBoxForm.h"

#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QSqlQuery>
#include <QTreeWidget>

// Editing the saved views in the tree: new views, names, deletes and moves.
class PlanTreeEditTest : public PlanViewTest {
protected:
    // Call it after the rows have been added: the tests look up nodes as soon as it returns. The
    // plan window is shown before its tool box.
    PlanViewTreeToolBoxForm* openToolBox() {
        plan->showPlanViewForm();
        plan->showTreeToolBox();
        return plan->treeToolBox();
    }
    // The column name is put into the SQL text because only values can be bound. A missing row
    // gives an invalid QVariant, which reads as 0 or an empty string, so an expected 0 would not
    // prove that the row exists.
    QVariant field(qint64 id, const char* name) {
        QSqlQuery q(data.db());
        q.prepare(QStringLiteral("SELECT %1 FROM TreeView WHERE TreeView_ID = ?").arg(QLatin1String(name)));
        q.addBindValue(id);
        return q.exec() && q.next() ? q.value(0) : QVariant();
    }
    // A failed query gives -1, so it cannot pass for an empty table.
    int rowCount() {
        QSqlQuery q(data.db());
        return q.exec(QStringLiteral("SELECT COUNT(*) FROM TreeView")) && q.next() ? q.value(0).toInt() : -1;
    }
    // Project(1) > Hall(2), Wing(3) > Floor(4) > Room(5) > Desk(6); an orphan 9 under a missing 70.
    void addFamily() {
        // Each order equals its row's id here, so a changed order is easy to trace to its row.
        data.addTreeRow(1, QStringLiteral("Project"), 0, 1);
        data.addTreeRow(2, QStringLiteral("Hall"), 1, 2);
        data.addTreeRow(3, QStringLiteral("Wing"), 1, 3);
        data.addTreeRow(4, QStringLiteral("Floor"), 3, 4);
        data.addTreeRow(5, QStringLiteral("Room"), 4, 5);
        data.addTreeRow(6, QStringLiteral("Desk"), 5, 6);
        data.addTreeRow(9, QStringLiteral("Lost"), 70, 9);
    }
};

// The new view is stored at once under a default name; the editor opens later, from a timer.
TEST_F(PlanTreeEditTest, AddNewTakesTheParentsPictureAndPlaceAndOpensTheNameForEditing) {
    data.addTreeRow(1, QStringLiteral("Project"), 0, 1);
    data.addTreeRow(4, QStringLiteral("Floor"), 1, 4, QStringLiteral("floor.png"), 0.1, 0.8, 0.2, 0.6);
    data.addTreeRow(5, QStringLiteral("Older"), 4, 5);
    PlanViewTreeToolBoxForm* tb = openToolBox();
    tb->TreeView()->setCurrentItem(tb->node("4key"));
    tb->AddNew_Click();
    QTreeWidgetItem* added = tb->TreeView()->currentItem();
    ASSERT_NE(added, tb->node("4key"));
    // The new row's id is known only from the key its node carries.
    const qint32 id =
        PlanViewTreeToolBoxForm::idOfKey(added->data(0, PlanViewTreeToolBoxForm::KeyRole).toString());
    EXPECT_EQ(added->parent(), tb->node("4key"));
    // Older already holds index 0 under Floor, so the new node comes after it.
    EXPECT_EQ(tb->node("4key")->indexOfChild(added), 1);
    EXPECT_EQ(added->text(0), QStringLiteral("New View"));
    EXPECT_EQ(field(id, "Label").toString(), QStringLiteral("New View"));
    EXPECT_EQ(field(id, "ChildOf").toInt(), 4);
    EXPECT_EQ(field(id, "SortOrder").toInt(), id);
    EXPECT_EQ(field(id, "WMFFile").toString(), QStringLiteral("floor.png"));
    EXPECT_FLOAT_EQ(field(id, "Width").toFloat(), 0.8f);
    EXPECT_FLOAT_EQ(field(id, "Height").toFloat(), 0.6f);
    // The new node becomes the current one, but its view is not shown in the plan window.
    EXPECT_NE(form()->shownViewId(), id);
    ASSERT_TRUE(tb->EditThisNodeTimer().isActive());
    ASSERT_TRUE(waitUntil([&] {
        QLineEdit* editor = tb->TreeView()->findChild<QLineEdit*>();
        return editor && editor->isVisible();
    }));
}

// A node whose view was deleted meanwhile gets nothing written under it.
TEST_F(PlanTreeEditTest, AddNewUnderAViewThatHasGoneWritesNothing) {
    data.addTreeRow(1, QStringLiteral("Project"), 0, 1);
    data.addTreeRow(2, QStringLiteral("Hall"), 1, 2);
    PlanViewTreeToolBoxForm* tb = openToolBox();
    // Deleting the row directly leaves its node in the tree, so it can still be selected as the
    // parent.
    execBound(data.db(), QStringLiteral("DELETE FROM TreeView WHERE TreeView_ID = 2"));
    tb->TreeView()->setCurrentItem(tb->node("2key"));
    tb->AddNew_Click();
    EXPECT_EQ(rowCount(), 1);
    EXPECT_EQ(boxes.shown().size(), 1);
    EXPECT_FALSE(tb->EditThisNodeTimer().isActive());
}

// Setting a node's text is enough to have the name checked. A refused name is put back to the
// stored one in the tree as well, with one message.
TEST_F(PlanTreeEditTest, OnlyNamesOfLettersDigitsAndBlanksAreStored) {
    data.addTreeRow(1, QStringLiteral("Project"), 0, 1);
    data.addTreeRow(2, QStringLiteral("Hall"), 1, 2);
    PlanViewTreeToolBoxForm* tb = openToolBox();
    QTreeWidgetItem* hall = tb->node("2key");
    tb->TreeView()->setCurrentItem(hall);
    struct Case {
        const char* name;
        bool stored;
    };
    // "2nd floor" is refused for its leading digit, "A-wing" for its hyphen and "" for being
    // empty. Digits further on pass, and so does a leading 0.
    for (const Case& c : {Case{"2nd floor", false}, Case{"A-wing", false}, Case{"", false},
                          Case{"Ground floor 2", true}, Case{"0 level", true}}) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        const QString before = field(2, "Label").toString();
        hall->setText(0, QString::fromUtf8(c.name)); // as the in-place editor ends
        EXPECT_EQ(field(2, "Label").toString(), c.stored ? QString::fromUtf8(c.name) : before);
        EXPECT_EQ(hall->text(0), c.stored ? QString::fromUtf8(c.name) : before);
        ASSERT_EQ(boxes.shown().size(), c.stored ? 0 : 1);
        if (!c.stored) {
            EXPECT_EQ(
                boxes.shown().front().text,
                QStringLiteral("Sorry, you can only use Letters and Numbers for names in the tree... names "
                               "can not begin with a numeric..."));
        }
    }
}

TEST_F(PlanTreeEditTest, DeleteAsksFirstAndTakesTheWholeSubtree) {
    addFamily();
    PlanViewTreeToolBoxForm* tb = openToolBox();
    tb->TreeView()->setCurrentItem(tb->node("3key"));
    // The answer has to be set before the click, since the question is asked and answered inside
    // Delete_Click.
    boxes.setAnswer(QMessageBox::No);
    tb->Delete_Click();
    EXPECT_EQ(rowCount(), 7);
    ASSERT_EQ(boxes.shown().size(), 1);
    EXPECT_EQ(boxes.shown().front().title, QStringLiteral("Planview - delete this View"));
    EXPECT_EQ(boxes.shown().front().buttons, QMessageBox::Yes | QMessageBox::No);

    boxes.setAnswer(QMessageBox::Yes);
    tb->TreeView()->setCurrentItem(tb->node("3key"));
    tb->Delete_Click();
    // Three levels below and the row that had lost its parent already.
    EXPECT_EQ(rowCount(), 2);
    EXPECT_EQ(tb->node("3key"), nullptr);
    EXPECT_EQ(tb->node("6key"), nullptr);
    EXPECT_NE(tb->node("2key"), nullptr);

    // The top view takes everything.
    boxes.clear();
    // The earlier Yes still stands as the answer here; clearing the boxes only makes front() the
    // new question.
    tb->TreeView()->setCurrentItem(tb->node("1key"));
    tb->Delete_Click();
    EXPECT_EQ(boxes.shown().front().title, QStringLiteral("Planview - delete all Planview Information!"));
    EXPECT_EQ(rowCount(), 0);
    EXPECT_EQ(tb->TreeView()->topLevelItemCount(), 0);
    // With nothing left every command touches nothing.
    tb->AddNew_Click();
    tb->Delete_Click();
    EXPECT_EQ(rowCount(), 0);
}

// With Wing gone, each pass removes the rows whose parent no longer exists: Floor and Lost first,
// then Room, then Desk. That makes 3 passes and five deleted rows, leaving Project and Hall.
// Project's ChildOf of 0 does not count as a missing parent.
TEST_F(PlanTreeEditTest, TheStoreCountsOneDeletePassPerLevel) {
    addFamily();
    PlanViewStore store(ts->mainDbConnectionName());
    EXPECT_EQ(store.deleteView(3), 3); // Floor, Room and Desk (with Lost) below Wing
    EXPECT_EQ(rowCount(), 2);
}

TEST_F(PlanTreeEditTest, ADropMovesTheViewUnderItsTargetAtTheTargetsOrder) {
    addFamily();
    // Raising Hall's order to 7 sets it apart from its id and above the orders of Wing's subtree,
    // so the shift can be told from rows that must stay as they are.
    execBound(data.db(), QStringLiteral("UPDATE TreeView SET SortOrder = 7 WHERE TreeView_ID = 2"));
    PlanViewTreeToolBoxForm* tb = openToolBox();
    // Lists the stored orders by id, not by place in the tree; Lost is left out.
    auto orders = [&] {
        QList<int> out;
        for (int id : {1, 2, 3, 4, 5, 6})
            out << field(id, "SortOrder").toInt();
        return out;
    };
    const QList<int> before = orders();
    // On itself, into its own subtree, or with no target: nothing changes.
    EXPECT_FALSE(tb->TreeView_DragDrop(tb->node("3key"), tb->node("3key")));
    // Desk lies below Wing through Floor and Room, so accepting this drop would close a loop of
    // parents.
    EXPECT_FALSE(tb->TreeView_DragDrop(tb->node("3key"), tb->node("6key")));
    EXPECT_FALSE(tb->TreeView_DragDrop(tb->node("3key"), nullptr));
    EXPECT_EQ(orders(), before);
    EXPECT_EQ(field(3, "ChildOf").toInt(), 1);

    // Wing onto Hall (order 7): every order of 7 or more goes up by one.
    ASSERT_TRUE(tb->TreeView_DragDrop(tb->node("3key"), tb->node("2key")));
    // Hall itself is shifted from 7 to 8 and Wing takes the freed 7 in place of its 3. Orders 4, 5
    // and 6 are below 7 and stay.
    EXPECT_EQ(orders(), (QList<int>{1, 8, 7, 4, 5, 6}));
    EXPECT_EQ(field(3, "ChildOf").toInt(), 2);
    EXPECT_EQ(tb->node("3key")->parent(), tb->node("2key"));
    // Wing's subtree moves with it, its inner links unchanged.
    EXPECT_EQ(tb->node("6key")->parent(), tb->node("5key"));

    // A target whose row has gone: nothing is written under it.
    execBound(data.db(), QStringLiteral("DELETE FROM TreeView WHERE TreeView_ID = 6"));
    EXPECT_FALSE(tb->TreeView_DragDrop(tb->node("4key"), tb->node("6key")));
    EXPECT_EQ(field(4, "ChildOf").toInt(), 3);
}

TEST_F(PlanTreeEditTest, ADragBeginsOnlyAfterTheFirstFifthOfASecond) {
    addFamily();
    PlanViewTreeToolBoxForm* tb = openToolBox();
    QList<QTreeWidgetItem*> dragged;
    // Replacing beginDrag records the node instead of running a real drag, so the test keeps
    // control between the moves.
    tb->beginDrag = [&](QTreeWidgetItem* n) { dragged << n; };
    const QPoint at = tb->TreeView()->visualItemRect(tb->node("2key")).center();
    tb->TreeView_MouseDown(Qt::LeftButton, at);
    EXPECT_EQ(tb->TreeView()->currentItem(), tb->node("2key"));
    EXPECT_EQ(tb->node("2key")->background(0).color(), QColor(0xC0, 0xC0, 0xFF));
    tb->TreeView_MouseMove(Qt::LeftButton, at + QPoint(0, 3));
    EXPECT_TRUE(dragged.isEmpty());
    // The press already counts as dragging, although beginDrag has not been called yet.
    EXPECT_TRUE(tb->dragging());
    QElapsedTimer held;
    held.start();
    // The clock starts after the press, so the button has been held for at least the 220 ms
    // measured, just past the 200 ms limit.
    ASSERT_TRUE(waitUntil([&] { return held.elapsed() > 220; }));
    tb->TreeView_MouseMove(Qt::LeftButton, at + QPoint(0, 6));
    // Comparing the whole list also proves that the early move added nothing and the late one
    // added the node once.
    EXPECT_EQ(dragged, QList<QTreeWidgetItem*>{tb->node("2key")});

    // A press on empty space selects nothing and opens no menu.
    tb->TreeView_MouseDown(Qt::RightButton, QPoint(5, tb->TreeView()->viewport()->height() - 2));
    EXPECT_FALSE(tb->RightMouseButtonMenu()->isVisible());
}
