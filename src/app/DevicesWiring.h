#pragma once

#include <memory>

class RollCalls;
class Station;
class StationServices;
class MailSystem;
class Lumaroth;

// The roll-call windows joined to the mail system's address book and to the
// main window's Edit entries.
std::unique_ptr<RollCalls> wireDevices(Station& station, StationServices& services, MailSystem* mail,
                                       Lumaroth& window);
