/*
 * Starts a station on temporary databases with a pseudo-terminal as its serial port, then drives
 * the real window through its menus and forms. One fixture covers the untouched station and a
 * database with changed settings; a separate test checks panel sizes case by case. Settings are
 * written to Config before the start that must read them, and results are read from the widgets
 * or, after a restart, from the main database. Databases must be prepared before a StationWindow
 * is built and loaded.
 */
#include "app/StationWindow.h"
#include "config/ConfigForm.h"
#include "config/Configuration.h"
#include "controls/Lumaroth.h"
#include "controls/StationServices.h"
#include "core/Station.h"
#include "macros/editor/MacroEditor.h"
#include "netlink/NetLink.h"
#include "support/MessageRecorder.h"
#include "support/PtyNode.h"
#include "support/SqlExec.h"
#include "support/TempStation.h"
#include "support/WaitUntil.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlQuery>
#include <QToolBar>
#include <gtest/gtest.h>

namespace {

// A failed statement and an empty result both give an invalid QVariant, whose toString() is empty,
// so a comparison with a device path fails instead of reading a row that isn't there.
QVariant value(const QSqlDatabase& db, const QString& sql) {
    QSqlQuery q(db);
    if (!q.exec(sql) || !q.next())
        return {};
    return q.value(0);
}

// The station as an installer first meets it: the blank templates, nothing
// changed but the serial port, which is a pseudo-terminal PC node.
class FreshStationTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without a
        // port.
        ASSERT_TRUE(node.isOpen());
        ASSERT_TRUE(ts.prepareDatabasesOnPort(node.devicePath()));
    }

    // Members are destroyed in reverse order, so the pseudo-terminal outlives the station that
    // uses it.
    PtyNode node;
    TempStation ts;
    MessageRecorder boxes;
};

TEST_F(FreshStationTest, EveryCommandIsOfferedAndAPseudoTerminalCanBeTypedAsThePort) {
    {
        // The inner block destroys the window before ts.restart() runs below.
        StationWindow station(ts.station());
        ASSERT_TRUE(station.load());
        Lumaroth* window = station.window();
        station.configuration()->setComPortPrefix(ts.path(QStringLiteral("noports/ttyS")));

        // Every entry the menus show can be chosen, and every toolbar button.
        int shown = 0;
        for (QAction* top : window->menuBar()->actions()) {
            if (!top->menu() || !top->isVisible())
                continue;
            // Submenus are not descended into: an entry that opens one counts once, by its own
            // action.
            for (QAction* a : top->menu()->actions()) {
                if (a->isSeparator() || !a->isVisible())
                    continue;
                ++shown;
                EXPECT_TRUE(a->isEnabled()) << a->objectName().toStdString();
            }
        }
        // Without this floor, hidden or empty menus would let the loop pass with nothing checked.
        EXPECT_GE(shown, 20);
        auto* toolbar = window->findChild<QToolBar*>(QStringLiteral("Toolbar1"));
        ASSERT_NE(toolbar, nullptr);
        EXPECT_TRUE(toolbar->isVisible());
        for (QAction* key : toolbar->actions())
            EXPECT_TRUE(key->isEnabled()) << key->objectName().toStdString();
        // The full panel, and its buttons may be edited.
        EXPECT_EQ(window->ButtonCount(), 24);
        EXPECT_TRUE(window->CanEditButtons());
        for (int i = 1; i <= 24; ++i)
            EXPECT_TRUE(window->Command1(i)->isVisible()) << i;
        // Every step kind of the macro editor.
        MacroForm* editor = station.macroEditor()->macroForm();
        auto* pages = editor->findChild<QTabWidget*>(QStringLiteral("SelectionTab"));
        ASSERT_NE(pages, nullptr);
        for (int page = 0; page < pages->count(); ++page)
            EXPECT_TRUE(pages->isTabEnabled(page)) << page;

        // The comms page shows the node's line and takes it typed anew.
        window->findChild<QAction*>(QStringLiteral("Config"))->trigger();
        ConfigForm* form = station.configuration()->configForm();
        form->findChild<QPushButton*>(QStringLiteral("PWDokButton"))->click();
        // Nothing is typed before the click, so the gate has to open as it stands; the steps below
        // need it open.
        ASSERT_TRUE(form->gateOpen());
        auto* ports = form->findChild<QComboBox*>(QStringLiteral("ComPortCombo"));
        ASSERT_NE(ports, nullptr);
        EXPECT_EQ(ports->currentText(), node.devicePath());
        ASSERT_TRUE(ports->isEditable());
        // The combo already shows the node's path. Clearing the selection first makes the typed
        // text, not the chosen item, the source of the saved port.
        ports->setCurrentIndex(-1);
        ports->lineEdit()->setText(node.devicePath());
        // The -1 tells a signal that never came from a clean exit with 0. The signal has to arrive
        // before the click returns, because the check follows at once.
        int exitCode = -1;
        QObject::connect(window, &Lumaroth::shutdownFinished, [&](int code) { exitCode = code; });
        form->findChild<QPushButton*>(QStringLiteral("OkButton"))->click();
        EXPECT_EQ(exitCode, 0) << boxes.texts().join(QLatin1Char('\n')).toStdString();
    }
    // The next start finds the typed device.
    ts.restart();
    // No port is passed this time, so the path read back is not one handed to this call.
    ASSERT_TRUE(ts.prepareDatabases());
    EXPECT_EQ(value(ts->MainDb(), QStringLiteral("SELECT comport FROM Comms")).toString(), node.devicePath());
}

