/*
 * Puts one live setting, the energy reporting switch, behind a check box, and passes two buttons
 * on to windows opened through the configuration's hooks. The box writes to the shared settings at
 * each change; storing them is left to the form.
 */
#include "config/ConfigEnergyPage.h"

#include "config/ConfigPageContext.h"
#include "config/Configuration.h"
#include "core/ConfigFormSettings.h"

#include <QCheckBox>
#include <QPushButton>
#include <QVBoxLayout>

using namespace configpage;

ConfigEnergyPage::ConfigEnergyPage(ConfigPageContext& context, QWidget* parent)
    : QWidget(parent), m_context(context) {
    auto* layout = new QVBoxLayout(this);
    auto* activate = named(new QCheckBox(QStringLiteral("Activate Energy Usage Reporting"), this),
                           "ActivateEnergyUsageCheck");
    connect(activate, &QCheckBox::toggled, this,
            [this](bool on) { m_context.settings.ActivateEnergyUsage = on ? 1 : 0; });
    layout->addWidget(activate);
    auto* lamps =
        named(new QPushButton(QStringLiteral("Add Lamps to Area/Channels"), this), "LampsonChannelsButton");
    auto* types = named(new QPushButton(QStringLiteral("Add/Edit LampTypes"), this), "LampTypesButton");
    // The hook is looked up at each click, not when the page is built; while it is unset, the
    // click does nothing.
    connect(lamps, &QPushButton::clicked, this, [this] {
        if (m_context.configuration.hooks().showLampsOnChannels)
            m_context.configuration.hooks().showLampsOnChannels();
    });
    connect(types, &QPushButton::clicked, this, [this] {
        if (m_context.configuration.hooks().showLampTypes)
            m_context.configuration.hooks().showLampTypes();
    });
    layout->addWidget(lamps);
    layout->addWidget(types);
    layout->addStretch();
}

void ConfigEnergyPage::showStored() {
    // Without a Config row the box keeps its state. Setting it fires toggled only on a change, so
    // a stored 2 ticks a clear box and becomes 1 in the live settings.
    if (m_context.settings.hasConfigRow())
        findChild<QCheckBox*>(QStringLiteral("ActivateEnergyUsageCheck"))
            ->setChecked(m_context.settings.ActivateEnergyUsage != 0);
}
