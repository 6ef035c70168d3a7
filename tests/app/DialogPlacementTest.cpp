// Questions, dialogs and windows open where a desktop puts them: a dialog or
// a box over the window that asked, a window over the window that opens it or
// where it was placed; only a window that does not fit the screen is moved,
// and no further than it must, and a window that widens keeps its left edge.
//
// Where a window opens is judged on a desktop-sized screen with the window
// that asks away from its middle, so that a box over that window is told from
// one in the screen's middle or in its corner. The screens of a process are
// fixed when it starts: the test runs this executable again on such a screen
// (tests/support/ScreenProbe), and the probes below run in that child.
#include "LateResizeAnswer.h"
#include "app/StationWindow.h"
#include "config/ConfigForm.h"
#include "config/Configuration.h"
#include "controls/AboutForm.h"
#include "controls/ButtonPanel.h"
#include "controls/Lumaroth.h"
#include "controls/PresetForm.h"
#include "controls/StationServices.h"
#include "core/MessageBox.h"
#include "core/Station.h"
#include "core/ui/CoreWindows.h"
#include "core/ui/TitleForm.h"
#include "core/ui/WidgetMessageBox.h"
#include "core/ui/WindowFit.h"
#include "macros/editor/MacroForm.h"
#include "support/MessageRecorder.h"
#include "support/OpensOver.h"
#include "support/PtyNode.h"
#include "support/ScreenProbe.h"
#include "support/SqlExec.h"
#include "support/TempStation.h"
#include "support/WaitUntil.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPushButton>
#include <QScreen>
#include <QSet>
#include <QTabWidget>
#include <QTimer>
#include <QToolButton>
#include <QTreeWidget>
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

namespace {

QWidget* shownWindowNamed(const QString& name) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == name && exposed(w))
            return w;
    }
    return nullptr;
}

// The shown window named `name` once the station has placed it; nullptr when none shows.
QWidget* settledWindowNamed(const WindowFit& fit, const QString& name) {
    QWidget* w = nullptr;
    waitUntil([&] {
        w = shownWindowNamed(name);
        return w && !fit.isWaiting(w);
    });
    return w;
}

// Runs `work` on the window named once it is up and fitted, while `open`
// (which may wait on it modally) runs; then closes it as its Cancel would.
bool whileOpen(const QString& name, const StationWindow& station, const std::function<void()>& open,
               const std::function<void(QWidget*)>& work) {
    bool done = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        QWidget* w = shownWindowNamed(name);
        if (done || !w || station.windowFit().isWaiting(w))
            return;
        done = true;
        poll.stop();
        work(w);
        if (auto* dialog = qobject_cast<QDialog*>(w))
            dialog->reject();
        else
            w->hide();
    });
    poll.start();
    open();
    return waitUntil([&] { return done; }, 20000);
}

// Moves a window (its frame, as the operator drags it) to `left`, `top`,
// and waits until it is there.
bool moveFrameTo(QWidget* w, int left, int top) {
    w->move(left, top);
    return waitUntil([&] { return w->frameGeometry().left() == left; });
}

