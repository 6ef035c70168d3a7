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
#include <gtest/gtest.h>

// The station's shutdown closes the plan window, so its position is kept.
TEST(PlanShutdownTest, TheStationsShutdownUnloadsThePlanWindow) {
    PtyNode node;
    ASSERT_TRUE(node.isOpen());
    MessageRecorder boxes;
    TempStation ts;
    ASSERT_TRUE(ts.prepareDatabases());
    execBound(ts->MainDb(), QStringLiteral("UPDATE Comms SET comport = ?, useTCP = 0"), {node.devicePath()});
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
