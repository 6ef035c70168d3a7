#include "controls/Lumaroth.h"

#include "controls/AboutForm.h"
#include "controls/AreaNameForm.h"
#include "controls/ButtonPanel.h"
#include "controls/CustomCodeForm.h"
#include "controls/HelpForm.h"
#include "controls/LrScriptObject.h"
#include "controls/PresetForm.h"
#include "controls/StationServices.h"
#include "core/Database.h"
#include "core/Packet.h"
#include "core/ProgramStart.h"
#include "core/SchemaUpgrade.h"
#include "core/Station.h"
#include "core/TableLoaders.h"
#include "core/Twips.h"
#include "core/Version.h"
#include "core/ui/CoreWindows.h"
#include "core/ui/MonitorListViewForm.h"
#include "core/ui/WidgetMessageBox.h"
#include "macros/runtime/ThreadsForm.h"
#include "netlink/DirectControlForm.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QCursor>
#include <QDir>
#include <QHBoxLayout>
#include <QHostInfo>
#include <QJSEngine>
#include <QKeyEvent>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QSqlError>
#include <QSqlQuery>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QToolBar>
#include <QVBoxLayout>
#include <cmath>

namespace {

const QString kRefusal =
    QStringLiteral("Lumaroth has been configured NOT to shutdown. You may minimise Lumaroth only");

QString lampStyle(const QColor& fill) {
    return QStringLiteral("background-color: %1; border: 1px solid #404040; border-radius: 7px;")
        .arg(fill.name());
}

} // namespace

Lumaroth::Lumaroth(Station& station, StationServices& services, QWidget* parent)
    : QMainWindow(parent), m_station(station), m_services(services) {
    setObjectName(QStringLiteral("Lumaroth"));
    setWindowTitle(QStringLiteral("Lumaroth"));
    StationIdentity =
        m_station.userSettings().text(QStringLiteral("StationIdentity"), QHostInfo::localHostName());

    buildMenus();
    buildToolbar();
    hookCommands();

    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    m_image1 = new QLabel(QStringLiteral("Lumaroth"), central);
    m_image1->setObjectName(QStringLiteral("Image1"));
    QFont logo = m_image1->font();
    logo.setPointSize(logo.pointSize() * 2);
    logo.setBold(true);
    m_image1->setFont(logo);
    layout->addWidget(m_image1);

    m_panel = new ButtonPanel(m_station, m_services, m_miniPanel, central);
    layout->addWidget(m_panel, 1);
    buildPanel();

    auto* lamps = new QWidget(central);
    buildServerLamps(lamps);
    layout->addWidget(lamps);

    // The operator's script box.
    auto* scriptRow = new QHBoxLayout;
    m_text1 = new QPlainTextEdit(central);
    m_text1->setObjectName(QStringLiteral("Text1"));
    m_text1->setPlaceholderText(QStringLiteral("function main() { lr.RunMacro(\"startup\"); }"));
    m_text1->setMaximumHeight(90);
    auto* execute = new QPushButton(QStringLiteral("Execute Script"), central);
    execute->setObjectName(QStringLiteral("executescriptbutton"));
    connect(execute, &QPushButton::clicked, this, &Lumaroth::executescriptbutton_Click);
    scriptRow->addWidget(m_text1, 1);
    scriptRow->addWidget(execute, 0, Qt::AlignTop);
    layout->addLayout(scriptRow);

    m_versionlabel = new QLabel(central);
    m_versionlabel->setObjectName(QStringLiteral("versionlabel"));
    layout->addWidget(m_versionlabel, 0, Qt::AlignRight);
    setCentralWidget(central);
    statusBar()->setObjectName(QStringLiteral("StatusBar"));
    // Tab walks the panel in its own order, down each column, then the script box.
    QWidget* previous = m_panel->Command1(1);
    for (int i = 2; i <= 24; ++i) {
        setTabOrder(previous, m_panel->Command1(i));
        previous = m_panel->Command1(i);
    }
    setTabOrder(previous, m_text1);
    setTabOrder(m_text1, execute);
    resize(900, 620);

    // The tray icon and its pop-up menu of the panel buttons.
    m_tray = new QSystemTrayIcon(style()->standardIcon(QStyle::SP_ComputerIcon), this);
    m_tray->setObjectName(QStringLiteral("cSysTray1"));
    m_tray->setToolTip(QStringLiteral("Lumaroth"));
    // Whatever the mouse did on the icon, the menu opens a moment later, out
    // of the tray's own event.
    connect(m_tray, &QSystemTrayIcon::activated, this, &Lumaroth::cSysTray1_MouseEvent);
    m_getpopupmenutimer.setObjectName(QStringLiteral("getpopupmenutimer"));
    m_getpopupmenutimer.setInterval(50);
    m_getpopupmenutimer.setSingleShot(true);
    connect(&m_getpopupmenutimer, &QTimer::timeout, this, &Lumaroth::getpopupmenutimer_Timer);

    // F1 opens the help from any window of the station.
    qApp->installEventFilter(this);

    NetLink& net = m_services.net();
    connect(&net, &NetLink::pcNodeStatusChanged, this,
            [this](const QString& text) { statusBar()->showMessage(text); });
    connect(&net, &NetLink::commsMethodChosen, this, &Lumaroth::showCommsMethod);
    connect(&net.server(), &ServerLink::lampsChanged, this, &Lumaroth::showLamps);
    connect(&m_services.decoder(), &InboxDecoder::buttonChangeRequested, this, &Lumaroth::ButtonChange);
    connect(&m_services.runtime(), &MacroRuntime::systemRestartStarted, this, [this] {
        SystemShutdown = true;
        requestClose(ProgramClose);
    });
    connect(m_rtsCheck, &QCheckBox::toggled, this, [this](bool on) { m_services.watchdog().RTSCheck = on; });
    connect(&m_services.watchdog(), &WatchdogPulses::RTSCheckChanged, m_rtsCheck, &QCheckBox::setChecked);

    // The timers that run from the window's creation start with it.
    m_station.timers().start();
}

