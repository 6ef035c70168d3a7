#pragma once

#include <memory>

class Configuration;
class DdeStatusItems;
class Lamps;
class Lumaroth;
class QWidget;
class Station;

// The configuration subsystem joined to the main window: the window that its
// File entry "Config" shows, the caption, the comms set-up, the restart after a save, and the
// sensor log's tables brought up to date for this start.
std::unique_ptr<Configuration> wireConfiguration(Station& station, DdeStatusItems& dde, Lumaroth& window);

// The configuration window's "Add/Edit LampTypes" button shows the lamp-type
// catalogue over `owner`.
void wireLampTypesButton(Configuration& configuration, Lamps& lamps, QWidget* owner);
// The configuration window's "Add Lamps to Area/Channels" button shows the
// lamps-on-channels window over `owner`.
void wireLampsOnChannelsButton(Configuration& configuration, Lamps& lamps, QWidget* owner);
