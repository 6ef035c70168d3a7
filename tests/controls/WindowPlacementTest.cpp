#include "controls/WindowPlacement.h"
#include "core/UserSettings.h"
#include "support/TempStation.h"

#include <QMargins>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <gtest/gtest.h>

// A saved place that the screens no longer show brings the window back with
// its frame and title bar on the available area; one they show stays put.
TEST(WindowPlacement, ASavedPlaceLandsOnTheAvailableAreaWithItsTitleBarInSight) {
    const QRect desktop(0, 0, 1920, 1040);
    const QMargins frame(4, 30, 4, 4);
    const QSize window(900, 620);
    struct Case {
        const char* name;
        QRect area;
        QMargins frame;
        int titleBar;
        QSize size;
        QPoint saved;
        QPoint expected;
    };
    const Case cases[] = {
        {"in sight", desktop, frame, 30, window, {130, 150}, {130, 150}},
        {"far left, above", desktop, frame, 30, window, {-4000, -3000}, {4, 30}},
        {"far right, below", desktop, frame, 30, window, {9000, 7000}, {1920 - 4 - 900, 1040 - 4 - 620}},
        {"on a screen to the right", QRect(1920, 0, 1280, 1024), frame, 30, window, {100, 100}, {1924, 100}},
        {"larger than the area keeps its top left",
         desktop,
         frame,
         30,
         QSize(2000, 1200),
         {500, 500},
         {4, 30}},
        {"a frameless window still keeps a title bar's room",
         desktop,
         QMargins(),
         24,
         window,
         {10, 0},
         {10, 24}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(WindowPlacement::placeOnScreen(c.saved, c.area, c.frame, c.titleBar, c.size), c.expected);
    }
}

// What one run keeps is what the next reads; a value spoiled in the settings
// file is read as missing, so the window keeps its own place or state for it.
TEST(WindowPlacement, WhatIsSavedIsReadBackAndSpoiledValuesCountAsMissing) {
    TempStation ts;
    UserSettings& settings = ts->userSettings();
    WindowPlacement::save(settings, QRect(QPoint(-120, 75), QSize(900, 620)), WindowPlacement::Maximized);
    WindowPlacement::Saved saved = WindowPlacement::read(settings);
    EXPECT_EQ(saved.left, -120);
    EXPECT_EQ(saved.top, 75);
    EXPECT_EQ(saved.state, WindowPlacement::Maximized);

    settings.setText(QStringLiteral("LumarothLeft"), QStringLiteral("x"));
    settings.setText(QStringLiteral("LumarothTop"), QString());
    settings.setText(QStringLiteral("LumarothWindowState"), QStringLiteral("2.5"));
    saved = WindowPlacement::read(settings);
    EXPECT_FALSE(saved.left);
    EXPECT_FALSE(saved.top);
    EXPECT_FALSE(saved.state);
}
