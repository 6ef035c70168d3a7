#include "PlanFixture.h"

#include "app/StationWindow.h"
#include "controls/Lumaroth.h"
#include "core/ui/DragKeeper.h"
#include "planview/PlanViewTreeToolBoxForm.h"
#include "support/RealDrag.h"

#include <QElapsedTimer>
#include <QMouseEvent>
#include <QPointer>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QTreeWidget>

// Views dragged in the view tree as the operator drags them: a press held
// past a fifth of a second, then a move, which runs the drag's own loop
// under the tree's mouse handler until the drag ends.
class PlanTreeDragTest : public PlanViewTest {
protected:
    void SetUp() override {
        PlanViewTest::SetUp();
        // Project(1) > Hall(2), Wing(3)
        data.addTreeRow(1, QStringLiteral("Project"), 0, 1);
        data.addTreeRow(2, QStringLiteral("Hall"), 1, 2);
        data.addTreeRow(3, QStringLiteral("Wing"), 1, 3);
    }

    PlanViewTreeToolBoxForm* openToolBox() {
        plan->showPlanViewForm();
        plan->showTreeToolBox();
        PlanViewTreeToolBoxForm* tb = plan->treeToolBox();
        waitUntil([tb] { return tb->isVisible() && tb->node(QStringLiteral("3key")); });
        return tb;
    }
    QPointF globalAt(PlanViewTreeToolBoxForm* tb, const QString& key) {
        QTreeWidget* tree = tb->TreeView();
        return tree->viewport()->mapToGlobal(QPointF(tree->visualItemRect(tb->node(key)).center()));
    }
    void mouse(PlanViewTreeToolBoxForm* tb, QEvent::Type type, const QPointF& global) {
        QWidget* viewport = tb->TreeView()->viewport();
        const QPointF at = viewport->mapFromGlobal(global);
        QMouseEvent e(type, at, at, global, type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &e);
    }
    // Drags the node of `key`: `steps` run while the drag runs. Returns once
    // the drag has ended.
    void drag(PlanViewTreeToolBoxForm* tb, const QString& key, QList<DuringDrag::Step> steps) {
        const QPointF from = globalAt(tb, key);
        mouse(tb, QEvent::MouseButtonPress, from);
        QElapsedTimer held;
        held.start();
        ASSERT_TRUE(waitUntil([&] { return held.elapsed() > 220; }));
        DuringDrag(std::move(steps)).run([&] { mouse(tb, QEvent::MouseMove, from + QPointF(0, 4)); });
    }
    int childOf(int id) {
        QSqlQuery q(data.db());
        q.prepare(QStringLiteral("SELECT ChildOf FROM TreeView WHERE TreeView_ID = ?"));
        q.addBindValue(id);
        return q.exec() && q.next() ? q.value(0).toInt() : -1;
    }
};

// Closing the tree or the plan window (which takes its tree with it) during a
// drag begun in the tree, then releasing the button or pressing Escape: the
// close ends the drag, the windows go once it has returned, nothing moves,
// and both open again whole.
TEST_F(PlanTreeDragTest, AWindowClosedDuringADragEndsItAndOpensAgainWhole) {
    SKIP_UNLESS_DRAGS_RUN();
    struct Case {
        const char* name;
        bool closePlanWindow;
        bool escape;
    };
    for (const Case& c :
         {Case{"tree closed, then released", false, false}, Case{"tree closed, then Escape", false, true},
          Case{"plan window closed, then released", true, false},
          Case{"plan window closed, then Escape", true, true}}) {
        SCOPED_TRACE(c.name);
        PlanViewTreeToolBoxForm* tb = openToolBox();
        const QPointF target = globalAt(tb, QStringLiteral("2key"));
        QWidget* closed = c.closePlanWindow ? static_cast<QWidget*>(form()) : tb;
        DuringDrag::Seen seen;
        drag(tb, QStringLiteral("3key"),
             DuringDrag::closeThenEnd(tb, closed, c.escape ? std::nullopt : std::optional(target), seen));
        EXPECT_TRUE(seen.sourceHeldTheDrag);
        EXPECT_TRUE(seen.endedByTheClose);
        EXPECT_TRUE(planWindowGone());
        EXPECT_EQ(childOf(3), 1);

        tb = openToolBox();
        EXPECT_TRUE(form()->isVisible());
        ASSERT_TRUE(tb->node(QStringLiteral("3key")));
        EXPECT_EQ(tb->node(QStringLiteral("3key"))->parent(), tb->node(QStringLiteral("1key")));
        form()->close();
        ASSERT_TRUE(planWindowGone());
    }
}

