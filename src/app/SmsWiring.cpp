/*
 * Creates the SMS and booking links, tells them how to see that the main window is shutting down,
 * and gives the services a hook that shows the SMS window.
 */
#include "app/SmsWiring.h"

#include "controls/Lumaroth.h"
#include "controls/StationServices.h"
#include "links/SmsAndBookingLinks.h"

std::unique_ptr<SmsAndBookingLinks> wireSmsAndBooking(Station& station, StationServices& services,
                                                      Lumaroth& window) {
    auto links = std::make_unique<SmsAndBookingLinks>(station, services.net(), services.runtime());
    // Asked afresh at each call, so `window` must outlive the links.
    links->setProgramClosing([&window] { return window.shutdownStarted(); });
    services.showSmsWindow = [l = links.get()] { l->showSmsWindow(); };
    return links;
}
