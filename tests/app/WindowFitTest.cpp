// Windows larger than the screen they open on are fitted to it: the offscreen
// platform's screen here is 800 x 600, smaller than several windows' design.
#include "core/ui/WindowFit.h"
#include "LateResizeAnswer.h"
#include "app/StationWindow.h"
#include "controls/Lumaroth.h"
#include "support/MessageRecorder.h"
#include "support/OpensOver.h"
#include "support/PtyNode.h"
#include "support/SqlExec.h"
#include "support/TempStation.h"
#include "support/WaitUntil.h"

#include <QApplication>
#include <QDialog>
#include <QPushButton>
#include <QScreen>
#include <QVBoxLayout>
#include <QWindow>
#include <functional>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

QRect freeArea(const QWidget* w) {
    return w->screen()->availableGeometry();
}

// Where a widget lies on the screen.
QRect onScreen(const QWidget* w) {
    return QRect(w->mapToGlobal(QPoint(0, 0)), w->size());
}

} // namespace

TEST(WindowFit, AWindowIsPulledWhollyOntoTheScreenAndShrunkNoFurtherThanItsContentsAllow) {
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char* what;
        QRect placed;
        QSize least;
    };
    const Case cases[] = {
        {"wider and taller than the screen", QRect(0, 0, free.width() + 500, free.height() + 300),
         QSize(0, 0)},
        {"past the right and bottom edges", QRect(free.right() - 100, free.bottom() - 50, 300, 200),
         QSize(0, 0)},
        {"above and left of the screen", QRect(free.left() - 400, free.top() - 300, 300, 200), QSize(0, 0)},
        {"contents that need more than the screen", QRect(200, 100, free.width() + 200, 100),
         QSize(free.width() + 100, 0)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget window;
        window.setMinimumSize(c.least);
        window.setGeometry(c.placed);
        window.show();
        WindowFit::fit(&window);
        EXPECT_GE(window.width(), c.least.width());
        if (c.least.width() <= free.width()) {
            EXPECT_TRUE(free.contains(window.frameGeometry()));
        } else {
            // Too wide for any screen: at its least, its left edge in sight.
            EXPECT_EQ(window.width(), c.least.width());
            EXPECT_EQ(window.frameGeometry().left(), free.left());
        }
    }
    // One that fits stays as it is.
    QWidget fits;
    fits.setGeometry(free.left() + 40, free.top() + 60, 300, 200);
    fits.show();
    const QRect before = fits.geometry();
    WindowFit::fit(&fits);
    EXPECT_EQ(fits.geometry(), before);
}

