/*
 * Offers a check box per entry of kComponentFlags, and showStored() walks the same table to show
 * the stored values.
 */
#include "config/ConfigMacroComponentsPage.h"

#include "config/ConfigPageContext.h"
#include "config/ConfigRecord.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QVBoxLayout>

using namespace configpage;

ConfigMacroComponentsPage::ConfigMacroComponentsPage(ConfigPageContext& context, QWidget* parent)
    : QWidget(parent), m_context(context) {
    auto* frame =
        named(new QGroupBox(QStringLiteral("Macro components Available"), this), "MacroComponentsFrame");
    auto* layout = new QVBoxLayout(frame);
    for (const ConfigFlag& f : kComponentFlags)
        layout->addWidget(flagBox(m_context, f, frame));
    auto* conditional = named(new QCheckBox(QStringLiteral("Conditional Logic"), frame), "Check1");
    // Shown but greyed out, and tied to no setting here.
    conditional->setEnabled(false);
    layout->addWidget(conditional);
    (new QVBoxLayout(this))->addWidget(frame);
}

void ConfigMacroComponentsPage::showStored() {
    // The flag's name finds its box and f.flag, a pointer to member, picks the setting, so the
    // box's object name must equal f.name.
    for (const ConfigFlag& f : kComponentFlags)
        showFlag(findChild<QCheckBox*>(QString::fromLatin1(f.name)), m_context.settings.*(f.flag));
}
