/*
 * These tests drive the main window against a throw-away station: a temporary data folder, a
 * pseudo-terminal or a fake server as the far end of the line, and a recorder that collects
 * message boxes. A test usually writes its rows and settings first, then builds the services and
 * the window and runs Form_Load, because the start-up is what reads them. Results are read back
 * from the station's tables, monitor entries, settings and timers, and from the bytes that reached
 * the far end. The window refers to the services, and the services to the station, so they are
 * taken down in that order. Tests on the server link or a spoiled main database build the same
 * objects locally.
 */
#include "controls/Lumaroth.h"
#include "controls/StationServices.h"
#include "core/Database.h"
#include "core/Packet.h"
#include "core/Station.h"
#include "core/Version.h"
#include "core/ui/CoreWindows.h"
#include "core/ui/TitleForm.h"
#include "macros/engine/MacroFixture.h"
#include "netlink/CommsSetup.h"
#include "support/FakeServer.h"
#include "support/MenuMnemonics.h"
#include "support/MessageRecorder.h"
#include "support/PtyNode.h"
#include "support/SqlExec.h"
#include "support/TempStation.h"
#include "support/WaitUntil.h"

#include "netlink/NetLink.h"
#include "netlink/ServerLink.h"
#include <QAction>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QHostAddress>
#include <QKeySequence>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QScreen>
#include <QSet>
#include <QSqlQuery>
#include <QStatusBar>
#include <QStyle>
#include <QTimer>
#include <QToolBar>
#include <algorithm>
#include <functional>

#include <gtest/gtest.h>

namespace {

// The table name is joined into the text because SQL cannot bind an identifier. A failed query
// gives -1 instead of 0, so a "one more than before" check cannot pass by accident: with both
// reads failing it would compare -1 with 0.
int rowCount(const QSqlDatabase& db, const QString& table) {
    QSqlQuery q(db);
    q.exec(QStringLiteral("SELECT count(*) FROM ") + table);
    return q.next() ? q.value(0).toInt() : -1;
}

// The values fill the question marks of the statement in order; a statement without any can leave
// the list out.
void exec(const QSqlDatabase& db, const QString& sql, const QVariantList& values = {}) {
    execBound(db, sql, values);
}

// A prepared data folder whose comms point at a pseudo-terminal PC node; the
// main window is built and loaded on demand.
class MainWindowTest : public ::testing::Test {
protected:
    // Google Test skips the test body when an ASSERT fails here, so a test can rely on an open
    // node and prepared databases. The comms row is changed before any window exists because the
    // start-up reads it; the node's device path differs from run to run and has to be filled in
    // here.
    void SetUp() override {
        ASSERT_TRUE(node.isOpen());
        ASSERT_TRUE(ts.prepareDatabases());
        exec(ts->MainDb(), QStringLiteral("UPDATE Comms SET comport = ?, useTCP = 0"), {node.devicePath()});
    }
    // The window holds a reference to the services and has to go first. Resetting an empty pointer
    // does nothing, so this also suits a test that has already called unload(). The timers belong
    // to the station and outlive both, hence the separate stop.
    void TearDown() override {
        window.reset();
        services.reset();
        ts->timers().stopAll();
    }
    // Builds the pair in the order the references need and passes on Form_Load's result. A second
    // call needs unload() first: assigning the new services destroys the old ones while the old
    // window still refers to them.
    bool load() {
        services = std::make_unique<StationServices>(ts.station());
        window = std::make_unique<Lumaroth>(ts.station(), *services);
        return window->Form_Load();
    }
    QStringList comments() const {
        QStringList out;
        for (const MonitorEntry& e : const_cast<TempStation&>(ts)->monitor().entries())
            out << e.Comments;
        return out;
    }
    // The entries written since the latest start entry (the replayed history
    // of earlier starts left out), that entry first.
    QList<MonitorEntry> entriesOfThisStart() const {
        const QList<MonitorEntry> all = const_cast<TempStation&>(ts)->monitor().entries();
        // The search runs backwards because the monitor also holds entries of earlier starts; the
        // first "Start" found from the end is the latest one. Without any start entry the list is
        // empty, which makes the callers' size checks fail before they index into it.
        for (qsizetype i = all.size() - 1; i >= 0; --i) {
            if (all[i].Origin == QLatin1String("Start"))
                return all.mid(i);
        }
        return {};
    }
    // Unloads the window and its services, as between two starts.
    void unload() {
        // The station stays as it is, so settings, database and monitor entries carry over to the
        // next load().
        window.reset();
        services.reset();
        ts->timers().stopAll();
    }

    // Members are destroyed in reverse order of declaration, so window and services go before the
    // recorder, the station and the node. Keep new members that the window depends on above it.
    PtyNode node;
    TempStation ts;
    MessageRecorder boxes;
    std::unique_ptr<StationServices> services;
    std::unique_ptr<Lumaroth> window;
};

} // namespace

