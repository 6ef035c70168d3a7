#pragma once

#include "DrawingProcesses.h"
#include "PlanFixture.h"

#include <QTemporaryDir>

// The plan view drawing with the stand-in drawing program, in `standIn`. A
// shell answers slower than the real program, a fork at a time: an icon may
// take 2.5 s, so that however busy the machine only the files meant to take
// their whole time do.
class StandInPlanViewTest : public PlanViewTest {
protected:
    void SetUp() override {
        PlanViewTest::SetUp();
        ASSERT_TRUE(standIn.isValid());
        PictureDrawer& drawer = plan->pictureDrawer();
        drawer.setProgram(standInDrawer(standIn.path()));
        drawer.setTimeLimitMs(planpicture::Kind::Icon, 2500);
    }

    QTemporaryDir standIn;
};
