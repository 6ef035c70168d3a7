#pragma once

#include <memory>

class Lumaroth;
class SmsAndBookingLinks;
class Station;
class StationServices;

// The SMS gateway joined to the station: the start-up's hook that shows it,
// the network and the macro cue its commands reach, and the main window's
// shutdown, during which its window closes without asking.
std::unique_ptr<SmsAndBookingLinks> wireSmsAndBooking(Station& station, StationServices& services,
                                                      Lumaroth& window);
