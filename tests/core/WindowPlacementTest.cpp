#include "core/ui/WindowPlacement.h"
#include "core/UserSettings.h"
#include "support/TempStation.h"

#include <QMargins>
#include <QRect>
#include <QScreen>
#include <QStyle>
#include <QWidget>

#include <gtest/gtest.h>

// A place the screens no longer show brings the window back with its whole
// frame on the available area, counted as the frame is: no lower than its
// title bar needs, and never past the bottom, where the status bar is. A
// window larger than the area is made to fit it.
TEST(WindowPlacement, AnOwnAreaLandsWithItsWholeFrameOnTheAvailableArea) {
    const QRect desktop(0, 0, 1920, 1040);
    const QMargins frame(4, 30, 4, 4);
    const QSize window(900, 620);
    struct Case {
        const char* name;
        QRect area;
        QMargins frame;
        QRect own;
        QRect expected;
    };
    const Case cases[] = {
        {"in sight", desktop, frame, {{130, 150}, window}, {{130, 150}, window}},
        {"far left, above", desktop, frame, {{-4000, -3000}, window}, {{4, 30}, window}},
        {"far right, below",
         desktop,
         frame,
         {{9000, 7000}, window},
         {{1920 - 4 - 900, 1040 - 4 - 620}, window}},
        {"a little too low", desktop, frame, {{300, 430}, window}, {{300, 1040 - 4 - 620}, window}},
        {"on a screen to the right",
         QRect(1920, 0, 1280, 1024),
         frame,
         {{100, 100}, window},
         {{1924, 100}, window}},
        {"a thin frame is counted as it is",
         desktop,
         QMargins(2, 2, 2, 2),
         {{-50, -50}, window},
         {{2, 2}, window}},
        {"taller than the area",
         desktop,
         frame,
         {{100, 50}, QSize(900, 1100)},
         {{100, 30}, QSize(900, 1006)}},
        {"larger both ways", desktop, frame, {{500, 500}, QSize(2000, 1200)}, {{4, 30}, QSize(1912, 1006)}},
        {"an area below another screen",
         QRect(0, 1080, 1280, 984),
         frame,
         {{0, 0}, window},
         {{4, 1110}, window}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QRect placed = WindowPlacement::keepOnScreen(c.own, c.area, c.frame);
        EXPECT_EQ(placed, c.expected);
        EXPECT_TRUE(c.area.contains(placed.marginsAdded(c.frame)));
    }
}

// The frame a window is placed with: the real one once the window has it;
// before that a title bar's room, except on a window that has no frame.
TEST(WindowPlacement, TheFrameIsTheWindowsOwnOrATitleBarBeforeItHasOne) {
    QWidget framed;
    framed.resize(300, 200);
    const int titleBar = framed.style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, &framed);
    ASSERT_GT(titleBar, 0);
    EXPECT_EQ(WindowPlacement::frameOf(framed), QMargins(0, titleBar, 0, 0));
    QWidget frameless(nullptr, Qt::FramelessWindowHint);
    EXPECT_EQ(WindowPlacement::frameOf(frameless), QMargins());

    framed.show();
    const QRect outer = framed.frameGeometry();
    const QRect inner = framed.geometry();
    ASSERT_NE(outer, inner) << "this platform draws no frame";
    EXPECT_EQ(WindowPlacement::frameOf(framed),
              QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                       outer.bottom() - inner.bottom()));
}

// What one run keeps is what the next reads, in the window's own unit; a
// value spoiled in the settings file is read as missing, so the window keeps
// its own place or state for it.
TEST(WindowPlacement, WhatIsSavedIsReadBackAndSpoiledValuesCountAsMissing) {
    TempStation ts;
    UserSettings& settings = ts->userSettings();
    const WindowPlacement main({QStringLiteral("Lumaroth"), WindowPlacement::Unit::Pixels, false, true});
    main.save(settings, QRect(QPoint(-120, 75), QSize(900, 620)), WindowPlacement::Maximized);
    WindowPlacement::Saved saved = main.read(settings);
    EXPECT_EQ(saved.left, -120);
    EXPECT_EQ(saved.top, 75);
    EXPECT_FALSE(saved.width);
    EXPECT_EQ(saved.state, WindowPlacement::Maximized);
    EXPECT_TRUE(settings.text(QStringLiteral("LumarothWidth")).isEmpty());

    settings.setText(QStringLiteral("LumarothLeft"), QStringLiteral("x"));
    settings.setText(QStringLiteral("LumarothTop"), QString());
    settings.setText(QStringLiteral("LumarothWindowState"), QStringLiteral("2.5"));
    saved = main.read(settings);
    EXPECT_FALSE(saved.left);
    EXPECT_FALSE(saved.top);
    EXPECT_FALSE(saved.state);
    EXPECT_FALSE(saved.placeKept());
    EXPECT_EQ(WindowPlacement::withSaved(saved, QRect(5, 6, 7, 8)), QRect(5, 6, 7, 8));

    const WindowPlacement box({QStringLiteral("Box"), WindowPlacement::Unit::Twips, true, false});
    box.save(settings, QRect(QPoint(100, 160), QSize(400, 500)), WindowPlacement::Normal);
    EXPECT_EQ(settings.text(QStringLiteral("BoxLeft")), QStringLiteral("1500"));
    EXPECT_EQ(settings.text(QStringLiteral("BoxTop")), QStringLiteral("2400"));
    EXPECT_EQ(settings.text(QStringLiteral("BoxWidth")), QStringLiteral("6000"));
    EXPECT_EQ(settings.text(QStringLiteral("BoxHeight")), QStringLiteral("7500"));
    EXPECT_TRUE(settings.text(QStringLiteral("BoxWindowState")).isEmpty());
    saved = box.read(settings);
    EXPECT_EQ(WindowPlacement::withSaved(saved, QRect()), QRect(QPoint(100, 160), QSize(400, 500)));
}

// Whether a window fits its screen decides whether a window without a kept
// place is left to the window manager: its whole frame counts, so a window
// as large as the screen's free area does not fit.
TEST(WindowPlacement, AWindowFitsItsScreenOnlyWithItsWholeFrame) {
    QWidget window;
    window.resize(300, 200);
    window.show();
    const QMargins frame = WindowPlacement::frameOf(window);
    ASSERT_FALSE(frame.isNull()) << "this platform draws no frame";
    const QSize free = window.screen()->availableGeometry().size();
    const QSize room = free.shrunkBy(frame);
    struct Case {
        const char* what;
        QSize size;
        bool fits;
    };
    const Case cases[] = {
        {"small", {300, 200}, true},
        {"the free area less its frame", room, true},
        {"a pixel too wide", room + QSize(1, 0), false},
        {"a pixel too tall", room + QSize(0, 1), false},
        {"the free area itself", free, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        window.resize(c.size);
        EXPECT_EQ(WindowPlacement::fitsScreen(window), c.fits);
    }
}
