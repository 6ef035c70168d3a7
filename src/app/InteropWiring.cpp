/*
 * Builds the InteropLinks object and points the reminder hook and the two topic-server permission
 * hooks at it. The hooks hold a plain pointer, so the returned object must outlive their last
 * call.
 */
#include "app/InteropWiring.h"

#include "config/Configuration.h"
#include "controls/StationServices.h"
#include "links/InteropLinks.h"

#include <QWidget>

std::unique_ptr<InteropLinks> wireInteropLinks(Station& station, StationServices& services,
                                               Configuration& configuration) {
    auto links = std::make_unique<InteropLinks>(station, services.net(), services.runtime(),
                                                services.decoder().ddeStatusItems());
    // Taken before `links` is handed back; the object keeps its address when its ownership moves
    // to the caller.
    InteropLinks* l = links.get();
    services.registerReminders = [l] { l->registerReminders(); };
    configuration.hooks().permissions.loadDdeServer = [l] { l->loadDdeServer(); };
    configuration.hooks().permissions.unloadDdeServer = [l] { l->unloadDdeServer(); };
    return links;
}
