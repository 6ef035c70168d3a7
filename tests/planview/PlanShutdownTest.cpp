#include "PlanFixture.h"

#include "app/StationWindow.h"
#include "controls/Lumaroth.h"
#include "planview/PlanView.h"
#include "planview/PlanViewForm.h"
#include "planview/PlanViewTreeToolBoxForm.h"
#include "support/MessageRecorder.h"
#include "support/PtyNode.h"
#include "support/SqlExec.h"
#include "support/TempStation.h"
#include "support/WaitUntil.h"

#include <QApplication>
#include <QPointer>
#include <QTimer>
#include <gtest/gtest.h>

// The station's shutdown closes the plan window, so its position is kept.
TEST(PlanShutdownTest, TheStationsShutdownUnloadsThePlanWindow) {
    PtyNode node;
    MessageRecorder boxes;
    TempStation ts;
    ASSERT_NO_FATAL_FAILURE(prepareOnNode(ts, node));
    {
        StationWindow station(ts.station());
        ASSERT_TRUE(station.load());
        ASSERT_NE(station.planView(), nullptr);
        station.planView()->showPlanViewForm();
        PlanViewForm* form = station.planView()->planViewForm();
        form->Form_Activate();
        form->resize(640, 480);
        station.window()->requestClose(Lumaroth::UserClose);
        EXPECT_TRUE(station.window()->shutdownStarted());
        EXPECT_EQ(ts->userSettings().text(QStringLiteral("PlanviewWidth")), QStringLiteral("9600"));
        EXPECT_FALSE(station.planView()->hasTreeToolBox() && station.planView()->treeToolBox()->isVisible());
        ts->timers().stopAll();
    }
}

// A stop (SIGTERM) while the first view of the plan window is being placed,
// its 2000 indicators: the shutdown runs once the slice in progress has
// ended, never under it, and unloads the plan window and its view tree.
TEST(PlanShutdownTest, AStopWhileTheFirstViewIsPlacedShutsDownSafely) {
    PtyNode node;
    MessageRecorder boxes;
    TempStation ts;
    ASSERT_NO_FATAL_FAILURE(prepareOnNode(ts, node));
    PlanData data(ts);
    data.writePicture(QStringLiteral("hall.png"));
    ASSERT_TRUE(data.db().transaction()); // one write to the disk, not thousands
    const qint64 pic = data.addPicture(QStringLiteral("hall.png"));
    constexpr int kCount = 2000;
    for (int i = 1; i <= kCount; ++i)
        data.addIndicator(pic, i, (i % 50) / 50.0, (i / 50) / 50.0, 1 + i % 100);
    data.addView(QStringLiteral("Hall"), QStringLiteral("hall.png"), 0, 1, 0, 1);
    ASSERT_TRUE(data.db().commit());
    {
        StationWindow station(ts.station());
        ASSERT_TRUE(station.load());
        PlanView* plan = station.planView();
        plan->showPlanViewForm();
        QPointer<PlanViewForm> form(plan->planViewForm());
        QPointer<PlanViewTreeToolBoxForm> tree;
        bool stopped = false;
        QTimer turns;
        turns.setInterval(0);
        QObject::connect(&turns, &QTimer::timeout, [&] {
            if (!form || !form->placingIndicators() ||
                form->indicatorIndexes().size() <= PlanViewForm::kPlaceSliceCount)
                return;
            stopped = true;
            turns.stop();
            station.stop();
        });
        turns.start();
        // The first activation opens the view tree, which shows the top view.
        form->Form_Activate();
        tree = plan->treeToolBox();
        ASSERT_TRUE(waitUntil([&] { return stopped && station.window()->shutdownStarted(); }, 30000));
        EXPECT_TRUE(waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !form && !tree;
        }));
        EXPECT_FALSE(ts->userSettings().text(QStringLiteral("PlanviewWidth")).isEmpty());
        ts->timers().stopAll();
    }
}