Lumaroth::~Lumaroth() {
    qApp->removeEventFilter(this);
    delete m_help.data();
    m_station.timers().stopAll();
}

// ---------------------------------------------------------------- building

QAction* Lumaroth::addItem(QMenu* menu, const char* name, const QString& caption,
                           void (Lumaroth::*handler)()) {
    QAction* a = menu->addAction(caption);
    const QString n = QString::fromLatin1(name);
    a->setObjectName(n);
    if (handler)
        connect(a, &QAction::triggered, this, handler);
    m_items.insert(n, a);
    return a;
}

void Lumaroth::buildMenus() {
    const auto separator = [](QMenu* menu, const char* name) {
        menu->addSeparator()->setObjectName(QString::fromLatin1(name));
    };
    // Each menu opens with Alt and its first letter.
    const auto topMenu = [this](const char* name) {
        QMenu* menu = menuBar()->addMenu(QLatin1Char('&') + QString::fromLatin1(name));
        menu->setObjectName(QString::fromLatin1(name));
        return menu;
    };

    QMenu* file = topMenu("File");
    addItem(file, "Config", QStringLiteral("&Config"), &Lumaroth::Config_Click);
    separator(file, "separator2");
    addItem(file, "Exit", QStringLiteral("E&xit"), &Lumaroth::Exit_Click)->setShortcut(QKeySequence::Quit);

    QMenu* edit = topMenu("Edit");
    addItem(edit, "AreaName", QStringLiteral("&Area Names"), &Lumaroth::AreaName_Click);
    addItem(edit, "LightLevel", QStringLiteral("&Light Level Settings"), &Lumaroth::LightLevel_Click);
    addItem(edit, "Events", QStringLiteral("E&vents"), &Lumaroth::Events_Click);
    addItem(edit, "Scheduler", QStringLiteral("&Scheduler"), &Lumaroth::Scheduler_Click);
    addItem(edit, "email", QStringLiteral("&E-mails"), &Lumaroth::email_Click);
    addItem(edit, "Captures", QStringLiteral("&Custom Codes"), &Lumaroth::Captures_Click);
    for (const char* unused : {"InfraRed", "DMX"}) {
        QAction* a = addItem(
            edit, unused,
            unused[0] == 'I' ? QStringLiteral("&Infra Red Codes") : QStringLiteral("&DMX commands"), nullptr);
        a->setVisible(false);
        a->setEnabled(false);
    }
    // The tick records whether this command has loaded the DDE server.
    m_dde2 = addItem(edit, "DDE2", QStringLiteral("DDE A&bility"), nullptr);
    m_dde2->setCheckable(true);
    m_dde2->setVisible(false);
    connect(m_dde2, &QAction::triggered, this, [this](bool loaded) {
        if (hooks.DDEForm2)
            hooks.DDEForm2(loaded);
    });
    addItem(edit, "DDE", QStringLiteral("DDE abilit&y"), &Lumaroth::DDE_Click)->setVisible(false);
    addItem(edit, "Strandel", QStringLiteral("Strandel &Fibre Optics"), &Lumaroth::Strandel_Click);
    addItem(edit, "RollCall", QStringLiteral("&RollCall"), &Lumaroth::RollCall_Click)->setEnabled(false);
    separator(edit, "line1");
    addItem(edit, "Macros", QStringLiteral("&Macros"), &Lumaroth::Macros_Click);
    separator(edit, "line");

    QMenu* view = topMenu("View");
    addItem(view, "DirectControl", QStringLiteral("&Direct Control"), &Lumaroth::DirectControl_Click);
    addItem(view, "Plan", QStringLiteral("&Plan"), &Lumaroth::Plan_Click)->setEnabled(false);
    addItem(view, "Monitor", QStringLiteral("&Monitor"), &Lumaroth::Monitor_Click);
    addItem(view, "Sensor", QStringLiteral("&Sensor Log"), &Lumaroth::Sensor_Click);
    addItem(view, "MacrosRunning", QStringLiteral("Macros &Running"), &Lumaroth::MacrosRunning_Click);

    // The comms items only show which method is in use.
    QMenu* comms = topMenu("Comms");
    m_comport = addItem(comms, "Comport", QStringLiteral("Com &Port"), nullptr);
    m_tcp = addItem(comms, "tcp", QStringLiteral("&TCP/IP"), nullptr);
    m_dng100bt = addItem(comms, "DNG100BT", QStringLiteral("&DNG100BT"), nullptr);
    for (QAction* a : {m_comport, m_tcp, m_dng100bt})
        a->setCheckable(true);
    // A click must not change the mark: the comms set-up alone sets it.
    for (QAction* a : {m_comport, m_tcp, m_dng100bt})
        connect(a, &QAction::triggered, this, [this] { showCommsMethod(m_services.net().serverMode()); });
    m_tcp->setChecked(true);

    QMenu* reports = topMenu("Reports");
    addItem(reports, "EneryUsage", QStringLiteral("&Energy Usage"), &Lumaroth::EneryUsage_Click);

    QMenu* help = topMenu("Help");
    addItem(help, "About", QStringLiteral("&About"), &Lumaroth::About_Click);
    // F1 works in every window of the station (see eventFilter); here it opens the help too.
    addItem(help, "Contents", QStringLiteral("&Contents"), &Lumaroth::Contents_Click)
        ->setShortcut(QKeySequence::HelpContents);
    separator(help, "line4");

    // The tray menu: never in the bar, only popped up from the tray icon. The
    // panel appends its button items after the first separator.
    m_miniPanel = new QMenu(QStringLiteral("MiniPanel"), this);
    m_miniPanel->setObjectName(QStringLiteral("MiniPanel"));
    separator(m_miniPanel, "line10");
}

