/*
 * Lets the operator's two channel-level permissions be switched, writing a tick into the shared
 * settings as 1 or 0 the moment it changes. showStored() goes the other way and finds the boxes by
 * object name, so the names there must match those given in the constructor.
 */
#include "config/ConfigLightLevelsPage.h"

#include "config/ConfigPageContext.h"
#include "core/ConfigFormSettings.h"

#include <QCheckBox>
#include <QVBoxLayout>

using namespace configpage;

ConfigLightLevelsPage::ConfigLightLevelsPage(ConfigPageContext& context, QWidget* parent)
    : QWidget(parent), m_context(context) {
    auto* layout = new QVBoxLayout(this);
    auto* seek = named(new QCheckBox(QStringLiteral("User can Seek Channel Levels for an Area"), this),
                       "SeekChannelsCheck");
    auto* save =
        named(new QCheckBox(QStringLiteral("User can Save Levels to Presets"), this), "SaveLevelsCheck");
    // Ticked before the handlers are connected, so these starting ticks do not reach the settings.
    seek->setChecked(true);
    save->setChecked(true);
    ConfigFormSettings& settings = m_context.settings;
    connect(seek, &QCheckBox::toggled, this,
            [&settings](bool on) { settings.UserCanSeekchannels = on ? 1 : 0; });
    connect(save, &QCheckBox::toggled, this,
            [&settings](bool on) { settings.UserCanSaveLightingPresets = on ? 1 : 0; });
    layout->addWidget(seek);
    layout->addWidget(save);
    layout->addStretch();
}

void ConfigLightLevelsPage::showStored() {
    const ConfigFormSettings& settings = m_context.settings;
    // Without a stored row the boxes stay as they are.
    if (!settings.hasConfigRow())
        return;
    findChild<QCheckBox*>(QStringLiteral("SaveLevelsCheck"))
        ->setChecked(settings.UserCanSaveLightingPresets != 0);
    findChild<QCheckBox*>(QStringLiteral("SeekChannelsCheck"))->setChecked(settings.UserCanSeekchannels != 0);
}
