#include "config/ConfigForm.h"

#include "config/Configuration.h"
#include "config/LogResets.h"
#include "config/PasswordStore.h"
#include "core/ConfigFormSettings.h"
#include "core/DisplayTexts.h"
#include "core/LocalNetwork.h"
#include "core/MessageBox.h"
#include "core/NumericText.h"
#include "core/SqlErrors.h"
#include "core/Station.h"
#include "core/TransactionGuard.h"
#include "netlink/DdeStatusItems.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QFrame>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cmath>

namespace {

struct FlagBox {
    int ConfigFormSettings::*flag;
    const char* name;
    const char* caption;
};

const FlagBox kMenuFlags[] = {
    {&ConfigFormSettings::areanames, "AreaNamesCheck", "Area Names"},
    {&ConfigFormSettings::lightlevels, "Lightlevelscheck", "Light Level Settings"},
    {&ConfigFormSettings::events, "EventsCheck", "Events"},
    {&ConfigFormSettings::scheduler, "SchedulerCheck", "Scheduler"},
    {&ConfigFormSettings::email, "emailCheck", "E-Mail"},
    {&ConfigFormSettings::customcode, "CustomCodeCheck", "Custom Code"},
    {&ConfigFormSettings::ddeability, "DDECheck", "DDE Ability"},
    {&ConfigFormSettings::strandel, "StrandelCheck", "Strandel Control"},
    {&ConfigFormSettings::rollcall, "RollcallCheck", "Rollcall"},
    {&ConfigFormSettings::macros, "MacrosCheck", "Macros"},
    {&ConfigFormSettings::directcontrol, "DirectControlCheck", "Direct Control"},
    {&ConfigFormSettings::plan, "PlanCheck", "Plan"},
    {&ConfigFormSettings::monitor, "MonitorCheck", "Monitor"},
    {&ConfigFormSettings::sensorlog, "SensorLogCheck", "Sensor Log"},
    {&ConfigFormSettings::macrosrunning, "MacrosRunningCheck", "Macros Running"},
};

const FlagBox kComponentFlags[] = {
    {&ConfigFormSettings::macrodynalite, "MacroDynaliteCheck", "Dynalite"},
    {&ConfigFormSettings::macrowavfiles, "MacroWAVFilesCheck", "Media Playback"},
    {&ConfigFormSettings::macroemail, "MacroEmailCheck", "E-Mail"},
    {&ConfigFormSettings::macrocustomcodes, "MacroCustomCodesCheck", "Custom Codes"},
    {&ConfigFormSettings::macrorunmacros, "MacroRunMacrosCheck", "Run Macros"},
    {&ConfigFormSettings::macrocancelmacros, "MacroCancelMacrosCheck", "Cancel Macros"},
    {&ConfigFormSettings::macrostrandel, "MacroStrandelCheck", "Strandel Control"},
    {&ConfigFormSettings::macrorollcall, "MacroRollCallCheck", "RollCall Devices"},
    {&ConfigFormSettings::macrodynalitechannels, "MacroDynaliteChannelsCheck", "Dynalite Channels"},
};

const FlagBox kEditButtons = {&ConfigFormSettings::editbuttons, "editbuttonscheck",
                              "Ability to edit Buttons"};

const int kVersions[5] = {4, 8, 12, 18, 24};
const char* const kVersionNames[5] = {"Set4ButtonVersionOption", "Set8ButtonVersionOption",
                                      "Set12ButtonVersionOption", "Set18ButtonVersionOption",
                                      "Set24ButtonVersionOption"};
const char* const kVersionCaptions[5] = {"4 Button Version", "8 Button Version (default)",
                                         "12 Button Version", "18 Button Version", "24 Button Version"};

const QString kFirstRow = QStringLiteral("(SELECT rowid FROM %1 ORDER BY rowid LIMIT 1)");

template <typename T> T* named(T* w, const char* name) {
    w->setObjectName(QString::fromLatin1(name));
    return w;
}

// The text of a number in its shortest decimal form.
QString numberText(double v) {
    return QString::number(v == 0 ? 0.0 : v, 'g', 15);
}

int stateValue(int state) {
    return state == Qt::Unchecked ? 0 : state == Qt::PartiallyChecked ? 2 : 1;
}

void showFlag(QCheckBox* box, int value) {
    if (value != 0 && value != 1) {
        box->setTristate(true);
        box->setCheckState(Qt::PartiallyChecked);
    } else {
        box->setCheckState(value ? Qt::Checked : Qt::Unchecked);
    }
}

} // namespace