void Lumaroth::buildToolbar() {
    m_toolbar = addToolBar(QStringLiteral("Toolbar1"));
    m_toolbar->setObjectName(QStringLiteral("Toolbar1"));
    struct Key {
        const char* key;
        QStyle::StandardPixmap icon;
    };
    const Key keys[] = {
        {"DirectControl", QStyle::SP_MediaPlay},    {"LightLevels", QStyle::SP_DialogYesButton},
        {"PlanView", QStyle::SP_DirIcon},           {"Macros", QStyle::SP_FileDialogDetailedView},
        {"Monitor", QStyle::SP_FileDialogInfoView}, {"Scheduler", QStyle::SP_FileDialogListView}};
    for (const Key& k : keys) {
        const QString key = QString::fromLatin1(k.key);
        QAction* a = m_toolbar->addAction(style()->standardIcon(k.icon), QString());
        a->setObjectName(key);
        a->setToolTip(key);
        connect(a, &QAction::triggered, this, [this, key] { Toolbar1_ButtonClick(key); });
        m_keys.insert(key, a);
    }
}

void Lumaroth::hookCommands() {
    struct Row {
        const char* item;
        const char* key; // the toolbar key of the same window, or nullptr
        std::function<bool()> filled;
    };
    const Row rows[] = {
        {"Config", nullptr, [this] { return bool(hooks.ConfigForm); }},
        {"Events", nullptr, [this] { return bool(hooks.EventsForm); }},
        {"Scheduler", "Scheduler", [this] { return bool(hooks.ShowSchedulesForm); }},
        {"email", nullptr, [this] { return bool(hooks.emailForm); }},
        {"DDE", nullptr, [this] { return bool(hooks.DDEform); }},
        {"DDE2", nullptr, [this] { return bool(hooks.DDEForm2); }},
        {"Strandel", nullptr, [this] { return bool(hooks.StrandelLightBoxForm); }},
        {"RollCall", nullptr, [this] { return bool(hooks.RollCallForm); }},
        {"Macros", "Macros", [this] { return bool(hooks.MacroForm); }},
        {"Plan", "PlanView", [this] { return bool(hooks.PlanViewForm); }},
        {"Sensor", nullptr, [this] { return bool(hooks.SensorForm); }},
        {"EneryUsage", nullptr, [this] { return bool(hooks.EnergyUsageForm); }},
    };
    // An action of a disabled group stays disabled whatever its own state, and
    // takes that state again when the group is enabled: so the permissions
    // and the hooks each keep their say.
    for (const Row& row : rows) {
        auto* group = new QActionGroup(this);
        group->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
        group->setObjectName(QString::fromLatin1(row.item) + QStringLiteral("Hook"));
        group->addAction(m_items.value(QString::fromLatin1(row.item)));
        if (row.key)
            group->addAction(m_keys.value(QString::fromLatin1(row.key)));
        m_hooked.push_back({group, row.filled});
    }
    updateHookedCommands();
}

void Lumaroth::updateHookedCommands() {
    for (const HookedCommand& c : m_hooked)
        c.group->setEnabled(c.filled());
}

void Lumaroth::buildPanel() {
    // The panel has put its tray items after the first separator.
    m_miniPanel->addSeparator()->setObjectName(QStringLiteral("line3"));
    m_hideShow = m_miniPanel->addAction(QStringLiteral("Hide Lumaroth"));
    m_hideShow->setObjectName(QStringLiteral("HideShow"));
    connect(m_hideShow, &QAction::triggered, this, &Lumaroth::HideShow_Click);
    m_panel->editButton = [this](const ButtonAssignmentRequest& request) {
        if (hooks.ButtonAssignmentForm)
            hooks.ButtonAssignmentForm(request);
    };
}

void Lumaroth::buildServerLamps(QWidget* parent) {
    auto* row = new QHBoxLayout(parent);
    row->setContentsMargins(0, 0, 0, 0);
    const char* names[2] = {"Primary", "Secondary"};
    const char* warnings[2] = {"Primary Server is Unreachable!", "Secondary Server is Unreachable!"};
    for (int i = 0; i < 2; ++i) {
        const QString n = QString::fromLatin1(names[i]);
        m_lampShape[i] = new QLabel(parent);
        m_lampShape[i]->setObjectName(n + QStringLiteral("ServerisPresentShape"));
        m_lampShape[i]->setFixedSize(14, 14);
        m_lampShape[i]->setStyleSheet(lampStyle(ServerLink::kGrey));
        m_lampImage[i] = new QLabel(n, parent);
        m_lampImage[i]->setObjectName(n + QStringLiteral("ServerStatusImage"));
        m_lampWarning[i] = new QLabel(QString::fromLatin1(warnings[i]), parent);
        m_lampWarning[i]->setObjectName(n + QStringLiteral("ServerWarningLabel"));
        m_lampWarning[i]->setStyleSheet(QStringLiteral("color: #c00000; font-weight: bold;"));
        m_lampWarning[i]->hide();
        m_lampShape[i]->hide();
        m_lampImage[i]->hide();
        row->addWidget(m_lampShape[i]);
        row->addWidget(m_lampImage[i]);
        row->addWidget(m_lampWarning[i]);
        row->addSpacing(16);
    }
    row->addStretch();
    m_rtsCheck = new QCheckBox(QStringLiteral("RTSLine"), parent);
    m_rtsCheck->setObjectName(QStringLiteral("RTSCheck"));
    m_rtsCheck->setEnabled(false);
    row->addWidget(m_rtsCheck);
}

