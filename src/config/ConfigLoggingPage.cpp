/*
 * Edits the limits and switches of the two database logs. Changes in the widgets go into the
 * shared settings through their signals, showStored() fills the widgets from those settings, and
 * collect() hands over the widgets' current contents for the stored row. The signals also run
 * while showStored() fills the page, so the enabled state of the controls follows the stored
 * switches without a step of its own. Resets are left to LogResets, and the startup count is
 * tidied when its field loses the focus.
 */
#include "config/ConfigLoggingPage.h"

#include "config/ConfigPageContext.h"
#include "config/ConfigRecord.h"
#include "config/LogResets.h"
#include "core/ConfigFormSettings.h"

#include <QCheckBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

using namespace configpage;

ConfigLoggingPage::ConfigLoggingPage(ConfigPageContext& context, QWidget* parent)
    : QWidget(parent), m_context(context) {
    auto* frame = new QGroupBox(QStringLiteral("Database Logging"), this);
    auto* grid = new QGridLayout(frame);
    m_EnableMonitorLogCheck =
        named(new QCheckBox(QStringLiteral("Enable Monitor Logging"), frame), "EnableMonitorLogCheck");
    m_monitorloglabel1 = named(new QLabel(QStringLiteral("Max Log Size"), frame), "monitorloglabel1");
    m_MaxMonitorLogTextBox = named(new QLineEdit(frame), "MaxMonitorLogTextBox");
    m_ResetMonitorLogButton =
        named(new QPushButton(QStringLiteral("Reset Monitor Logging DB"), frame), "ResetMonitorLogButton");
    m_LoadFromMonitorLogTextbox = named(new QLineEdit(frame), "LoadFromMonitorLogTextbox");
    // Brings the field's focus-out events to eventFilter().
    m_LoadFromMonitorLogTextbox->installEventFilter(this);
    m_EnableSensorLogCheck =
        named(new QCheckBox(QStringLiteral("Enable Sensor Logging"), frame), "EnableSensorLogCheck");
    m_sensorloglabel1 = named(new QLabel(QStringLiteral("Max Log Size"), frame), "sensorloglabel1");
    m_MaxSensorLogTextBox = named(new QLineEdit(frame), "MaxSensorLogTextBox");
    m_ResetSensorLogButton =
        named(new QPushButton(QStringLiteral("Reset Sensor Logging DB"), frame), "ResetSensorLogButton");
    // The limit counts characters and does not check for digits; it also cuts a longer text set by
    // code.
    m_MaxMonitorLogTextBox->setMaxLength(6);
    m_MaxSensorLogTextBox->setMaxLength(6);
    // Both ticks are set before the connections below, so they do not write into the settings.
    m_EnableMonitorLogCheck->setChecked(true);
    m_EnableSensorLogCheck->setChecked(true);
    grid->addWidget(m_EnableMonitorLogCheck, 0, 0, 1, 4);
    grid->addWidget(m_monitorloglabel1, 1, 0);
    grid->addWidget(m_MaxMonitorLogTextBox, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral(" records"), frame), 1, 2);
    grid->addWidget(m_ResetMonitorLogButton, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("At Startup, load from MonitorLog"), frame), 2, 0);
    grid->addWidget(m_LoadFromMonitorLogTextbox, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral(" records"), frame), 2, 2);
    grid->addWidget(m_EnableSensorLogCheck, 3, 0, 1, 4);
    grid->addWidget(m_sensorloglabel1, 4, 0);
    grid->addWidget(m_MaxSensorLogTextBox, 4, 1);
    grid->addWidget(new QLabel(QStringLiteral(" recs"), frame), 4, 2);
    grid->addWidget(m_ResetSensorLogButton, 4, 3);
    grid->addWidget(new QLabel(QStringLiteral("All data is logged in MonitorLog.db and sensorlog.db"), frame),
                    5, 0, 1, 4);
    (new QVBoxLayout(this))->addWidget(frame);

    ConfigFormSettings& settings = m_context.settings;
    // toggled comes on a change of the tick alone, so setting a box to the state it already has
    // runs neither handler.
    connect(m_EnableMonitorLogCheck, &QCheckBox::toggled, this, &ConfigLoggingPage::enableMonitorLogControls);
    connect(m_EnableSensorLogCheck, &QCheckBox::toggled, this, &ConfigLoggingPage::enableSensorLogControls);
    connect(m_MaxMonitorLogTextBox, &QLineEdit::textChanged, this,
            [&settings](const QString& t) { settings.MonitorLogMaxRecords = t; });
    connect(m_MaxSensorLogTextBox, &QLineEdit::textChanged, this,
            [&settings](const QString& t) { settings.SensorLogMaxRecords = t; });
    connect(m_LoadFromMonitorLogTextbox, &QLineEdit::textChanged, this,
            [&settings](const QString& t) { settings.LoadFromMonitorLog = t; });
    // The LogResets is made for the one click and is gone when the handler returns.
    connect(m_ResetMonitorLogButton, &QPushButton::clicked, this,
            [this] { LogResets(m_context.station, this).ResetMonitorLogButton_Click(); });
    connect(m_ResetSensorLogButton, &QPushButton::clicked, this,
            [this] { LogResets(m_context.station, this).ResetSensorLogButton_Click(); });
}

