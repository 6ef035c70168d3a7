#include "PlanFixture.h"

#include "planview/PlanViewTreeToolBoxForm.h"
#include "support/HalfShownRow.h"

#include <QElapsedTimer>
#include <QTest>
#include <QTreeWidget>

// The view tree pressed on its last row, which shows only its upper half, as
// the operator presses it: the node selected, the view shown and the node
// dragged are all that row's.
class PlanTreePressTest : public PlanViewTest {
protected:
    void SetUp() override {
        PlanViewTest::SetUp();
        data.addTreeRow(1, QStringLiteral("Project"), 0, 1);
        for (int id = 2; id <= 40; ++id)
            data.addTreeRow(id, QStringLiteral("View %1").arg(id), 1, id);
    }
    // The tool box open and its first view shown, and the half-shown row.
    PlanViewTreeToolBoxForm* openToolBox() {
        plan->showPlanViewForm();
        plan->showTreeToolBox();
        PlanViewTreeToolBoxForm* tb = plan->treeToolBox();
        EXPECT_TRUE(waitUntil([tb] { return tb->isVisible() && tb->node(QStringLiteral("40key")); }));
        EXPECT_TRUE(opened());
        cut = halfShownRow(tb->TreeView(), tb);
        if (cut.isValid()) {
            at = visiblePart(tb->TreeView(), cut);
            pressed = tb->TreeView()->itemAt(at);
        }
        return tb;
    }
    static qint32 idOf(const QTreeWidgetItem* node) {
        return node ? PlanViewTreeToolBoxForm::idOfKey(
                          node->data(0, PlanViewTreeToolBoxForm::KeyRole).toString())
                    : 0;
    }
    static QString textOf(const QTreeWidgetItem* node) {
        return node ? node->text(0) : QStringLiteral("(none)");
    }

    QModelIndex cut;
    QPoint at;
    QTreeWidgetItem* pressed = nullptr;
};

TEST_F(PlanTreePressTest, AClickShowsTheViewOfTheRowPressed) {
    PlanViewTreeToolBoxForm* tb = openToolBox();
    ASSERT_TRUE(cut.isValid());
    ASSERT_GT(idOf(pressed), 1);
    QTest::mouseClick(tb->TreeView()->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(tb->TreeView()->currentItem(), pressed) << textOf(tb->TreeView()->currentItem()).toStdString();
    ASSERT_TRUE(placed());
    EXPECT_EQ(form()->shownViewId(), idOf(pressed));
    EXPECT_EQ(form()->viewCaption(), pressed->text(0));
}

// The tree brings a pressed row that is half in sight into sight once the
// press has lasted a double-click's time; the release then comes over
// another row and still shows the view pressed.
TEST_F(PlanTreePressTest, ASlowClickShowsTheViewOfTheRowPressed) {
    PlanViewTreeToolBoxForm* tb = openToolBox();
    ASSERT_TRUE(cut.isValid());
    QTreeWidget* tree = tb->TreeView();
    QTest::mousePress(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(waitUntil([&] { return wholeInSight(tree, cut); }, 5000));
    ASSERT_NE(tree->itemAt(at), pressed);
    QTest::mouseRelease(tree->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(tree->currentItem(), pressed) << textOf(tree->currentItem()).toStdString();
    ASSERT_TRUE(placed());
    EXPECT_EQ(form()->shownViewId(), idOf(pressed));
}

TEST_F(PlanTreePressTest, APressHeldAndMovedDragsTheRowPressedAndShowsNoView) {
    PlanViewTreeToolBoxForm* tb = openToolBox();
    ASSERT_TRUE(cut.isValid());
    const qint32 shown = form()->shownViewId();
    QList<QTreeWidgetItem*> dragged;
    tb->beginDrag = [&](QTreeWidgetItem* n) { dragged << n; };
    QWidget* viewport = tb->TreeView()->viewport();
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, at);
    QElapsedTimer held;
    held.start();
    ASSERT_TRUE(waitUntil([&] { return held.elapsed() > 220; }));
    QTest::mouseMove(viewport, at - QPoint(0, 3));
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, at - QPoint(0, 3));
    ASSERT_EQ(dragged.size(), 1);
    EXPECT_EQ(dragged.first(), pressed) << textOf(dragged.first()).toStdString();
    ASSERT_TRUE(placed());
    EXPECT_EQ(form()->shownViewId(), shown);
}