void Lumaroth::showCommsMethod(bool serverMode) {
    m_tcp->setChecked(serverMode);
    m_comport->setChecked(!serverMode);
    m_dng100bt->setChecked(false);
    showLamps();
    if (serverMode)
        statusBar()->clearMessage();
}

void Lumaroth::showLamps() {
    const ServerLink& server = m_services.server();
    const ServerLink::Lamp* lamps[2] = {&server.primaryLamp(), &server.secondaryLamp()};
    for (int i = 0; i < 2; ++i) {
        m_lampShape[i]->setVisible(lamps[i]->visible);
        m_lampImage[i]->setVisible(lamps[i]->visible);
        m_lampShape[i]->setStyleSheet(lampStyle(lamps[i]->fill));
        m_lampImage[i]->setToolTip(lamps[i]->toolTip);
        m_lampWarning[i]->setVisible(lamps[i]->visible && lamps[i]->warningVisible);
    }
}

// ---------------------------------------------------------------- start-up

void Lumaroth::setProgress(const QString& text) {
    m_station.setTitleProgress(text);
}

void Lumaroth::addMonitor(const QString& origin, const QString& comments) {
    m_station.monitor().MonitorAdditem(origin, QString(), QString(),
                                       packet::dateTimeText(m_station.clock().now()), comments, QString(),
                                       QString(), QString(), QString());
}

bool Lumaroth::openMainDatabase() {
    QString error;
    if (m_station.openMainDb(&error))
        return true;
    const QString lower = error.toLower();
    if (lower.contains(QLatin1String("locked")) || lower.contains(QLatin1String("busy"))) {
        showMessage(QStringLiteral("The Microsoft Jet database engine cannot open the file ") +
                        m_station.PathtoDB() +
                        QStringLiteral(".  It is already opened exclusively by another user, or you need "
                                       "permission to view its data."),
                    QMessageBox::Critical);
    } else {
        showMessage(QStringLiteral("Lumaroth can not open its main database ") + m_station.PathtoDB() +
                        QStringLiteral(" (") + error + QStringLiteral("). Lumaroth will now close."),
                    QMessageBox::Critical);
    }
    return false;
}

void Lumaroth::readRightsDatabase() {
    SharedTables& tables = m_station.tables();
    tables.DoNotSendAreas.fill(false);
    tables.RightsDbUnavailable = false;
    m_rightsProblem.clear();
    const QString name = db::uniqueConnectionName(QStringLiteral("rights"));
    QString error;
    if (!db::open(m_station.folder().rightsPath(), name, &error)) {
        tables.RightsDbUnavailable = true;
        m_rightsProblem = error;
        return;
    }
    {
        QSqlQuery q(QSqlDatabase::database(name, false));
        if (q.exec(QStringLiteral("SELECT Area FROM DoNotSendArea"))) {
            while (q.next()) {
                bool ok = false;
                const int area = q.value(0).toInt(&ok);
                if (ok && SharedTables::validArea(area))
                    tables.DoNotSendAreas[area] = true;
            }
        } else {
            tables.RightsDbUnavailable = true;
            m_rightsProblem = q.lastError().text();
        }
    }
    db::close(name);
}

void Lumaroth::warnIfRightsDatabaseUnavailable() {
    // Without the rights database every area may be addressed: the operator
    // must learn that the blocks are lifted, not find out on the network.
    if (!m_station.tables().RightsDbUnavailable)
        return;
    addMonitor(QStringLiteral("Warning **"), QStringLiteral("The rights database ") +
                                                 QDir::toNativeSeparators(m_station.folder().rightsPath()) +
                                                 QStringLiteral(" could not be read (") + m_rightsProblem +
                                                 QStringLiteral("): no area is blocked"));
}

void Lumaroth::prepareScriptEngine() {
    m_lr = std::make_unique<LrScriptObject>(*this);
    m_script = std::make_unique<QJSEngine>();
    QJSEngine::setObjectOwnership(m_lr.get(), QJSEngine::CppOwnership);
    m_script->globalObject().setProperty(QStringLiteral("lr"), m_script->newQObject(m_lr.get()));
    if (!m_script->globalObject().property(QStringLiteral("lr")).isQObject()) {
        showMessage(
            QStringLiteral("Lumaroth requires that VBScript be available on this machine to run advanced "
                           "scripting features. The easiest way to ensure this, is to install the latest "
                           "version of Internet Explorer. Version 5.0 or above is adequate. Scripting will "
                           "not be available for this session"),
            QMessageBox::Information);
        m_script.reset();
    }
}

void Lumaroth::ensureFolder(const QString& name, bool traceCreation) {
    QDir root(m_station.folder().root());
    if (root.exists(name))
        return;
    if (root.mkpath(name) && traceCreation)
        m_station.AddDebug(QStringLiteral("Create \\") + name + QStringLiteral(" Folder"));
}