ConfigForm::ConfigForm(Configuration& configuration, QWidget* parent)
    : QDialog(parent), m_configuration(configuration), m_station(configuration.station()),
      m_settings(configuration.station().config()) {
    setObjectName(QStringLiteral("ConfigForm"));
    setWindowTitle(QStringLiteral("Configuration Settings"));
    setModal(false);

    m_stack = new QStackedWidget(this);
    auto* outer = new QVBoxLayout(this);
    outer->addWidget(m_stack);

    m_stack->addWidget(buildGate());

    auto* content = new QWidget(m_stack);
    auto* contentLayout = new QVBoxLayout(content);
    m_ConfigSSTab = named(new QTabWidget(content), "ConfigSSTab");
    contentLayout->addWidget(m_ConfigSSTab, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_OkButton = named(new QPushButton(QStringLiteral("Ok"), content), "OkButton");
    m_CancelButton = named(new QPushButton(QStringLiteral("Cancel"), content), "CancelButton");
    buttons->addWidget(m_OkButton);
    buttons->addWidget(m_CancelButton);
    contentLayout->addLayout(buttons);
    m_stack->addWidget(content);

    buildPages();
    bindControls();
    // Enter in a box must never press OK (which restarts the station) or
    // any other button of the dialog.
    for (QPushButton* b : findChildren<QPushButton*>()) {
        b->setAutoDefault(false);
        b->setDefault(false);
    }
}

ConfigForm::~ConfigForm() = default;

QWidget* ConfigForm::buildGate() {
    m_PWDFrame = named(new QFrame(m_stack), "PWDFrame");
    m_PWDFrame->setFrameShape(QFrame::StyledPanel);
    auto* layout = new QVBoxLayout(m_PWDFrame);
    layout->addWidget(new QLabel(QStringLiteral("Enter Password"), m_PWDFrame));
    auto* why = new QLabel(
        QStringLiteral(
            "You need to enter a Password to configure Lumaroth, or see your network administrator"),
        m_PWDFrame);
    why->setWordWrap(true);
    layout->addWidget(why);
    m_PasswordTextbox = named(new QLineEdit(m_PWDFrame), "PasswordTextbox");
    m_PasswordTextbox->setEchoMode(QLineEdit::Password);
    m_PasswordTextbox->installEventFilter(this);
    layout->addWidget(m_PasswordTextbox);
    auto* row = new QHBoxLayout;
    auto* ok = named(new QPushButton(QStringLiteral("Ok"), m_PWDFrame), "PWDokButton");
    auto* cancel = named(new QPushButton(QStringLiteral("Cancel"), m_PWDFrame), "PWDCancelbutton");
    ok->setAutoDefault(false);
    cancel->setAutoDefault(false);
    connect(ok, &QPushButton::clicked, this, &ConfigForm::PWDokButton_Click);
    connect(cancel, &QPushButton::clicked, this, &ConfigForm::PWDCancelbutton_Click);
    row->addStretch();
    row->addWidget(ok);
    row->addWidget(cancel);
    layout->addLayout(row);
    layout->addStretch();
    return m_PWDFrame;
}

void ConfigForm::buildPages() {
    auto flagBox = [this](const FlagBox& f, QWidget* parent) {
        auto* box = named(new QCheckBox(QString::fromLatin1(f.caption), parent), f.name);
        connect(box, &QCheckBox::stateChanged, this,
                [this, f](int state) { m_settings.*(f.flag) = stateValue(state); });
        return box;
    };

    // Menu Items
    auto* menuPage = new QWidget;
    {
        auto* frame = new QGroupBox(QStringLiteral("Menu Items Available"), menuPage);
        auto* grid = new QGridLayout(frame);
        grid->addWidget(new QLabel(QStringLiteral("Edit Menu"), frame), 0, 0);
        grid->addWidget(new QLabel(QStringLiteral("View Menu"), frame), 0, 1);
        for (int i = 0; i < 15; ++i) {
            QCheckBox* box = flagBox(kMenuFlags[i], frame);
            if (i < 11)
                grid->addWidget(box, 1 + i, 0);
            else
                grid->addWidget(box, 1 + i - 11, 1);
            if (QLatin1String(kMenuFlags[i].name) == QLatin1String("DDECheck"))
                m_DDECheck = box;
        }
        (new QVBoxLayout(menuPage))->addWidget(frame);
    }
    m_ConfigSSTab->addTab(menuPage, QStringLiteral("Menu Items"));

    // Macro Components
    auto* componentsPage = new QWidget;
    {
        auto* frame = named(new QGroupBox(QStringLiteral("Macro components Available"), componentsPage),
                            "MacroComponentsFrame");
        auto* layout = new QVBoxLayout(frame);
        for (const FlagBox& f : kComponentFlags)
            layout->addWidget(flagBox(f, frame));
        auto* conditional = named(new QCheckBox(QStringLiteral("Conditional Logic"), frame), "Check1");
        conditional->setEnabled(false);
        layout->addWidget(conditional);
        (new QVBoxLayout(componentsPage))->addWidget(frame);
    }
    m_ConfigSSTab->addTab(componentsPage, QStringLiteral("Macro Components"));

    // Sunrise/Sunset
    auto* sunPage = new QWidget;
    {
        auto* frame = new QGroupBox(QStringLiteral("Global Position"), sunPage);
        auto* form = new QFormLayout(frame);
        m_LatTextbox = named(new QLineEdit(frame), "LatTextbox");
        m_NorthSouthCombo = named(new QComboBox(frame), "NorthSouthCombo");
        m_LongTextbox = named(new QLineEdit(frame), "LongTextbox");
        m_EastWestCombo = named(new QComboBox(frame), "EastWestCombo");
        m_TimeZoneTextBox = named(new QLineEdit(frame), "TimeZoneTextBox");
        m_DayLightNameLabel = named(new QLabel(frame), "DayLightNameLabel");
        auto* lat = new QHBoxLayout;
        lat->addWidget(m_LatTextbox);
        lat->addWidget(m_NorthSouthCombo);
        auto* lon = new QHBoxLayout;
        lon->addWidget(m_LongTextbox);
        lon->addWidget(m_EastWestCombo);
        auto* tz = new QHBoxLayout;
        tz->addWidget(m_TimeZoneTextBox);
        tz->addWidget(new QLabel(QStringLiteral("(from GMT)"), frame));
        form->addRow(QStringLiteral("Latitude"), lat);
        form->addRow(QStringLiteral("Longitude"), lon);
        form->addRow(QStringLiteral("Time Zone"), tz);
        form->addRow(m_DayLightNameLabel);
        (new QVBoxLayout(sunPage))->addWidget(frame);
    }
    m_ConfigSSTab->addTab(sunPage, QStringLiteral("Sunrise/Sunset"));

    // Passwords
    auto* passwordPage = new QWidget;
    {
        auto* frame = new QGroupBox(QStringLiteral("Change Password"), passwordPage);
        auto* form = new QFormLayout(frame);
        form->addRow(
            new QLabel(QStringLiteral("this is the Password required to access these config pages"), frame));
        m_NewPWDTextbox = named(new QLineEdit(frame), "NewPWDTextbox");
        m_ConfirmPWDTextbox = named(new QLineEdit(frame), "ConfirmPWDTextbox");
        m_NewPWDTextbox->setEchoMode(QLineEdit::Password);
        m_ConfirmPWDTextbox->setEchoMode(QLineEdit::Password);
        m_NewPWDTextbox->installEventFilter(this);
        form->addRow(QStringLiteral("New Password"), m_NewPWDTextbox);
        form->addRow(QStringLiteral("Confirm Password"), m_ConfirmPWDTextbox);
        (new QVBoxLayout(passwordPage))->addWidget(frame);
    }
    m_ConfigSSTab->addTab(passwordPage, QStringLiteral("Passwords"));

    // Database Logging
    auto* logPage = new QWidget;
    {
        auto* frame = new QGroupBox(QStringLiteral("Database Logging"), logPage);
        auto* grid = new QGridLayout(frame);
        m_EnableMonitorLogCheck =
            named(new QCheckBox(QStringLiteral("Enable Monitor Logging"), frame), "EnableMonitorLogCheck");
        m_monitorloglabel1 = named(new QLabel(QStringLiteral("Max Log Size"), frame), "monitorloglabel1");
        m_MaxMonitorLogTextBox = named(new QLineEdit(frame), "MaxMonitorLogTextBox");
        m_ResetMonitorLogButton = named(new QPushButton(QStringLiteral("Reset Monitor Logging DB"), frame),
                                        "ResetMonitorLogButton");
        m_LoadFromMonitorLogTextbox = named(new QLineEdit(frame), "LoadFromMonitorLogTextbox");
        m_LoadFromMonitorLogTextbox->installEventFilter(this);
        m_EnableSensorLogCheck =
            named(new QCheckBox(QStringLiteral("Enable Sensor Logging"), frame), "EnableSensorLogCheck");
        m_sensorloglabel1 = named(new QLabel(QStringLiteral("Max Log Size"), frame), "sensorloglabel1");
        m_MaxSensorLogTextBox = named(new QLineEdit(frame), "MaxSensorLogTextBox");
        m_ResetSensorLogButton =
            named(new QPushButton(QStringLiteral("Reset Sensor Logging DB"), frame), "ResetSensorLogButton");
        m_MaxMonitorLogTextBox->setMaxLength(6);
        m_MaxSensorLogTextBox->setMaxLength(6);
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
        grid->addWidget(
            new QLabel(QStringLiteral("All data is logged in MonitorLog.MDB and SensorLog.MDB"), frame), 5, 0,
            1, 4);
        (new QVBoxLayout(logPage))->addWidget(frame);
    }
    m_ConfigSSTab->addTab(logPage, QStringLiteral("Database Logging"));

    // Other Options
    auto* otherPage = new QWidget;
    {
        auto* layout = new QVBoxLayout(otherPage);
        layout->addWidget(new QLabel(QStringLiteral("The Project Name (optional)"), otherPage));
        m_ProjectNameTextBox = named(new QLineEdit(otherPage), "ProjectNameTextBox");
        layout->addWidget(m_ProjectNameTextBox);
        auto* frame4 = named(new QGroupBox(otherPage), "Frame4");
        auto* versions = new QVBoxLayout(frame4);
        for (int i = 0; i < 5; ++i) {
            m_versionOptions[i] =
                named(new QRadioButton(QString::fromLatin1(kVersionCaptions[i]), frame4), kVersionNames[i]);
            versions->addWidget(m_versionOptions[i]);
        }
        m_versionOptions[1]->setChecked(true);
        layout->addWidget(frame4);
        layout->addWidget(
            named(new QPushButton(QStringLiteral("Test Areas 1-255"), otherPage), "TestAreasButton"));
        layout->addWidget(flagBox(kEditButtons, otherPage));
        auto* english =
            new QCheckBox(QStringLiteral("Only show Areas and Presets that are named in English"), otherPage);
        english->setEnabled(false);
        layout->addWidget(english);
        layout->addStretch();
    }
    m_ConfigSSTab->addTab(otherPage, QStringLiteral("Other Options"));

    // Energy Usage Reporting
    auto* energyPage = new QWidget;
    {
        auto* layout = new QVBoxLayout(energyPage);
        auto* activate = named(new QCheckBox(QStringLiteral("Activate Energy Usage Reporting"), energyPage),
                               "ActivateEnergyUsageCheck");
        connect(activate, &QCheckBox::toggled, this,
                [this](bool on) { m_settings.ActivateEnergyUsage = on ? 1 : 0; });
        layout->addWidget(activate);
        auto* lamps = named(new QPushButton(QStringLiteral("Add Lamps to Area/Channels"), energyPage),
                            "LampsonChannelsButton");
        auto* types =
            named(new QPushButton(QStringLiteral("Add/Edit LampTypes"), energyPage), "LampTypesButton");
        connect(lamps, &QPushButton::clicked, this, [this] {
            if (m_configuration.hooks().showLampsOnChannels)
                m_configuration.hooks().showLampsOnChannels();
        });
        connect(types, &QPushButton::clicked, this, [this] {
            if (m_configuration.hooks().showLampTypes)
                m_configuration.hooks().showLampTypes();
        });
        layout->addWidget(lamps);
        layout->addWidget(types);
        layout->addStretch();
    }
    m_ConfigSSTab->addTab(energyPage, QStringLiteral("Energy Usage Reporting"));

    // Light Level Settings
    auto* levelsPage = new QWidget;
    {
        auto* layout = new QVBoxLayout(levelsPage);
        auto* seek =
            named(new QCheckBox(QStringLiteral("User can Seek Channel Levels for an Area"), levelsPage),
                  "SeekChannelsCheck");
        auto* save = named(new QCheckBox(QStringLiteral("User can Save Levels to Presets"), levelsPage),
                           "SaveLevelsCheck");
        seek->setChecked(true);
        save->setChecked(true);
        connect(seek, &QCheckBox::toggled, this,
                [this](bool on) { m_settings.UserCanSeekchannels = on ? 1 : 0; });
        connect(save, &QCheckBox::toggled, this,
                [this](bool on) { m_settings.UserCanSaveLightingPresets = on ? 1 : 0; });
        layout->addWidget(seek);
        layout->addWidget(save);
        layout->addStretch();
    }
    m_ConfigSSTab->addTab(levelsPage, QStringLiteral("Light Level Settings"));

    // Comms: the method, the servers and the release rate as loaded; the
    // full page with its checks and port probe is built on this.
    auto* commsPage = new QWidget;
    {
        auto* form = new QFormLayout(commsPage);
        m_ComOption = named(new QRadioButton(QStringLiteral("use Serial Com Port"), commsPage), "ComOption");
        m_TCPOption =
            named(new QRadioButton(QStringLiteral("use TCP/IP comms (via Lumaroth Server)"), commsPage),
                  "TCPOption");
        m_DNG100BTOption =
            named(new QRadioButton(QStringLiteral("use TCP/IP comms (using DNG100BT)"), commsPage),
                  "DNG100BTOption");
        m_DNG100BTOption->setEnabled(false);
        m_ComPortCombo = named(new QComboBox(commsPage), "ComPortCombo");
        m_servernametextbox = named(new QLineEdit(commsPage), "servernametextbox");
        m_LocalIPCombo = named(new QComboBox(commsPage), "LocalIPCombo");
        m_ReleaserateTextBox = named(new QLineEdit(commsPage), "ReleaserateTextBox");
        m_ReleaserateTextBox->setToolTip(
            QStringLiteral("Determines the speed/interval that messages are released onto the network"));
        form->addRow(m_ComOption);
        form->addRow(QStringLiteral("Com Port"), m_ComPortCombo);
        form->addRow(m_TCPOption);
        form->addRow(QStringLiteral("Server"), m_servernametextbox);
        form->addRow(QStringLiteral("Local IP"), m_LocalIPCombo);
        form->addRow(m_DNG100BTOption);
        form->addRow(QStringLiteral("Release rate (ms)"), m_ReleaserateTextBox);
    }
    m_ConfigSSTab->addTab(commsPage, QStringLiteral("Comms"));

    // Planview
    auto* planPage = new QWidget;
    m_PlanviewEditCheck =
        named(new QCheckBox(QStringLiteral("Do not allow Planview Icons to be edited"), planPage),
              "PlanviewEditCheck");
    m_PlanviewEditCheck->setChecked(true);
    (new QVBoxLayout(planPage))->addWidget(m_PlanviewEditCheck);
    m_ConfigSSTab->addTab(planPage, QStringLiteral("Planview"));

    // Startup/Shutdown
    auto* startPage = new QWidget;
    {
        auto* layout = new QVBoxLayout(startPage);
        auto* detect = new QCheckBox(QStringLiteral("PC-Node and Network Detect at Startup"), startPage);
        detect->setChecked(true);
        detect->setEnabled(false);
        layout->addWidget(detect);
        auto* shutdown =
            named(new QCheckBox(QStringLiteral("Do NOT allow Lumaroth to be Shutdown"), startPage),
                  "DoNotAllowShutDownCheck");
        connect(shutdown, &QCheckBox::toggled, this,
                [this](bool on) { m_settings.DoNotAllowShutDown = on ? 1 : 0; });
        layout->addWidget(shutdown);
        m_WatchDogCheck = named(new QCheckBox(QStringLiteral("Use WatchDog (NT,2000, XP only)"), startPage),
                                "WatchDogCheck");
        m_WatchDogCheck->setChecked(true);
        m_WatchDogCheck->installEventFilter(this);
        layout->addWidget(m_WatchDogCheck);
        layout->addStretch();
    }
    m_ConfigSSTab->addTab(startPage, QStringLiteral("Startup/Shutdown"));

    // Area/Channel Names
    auto* namesPage = new QWidget;
    {
        auto* layout = new QVBoxLayout(namesPage);
        m_AreasAllowedListbox = named(new QListWidget(namesPage), "AreasAllowedListbox");
        layout->addWidget(m_AreasAllowedListbox);
        auto* row = new QHBoxLayout;
        row->addWidget(named(new QPushButton(QStringLiteral("Select All"), namesPage), "SelectAllButton"));
        row->addWidget(
            named(new QPushButton(QStringLiteral("Unselect All"), namesPage), "UnselectAllButton"));
        row->addWidget(
            named(new QPushButton(QStringLiteral("Import from DCache"), namesPage), "ImportDCacheButton"));
        row->addWidget(
            named(new QPushButton(QStringLiteral("Import from XLS"), namesPage), "ImportXLSButton"));
        layout->addLayout(row);
    }
    m_ConfigSSTab->addTab(namesPage, QStringLiteral("Area/Channel Names"));

    // SMS Comms
    auto* smsPage = new QWidget;
    {
        auto* layout = new QVBoxLayout(smsPage);
        m_EnableSMSCheckbox =
            named(new QCheckBox(QStringLiteral("Enable SMS Control"), smsPage), "EnableSMSCheckbox");
        layout->addWidget(m_EnableSMSCheckbox);
        auto* help =
            new QLabel(QStringLiteral("SMS commands recall presets, report the status of areas and run "
                                      "macros from a mobile phone through the GPRS modem."),
                       smsPage);
        help->setWordWrap(true);
        layout->addWidget(help);
        layout->addStretch();
    }
    m_ConfigSSTab->addTab(smsPage, QStringLiteral("SMS Comms"));

    m_ConfigSSTab->addTab(new QWidget, QStringLiteral("reserved for future use"));
    m_ConfigSSTab->addTab(new QWidget, QStringLiteral("reserved for future use"));
}

void ConfigForm::bindControls() {
    connect(m_OkButton, &QPushButton::clicked, this, [this] { OkButton_Click(); });
    connect(m_CancelButton, &QPushButton::clicked, this, &ConfigForm::CancelButton_Click);

    connect(m_DDECheck, &QCheckBox::toggled, this, [this](bool on) {
        // The server's load and unload act at once; Cancel does not undo
        // them, so a load (which follows every Cancel) never unloads it.
        if (!on && !m_configLoaded)
            return;
        if (DdeStatusItems* dde = m_configuration.ddeStatusItems())
            dde->DDEServerLoaded = on;
        if (on && m_configuration.hooks().permissions.loadDdeServer)
            m_configuration.hooks().permissions.loadDdeServer();
    });

    connect(m_EnableMonitorLogCheck, &QCheckBox::toggled, this, &ConfigForm::enableMonitorLogControls);
    connect(m_EnableSensorLogCheck, &QCheckBox::toggled, this, &ConfigForm::enableSensorLogControls);
    connect(m_MaxMonitorLogTextBox, &QLineEdit::textChanged, this,
            [this](const QString& t) { m_settings.MonitorLogMaxRecords = t; });
    connect(m_MaxSensorLogTextBox, &QLineEdit::textChanged, this,
            [this](const QString& t) { m_settings.SensorLogMaxRecords = t; });
    connect(m_LoadFromMonitorLogTextbox, &QLineEdit::textChanged, this,
            [this](const QString& t) { m_settings.LoadFromMonitorLog = t; });
    connect(m_ResetMonitorLogButton, &QPushButton::clicked, this,
            [this] { LogResets(m_station).ResetMonitorLogButton_Click(); });
    connect(m_ResetSensorLogButton, &QPushButton::clicked, this,
            [this] { LogResets(m_station).ResetSensorLogButton_Click(); });

    connect(m_LatTextbox, &QLineEdit::textChanged, this, &ConfigForm::updatePosition);
    connect(m_LongTextbox, &QLineEdit::textChanged, this, &ConfigForm::updatePosition);
    connect(m_NorthSouthCombo, &QComboBox::currentIndexChanged, this, &ConfigForm::updatePosition);
    connect(m_EastWestCombo, &QComboBox::currentIndexChanged, this, &ConfigForm::updatePosition);

    for (int i = 0; i < 5; ++i) {
        const int version = kVersions[i];
        connect(m_versionOptions[i], &QRadioButton::toggled, this, [this, version](bool on) {
            if (on)
                m_settings.buttonversion = version;
        });
    }

    connect(m_ProjectNameTextBox, &QLineEdit::textChanged, this, &ConfigForm::ProjectNameTextBox_Change);
    connect(m_ReleaserateTextBox, &QLineEdit::editingFinished, this, [this] {
        if (m_configLoaded)
            m_settings.setEditedReleaserate(m_ReleaserateTextBox->text());
    });

    UserSettings& user = m_station.userSettings();
    connect(m_WatchDogCheck, &QCheckBox::toggled, this,
            [this, &user](bool on) { m_settings.setWatchDog(user, on); });
    connect(m_EnableSMSCheckbox, &QCheckBox::toggled, this,
            [this, &user](bool on) { m_settings.setEnableSMS(user, on); });
    connect(m_PlanviewEditCheck, &QCheckBox::toggled, this,
            [this, &user](bool on) { m_settings.setLockPlanview(user, on); });
}

void ConfigForm::enableMonitorLogControls(bool on) {
    m_settings.EnableMonitorLog = on ? 1 : 0;
    for (QWidget* w :
         {static_cast<QWidget*>(m_MaxMonitorLogTextBox), static_cast<QWidget*>(m_ResetMonitorLogButton),
          static_cast<QWidget*>(m_monitorloglabel1)})
        w->setEnabled(on);
}

void ConfigForm::enableSensorLogControls(bool on) {
    m_settings.EnableSensorLog = on ? 1 : 0;
    for (QWidget* w :
         {static_cast<QWidget*>(m_MaxSensorLogTextBox), static_cast<QWidget*>(m_ResetSensorLogButton),
          static_cast<QWidget*>(m_sensorloglabel1)})
        w->setEnabled(on);
}

void ConfigForm::updatePosition() {
    // Only the combos give the sign: "-20" with North is 20 degrees north.
    const double lat = std::fabs(leadingNumber(m_LatTextbox->text()));
    const double lon = std::fabs(leadingNumber(m_LongTextbox->text()));
    m_settings.latitude = m_NorthSouthCombo->currentText() == QLatin1String("North") ? lat : -lat;
    m_settings.longitude = m_EastWestCombo->currentText() == QLatin1String("West") ? lon : -lon;
}

void ConfigForm::Form_Load() {
    m_configLoaded = false;
    // The stored settings become the live ones again.
    m_settings.load(m_station);

    m_AreasAllowedListbox->setEnabled(!m_station.tables().RightsDbUnavailable);
    m_ComOption->setEnabled(false);
    m_TCPOption->setEnabled(false);
    m_DNG100BTOption->setEnabled(false);

    m_LocalIPCombo->clear();
    m_LocalIPCombo->addItem(QStringLiteral("127.0.0.1"));
    m_LocalIPCombo->addItems(LocalNetwork::GetAllIPAddresses(LocalNetwork::localHostName()));

    // The gate closes at every load, and typed passwords are forgotten.
    m_PasswordTextbox->clear();
    m_NewPWDTextbox->clear();
    m_ConfirmPWDTextbox->clear();
    m_stack->setCurrentWidget(m_PWDFrame);
    m_ConfigSSTab->setEnabled(false);

    m_NorthSouthCombo->blockSignals(true);
    m_EastWestCombo->blockSignals(true);
    m_NorthSouthCombo->clear();
    m_NorthSouthCombo->addItems({QStringLiteral("South"), QStringLiteral("North")});
    m_EastWestCombo->clear();
    m_EastWestCombo->addItems({QStringLiteral("East"), QStringLiteral("West")});
    m_NorthSouthCombo->blockSignals(false);
    m_EastWestCombo->blockSignals(false);

    {
        QSqlQuery q(m_station.MainDb());
        if (!q.exec(QStringLiteral("SELECT ProjectName FROM ProjectName ORDER BY rowid LIMIT 1")))
            addMonitor(QStringLiteral("ERROR ***"), QStringLiteral("The project name could not be read: ") +
                                                        db::sqlErrorText(q.lastError()));
        else if (q.next()) {
            const QString name = q.value(0).toString();
            q.finish();
            // Written back and shown as the caption even when it is unchanged.
            if (m_ProjectNameTextBox->text() == name)
                ProjectNameTextBox_Change(name);
            else
                m_ProjectNameTextBox->setText(name);
        }
    }

    showStoredSettings();
    m_configuration.SetPermissions();

    m_AreasAllowedListbox->clear();
    for (int area = 0; area <= 255; ++area) {
        auto* item = new QListWidgetItem(QString::number(area), m_AreasAllowedListbox);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(m_station.tables().DoNotSendAreas[area] ? Qt::Unchecked : Qt::Checked);
    }
    m_AreasAllowedListbox->setCurrentRow(0);

    // The comms settings as loaded.
    m_TCPOption->setChecked(m_settings.useTCP);
    m_ComOption->setChecked(!m_settings.useTCP);
    m_servernametextbox->setText(m_settings.hostname);
    m_ComPortCombo->clear();
    if (!m_settings.comport.isEmpty()) {
        m_ComPortCombo->addItem(m_settings.comport);
        m_ComPortCombo->setCurrentIndex(0);
    }
    m_ComOption->setEnabled(true);
    m_TCPOption->setEnabled(true);

    m_EnableSMSCheckbox->setChecked(m_settings.EnableSMS != 0);
    m_WatchDogCheck->setChecked(m_settings.WatchDog != 0);
    m_PlanviewEditCheck->setChecked(m_settings.LockPlanview != 0);
    m_configLoaded = true;
}

void ConfigForm::showStoredSettings() {
    if (!m_settings.hasConfigRow()) {
        // The design state: both logs on, the position of the design, the
        // time zone typed, the release rate box empty.
        m_EnableMonitorLogCheck->setChecked(true);
        m_EnableSensorLogCheck->setChecked(true);
        m_LatTextbox->setText(QStringLiteral("31.8"));
        m_LongTextbox->setText(QStringLiteral("115.95"));
        m_NorthSouthCombo->setCurrentIndex(0);
        m_EastWestCombo->setCurrentIndex(0);
        m_TimeZoneTextBox->setEnabled(true);
        m_TimeZoneTextBox->setText(QStringLiteral("8"));
        m_ReleaserateTextBox->clear();
        for (const FlagBox& f : kMenuFlags)
            showFlag(findChild<QCheckBox*>(QString::fromLatin1(f.name)), m_settings.*(f.flag));
        for (const FlagBox& f : kComponentFlags)
            showFlag(findChild<QCheckBox*>(QString::fromLatin1(f.name)), m_settings.*(f.flag));
        m_versionOptions[1]->setChecked(true);
        return;
    }
    // Showing the texts recomputes the position from the combos: keep the
    // stored signs for the combos that follow.
    const double latitude = m_settings.latitude;
    const double longitude = m_settings.longitude;
    for (const FlagBox& f : kMenuFlags)
        showFlag(findChild<QCheckBox*>(QString::fromLatin1(f.name)), m_settings.*(f.flag));
    for (const FlagBox& f : kComponentFlags)
        showFlag(findChild<QCheckBox*>(QString::fromLatin1(f.name)), m_settings.*(f.flag));
    for (int i = 0; i < 5; ++i) {
        if (kVersions[i] == m_settings.buttonversion)
            m_versionOptions[i]->setChecked(true);
    }
    showFlag(findChild<QCheckBox*>(QString::fromLatin1(kEditButtons.name)), m_settings.editbuttons);

    const QString monitorMax = m_settings.MonitorLogMaxRecords;
    const QString replay = m_settings.LoadFromMonitorLog;
    const QString sensorMax = m_settings.SensorLogMaxRecords;
    m_EnableMonitorLogCheck->setChecked(m_settings.EnableMonitorLog != 0);
    m_MaxMonitorLogTextBox->setText(monitorMax);
    m_LoadFromMonitorLogTextbox->setText(replay);
    m_EnableSensorLogCheck->setChecked(m_settings.EnableSensorLog != 0);
    m_MaxSensorLogTextBox->setText(sensorMax);

    m_LatTextbox->setText(numberText(std::fabs(latitude)));
    m_LongTextbox->setText(numberText(std::fabs(longitude)));
    m_DayLightNameLabel->setText(m_station.timeZone().daylightName());
    m_TimeZoneTextBox->setEnabled(false);
    m_TimeZoneTextBox->setText(numberText(m_settings.timezone));
    m_NorthSouthCombo->setCurrentIndex(latitude < 0 ? 0 : 1);
    m_EastWestCombo->setCurrentIndex(longitude < 0 ? 0 : 1);
    updatePosition();

    findChild<QCheckBox*>(QStringLiteral("SaveLevelsCheck"))
        ->setChecked(m_settings.UserCanSaveLightingPresets != 0);
    findChild<QCheckBox*>(QStringLiteral("SeekChannelsCheck"))
        ->setChecked(m_settings.UserCanSeekchannels != 0);
    findChild<QCheckBox*>(QStringLiteral("ActivateEnergyUsageCheck"))
        ->setChecked(m_settings.ActivateEnergyUsage != 0);
    m_ReleaserateTextBox->setText(QString::number(m_settings.releaserate));
    findChild<QCheckBox*>(QStringLiteral("DoNotAllowShutDownCheck"))
        ->setChecked(m_settings.DoNotAllowShutDown != 0);
}

bool ConfigForm::gateOpen() const {
    return m_stack->currentWidget() != m_PWDFrame;
}

void ConfigForm::openGate() {
    m_stack->setCurrentIndex(1);
    m_ConfigSSTab->setEnabled(true);
}

void ConfigForm::PWDokButton_Click() {
    QString error;
    switch (PasswordStore(m_station.MainDb()).check(m_PasswordTextbox->text(), &error)) {
    case PasswordStore::Gate::Open:
        if (!error.isEmpty())
            addMonitor(QStringLiteral("Warning **"),
                       QStringLiteral("The configuration password could not be stored hashed: ") + error);
        openGate();
        break;
    case PasswordStore::Gate::Incorrect:
        showMessage(QStringLiteral("password incorrect"), QMessageBox::Critical);
        m_PasswordTextbox->clear();
        break;
    case PasswordStore::Gate::Failed:
        showMessage(QStringLiteral("The password could not be checked: ") + error, QMessageBox::Critical);
        m_PasswordTextbox->clear();
        break;
    }
}

void ConfigForm::CancelButton_Click() {
    hide();
    // Unsaved edits stop being live: the stored settings come back at once.
    Form_Load();
}

void ConfigForm::closeEvent(QCloseEvent* event) {
    // Closed by the station's own shutdown: nothing to put back.
    if (!isVisible() || !m_station.mainDbOpen()) {
        event->accept();
        return;
    }
    event->ignore();
    CancelButton_Click();
}

bool ConfigForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == m_PasswordTextbox) {
                PWDokButton_Click();
                return true;
            }
            if (watched == m_NewPWDTextbox) {
                m_ConfirmPWDTextbox->setFocus();
                return true;
            }
        }
    } else if (event->type() == QEvent::FocusOut) {
        if (watched == m_LoadFromMonitorLogTextbox) {
            const QString kept = LogResets::startupCountText(m_LoadFromMonitorLogTextbox->text());
            if (kept != m_LoadFromMonitorLogTextbox->text())
                m_LoadFromMonitorLogTextbox->setText(kept);
        } else if (watched == m_NewPWDTextbox) {
            if (!m_NewPWDTextbox->text().isEmpty() && !IsValidName(m_NewPWDTextbox->text())) {
                m_NewPWDTextbox->clear();
                showMessage(
                    QStringLiteral("Sorry, you can only use Letters and Numbers for passwords... Passwords "
                                   "should not being with a numeric..."),
                    QMessageBox::Warning);
            }
        }
    } else if (event->type() == QEvent::MouseButtonRelease && watched == m_WatchDogCheck &&
               m_WatchDogCheck->rect().contains(static_cast<QMouseEvent*>(event)->position().toPoint())) {
        showMessage(QStringLiteral(
                        "Changes to Watchdog setting will only come into effect when Lumaroth is restarted"),
                    QMessageBox::Information);
    }
    return QDialog::eventFilter(watched, event);
}

