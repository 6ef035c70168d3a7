#include "app/StationWindow.h"
#include "config/Configuration.h"
#include "controls/AreaNameForm.h"
#include "controls/ButtonPanel.h"
#include "controls/Lumaroth.h"
#include "controls/StationServices.h"
#include "core/Station.h"
#include "devices/Devices.h"
#include "devices/Lamps.h"
#include "devices/LightBoxes.h"
#include "macros/engine/MacroFixture.h"
#include "macros/runtime/MacroRuntime.h"
#include "support/LogCapture.h"
#include "support/MessageRecorder.h"
#include "support/PtyNode.h"
#include "support/SqlExec.h"
#include "support/TempStation.h"
#include "support/WaitUntil.h"

#include <QApplication>
#include <QSqlDatabase>
#include <QWidget>
#include <functional>
#include <gtest/gtest.h>

namespace {

const QString kLamp = QStringLiteral("Halogen downlight");

bool shown(const char* objectName) {
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w->objectName() == QLatin1String(objectName) && w->isVisible())
            return true;
    }
    return false;
}

} // namespace

// The shutdown closes the event log and the main database while the windows
// that read the main database are still open (they are unloaded after it),
// with a macro still running and one that has run to its end: nothing the
// station keeps may still be using a connection when it is removed, or Qt
// cuts it from under its holder and says so.
TEST(StationShutdown, ClosesItsDatabasesWithNothingStillUsingThem) {
    PtyNode node;
    ASSERT_TRUE(node.isOpen());
    TempStation ts;
    ASSERT_TRUE(ts.prepareDatabases());
    const QByteArray recalled = macrofix::presetPacket(9);
    {
        // No copy of the connection outlives the set-up.
        const QSqlDatabase db = ts->MainDb();
        execBound(db, QStringLiteral("UPDATE Comms SET comport = ?, useTCP = 0"), {node.devicePath()});
        // The event log is written, so the shutdown has it to close too.
        execBound(db, QStringLiteral("UPDATE Config SET enablemonitorlog = 1"));
        execBound(db, QStringLiteral("INSERT INTO AreaNames (Area, AreaName) VALUES (12, 'Foyer')"));
        execBound(db,
                  QStringLiteral(
                      "INSERT INTO LampFittings (LampDescription, RatedWattage, Losses) VALUES (?, 50, 5)"),
                  {kLamp});
        macrofix::addLighting(db, macrofix::addMacro(db, QStringLiteral("Short")), recalled);
        macrofix::addDelay(db, macrofix::addMacro(db, QStringLiteral("Long")), 600);
    }
    MessageRecorder boxes;
    StationWindow station(ts.station());
    ASSERT_TRUE(station.load());
    ASSERT_TRUE(waitUntil([&] {
        return node.received().contains("ZZ") && station.services()->runtime().MacrosCueListbox().isEmpty();
    }));

    MacroRuntime& runtime = station.services()->runtime();
    runtime.RunMacro(QStringLiteral("Short"));
    ASSERT_TRUE(waitUntil([&] {
        return node.received().contains(recalled) && runtime.MacrosCueListbox().isEmpty() &&
               runtime.busySlotCount() == 0;
    }));
    runtime.RunMacro(QStringLiteral("Long"));
    ASSERT_TRUE(waitUntil([&] { return runtime.busySlotCount() == 1; }));

    // Every window that reads the main database, opened and left open.
    struct Window {
        const char* name;
        std::function<void()> open;
    };
    Lumaroth* main = station.window();
    const Window windows[] = {
        {"PresetForm", [&] { main->LightLevel_Click(); }},
        {"EventsForm", [&] { main->Events_Click(); }},
        {"AreaNameForm", [&] { station.services()->areaNameForm()->show(); }},
        {"ButtonAssignmentForm", [&] { main->panel().RightMouseonButton(2, 2); }},
        {"DirectControlForm", [&] { main->DirectControl_Click(); }},
        {"MacroForm", [&] { main->Macros_Click(); }},
        {"ShowSchedulesForm", [&] { main->Scheduler_Click(); }},
        {"PlanViewForm", [&] { main->Plan_Click(); }},
        {"SensorForm", [&] { main->Sensor_Click(); }},
        {"CustomCodeForm", [&] { main->Captures_Click(); }},
        {"emailForm", [&] { main->email_Click(); }},
        {"StrandelLightBoxForm", [&] { main->Strandel_Click(); }},
        {"StrandelChannelLevelsForm",
         [&] {
             LightBoxes& boxes = station.devices()->lightBoxes();
             boxes.openChannelLevels(boxes.strandelLightBoxForm(), QStringLiteral("12"), QStringLiteral("1"),
                                     QStringLiteral("Box"));
         }},
        {"LampTypeForm", [&] { station.configuration()->hooks().showLampTypes(); }},
        {"LampPropertiesForm", [&] { station.devices()->lamps().showLampProperties(1, kLamp); }},
    };
    for (const Window& w : windows) {
        w.open();
        EXPECT_TRUE(waitUntil([&] { return shown(w.name); })) << w.name;
    }

    const QString mainConnection = ts->mainDbConnectionName();
    bool ended = false;
    QObject::connect(main, &Lumaroth::shutdownFinished, [&] { ended = true; });
    LogCapture log;
    station.stop();
    ASSERT_TRUE(waitUntil([&] { return ended; }, 15000));
    EXPECT_EQ(runtime.busySlotCount(), 0);
    EXPECT_FALSE(QSqlDatabase::contains(mainConnection));
    EXPECT_TRUE(log.all().contains(QLatin1String("Lumaroth is ShutDown")));
    EXPECT_FALSE(log.all().contains(QLatin1String("still in use"))) << log.all().toStdString();
}