void Lumaroth::checkSmsSetting() {
    const QString raw = m_station.userSettings().text(QStringLiteral("EnableSMS"), QStringLiteral("0"));
    bool ok = false;
    const double value = raw.trimmed().toDouble(&ok);
    if (!ok) {
        m_station.monitor().MonitorAdditem(QStringLiteral("Warning **"), QString(), QString(),
                                           packet::dateTimeText(m_station.clock().now()),
                                           QStringLiteral("The setting EnableSMS is not a number (") + raw +
                                               QStringLiteral("): the SMS window stays closed"),
                                           QString(), QString(), QString(), QString());
        return;
    }
    if (value == 1 && m_services.showSmsWindow)
        m_services.showSmsWindow();
}

void Lumaroth::recordVersion() {
    QSqlQuery q(m_station.MainDb());
    q.prepare(QStringLiteral("INSERT INTO VersionHistory (Version, Date) VALUES (:version, :date)"));
    q.bindValue(QStringLiteral(":version"), versionText());
    q.bindValue(QStringLiteral(":date"), packet::dateTimeText(m_station.clock().now()));
    if (!q.exec())
        addMonitor(QStringLiteral("ERROR ***"),
                   QStringLiteral("The version could not be recorded: ") + q.lastError().text());
}

void Lumaroth::showProjectName() {
    QSqlQuery q(m_station.MainDb());
    if (!q.exec(QStringLiteral("SELECT ProjectName FROM ProjectName ORDER BY ProjectName_ID"))) {
        addMonitor(QStringLiteral("ERROR ***"),
                   QStringLiteral("The project name could not be read: ") + q.lastError().text());
        return;
    }
    if (q.next())
        setWindowTitle(QStringLiteral("Lumaroth - ") + q.value(0).toString());
}

bool Lumaroth::Form_Load() {
    Waiter& waiter = m_station.waiter();
    // A stop asked for (SIGTERM) ends the start-up after the step in progress;
    // the caller then runs the shutdown.
    const auto stopped = [] { return ProgramStart::stopRequested(); };

    // The hooks are filled by now; the permissions apply on top of them.
    updateHookedCommands();

    // The main database stays open for the whole run.
    if (!openMainDatabase())
        return false;
    SchemaUpgrade(m_station).BringDatabaseUptoDate();
    readRightsDatabase();
    prepareScriptEngine();
    m_station.repaintTitleForm();
    QCoreApplication::processEvents();

    m_versionlabel->setText(versionText());
    m_station.tables().resetChannelLevels();
    QCoreApplication::processEvents();

    // The configuration's settings become the live settings from here on.
    ConfigFormSettings& config = m_station.config();
    config.load(m_station);
    if (stopped())
        return true;
    setProgress(QStringLiteral("Loading...MonitorLog (") + config.LoadFromMonitorLog +
                QStringLiteral(" max rec)"));
    m_station.monitor().LoadMonitorHistory(m_station.titleProgressBar());
    m_station.monitor().MonitorAdditem(
        QStringLiteral("Start"), QString(), QString(), packet::dateTimeText(m_station.clock().now()),
        QStringLiteral("Lumaroth has started"), QString(), QString(), QString(), QString());
    warnIfRightsDatabaseUnavailable();

    if (stopped())
        return true;
    setProgress(QStringLiteral("Loading...Comms"));
    waiter.Waitfor(20);
    GetCommsMethod();
    m_services.server().PrimaryServerConnected = true;

    if (stopped())
        return true;
    setProgress(QStringLiteral("Loading...Cuerunner"));
    waiter.Waitfor(20);
    m_services.runtime().RunMacro(QStringLiteral("startup"));

    if (stopped())
        return true;
    setProgress(QStringLiteral("Loading...Area and Preset Names"));
    waiter.Waitfor(20);
    TableLoaders::GetAreaPresetNames(m_station);
    QCoreApplication::processEvents();

    if (stopped())
        return true;
    setProgress(QStringLiteral("Loading...Permissions"));
    waiter.Waitfor(20);
    if (SetPermissions) {
        SetPermissions();
    } else {
        setButtonCount(config.buttonversion);
        setCanEditButtons(config.editbuttons == 1);
    }

    if (m_services.net().serverMode())
        m_services.server().sendStatusRequest();

    if (stopped())
        return true;
    setProgress(QStringLiteral("Loading...Button Labels"));
    waiter.Waitfor(20);
    GetButtonLabels();

    if (stopped())
        return true;
    setProgress(QStringLiteral("Loading...Button Changes"));
    waiter.Waitfor(20);
    GetButtonChanges();

    if (stopped())
        return true;
    setProgress(QStringLiteral("Loading...Indicator Changes"));
    waiter.Waitfor(20);
    TableLoaders::GetIndicatorChanges(m_station);
    if (m_services.RunDueSchedules)
        m_services.RunDueSchedules();

    if (stopped())
        return true;
    setProgress(QStringLiteral("Loading...Sensor Log"));
    waiter.Waitfor(20);
    TableLoaders::GetSensorstoLog(m_station);

    if (stopped())
        return true;
    setProgress(QStringLiteral("Loading...Area/Preset Events"));
    waiter.Waitfor(20);
    TableLoaders::GetAreaPresetEvents(m_station);

    if (stopped())
        return true;
    setProgress(QStringLiteral("Loading...Custom Code Events"));
    waiter.Waitfor(20);
    TableLoaders::GetCustomCodeEvents(m_station);

    if (stopped())
        return true;
    ensureFolder(QStringLiteral("Planview Drawings"), true);
    m_station.releaseTitleForm();

    if (m_services.registerReminders)
        m_services.registerReminders();
    m_station.timers().CheckforPCNodeTimer.start();
    checkSmsSetting();
    recordVersion();
    ensureFolder(QStringLiteral("DCache"), false);
    m_startTime = m_station.clock().now();

    m_services.watchdog().startRefresh(config.WatchDog == 1);
    showProjectName();
    m_services.watchdog().startPulses();
    m_tray->show();
    return true;
}