// Presses on a node as the operator does, which loads what it holds.
void pressOn(QTreeWidget* tree, const QString& text) {
    const QList<QTreeWidgetItem*> found = tree->findItems(text, Qt::MatchExactly | Qt::MatchRecursive);
    ASSERT_FALSE(found.isEmpty()) << text.toStdString();
    tree->expandAll();
    QCoreApplication::processEvents();
    const QPointF at = tree->visualItemRect(found.first()).center();
    for (QEvent::Type type : {QEvent::MouseButtonPress, QEvent::MouseButtonRelease}) {
        QMouseEvent e(type, at, tree->viewport()->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(tree->viewport(), &e);
    }
}

// Names as long as their columns, which make a button's rules and a macro's
// steps long lines.
void fillLongNames(TempStation& ts) {
    const QSqlDatabase db = ts->MainDb();
    execBound(db, QStringLiteral("UPDATE Config SET editbuttons = 1, macros = 1"));
    execBound(db, QStringLiteral("INSERT INTO AreaNames (Area, AreaName) VALUES (12, ?)"),
              {QStringLiteral("Conference Room West and Executive Boardroom Annex")});
    execBound(db, QStringLiteral("INSERT INTO PresetNames (Area, Preset, PresetName) VALUES (12, 2, ?)"),
              {QStringLiteral("Presentation with Lectern Spotlights and Screen Up")});
    execBound(db, QStringLiteral("INSERT INTO AreaChannels (Area, Channel, Channelname) VALUES (12, 1, ?)"),
              {QStringLiteral("Downlights North Wall Rows One by Conference Table")});
    execBound(db, QStringLiteral("INSERT INTO MacroFolders (MacroFolder_ID, MacroFolder, Parent_ID) "
                                 "VALUES (1, 'Ground Floor', 0)"));
    execBound(db, QStringLiteral("INSERT INTO Macros (Macro_ID, Macro, MacroFolder_ID, SortOrder) "
                                 "VALUES (1, 'Conference Room West Presentation and Lecture Mode', 1, 1)"));
    const qint64 preset =
        insertBound(db, QStringLiteral("INSERT INTO Dynalite (Area, Preset, Fade) VALUES (12, 2, 2)"), {});
    const qint64 channel = insertBound(
        db, QStringLiteral("INSERT INTO Dynalite (Area, Channel, Level, Fade) VALUES (12, 1, 50, 10)"), {});
    execBound(db, QStringLiteral("INSERT INTO MacrosDetails (Macro_ID, Dynalite_ID) VALUES (1, ?), (1, ?)"),
              {preset, channel});
    execBound(db, QStringLiteral("INSERT INTO Buttons (ButtonIndex, Invisible, Buttonlabel, Macro_ID) "
                                 "VALUES (2, 0, 'Lecture', 1)"));
    execBound(
        db, QStringLiteral(
                "INSERT INTO ButtonMultiState (ButtonIndex, Area, Preset, ButtonLabel, Colour, "
                "Macro_ID) VALUES (2, 12, 2, 'Ground Floor Lobby Evening Scene With Wall Washers', 255, 1)"));
}

} // namespace

// The configuration shown and laid out, its size and place final: every tab
// of the column beside its pages in place, no smaller than what its layout
// needs now (asked afresh, not the least size last applied), and checked
// against the screen.
bool configSettled(StationWindow& station, QWidget* config) {
    if (!exposed(config) || station.windowFit().isWaiting(config))
        return false;
    for (QWidget* tab : config->findChild<QTabWidget*>(QStringLiteral("ConfigSSTab"))
                            ->parentWidget()
                            ->findChildren<QToolButton*>())
        if (tab->isVisible() && tab->width() <= 0)
            return false;
    return config->size().expandedTo(config->minimumSizeHint()) == config->size();
}

