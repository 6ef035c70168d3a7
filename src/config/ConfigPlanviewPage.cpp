/*
 * Shows the per-user icon lock as one check box and passes each change to setLockPlanview with the
 * station's user settings.
 */
#include "config/ConfigPlanviewPage.h"

#include "config/ConfigPageContext.h"
#include "core/ConfigFormSettings.h"
#include "core/Station.h"

#include <QCheckBox>
#include <QVBoxLayout>

using namespace configpage;

ConfigPlanviewPage::ConfigPlanviewPage(ConfigPageContext& context, QWidget* parent)
    : QWidget(parent), m_context(context) {
    m_PlanviewEditCheck = named(
        new QCheckBox(QStringLiteral("Do not allow Planview Icons to be edited"), this), "PlanviewEditCheck");
    // Ticked before the connection is made, so this default does not reach the settings.
    m_PlanviewEditCheck->setChecked(true);
    (new QVBoxLayout(this))->addWidget(m_PlanviewEditCheck);
    UserSettings& user = m_context.station.userSettings();
    connect(m_PlanviewEditCheck, &QCheckBox::toggled, this,
            [this, &user](bool on) { m_context.settings.setLockPlanview(user, on); });
}

// Only a changed tick signals: a LockPlanview of 0 unticks the initial box and so also runs
// setLockPlanview with false.
void ConfigPlanviewPage::load() {
    m_PlanviewEditCheck->setChecked(m_context.settings.LockPlanview != 0);
}
