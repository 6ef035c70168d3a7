/*
 * Opens the station's device windows one by one, then destroys their owner and checks that each
 * window goes with it while the main window stays. The fixture builds the main window first, wires
 * the devices to it and then joins the configuration to both. The test runs a table of openers,
 * keeps a guarded pointer to what each returns, and resets the devices ahead of the other two. It
 * ends with a macro that asks for a roll call, which must turn into a monitor entry.
 */
#include "devices/Devices.h"
#include "app/ConfigWiring.h"
#include "app/DevicesWiring.h"
#include "config/Configuration.h"
#include "controls/Lumaroth.h"
#include "core/Monitor.h"
#include "devices/AddNewSensorForm.h"
#include "devices/LampTypeForm.h"
#include "devices/Lamps.h"
#include "devices/LampsOnChannelsForm.h"
#include "devices/LightBoxes.h"
#include "devices/RollCalls.h"
#include "devices/SensorForm.h"
#include "devices/SensorPropertiesForm.h"
#include "devices/Sensors.h"
#include "macros/runtime/MacroRuntime.h"
#include "support/NodeStationFixture.h"
#include "support/SqlExec.h"
#include "support/WaitUntil.h"

#include <QPointer>
#include <QPushButton>
#include <QWidget>
#include <functional>
#include <vector>

namespace {

// The devices as the station wires them, beside a main window and a
// configuration that outlive them, as they do when the station ends.
class DevicesTest : public NodeStationTest {
protected:
    void SetUp() override {
        NodeStationTest::SetUp();
        // A failed ASSERT in the base SetUp only leaves that function, so without this check the
        // wiring would go on with a station that was not set up.
        if (HasFatalFailure())
            return;
        window = std::make_unique<Lumaroth>(ts.station(), *services);
        devices = wireDevices(ts.station(), *services, nullptr, *window);
        configuration = wireConfiguration(ts.station(), services->decoder().ddeStatusItems(), *window);
        wireDevicesToConfiguration(*configuration, *devices, window.get());
    }
    void TearDown() override {
        // The devices go while the window and configuration they were wired to still stand. The
        // test below has already reset them, and resetting an empty pointer does nothing.
        devices.reset();
        configuration.reset();
        window.reset();
        NodeStationTest::TearDown();
    }

    std::unique_ptr<Lumaroth> window;
    std::unique_ptr<Devices> devices;
    std::unique_ptr<Configuration> configuration;
};

// Every window of the devices, opened the way the operator opens it: from the
// main window's entries, the configuration's buttons and the windows' own.
TEST_F(DevicesTest, GoingBeforeTheMainWindowTheyTakeEveryWindowTheyOpenedAndLeaveNoHookOnThem) {
    const qint64 lampType =
        insertBound(ts->MainDb(),
                    QStringLiteral("INSERT INTO LampFittings (LampDescription, RatedWattage) VALUES (?, ?)"),
                    {QStringLiteral("Downlight"), 50});
    Devices& d = *devices;
    // Each opener returns the window it brought up, or nullptr. The rows run in order and capture
    // by reference, d included, so none may be called once devices has been reset.
    const struct {
        const char* name;
        std::function<QWidget*()> open;
    } windows[] = {
        {"sensor list",
         [&]() -> QWidget* {
             window->Sensor_Click();
             // The has check comes before the accessor, so a click that opened nothing yields
             // nullptr and fails under this row's name.
             return d.sensors().hasSensorForm() ? d.sensors().sensorForm() : nullptr;
         }},
        {"add a sensor",
         [&]() -> QWidget* {
             d.sensors().showAddNewSensorForm();
             return d.sensors().addNewSensorForm();
         }},
        {"sensor properties",
         [&]() -> QWidget* {
             d.sensors().showSensorProperties(QStringLiteral("12"));
             return d.sensors().sensorPropertiesForm();
         }},
        {"roll-call lists",
         [&]() -> QWidget* {
             window->RollCall_Click();
             return d.rollCalls().hasRollCallForm() ? d.rollCalls().rollCallForm() : nullptr;
         }},
        {"roll-call run", [&]() -> QWidget* { return d.rollCalls().rollCallProgressForm(); }},
        {"light boxes",
         [&]() -> QWidget* {
             window->Strandel_Click();
             return d.lightBoxes().hasStrandelLightBoxForm() ? d.lightBoxes().strandelLightBoxForm()
                                                             : nullptr;
         }},
        {"channel levels",
         [&]() -> QWidget* {
             auto* box = d.lightBoxes().strandelLightBoxForm();
             auto* levels = box->findChild<QPushButton*>(QStringLiteral("Channel1Levelsbutton"));
             // The levels are opened by a direct call below, so the button is checked first: the
             // operator must be able to press it.
             if (!levels || !levels->isEnabled())
                 return nullptr;
             d.lightBoxes().openChannelLevels(box, QStringLiteral("1"), QStringLiteral("1"),
                                              QStringLiteral("desc"));
             return d.lightBoxes().channelLevelsForm();
         }},
        {"lamp types",
         [&]() -> QWidget* {
             configuration->hooks().showLampTypes();
             return d.lamps().hasLampTypeForm() ? d.lamps().lampTypeForm() : nullptr;
         }},
        {"lamp curve",
         [&]() -> QWidget* {
             d.lamps().showLampProperties(lampType, QStringLiteral("Downlight"));
             return d.lamps().lampPropertiesForm();
         }},
        {"lamps on channels",
         [&]() -> QWidget* {
             configuration->hooks().showLampsOnChannels();
             return d.lamps().hasLampsOnChannelsForm() ? d.lamps().lampsOnChannelsForm() : nullptr;
         }},
        {"energy usage",
         [&]() -> QWidget* {
             window->EneryUsage_Click();
             return d.lamps().hasEnergyUsageForm() ? d.lamps().energyUsageForm() : nullptr;
         }},
    };
    std::vector<std::pair<const char*, QPointer<QWidget>>> opened;
    for (const auto& w : windows) {
        QWidget* widget = w.open();
        // A window that never opened must fail here, because its null QPointer would pass the
        // later check as if it had been destroyed. EXPECT lets the remaining windows still be
        // tried.
        EXPECT_NE(widget, nullptr) << w.name;
        opened.emplace_back(w.name, widget);
    }
    QPointer<Lumaroth> mainWindow = window.get();

    devices.reset();
    for (const auto& [name, widget] : opened)
        EXPECT_TRUE(widget.isNull()) << name << " outlived its owner";
    // The fixture owns the main window, so the devices must not take it along.
    EXPECT_FALSE(mainWindow.isNull());

    // A macro's roll call after the roll calls have gone says so instead of reaching them.
    const qint64 check =
        insertBound(ts->MainDb(), QStringLiteral("INSERT INTO Macros (Macro) VALUES ('Check')"));
    insertBound(ts->MainDb(),
                QStringLiteral("INSERT INTO MacrosDetails (Macro_ID, Rollcall) VALUES (?, 'Lobby')"),
                {check});
    services->runtime().RunMacro(QStringLiteral("Check"));
    // The entry may arrive after RunMacro has returned, so the log is polled until it shows up or
    // the wait gives up.
    EXPECT_TRUE(waitUntil([&] {
        for (const MonitorEntry& e : ts->monitor().entries())
            if (e.Comments.contains(QStringLiteral("roll calls are not available")))
                return true;
        return false;
    }));
}

} // namespace