void Lumaroth::GetCommsMethod() {
    CommsSetup& setup = m_services.net().commsSetup();
    setup.StationIdentity = StationIdentity;
    m_services.net().GetCommsMethod();
}

// ---------------------------------------------------------------- commands

void Lumaroth::showWindow(QWidget* window, Owner owner) {
    if (!window)
        return;
    // The owner is settled at each showing, as the command that shows it says.
    if (owner == Owner::MainWindow && window->parentWidget() != this)
        window->setParent(this, window->windowFlags() | Qt::Window);
    else if (owner == Owner::None && window->parentWidget())
        window->setParent(nullptr, window->windowFlags() | Qt::Window);
    window->show();
    window->raise();
    window->activateWindow();
}

void Lumaroth::showHooked(const std::function<QWidget*()>& hook, Owner owner) {
    if (hook)
        showWindow(hook(), owner);
}

void Lumaroth::reopenDirectControl(Owner owner) {
    // Unloaded first, so it always opens with its lists filled afresh.
    // Collected first: deleting one takes its own child windows (list popups) with it.
    QList<QPointer<DirectControlForm>> loaded;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* form = qobject_cast<DirectControlForm*>(w))
            loaded << form;
    }
    for (const QPointer<DirectControlForm>& form : loaded)
        delete form.data();
    showWindow(m_services.directControlForm(), owner);
}

void Lumaroth::Config_Click() {
    showHooked(hooks.ConfigForm, Owner::MainWindow);
}

void Lumaroth::Exit_Click() {
    if (m_station.config().DoNotAllowShutDown == 1) {
        showMessage(kRefusal, QMessageBox::Information);
        return;
    }
    // The program closes itself: no further refusal applies.
    requestClose(ProgramClose);
}

void Lumaroth::AreaName_Click() {
    AreaNameForm* form = m_services.areaNameForm();
    if (form->parentWidget() != this)
        form->setParent(this, form->windowFlags() | Qt::Dialog);
    form->exec();
}

void Lumaroth::LightLevel_Click() {
    // Its load fills the area and preset lists, which can take a while.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    QCoreApplication::processEvents();
    showWindow(m_services.presetForm(), Owner::None);
    QApplication::restoreOverrideCursor();
}

void Lumaroth::Events_Click() {
    showHooked(hooks.EventsForm, Owner::MainWindow);
}

void Lumaroth::Scheduler_Click() {
    showHooked(hooks.ShowSchedulesForm, Owner::None);
}

void Lumaroth::email_Click() {
    showHooked(hooks.emailForm, Owner::MainWindow);
}

void Lumaroth::Captures_Click() {
    showWindow(m_services.customCodeForm(), Owner::MainWindow);
}

void Lumaroth::DDE2_Click() {
    m_dde2->trigger();
}

void Lumaroth::DDE_Click() {
    showHooked(hooks.DDEform, Owner::None);
}

void Lumaroth::Strandel_Click() {
    showHooked(hooks.StrandelLightBoxForm, Owner::MainWindow);
}

void Lumaroth::RollCall_Click() {
    showHooked(hooks.RollCallForm, Owner::None);
}

void Lumaroth::Macros_Click() {
    showHooked(hooks.MacroForm, Owner::MainWindow);
}

void Lumaroth::DirectControl_Click() {
    reopenDirectControl(Owner::MainWindow);
}

void Lumaroth::Plan_Click() {
    showHooked(hooks.PlanViewForm, Owner::None);
}

void Lumaroth::Monitor_Click() {
    showWindow(CoreWindows::of(m_station).monitorListViewForm(), Owner::None);
}

void Lumaroth::Sensor_Click() {
    showHooked(hooks.SensorForm, Owner::None);
}

void Lumaroth::MacrosRunning_Click() {
    showWindow(m_services.runtime().threadsForm(), Owner::None);
}

void Lumaroth::EneryUsage_Click() {
    showHooked(hooks.EnergyUsageForm, Owner::None);
}

void Lumaroth::About_Click() {
    AboutForm box(this);
    box.exec();
}

void Lumaroth::Contents_Click() {
    // As if the operator had pressed F1: the help opens once this command has ended.
    QMetaObject::invokeMethod(
        this, [this] { openHelp(); }, Qt::QueuedConnection);
}

HelpForm* Lumaroth::openHelp(const QWidget* from) {
    if (!m_help)
        m_help = new HelpForm;
    // F1 in a window opens that window's page; Contents and the main window the contents.
    if (from && from != this && from != m_help)
        m_help->showPage(HelpForm::pageFor(from->objectName()));
    else if (from != m_help)
        m_help->showContents();
    showWindow(m_help, Owner::None);
    return m_help;
}

