/*
 * Lays out the main window and ties it to the station's services. The constructor makes the menus,
 * then the widgets, then the signal connections, in that order because later steps use pointers
 * that earlier ones set. Lamp changes arrive as ServerLink's lampsChanged and are drawn by
 * showLamps on the labels that buildServerLamps made. The button methods pass their calls on to
 * ButtonPanel, which holds the panel's state, so operator, scripts and received messages all work
 * on the same buttons.
 */
#include "controls/Lumaroth.h"

#include "controls/ButtonPanel.h"
#include "controls/HelpForm.h"
#include "controls/LrScriptObject.h"
#include "controls/StationServices.h"
#include "core/Station.h"
#include "core/Twips.h"

#include <QApplication>
#include <QCheckBox>
#include <QHBoxLayout>
#include <QHostInfo>
#include <QJSEngine>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStatusBar>
#include <QStyle>
#include <QSystemTrayIcon>
#include <QVBoxLayout>

// The window's body: the panel, the server lamps and the script box. Its menus,
// commands, start-up and shutdown, and placement each have a file of their own.

namespace {

// The radius of 7 is half the 14 by 14 size that buildServerLamps gives the label, which turns the
// square into a disc.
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

    // Has to come before the body: m_miniPanel starts out null and is handed to the ButtonPanel
    // constructor further down, so the tray menu must exist by then.
    buildMenus();
    buildToolbar();
    hookCommands();

    // The widgets below are children of `central`, which is a child of the window. Qt deletes them
    // with it, so the raw member pointers own nothing.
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
    // The stretch of 1 gives spare height to the panel; the rows around it have none and keep
    // their own height.
    layout->addWidget(m_panel, 1);
    buildPanel();

    auto* lamps = new QWidget(central);
    // Also creates m_rtsCheck, which the watchdog connections near the end of this constructor
    // need.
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
    // A mouse click gives pressed, released and clicked, in that order. All three are needed: a
    // press that began while a script held the station is refused when it ends, so its beginning
    // has to be noted too.
    connect(execute, &QPushButton::clicked, this, &Lumaroth::executescriptbutton_Click);
    connect(execute, &QPushButton::pressed, this, &Lumaroth::executescriptbutton_Pressed);
    connect(execute, &QPushButton::released, this, &Lumaroth::executescriptbutton_Released);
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
    // setTabOrder links just two widgets, so each step starts from the button the last one
    // reached: 1 to 2, 2 to 3, up to 24, then the script box and its button. Buttons count from 1,
    // and all kPanelButtons of them are linked, whatever number the panel shows later.
    for (int i = 2; i <= 24; ++i) {
        setTabOrder(previous, m_panel->Command1(i));
        previous = m_panel->Command1(i);
    }
    setTabOrder(previous, m_text1);
    setTabOrder(m_text1, execute);
    // A first size; setButtonCount replaces it with the one that belongs to the panel layout.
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
        // Set before the close is requested, so that whatever requestClose reaches already finds
        // the flag up.
        SystemShutdown = true;
        requestClose(ProgramClose);
    });
    // These two connections form a circle between the box and the watchdog. It comes to rest
    // because setChecked emits toggled just when the state really changes.
    connect(m_rtsCheck, &QCheckBox::toggled, this, [this](bool on) { m_services.watchdog().RTSCheck = on; });
    connect(&m_services.watchdog(), &WatchdogPulses::RTSCheckChanged, m_rtsCheck, &QCheckBox::setChecked);

    m_unloadTimer.setObjectName(QStringLiteral("UnloadAtTopLevelTimer"));
    // Single shot, so each further look at the nested loops needs a start of its own and looks
    // cannot pile up behind a slow one.
    m_unloadTimer.setSingleShot(true);
    m_unloadTimer.setInterval(10);
    connect(&m_unloadTimer, &QTimer::timeout, this, &Lumaroth::unloadAtTopLevel);

    // The timers that run from the window's creation start with it.
    m_station.timers().start();
}

Lumaroth::~Lumaroth() {
    // The filter sits on the application, which outlives the window, so it is taken off before the
    // window's parts go.
    qApp->removeEventFilter(this);
    // m_help is a QPointer: it reads null if the help was not opened or is already deleted, and
    // deleting null does nothing.
    delete m_help.data();
    // The timers belong to the station, which the window merely refers to; without this they would
    // go on after the window is gone.
    m_station.timers().stopAll();
}

// ---------------------------------------------------------------- the server lamps

void Lumaroth::buildServerLamps(QWidget* parent) {
    auto* row = new QHBoxLayout(parent);
    row->setContentsMargins(0, 0, 0, 0);
    const char* names[2] = {"Primary", "Secondary"};
    const char* warnings[2] = {"Primary Server is Unreachable!", "Secondary Server is Unreachable!"};
    // Index 0 is the primary server and 1 the secondary. showLamps fills its array in the same
    // order, and the two must stay in step or the lamps would swap.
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
        // All three parts start hidden and wait for showLamps to find a lamp marked visible.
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
    // Disabled for the operator: the box displays the watchdog's state, and setChecked still works
    // on it.
    m_rtsCheck->setEnabled(false);
    row->addWidget(m_rtsCheck);
}

void Lumaroth::showLamps() {
    // The signal does not say which lamp changed, so both are read again in full.
    const ServerLink& server = m_services.server();
    const ServerLink::Lamp* lamps[2] = {&server.primaryLamp(), &server.secondaryLamp()};
    for (int i = 0; i < 2; ++i) {
        m_lampShape[i]->setVisible(lamps[i]->visible);
        m_lampImage[i]->setVisible(lamps[i]->visible);
        m_lampShape[i]->setStyleSheet(lampStyle(lamps[i]->fill));
        m_lampImage[i]->setToolTip(lamps[i]->toolTip);
        // Both flags are needed: a warning left on for a lamp that is not visible must not stand
        // there alone.
        m_lampWarning[i]->setVisible(lamps[i]->visible && lamps[i]->warningVisible);
    }
}

// ---------------------------------------------------------------- the panel

QPushButton* Lumaroth::Command1(int index) const {
    return m_panel->Command1(index);
}

QString Lumaroth::buttonMacro(int index) const {
    return m_panel->ButtonMacros(index);
}

void Lumaroth::Command1_Click(int index) {
    // Scripts arrive here too, through lr.Command1_Click.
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
    // The count goes first because currentLayout() below is read for the new panel, and its size
    // in twips is converted to pixels for the window.
    m_panel->setButtonCount(count);
    // The buttons just hidden still hold the window's minimum size until the
    // layouts have heard of it; the new size must not be held to the old panel.
    if (QLayout* l = layout())
        l->activate();
    resize(design::px(m_panel->currentLayout().windowTwips));
}

void Lumaroth::setCanEditButtons(bool on) {
    // The panel keeps this permission and the button count; the getters below ask it each time, so
    // the window has no second copy to keep in step.
    m_panel->setCanEditButtons(on);
}

int Lumaroth::ButtonCount() const {
    return m_panel->ButtonCount();
}

bool Lumaroth::CanEditButtons() const {
    return m_panel->CanEditButtons();
}
