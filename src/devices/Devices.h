#pragma once

#include <memory>

class InboxDecoder;
class Lamps;
class LightBoxes;
class NetLink;
class NetworkScans;
class RollCalls;
class Sensors;
class Station;

// The devices subsystem of one station: the light sensors, the roll calls,
// the light boxes and the lamps with their energy report. Each part creates
// its own windows on first use.
class Devices {
public:
    Devices(Station& station, NetLink& net, NetworkScans& scans, InboxDecoder& decoder);
    ~Devices();
    Devices(const Devices&) = delete;
    Devices& operator=(const Devices&) = delete;

    Sensors& sensors() { return *m_sensors; }
    RollCalls& rollCalls() { return *m_rollCalls; }
    LightBoxes& lightBoxes() { return *m_lightBoxes; }
    Lamps& lamps() { return *m_lamps; }

private:
    std::unique_ptr<Sensors> m_sensors;
    std::unique_ptr<RollCalls> m_rollCalls;
    std::unique_ptr<LightBoxes> m_lightBoxes;
    std::unique_ptr<Lamps> m_lamps;
};
