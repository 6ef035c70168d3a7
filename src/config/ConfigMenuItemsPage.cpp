/*
 * Builds a check box per entry of kMenuFlags in two columns, and showStored() walks the same table
 * to show the stored values. The DDE box has a second effect: a change of its tick can also set
 * the server's status item and call the load or unload hook.
 */
#include "config/ConfigMenuItemsPage.h"

#include "config/ConfigPageContext.h"
#include "config/ConfigRecord.h"
#include "config/Configuration.h"
#include "netlink/DdeStatusItems.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

using namespace configpage;

ConfigMenuItemsPage::ConfigMenuItemsPage(ConfigPageContext& context, QWidget* parent)
    : QWidget(parent), m_context(context) {
    QCheckBox* dde = nullptr;
    auto* frame = new QGroupBox(QStringLiteral("Menu Items Available"), this);
    auto* grid = new QGridLayout(frame);
    grid->addWidget(new QLabel(QStringLiteral("Edit Menu"), frame), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("View Menu"), frame), 0, 1);
    for (int i = 0; i < kMenuFlagCount; ++i) {
        QCheckBox* box = flagBox(m_context, kMenuFlags[i], frame);
        // The first 11 entries fill the first column and the rest the second, both from row 1
        // under the captions: entry 10 goes to row 11, column 0, and entry 11 to row 1, column 1.
        if (i < 11)
            grid->addWidget(box, 1 + i, 0);
        else
            grid->addWidget(box, 1 + i - 11, 1);
        // Kept for the connection below, which needs this entry to be in the table.
        if (QLatin1String(kMenuFlags[i].name) == QLatin1String("DDECheck"))
            dde = box;
    }
    // The rows keep their own height; the page's spare height stays below them.
    auto* pageLayout = new QVBoxLayout(this);
    pageLayout->addWidget(frame);
    pageLayout->addStretch(1);

    connect(dde, &QCheckBox::toggled, this, [this](bool on) {
        // The server's load and unload act at once; Cancel does not undo
        // them, so a load (which follows every Cancel) never unloads it.
        if (!on && !m_context.loaded)
            return;
        if (DdeStatusItems* status = m_context.configuration.ddeStatusItems())
            status->DDEServerLoaded = on;
        // A hook left unset is passed over.
        const PermissionHooks& hooks = m_context.configuration.hooks().permissions;
        if (on && hooks.loadDdeServer)
            hooks.loadDdeServer();
        else if (!on && hooks.unloadDdeServer)
            hooks.unloadDdeServer();
    });
}

void ConfigMenuItemsPage::showStored() {
    for (const ConfigFlag& f : kMenuFlags)
        showFlag(findChild<QCheckBox*>(QString::fromLatin1(f.name)), m_context.settings.*(f.flag));
}
