// Questions, dialogs and windows open where a desktop puts them: a dialog or
// a box over the window that asked, a window where it was placed; only a
// window that does not fit the screen is moved, and no further than it must.
//
// Where a window opens is judged on a desktop-sized screen with the window
// that asks away from its middle, so that a box over that window is told from
// one in the screen's middle or in its corner. The screens of a process are
// fixed when it starts: the test runs this executable again on such a screen
// (tests/support/ScreenProbe), and the probes below run in that child.
#include "app/StationWindow.h"
#include "controls/AboutForm.h"
#include "controls/Lumaroth.h"
#include "controls/PresetForm.h"
#include "controls/StationServices.h"
#include "core/MessageBox.h"
#include "core/Station.h"
#include "core/ui/CoreWindows.h"
#include "core/ui/TitleForm.h"
#include "core/ui/WidgetMessageBox.h"
#include "core/ui/WindowFit.h"
#include "support/MessageRecorder.h"
#include "support/PtyNode.h"
#include "support/ScreenProbe.h"
#include "support/SqlExec.h"
#include "support/TempStation.h"
#include "support/WaitUntil.h"

#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QScreen>
#include <QSet>
#include <QTimer>
#include <QVBoxLayout>
#include <QWindow>
#include <functional>
#include <gtest/gtest.h>
#include <optional>

namespace {

// A box over a window has its middle within this of the window's middle; the
// screen's middle and its corner are much further from the window that asks.
constexpr int kNear = 40;

QString describe(const QRect& r) {
    return QStringLiteral("%1x%2 at %3,%4").arg(r.width()).arg(r.height()).arg(r.x()).arg(r.y());
}

::testing::AssertionResult opensOver(const std::optional<QRect>& opened, const QWidget& asker) {
    if (!opened)
        return ::testing::AssertionFailure() << "nothing opened";
    const QRect under = asker.frameGeometry();
    const QPoint apart = opened->center() - under.center();
    if (apart.manhattanLength() <= kNear)
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << "it opens " << describe(*opened).toStdString() << ", not over " << describe(under).toStdString()
           << " (middles " << apart.manhattanLength() << " px apart)";
}

bool exposed(const QWidget* w) {
    return w->isVisible() && w->windowHandle() && w->windowHandle()->isExposed();
}

// Runs `ask`, which may wait in the loop of the box it opens, and gives the
// frame of the first window it opens once that is on the screen and `settled`
// says nothing is still to move it (and its flags, where asked for); then
// closes that window as its Cancel would.
std::optional<QRect> whereItOpens(const std::function<void()>& ask,
                                  const std::function<bool(const QWidget*)>& settled = {},
                                  Qt::WindowFlags* flags = nullptr) {
    QSet<QWidget*> before;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->isVisible())
            before.insert(w);
    }
    std::optional<QRect> opened;
    QTimer poll;
    poll.setInterval(5);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            if (before.contains(w) || !exposed(w) || w->windowType() == Qt::Popup ||
                w->windowType() == Qt::ToolTip)
                continue;
            if (settled && !settled(w))
                return;
            opened = w->frameGeometry();
            if (flags)
                *flags = w->windowFlags();
            poll.stop();
            if (auto* dialog = qobject_cast<QDialog*>(w))
                dialog->reject();
            else
                w->close();
            return;
        }
    });
    poll.start();
    ask();
    waitUntil([&] { return opened.has_value(); });
    return opened;
}

// A window that asks, on its own, away from the screen's middle.
void showAsker(QWidget& asker, const QRect& free) {
    asker.setWindowTitle(QStringLiteral("Asker"));
    asker.setGeometry(QRect(free.topLeft() + QPoint(150, 120), QSize(640, 420)));
    asker.show();
    asker.activateWindow();
}

// A station whose comms go to `node`, with its main window where the operator
// left it, at `mainAt`.
void prepareStation(TempStation& ts, const PtyNode& node, const QPoint& mainAt) {
    ASSERT_TRUE(node.isOpen());
    ASSERT_TRUE(ts.prepareDatabases());
    execBound(ts->MainDb(), QStringLiteral("UPDATE Comms SET comport = ?, useTCP = 0"), {node.devicePath()});
    ts->userSettings().setText(QStringLiteral("LumarothLeft"), QString::number(mainAt.x()));
    ts->userSettings().setText(QStringLiteral("LumarothTop"), QString::number(mainAt.y()));
}

// Stops the station as a stop request would, and waits until it has shut down.
bool stopStation(StationWindow& station) {
    bool ended = false;
    QObject::connect(station.window(), &Lumaroth::shutdownFinished, [&] { ended = true; });
    station.stop();
    return waitUntil([&] { return ended; }, 15000);
}

} // namespace

// The parent side: the probes on a screen of 1920 x 1080.
TEST(DialogPlacement, QuestionsDialogsAndWindowsOpenWhereADesktopPutsThem) {
    const screenprobe::Result run = screenprobe::run(QStringLiteral("DialogPlacementProbe.*"), {1920, 1080});
    EXPECT_TRUE(run.passed()) << run.output.toStdString();
}