// A window opens as a dialog does, centred over the window that opens it:
// its owner, or the window whose command shows it, at each opening, also
// after the opener has moved. One the program has placed itself stays there,
// and one that nobody opens is left to the window manager.
TEST(WindowFit, AWindowOpensOverTheWindowThatOpensIt) {
    WindowFit fit;
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget opener;
    opener.setGeometry(free.left() + 300, free.top() + 150, 400, 300);
    opener.show();
    auto over = [&opener](const QWidget& w) {
        return (w.frameGeometry().center() - opener.frameGeometry().center()).manhattanLength() <= 4;
    };

    struct Case {
        const char* what;
        bool owned;
        bool marked;
        std::optional<QPoint> placed;
        bool expectOver;
    };
    const Case cases[] = {
        {"owned by it", true, false, std::nullopt, true},
        {"shown by its command", false, true, std::nullopt, true},
        {"placed by the program", true, false, QPoint(free.left() + 20, free.top() + 20), false},
        {"opened by nobody", false, false, std::nullopt, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        opener.move(free.left() + 300, free.top() + 150);
        QWidget window(c.owned ? &opener : nullptr, Qt::Window);
        window.resize(200, 100);
        if (c.placed)
            window.move(*c.placed);
        if (c.marked)
            WindowFit::openOver(&window, &opener);
        window.show();
        EXPECT_EQ(over(window), c.expectOver);
        if (c.placed) {
            EXPECT_EQ(window.pos(), *c.placed);
        }
        // Closed and opened again after the opener has moved.
        window.hide();
        opener.move(free.left() + 100, free.top() + 80);
        if (c.marked)
            WindowFit::openOver(&window, &opener);
        window.show();
        EXPECT_EQ(over(window), c.expectOver);
    }

    // Over an opener at the screen's edge, it opens as near its middle as the
    // screen allows.
    opener.move(free.right() - opener.frameGeometry().width() + 1, free.top());
    QWidget wide(&opener, Qt::Window);
    wide.resize(600, 200);
    wide.show();
    EXPECT_TRUE(free.contains(wide.frameGeometry()));
    EXPECT_EQ(wide.frameGeometry().right(), free.right());
    EXPECT_TRUE(wide.frameGeometry().contains(opener.frameGeometry().center()));
}

// A window moved onto the screen, because it widened past its edge once it
// was up, has no place of its own by that: closed (hidden) and opened again
// after its opener has moved, it opens over the opener again, whether its
// opener's command shows it, its owner does or it is a dialog of its owner.
TEST(WindowFit, AWindowTheScreensEdgeMovedOpensOverItsOpenerAgain) {
    WindowFit fit;
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    QWidget opener;
    opener.resize(300, 200);
    opener.show();
    struct Case {
        const char* what;
        std::function<QWidget*()> make;
        bool marked;
    };
    const Case cases[] = {
        {"shown by its opener's command", [] { return new QWidget(nullptr, Qt::Window); }, true},
        {"owned by it", [&opener] { return new QWidget(&opener, Qt::Window); }, false},
        {"a dialog of it", [&opener] { return new QDialog(&opener); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::unique_ptr<QWidget> window(c.make());
        window->resize(200, 120);
        auto open = [&] {
            if (c.marked)
                WindowFit::showOver(window.get(), &opener);
            else
                window->show();
            return waitUntil([&] { return window->isVisible() && !fit.isWaiting(window.get()); });
        };
        opener.move(free.right() - opener.frameGeometry().width() - 10, free.top() + 100);
        ASSERT_TRUE(open());
        EXPECT_TRUE(opensover::isOver(*window, opener));
        // Widened past the screen's right edge: moved left to fit.
        window->resize(free.width() / 2, 120);
        ASSERT_TRUE(waitUntil([&] { return !fit.isWaiting(window.get()); }));
        ASSERT_TRUE(free.contains(window->frameGeometry()));
        window->hide();
        opener.move(free.left() + 10, free.top() + 300);
        ASSERT_TRUE(open());
        EXPECT_TRUE(opensover::isOver(*window, opener));
    }
}

// A window the program widens past the screen's right edge is fitted at the
// size it was given, also where the window manager answers late and first
// reports the window once more at its earlier size, at which it would seem
// to fit. A window manager that keeps it at that size has it checked there.
TEST(WindowFit, AWindowWidenedPastTheEdgeIsFittedAtTheSizeTheWindowManagerGivesIt) {
    WindowFit fit;
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char* what;
        LateResizeAnswer::Then then;
        bool moved;
    };
    const Case cases[] = {
        {"the new size given late", LateResizeAnswer::Then::NewSize, true},
        {"kept at its earlier size", LateResizeAnswer::Then::KeepsItSmaller, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget window;
        window.setGeometry(free.left() + free.width() - 400, free.top() + 100, 300, 200);
        window.show();
        ASSERT_TRUE(waitUntil([&] { return window.windowHandle()->isExposed() && !fit.isWaiting(&window); }));
        const QRect placed = window.frameGeometry();
        ASSERT_TRUE(free.contains(placed));

        LateResizeAnswer late(&window, c.then);
        window.resize(600, 200);
        ASSERT_TRUE(waitUntil([&] { return late.settled() && !fit.isWaiting(&window); },
                              WindowFit::kFrameWaitMs + 5000));
        EXPECT_EQ(late.played(), 1);
        const QRect frame = window.frameGeometry();
        EXPECT_TRUE(free.contains(frame));
        if (c.moved) {
            EXPECT_EQ(window.size(), QSize(600, 200));
            EXPECT_EQ(frame.right(), free.right());
        } else {
            EXPECT_EQ(frame, placed);
        }
    }
}

// The monitor's design is 1100 pixels wide; on this screen its Exit button
// stays in reach, and so does every window the station opens through the
// watcher it keeps.
TEST(WindowFit, TheStationsWindowsOpenWithinTheScreen) {
    PtyNode node;
    ASSERT_TRUE(node.isOpen());
    TempStation ts;
    ASSERT_TRUE(ts.prepareDatabases());
    execBound(ts->MainDb(), QStringLiteral("UPDATE Comms SET comport = ?, useTCP = 0"), {node.devicePath()});
    MessageRecorder boxes;
    StationWindow station(ts.station());
    ASSERT_TRUE(station.load());

    station.window()->Monitor_Click();
    QWidget* monitor = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->objectName() == QLatin1String("MonitorListViewForm") && w->isVisible())
            monitor = w;
    ASSERT_NE(monitor, nullptr);
    EXPECT_TRUE(freeArea(monitor).contains(monitor->frameGeometry()));
    auto* exit = monitor->findChild<QPushButton*>(QStringLiteral("exitbutton"));
    ASSERT_NE(exit, nullptr);
    ASSERT_TRUE(waitUntil([&] { return exit->isVisible(); }));
    EXPECT_TRUE(freeArea(monitor).contains(onScreen(exit)));

    // A window made later and larger than the screen is fitted as it shows.
    QWidget later;
    auto* layout = new QVBoxLayout(&later);
    auto* button = new QPushButton(QStringLiteral("OK"), &later);
    layout->addStretch();
    layout->addWidget(button);
    later.setGeometry(200, 100, 2400, 1600);
    later.show();
    EXPECT_TRUE(freeArea(&later).contains(later.frameGeometry()));
    EXPECT_TRUE(freeArea(&later).contains(onScreen(button)));
    later.hide();

    bool ended = false;
    QObject::connect(station.window(), &Lumaroth::shutdownFinished, [&] { ended = true; });
    station.stop();
    ASSERT_TRUE(waitUntil([&] { return ended; }, 15000));
}