TEST_F(MainWindowTest, StartUpRecordsTheVersionNamesTheProjectAndRunsTheStartupMacro) {
    const QByteArray packet = macrofix::presetPacket(5);
    const qint64 id = macrofix::addMacro(ts->MainDb(), QStringLiteral("startup"));
    macrofix::addLighting(ts->MainDb(), id, packet);
    exec(ts->MainDb(), QStringLiteral("INSERT INTO ProjectName (ProjectName) VALUES ('Town Hall')"));
    // The count is taken before the start so that the check is for one added row, whatever the
    // prepared database already holds.
    const int versionsBefore = rowCount(ts->MainDb(), QStringLiteral("VersionHistory"));

    ASSERT_TRUE(load());
    EXPECT_EQ(rowCount(ts->MainDb(), QStringLiteral("VersionHistory")), versionsBefore + 1);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Lumaroth - Town Hall"));
    EXPECT_TRUE(comments().contains(QStringLiteral("Lumaroth has started")));
    EXPECT_FALSE(ts->hasTitleForm());
    EXPECT_TRUE(QDir(ts.path(QStringLiteral("Planview Drawings"))).exists());
    EXPECT_TRUE(QDir(ts.path(QStringLiteral("DCache"))).exists());
    EXPECT_TRUE(ts->debugLog().lines().contains(QStringLiteral("Create \\Planview Drawings Folder")));

    // The start announcement and then the startup macro's packet reach the node.
    ASSERT_TRUE(waitUntil([&] { return node.countOf(packet) >= 1; }, 8000));
    // This needs no wait of its own: the announcement leaves ahead of the macro's packet, and the
    // packet has just been seen.
    EXPECT_TRUE(node.received().contains("ZZ"));
    EXPECT_TRUE(window->findChild<QAction*>(QStringLiteral("Comport"))->isChecked());
    EXPECT_FALSE(window->findChild<QAction*>(QStringLiteral("tcp"))->isChecked());
    EXPECT_TRUE(boxes.shown().isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
}

TEST_F(MainWindowTest, RightsDatabaseBlocksItsAreasAndIgnoresRowsOutOfRange) {
    {
        const QString name = db::uniqueConnectionName(QStringLiteral("rights-test"));
        ASSERT_TRUE(db::open(ts->folder().rightsPath(), name));
        // Area 7 fits the table and 300 does not. The load has to drop 300 without taking the
        // whole file for unreadable, so the flag stays false and the monitor gets no entry about
        // the rights database. The connection is closed before the start opens the same file.
        exec(QSqlDatabase::database(name),
             QStringLiteral("INSERT INTO DoNotSendArea (Area) VALUES (7), (300)"));
        db::close(name);
    }
    ASSERT_TRUE(load());
    EXPECT_TRUE(ts->tables().DoNotSendAreas[7]);
    EXPECT_FALSE(ts->tables().DoNotSendAreas[44]);
    EXPECT_FALSE(ts->tables().RightsDbUnavailable);
    EXPECT_TRUE(comments().filter(QStringLiteral("rights database")).isEmpty());
}

TEST_F(MainWindowTest, AnUnreadableRightsDatabaseBlocksNothingAndSaysSoOnce) {
    const QString rights = ts->folder().rightsPath();
    // ASSERT_TRUE leaves the enclosing function with a plain return, so it can stand in this
    // lambda because the lambda returns nothing.
    const auto writeFile = [](const QString& path, const QByteArray& bytes) {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(bytes);
    };
    struct Case {
        const char* what;
        std::function<void()> spoil;
    };
    // The cases build on each other's leftovers: the first removes the file, the second writes a
    // new one of garbage, and the third deletes that again before creating a proper SQLite file.
    // Keep the removal in the third case if the order changes, since SQLite cannot create a table
    // in a file that is not a database.
    const Case cases[] = {
        {"missing", [&] { QFile::remove(rights); }},
        {"garbage bytes", [&] { writeFile(rights, QByteArray(8192, '\x5A')); }},
        {"no DoNotSendArea table",
         [&] {
             QFile::remove(rights);
             const QString name = db::uniqueConnectionName(QStringLiteral("rights-test"));
             {
                 // The handle lives in its own block because Qt wants no QSqlDatabase object left
                 // on a connection when removeDatabase is called for its name.
                 QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
                 other.setDatabaseName(rights);
                 ASSERT_TRUE(other.open());
                 exec(other, QStringLiteral("CREATE TABLE Other (Area INTEGER)"));
                 // Area 7 is stored under the right column name but in another table, so a loader
                 // that found it anyway would show up as a blocked area.
                 exec(other, QStringLiteral("INSERT INTO Other (Area) VALUES (7)"));
                 other.close();
             }
             QSqlDatabase::removeDatabase(name);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The window and services of the previous pass are gone before the file is replaced under
        // them. On the first pass there is nothing to unload and the call has no effect.
        unload();
        c.spoil();
        ASSERT_TRUE(load());
        EXPECT_TRUE(ts->tables().RightsDbUnavailable);
        for (bool blocked : ts->tables().DoNotSendAreas)
            EXPECT_FALSE(blocked);
        // One warning, right after the start entry, naming the file.
        const QList<MonitorEntry> entries = entriesOfThisStart();
        QList<MonitorEntry> warnings;
        for (const MonitorEntry& e : entries) {
            if (e.Comments.contains(QLatin1String("rights database")))
                warnings << e;
        }
        // The count comes first because the checks below index warnings[0] and entries[1].
        // Comparing the two texts proves that the single warning is the entry directly after the
        // start entry, and not some later one.
        ASSERT_EQ(warnings.size(), 1);
        ASSERT_GE(entries.size(), 2);
        EXPECT_EQ(entries[1].Origin, QStringLiteral("Warning **"));
        EXPECT_EQ(entries[1].Comments, warnings[0].Comments);
        // Only the beginning and the end of the text are fixed. The reason between the brackets
        // differs with the kind of damage, so it is left unchecked.
        EXPECT_TRUE(warnings[0].Comments.startsWith(QStringLiteral("The rights database ") +
                                                    QDir::toNativeSeparators(rights) +
                                                    QStringLiteral(" could not be read (")))
            << warnings[0].Comments.toStdString();
        EXPECT_TRUE(warnings[0].Comments.endsWith(QStringLiteral("): no area is blocked")))
            << warnings[0].Comments.toStdString();
    }
}

TEST_F(MainWindowTest, WatchdogAndSmsSettingsAreFollowedAndBadOnesReported) {
    ts->userSettings().setText(QStringLiteral("useWatchDog"), QStringLiteral("0"));
    // A word where a number is expected: the start has to go on and report the setting in a single
    // monitor entry.
    ts->userSettings().setText(QStringLiteral("EnableSMS"), QStringLiteral("yes"));
    ASSERT_TRUE(load());
    // Setting useWatchDog to 0 holds back the refresh timer alone; the DTR pulse and the period
    // timer run all the same.
    EXPECT_FALSE(ts->timers().WatchDogRefresh.isActive());
    EXPECT_TRUE(ts->timers().DTRPulseTimer.isActive());
    EXPECT_TRUE(ts->timers().WatchDogPeriodTimer.isActive());
    EXPECT_TRUE(comments().filter(QStringLiteral("EnableSMS is not a number")).size() == 1);
}

TEST_F(MainWindowTest, CloseIsRefusedWhenShutdownIsForbiddenUnlessTheSystemAsks) {
    ASSERT_TRUE(load());
    ts->config().DoNotAllowShutDown = 1;
    // "x" is a marker that no saved coordinate can equal. If it is still there after the refused
    // close, nothing was written; once a close has been granted, a real position has replaced it.
    ts->userSettings().setText(QStringLiteral("LumarothTop"), QStringLiteral("x"));
    EXPECT_FALSE(window->Form_QueryUnload(Lumaroth::UserClose));
    EXPECT_EQ(boxes.texts().last(),
              QStringLiteral("Lumaroth has been configured NOT to shutdown. You may minimise Lumaroth only"));
    // A refused close saves nothing.
    EXPECT_EQ(ts->userSettings().text(QStringLiteral("LumarothTop")), QStringLiteral("x"));

    // The ban is for the operator's own close. The three other modes get through with the ban
    // still set, and SystemShutdown lets even a UserClose through.
    for (int mode : {Lumaroth::ProgramClose, Lumaroth::SessionEnd, Lumaroth::TaskManager})
        EXPECT_TRUE(window->Form_QueryUnload(mode)) << mode;
    window->SystemShutdown = true;
    EXPECT_TRUE(window->Form_QueryUnload(Lumaroth::UserClose));
    EXPECT_NE(ts->userSettings().text(QStringLiteral("LumarothTop")), QStringLiteral("x"));
}

TEST_F(MainWindowTest, ShutdownAnnouncesItselfWaitsForEnginesAndClosesTheDatabase) {
    const qint64 id = macrofix::addMacro(ts->MainDb(), QStringLiteral("long"));
    // The delay keeps the macro in its slot, so that an engine is still busy when the close is
    // requested.
    macrofix::addDelay(ts->MainDb(), id, 60);
    ASSERT_TRUE(load());
    window->show();
    services->runtime().RunMacro(QStringLiteral("long"));
    ASSERT_TRUE(waitUntil([&] { return services->runtime().busySlotCount() == 1; }));
    // Clears away the traffic of the start-up, so that the marker looked for below can only have
    // been sent after this point.
    node.clearReceived();
    // -1 means that the signal has not come. The value is checked straight after requestClose with
    // no waiting in between, so the whole shutdown, up to shutdownFinished, has to run inside that
    // call.
    int exitCode = -1;
    QObject::connect(window.get(), &Lumaroth::shutdownFinished, [&](int code) { exitCode = code; });

    window->requestClose(Lumaroth::UserClose);
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(window->shutdownStarted());
    EXPECT_EQ(services->runtime().busySlotCount(), 0);
    EXPECT_FALSE(ts->mainDbOpen());
    // The main database is closed by now, yet the monitor's entries can still be read, which is
    // how the shutdown text is checked.
    const QStringList c = comments();
    ASSERT_FALSE(c.filter(QStringLiteral("Lumaroth is ShutDown  after Up time of: ")).isEmpty());
    // "C" and the time as HHMMSS, with no sync byte and no checksum.
    const QString marker = services->net().commsSetup().StartMarker;
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^C\\d{6}$")).match(marker).hasMatch())
        << marker.toStdString();
    EXPECT_TRUE(node.received().contains(marker.toLatin1()));
    EXPECT_FALSE(window->isVisible());
}

TEST_F(MainWindowTest, ANodeLostBeforeTheShutdownIsNotOpenedAgainDuringIt) {
    ASSERT_TRUE(load());
    window->show();
    CommsSetup& setup = services->net().commsSetup();
    node.close();
    // The running reopen timer shows that the station has noticed the loss. Closing before that
    // would test an ordinary shutdown; from here on, requestClose has to stop the timer or the
    // port could be opened again halfway through.
    ASSERT_TRUE(waitUntil([&] { return setup.reopenTimer().isActive(); }));
    window->requestClose(Lumaroth::UserClose);
    EXPECT_TRUE(window->shutdownStarted());
    EXPECT_FALSE(setup.reopenTimer().isActive());
    EXPECT_FALSE(services->net().Comm1().isOpen());
}

TEST_F(MainWindowTest, TheNextStartRestoresTheWindow) {
    // The saved state is written before the start; with "2" the window has to come up maximised
    // once it is shown.
    ts->userSettings().setText(QStringLiteral("LumarothWindowState"), QStringLiteral("2"));
    ASSERT_TRUE(load());
    window->show();
    EXPECT_TRUE(window->windowState() & Qt::WindowMaximized);
    // Only the first activation restores.
    window->showNormal();
    // Called directly to stand for a later activation. The saved setting is still "2" in this
    // test, so a second restore would bring the maximised flag back.
    window->Form_Activate();
    EXPECT_FALSE(window->windowState() & Qt::WindowMaximized);
}

// A window placed by the operator comes back at the same place start after
// start, frame and all; a place saved on a screen that is no longer there
// brings the window onto the screen there is with its whole frame in sight,
// title bar and status bar, no lower than its frame needs.
TEST_F(MainWindowTest, TheWindowComesBackWhereItWasLeftAndOnTheScreenThereIs) {
    ASSERT_TRUE(load());
    window->show();
    // setGeometry places the window's own area without its frame, so 130 and 150 are the left and
    // top values expected in the settings. The size is passed on unchanged, and only the place
    // moves.
    window->setGeometry(QRect(QPoint(130, 150), window->size()));
    const QRect client = window->geometry();
    const QRect frame = window->frameGeometry();
    // The frame is not known yet when a window is placed at its start (the
    // window manager adds it later): what is kept is the window's own area.
    ASSERT_NE(frame.topLeft(), client.topLeft()) << "this platform draws no frame";
    // Each round is compared with the first placement and not with the round before. If the
    // frame's corner were saved in place of the window's, a title bar of 30 pixels would shift the
    // window by 30 on each start, and three rounds would make 90.
    for (int start = 1; start <= 3; ++start) {
        SCOPED_TRACE(start);
        // Form_QueryUnload is called on its own because it saves the position without the rest of
        // the shutdown, which would close the main database.
        ASSERT_TRUE(window->Form_QueryUnload(Lumaroth::UserClose));
        EXPECT_EQ(ts->userSettings().text(QStringLiteral("LumarothLeft")), QString::number(client.left()));
        EXPECT_EQ(ts->userSettings().text(QStringLiteral("LumarothTop")), QString::number(client.top()));
        unload();
        ASSERT_TRUE(load());
        window->show();
        EXPECT_EQ(window->geometry(), client);
        EXPECT_EQ(window->frameGeometry(), frame);
    }

    struct Case {
        const char* name;
        int left, top;
        bool atTop, atBottom;
    };
    // The flags name the edge of the screen that the frame has to touch after the correction. A
    // top of 0 counts as too high, since it is the window's own area that starts there and the
    // title bar would lie above the screen; the window has to move down by just the height of that
    // bar.
    const Case cases[] = {{"far left, above", -4000, -3000, true, false},
                          {"far right, below", 9000, 7000, false, true},
                          {"just above the top", 200, 0, true, false},
                          {"a little too low", 100, 9999, false, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Unloading comes before the settings are written, so that nothing of the old window can
        // overwrite the spoiled position, and the next start is the first to read it.
        unload();
        ts->userSettings().setText(QStringLiteral("LumarothLeft"), QString::number(c.left));
        ts->userSettings().setText(QStringLiteral("LumarothTop"), QString::number(c.top));
        ASSERT_TRUE(load());
        window->show();
        // The available geometry leaves out panels and task bars. It is compared with the frame,
        // not with the window's own area, so a title bar hanging over the edge counts as out of
        // sight.
        const QRect area = window->screen()->availableGeometry();
        const QRect placed = window->frameGeometry();
        EXPECT_TRUE(area.contains(placed))
            << placed.x() << "," << placed.y() << " " << placed.width() << "x" << placed.height();
        if (c.atTop) {
            EXPECT_EQ(placed.top(), area.top());
        }
        if (c.atBottom) {
            EXPECT_EQ(placed.bottom(), area.bottom());
        }
        EXPECT_TRUE(area.contains(window->menuBar()->mapToGlobal(QPoint(0, 0))));
        // The last pixel of a bar lies one below its width and height: in a bar 800 wide it is at
        // 799. Without the subtraction the point would fall just outside the bar and miss the
        // screen when the bar ends flush with the edge.
        EXPECT_TRUE(area.contains(window->statusBar()->mapToGlobal(
            QPoint(window->statusBar()->width() - 1, window->statusBar()->height() - 1))));
    }
}

// A first start on a screen smaller than the window (a small screen, or a
// scaled one) fits the window to it, its status bar in sight.
TEST_F(MainWindowTest, AWindowLargerThanTheScreenIsFittedToItAtTheFirstStart) {
    // Empty position and state settings stand for a station that has not saved any yet.
    for (const char* key : {"LumarothLeft", "LumarothTop", "LumarothWindowState"})
        ts->userSettings().setText(QString::fromLatin1(key), QString());
    ASSERT_TRUE(load());
    const QRect area = window->screen()->availableGeometry();
    // The size is set between loading and showing, so the fitting has to happen when the window is
    // shown. It is derived from the screen at hand: an area of 1024 by 768 gives a window of 1324
    // by 968, too large in both directions on any machine.
    window->resize(area.width() + 300, area.height() + 200);
    window->show();
    const QRect placed = window->frameGeometry();
    EXPECT_TRUE(area.contains(placed))
        << placed.x() << "," << placed.y() << " " << placed.width() << "x" << placed.height();
    EXPECT_TRUE(area.contains(window->statusBar()->mapToGlobal(
        QPoint(window->statusBar()->width() - 1, window->statusBar()->height() - 1))));
}

// Every menu of the bar and every entry opens with its own Alt letter.
TEST_F(MainWindowTest, EveryMenuAndEntryHasAMnemonicOfItsOwn) {
    ASSERT_TRUE(load());
    const QList<QAction*> bar = window->menuBar()->actions();
    EXPECT_GE(bar.size(), 6);
    // An entry without a menu ends the test with its own text in the message, before the list goes
    // to the mnemonic check.
    for (QAction* top : bar)
        ASSERT_NE(top->menu(), nullptr) << top->text().toStdString();
    expectMnemonics(bar, QStringLiteral("menu bar"));
    // The desktop's own keys.
    EXPECT_EQ(window->findChild<QAction*>(QStringLiteral("Exit"))->shortcut(),
              QKeySequence(QKeySequence::Quit));
    // The shortcuts are compared with Qt's standard keys and not with fixed ones, because the
    // bindings depend on the platform.
    EXPECT_EQ(window->findChild<QAction*>(QStringLiteral("Contents"))->shortcut(),
              QKeySequence(QKeySequence::HelpContents));
}

// Tab goes down each column of the panel and then to the script box.
TEST_F(MainWindowTest, TabWalksThePanelInItsOrder) {
    ASSERT_TRUE(load());
    window->show();
    // Qt's focus chain is a ring over the widgets of the window, including those that Tab passes
    // by. The walk skips whatever does not take focus by Tab, is hidden or is disabled, and ends
    // at its starting point if nothing else qualifies, so it cannot run forever.
    const auto nextTabStop = [](QWidget* from) {
        QWidget* w = from->nextInFocusChain();
        while (w != from && (!(w->focusPolicy() & Qt::TabFocus) || !w->isVisible() || !w->isEnabled()))
            w = w->nextInFocusChain();
        return w;
    };
    QList<QWidget*> expected;
    // Hidden buttons are left out because Tab passes them by as well. The minimum of 8 below keeps
    // the test from passing with hardly any button on show.
    for (int i = 1; i <= 24; ++i)
        if (window->Command1(i)->isVisible())
            expected << window->Command1(i);
    ASSERT_GE(expected.size(), 8);
    expected << window->findChild<QWidget*>(QStringLiteral("Text1"))
             << window->findChild<QWidget*>(QStringLiteral("executescriptbutton"));
    // Neighbours are compared in pairs, so the last entry serves only as a target. The pairs
    // include the step from the last visible button to the text box and from there to the script
    // button.
    for (qsizetype i = 0; i + 1 < expected.size(); ++i)
        EXPECT_EQ(nextTabStop(expected[i]), expected[i + 1]) << expected[i]->objectName().toStdString();
}

TEST_F(MainWindowTest, ScriptsReachTheStationThroughLrOnly) {
    ASSERT_TRUE(load());
    // The start-up's own "startup" has left the cue first.
    ASSERT_TRUE(waitUntil([&] { return services->runtime().MacrosCueListbox().isEmpty(); }));
    EXPECT_TRUE(window->runScript(QStringLiteral("function main() { lr.RunMacro('x'); }")));
    // The cue was empty before the script ran and is read again without waiting, so the name the
    // script queued is the only one on it.
    EXPECT_EQ(services->runtime().MacrosCueListbox(), QStringList{QStringLiteral("x")});
    // A script reports a failed condition by throwing, and an uncaught error makes runScript
    // return false.
    EXPECT_TRUE(window->runScript(QStringLiteral("function main() { if (lr.PathtoDB.length == 0) throw 1; "
                                                 "if (lr.M1 !== '') throw 2; }")));
    // Nothing of the window but its public members.
    boxes.clear();
    // QWidget has a close slot that a script could call if it were handed the window itself. The
    // failure shows that the script's object does not pass it on.
    EXPECT_FALSE(window->runScript(QStringLiteral("function main() { lr.close(); }")));
    EXPECT_FALSE(window->runScript(QStringLiteral("function main() {\n  nosuch();\n}")));
    // The two failing scripts give one box each, so index 1 belongs to the second. Its unknown
    // function stands on the second line of the script text, and the message has to name that
    // line.
    ASSERT_EQ(boxes.shown().size(), 2);
    EXPECT_TRUE(boxes.texts().at(1).startsWith(QStringLiteral("Scripting error at line 2: ReferenceError")));
    EXPECT_EQ(boxes.shown().at(1).icon, QMessageBox::Information);
}

TEST_F(MainWindowTest, PanelButtonsRunTheirMacros) {
    const qint64 id = macrofix::addMacro(ts->MainDb(), QStringLiteral("Lobby On"));
    exec(ts->MainDb(),
         QStringLiteral("INSERT INTO Buttons (ButtonIndex, Buttonlabel, Macro_ID) VALUES (3, 'Lobby', ?)"),
         {id});
    ASSERT_TRUE(load());
    EXPECT_EQ(window->Command1(3)->text(), QStringLiteral("Lobby"));
    ASSERT_TRUE(waitUntil([&] { return services->runtime().MacrosCueListbox().isEmpty(); }));
    // The button's row refers to the macro by its id, while the cue lists names, so this also
    // checks the lookup from one to the other. Button 4 got no row here and has to answer with a
    // message.
    window->Command1_Click(3);
    EXPECT_EQ(services->runtime().MacrosCueListbox(), QStringList{QStringLiteral("Lobby On")});
    window->Command1_Click(4);
    EXPECT_EQ(boxes.texts().last(), QStringLiteral("you have not assigned a starting macro to this button"));
}

// The start-up as the operator and the station's neighbours see it: at every
// progress text of the title window and at every call into the upper
// subsystems, the steps newly done are noted, so the steps and the progress
// texts come out in the order in which they ran.
TEST_F(MainWindowTest, StartUpRunsItsStepsInOrder) {
    // One row for each loader, so that each leaves its trace.
    {
        const QString name = db::uniqueConnectionName(QStringLiteral("rights-test"));
        ASSERT_TRUE(db::open(ts->folder().rightsPath(), name));
        exec(QSqlDatabase::database(name), QStringLiteral("INSERT INTO DoNotSendArea (Area) VALUES (7)"));
        db::close(name);
    }
    const QSqlDatabase db = ts->MainDb();
    const qint64 lobby = macrofix::addMacro(db, QStringLiteral("Lobby On"));
    const qint64 code = macrofix::addCustomCode(db, QStringLiteral("Scene"), macrofix::presetPacket(20));
    // The 25 turns up again in the first progress text expected below.
    exec(db, QStringLiteral("UPDATE Config SET LoadFromMonitorLog = 25"));
    exec(db, QStringLiteral("INSERT INTO AreaNames (Area, AreaName) VALUES (5, 'Hall')"));
    exec(db,
         QStringLiteral("INSERT INTO Buttons (ButtonIndex, Buttonlabel, Macro_ID) VALUES (3, 'Lobby', ?)"),
         {lobby});
    exec(db, QStringLiteral("INSERT INTO ButtonMultiState (ButtonIndex, Area, Preset) VALUES (1, 9, 2)"));
    exec(db, QStringLiteral("INSERT INTO PlanAreaColours (Area) VALUES (11)"));
    exec(db, QStringLiteral(
                 "INSERT INTO Sensors (SensorBoxNum, SensorDesc, LogthisSensor) VALUES (4, 'Atrium', 1)"));
    exec(db, QStringLiteral("INSERT INTO Events (EventName, Area, Preset, Macro_ID) VALUES ('e', 12, 3, ?)"),
         {lobby});
    exec(db, QStringLiteral("INSERT INTO Events (EventName, Macro_ID, CustomCode_ID) VALUES ('c', ?, ?)"),
         {lobby, code});
    exec(db, QStringLiteral("INSERT INTO ProjectName (ProjectName) VALUES ('Town Hall')"));
    ts->userSettings().setText(QStringLiteral("useWatchDog"), QStringLiteral("1"));
    ts->userSettings().setText(QStringLiteral("EnableSMS"), QStringLiteral("1"));
    // A level is planted here because an untouched table could not show that the start resets it;
    // the matching step waits for -1.
    ts->tables().channelLevel(1, 1) = 0x40;
    const int versionsBefore = rowCount(db, QStringLiteral("VersionHistory"));

    // load() is not used here because the recorders have to be attached after the objects are
    // built and before Form_Load runs.
    services = std::make_unique<StationServices>(ts.station());
    window = std::make_unique<Lumaroth>(ts.station(), *services);
    StationTimers& timers = ts->timers();
    MacroRuntime& runtime = services->runtime();
    // A queued macro may already have left the cue when the next event is noted. The monitor
    // entries are searched as well, so that the step is not missed.
    const auto macroSeen = [&](const QString& macro) {
        if (runtime.MacrosCueListbox().contains(macro))
            return true;
        for (const MonitorEntry& e : ts->monitor().entries()) {
            if (e.Macro == macro)
                return true;
        }
        return false;
    };
    struct Step {
        const char* name;
        std::function<bool()> done;
    };
    // Each step has a probe for a lasting trace that is absent before the start and present after
    // the step. The order of this table matters too: steps that finish between the same two events
    // are noted in table order.
    const Step steps[] = {
        {"rights read", [&] { return ts->tables().DoNotSendAreas[7]; }},
        {"channel levels unreported", [&] { return ts->tables().channelLevel(1, 1) == -1; }},
        {"version label",
         [&] { return window->findChild<QLabel*>(QStringLiteral("versionlabel"))->text() == versionText(); }},
        {"start entry", [&] { return comments().contains(QStringLiteral("Lumaroth has started")); }},
        {"comms method", [&] { return window->findChild<QAction*>(QStringLiteral("Comport"))->isChecked(); }},
        {"startup queued", [&] { return macroSeen(QStringLiteral("startup")); }},
        {"names", [&] { return ts->tables().AreaNamesArray[5] == QLatin1String("Hall"); }},
        {"button labels", [&] { return window->Command1(3)->text() == QLatin1String("Lobby"); }},
        {"button changes", [&] { return ts->tables().MultiStateTriggers(9, 2); }},
        {"indicator changes", [&] { return ts->tables().AreaHasPlanColours[11]; }},
        {"sensors", [&] { return ts->tables().SensorstoLogCount == 1; }},
        {"area/preset events", [&] { return !ts->tables().AreaPresetEvents(12, 3).isEmpty(); }},
        {"custom code events", [&] { return !ts->tables().CustomCodeEvents.isEmpty(); }},
        {"plan folder traced",
         [&] {
             return ts->debugLog().lines().contains(QStringLiteral("Create \\Planview Drawings Folder"));
         }},
        {"title window gone", [&] { return !ts->hasTitleForm(); }},
        {"version recorded",
         [&] { return rowCount(db, QStringLiteral("VersionHistory")) == versionsBefore + 1; }},
        {"DCache", [&] { return QDir(ts.path(QStringLiteral("DCache"))).exists(); }},
        {"start time", [&] { return window->startTime().isValid(); }},
        {"watchdog refresh",
         [&] { return timers.WatchDogRefresh.isActive() && timers.WatchDogRefresh.interval() == 2000; }},
        {"caption", [&] { return window->windowTitle() == QLatin1String("Lumaroth - Town Hall"); }},
        {"line pulses",
         [&] { return timers.WatchDogPeriodTimer.isActive() && timers.DTRPulseTimer.isActive(); }},
    };
    QStringList trace;
    std::vector<bool> noted(std::size(steps), false);
    // Finished steps are written down ahead of the event that revealed them, so a step stands in
    // the trace between the text before it and the text after it. The noted flags keep a step from
    // being listed twice, and an empty event collects steps without adding a line.
    const auto note = [&](const QString& event) {
        for (size_t i = 0; i < std::size(steps); ++i) {
            if (!noted[i] && steps[i].done()) {
                noted[i] = true;
                trace << QString::fromLatin1(steps[i].name);
            }
        }
        if (!event.isEmpty())
            trace << event;
    };
    // The title window is up before the main window loads, as at a real start.
    QObject::connect(ts.windows().titleForm(), &TitleForm::progressChanged, note);
    // A probe that is already true here would prove nothing about the start, so the trace has to
    // be empty before Form_Load.
    note(QString());
    ASSERT_TRUE(trace.isEmpty()) << "done before the start: "
                                 << trace.join(QLatin1String(", ")).toStdString();
    // These hooks are filled with recorders, so the calls into the upper subsystems leave their
    // names in the trace at the moment they are made.
    services->RunDueSchedules = [&] { note(QStringLiteral("RunDueSchedules")); };
    services->registerReminders = [&] { note(QStringLiteral("registerReminders")); };
    services->showSmsWindow = [&] { note(QStringLiteral("showSmsWindow")); };

    ASSERT_TRUE(window->Form_Load());
    // No event follows the last steps, from "version recorded" on, so a final empty note has to
    // collect them.
    note(QString());

    // Progress texts and step names are mixed in one list: a "Loading..." line is followed by the
    // step it announces, where the table has a probe for it. "Loading...Permissions" has none, so
    // the next progress text follows at once.
    const QStringList expected = {
        "rights read",
        "channel levels unreported",
        "version label",
        "Loading...MonitorLog (25 max rec)",
        "start entry",
        "Loading...Comms",
        "comms method",
        "Comms Problem - retrying", // the serial set-up's own text before it opens the port
        "Loading...Cuerunner",
        "startup queued",
        "Loading...Area and Preset Names",
        "names",
        "Loading...Permissions",
        "Loading...Button Labels",
        "button labels",
        "Loading...Button Changes",
        "button changes",
        "Loading...Indicator Changes",
        "indicator changes",
        "RunDueSchedules",
        "Loading...Sensor Log",
        "sensors",
        "Loading...Area/Preset Events",
        "area/preset events",
        "Loading...Custom Code Events",
        "custom code events",
        "plan folder traced",
        "title window gone",
        "registerReminders",
        "showSmsWindow",
        "version recorded",
        "DCache",
        "start time",
        "watchdog refresh",
        "caption",
        "line pulses",
    };
    EXPECT_EQ(trace.join(QLatin1Char('\n')).toStdString(), expected.join(QLatin1Char('\n')).toStdString());
    // The pattern is anchored at the start of the line and leaves out "Comms Problem - retrying",
    // which is a progress text but not one of the eleven loading steps.
    EXPECT_EQ(trace.filter(QRegularExpression(QStringLiteral("^Loading\\.\\.\\."))).size(), 11);
    EXPECT_TRUE(boxes.shown().isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
}

TEST_F(MainWindowTest, TheToolbarHasItsSixKeysInOrder) {
    // Form_Load is not run, so the toolbar has to be complete once the window is constructed.
    services = std::make_unique<StationServices>(ts.station());
    window = std::make_unique<Lumaroth>(ts.station(), *services);
    const QStringList keys = {"DirectControl", "LightLevels", "PlanView", "Macros", "Monitor", "Scheduler"};
    QStringList names;
    QStringList tips;
    for (QAction* a : window->findChild<QToolBar*>(QStringLiteral("Toolbar1"))->actions()) {
        names << a->objectName();
        tips << a->toolTip();
        EXPECT_FALSE(a->icon().isNull()) << a->objectName().toStdString();
    }
    EXPECT_EQ(names, keys);
    EXPECT_EQ(tips, keys);
}

TEST_F(MainWindowTest, ALaterStartTracesNoFolderAndAStationWithoutProjectNameIsPlainLumaroth) {
    const QString trace = QStringLiteral("Create \\Planview Drawings Folder");
    ASSERT_TRUE(load());
    EXPECT_EQ(ts->debugLog().lines().count(trace), 1);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Lumaroth"));

    // Window and services refer to the station, so they go before it is restarted.
    unload();
    ts.restart();
    ASSERT_TRUE(ts.prepareDatabases());
    ASSERT_TRUE(load());
    EXPECT_TRUE(QDir(ts.path(QStringLiteral("Planview Drawings"))).exists());
    // The trace line is tied to the creation of the folder. The second start finds the folder of
    // the first in place and has nothing to report.
    EXPECT_EQ(ts->debugLog().lines().count(trace), 0);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Lumaroth"));
    // One row for each of the two starts shows that the restart went on with the same database.
    EXPECT_EQ(rowCount(ts->MainDb(), QStringLiteral("VersionHistory")), 2);
}

TEST_F(MainWindowTest, ButtonChangesLoadTheirTriggersAndWarnOfEachBadRow) {
    ASSERT_TRUE(load());
    const QSqlDatabase db = ts->MainDb();
    const QByteArray packet = macrofix::presetPacket(20);
    const qint64 code = macrofix::addCustomCode(db, QStringLiteral("Scene"), packet);
    struct Row {
        QVariant area, preset, customCode;
        const char* warning; // nullptr: the row loads
    };
    // An invalid QVariant is bound as SQL NULL, which is how a row leaves a column out.
    const QVariant none;
    // Areas and presets run from 0 to 255. A value outside, a text or a fraction gets the row
    // skipped, and the warning quotes it as stored: 2.5 is not rounded to 2. A missing preset
    // beside a given area is reported as Null. With a custom code present the area may be missing,
    // and a preset of 7 without an area then adds no trigger.
    const Row rows[] = {
        {9, 2, none, nullptr},
        {0, 255, none, nullptr}, // both ends of the table
        {none, none, code, nullptr},
        {none, 7, code, nullptr}, // no area: a preset alone is no trigger
        {256, 1, none, "area 256 out of range"},
        {-1, 1, none, "area -1 out of range"},
        {QStringLiteral("x"), 1, none, "area x out of range"},
        {2.5, 1, none, "area 2.5 out of range"},
        {4, 256, none, "preset 256 out of range"},
        {4, none, none, "preset Null out of range"},
        {none, none, 999, "custom code 999 missing"},
    };
    // Gives the rows the button numbers 1 to 11, so no two share a button.
    int index = 1;
    for (const Row& r : rows)
        exec(db,
             QStringLiteral("INSERT INTO ButtonMultiState (ButtonIndex, Area, Preset, CustomCode_ID) "
                            "VALUES (?, ?, ?, ?)"),
             {index++, r.area, r.preset, r.customCode});
    // Drops the entries of the start-up, so that the warnings found below come from the direct
    // call that follows.
    ts->monitor().clear();

    window->GetButtonChanges();
    int triggers = 0;
    // All 65,536 pairs are counted, not just the expected ones. If area 256 wrapped round to 0,
    // the pair (0, 1) would be set and the count would be 3.
    for (int area = 0; area <= 255; ++area) {
        for (int preset = 0; preset <= 255; ++preset)
            triggers += ts->tables().MultiStateTriggers(area, preset) ? 1 : 0;
    }
    EXPECT_EQ(triggers, 2);
    EXPECT_TRUE(ts->tables().MultiStateTriggers(9, 2));
    EXPECT_TRUE(ts->tables().MultiStateTriggers(0, 255));
    // Two rows name the same custom code, and the set holds its key once. The key is built from
    // the hex text of the code's packet, not from its id.
    EXPECT_EQ(ts->tables().MultiStateCustomCodes, QSet<QString>{customCodeKey(packet::RS232HexText(packet))});

    QStringList warned;
    // The station's own entries (its readiness, say) may come in meanwhile on a slow machine.
    for (const MonitorEntry& e : ts->monitor().entries()) {
        if (!e.Comments.startsWith(QLatin1String("ButtonMultiState")))
            continue;
        EXPECT_EQ(e.Origin, QStringLiteral("Warning **")) << e.Comments.toStdString();
        warned << e.Comments;
    }
    QStringList wanted;
    for (const Row& r : rows) {
        if (r.warning)
            wanted << QStringLiteral("ButtonMultiState: %1, row skipped").arg(QLatin1String(r.warning));
    }
    // Both lists are sorted because the order of the warnings is not part of the check. Duplicates
    // stay in, so a row that warned twice would still be noticed.
    warned.sort();
    wanted.sort();
    EXPECT_EQ(warned, wanted);
}

TEST(ShutdownText, WritesWholeHoursAndMinutesWithTwoDigits) {
    // 7,500 seconds give 2 hours and 5 minutes. Seconds left over are dropped, so 30 of them read
    // as 00 minutes, and hours are not turned into days: 125 keeps its three digits.
    struct Case {
        qint64 seconds;
        const char* text;
    } cases[] = {
        {2 * 3600 + 5 * 60, "02 hrs, 05 mins"}, {30, "00 hrs, 00 mins"}, {125 * 3600, "125 hrs, 00 mins"}};
    for (const Case& c : cases)
        EXPECT_EQ(Lumaroth::upTimeText(c.seconds),
                  QStringLiteral("Lumaroth is ShutDown  after Up time of: ") + QString::fromLatin1(c.text));
}

TEST(StatusRequest, OnlyTheServerMethodSendsOneAtStart) {
    struct Case {
        bool server;
        int requests;
        const char* checkedItem;
    };
    for (const Case& c : {Case{true, 1, "tcp"}, Case{false, 0, "Comport"}}) {
        SCOPED_TRACE(c.checkedItem);
        TempStation ts;
        ASSERT_TRUE(ts.prepareDatabases());
        PtyNode node;
        FakeServer server;
        // The fake server's port is known only once the server exists, so the setting is written
        // after it and before the window loads.
        ts->userSettings().setText(QStringLiteral("PrimaryServerPort"), QString::number(server.port()));
        ts->userSettings().setText(QStringLiteral("PrimaryLocalPort"),
                                   QString::number(FakeServer::freePort()));
        // Both ways are configured; only the method chosen differs.
        exec(ts->MainDb(),
             QStringLiteral("UPDATE Comms SET useTCP = ?, hostname = '127.0.0.1', secondaryhostname = '', "
                            "comport = ?"),
             {c.server ? 1 : 0, node.devicePath()});
        MessageRecorder boxes;
        StationServices services(ts.station());
        Lumaroth window(ts.station(), services);
        ASSERT_TRUE(window.Form_Load());
        if (c.requests > 0) {
            ASSERT_TRUE(waitUntil(
                [&] { return !server.receivedStartingWith("Area Preset Status Request").isEmpty(); }));
        }
        // Gives an unwanted request time to arrive: a second one with the server method, or any at
        // all with the serial one, where nothing else is waited for.
        spinFor(100);
        EXPECT_EQ(server.receivedStartingWith("Area Preset Status Request").size(), c.requests);
        EXPECT_TRUE(window.findChild<QAction*>(QString::fromLatin1(c.checkedItem))->isChecked());
        ts->timers().stopAll();
    }
}

// A server named by a host name that takes 2 s to resolve: what the start-up
// sends meanwhile (poll, version request, status request, the "startup"
// macro's messages) reaches the server once the address is known, in order.
TEST(ServerNamedByHost, TheStartUpTrafficLeavesOnceTheNameIsKnown) {
    TempStation ts;
    ASSERT_TRUE(ts.prepareDatabases());
    FakeServer server;
    server.setAutoReply("OK");
    ts->userSettings().setText(QStringLiteral("PrimaryServerPort"), QString::number(server.port()));
    ts->userSettings().setText(QStringLiteral("PrimaryLocalPort"), QString::number(FakeServer::freePort()));
    exec(ts->MainDb(), QStringLiteral("UPDATE Comms SET useTCP = 1, hostname = 'lighting-server.example', "
                                      "secondaryhostname = ''"));
    ts->userSettings().setText(QStringLiteral("LRTCPIPLocalIP"), QStringLiteral("127.0.0.1"));
    const qint64 startup = macrofix::addMacro(ts->MainDb(), QStringLiteral("startup"));
    const QByteArray first = macrofix::presetPacket(5);
    const QByteArray second = macrofix::presetPacket(6, 1);
    macrofix::addLighting(ts->MainDb(), startup, first);
    macrofix::addLighting(ts->MainDb(), startup, second);

    MessageRecorder boxes;
    StationServices services(ts.station());
    // Replaces the name lookup by one that answers after 2 seconds through the event loop, so the
    // start-up carries on in the meantime. The callback is copied into the timer's lambda because
    // it has to outlive this call, and the timer is tied to the link object so that it cannot fire
    // after that is gone.
    services.net().server().setResolver(
        [&](const QString&, std::function<void(const QList<QHostAddress>&)> found) {
            QTimer::singleShot(2000, &services.net(),
                               [found] { found({QHostAddress(QHostAddress::LocalHost)}); });
        });
    Lumaroth window(ts.station(), services);
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(window.Form_Load());
    // A macro's packet travels to the server between two text marks. The comparison covers the
    // start of the datagram, so anything after the end mark is ignored.
    const auto wrapped = [](const QByteArray& datagram, const QByteArray& packet) {
        return datagram.startsWith("RS232:" + packet + "ENDRS232");
    };
    // Waits for the status request and the second lighting packet together, since either may come
    // last. The text after the assertion is put together only on failure and lists what did arrive
    // in hex.
    ASSERT_TRUE(waitUntil(
        [&] {
            const QList<QByteArray> got = server.received();
            return !server.receivedStartingWith("Area Preset Status Request").isEmpty() &&
                   std::any_of(got.begin(), got.end(),
                               [&](const QByteArray& d) { return wrapped(d, second); });
        },
        8000))
        << [&] {
               QStringList texts;
               for (const QByteArray& d : server.received())
                   texts << QString::fromLatin1(d.toHex(' '));
               return texts.join(QLatin1Char('\n')).toStdString();
           }();
    // Qt uses a coarse timer for an interval of 2000 ms, and such a timer may fire up to 5 percent
    // early, that is 100 ms, hence 1900.
    EXPECT_GE(clock.elapsed(), 1900);
    const QList<QByteArray> got = server.received();
    // Five is the poll, the version request, the status request and the two lighting packets; the
    // check also guards the two index accesses below.
    ASSERT_GE(got.size(), 5);
    EXPECT_TRUE(got[0].startsWith("POLL: "));
    EXPECT_TRUE(got[1].startsWith("COMMAND:REQUESTLUMARSERVERVERSION"));
    // Gives the position of the first match, or the size of the list when there is none. A missing
    // first packet would therefore come out behind the second and fail the comparison.
    const auto at = [&](const std::function<bool(const QByteArray&)>& match) {
        return std::find_if(got.begin(), got.end(), match) - got.begin();
    };
    const auto firstAt = at([&](const QByteArray& d) { return wrapped(d, first); });
    const auto secondAt = at([&](const QByteArray& d) { return wrapped(d, second); });
    const auto statusAt = at([](const QByteArray& d) { return d == "Area Preset Status Request"; });
    EXPECT_LT(firstAt, secondAt);
    EXPECT_LT(statusAt, got.size());
    EXPECT_EQ(server.receivedStartingWith("Area Preset Status Request").size(), 1);
    // The primary was never given up for lost while its name was looked up.
    EXPECT_TRUE(services.net().server().PrimaryServerConnected);
    EXPECT_TRUE(boxes.shown().isEmpty());
    ts->timers().stopAll();
}

TEST(MainDatabase, AFileThatCannotBeOpenedEndsTheStartWithACriticalMessage) {
    enum Kind { Damaged, Empty, Locked };
    for (const Kind kind : {Damaged, Empty, Locked}) {
        const bool locked = kind == Locked;
        SCOPED_TRACE(kind == Locked ? "opened exclusively elsewhere" : kind == Empty ? "empty" : "damaged");
        TempStation ts;
        ASSERT_TRUE(ts.prepareDatabases());
        // The station's own connection has to be closed before the file is locked or overwritten;
        // Form_Load then has to open it afresh.
        ts->closeMainDb();
        const QString other = db::uniqueConnectionName(QStringLiteral("other-program"));
        if (locked) {
            // Another program holds the file exclusively for the whole start.
            QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), other);
            holder.setDatabaseName(ts->PathtoDB());
            ASSERT_TRUE(holder.open());
            // The lock lasts beyond this block: the handle goes out of scope, but Qt keeps the
            // connection open under its name until it is closed further down.
            exec(holder, QStringLiteral("BEGIN EXCLUSIVE"));
        } else {
            // An empty file opens as an empty database; it is no more the
            // station's database than a file of garbage.
            QFile file(ts->PathtoDB());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
            // For the empty case nothing is written, and the truncation above leaves a file of
            // zero bytes.
            if (kind == Damaged)
                file.write(QByteArray(8192, '\x5A'));
        }
        {
            // Window and services live in their own block, so they are gone before the lock is
            // released and before the station itself is destroyed.
            MessageRecorder boxes;
            StationServices services(ts.station());
            Lumaroth window(ts.station(), services);
            EXPECT_FALSE(window.Form_Load());
            ASSERT_EQ(boxes.shown().size(), 1);
            EXPECT_EQ(boxes.shown().first().icon, QMessageBox::Critical);
            const QString exclusive =
                QStringLiteral("The Microsoft Jet database engine cannot open the file ") + ts->PathtoDB() +
                QStringLiteral(".  It is already opened exclusively by another user, or you need permission "
                               "to view its data.");
            // The message about exclusive use belongs to the locked file alone. The other two
            // cases must name the file as well but with a different text, so that a damaged
            // database is not reported as one in use.
            if (locked) {
                EXPECT_EQ(boxes.texts().first(), exclusive);
            } else {
                EXPECT_TRUE(boxes.texts().first().contains(ts->PathtoDB()));
                EXPECT_NE(boxes.texts().first(), exclusive);
            }
            // Nothing is logged and the window is never shown.
            EXPECT_TRUE(ts->monitor().entries().isEmpty());
            EXPECT_FALSE(window.isVisible());
            ts->timers().stopAll();
        }
        if (locked) {
            {
                // The second argument keeps Qt from opening the connection anew; the lookup is for
                // the one that still holds the lock. The inner block drops the handle before the
                // connection is removed.
                QSqlDatabase holder = QSqlDatabase::database(other, false);
                exec(holder, QStringLiteral("ROLLBACK"));
                holder.close();
            }
            QSqlDatabase::removeDatabase(other);
        }
    }
}
