#include "config/ConfigForm.h"

#include "config/AreasAllowed.h"
#include "config/Configuration.h"
#include "config/DCacheImport.h"
#include "config/LogResets.h"
#include "config/MailSettingsPage.h"
#include "config/PasswordStore.h"
#include "config/ServerSockets.h"
#include "config/SpreadsheetNameImport.h"
#include "core/ConfigFormSettings.h"
#include "core/DisplayTexts.h"
#include "core/LocalNetwork.h"
#include "core/NumericText.h"
#include "core/SqlErrors.h"
#include "core/Station.h"
#include "core/TransactionGuard.h"
#include "core/ui/TabRows.h"
#include "core/ui/WidgetMessageBox.h"
#include "netlink/ComPortNumbering.h"
#include "netlink/DdeStatusItems.h"
#include "netlink/NetLink.h"
#include "netlink/NetSenders.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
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
#include <QSerialPort>
#include <QSerialPortInfo>
#include <QSignalBlocker>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStackedWidget>
#include <QTabWidget>
#include <QVBoxLayout>
#include <cmath>

namespace {

// What the mark " x" after a port number means.
QString unusablePortText() {
    return QStringLiteral("could not be opened: the device is missing or another program holds it");
}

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
    // All the pages' tabs in sight, in a column beside the pages.
    auto* pagesRow = new QHBoxLayout;
    pagesRow->addWidget(new TabRows(m_ConfigSSTab, content, Qt::Vertical), 0, Qt::AlignTop);
    pagesRow->addWidget(m_ConfigSSTab, 1);
    contentLayout->addLayout(pagesRow, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    m_OkButton = named(new QPushButton(QStringLiteral("Ok"), content), "OkButton");
    m_CancelButton = named(new QPushButton(QStringLiteral("Cancel"), content), "CancelButton");
    buttons->addWidget(m_OkButton);
    buttons->addWidget(m_CancelButton);
    contentLayout->addLayout(buttons);
    m_stack->addWidget(content);

    buildPages();
    buildNamesPage();
    m_sweep = new AreaSweep(
        [this](int area) {
            if (NetLink* net = m_configuration.netLink())
                GoAreaPreset(*net, area, 1);
        },
        this);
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
        // The rows keep their own height; the page's spare height stays below them.
        auto* pageLayout = new QVBoxLayout(menuPage);
        pageLayout->addWidget(frame);
        pageLayout->addStretch(1);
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
            new QLabel(QStringLiteral("All data is logged in MonitorLog.db and sensorlog.db"), frame), 5, 0,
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
        auto* test = new QHBoxLayout;
        m_TestButton = named(new QPushButton(QStringLiteral("Test Areas 1-255"), otherPage), "TestButton");
        m_StopTestButton = named(new QPushButton(QStringLiteral("Stop"), otherPage), "StopTestButton");
        m_StopTestButton->setEnabled(false);
        test->addWidget(m_TestButton);
        test->addWidget(m_StopTestButton);
        test->addStretch();
        layout->addLayout(test);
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

    // Comms
    auto* commsPage = new QWidget;
    {
        auto* layout = new QVBoxLayout(commsPage);
        // The three options share one parent, so choosing one clears the others.
        m_ComOption =
            named(new QRadioButton(QStringLiteral("Serial Communications (Serial Port or USB)"), commsPage),
                  "ComOption");
        m_TCPOption =
            named(new QRadioButton(QStringLiteral("use TCP/IP comms (using Lumaroth Server)"), commsPage),
                  "TCPOption");
        m_DNG100BTOption =
            named(new QRadioButton(QStringLiteral("use TCP/IP comms (using DNG100BT)"), commsPage),
                  "DNG100BTOption");
        m_DNG100BTOption->setEnabled(false);

        auto* com1frame = named(new QGroupBox(commsPage), "com1frame");
        auto* serial = new QGridLayout(com1frame);
        m_ComPortCombo = named(new QComboBox(com1frame), "ComPortCombo");
        // A device the list does not know (a redirector's pseudo-terminal, say)
        // can be typed in as its path.
        m_ComPortCombo->setEditable(true);
        m_ComPortCombo->setInsertPolicy(QComboBox::NoInsert);
        m_ComPortCombo->setMinimumContentsLength(16);
        m_ComPortCombo->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        m_ComPortCombo->setToolTip(
            QStringLiteral("Port N is /dev/ttyS(N-1); a port marked x ") + unusablePortText() +
            QStringLiteral(". Any other serial device can be chosen or typed as its path."));
        m_com1baudcombo = named(new QComboBox(com1frame), "com1baudcombo");
        m_com1databitscombo = named(new QComboBox(com1frame), "com1databitscombo");
        m_com1paritycombo = named(new QComboBox(com1frame), "com1paritycombo");
        m_com1stopbitscombo = named(new QComboBox(com1frame), "com1stopbitscombo");
        m_USBCheck = named(new QCheckBox(QStringLiteral("Use USB delay"), com1frame), "USBCheck");
        m_USBDelayTextBox = named(new QLineEdit(com1frame), "USBDelayTextBox");
        m_UseComPortRedirectorCheck =
            named(new QCheckBox(QStringLiteral("Using a COM Port Redirector (e.g. Lantronix)"), com1frame),
                  "UseComPortRedirectorCheck");
        m_ReleaserateTextBox = named(new QLineEdit(com1frame), "ReleaserateTextBox");
        m_ReleaserateTextBox->setToolTip(
            QStringLiteral("Determines the speed/interval that messages are released onto the network"));
        m_ReleaserateTextBox->installEventFilter(this);
        int row = 0;
        const std::pair<const char*, QComboBox*> lists[] = {{"Com Port", m_ComPortCombo},
                                                            {"Baud", m_com1baudcombo},
                                                            {"Data bits", m_com1databitscombo},
                                                            {"Parity", m_com1paritycombo},
                                                            {"Stop Bits", m_com1stopbitscombo}};
        for (const auto& [label, combo] : lists) {
            serial->addWidget(new QLabel(QString::fromLatin1(label), com1frame), row, 0);
            serial->addWidget(combo, row++, 1);
        }
        serial->addWidget(m_USBCheck, row, 0);
        serial->addWidget(m_USBDelayTextBox, row, 1);
        serial->addWidget(new QLabel(QStringLiteral("msec (1-100  suggested 25)"), com1frame), row++, 2);
        serial->addWidget(m_UseComPortRedirectorCheck, row++, 0, 1, 3);
        serial->addWidget(new QLabel(QStringLiteral("Message Release Rate"), com1frame), row, 0);
        serial->addWidget(m_ReleaserateTextBox, row, 1);
        serial->addWidget(new QLabel(QStringLiteral("msec (50-300  suggested 100)"), com1frame), row++, 2);

        auto* tcpFrame = named(new QGroupBox(commsPage), "TCPIPFrame");
        auto* server = new QGridLayout(tcpFrame);
        m_servernametextbox = named(new QLineEdit(tcpFrame), "servernametextbox");
        m_SecondaryServerNameTextbox = named(new QLineEdit(tcpFrame), "SecondaryServerNameTextbox");
        m_LocalIPCombo = named(new QComboBox(tcpFrame), "LocalIPCombo");
        m_LocalIPCombo->setEditable(true);
        m_servernametextbox->installEventFilter(this);
        m_SecondaryServerNameTextbox->installEventFilter(this);
        server->addWidget(new QLabel(QStringLiteral("Primary Server IP Address"), tcpFrame), 0, 0);
        server->addWidget(m_servernametextbox, 0, 1);
        server->addWidget(new QLabel(QStringLiteral("Secondary Server IP Address"), tcpFrame), 1, 0);
        server->addWidget(m_SecondaryServerNameTextbox, 1, 1);
        server->addWidget(new QLabel(QStringLiteral("(optional)"), tcpFrame), 1, 2);
        server->addWidget(new QLabel(QStringLiteral("Local IP Address (this machine)"), tcpFrame), 2, 0);
        server->addWidget(m_LocalIPCombo, 2, 1);

        auto* frame6 = named(new QGroupBox(commsPage), "Frame6");
        auto* gateway = new QGridLayout(frame6);
        m_DNG100IPTextBox = named(new QLineEdit(frame6), "DNG100IPTextBox");
        m_DNG100PortTextBox = named(new QLineEdit(frame6), "DNG100PortTextBox");
        m_DNG100IPTextBox->setEnabled(false);
        m_DNG100PortTextBox->setEnabled(false);
        gateway->addWidget(new QLabel(QStringLiteral("DNG100BT  IP Address"), frame6), 0, 0);
        gateway->addWidget(m_DNG100IPTextBox, 0, 1);
        auto* note = new QLabel(
            QStringLiteral("You can use an IP address ending in .255 to broadcast.  e.g. 192.168.0.255"),
            frame6);
        note->setWordWrap(true);
        gateway->addWidget(note, 1, 0, 1, 2);
        gateway->addWidget(new QLabel(QStringLiteral("DNG100BT  Port Number"), frame6), 2, 0);
        gateway->addWidget(m_DNG100PortTextBox, 2, 1);

        layout->addWidget(m_ComOption);
        layout->addWidget(com1frame);
        layout->addWidget(m_TCPOption);
        layout->addWidget(tcpFrame);
        layout->addWidget(m_DNG100BTOption);
        layout->addWidget(frame6);
        layout->addStretch();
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
        m_WatchDogCheck = named(new QCheckBox(QStringLiteral("Use WatchDog (systemd service)"), startPage),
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
        row->addWidget(named(new QPushButton(QStringLiteral("Select All"), namesPage), "SelectAllbutton"));
        row->addWidget(
            named(new QPushButton(QStringLiteral("Unselect All"), namesPage), "UnselectAllButton"));
        row->addWidget(
            named(new QPushButton(QStringLiteral("Import from DCache"), namesPage), "ImportDCacheButton"));
        auto* importButton =
            named(new QPushButton(QStringLiteral("Import from XLSX/ODS/CSV"), namesPage), "ImportButton");
        connect(importButton, &QPushButton::clicked, this, [this, importButton] {
            Station& station = m_configuration.station();
            sheetimport::ImportButton_Click(importButton, station.folder().root(), station.MainDb());
        });
        row->addWidget(importButton);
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

    m_mailPage = new MailSettingsPage(m_configuration);
    m_ConfigSSTab->addTab(m_mailPage, QStringLiteral("Mail"));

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
        const PermissionHooks& hooks = m_configuration.hooks().permissions;
        if (on && hooks.loadDdeServer)
            hooks.loadDdeServer();
        else if (!on && hooks.unloadDdeServer)
            hooks.unloadDdeServer();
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
    // Comms: every control is a live setting.
    connect(m_ComOption, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            ComOption_Click();
    });
    connect(m_TCPOption, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            TCPOption_Click();
    });
    connect(m_USBCheck, &QCheckBox::toggled, this, &ConfigForm::USBCheck_Click);
    connect(m_UseComPortRedirectorCheck, &QCheckBox::toggled, this,
            &ConfigForm::UseComPortRedirectorCheck_Click);
    connect(m_ComPortCombo, &QComboBox::currentTextChanged, this,
            [this] { m_settings.comport = chosenComPort(); });
    const std::pair<QComboBox*, QString ConfigFormSettings::*> lists[] = {
        {m_com1baudcombo, &ConfigFormSettings::baud1},
        {m_com1databitscombo, &ConfigFormSettings::databits1},
        {m_com1paritycombo, &ConfigFormSettings::parity1},
        {m_com1stopbitscombo, &ConfigFormSettings::stopbits1}};
    for (const auto& [combo, field] : lists) {
        connect(combo, &QComboBox::currentTextChanged, this,
                [this, field = field](const QString& text) { m_settings.*field = text; });
    }
    connect(m_servernametextbox, &QLineEdit::textChanged, this,
            [this](const QString& t) { m_settings.hostname = t; });
    connect(m_SecondaryServerNameTextbox, &QLineEdit::textChanged, this,
            [this](const QString& t) { m_settings.secondaryhostname = t; });
    connect(m_USBDelayTextBox, &QLineEdit::textChanged, this,
            [this](const QString& t) { m_settings.usbdelay = int(std::nearbyint(leadingNumber(t))); });

    // Areas allowed onto the network.
    connect(m_AreasAllowedListbox, &QListWidget::itemChanged, this,
            &ConfigForm::AreasAllowedListbox_ItemCheck);
    connect(findChild<QPushButton*>(QStringLiteral("SelectAllbutton")), &QPushButton::clicked, this,
            &ConfigForm::SelectAllbutton_Click);
    connect(findChild<QPushButton*>(QStringLiteral("UnselectAllButton")), &QPushButton::clicked, this,
            &ConfigForm::UnselectAllButton_Click);
    connect(m_TestButton, &QPushButton::clicked, this, &ConfigForm::TestButton_Click);
    connect(m_StopTestButton, &QPushButton::clicked, this, &ConfigForm::StopTestButton_Click);
    connect(m_sweep, &AreaSweep::finished, this, [this] {
        m_TestButton->setEnabled(true);
        m_StopTestButton->setEnabled(false);
    });

    // Name import from the DCache files.
    connect(findChild<QPushButton*>(QStringLiteral("ImportDCacheButton")), &QPushButton::clicked, this,
            &ConfigForm::ImportDCacheButton_Click);
    connect(m_ClearDatabaseFirstOption, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            ClearDatabaseFirstOption_Click();
    });
    connect(m_OverwriteEntriesOption, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            OverwriteEntriesOption_Click();
    });
    connect(m_AppendEntriesOption, &QRadioButton::toggled, this, [this](bool on) {
        if (on)
            OverwriteEntriesOption_Click();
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

    // ConfigLoaded is false: these checks store nothing.
    m_AreasAllowedListbox->clear();
    for (int area = 0; area <= 255; ++area) {
        auto* item = new QListWidgetItem(QString::number(area), m_AreasAllowedListbox);
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        item->setCheckState(m_station.tables().DoNotSendAreas[area] ? Qt::Unchecked : Qt::Checked);
    }
    m_AreasAllowedListbox->setCurrentRow(0);

    LoadCommsSettings();
    m_ComOption->setEnabled(true);
    m_TCPOption->setEnabled(true);

    m_EnableSMSCheckbox->setChecked(m_settings.EnableSMS != 0);
    m_WatchDogCheck->setChecked(m_settings.WatchDog != 0);
    m_PlanviewEditCheck->setChecked(m_settings.LockPlanview != 0);
    m_mailPage->load();
    m_configLoaded = true;
    m_loadedState = enteredState();
}

QStringList ConfigForm::enteredState() const {
    // What the operator can change on the pages, in a fixed order; the
    // password that opens them is no setting.
    QStringList state;
    for (QWidget* w : findChildren<QWidget*>()) {
        if (m_PWDFrame->isAncestorOf(w))
            continue;
        QString value;
        if (auto* check = qobject_cast<QCheckBox*>(w))
            value = QString::number(check->checkState());
        else if (auto* option = qobject_cast<QRadioButton*>(w))
            value = QString::number(option->isChecked());
        else if (auto* edit = qobject_cast<QLineEdit*>(w))
            value = edit->text();
        else if (auto* combo = qobject_cast<QComboBox*>(w))
            value = combo->currentText();
        else
            continue;
        state << w->objectName() + QLatin1Char('=') + value;
    }
    return state;
}

void ConfigForm::reject() {
    // Escape is quickly pressed: changed settings are dropped only when asked.
    if (gateOpen() && enteredState() != m_loadedState &&
        showMessage(QStringLiteral("Drop the changed settings?"), QMessageBox::Question,
                    QMessageBox::Yes | QMessageBox::No, QString(), QMessageBox::No) != QMessageBox::Yes)
        return;
    CancelButton_Click();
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

void ConfigForm::hideEvent(QHideEvent* event) {
    // A sweep runs only while its dialog is open.
    m_sweep->stop();
    QDialog::hideEvent(event);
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
        if (watched == m_ReleaserateTextBox) {
            ReleaserateTextBox_LostFocus();
        } else if (watched == m_servernametextbox) {
            servernametextbox_LostFocus();
        } else if (watched == m_SecondaryServerNameTextbox) {
            SecondaryServerNameTextbox_LostFocus();
        } else if (watched == m_LoadFromMonitorLogTextbox) {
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
    if (m_ComOption->isChecked() && chosenComPort().isEmpty()) {
        showMessage(QStringLiteral("You need to select a Serial Com Port on the Comms page"),
                    QMessageBox::Information);
        return false;
    }
    // The announcement to the servers comes first: no box may show while
    // the transaction is open, and two of its failures end the save.
    if (!SaveCommsSettings())
        return false;
    setEnabled(false);
    QString failure;
    if (!save(&failure)) {
        // Nothing was written: the operator may mend the cause and try again.
        setEnabled(true);
        showMessage(QStringLiteral("The settings could not be saved: ") + failure, QMessageBox::Critical);
        return false;
    }
    m_mailPage->save();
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
    // A gap below 1 ms would frame every byte on its own.
    if (leadingNumber(m_USBDelayTextBox->text()) < 1)
        m_USBDelayTextBox->setText(QStringLiteral("25"));
    const QString port = chosenComPort();
    QSqlQuery q(m_station.MainDb());
    q.prepare(
        QStringLiteral("UPDATE Comms SET comport = ?, baud1 = ?, databits1 = ?, parity1 = ?, stopbits1 = ?, "
                       "useTCP = ?, hostname = ?, secondaryhostname = ?, USB = ?, "
                       "UseComPortRedirector = ?, usbdelay = ? WHERE rowid = ") +
        kFirstRow.arg(QStringLiteral("Comms")));
    // A numbered port is stored as its number, any other device as its path.
    q.addBindValue(port.isEmpty() ? QStringLiteral("0") : port);
    q.addBindValue(m_com1baudcombo->currentText());
    q.addBindValue(m_com1databitscombo->currentText());
    q.addBindValue(m_com1paritycombo->currentText());
    q.addBindValue(m_com1stopbitscombo->currentText());
    q.addBindValue(m_TCPOption->isChecked() ? 1 : 0);
    q.addBindValue(m_servernametextbox->text());
    q.addBindValue(m_SecondaryServerNameTextbox->text());
    q.addBindValue(m_USBCheck->isChecked() ? 1 : 0);
    q.addBindValue(m_UseComPortRedirectorCheck->isChecked() ? 1 : 0);
    q.addBindValue(leadingNumber(m_USBDelayTextBox->text()));
    if (!q.exec()) {
        *failure = QStringLiteral("Comms: ") + db::sqlErrorText(q.lastError());
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- comms page

namespace {

const char* const kBauds[] = {"115200", "57600", "38400", "19200", "9600",
                              "4800",   "2400",  "1200",  "300",   "110"};
const char* const kDataBits[] = {"8", "7", "6", "5", "4"};
const char* const kParities[] = {"even", "odd", "none", "mark", "space"};
const char* const kStopBits[] = {"1", "1.5", "2"};

template <size_t N> void fillList(QComboBox* combo, const char* const (&entries)[N]) {
    combo->clear();
    for (const char* e : entries)
        combo->addItem(QString::fromLatin1(e));
}

// The entry whose text is `text`; the last one when none is.
void selectText(QComboBox* combo, const QString& text) {
    const int found = combo->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    combo->setCurrentIndex(found >= 0 ? found : combo->count() - 1);
}

// The device a serial port object is set to, as a path.
QString deviceOf(const QSerialPort& port) {
    const QString name = port.portName();
    if (name.isEmpty())
        return QString();
    return name.startsWith(QLatin1Char('/')) ? name : QStringLiteral("/dev/") + name;
}

bool sameDevice(const QString& a, const QString& b) {
    if (a.isEmpty() || b.isEmpty())
        return false;
    const QString ca = QFileInfo(a).canonicalFilePath();
    const QString cb = QFileInfo(b).canonicalFilePath();
    return ca.isEmpty() || cb.isEmpty() ? a == b : ca == cb;
}

void paint(QWidget* w, bool grey) {
    QPalette palette = w->palette();
    palette.setColor(QPalette::Base,
                     grey ? QColor(0xE0, 0xE0, 0xE0) : QApplication::palette(w).color(QPalette::Base));
    w->setPalette(palette);
}

} // namespace

void ConfigForm::fillComPortCombo() {
    QSignalBlocker blocker(m_ComPortCombo);
    m_ComPortCombo->clear();
    NetLink* net = m_configuration.netLink();
    const QString live = net && net->Comm1().isOpen() ? deviceOf(net->Comm1()) : QString();
    const QString prefix = m_configuration.comPortPrefix();
    QStringList numbered;
    for (int p = 1; p <= ComPortNumbering::kNumberedPorts; ++p) {
        const QString device = ComPortNumbering::comPortDevice(p, prefix);
        numbered << device << ComPortNumbering::comPortDevice(p);
        bool usable = false;
        if (!QFileInfo::exists(device)) {
            // Nothing to open: trying would only wait on a missing device.
            usable = false;
        } else if (sameDevice(device, live)) {
            // The station's own open port: usable, and never disturbed.
            usable = true;
        } else {
            QSerialPort probe;
            probe.setPortName(device);
            usable = probe.open(QIODevice::ReadWrite);
            probe.close();
        }
        m_ComPortCombo->addItem(QString::number(p) + (usable ? QString() : QStringLiteral(" x")),
                                QString::number(p));
        m_ComPortCombo->setItemData(m_ComPortCombo->count() - 1,
                                    usable ? device : device + QStringLiteral(": ") + unusablePortText(),
                                    Qt::ToolTipRole);
    }
    // Adapters, stable names and other serial devices go by their paths.
    for (const ComPortNumbering::SerialDevice& d : ComPortNumbering::serialDevices()) {
        bool known = false;
        for (const QString& n : numbered)
            known = known || sameDevice(d.path, n);
        if (known || m_ComPortCombo->findData(d.path) >= 0)
            continue;
        m_ComPortCombo->addItem(d.description.isEmpty()
                                    ? d.path
                                    : d.path + QStringLiteral("  (") + d.description + QLatin1Char(')'),
                                d.path);
        m_ComPortCombo->setItemData(m_ComPortCombo->count() - 1, d.path, Qt::ToolTipRole);
    }
}

QString ConfigForm::chosenComPort() const {
    // A listed entry stands for its port; anything typed is taken as a device
    // path (or a port number) as it stands.
    const QString typed = m_ComPortCombo->currentText().trimmed();
    const int index = m_ComPortCombo->currentIndex();
    if (index >= 0 && m_ComPortCombo->itemText(index).trimmed() == typed)
        return m_ComPortCombo->itemData(index).toString();
    const int listed = m_ComPortCombo->findText(typed, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (listed >= 0)
        return m_ComPortCombo->itemData(listed).toString();
    return typed;
}

void ConfigForm::setGroupStates(bool serial) {
    for (QWidget* w :
         {static_cast<QWidget*>(m_ComPortCombo), static_cast<QWidget*>(m_com1baudcombo),
          static_cast<QWidget*>(m_com1databitscombo), static_cast<QWidget*>(m_com1paritycombo),
          static_cast<QWidget*>(m_com1stopbitscombo), static_cast<QWidget*>(m_ReleaserateTextBox),
          static_cast<QWidget*>(m_USBDelayTextBox)}) {
        paint(w, !serial);
        w->setEnabled(serial);
    }
    m_USBCheck->setEnabled(serial);
    for (QWidget* w :
         {static_cast<QWidget*>(m_servernametextbox), static_cast<QWidget*>(m_SecondaryServerNameTextbox),
          static_cast<QWidget*>(m_LocalIPCombo)}) {
        paint(w, serial);
        w->setEnabled(!serial);
    }
    for (QWidget* w :
         {static_cast<QWidget*>(m_DNG100IPTextBox), static_cast<QWidget*>(m_DNG100PortTextBox)}) {
        paint(w, true);
        w->setEnabled(false);
    }
}

void ConfigForm::ComOption_Click() {
    setGroupStates(true);
    m_settings.useTCP = false;
}

void ConfigForm::TCPOption_Click() {
    m_ComOption->setChecked(false);
    m_TCPOption->setChecked(true);
    setGroupStates(false);
    m_settings.useTCP = true;
    // The operator's choice frees the port at once; a load leaves the live
    // port as it found it.
    if (m_configLoaded) {
        if (NetLink* net = m_configuration.netLink())
            net->Comm1().close();
    }
}

void ConfigForm::USBCheck_Click() {
    const bool on = m_USBCheck->checkState() == Qt::Checked;
    m_USBDelayTextBox->setEnabled(on);
    m_settings.USB = on;
}

void ConfigForm::UseComPortRedirectorCheck_Click() {
    m_settings.UseComPortRedirector = m_UseComPortRedirectorCheck->checkState() == Qt::Checked;
}

void ConfigForm::setMenuMarks(bool serverMode) {
    QWidget* window = m_configuration.mainWindow();
    if (!window)
        return;
    const std::pair<const char*, bool> marks[] = {
        {"Comport", !serverMode}, {"tcp", serverMode}, {"DNG100BT", false}};
    for (const auto& [name, on] : marks) {
        if (auto* item = window->findChild<QAction*>(QString::fromLatin1(name)))
            item->setChecked(on);
    }
}

void ConfigForm::LoadCommsSettings() {
    fillList(m_com1baudcombo, kBauds);
    fillList(m_com1databitscombo, kDataBits);
    fillList(m_com1paritycombo, kParities);
    fillList(m_com1stopbitscombo, kStopBits);
    fillComPortCombo();

    QHash<QString, QVariant> row;
    {
        QSqlQuery q(m_station.MainDb());
        if (!q.exec(QStringLiteral("SELECT * FROM Comms ORDER BY rowid LIMIT 1"))) {
            addMonitor(QStringLiteral("ERROR ***"), QStringLiteral("The comms settings could not be read: ") +
                                                        db::sqlErrorText(q.lastError()));
        } else if (q.next()) {
            const QSqlRecord r = q.record();
            for (int i = 0; i < r.count(); ++i)
                row.insert(r.fieldName(i).toLower(), r.value(i));
        }
    }
    auto yes = [&](const char* field) {
        return leadingNumber(row.value(QString::fromLatin1(field)).toString()) != 0;
    };
    auto text = [&](const char* field) { return row.value(QString::fromLatin1(field)).toString(); };

    const bool serverMode = yes("usetcp");
    if (serverMode) {
        m_TCPOption->setChecked(true);
        TCPOption_Click();
    } else {
        m_ComOption->setChecked(true);
        ComOption_Click();
    }
    setMenuMarks(serverMode);

    // A number selects its entry (0 none); a path selects, or adds, its own.
    const QString comport = text("comport").trimmed();
    bool isNumber = false;
    const int number = int(std::nearbyint(comport.toDouble(&isNumber)));
    if (comport.isEmpty() || isNumber) {
        m_ComPortCombo->setCurrentIndex(
            isNumber && number >= 1 && number <= ComPortNumbering::kNumberedPorts ? number - 1 : -1);
    } else {
        int at = -1;
        for (int i = ComPortNumbering::kNumberedPorts; i < m_ComPortCombo->count() && at < 0; ++i) {
            if (sameDevice(m_ComPortCombo->itemData(i).toString(), comport))
                at = i;
        }
        if (at < 0) {
            m_ComPortCombo->addItem(comport, comport);
            at = m_ComPortCombo->count() - 1;
        }
        m_ComPortCombo->setCurrentIndex(at);
    }
    if (m_ComPortCombo->currentIndex() < 0)
        m_ComPortCombo->setEditText(QString());
    m_settings.comport = chosenComPort();

    const QString primary = text("hostname");
    const QString secondary = text("secondaryhostname"); // Null reads as empty
    if (NetLink* net = m_configuration.netLink()) {
        net->commsSetup().PrimaryServerName = primary;
        net->commsSetup().SecondaryServerName = secondary;
    }

    // After the method: the delay box follows USB in server mode too.
    m_USBCheck->setChecked(yes("usb"));
    USBCheck_Click();

    const QVariant delay = row.value(QStringLiteral("usbdelay"));
    m_USBDelayTextBox->setText(delay.isNull() ? QString() : numberText(leadingNumber(delay.toString())));
    const int gap = int(std::nearbyint(leadingNumber(m_USBDelayTextBox->text())));
    // No gap at all would frame every byte on its own: the last one stays.
    if (gap > 0)
        m_station.timers().USBDelayTimer.setInterval(gap);

    m_UseComPortRedirectorCheck->setChecked(yes("usecomportredirector"));
    UseComPortRedirectorCheck_Click();

    selectText(m_com1baudcombo, text("baud1"));
    selectText(m_com1databitscombo, text("databits1"));
    selectText(m_com1paritycombo, text("parity1"));
    selectText(m_com1stopbitscombo, text("stopbits1"));

    const QString local = m_station.userSettings().text(QStringLiteral("LRTCPIPLocalIP"));
    m_LocalIPCombo->setCurrentText(local);
    if (local.isEmpty()) {
        const QString machine = m_configuration.serverSockets().localAddress(0);
        if (!machine.isEmpty()) {
            m_LocalIPCombo->setCurrentText(machine);
            if (NetLink* net = m_configuration.netLink())
                net->server().TCPIPLocalIP = machine;
        }
    }

    m_servernametextbox->setText(primary);
    m_SecondaryServerNameTextbox->setText(secondary);
}

bool ConfigForm::isValidIPQuad(const QString& ip) {
    const QStringList parts = ip.split(QLatin1Char('.'));
    auto part = [&](int n) { return n < parts.size() ? leadingNumber(parts[n]) : 0.0; };
    const double a = part(0), b = part(1), c = part(2), d = part(3);
    return a >= 1 && a <= 254 && b >= 0 && b <= 254 && c >= 0 && c <= 254 && d >= 1 && d <= 254;
}

bool ConfigForm::CheckValidIPQuad(const QString& ip) {
    if (isValidIPQuad(ip))
        return true;
    showMessage(QStringLiteral("You have entered an invalid IP number"), QMessageBox::Information);
    return false;
}

void ConfigForm::servernametextbox_LostFocus() {
    if (!m_servernametextbox->text().isEmpty())
        CheckValidIPQuad(m_servernametextbox->text());
}

void ConfigForm::SecondaryServerNameTextbox_LostFocus() {
    if (!m_SecondaryServerNameTextbox->text().isEmpty())
        CheckValidIPQuad(m_SecondaryServerNameTextbox->text());
}

void ConfigForm::ReleaserateTextBox_LostFocus() {
    const double value = leadingNumber(m_ReleaserateTextBox->text());
    if (value > 300)
        m_ReleaserateTextBox->setText(QStringLiteral("300"));
    else if (value < 50)
        m_ReleaserateTextBox->setText(QStringLiteral("50"));
    m_settings.setEditedReleaserate(m_ReleaserateTextBox->text());
}

bool ConfigForm::SaveCommsSettings() {
    if (NetLink* net = m_configuration.netLink()) {
        net->commsSetup().PrimaryServerName = m_servernametextbox->text();
        net->commsSetup().SecondaryServerName = m_SecondaryServerNameTextbox->text();
    }
    if (!m_TCPOption->isChecked())
        return true;

    UserSettings& user = m_station.userSettings();
    ServerSockets& sockets = m_configuration.serverSockets();
    const QString local = m_LocalIPCombo->currentText();
    const QString primary = m_servernametextbox->text();
    const QString secondary = m_SecondaryServerNameTextbox->text();
    // The ports of the server link, so the announcement reaches the server it polls.
    const quint16 remotePort[2] = {quint16(user.number(QStringLiteral("PrimaryServerPort"), 1000)),
                                   quint16(user.number(QStringLiteral("SecondaryServerPort"), 1002))};
    const quint16 localPort[2] = {quint16(user.number(QStringLiteral("PrimaryLocalPort"), 1001)),
                                  quint16(user.number(QStringLiteral("SecondaryLocalPort"), 1003))};
    StationTimers& timers = m_station.timers();
    QTimer* answerWait[2] = {&timers.WaitForOKfromServerTimer, &timers.WaitForOKfromSecondaryServerTimer};

    // Every step is tried; a failing one only leaves its error number behind.
    int lastError = 0;
    auto note = [&](int error) {
        if (error != 0)
            lastError = error;
    };
    auto poll = [&] {
        return (QStringLiteral("POLL:  HOSTNAME:") + sockets.localHostName() +
                QStringLiteral("ENDHOSTNAME  HOSTIP:") + sockets.localAddress(0) +
                QStringLiteral("ENDHOSTIP"))
            .toLatin1();
    };
    auto storeLocal = [&](const QString& address) {
        user.setText(QStringLiteral("LRTCPIPLocalIP"), address);
        m_settings.LRTCPIPLocalIP = address;
    };

    storeLocal(local);
    const QString servers[2] = {primary, secondary};
    for (int i = 0; i < 2; ++i) {
        if (servers[i].isEmpty())
            continue;
        note(sockets.bind(i, local, localPort[i]));
        if (lastError == ServerSockets::kAddressNotAvailable) {
            lastError = 0;
            note(sockets.bind(i, QString(), localPort[i]));
            if (i == 0) {
                const QString own = sockets.localAddress(0);
                storeLocal(own);
                showMessage(
                    QStringLiteral("In the Comms Settings the Local IP for this machine is set to  ") +
                        local +
                        QStringLiteral("  but this address is not available from this machine\r\n\r\n") +
                        own + QStringLiteral(" is going to be used instead..."),
                    QMessageBox::Critical);
            }
        }
        note(sockets.send(i, servers[i], remotePort[i], poll()));
        if (!answerWait[i]->isActive())
            answerWait[i]->start();
    }

    if (lastError == ServerSockets::kAddressNotAvailable) {
        showMessage(QStringLiteral("Cannot assign requested address of ") + local +
                        QStringLiteral(" as a local IP"),
                    QMessageBox::Critical);
        note(sockets.bind(0, sockets.localAddress(0), localPort[0]));
    } else if (lastError == ServerSockets::kNoTcpIp) {
        showMessage(
            QStringLiteral("this computer does not appear to be supporting TCP/IP, you must install TCP/IP "
                           "correctly fot this to work or use the serial port instead"),
            QMessageBox::Critical);
        setMenuMarks(false);
        return false;
    }
    if (lastError == ServerSockets::kHostNotFound) {
        showMessage(
            QStringLiteral("That computer name can not be found. Make sure that it is available on the "
                           "network or check you spelled it correctly and try again"),
            QMessageBox::Critical);
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- names page

void ConfigForm::buildNamesPage() {
    QWidget* page = m_AreasAllowedListbox->parentWidget();
    auto* layout = qobject_cast<QVBoxLayout*>(page->layout());
    auto* explanation = new QLabel(
        QStringLiteral("Only the selected Areas below will be sent onto the Network, others will be blocked"),
        page);
    explanation->setWordWrap(true);
    layout->insertWidget(0, explanation);

    auto* frame5 = named(new QGroupBox(QStringLiteral("Import Area/Channel Names"), page), "Frame5");
    auto* grid = new QGridLayout(frame5);
    auto* about = new QLabel(
        QStringLiteral("Imports Area names, Preset names and Channel names from Voruro Dcache files."),
        frame5);
    about->setWordWrap(true);
    grid->addWidget(about, 0, 0, 1, 2);
    m_ImportAreaNamesCheckBox =
        named(new QCheckBox(QStringLiteral("Import Area Names"), frame5), "ImportAreaNamesCheckBox");
    m_ImportPresetNamesCheckBox =
        named(new QCheckBox(QStringLiteral("Import Preset Names"), frame5), "ImportPresetNamesCheckBox");
    m_ImportChannelNamesCheckBox =
        named(new QCheckBox(QStringLiteral("Import Channel Names"), frame5), "ImportChannelNamesCheckBox");
    m_ClearDatabaseFirstOption =
        named(new QRadioButton(QStringLiteral("Clear Entries First"), frame5), "ClearDatabaseFirstOption");
    m_OverwriteEntriesOption =
        named(new QRadioButton(QStringLiteral("Overwrite Entries"), frame5), "OverwriteEntriesOption");
    m_AppendEntriesOption =
        named(new QRadioButton(QStringLiteral("Append Entries"), frame5), "AppendEntriesOption");
    m_ClearDatabaseFirstOption->setToolTip(QStringLiteral(
        "Will Clear All Previous Area, Preset and Channel names and then import entirely new information"));
    m_OverwriteEntriesOption->setToolTip(QStringLiteral(
        "Will overwrite any existing entries in DB with what is in DCache. Existing entries in the DB "
        "that on not in DCache will remain."));
    m_AppendEntriesOption->setToolTip(QStringLiteral("Will not clear or overwrite any existing entries."));
    int row = 1;
    for (QCheckBox* box :
         {m_ImportAreaNamesCheckBox, m_ImportPresetNamesCheckBox, m_ImportChannelNamesCheckBox}) {
        box->setChecked(true);
        box->setEnabled(false);
        grid->addWidget(box, row++, 0);
    }
    row = 1;
    for (QRadioButton* option : {m_ClearDatabaseFirstOption, m_OverwriteEntriesOption, m_AppendEntriesOption})
        grid->addWidget(option, row++, 1);
    m_ClearDatabaseFirstOption->setChecked(true);
    layout->addWidget(frame5);
}

// ---------------------------------------------------------------- areas allowed

void ConfigForm::AreasAllowedListbox_ItemCheck(QListWidgetItem* item) {
    if (!m_configLoaded || !item)
        return;
    const int area = m_AreasAllowedListbox->row(item);
    const bool allowed = item->checkState() == Qt::Checked;
    SharedTables& tables = m_station.tables();
    // Only a change of the tick counts (the item's other changes also come here).
    if (!SharedTables::validArea(area) || tables.DoNotSendAreas[size_t(area)] == !allowed)
        return;
    QString error;
    bool stored = false;
    if (m_allAreas) {
        stored = m_allAreas->store(area, allowed, &error);
    } else {
        AreasAllowed rights(m_station);
        stored = rights.store(area, allowed, &error);
    }
    if (stored)
        return;
    {
        // The tick goes back to what the station still does.
        QSignalBlocker blocker(m_AreasAllowedListbox);
        item->setCheckState(allowed ? Qt::Unchecked : Qt::Checked);
    }
    addMonitor(QStringLiteral("ERROR ***"),
               QStringLiteral("Area %1 could not be %2: %3")
                   .arg(area)
                   .arg(allowed ? QStringLiteral("allowed") : QStringLiteral("blocked"), error));
    showMessage(
        QStringLiteral("The change to area %1 could not be stored in the rights database (%2). Area %1 is "
                       "still %3.")
            .arg(area)
            .arg(error, allowed ? QStringLiteral("blocked") : QStringLiteral("allowed")),
        QMessageBox::Warning);
}

void ConfigForm::setAllAreas(bool allowed) {
    // A second click while the first still runs would only repeat it.
    if (m_allAreas)
        return;
    AreasAllowed rights(m_station);
    m_allAreas = &rights;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QCoreApplication::processEvents();
    for (int area = 0; area < SharedTables::kAreas; ++area) {
        if (QListWidgetItem* item = m_AreasAllowedListbox->item(area))
            item->setCheckState(allowed ? Qt::Checked : Qt::Unchecked);
        if (!allowed)
            QCoreApplication::processEvents();
    }
    QApplication::restoreOverrideCursor();
    m_allAreas = nullptr;
}

void ConfigForm::SelectAllbutton_Click() {
    setAllAreas(true);
}

void ConfigForm::UnselectAllButton_Click() {
    setAllAreas(false);
}

void ConfigForm::TestButton_Click() {
    if (m_sweep->running())
        return;
    if (showMessage(
            QStringLiteral("This command will send Areas 1 to 255 to Preset 1, in 1 second intervals. Useful "
                           "for finding a particular circuit.\r\rAre you sure you wish to continue ?"),
            QMessageBox::Information, QMessageBox::Yes | QMessageBox::No) != QMessageBox::Yes)
        return;
    m_TestButton->setEnabled(false);
    m_StopTestButton->setEnabled(true);
    m_sweep->start();
}

void ConfigForm::StopTestButton_Click() {
    m_sweep->stop();
}

// ---------------------------------------------------------------- DCache import

void ConfigForm::ClearDatabaseFirstOption_Click() {
    // Clearing empties all three tables, so all three are refilled.
    for (QCheckBox* box :
         {m_ImportAreaNamesCheckBox, m_ImportPresetNamesCheckBox, m_ImportChannelNamesCheckBox}) {
        box->setChecked(true);
        box->setEnabled(false);
    }
}

void ConfigForm::OverwriteEntriesOption_Click() {
    for (QCheckBox* box :
         {m_ImportAreaNamesCheckBox, m_ImportPresetNamesCheckBox, m_ImportChannelNamesCheckBox})
        box->setEnabled(true);
}

void ConfigForm::ImportDCacheButton_Click() {
    DCacheImport::Options options;
    options.areas = m_ImportAreaNamesCheckBox->isChecked();
    options.presets = m_ImportPresetNamesCheckBox->isChecked();
    options.channels = m_ImportChannelNamesCheckBox->isChecked();
    options.mode = m_ClearDatabaseFirstOption->isChecked() ? DCacheImport::Mode::Clear
                   : m_OverwriteEntriesOption->isChecked() ? DCacheImport::Mode::Overwrite
                                                           : DCacheImport::Mode::Append;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    const DCacheImport::Outcome outcome =
        DCacheImport(m_station.MainDb(), m_station.folder().path(QStringLiteral("DCache"))).run(options);
    QApplication::restoreOverrideCursor();
    showMessage(outcome.message, outcome.icon);
}

void ConfigForm::addMonitor(const QString& origin, const QString& comments) {
    Monitor& monitor = m_station.monitor();
    monitor.MonitorAdditem(origin, QString(), QString(), monitor.nowStamp(), comments, QString(), QString(),
                           QString(), QString());
}