void ConfigForm::ProjectNameTextBox_Change(const QString& text) {
    QSqlQuery q(m_station.MainDb());
    q.prepare(QStringLiteral("UPDATE ProjectName SET ProjectName = ? WHERE rowid = ") +
              kFirstRow.arg(QStringLiteral("ProjectName")));
    q.addBindValue(text);
    bool ok = q.exec();
    if (ok && q.numRowsAffected() == 0) {
        q.prepare(QStringLiteral("INSERT INTO ProjectName (ProjectName) VALUES (?)"));
        q.addBindValue(text);
        ok = q.exec();
    }
    if (!ok)
        addMonitor(QStringLiteral("ERROR ***"), QStringLiteral("The project name could not be stored: ") +
                                                    db::sqlErrorText(q.lastError()));
    if (m_configuration.hooks().setCaption)
        m_configuration.hooks().setCaption(QStringLiteral("Lumaroth - ") + text);
}

bool ConfigForm::OkButton_Click() {
    if (m_NewPWDTextbox->text() != m_ConfirmPWDTextbox->text()) {
        showMessage(QStringLiteral("you have entered a new password but the confirmation is not the same"),
                    QMessageBox::Information);
        return false;
    }
    if (m_TCPOption->isChecked() && m_servernametextbox->text().isEmpty()) {
        showMessage(QStringLiteral("You need to select an IP address for the Server"),
                    QMessageBox::Information);
        return false;
    }
    if (m_ComOption->isChecked() && m_ComPortCombo->currentIndex() < 0) {
        showMessage(QStringLiteral("You need to select a Serial Com Port on the Comms page"),
                    QMessageBox::Information);
        return false;
    }
    setEnabled(false);
    QString failure;
    if (!save(&failure)) {
        // Nothing was written: the operator may mend the cause and try again.
        setEnabled(true);
        showMessage(QStringLiteral("The settings could not be saved: ") + failure, QMessageBox::Critical);
        return false;
    }
    m_configuration.SetPermissions();
    if (m_configuration.hooks().GetCommsMethod)
        m_configuration.hooks().GetCommsMethod();
    showMessage(QStringLiteral("Lumaroth needs to be restarted"), QMessageBox::Information);
    hide();
    if (m_configuration.hooks().restart)
        m_configuration.hooks().restart();
    return true;
}