// The restart box after the configuration's Ok comes once the save is done,
// while the operator may have turned to the main window or put the
// configuration away meanwhile: it opens over the configuration, which comes
// back for it.
TEST(DialogPlacementProbe, TheRestartBoxOpensOverTheConfiguration) {
    if (!screenprobe::isProbe())
        GTEST_SKIP() << "run by DialogPlacement on a screen of its own";
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    struct Case {
        const char* what;
        bool minimised;
    };
    for (const Case& c : {Case{"the main window in use", false}, Case{"the configuration minimised", true}}) {
        SCOPED_TRACE(c.what);
        PtyNode node;
        TempStation ts;
        ASSERT_NO_FATAL_FAILURE(prepareStation(ts, node, free.topLeft() + QPoint(40, 40)));
        StationWindow station(ts.station());
        ASSERT_TRUE(station.load());
        Lumaroth* main = station.window();
        ASSERT_TRUE(waitUntil([&] { return exposed(main) && main->isActiveWindow(); }));

        main->Config_Click();
        ConfigForm* config = station.configuration()->configForm();
        ASSERT_TRUE(waitUntil([&] { return exposed(config); }));
        // No password is set: the gate opens on an empty one.
        config->PWDokButton_Click();
        ASSERT_TRUE(config->gateOpen());
        // Opened out to its pages, laid out and fitted.
        ASSERT_TRUE(waitUntil([&] { return configSettled(station, config); }));
        // Away from the main window, so that a box over one is told from a box over the other.
        config->move(free.right() - config->frameGeometry().width(),
                     free.bottom() - config->frameGeometry().height());
        ASSERT_TRUE(waitUntil([&] {
            return (config->frameGeometry().center() - main->frameGeometry().center()).manhattanLength() >
                   4 * kNear;
        }));
        const QRect configAt = config->frameGeometry();
        if (c.minimised) {
            config->showMinimized();
            ASSERT_TRUE(waitUntil([&] { return config->isMinimized(); }));
        }
        main->activateWindow();
        ASSERT_TRUE(waitUntil([&] { return main->isActiveWindow(); }));

        bool ended = false;
        QObject::connect(main, &Lumaroth::shutdownFinished, [&] { ended = true; });
        QWindow* keptAbove = nullptr;
        QString text;
        bool configShown = false;
        const std::optional<QRect> opened =
            whereItOpens([&] { config->OkButton_Click(); },
                         [&](const QWidget* box) {
                             keptAbove = box->windowHandle()->transientParent();
                             if (auto* b = qobject_cast<const QMessageBox*>(box))
                                 text = b->text();
                             configShown = config->isVisible() && !config->isMinimized();
                             return true;
                         });
        EXPECT_EQ(text, QStringLiteral("Lumaroth needs to be restarted"));
        EXPECT_TRUE(configShown);
        EXPECT_EQ(config->frameGeometry(), configAt);
        EXPECT_TRUE(opensOver(opened, *config));
        EXPECT_EQ(keptAbove, config->windowHandle());
        // Answered, the station ends for its restart.
        EXPECT_TRUE(waitUntil([&] { return ended; }, 15000));
    }
}

// The configuration, put by the operator in the screen's bottom right
// corner, keeps the size it opened at when its pages show, and when it is
// closed and opened again: its right edge never passes the screen's.
TEST(DialogPlacementProbe, TheConfigurationPutInTheScreensCornerKeepsItsSize) {
    if (!screenprobe::isProbe())
        GTEST_SKIP() << "run by DialogPlacement on a screen of its own";
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    PtyNode node;
    TempStation ts;
    ASSERT_NO_FATAL_FAILURE(prepareStation(ts, node, free.topLeft() + QPoint(40, 40)));
    StationWindow station(ts.station());
    ASSERT_TRUE(station.load());
    Lumaroth* main = station.window();
    ASSERT_TRUE(waitUntil([&] { return exposed(main) && main->isActiveWindow(); }));

    main->Config_Click();
    ConfigForm* config = station.configuration()->configForm();
    ASSERT_TRUE(waitUntil([&] { return configSettled(station, config); }));
    const QSize opened = config->size();
    auto onScreen = [&] { return free.contains(config->frameGeometry()); };
    struct Step {
        const char* what;
        std::function<void()> act;
    };
    const Step steps[] = {
        {"put in the corner",
         [&] {
             config->move(free.right() + 1 - config->frameGeometry().width(),
                          free.bottom() + 1 - config->frameGeometry().height());
         }},
        {"its pages opened (no password is set)", [&] { config->PWDokButton_Click(); }},
        {"closed and opened again",
         [&] {
             config->close();
             ASSERT_TRUE(waitUntil([&] { return !config->isVisible(); }));
             main->Config_Click();
         }},
        {"its pages opened again", [&] { config->PWDokButton_Click(); }},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        step.act();
        ASSERT_TRUE(waitUntil([&] { return configSettled(station, config); }));
        EXPECT_EQ(describe(QRect(QPoint(), config->size())), describe(QRect(QPoint(), opened)));
        EXPECT_TRUE(onScreen()) << describe(config->frameGeometry()).toStdString() << " on "
                                << describe(free).toStdString();
    }
    ASSERT_TRUE(stopStation(station));
}

