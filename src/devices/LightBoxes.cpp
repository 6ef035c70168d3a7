/*
 * Builds the light-box editor and the level editor when first wanted, and again once one has been
 * destroyed.
 */
#include "devices/LightBoxes.h"

#include <QComboBox>

LightBoxes::LightBoxes(Station& station, QObject* parent) : QObject(parent), m_station(station) {}

LightBoxes::~LightBoxes() {
    // The level editor's callback uses this object, so that window must not outlive it.
    delete m_levels.data();
    delete m_form.data();
}

StrandelLightBoxForm* LightBoxes::strandelLightBoxForm(QWidget* owner) {
    if (m_form.isNull())
        m_form = new StrandelLightBoxForm(m_station, showChannelLevels, owner);
    return m_form.data();
}

void LightBoxes::openChannelLevels(QWidget* owner, const QString& areaText, const QString& channelText,
                                   const QString& channelDesc) {
    if (m_levels.isNull())
        m_levels = new StrandelChannelLevelsForm(
            m_station,
            [this] {
                // Looked up at each call, so the box number is the current one; without the
                // light-box editor the text is empty.
                const QComboBox* box =
                    m_form ? m_form->findChild<QComboBox*>(QStringLiteral("LightBoxCombo")) : nullptr;
                return box ? box->currentText() : QString();
            },
            owner);
    m_levels->handOver(areaText, channelText, channelDesc);
    m_levels->show();
    m_levels->raise();
    m_levels->activateWindow();
}
