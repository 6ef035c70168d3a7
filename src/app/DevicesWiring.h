#pragma once

#include <memory>

class Lamps;
class LightBoxes;
class Lumaroth;
class MailSystem;
class RollCalls;
class Station;
class StationServices;

// The roll-call, light-box, lamp and energy windows.
struct DeviceWindows {
    DeviceWindows();
    ~DeviceWindows();
    std::unique_ptr<RollCalls> rollCalls;
    std::unique_ptr<LightBoxes> lightBoxes;
    std::unique_ptr<Lamps> lamps;
};

// The roll calls joined to the network link, the decoder's version replies,
// the macro run-time and the mail system; both joined to the main window's
// Edit entries.
std::unique_ptr<DeviceWindows> wireDevices(Station& station, StationServices& services, MailSystem* mail,
                                           Lumaroth& window);
