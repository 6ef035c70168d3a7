/*
 * Creates the four device parts for one station and ends them in a fixed order; the destructor is
 * defined here because unique_ptr needs the complete types to delete them.
 */
#include "devices/Devices.h"

#include "devices/Lamps.h"
#include "devices/LightBoxes.h"
#include "devices/RollCalls.h"
#include "devices/Sensors.h"

Devices::Devices(Station& station, NetLink& net, NetworkScans& scans, InboxDecoder& decoder)
    : m_sensors(std::make_unique<Sensors>(station, net, scans, decoder)),
      m_rollCalls(std::make_unique<RollCalls>(station)), m_lightBoxes(std::make_unique<LightBoxes>(station)),
      m_lamps(std::make_unique<Lamps>(station)) {
    // The callback is kept by the same LightBoxes it points to, so the raw pointer lives as long
    // as the callback does.
    m_lightBoxes->showChannelLevels = [l = m_lightBoxes.get()](QWidget* owner, const QString& area,
                                                               const QString& channel, const QString& desc) {
        l->openChannelLevels(owner, area, channel, desc);
    };
}

Devices::~Devices() {
    // The light boxes and lamps first: their windows may be owned by the main window.
    m_lamps.reset();
    m_lightBoxes.reset();
    m_rollCalls.reset();
    m_sensors.reset();
}
