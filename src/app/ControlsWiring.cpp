/*
 * Fills the window's editor hooks with calls into the services, which they hold by reference, so
 * the services must outlive any use of them.
 */
#include "app/ControlsWiring.h"

#include "controls/ButtonPanel.h"
#include "controls/EventsForm.h"
#include "controls/Lumaroth.h"
#include "controls/StationServices.h"

void wireControls(StationServices& services, Lumaroth& window) {
    services.attachButtonPanel(window.panel());
    window.hooks.EventsForm = [&services]() -> QWidget* { return services.eventsForm(); };
    window.hooks.ButtonAssignmentForm = [&services](const ButtonAssignmentRequest& request) {
        services.editButton(request);
    };
}
