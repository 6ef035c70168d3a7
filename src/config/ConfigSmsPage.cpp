/*
 * Offers the SMS switch as one check box with a line of help. A change of the tick goes through
 * setEnableSMS with the station's user settings, and load brings the box back to the live value.
 */
#include "config/ConfigSmsPage.h"

#include "config/ConfigPageContext.h"
#include "core/ConfigFormSettings.h"
#include "core/Station.h"

#include <QCheckBox>
#include <QLabel>
#include <QVBoxLayout>

using namespace configpage;

ConfigSmsPage::ConfigSmsPage(ConfigPageContext& context, QWidget* parent)
    : QWidget(parent), m_context(context) {
    auto* layout = new QVBoxLayout(this);
    m_EnableSMSCheckbox =
        named(new QCheckBox(QStringLiteral("Enable SMS Control"), this), "EnableSMSCheckbox");
    layout->addWidget(m_EnableSMSCheckbox);
    auto* help = new QLabel(QStringLiteral("SMS commands recall presets, report the status of areas and run "
                                           "macros from a mobile phone through the GPRS modem."),
                            this);
    help->setWordWrap(true);
    layout->addWidget(help);
    layout->addStretch();
    // The handler keeps this reference, so the station's user settings must live as long as the
    // page.
    UserSettings& user = m_context.station.userSettings();
    connect(m_EnableSMSCheckbox, &QCheckBox::toggled, this,
            [this, &user](bool on) { m_context.settings.setEnableSMS(user, on); });
}

// The box starts unticked, so a first load with EnableSMS at 0 signals nothing, while any other
// value ticks it and runs the handler above.
void ConfigSmsPage::load() {
    m_EnableSMSCheckbox->setChecked(m_context.settings.EnableSMS != 0);
}
