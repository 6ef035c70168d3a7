/*
 * Holds the startup and shutdown switches. The shutdown box writes straight to the live settings,
 * while the watchdog box goes through setWatchDog with the user's settings. The two are filled
 * separately, by showStored and loadWatchDog. An event filter adds a restart notice when the
 * watchdog box is clicked.
 */
#include "config/ConfigStartupPage.h"

#include "config/ConfigPageContext.h"
#include "core/ConfigFormSettings.h"
#include "core/Station.h"
#include "core/ui/WidgetMessageBox.h"

#include <QCheckBox>
#include <QEvent>
#include <QMouseEvent>
#include <QVBoxLayout>

using namespace configpage;

ConfigStartupPage::ConfigStartupPage(ConfigPageContext& context, QWidget* parent)
    : QWidget(parent), m_context(context) {
    auto* layout = new QVBoxLayout(this);
    // Shown for information only: ticked, disabled and connected to nothing.
    auto* detect = new QCheckBox(QStringLiteral("PC-Node and Network Detect at Startup"), this);
    detect->setChecked(true);
    detect->setEnabled(false);
    layout->addWidget(detect);
    // showStored finds this box by its object name and uses the result without a null test, so the
    // two names must stay the same.
    auto* shutdown = named(new QCheckBox(QStringLiteral("Do NOT allow Lumaroth to be Shutdown"), this),
                           "DoNotAllowShutDownCheck");
    connect(shutdown, &QCheckBox::toggled, this,
            [this](bool on) { m_context.settings.DoNotAllowShutDown = on ? 1 : 0; });
    layout->addWidget(shutdown);
    m_WatchDogCheck =
        named(new QCheckBox(QStringLiteral("Use WatchDog (systemd service)"), this), "WatchDogCheck");
    // Set before the connection below, so the default tick is not taken as the user's choice.
    m_WatchDogCheck->setChecked(true);
    m_WatchDogCheck->installEventFilter(this);
    layout->addWidget(m_WatchDogCheck);
    layout->addStretch();
    UserSettings& user = m_context.station.userSettings();
    connect(m_WatchDogCheck, &QCheckBox::toggled, this,
            [this, &user](bool on) { m_context.settings.setWatchDog(user, on); });
}

void ConfigStartupPage::showStored() {
    // Without a Config row the box keeps what it shows.
    if (m_context.settings.hasConfigRow())
        findChild<QCheckBox*>(QStringLiteral("DoNotAllowShutDownCheck"))
            ->setChecked(m_context.settings.DoNotAllowShutDown != 0);
}

void ConfigStartupPage::loadWatchDog() {
    m_WatchDogCheck->setChecked(m_context.settings.WatchDog != 0);
}

bool ConfigStartupPage::eventFilter(QObject* watched, QEvent* event) {
    // Tied to the mouse, not to toggled, so that loadWatchDog can change the tick without a
    // message. A release outside the box, after dragging away, gives no notice.
    if (event->type() == QEvent::MouseButtonRelease && watched == m_WatchDogCheck &&
        m_WatchDogCheck->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
        showMessage(this,
                    QStringLiteral(
                        "Changes to Watchdog setting will only come into effect when Lumaroth is restarted"),
                    QMessageBox::Information);
    }
    // The release still goes on to the box, so the tick changes after the notice has been closed.
    return QWidget::eventFilter(watched, event);
}
