#pragma once

#include <memory>

class Configuration;
class DdeStatusItems;
class Lumaroth;
class Station;

// The configuration subsystem joined to the main window: the window that its
// File entry "Config" shows, the caption, the comms set-up, the restart after a save, and the
// sensor log's tables brought up to date for this start.
std::unique_ptr<Configuration> wireConfiguration(Station& station, DdeStatusItems& dde, Lumaroth& window);