// An older database keeps the settings its administrator chose: the start's
// maintenance and upgrade grant nothing.
TEST_F(FreshStationTest, AnOlderDatabaseKeepsItsSettings) {
    execBound(ts->MainDb(), QStringLiteral("UPDATE Config SET monitor = 0, macros = 0, editbuttons = 0, "
                                           "buttonversion = 12"));
    ts.restart();
    ASSERT_TRUE(ts.prepareDatabases());
    QSqlQuery q(ts->MainDb());
    ASSERT_TRUE(
        q.exec(QStringLiteral("SELECT monitor, macros, editbuttons, buttonversion, plan FROM Config")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 0);
    EXPECT_EQ(q.value(1).toInt(), 0);
    EXPECT_EQ(q.value(2).toInt(), 0);
    EXPECT_EQ(q.value(3).toInt(), 12);
    // The UPDATE leaves plan alone, so this also checks a value the test did not choose.
    EXPECT_EQ(q.value(4).toInt(), 1);
    EXPECT_FALSE(q.next());
}

// The window keeps the size of its panel when a window that applies the
// permissions again opens (the configuration, the macro editor).
TEST(PanelSizeTest, OpeningTheConfigurationOrTheEditorKeepsTheWindowsSize) {
    struct Case {
        int buttons;
        const char* opened;
    };
    const Case cases[] = {{8, "Config"}, {8, "Macros"}, {12, "Config"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.buttons) + " buttons, " + c.opened);
        PtyNode node;
        TempStation ts;
        MessageRecorder boxes;
        ASSERT_TRUE(node.isOpen());
        ASSERT_TRUE(ts.prepareDatabasesOnPort(node.devicePath()));
        // Written before load(), so the window starts with this panel; ButtonCount() confirms it
        // below.
        execBound(ts->MainDb(), QStringLiteral("UPDATE Config SET buttonversion = ?"), {c.buttons});
        StationWindow station(ts.station());
        ASSERT_TRUE(station.load());
        Lumaroth* window = station.window();
        station.configuration()->setComPortPrefix(ts.path(QStringLiteral("noports/ttyS")));
        ASSERT_TRUE(window->isVisible());
        spinFor(0);
        const QSize before = window->size();
        window->findChild<QAction*>(QString::fromLatin1(c.opened))->trigger();
        spinFor(0);
        EXPECT_EQ(window->size(), before);
        EXPECT_EQ(window->ButtonCount(), c.buttons);
        // All 24 buttons are visited whatever the panel size, and the hidden ones are skipped.
        for (int i = 1; i <= 24; ++i) {
            QPushButton* button = window->Command1(i);
            if (!button->isVisible())
                continue;
            // The button's corner is translated to window coordinates and its whole rectangle must
            // fit: in a window 200 wide, a button at x 150 with width 60 would end past the edge
            // and fail.
            const QRect onWindow(button->mapTo(window, QPoint(0, 0)), button->size());
            EXPECT_TRUE(window->rect().contains(onWindow)) << "button " << i << " is cut off";
        }
    }
}

} // namespace
