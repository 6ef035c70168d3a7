#include "controls/Lumaroth.h"

#include "controls/AboutForm.h"
#include "controls/ButtonPanel.h"
#include "controls/CustomCodeForm.h"
#include "controls/LrScriptObject.h"
#include "controls/StationServices.h"
#include "core/Database.h"
#include "core/MessageBox.h"
#include "core/MonitorListViewForm.h"
#include "core/Packet.h"
#include "core/ProgramStart.h"
#include "core/SchemaUpgrade.h"
#include "core/Station.h"
#include "core/TableLoaders.h"
#include "core/TitleForm.h"
#include "core/Version.h"
#include "macros/runtime/ThreadsForm.h"
#include "netlink/DirectControlForm.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QDir>
#include <QHBoxLayout>
#include <QHostInfo>
#include <QJSEngine>
#include <QLabel>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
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
    resize(900, 620);

    // The tray icon and its pop-up menu of the panel buttons.
    m_tray = new QSystemTrayIcon(style()->standardIcon(QStyle::SP_ComputerIcon), this);
    m_tray->setObjectName(QStringLiteral("cSysTray1"));
    m_tray->setToolTip(QStringLiteral("Lumaroth"));
    m_tray->setContextMenu(m_miniPanel);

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
    m_station.timers().stopAll();
}

// ---------------------------------------------------------------- building

void Lumaroth::buildMenus() {
    QMenu* file = menuBar()->addMenu(QStringLiteral("File"));
    QAction* exit = file->addAction(QStringLiteral("Exit"));
    exit->setObjectName(QStringLiteral("Exit"));
    connect(exit, &QAction::triggered, this, [this] { requestClose(UserClose); });

    QMenu* view = menuBar()->addMenu(QStringLiteral("View"));
    QAction* direct = view->addAction(QStringLiteral("Direct Control"));
    direct->setObjectName(QStringLiteral("DirectControl"));
    connect(direct, &QAction::triggered, this, [this] {
        DirectControlForm* form = m_services.directControlForm();
        form->show();
        form->raise();
    });
    QAction* captures = view->addAction(QStringLiteral("Custom Codes"));
    captures->setObjectName(QStringLiteral("Captures"));
    connect(captures, &QAction::triggered, this, [this] {
        // Modeless and owned by the main window.
        CustomCodeForm* form = m_services.customCodeForm();
        if (form->parentWidget() != this)
            form->setParent(this, Qt::Window);
        form->show();
        form->raise();
    });
    QAction* monitor = view->addAction(QStringLiteral("Monitor"));
    monitor->setObjectName(QStringLiteral("Monitor"));
    connect(monitor, &QAction::triggered, this, [this] { m_station.monitorListViewForm()->show(); });
    QAction* running = view->addAction(QStringLiteral("Macros Running"));
    running->setObjectName(QStringLiteral("MacrosRunning"));
    connect(running, &QAction::triggered, this, [this] { m_services.runtime().threadsForm()->show(); });

    // The comms items only show which method is in use.
    QMenu* comms = menuBar()->addMenu(QStringLiteral("Comms"));
    m_comport = comms->addAction(QStringLiteral("Com Port"));
    m_comport->setObjectName(QStringLiteral("Comport"));
    m_tcp = comms->addAction(QStringLiteral("TCP/IP"));
    m_tcp->setObjectName(QStringLiteral("tcp"));
    m_dng100bt = comms->addAction(QStringLiteral("DNG100BT"));
    m_dng100bt->setObjectName(QStringLiteral("DNG100BT"));
    for (QAction* a : {m_comport, m_tcp, m_dng100bt})
        a->setCheckable(true);
    // A click must not change the mark: the comms set-up alone sets it.
    for (QAction* a : {m_comport, m_tcp, m_dng100bt})
        connect(a, &QAction::triggered, this, [this] { showCommsMethod(m_services.net().serverMode()); });
    m_tcp->setChecked(true);

    QMenu* help = menuBar()->addMenu(QStringLiteral("Help"));
    QAction* about = help->addAction(QStringLiteral("About"));
    about->setObjectName(QStringLiteral("About"));
    connect(about, &QAction::triggered, this, [this] {
        AboutForm box(this);
        box.exec();
    });

    m_miniPanel = new QMenu(QStringLiteral("MiniPanel"), this);
    m_miniPanel->setObjectName(QStringLiteral("MiniPanel"));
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
        connect(a, &QAction::triggered, this, [this, key] {
            if (key == QLatin1String("Monitor"))
                m_station.monitorListViewForm()->show();
            else if (key == QLatin1String("DirectControl"))
                m_services.directControlForm()->show();
        });
    }
}

void Lumaroth::buildPanel() {
    // The panel has put its tray items first.
    m_miniPanel->addSeparator();
    QAction* hideShow = m_miniPanel->addAction(QStringLiteral("Hide Lumaroth"));
    hideShow->setObjectName(QStringLiteral("HideShow"));
    connect(hideShow, &QAction::triggered, this, [this, hideShow] {
        if (hideShow->text() == QLatin1String("Hide Lumaroth")) {
            hideShow->setText(QStringLiteral("Show Lumaroth"));
            hide();
        } else {
            hideShow->setText(QStringLiteral("Hide Lumaroth"));
            showNormal();
        }
    });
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
    if (m_station.hasTitleForm())
        m_station.titleForm()->setProgress(text);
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

    // The main database stays open for the whole run.
    if (!openMainDatabase())
        return false;
    SchemaUpgrade(m_station).BringDatabaseUptoDate();
    readRightsDatabase();
    prepareScriptEngine();
    if (m_station.hasTitleForm())
        m_station.titleForm()->repaint();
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
    m_station.monitor().LoadMonitorHistory(m_station.hasTitleForm() ? m_station.titleForm()->progressBar()
                                                                    : nullptr);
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
    const QSize twips = m_panel->currentLayout().windowTwips;
    resize(twips.width() / ButtonPanel::kTwipsPerPixel, twips.height() / ButtonPanel::kTwipsPerPixel);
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
    const QRect frame = frameGeometry();
    settings.setText(QStringLiteral("LumarothTop"), QString::number(frame.top()));
    settings.setText(QStringLiteral("LumarothLeft"), QString::number(frame.left()));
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
    if (!(windowState() & (Qt::WindowMinimized | Qt::WindowMaximized)) && (topOk || leftOk))
        move(leftOk ? left : x(), topOk ? top : y());
    m_activated = true;
}

void Lumaroth::changeEvent(QEvent* event) {
    QMainWindow::changeEvent(event);
    if (event->type() == QEvent::WindowStateChange)
        Form_Resize();
}

void Lumaroth::Form_Resize() {
    m_image1->setVisible(!(windowState() & Qt::WindowMaximized));
}
