/*
 * Creates each window when first asked for and returns the same one until it is destroyed, which
 * empties its QPointer.
 */
#include "devices/Energy.h"

Energy::Energy(Station& station, QObject* parent) : QObject(parent), m_station(station) {}

Energy::~Energy() {
    // A window already destroyed reads as null here, and deleting null does nothing.
    delete m_lampsOnChannels.data();
    delete m_energyUsage.data();
}

LampsOnChannelsForm* Energy::lampsOnChannelsForm(QWidget* owner) {
    if (m_lampsOnChannels.isNull())
        m_lampsOnChannels = new LampsOnChannelsForm(m_station, owner);
    return m_lampsOnChannels.data();
}

EnergyUsageForm* Energy::energyUsageForm() {
    if (m_energyUsage.isNull())
        m_energyUsage = new EnergyUsageForm(m_station);
    return m_energyUsage.data();
}