// Stores the switch and greys out the size field, its label and the reset button with it. The
// startup count is not in the list and stays editable.
void ConfigLoggingPage::enableMonitorLogControls(bool on) {
    m_context.settings.EnableMonitorLog = on ? 1 : 0;
    for (QWidget* w :
         {static_cast<QWidget*>(m_MaxMonitorLogTextBox), static_cast<QWidget*>(m_ResetMonitorLogButton),
          static_cast<QWidget*>(m_monitorloglabel1)})
        w->setEnabled(on);
}

// Works as enableMonitorLogControls() does, on the sensor log's own setting and widgets.
void ConfigLoggingPage::enableSensorLogControls(bool on) {
    m_context.settings.EnableSensorLog = on ? 1 : 0;
    for (QWidget* w :
         {static_cast<QWidget*>(m_MaxSensorLogTextBox), static_cast<QWidget*>(m_ResetSensorLogButton),
          static_cast<QWidget*>(m_sensorloglabel1)})
        w->setEnabled(on);
}

void ConfigLoggingPage::showStored() {
    ConfigFormSettings& settings = m_context.settings;
    if (!settings.hasConfigRow()) {
        // The design state: both logs on.
        m_EnableMonitorLogCheck->setChecked(true);
        m_EnableSensorLogCheck->setChecked(true);
        // The text fields are left as they are.
        return;
    }
    // Copied before any widget is touched, since the setChecked and setText calls below can run
    // handlers that write into these same settings.
    const QString monitorMax = settings.MonitorLogMaxRecords;
    const QString replay = settings.LoadFromMonitorLog;
    const QString sensorMax = settings.SensorLogMaxRecords;
    m_EnableMonitorLogCheck->setChecked(settings.EnableMonitorLog != 0);
    m_MaxMonitorLogTextBox->setText(monitorMax);
    m_LoadFromMonitorLogTextbox->setText(replay);
    m_EnableSensorLogCheck->setChecked(settings.EnableSensorLog != 0);
    m_MaxSensorLogTextBox->setText(sensorMax);
}

// Reads the widgets rather than the settings, and passes the texts on as typed, empty ones
// included.
void ConfigLoggingPage::collect(ConfigEntries& entries) const {
    entries.enableMonitorLog = m_EnableMonitorLogCheck->isChecked();
    entries.monitorLogMaxRecords = m_MaxMonitorLogTextBox->text();
    entries.loadFromMonitorLog = m_LoadFromMonitorLogTextbox->text();
    entries.enableSensorLog = m_EnableSensorLogCheck->isChecked();
    entries.sensorLogMaxRecords = m_MaxSensorLogTextBox->text();
}

// Tidies the startup count once the operator leaves the field, not at each key, so a half-typed
// number is left alone. The event is passed on, so the field still does its own focus-out work.
bool ConfigLoggingPage::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::FocusOut && watched == m_LoadFromMonitorLogTextbox) {
        const QString kept = LogResets::startupCountText(m_LoadFromMonitorLogTextbox->text());
        // An unchanged text is not set again; a changed one also reaches the settings through
        // textChanged.
        if (kept != m_LoadFromMonitorLogTextbox->text())
            m_LoadFromMonitorLogTextbox->setText(kept);
    }
    return QWidget::eventFilter(watched, event);
}