// A dialog, a box of the window's own and a box through the station's one
// seam for boxes (whose callers do not say which window asks) all open centred
// over the window the operator is working in.
TEST(DialogPlacementProbe, ADialogOrABoxOpensOverTheWindowThatAsked) {
    if (!screenprobe::isProbe())
        GTEST_SKIP() << "run by DialogPlacement on a screen of its own";
    WindowFit fit;
    auto checked = [&fit](const QWidget* w) { return !fit.isWaiting(w); };
    QWidget asker;
    showAsker(asker, QGuiApplication::primaryScreen()->availableGeometry());
    ASSERT_TRUE(waitUntil([&] { return exposed(&asker) && asker.isActiveWindow() && checked(&asker); }));

    struct Case {
        const char* what;
        std::function<void()> ask;
    };
    const Case cases[] = {
        {"a dialog of the window",
         [&] {
             QDialog dialog(&asker);
             auto* layout = new QVBoxLayout(&dialog);
             layout->addWidget(new QLabel(QStringLiteral("Insert a delay of:"), &dialog));
             dialog.exec();
         }},
        {"a message box of the window",
         [&] {
             QMessageBox box(QMessageBox::Question, QStringLiteral("Delete "),
                             QStringLiteral("Delete the indicator of area 1?"),
                             QMessageBox::Yes | QMessageBox::No, &asker);
             box.exec();
         }},
        {"a question through the seam",
         [] {
             showMessage(QStringLiteral("Delete the indicator of area 1?"), QMessageBox::Question,
                         QMessageBox::Yes | QMessageBox::No, QStringLiteral("Delete "), QMessageBox::No);
         }},
        {"a notice through the seam",
         [] {
             showMessageWithoutWaiting(QStringLiteral("The test mail was sent to someone@example.com"),
                                       QMessageBox::Information);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        asker.activateWindow();
        ASSERT_TRUE(waitUntil([&] { return asker.isActiveWindow(); }));
        EXPECT_TRUE(opensOver(whereItOpens(c.ask, checked), asker));
    }
}

// A window is left where it opens, whether the program placed it or the
// window manager is to: only one that would not be wholly on the screen is
// moved, as far as it must be, and one larger than the screen made to fit.
TEST(DialogPlacementProbe, OnlyAWindowThatDoesNotFitTheScreenIsMoved) {
    if (!screenprobe::isProbe())
        GTEST_SKIP() << "run by DialogPlacement on a screen of its own";
    WindowFit fit;
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char* what;
        std::optional<QPoint> placedAt;
        QSize size;
        // Where its frame is to touch the screen's edges once fitted.
        bool atRight = false, atBottom = false;
        // The size the program gives it once it is up (a dialog that opens out).
        std::optional<QSize> grows = std::nullopt;
    };
    const Case cases[] = {
        {"placed in sight", free.topLeft() + QPoint(300, 200), {500, 300}},
        {"left to the window manager", std::nullopt, {500, 300}},
        {"placed past the right and bottom edges",
         free.bottomRight() - QPoint(200, 100),
         {500, 300},
         true,
         true},
        {"larger than the screen, left to the window manager", std::nullopt, free.size() + QSize(400, 300)},
        {"made larger past the right edge once up",
         free.topLeft() + QPoint(free.width() - 600, 200),
         {500, 300},
         true,
         false,
         QSize(900, 300)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QWidget window;
        if (c.placedAt)
            window.setGeometry(QRect(*c.placedAt, c.size));
        else
            window.resize(c.size);
        const QRect placed = window.geometry();
        window.show();
        ASSERT_TRUE(waitUntil([&] { return exposed(&window) && !fit.isWaiting(&window); }));
        if (c.grows) {
            window.resize(*c.grows);
            ASSERT_TRUE(waitUntil([&] { return !fit.isWaiting(&window); }));
        }
        const QRect frame = window.frameGeometry();
        EXPECT_TRUE(free.contains(frame)) << describe(frame).toStdString();
        const bool fits = c.size.width() < free.width() && c.size.height() < free.height();
        if (fits && !c.atRight && !c.atBottom) {
            // Not touched: neither moved nor marked as placed by the program,
            // which would keep a window manager from placing it.
            EXPECT_EQ(window.size(), c.size);
            EXPECT_EQ(window.testAttribute(Qt::WA_Moved), c.placedAt.has_value());
            if (c.placedAt) {
                EXPECT_EQ(window.geometry(), placed);
            }
        }
        if (c.atRight) {
            EXPECT_EQ(frame.right(), free.right());
        }
        if (c.atBottom) {
            EXPECT_EQ(frame.bottom(), free.bottom());
        }
    }
}

// The station's own: About, a box from the main window's command, and a box
// of the start before the main window shows, which opens over the title
// window that stays on top of the start.
TEST(DialogPlacementProbe, TheStationsBoxesOpenOverTheWindowThatAsked) {
    if (!screenprobe::isProbe())
        GTEST_SKIP() << "run by DialogPlacement on a screen of its own";
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    {
        PtyNode node;
        TempStation ts;
        // Where the operator left the main window, away from the screen's middle.
        ASSERT_NO_FATAL_FAILURE(prepareStation(ts, node, free.topLeft() + QPoint(150, 120)));
        StationWindow station(ts.station());
        ASSERT_TRUE(station.load());
        Lumaroth* main = station.window();
        ASSERT_TRUE(waitUntil([&] { return exposed(main) && main->isActiveWindow(); }));
        ASSERT_EQ(main->geometry().topLeft(), free.topLeft() + QPoint(150, 120));

        {
            SCOPED_TRACE("About");
            EXPECT_TRUE(opensOver(whereItOpens([&] { main->About_Click(); }), *main));
        }
        {
            SCOPED_TRACE("Exit refused");
            ts->config().DoNotAllowShutDown = 1;
            EXPECT_TRUE(opensOver(whereItOpens([&] { main->Exit_Click(); }), *main));
            ts->config().DoNotAllowShutDown = 0;
        }
        ASSERT_TRUE(stopStation(station));
    }
    {
        SCOPED_TRACE("the start's port message");
        TempStation ts;
        ASSERT_TRUE(ts.prepareDatabases());
        execBound(ts->MainDb(), QStringLiteral("UPDATE Comms SET comport = ?, useTCP = 0"),
                  {ts.path(QStringLiteral("no-such-port"))});
        // The title window of the start, in the screen's middle as a desktop shows it.
        CoreWindows& windows = ts.windows();
        windows.showTitle();
        TitleForm* title = windows.titleForm();
        title->move(free.center() - QPoint(title->width() / 2, title->height() / 2));
        ASSERT_TRUE(waitUntil([&] { return exposed(title); }));
        StationWindow station(ts.station());
        Qt::WindowFlags flags;
        EXPECT_TRUE(opensOver(whereItOpens([&] { station.load(); }, {}, &flags), *title));
        // Else the title window, which stays on top of the start, hides it.
        EXPECT_TRUE(flags.testFlag(Qt::WindowStaysOnTopHint));
        bool ended = false;
        if (station.window()) {
            QObject::connect(station.window(), &Lumaroth::shutdownFinished, [&] { ended = true; });
            station.stop();
            EXPECT_TRUE(waitUntil([&] { return ended; }, 15000));
        }
    }
}

// The end of the preset editor's seek, which runs on while the operator works
// in the main window, opens over the editor whose seek it was.
TEST(DialogPlacementProbe, ASeeksEndOpensOverThePresetEditorWhileTheMainWindowIsActive) {
    if (!screenprobe::isProbe())
        GTEST_SKIP() << "run by DialogPlacement on a screen of its own";
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    PtyNode node;
    TempStation ts;
    ASSERT_NO_FATAL_FAILURE(prepareStation(ts, node, free.topLeft() + QPoint(40, 40)));
    execBound(ts->MainDb(),
              QStringLiteral("INSERT INTO AreaChannels (Area, Channel, ChannelName) VALUES (12, 1, ?)"),
              {QStringLiteral("Conference Room West Downlights Row A North Wall 1")});
    StationWindow station(ts.station());
    ASSERT_TRUE(station.load());
    Lumaroth* main = station.window();
    ASSERT_TRUE(waitUntil([&] { return exposed(main) && main->isActiveWindow(); }));

    main->LightLevel_Click();
    PresetForm* editor = station.services()->presetForm();
    ASSERT_TRUE(waitUntil([&] { return exposed(editor); }));
    // Away from the main window, so that a box over one is told from a box over the other.
    editor->move(free.right() - editor->frameGeometry().width(),
                 free.bottom() - editor->frameGeometry().height());
    ASSERT_TRUE(waitUntil([&] {
        return (editor->frameGeometry().center() - main->frameGeometry().center()).manhattanLength() >
               4 * kNear;
    }));
    auto* areas = editor->findChild<QComboBox*>(QStringLiteral("AreaCombo"));
    areas->setCurrentIndex(11);
    emit areas->activated(11);
    {
        MessageRecorder yes(QMessageBox::Yes);
        editor->seekchannelsbutton_Click();
    }
    ASSERT_TRUE(editor->seeking());

    main->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return main->isActiveWindow(); }));
    QWindow* keptAbove = nullptr;
    const std::optional<QRect> opened = whereItOpens([&] { editor->StopChannelSeekbutton_Click(); },
                                                     [&](const QWidget* box) {
                                                         keptAbove = box->windowHandle()->transientParent();
                                                         return true;
                                                     });
    EXPECT_TRUE(opensOver(opened, *editor));
    EXPECT_EQ(keptAbove, editor->windowHandle());
    EXPECT_FALSE(editor->seeking());
    ASSERT_TRUE(stopStation(station));
}
