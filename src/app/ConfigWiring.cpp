/*
 * Builds the configuration subsystem and ties it to the main window in both directions: its hooks
 * call back into the window, and the window's own hook asks it for the form to show. The hooks
 * hold plain references and pointers, so neither side may be called through them once the other is
 * gone.
 */
#include "app/ConfigWiring.h"

#include "config/ConfigForm.h"
#include "config/Configuration.h"
#include "config/LogResets.h"
#include "controls/Lumaroth.h"
#include "controls/StationServices.h"
#include "core/Monitor.h"
#include "core/Station.h"

#include <QWidget>

std::unique_ptr<Configuration> wireConfiguration(Station& station, DdeStatusItems& dde, Lumaroth& window) {
    auto configuration = std::make_unique<Configuration>(station, &dde);
    // The hook below keeps this raw pointer, which stays valid when the unique_ptr is handed to
    // the caller.
    Configuration* c = configuration.get();
    c->setMainWindow(&window);
    c->setNetLink(&window.services().net());
    Configuration::Hooks& hooks = c->hooks();
    hooks.setCaption = [&window](const QString& caption) { window.setWindowTitle(caption); };
    hooks.GetCommsMethod = [&window] { window.GetCommsMethod(); };
    hooks.permissions.setButtonCount = [&window](int count) { window.setButtonCount(count); };
    hooks.permissions.setCanEditButtons = [&window](bool on) { window.setCanEditButtons(on); };
    hooks.restart = [&window] {
        // A restart may not be refused, even where shutting down is forbidden.
        window.SystemShutdown = true;
        window.RestartAfterShutdown = true;
        // Asked for last, so both flags already stand when the close is handled.
        window.requestClose(Lumaroth::ProgramClose);
    };

    // The File menu's "Config" shows the one configuration window, owned by the main window.
    window.hooks.ConfigForm = [c] { return static_cast<QWidget*>(c->configForm()); };

    QString error;
    // A failure here is only reported on the monitor; the configuration is still returned.
    if (!LogResets::ensureSensorLogTables(station.folder().sensorLogPath(), &error)) {
        Monitor& monitor = station.monitor();
        monitor.MonitorAdditem(QStringLiteral("ERROR ***"), QString(), QString(), monitor.nowStamp(),
                               QStringLiteral("The sensor log could not be brought up to date: ") + error,
                               QString(), QString(), QString(), QString());
    }
    return configuration;
}