bool Lumaroth::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The key reaches the window system's window before the widget that has
        // the focus: only a widget tells which station window it is in.
        const auto* widget = qobject_cast<const QWidget*>(watched);
        if (widget && key->key() == Qt::Key_F1 && key->modifiers() == Qt::NoModifier) {
            openHelp(widget->window());
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void Lumaroth::HideShow_Click() {
    // The caption is the one record of whether the window is hidden.
    if (m_hideShow->text() == QLatin1String("Hide Lumaroth")) {
        m_hideShow->setText(QStringLiteral("Show Lumaroth"));
        hide();
    } else {
        m_hideShow->setText(QStringLiteral("Hide Lumaroth"));
        showNormal();
    }
}

void Lumaroth::Toolbar1_ButtonClick(const QString& key) {
    // The toolbar's windows have no owner, and no hourglass.
    if (key == QLatin1String("Macros"))
        showHooked(hooks.MacroForm, Owner::None);
    else if (key == QLatin1String("LightLevels"))
        showWindow(m_services.presetForm(), Owner::None);
    else if (key == QLatin1String("Monitor"))
        showWindow(CoreWindows::of(m_station).monitorListViewForm(), Owner::None);
    else if (key == QLatin1String("Scheduler"))
        showHooked(hooks.ShowSchedulesForm, Owner::None);
    else if (key == QLatin1String("PlanView"))
        showHooked(hooks.PlanViewForm, Owner::None);
    else if (key == QLatin1String("DirectControl"))
        reopenDirectControl(Owner::None);
}

void Lumaroth::cSysTray1_MouseEvent() {
    m_getpopupmenutimer.start();
}

void Lumaroth::getpopupmenutimer_Timer() {
    m_getpopupmenutimer.stop();
    m_miniPanel->popup(QCursor::pos());
}

// ---------------------------------------------------------------- the panel

QPushButton* Lumaroth::Command1(int index) const {
    return m_panel->Command1(index);
}

QString Lumaroth::buttonMacro(int index) const {
    return m_panel->ButtonMacros(index);
}

void Lumaroth::Command1_Click(int index) {
    m_panel->Command1_Click(index);
}

void Lumaroth::GetButtonLabels() {
    m_panel->GetButtonLabels();
}

void Lumaroth::GetButtonChanges() {
    m_panel->GetButtonChanges();
}

void Lumaroth::ButtonChange(int area, int preset, const QString& customCode) {
    m_panel->ButtonChange(area, preset, customCode);
}

void Lumaroth::setButtonCount(int count) {
    m_panel->setButtonCount(count);
    // The buttons just hidden still hold the window's minimum size until the
    // layouts have heard of it; the new size must not be held to the old panel.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    resize(design::px(m_panel->currentLayout().windowTwips));
}

void Lumaroth::setCanEditButtons(bool on) {
    m_panel->setCanEditButtons(on);
}

int Lumaroth::ButtonCount() const {
    return m_panel->ButtonCount();
}

bool Lumaroth::CanEditButtons() const {
    return m_panel->CanEditButtons();
}

// ---------------------------------------------------------------- scripts

void Lumaroth::executescriptbutton_Click() {
    runScript(m_text1->toPlainText());
}

bool Lumaroth::runScript(const QString& code) {
    // Each run starts from a fresh engine: code of earlier runs is gone.
    m_script = std::make_unique<QJSEngine>();
    if (!m_lr)
        m_lr = std::make_unique<LrScriptObject>(*this);
    QJSEngine::setObjectOwnership(m_lr.get(), QJSEngine::CppOwnership);
    m_script->globalObject().setProperty(QStringLiteral("lr"), m_script->newQObject(m_lr.get()));
    QJSValue result = m_script->evaluate(code, QStringLiteral("script"));
    if (!result.isError()) {
        QJSValue mainFunction = m_script->globalObject().property(QStringLiteral("main"));
        if (mainFunction.isCallable())
            result = mainFunction.call();
        else
            result = m_script->evaluate(QStringLiteral("throw new ReferenceError('main is not defined')"));
    }
    if (result.isError()) {
        showMessage(QStringLiteral("Scripting Error ") +
                        result.property(QStringLiteral("lineNumber")).toString() + QStringLiteral(":   ") +
                        result.toString(),
                    QMessageBox::Information, QMessageBox::Ok, QStringLiteral("Lumaroth Scripting"));
        return false;
    }
    return true;
}

// ---------------------------------------------------------------- shutdown

QString Lumaroth::upTimeText(qint64 seconds) {
    const qint64 minutes = qMax<qint64>(0, seconds) / 60;
    return QStringLiteral("Lumaroth is ShutDown  after Up time of: %1 hrs, %2 mins")
        .arg(minutes / 60, 2, 10, QLatin1Char('0'))
        .arg(minutes % 60, 2, 10, QLatin1Char('0'));
}

void Lumaroth::requestClose(int unloadMode) {
    if (m_shuttingDown)
        return;
    if (Form_QueryUnload(unloadMode))
        Form_Unload();
}

void Lumaroth::closeEvent(QCloseEvent* event) {
    if (m_closeAllowed) {
        event->accept();
        return;
    }
    // The shutdown runs its own waits; the window closes at its end.
    event->ignore();
    requestClose(event->spontaneous() ? UserClose : ProgramClose);
}

bool Lumaroth::Form_QueryUnload(int unloadMode) {
    const bool forcedByTheSystem =
        unloadMode == ProgramClose || unloadMode == SessionEnd || unloadMode == TaskManager;
    if (!SystemShutdown && m_station.config().DoNotAllowShutDown == 1 && !forcedByTheSystem) {
        showMessage(kRefusal, QMessageBox::Information);
        return false;
    }
    UserSettings& settings = m_station.userSettings();
    // The window's own area, not its frame: the frame is not known yet when
    // the next start places the window, so the frame's place would put the
    // window higher by its title bar at every start.
    const QRect client = normalGeometry().isValid() ? normalGeometry() : geometry();
    settings.setText(QStringLiteral("LumarothTop"), QString::number(client.top()));
    settings.setText(QStringLiteral("LumarothLeft"), QString::number(client.left()));
    int state = 0;
    if (windowState() & Qt::WindowMinimized)
        state = 1;
    else if (windowState() & Qt::WindowMaximized)
        state = 2;
    settings.setText(QStringLiteral("LumarothWindowState"), QString::number(state));
    settings.sync();
    return true;
}

void Lumaroth::Form_Unload() {
    m_shuttingDown = true;
    Waiter& waiter = m_station.waiter();
    StationTimers& timers = m_station.timers();
    MacroRuntime& runtime = m_services.runtime();
    NetLink& net = m_services.net();

    QApplication::setOverrideCursor(Qt::WaitCursor);
    QCoreApplication::processEvents();
    setWindowTitle(QStringLiteral("--- please wait, closing ---"));

    m_services.watchdog().releaseWatchdog();
    const qint64 up = m_startTime.isValid() ? m_startTime.secsTo(m_station.clock().now()) : 0;
    addMonitor(QStringLiteral("Shutdown"), upTimeText(up));
    runtime.CancelAllMacros(QStringLiteral("All"));

    const QString marker = QStringLiteral("C") + m_station.clock().now().toString(QStringLiteral("HHmmss"));
    net.commsSetup().StartMarker = marker;
    net.sendRS232(marker.toLatin1());
    QCoreApplication::processEvents();

    timers.SensorloggingTimer.stop();
    timers.HeartBeatTimer.stop();
    waiter.Waitfor(1000);
    timers.RS232outboxTimer.stop();
    timers.RS232inboxTimer.stop();

    // A node lost earlier must not be opened and greeted again while the
    // station waits for its macros to end.
    net.commsSetup().stopReopening();
    net.Comm1().close();
    net.server().Winsock1().close();
    waiter.Waitfor(300);
    net.Comm1().close();

    for (QTimer* t : {&timers.RS232inboxTimer, &timers.RS232outboxTimer, &timers.SensorloggingTimer,
                      &timers.HeartBeatTimer})
        t->stop();
    m_tray->hide();
    QCoreApplication::processEvents();

    runtime.CancelAllMacros(QStringLiteral("All"));
    // One budget of 5 s for every engine to report the end of its run.
    waiter.waitWhile([&runtime] { return runtime.busySlotCount() > 0; }, 5000);

    m_station.monitor().closeEventLog();
    m_station.closeMainDb();

    timers.stopAll();
    QApplication::restoreOverrideCursor();
    m_closeAllowed = true;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w != this)
            w->close();
    }
    close();
    QCoreApplication::processEvents();
    emit shutdownFinished(0);
}

