/*
 * Checks the station's Scheduler commands with the permission granted and refused. withStation
 * stores the permission, starts a station on a pseudo-terminal node, runs the check and waits for
 * the shutdown to finish. The checks find the commands by object name and trigger them as a user
 * would, then ask the station's scheduler windows which overview exists.
 */
#include "app/StationWindow.h"
#include "config/Configuration.h"
#include "controls/Lumaroth.h"
#include "core/MessageBox.h"
#include "core/ProgramStart.h"
#include "core/Station.h"
#include "scheduler/SchedulerWindows.h"
#include "scheduler/ShowSchedulesForm.h"
#include "support/MessageRecorder.h"
#include "support/PtyNode.h"
#include "support/SqlExec.h"
#include "support/TempStation.h"
#include "support/WaitUntil.h"

#include <QAction>
#include <QMenu>
#include <QPointer>
#include <QToolBar>
#include <functional>
#include <gtest/gtest.h>

namespace {

void withStation(int schedulerAllowed, const std::function<void(StationWindow&)>& check) {
    PtyNode node;
    ASSERT_TRUE(node.isOpen());
    TempStation ts;
    ASSERT_TRUE(ts.prepareDatabases());
    execBound(ts->MainDb(), QStringLiteral("UPDATE Comms SET comport = ?, useTCP = 0"), {node.devicePath()});
    // Written before load(), since the refused case expects the commands to be disabled by the
    // start-up alone.
    execBound(ts->MainDb(), QStringLiteral("UPDATE Config SET scheduler = ?"), {schedulerAllowed});
    MessageRecorder boxes;
    StationWindow station(ts.station());
    ASSERT_TRUE(station.load());
    check(station);
    bool ended = false;
    // The connection comes before stop(), or a shutdown that ends within the call would be missed
    // and the wait would time out.
    QObject::connect(station.window(), &Lumaroth::shutdownFinished, [&] { ended = true; });
    station.stop();
    ASSERT_TRUE(waitUntil([&] { return ended; }, 15000));
}

// The menu item and the toolbar button.
QList<QAction*> schedulerCommands(Lumaroth* window) {
    // Menu items are added before the toolbar's, so with one of each, first() is the menu item and
    // last() the button.
    QList<QAction*> out;
    for (QMenu* menu : window->findChildren<QMenu*>()) {
        for (QAction* a : menu->actions()) {
            // An action that opens a submenu is passed over even if it has the same name, as it is
            // not the command.
            if (a->objectName() == QLatin1String("Scheduler") && !a->menu())
                out << a;
        }
    }
    if (auto* toolbar = window->findChild<QToolBar*>(QStringLiteral("Toolbar1"))) {
        for (QAction* a : toolbar->actions()) {
            if (a->objectName() == QLatin1String("Scheduler"))
                out << a;
        }
    }
    return out;
}

} // namespace

// The "Scheduler" command follows the scheduler permission and shows the one
// overview, without an owner.
TEST(SchedulerStart, TheSchedulerCommandShowsTheOneOverview) {
    withStation(1, [](StationWindow& station) {
        const QList<QAction*> commands = schedulerCommands(station.window());
        ASSERT_EQ(commands.size(), 2);
        for (QAction* a : commands)
            EXPECT_TRUE(a->isEnabled());
        // No overview exists until a command is triggered.
        EXPECT_EQ(station.schedulerWindows()->existingShowSchedulesForm(), nullptr);
        commands.first()->trigger();
        // The QPointer turns null when the form is destroyed, which is how the end of this check
        // sees that closing deletes it.
        QPointer<ShowSchedulesForm> form = station.schedulerWindows()->existingShowSchedulesForm();
        ASSERT_TRUE(form);
        EXPECT_TRUE(form->isVisible());
        EXPECT_EQ(form->parentWidget(), nullptr);
        // Triggering the second command while the overview is open must give the same form, not
        // another one.
        commands.last()->trigger();
        EXPECT_EQ(station.schedulerWindows()->existingShowSchedulesForm(), form.data());
        form->close();
        // Deletion may wait for the event loop, so the check allows it up to two seconds.
        EXPECT_TRUE(waitUntil([&] { return form.isNull(); }, 2000));
    });
    withStation(0, [](StationWindow& station) {
        // As the start-up applied the permissions, and again as the configuration
        // window applies a change of the box.
        for (QAction* a : schedulerCommands(station.window()))
            EXPECT_FALSE(a->isEnabled());
        // The stored permission is still 0, so applying it again must not enable the commands.
        station.configuration()->SetPermissions();
        for (QAction* a : schedulerCommands(station.window()))
            EXPECT_FALSE(a->isEnabled());
    });
}