bool ConfigForm::save(QString* failure) {
    // The password, the settings and the comms are one change: all or none.
    TransactionGuard transaction(m_station.MainDb(), QStringLiteral("Saving the configuration"));
    if (!transaction.isOpen()) {
        *failure = transaction.reported();
        return false;
    }
    if (!m_NewPWDTextbox->text().isEmpty()) {
        QString error;
        if (!PasswordStore(m_station.MainDb()).store(m_NewPWDTextbox->text(), &error)) {
            *failure = QStringLiteral("Password: ") + error;
            transaction.rollback(*failure);
            return false;
        }
    }
    if (!writeConfig(failure) || !writeComms(failure)) {
        transaction.rollback(*failure);
        return false;
    }
    if (!transaction.commit()) {
        *failure = transaction.reported();
        return false;
    }
    return true;
}

bool ConfigForm::writeConfig(QString* failure) {
    QList<QPair<QString, QVariant>> fields;
    for (const FlagBox& f : kMenuFlags)
        fields.append({QString::fromLatin1(f.name), m_settings.*(f.flag)});
    for (const FlagBox& f : kComponentFlags)
        fields.append({QString::fromLatin1(f.name), m_settings.*(f.flag)});
    // The check boxes' names are not the fields': rename them in order.
    static const char* const kFlagFields[] = {"areanames",        "lightlevels",    "events",
                                              "scheduler",        "email",          "customcode",
                                              "ddeability",       "strandel",       "rollcall",
                                              "macros",           "directcontrol",  "plan",
                                              "monitor",          "sensorlog",      "macrosrunning",
                                              "macrodynalite",    "macrowavfiles",  "macroemail",
                                              "macrocustomcodes", "macrorunmacros", "macrocancelmacros",
                                              "macrostrandel",    "macrorollcall",  "macrodynalitechannels"};
    for (int i = 0; i < fields.size(); ++i)
        fields[i].first = QString::fromLatin1(kFlagFields[i]);

    int version = 0;
    for (int i = 0; i < 5; ++i) {
        if (m_versionOptions[i]->isChecked() && version == 0)
            version = kVersions[i];
    }
    if (version != 0)
        fields.append({QStringLiteral("buttonversion"), version});
    fields.append({QStringLiteral("editbuttons"), m_settings.editbuttons});
    fields.append({QStringLiteral("enablemonitorlog"), m_EnableMonitorLogCheck->isChecked() ? 1 : 0});
    fields.append({QStringLiteral("MonitorLogMaxRecords"), leadingNumber(m_MaxMonitorLogTextBox->text())});
    fields.append({QStringLiteral("LoadFromMonitorLog"), leadingNumber(m_LoadFromMonitorLogTextbox->text())});
    fields.append({QStringLiteral("enablesensorlog"), m_EnableSensorLogCheck->isChecked() ? 1 : 0});
    fields.append({QStringLiteral("SensorLogMaxRecords"), leadingNumber(m_MaxSensorLogTextBox->text())});
    updatePosition();
    fields.append({QStringLiteral("latitude"), m_settings.latitude});
    fields.append({QStringLiteral("longitude"), m_settings.longitude});
    // The computer's offset, whatever the box shows.
    fields.append({QStringLiteral("timezone"), -m_station.timeZone().GetUTCOffsetHours()});
    fields.append(
        {QStringLiteral("UserCanSaveLightingPresets"), m_settings.UserCanSaveLightingPresets ? 1 : 0});
    fields.append({QStringLiteral("UserCanSeekchannels"), m_settings.UserCanSeekchannels ? 1 : 0});
    fields.append({QStringLiteral("enableenergyusage"), m_settings.ActivateEnergyUsage ? 1 : 0});
    fields.append({QStringLiteral("releaserate"), leadingNumber(m_ReleaserateTextBox->text())});
    fields.append({QStringLiteral("DoNotallowShutDown"), m_settings.DoNotAllowShutDown ? 1 : 0});

    QStringList names;
    QStringList assignments;
    QStringList marks;
    for (const auto& f : fields) {
        names << f.first;
        assignments << f.first + QStringLiteral(" = ?");
        marks << QStringLiteral("?");
    }
    QSqlQuery q(m_station.MainDb());
    q.prepare(QStringLiteral("UPDATE Config SET ") + assignments.join(QStringLiteral(", ")) +
              QStringLiteral(" WHERE rowid = ") + kFirstRow.arg(QStringLiteral("Config")));
    for (const auto& f : fields)
        q.addBindValue(f.second);
    bool ok = q.exec();
    if (ok && q.numRowsAffected() == 0) {
        q.prepare(QStringLiteral("INSERT INTO Config (") + names.join(QStringLiteral(", ")) +
                  QStringLiteral(") VALUES (") + marks.join(QStringLiteral(", ")) + QLatin1Char(')'));
        for (const auto& f : fields)
            q.addBindValue(f.second);
        ok = q.exec();
    }
    if (!ok)
        *failure = QStringLiteral("Config: ") + db::sqlErrorText(q.lastError());
    return ok;
}

