#include "controls/AboutForm.h"

#include "support/WaitUntil.h"

#include <QLabel>
#include <gtest/gtest.h>

TEST(AboutFormTest, ShowsTheVersionOfTheProgram) {
    AboutForm about;
    about.Form_Load();
    EXPECT_EQ(about.windowTitle(), QStringLiteral("About"));
    EXPECT_TRUE(about.isModal());
    // The project is version 1.0.0.
    EXPECT_EQ(about.findChild<QLabel*>(QStringLiteral("versionlabel"))->text(),
              QStringLiteral("v1.0  build 0"));
    about.Form_Unload();
}

TEST(AboutFormTest, TheStripMovesLeftAndComesBackFromTheRight) {
    AboutForm about;
    auto* picture = about.findChild<QLabel*>(QStringLiteral("Picture1"));
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(picture->width(), AboutForm::kStripWidth / 15);
    const int start = about.pictureLeft();
    about.Timer1_Timer();
    EXPECT_EQ(about.pictureLeft(), start - 5);
    about.Timer1_Timer();
    EXPECT_EQ(about.pictureLeft(), start - 10);
    EXPECT_EQ(picture->x(), (start - 10) / 15);

    // Run until the left edge is exactly minus the width: still there; one more tick
    // leaves it wholly out and it comes back at 6500.
    while (about.pictureLeft() > -AboutForm::kStripWidth)
        about.Timer1_Timer();
    EXPECT_EQ(about.pictureLeft(), -AboutForm::kStripWidth);
    about.Timer1_Timer();
    EXPECT_EQ(about.pictureLeft(), 6500);
    EXPECT_EQ(picture->x(), 6500 / 15);
}

TEST(AboutFormTest, EachOpeningRestartsTheTickerAndClosingStopsIt) {
    AboutForm about;
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        about.show();
        EXPECT_EQ(about.pictureLeft(), AboutForm::kStripStartLeft);
        EXPECT_TRUE(about.Timer1().isActive());
        EXPECT_EQ(about.Timer1().interval(), 10);
        // The real timer under the event loop moves the strip.
        ASSERT_TRUE(waitUntil([&] { return about.pictureLeft() <= AboutForm::kStripStartLeft - 15; }));
        EXPECT_EQ((AboutForm::kStripStartLeft - about.pictureLeft()) % 5, 0);
        about.close();
        EXPECT_FALSE(about.Timer1().isActive());
        const int left = about.pictureLeft();
        spinFor(50);
        EXPECT_EQ(about.pictureLeft(), left);
    }
}
