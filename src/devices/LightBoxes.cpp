#include "devices/LightBoxes.h"

LightBoxes::LightBoxes(Station& station, QObject* parent) : QObject(parent), m_station(station) {}

LightBoxes::~LightBoxes() {
    delete m_form.data();
}

StrandelLightBoxForm* LightBoxes::strandelLightBoxForm(QWidget* owner) {
    if (m_form.isNull())
        m_form = new StrandelLightBoxForm(m_station, showChannelLevels, owner);
    return m_form.data();
}
