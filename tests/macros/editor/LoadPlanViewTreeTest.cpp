/*
 * Loads the TreeView table into a PlanViewTreeModel and checks the resulting nodes, the selection
 * and what the load changes in the table. Rows are seeded with chosen ids and parents, and shape()
 * flattens the model into strings that show order and parentage at once. Loading also writes: an
 * empty table gains a Project row, and rows under a missing parent are deleted.
 */
#include "EditorFixture.h"
#include "macros/editor/PlanViewTreeModel.h"

#include <QDir>

namespace {

class LoadPlanViewTreeTest : public EditorTest {
protected:
    // Each node as "key<parentKey:text"; parents come first.
    QStringList shape() const {
        QStringList out;
        // A top view has an empty parent key, so view 7 reads "7key<:Project" and its child 9
        // reads "9key<7key:Floor".
        for (const PlanViewTreeModel::Node& n : model.nodes())
            out << n.key + QLatin1Char('<') + n.parentKey + QLatin1Char(':') + n.text;
        return out;
    }
    // Fixed ids let a test store a child ahead of its parent, or point it at a parent that does
    // not exist.
    qint64 addViewWithId(qint64 id, const QString& label, qint64 childOf) {
        return insert(QStringLiteral("INSERT INTO TreeView (TreeView_ID, Label, ChildOf) VALUES (?, ?, ?)"),
                      {id, label, childOf});
    }

    PlanViewTreeModel model;
};

} // namespace

TEST_F(LoadPlanViewTreeTest, AnEmptyTableGetsTheProjectViewAsItsOnlySelectedNode) {
    ASSERT_TRUE(model.LoadPlanViewTree(db(), ts.root()));
    ASSERT_EQ(model.nodes().size(), 1);
    const qint64 id = value(QStringLiteral("SELECT TreeView_ID FROM TreeView")).toLongLong();
    EXPECT_EQ(shape(), (QStringList{QStringLiteral("%1key<:Project").arg(id)}));
    EXPECT_EQ(model.selectedKey(), QStringLiteral("%1key").arg(id));
    EXPECT_EQ(value(QStringLiteral("SELECT WMFFile FROM TreeView")).toString(),
              QDir(ts.root()).filePath(QStringLiteral("planview.jpg")));
    EXPECT_EQ(value(QStringLiteral("SELECT ChildOf FROM TreeView")).toInt(), 0);
    // A second load finds the row and adds none.
    ASSERT_TRUE(model.LoadPlanViewTree(db(), ts.root()));
    EXPECT_EQ(count(QStringLiteral("TreeView")), 1);
}

TEST_F(LoadPlanViewTreeTest, ChildrenStoredBeforeTheirParentsAndSeveralTopViewsAreAllPlaced) {
    addViewWithId(5, QStringLiteral("Room"), 9);
    addViewWithId(7, QStringLiteral("Project"), 0);
    addViewWithId(8, QStringLiteral("Annex"), 0);
    addViewWithId(9, QStringLiteral("Floor"), 7);
    addViewWithId(10, QStringLiteral("Stair"), 9);
    ASSERT_TRUE(model.LoadPlanViewTree(db(), ts.root()));
    // Each view is followed by everything below it before the next top view: 7, then 9 with its
    // children 5 and 10, then 8. Room has the lowest id but must wait for its parent 9.
    EXPECT_EQ(shape(), (QStringList{"7key<:Project", "9key<7key:Floor", "5key<9key:Room", "10key<9key:Stair",
                                    "8key<:Annex"}));
    EXPECT_EQ(model.fullPath(QStringLiteral("5key")), QStringLiteral("Project\\Floor\\Room"));
    EXPECT_EQ(model.fullPath(QStringLiteral("8key")), QStringLiteral("Annex"));
    EXPECT_EQ(model.selectedKey(), QStringLiteral("7key"));
    EXPECT_EQ(count(QStringLiteral("TreeView")), 5);
    EXPECT_TRUE(model.select(QStringLiteral("10key")));
    // Selecting an unknown key returns false and leaves the selection where it was, on 10key.
    EXPECT_FALSE(model.select(QStringLiteral("11key")));
    EXPECT_EQ(model.selectedKey(), QStringLiteral("10key"));
}

TEST_F(LoadPlanViewTreeTest, OrphansGoWithTheirSiblingsAndEverythingBelowThem) {
    addViewWithId(1, QStringLiteral("Project"), 0);
    addViewWithId(2, QStringLiteral("Floor"), 1);
    addViewWithId(3, QStringLiteral("Lost A"), 40); // parent 40 was deleted elsewhere
    addViewWithId(4, QStringLiteral("Lost B"), 40);
    addViewWithId(5, QStringLiteral("Below A"), 3);
    addViewWithId(6, QStringLiteral("Below Below A"), 5);
    addViewWithId(7, QStringLiteral("Second top"), 0);
    ASSERT_TRUE(model.LoadPlanViewTree(db(), ts.root()));
    // Views 3 and 4 share the missing parent 40, and 5 and 6 hang below 3, so all four go from the
    // table as well as the tree.
    EXPECT_EQ(shape(), (QStringList{"1key<:Project", "2key<1key:Floor", "7key<:Second top"}));
    EXPECT_EQ(column(QStringLiteral("SELECT TreeView_ID FROM TreeView ORDER BY TreeView_ID")),
              (QVariantList{1, 2, 7}));
}

TEST_F(LoadPlanViewTreeTest, ViewsInALoopOfParentsAreNeitherShownNorDeleted) {
    addViewWithId(1, QStringLiteral("Project"), 0);
    // Views 2 and 3 name each other as parent. Both parents exist, so neither is an orphan to
    // delete, yet no path from a top view reaches them.
    addViewWithId(2, QStringLiteral("A"), 3);
    addViewWithId(3, QStringLiteral("B"), 2);
    ASSERT_TRUE(model.LoadPlanViewTree(db(), ts.root()));
    EXPECT_EQ(shape(), (QStringList{"1key<:Project"}));
    EXPECT_EQ(count(QStringLiteral("TreeView")), 3);
}

TEST_F(LoadPlanViewTreeTest, AFailingOrphanDeleteOnlyLeavesTheRowUnshown) {
    addViewWithId(1, QStringLiteral("Project"), 0);
    addViewWithId(2, QStringLiteral("Lost"), 40);
    // The trigger aborts the delete of orphan 2. The load must still succeed, with the row kept in
    // the table but absent from the tree.
    execBound(db(), QStringLiteral("CREATE TRIGGER KeepViews BEFORE DELETE ON TreeView BEGIN "
                                   "SELECT RAISE(ABORT, 'kept'); END"));
    ASSERT_TRUE(model.LoadPlanViewTree(db(), ts.root()));
    EXPECT_EQ(shape(), (QStringList{"1key<:Project"}));
    EXPECT_EQ(count(QStringLiteral("TreeView")), 2);
}