bool ConfigForm::writeComms(QString* failure) {
    // The comms row goes back as it was loaded.
    QSqlQuery q(m_station.MainDb());
    q.prepare(QStringLiteral("UPDATE Comms SET useTCP = ?, comport = ?, hostname = ?, secondaryhostname = ?, "
                             "USB = ?, usbdelay = ?, UseComPortRedirector = ?, baud1 = ?, databits1 = ?, "
                             "parity1 = ?, stopbits1 = ? WHERE rowid = ") +
              kFirstRow.arg(QStringLiteral("Comms")));
    q.addBindValue(m_settings.useTCP ? 1 : 0);
    q.addBindValue(m_settings.comport);
    q.addBindValue(m_settings.hostname);
    q.addBindValue(m_settings.secondaryhostname);
    q.addBindValue(m_settings.USB ? 1 : 0);
    q.addBindValue(m_settings.usbdelay);
    q.addBindValue(m_settings.UseComPortRedirector ? 1 : 0);
    q.addBindValue(m_settings.baud1);
    q.addBindValue(m_settings.databits1);
    q.addBindValue(m_settings.parity1);
    q.addBindValue(m_settings.stopbits1);
    if (!q.exec()) {
        *failure = QStringLiteral("Comms: ") + db::sqlErrorText(q.lastError());
        return false;
    }
    return true;
}

void ConfigForm::addMonitor(const QString& origin, const QString& comments) {
    Monitor& monitor = m_station.monitor();
    monitor.MonitorAdditem(origin, QString(), QString(), monitor.nowStamp(), comments, QString(), QString(),
                           QString(), QString());
}
