#pragma once

#include <memory>

class Configuration;
class Devices;
class Lamps;
class Lumaroth;
class MailSystem;
class QWidget;
class Station;
class StationServices;

// The devices subsystem joined to the station: the sensors to the network
// link, scans and decoder; the roll calls to the network link, the decoder's
// version replies, the macro run-time and the mail system; the sensor, roll
// call, light-box and energy windows to the main window's entries.
std::unique_ptr<Devices> wireDevices(Station& station, StationServices& services, MailSystem* mail,
                                     Lumaroth& window);

// The configuration window's buttons that reach the devices, each showing its
// window over `owner`.
void wireDevicesToConfiguration(Configuration& configuration, Devices& devices, QWidget* owner);
// The configuration window's "Add/Edit LampTypes" button shows the lamp-type
// catalogue over `owner`.
void wireLampTypesButton(Configuration& configuration, Lamps& lamps, QWidget* owner);
// The configuration window's "Add Lamps to Area/Channels" button shows the
// lamps-on-channels window over `owner`.
void wireLampsOnChannelsButton(Configuration& configuration, Lamps& lamps, QWidget* owner);