// Without a close the drag goes on to its drop: Wing dropped on Hall moves under it.
TEST_F(PlanTreeDragTest, AViewDroppedOnAnotherMovesUnderIt) {
    SKIP_UNLESS_DRAGS_RUN();
    PlanViewTreeToolBoxForm* tb = openToolBox();
    // The tree alone where the drop lands.
    form()->hide();
    const QPointF target = globalAt(tb, QStringLiteral("2key"));
    drag(tb, QStringLiteral("3key"),
         {[&](DuringDrag& d) { d.moveTo(target); }, [&](DuringDrag& d) { d.releaseAt(target); }});
    EXPECT_EQ(childOf(3), 2);
    EXPECT_EQ(tb->node(QStringLiteral("3key"))->parent(), tb->node(QStringLiteral("2key")));
}

// A stop (SIGTERM) during a drag in the view tree ends the drag; the shutdown
// runs only once the drag has returned, says goodbye to the node and unloads
// the plan window and its tree.
TEST(PlanTreeDragStopTest, AStopDuringADragEndsItAndShutsDownOnceItHasReturned) {
    SKIP_UNLESS_DRAGS_RUN();
    PtyNode node;
    MessageRecorder boxes;
    TempStation ts;
    ASSERT_NO_FATAL_FAILURE(prepareOnNode(ts, node));
    PlanData data(ts);
    data.addTreeRow(1, QStringLiteral("Project"), 0, 1);
    data.addTreeRow(2, QStringLiteral("Hall"), 1, 2);
    {
        StationWindow station(ts.station());
        ASSERT_TRUE(station.load());
        int exitCode = -1;
        QObject::connect(station.window(), &Lumaroth::shutdownFinished, [&](int code) { exitCode = code; });
        PlanView* plan = station.planView();
        plan->showPlanViewForm();
        plan->showTreeToolBox();
        const QPointer<PlanViewForm> form(plan->planViewForm());
        const QPointer<PlanViewTreeToolBoxForm> tb(plan->treeToolBox());
        ASSERT_TRUE(waitUntil([&] { return tb->isVisible() && tb->node(QStringLiteral("2key")); }));
        QWidget* viewport = tb->TreeView()->viewport();
        const QPointF at(tb->TreeView()->visualItemRect(tb->node(QStringLiteral("2key"))).center());
        QMouseEvent press(QEvent::MouseButtonPress, at, viewport->mapToGlobal(at), Qt::LeftButton,
                          Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &press);
        QElapsedTimer held;
        held.start();
        ASSERT_TRUE(waitUntil([&] { return held.elapsed() > 220; }));

        bool ran = false;
        bool shutDownUnderTheDrag = true;
        node.clearReceived();
        DuringDrag({[&](DuringDrag&) {
            ran = DragKeeper::holdsDrag(tb);
            station.stop(); // what SIGTERM calls
            shutDownUnderTheDrag = station.window()->shutdownStarted();
        }}).run([&] {
            const QPointF away = at + QPointF(0, 4);
            QMouseEvent move(QEvent::MouseMove, away, viewport->mapToGlobal(away), Qt::NoButton,
                             Qt::LeftButton, Qt::NoModifier);
            QApplication::sendEvent(viewport, &move);
        });
        EXPECT_TRUE(ran);
        EXPECT_FALSE(shutDownUnderTheDrag);
        ASSERT_TRUE(waitUntil([&] { return exitCode >= 0; }, 15000));
        EXPECT_EQ(exitCode, 0);
        EXPECT_TRUE(QRegularExpression(QStringLiteral("C\\d{6}"))
                        .match(QString::fromLatin1(node.received()))
                        .hasMatch());
        EXPECT_TRUE(waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !form && !tb;
        }));
        ts->timers().stopAll();
    }
}