// A window that widens (Button Assignment's Advanced with its rules, the
// macro editor as its step list takes a macro's long lines) keeps its left
// edge where the screen has room for it to the right; where it has not, it
// moves left only as far as it must: its lists take the room of the whole
// screen, not only what lies to the window's right.
TEST(DialogPlacementProbe, AWindowThatWidensKeepsItsLeftEdge) {
    if (!screenprobe::isProbe())
        GTEST_SKIP() << "run by DialogPlacement on a screen of its own";
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    PtyNode node;
    TempStation ts;
    ASSERT_NO_FATAL_FAILURE(prepareStation(ts, node, free.topLeft() + QPoint(40, 40)));
    fillLongNames(ts);
    StationWindow station(ts.station());
    ASSERT_TRUE(station.load());
    Lumaroth* main = station.window();
    ASSERT_TRUE(waitUntil([&] { return exposed(main) && main->isActiveWindow(); }));

    struct Case {
        const char* what;
        const char* window;
        // Where its frame's left edge is put before it widens, from the screen's left.
        int left;
        bool roomToTheRight;
        std::function<void()> open;
        std::function<void(QWidget*)> widen;
    };
    const auto advanced = [](QWidget* w) {
        if (auto* check = w->findChild<QCheckBox*>(QStringLiteral("AdvancedCheck")))
            check->setChecked(true);
    };
    const auto chooseMacro = [](QWidget* w) {
        if (auto* tree = w->findChild<QTreeWidget*>(QStringLiteral("MacroTree")))
            pressOn(tree, QStringLiteral("Conference Room West Presentation and Lecture Mode"));
    };
    const Case cases[] = {
        {"button assignment, room to the right", "ButtonAssignmentForm", 40, true,
         [&] { main->panel().RightMouseonButton(2, 2); }, advanced},
        {"button assignment, at the screen's right", "ButtonAssignmentForm", free.width() - 560, false,
         [&] { main->panel().RightMouseonButton(2, 2); }, advanced},
        {"macro editor, room to the right", "MacroForm", 40, true, [&] { main->Macros_Click(); },
         chooseMacro},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const bool opened = whileOpen(QString::fromLatin1(c.window), station, c.open, [&](QWidget* w) {
            const int left = free.left() + c.left;
            ASSERT_TRUE(moveFrameTo(w, left, free.top() + 100));
            const int width = w->frameGeometry().width();
            c.widen(w);
            ASSERT_TRUE(waitUntil([&] { return w->frameGeometry().width() > width; }))
                << "it does not widen: the case shows nothing";
            ASSERT_TRUE(waitUntil([&] { return !station.windowFit().isWaiting(w); }, 10000));
            QCoreApplication::processEvents();
            const QRect frame = w->frameGeometry();
            EXPECT_TRUE(free.contains(frame)) << describe(frame).toStdString();
            if (c.roomToTheRight) {
                EXPECT_EQ(frame.left(), left) << describe(frame).toStdString();
            } else {
                EXPECT_EQ(frame.right(), free.right()) << describe(frame).toStdString();
                EXPECT_LT(frame.left(), left);
            }
        });
        EXPECT_TRUE(opened);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    ASSERT_TRUE(stopStation(station));
}

// The parent side at the scale of a large desktop: 1.5 on 1920 x 1080.
TEST(DialogPlacement, AtOneAndAHalfAWindowThatWidensStaysWhole) {
    const screenprobe::Result run =
        screenprobe::run(QStringLiteral("ScaledPlacementProbe.*"), {1920, 1080, "1.5"});
    EXPECT_TRUE(run.passed()) << run.output.toStdString();
}

// The macro editor, opened over a main window on the screen's right half,
// widens as its pages' lists fill with long names; the window manager answers
// the growth late, first reporting the size the window had. The editor ends
// wholly on the screen, Ok in reach.
TEST(ScaledPlacementProbe, TheMacroEditorOverAMainWindowOnTheRightStaysWholeAsItsPagesFill) {
    if (!screenprobe::isProbe())
        GTEST_SKIP() << "run by DialogPlacement on a screen of its own";
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    PtyNode node;
    TempStation ts;
    ASSERT_NO_FATAL_FAILURE(
        prepareStation(ts, node, QPoint(free.left() + free.width() / 2, free.top() + 100)));
    fillLongNames(ts);
    // Named at length only once the editor is up.
    execBound(ts->MainDb(), QStringLiteral("UPDATE AreaNames SET AreaName = 'Hall' WHERE Area = 12"));
    StationWindow station(ts.station());
    ASSERT_TRUE(station.load());
    Lumaroth* main = station.window();
    ASSERT_TRUE(waitUntil([&] { return exposed(main) && main->isActiveWindow(); }));

    main->Macros_Click();
    MacroForm* editor = nullptr;
    ASSERT_TRUE(waitUntil([&] {
        editor = qobject_cast<MacroForm*>(shownWindowNamed(QStringLiteral("MacroForm")));
        return editor && !station.windowFit().isWaiting(editor);
    }));
    const QRect opened = editor->frameGeometry();
    EXPECT_TRUE(free.contains(opened)) << describe(opened).toStdString();

    // The area named at length; the editor's lists take the name as they
    // are filled again (after a macro is made or renamed).
    LateResizeAnswer late(editor);
    execBound(ts->MainDb(), QStringLiteral("UPDATE AreaNames SET AreaName = ? WHERE Area = 12"),
              {QStringLiteral("Conference Room West and Executive Boardroom Annex")});
    editor->UpdateControls();
    ASSERT_TRUE(waitUntil([&] { return editor->frameGeometry().width() > opened.width(); }))
        << "it does not widen: the case shows nothing";
    ASSERT_TRUE(waitUntil([&] { return late.settled() && !station.windowFit().isWaiting(editor); }, 10000));
    QCoreApplication::processEvents();
    const QRect frame = editor->frameGeometry();
    ASSERT_GT(opened.left() + frame.width() - 1, free.right())
        << "it widens within the screen where it opened: the case shows nothing";
    EXPECT_TRUE(free.contains(frame)) << describe(frame).toStdString();
    auto* ok = editor->findChild<QPushButton*>(QStringLiteral("exitbutton"));
    ASSERT_NE(ok, nullptr);
    EXPECT_TRUE(free.contains(QRect(ok->mapToGlobal(QPoint(0, 0)), ok->size())));
    if (QGuiApplication::platformName() == QLatin1String("offscreen")) {
        EXPECT_GE(late.played(), 1);
    }
    editor->hide();
    ASSERT_TRUE(stopStation(station));
}

// The parent side: the station on a small desktop at scale 1, and on a large
// one at 1.5.
TEST(DialogPlacement, TheStationsWindowsOpenOverTheirOpenerEachTimeTheyAreOpened) {
    for (const screenprobe::Screen& screen : {screenprobe::Screen{1366, 768, "1"}, {1920, 1080, "1.5"}}) {
        SCOPED_TRACE(screen.scale);
        const screenprobe::Result run = screenprobe::run(QStringLiteral("ReopenedPlacementProbe.*"), screen);
        EXPECT_TRUE(run.passed()) << run.output.toStdString();
    }
}

namespace {

// Moves a window's frame to `at` and waits until it is there.
bool moveFrameToPoint(QWidget* w, const QPoint& at) {
    w->move(at);
    return waitUntil([&] { return w->frameGeometry().topLeft() == at; });
}

// Where a window's frame lies in a corner of the screen's free area.
QPoint topLeftCorner(const QRect& free) {
    return free.topLeft();
}
QPoint bottomRightCorner(const QRect& free, const QWidget* w) {
    return free.bottomRight() - QPoint(w->frameGeometry().width(), w->frameGeometry().height()) +
           QPoint(1, 1);
}

} // namespace

// The windows of the main window's menus, opened and closed with the main
// window at the screen's top left, then opened with it at the bottom right,
// in three rounds: each opens over the main window every time, as near its
// middle as the screen allows, though it was hidden rather than closed. The
// same holds for Macros Running opened from the direct control window, and
// for the help opened by F1 in another window, over that window.
TEST(ReopenedPlacementProbe, EachWindowOpensOverTheWindowItIsOpenedFromEveryTime) {
    if (!screenprobe::isProbe())
        GTEST_SKIP() << "run by DialogPlacement on a screen of its own";
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    PtyNode node;
    TempStation ts;
    ASSERT_NO_FATAL_FAILURE(prepareStation(ts, node, free.topLeft()));
    fillLongNames(ts);
    StationWindow station(ts.station());
    ASSERT_TRUE(station.load());
    Lumaroth* main = station.window();
    ASSERT_TRUE(waitUntil([&] { return exposed(main) && main->isActiveWindow(); }));
    const auto settled = [&](const QString& name) { return settledWindowNamed(station.windowFit(), name); };
    const auto byExit = [](QWidget* w) {
        if (auto* exit = w->findChild<QPushButton*>(QStringLiteral("exitbutton")))
            exit->click();
    };
    const auto byClose = [](QWidget* w) { w->close(); };
    struct Case {
        const char* what;
        const char* window;
        std::function<void()> open;
        std::function<void(QWidget*)> close;
    };
    const Case cases[] = {
        {"Monitor", "MonitorListViewForm", [&] { main->Monitor_Click(); }, byExit},
        {"Sensor Log", "SensorForm", [&] { main->Sensor_Click(); }, byClose},
        {"Macros Running", "ThreadsForm", [&] { main->MacrosRunning_Click(); }, byClose},
        {"Help Contents", "HelpForm", [&] { main->Contents_Click(); }, byClose},
        {"LightLevels", "PresetForm", [&] { main->LightLevel_Click(); }, byExit},
    };
    for (int round = 1; round <= 3; ++round) {
        for (const bool bottomRight : {false, true}) {
            SCOPED_TRACE(QStringLiteral("round %1, the main window at the %2")
                             .arg(round)
                             .arg(bottomRight ? QStringLiteral("bottom right") : QStringLiteral("top left"))
                             .toStdString());
            ASSERT_TRUE(
                moveFrameToPoint(main, bottomRight ? bottomRightCorner(free, main) : topLeftCorner(free)));
            for (const Case& c : cases) {
                SCOPED_TRACE(c.what);
                main->activateWindow();
                c.open();
                QWidget* w = settled(QString::fromLatin1(c.window));
                ASSERT_NE(w, nullptr);
                EXPECT_TRUE(free.contains(w->frameGeometry()));
                EXPECT_TRUE(opensover::isOver(*w, *main));
                c.close(w);
                ASSERT_TRUE(waitUntil([&] { return !w->isVisible(); }));
            }
        }
    }

    // From the direct control window: Macros Running over it, wherever it is.
    main->DirectControl_Click();
    QWidget* direct = settled(QStringLiteral("DirectControlForm"));
    ASSERT_NE(direct, nullptr);
    auto* view = direct->findChild<QPushButton*>(QStringLiteral("viewbutton"));
    ASSERT_NE(view, nullptr);
    for (const bool bottomRight : {true, false}) {
        SCOPED_TRACE(bottomRight ? "direct control at the bottom right" : "direct control at the top left");
        ASSERT_TRUE(
            moveFrameToPoint(direct, bottomRight ? bottomRightCorner(free, direct) : topLeftCorner(free)));
        view->click();
        QWidget* threads = settled(QStringLiteral("ThreadsForm"));
        ASSERT_NE(threads, nullptr);
        EXPECT_TRUE(opensover::isOver(*threads, *direct));
        threads->close();
        ASSERT_TRUE(waitUntil([&] { return !threads->isVisible(); }));
    }

    // F1 in the direct control window: its help page over it.
    QKeyEvent f1(QEvent::KeyPress, Qt::Key_F1, Qt::NoModifier);
    QApplication::sendEvent(view, &f1);
    QWidget* help = settled(QStringLiteral("HelpForm"));
    ASSERT_NE(help, nullptr);
    EXPECT_TRUE(opensover::isOver(*help, *direct));
    help->close();
    direct->close();
    ASSERT_TRUE(stopStation(station));
}

// The address book opens over the e-mail window: also once the names it
// reads after it has opened have come, and it has grown to show them, at
// both places of the e-mail window.
TEST(ReopenedPlacementProbe, TheAddressBookOpensOverTheEmailWindowWithItsNames) {
    if (!screenprobe::isProbe())
        GTEST_SKIP() << "run by DialogPlacement on a screen of its own";
    const QRect free = QGuiApplication::primaryScreen()->availableGeometry();
    PtyNode node;
    TempStation ts;
    ASSERT_NO_FATAL_FAILURE(prepareStation(ts, node, free.topLeft()));
    // A site's book: long names and addresses, more than the list shows at once.
    QFile book(ts.path(QStringLiteral("addressbook.txt")));
    ASSERT_TRUE(book.open(QIODevice::WriteOnly));
    for (int i = 1; i <= 40; ++i)
        book.write(QStringLiteral("Facilities Manager of Building %1 North Wing <facilities.manager.%1@"
                                  "northwing.example.test>\n")
                       .arg(i)
                       .toUtf8());
    book.close();
    StationWindow station(ts.station());
    ASSERT_TRUE(station.load());
    Lumaroth* main = station.window();
    ASSERT_TRUE(waitUntil([&] { return exposed(main) && main->isActiveWindow(); }));
    const auto settled = [&](const QString& name) { return settledWindowNamed(station.windowFit(), name); };
    main->email_Click();
    QWidget* email = settled(QStringLiteral("emailForm"));
    ASSERT_NE(email, nullptr);
    auto* open = email->findChild<QPushButton*>(QStringLiteral("AddressBookButton"));
    ASSERT_NE(open, nullptr);
    for (const bool bottomRight : {false, true}) {
        SCOPED_TRACE(bottomRight ? "the e-mail window at the bottom right"
                                 : "the e-mail window at the top left");
        ASSERT_TRUE(
            moveFrameToPoint(email, bottomRight ? bottomRightCorner(free, email) : topLeftCorner(free)));
        email->activateWindow();
        open->click();
        QWidget* book = nullptr;
        ASSERT_TRUE(waitUntil([&] {
            book = shownWindowNamed(QStringLiteral("AddressBookDialog"));
            auto* list = book ? book->findChild<QListWidget*>(QStringLiteral("AddressList")) : nullptr;
            return list && list->count() == 40 && !station.windowFit().isWaiting(book);
        }));
        EXPECT_TRUE(free.contains(book->frameGeometry()));
        EXPECT_TRUE(opensover::isOver(*book, *email));
        static_cast<QDialog*>(book)->reject();
        ASSERT_TRUE(waitUntil([&] { return !shownWindowNamed(QStringLiteral("AddressBookDialog")); }));
    }
    email->close();
    ASSERT_TRUE(stopStation(station));
}
