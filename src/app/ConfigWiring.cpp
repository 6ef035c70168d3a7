#include "app/ConfigWiring.h"

#include "config/ConfigForm.h"
#include "config/Configuration.h"
#include "config/LogResets.h"
#include "controls/Lumaroth.h"
#include "core/Monitor.h"
#include "core/Station.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>

namespace {

QMenu* fileMenu(Lumaroth& window) {
    for (QAction* a : window.menuBar()->actions()) {
        if (a->menu() && a->text().remove(QLatin1Char('&')) == QLatin1String("File"))
            return a->menu();
    }
    return nullptr;
}

} // namespace

std::unique_ptr<Configuration> wireConfiguration(Station& station, DdeStatusItems& dde, Lumaroth& window) {
    auto configuration = std::make_unique<Configuration>(station, &dde);
    Configuration* c = configuration.get();
    c->setMainWindow(&window);
    Configuration::Hooks& hooks = c->hooks();
    hooks.setCaption = [&window](const QString& caption) { window.setWindowTitle(caption); };
    hooks.GetCommsMethod = [&window] { window.GetCommsMethod(); };
    hooks.permissions.setButtonCount = [&window](int count) { window.setButtonCount(count); };
    hooks.permissions.setCanEditButtons = [&window](bool on) { window.setCanEditButtons(on); };
    hooks.restart = [&window] {
        // A restart may not be refused, even where shutting down is forbidden.
        window.SystemShutdown = true;
        window.requestClose(Lumaroth::ProgramClose);
    };

    // The File menu's Config entry, unless the main window has one already.
    if (QMenu* file = fileMenu(window); file && !window.findChild<QAction*>(QStringLiteral("Config"))) {
        auto* config = new QAction(QStringLiteral("Config"), file);
        config->setObjectName(QStringLiteral("Config"));
        file->insertAction(file->actions().value(0), config);
        QObject::connect(config, &QAction::triggered, c, [c] { c->showConfigForm(); });
    }

    QString error;
    if (!LogResets::ensureSensorLogTables(station.folder().sensorLogPath(), &error)) {
        Monitor& monitor = station.monitor();
        monitor.MonitorAdditem(QStringLiteral("ERROR ***"), QString(), QString(), monitor.nowStamp(),
                               QStringLiteral("The sensor log could not be brought up to date: ") + error,
                               QString(), QString(), QString(), QString());
    }
    return configuration;
}
