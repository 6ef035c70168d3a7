/*
 * Builds the main window's menu bar, toolbar and tray menu, and greys out commands whose hook is
 * empty. The builders register menu actions in m_items and toolbar actions in m_keys by name, and
 * hookCommands looks them up there, so buildMenus and buildToolbar must run before it. buildPanel
 * extends the tray menu that buildMenus creates, once the panel has added its own items. A click
 * then runs a handler of the window, while updateHookedCommands and showCommsMethod bring the
 * enabled states and the comms marks up to date.
 */
#include "controls/Lumaroth.h"

#include "controls/ButtonPanel.h"
#include "controls/StationServices.h"

#include <QAction>
#include <QActionGroup>
#include <QMenu>
#include <QMenuBar>
#include <QStatusBar>
#include <QStyle>
#include <QToolBar>

// The main window's menus, toolbar and tray menu, and what enables their commands.

QAction* Lumaroth::addItem(QMenu* menu, const char* name, const QString& caption,
                           void (Lumaroth::*handler)()) {
    // The menu owns the new action. A null handler leaves it unconnected, for callers that connect
    // it themselves or want no command.
    QAction* a = menu->addAction(caption);
    const QString n = QString::fromLatin1(name);
    a->setObjectName(n);
    if (handler)
        connect(a, &QAction::triggered, this, handler);
    // Names must be unique across all menus: a second insert under the same name would replace the
    // first, and hookCommands would then find the wrong action.
    m_items.insert(n, a);
    return a;
}

void Lumaroth::buildMenus() {
    const auto separator = [](QMenu* menu, const char* name) {
        menu->addSeparator()->setObjectName(QString::fromLatin1(name));
    };
    // Each menu opens with Alt and its first letter.
    const auto topMenu = [this](const char* name) {
        // The name gives both the caption and the Alt letter, so first letters must stay distinct:
        // File, Edit, View, Comms, Reports and Help give F, E, V, C, R and H.
        QMenu* menu = menuBar()->addMenu(QLatin1Char('&') + QString::fromLatin1(name));
        menu->setObjectName(QString::fromLatin1(name));
        return menu;
    };

    QMenu* file = topMenu("File");
    addItem(file, "Config", QStringLiteral("&Config"), &Lumaroth::Config_Click);
    separator(file, "separator2");
    // The shortcut triggers the same action as a click, so it meets the same shutdown refusal in
    // Exit_Click.
    addItem(file, "Exit", QStringLiteral("E&xit"), &Lumaroth::Exit_Click)->setShortcut(QKeySequence::Quit);

    QMenu* edit = topMenu("Edit");
    addItem(edit, "AreaName", QStringLiteral("&Area Names"), &Lumaroth::AreaName_Click);
    addItem(edit, "LightLevel", QStringLiteral("&Light Level Settings"), &Lumaroth::LightLevel_Click);
    addItem(edit, "Events", QStringLiteral("E&vents"), &Lumaroth::Events_Click);
    addItem(edit, "Scheduler", QStringLiteral("&Scheduler"), &Lumaroth::Scheduler_Click);
    addItem(edit, "email", QStringLiteral("&E-mails"), &Lumaroth::email_Click);
    addItem(edit, "Captures", QStringLiteral("&Custom Codes"), &Lumaroth::Captures_Click);
    // The first letter picks the caption: "InfraRed" starts with I, and anything else gets the DMX
    // one. A third name here would need a caption choice of its own.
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
    // Qt flips the tick before it emits triggered, so the hook receives the new state: true on the
    // first click, false on the second. DDE2_Click takes this same path through trigger().
    connect(m_dde2, &QAction::triggered, this, [this](bool loaded) {
        if (hooks.DDEForm2)
            hooks.DDEForm2(loaded);
    });
    addItem(edit, "DDE", QStringLiteral("DDE abilit&y"), &Lumaroth::DDE_Click)->setVisible(false);
    addItem(edit, "Strandel", QStringLiteral("Strandel &Fibre Optics"), &Lumaroth::Strandel_Click);
    // This is the action's own state, apart from its hook's group: filling hooks.RollCallForm
    // alone does not enable the item.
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
    // TCP/IP carries the mark until showCommsMethod sets it. setChecked emits no triggered, so the
    // handlers connected above do not run here.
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
    // The key serves as object name, tooltip, name in m_keys and the word Toolbar1_ButtonClick
    // compares, so a rename must reach that method and the rows of hookCommands too.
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
        // The key is captured by value because the action outlives this loop.
        connect(a, &QAction::triggered, this, [this, key] { Toolbar1_ButtonClick(key); });
        m_keys.insert(key, a);
    }
}

void Lumaroth::hookCommands() {
    // The test is a function rather than a stored bool, so each update reads the hook as it stands
    // then.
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
        // The default policy is exclusive, under which a click cannot untick the checked action of
        // a group. DDE2 is checkable and alone in its group, so it could never be switched off
        // again.
        group->setExclusionPolicy(QActionGroup::ExclusionPolicy::None);
        group->setObjectName(QString::fromLatin1(row.item) + QStringLiteral("Hook"));
        // value() gives a null pointer for an unknown name, so the names in the rows must match
        // those given to addItem and the toolbar keys exactly.
        group->addAction(m_items.value(QString::fromLatin1(row.item)));
        if (row.key)
            group->addAction(m_keys.value(QString::fromLatin1(row.key)));
        m_hooked.push_back({group, row.filled});
    }
    // Sets the first state only: a hook filled or emptied later shows in the menus after another
    // call of updateHookedCommands.
    updateHookedCommands();
}

// With hooks.MacroForm empty, the Macros item and the Macros button both go grey. With
// hooks.PlanViewForm filled, the Plan item still stays grey for as long as its own state is
// disabled, as buildMenus leaves it.
void Lumaroth::updateHookedCommands() {
    for (const HookedCommand& c : m_hooked)
        c.group->setEnabled(c.filled());
}

void Lumaroth::buildPanel() {
    // The panel has put its tray items after the first separator.
    m_miniPanel->addSeparator()->setObjectName(QStringLiteral("line3"));
    // HideShow_Click compares this caption to tell whether the window is hidden, so the text must
    // be the same in both places.
    m_hideShow = m_miniPanel->addAction(QStringLiteral("Hide Lumaroth"));
    m_hideShow->setObjectName(QStringLiteral("HideShow"));
    connect(m_hideShow, &QAction::triggered, this, &Lumaroth::HideShow_Click);
    // The hook is looked up at each request, so it may be filled after the panel is built; while
    // it is empty, the request is dropped.
    m_panel->editButton = [this](const ButtonAssignmentRequest& request) {
        if (hooks.ButtonAssignmentForm)
            hooks.ButtonAssignmentForm(request);
    };
}

// Sets all three marks from the mode, which also undoes the tick a click has just flipped. With
// serverMode true, a click on Com Port ticks it, then this clears it and ticks TCP/IP again.
void Lumaroth::showCommsMethod(bool serverMode) {
    m_tcp->setChecked(serverMode);
    m_comport->setChecked(!serverMode);
    m_dng100bt->setChecked(false);
    showLamps();
    if (serverMode)
        statusBar()->clearMessage();
}
