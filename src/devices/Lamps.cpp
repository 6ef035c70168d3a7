/*
 * Hands out the lamp windows, building each on its first request and again after it has been
 * destroyed, which the QPointer members notice by turning null. The catalogue reaches the
 * load-curve window through the callback it is given, which calls showLampProperties.
 */
#include "devices/Lamps.h"

#include "devices/LampPropertiesForm.h"
#include "devices/LampTypeForm.h"
#include "devices/LampsOnChannelsForm.h"

Lamps::Lamps(Station& station, QObject* parent) : QObject(parent), m_station(station) {}

Lamps::~Lamps() {
    // The curve window can be a child of the catalogue, so it goes before its owner; deleting a
    // null pointer does nothing.
    delete m_properties.data();
    delete m_types.data();
    delete m_lampsOnChannels.data();
    delete m_energyUsage.data();
}

LampTypeForm* Lamps::lampTypeForm(QWidget* owner) {
    if (m_types.isNull())
        m_types = new LampTypeForm(
            m_station, [this](qint64 id, const QString& description) { showLampProperties(id, description); },
            owner);
    return m_types.data();
}

void Lamps::showLampProperties(qint64 lampFittingId, const QString& description) {
    if (m_properties.isNull())
        m_properties = new LampPropertiesForm(m_station, m_types.data());
    m_properties->setLampFitting(lampFittingId, description);
    m_properties->show();
    m_properties->raise();
    m_properties->activateWindow();
}

LampsOnChannelsForm* Lamps::lampsOnChannelsForm(QWidget* owner) {
    if (m_lampsOnChannels.isNull())
        m_lampsOnChannels = new LampsOnChannelsForm(m_station, owner);
    return m_lampsOnChannels.data();
}

EnergyUsageForm* Lamps::energyUsageForm() {
    if (m_energyUsage.isNull())
        m_energyUsage = new EnergyUsageForm(m_station);
    return m_energyUsage.data();
}