// ---------------------------------------------------------------- window state

void Lumaroth::showEvent(QShowEvent* event) {
    QMainWindow::showEvent(event);
    if (!m_activated)
        Form_Activate();
}

void Lumaroth::Form_Activate() {
    if (m_activated)
        return;
    UserSettings& settings = m_station.userSettings();
    bool ok = false;
    const int state = settings.number(QStringLiteral("LumarothWindowState"), 0, &ok);
    if (ok) {
        if (state == 1)
            setWindowState(windowState() | Qt::WindowMinimized);
        else if (state == 2)
            setWindowState(windowState() | Qt::WindowMaximized);
    }
    bool topOk = false;
    bool leftOk = false;
    const int top = settings.number(QStringLiteral("LumarothTop"), 0, &topOk);
    const int left = settings.number(QStringLiteral("LumarothLeft"), 0, &leftOk);
    if (!(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)) && (topOk || leftOk)) {
        const QPoint saved(leftOk ? left : geometry().x(), topOk ? top : geometry().y());
        setGeometry(QRect(placeOnScreen(saved), size()));
    }
    m_activated = true;
}

QPoint Lumaroth::placeOnScreen(const QPoint& saved) const {
    // The screens may have changed since the place was saved: the window goes
    // on the screen that is there now, its title bar and menu bar in sight.
    QScreen* screen = QGuiApplication::screenAt(saved);
    if (!screen)
        screen = this->screen() ? this->screen() : QGuiApplication::primaryScreen();
    if (!screen)
        return saved;
    const QRect area = screen->availableGeometry();
    const QRect outer = frameGeometry();
    const QRect inner = geometry();
    const QMargins frame(inner.left() - outer.left(), inner.top() - outer.top(),
                         outer.right() - inner.right(), outer.bottom() - inner.bottom());
    const int titleBar = qMax(frame.top(), style()->pixelMetric(QStyle::PM_TitleBarHeight, nullptr, this));
    const int left = area.left() + frame.left();
    const int top = area.top() + titleBar;
    const int right = area.right() + 1 - frame.right() - width();
    const int bottom = area.bottom() + 1 - frame.bottom() - height();
    return QPoint(qBound(left, saved.x(), qMax(left, right)), qBound(top, saved.y(), qMax(top, bottom)));
}

void Lumaroth::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        Form_Resize();
}

void Lumaroth::Form_Resize() {
    m_image1->setVisible(!(windowState() & Qt::WindowMaximized));
}
