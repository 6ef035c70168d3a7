/*
 * The tests cover permissions in two steps. SetPermissions() turns the settings, the window state
 * and the current button count into a result without touching a window, and applyPermissions()
 * carries that result out on a window, finding its controls by object name and handing the rest to
 * hooks. The first three tests compare results alone. The last applies three results in turn to
 * one fake window, feeding the count from the hook back into the next call, so each step depends
 * on the state left by the one before.
 */
#include "config/Permissions.h"
#include "core/ConfigFormSettings.h"

#include <QAction>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QToolBar>
#include <gtest/gtest.h>

namespace {

// Expands ranges with both ends included: {{5, 6}, {11, 24}} gives 5, 6 and 11 to 24, sixteen
// numbers. The result is compared as a list, so the ranges must be given in ascending order.
QList<int> hiddenOf(std::initializer_list<std::pair<int, int>> ranges) {
    QList<int> out;
    for (auto [from, to] : ranges)
        for (int i = from; i <= to; ++i)
            out.append(i);
    return out;
}

// Goes through the flags by pointers to members. A flag that isn't in this list keeps its value,
// so a new one has to be added here to be covered. The button version is left out on purpose of
// the layout: callers set it themselves.
void setAllFlags(ConfigFormSettings& s, int value) {
    for (int ConfigFormSettings::*f : {&ConfigFormSettings::areanames,
                                       &ConfigFormSettings::lightlevels,
                                       &ConfigFormSettings::events,
                                       &ConfigFormSettings::scheduler,
                                       &ConfigFormSettings::email,
                                       &ConfigFormSettings::customcode,
                                       &ConfigFormSettings::ddeability,
                                       &ConfigFormSettings::strandel,
                                       &ConfigFormSettings::rollcall,
                                       &ConfigFormSettings::macros,
                                       &ConfigFormSettings::directcontrol,
                                       &ConfigFormSettings::plan,
                                       &ConfigFormSettings::monitor,
                                       &ConfigFormSettings::sensorlog,
                                       &ConfigFormSettings::macrosrunning,
                                       &ConfigFormSettings::macrodynalite,
                                       &ConfigFormSettings::macrowavfiles,
                                       &ConfigFormSettings::macroemail,
                                       &ConfigFormSettings::macrocustomcodes,
                                       &ConfigFormSettings::macrorunmacros,
                                       &ConfigFormSettings::macrocancelmacros,
                                       &ConfigFormSettings::macrostrandel,
                                       &ConfigFormSettings::macrorollcall,
                                       &ConfigFormSettings::macrodynalitechannels,
                                       &ConfigFormSettings::editbuttons})
        s.*f = value;
}

TEST(SetPermissionsTest, LayoutOfEachPanelSize) {
    struct Case {
        int buttonversion;
        int count;
        QList<int> hidden;
        QSize px96;
        // Empty for the 18 and 24 layouts, a third outcome beside shown and hidden.
        std::optional<bool> toolbar;
        bool menusShown;
    };
    // The 8-button layout isn't the first eight: it hides 5, 6 and 11 to 24, which leaves 1 to 4
    // and 7 to 10.
    const Case cases[] = {
        {4, 4, hiddenOf({{5, 24}}), QSize(181, 300), true, false},
        {8, 8, hiddenOf({{5, 6}, {11, 24}}), QSize(324, 300), false, true},
        {12, 12, hiddenOf({{13, 24}}), QSize(331, 376), false, true},
        {18, 18, hiddenOf({{19, 24}}), QSize(475, 376), std::nullopt, true},
        {24, 24, {}, QSize(618, 377), std::nullopt, true},
        // Anything else is the 8-button layout.
        {6, 8, hiddenOf({{5, 6}, {11, 24}}), QSize(324, 300), false, true},
        {0, 8, hiddenOf({{5, 6}, {11, 24}}), QSize(324, 300), false, true},
    };
    for (const Case& k : cases) {
        ConfigFormSettings s;
        s.buttonversion = k.buttonversion;
        // The current count passed in is 0, so the expected count can only come from the button
        // version.
        const PermissionsResult r = SetPermissions(s, Qt::WindowNoState, 0);
        SCOPED_TRACE(k.buttonversion);
        EXPECT_TRUE(r.layoutApplied);
        EXPECT_EQ(r.ButtonCount, k.count);
        EXPECT_EQ(r.hiddenElements, k.hidden);
        EXPECT_EQ(r.windowSize(96), k.px96);
        EXPECT_EQ(r.toolbarVisible, k.toolbar);
        // Fatal, because the lines below index the list up to 5.
        ASSERT_EQ(r.menus.size(), 6);
        EXPECT_EQ(r.menus[0].name, QStringLiteral("File"));
        EXPECT_TRUE(r.menus[0].visible);
        // Starts at 1, as the File menu stays visible in each layout. The other five disappear
        // only with 4 buttons.
        for (int i = 1; i < 6; ++i)
            EXPECT_EQ(r.menus[i].visible, k.menusShown) << r.menus[i].name.toStdString();
    }
}

TEST(SetPermissionsTest, ClearedFlagsDisableAndAnyOtherValueAllows) {
    ConfigFormSettings s;
    setAllFlags(s, 0);
    PermissionsResult r = SetPermissions(s, Qt::WindowNoState, 0);
    ASSERT_EQ(r.entries.size(), 15);
    for (const auto& e : r.entries)
        EXPECT_FALSE(e.enabled) << e.menuEntry.toStdString();
    EXPECT_FALSE(r.loadDdeServer);
    EXPECT_FALSE(r.CanEditButtons);
    EXPECT_FALSE(r.dynaliteControlsEnabled);
    ASSERT_EQ(r.pages.size(), 9);
    QList<int> indices;
    for (const auto& p : r.pages) {
        EXPECT_FALSE(p.enabled);
        indices << p.index;
    }
    // Pages 8 and 10 are governed by nothing.
    EXPECT_EQ(indices, (QList<int>{0, 9, 2, 3, 4, 5, 7, 6, 1}));

    for (int value : {1, 2, -1}) { // 2 is a greyed box: it allows too
        setAllFlags(s, value);
        r = SetPermissions(s, Qt::WindowNoState, 0);
        for (const auto& e : r.entries)
            EXPECT_TRUE(e.enabled) << e.menuEntry.toStdString() << " " << value;
        for (const auto& p : r.pages)
            EXPECT_TRUE(p.enabled);
        EXPECT_TRUE(r.loadDdeServer);
        EXPECT_TRUE(r.CanEditButtons);
        EXPECT_TRUE(r.dynaliteControlsEnabled);
    }
    QStringList keys;
    // Entries with no toolbar button have an empty key and are skipped. Six of the fifteen have
    // one, and their order is fixed here too.
    for (const auto& e : r.entries)
        if (!e.toolbarKey.isEmpty())
            keys << e.toolbarKey;
    EXPECT_EQ(keys,
              (QStringList{"LightLevels", "Scheduler", "Macros", "DirectControl", "PlanView", "Monitor"}));
}

TEST(SetPermissionsTest, MinimisedOrMaximisedKeepsSizeAndCount) {
    ConfigFormSettings s;
    s.buttonversion = 4;
    for (Qt::WindowStates state :
         {Qt::WindowStates(Qt::WindowMinimized), Qt::WindowStates(Qt::WindowMaximized)}) {
        // The settings ask for 4 buttons but 12 are in use. In these window states the layout is
        // passed over, so 12 comes back and nothing is listed as hidden.
        const PermissionsResult r = SetPermissions(s, state, 12);
        EXPECT_FALSE(r.layoutApplied);
        EXPECT_EQ(r.ButtonCount, 12);
        EXPECT_TRUE(r.hiddenElements.isEmpty());
    }
}

// A main window with the controls the permissions address by name.
class FakeMainWindow : public QMainWindow {
public:
    FakeMainWindow() {
        QMenu* file = menuBar()->addMenu(QStringLiteral("File"));
        file->addAction(QStringLiteral("Exit"))->setObjectName(QStringLiteral("Exit"));
        QMenu* edit = menuBar()->addMenu(QStringLiteral("Edit"));
        edit->addAction(QStringLiteral("Scheduler"))->setObjectName(QStringLiteral("Scheduler"));
        QMenu* view = menuBar()->addMenu(QStringLiteral("View"));
        view->addAction(QStringLiteral("Monitor"))->setObjectName(QStringLiteral("Monitor"));
        view->addAction(QStringLiteral("Sensor Log"))->setObjectName(QStringLiteral("Sensor"));
        toolbar = addToolBar(QStringLiteral("Toolbar1"));
        toolbar->setObjectName(QStringLiteral("Toolbar1"));
        // The menus and the toolbar hold different actions under the same object names, "Monitor"
        // and "Scheduler". That is why menuAction() and key() each search only their own side.
        for (const char* key : {"Monitor", "Scheduler", "Macros"})
            toolbar->addAction(QString::fromLatin1(key))->setObjectName(QString::fromLatin1(key));
        auto* central = new QWidget(this);
        setCentralWidget(central);
        // This menu isn't in the menu bar, but it is a child of the window, so menuAction() finds
        // the Minibutton actions through findChildren().
        mini = new QMenu(QStringLiteral("MiniPanel"), this);
        for (int i = 1; i <= 24; ++i) {
            auto* b = new QPushButton(central);
            b->setObjectName(QStringLiteral("Command1_%1").arg(i));
            mini->addAction(QString())->setObjectName(QStringLiteral("Minibutton_%1").arg(i));
        }
    }
    // Returns the first action of that name in the window's menus, or null if there is none.
    // Toolbar actions aren't found, as a toolbar is no QMenu.
    QAction* menuAction(const char* name) {
        for (QMenu* m : findChildren<QMenu*>())
            for (QAction* a : m->actions())
                if (a->objectName() == QLatin1String(name))
                    return a;
        return nullptr;
    }
    QAction* key(const char* name) {
        for (QAction* a : toolbar->actions())
            if (a->objectName() == QLatin1String(name))
                return a;
        return nullptr;
    }
    QPushButton* button(int i) { return findChild<QPushButton*>(QStringLiteral("Command1_%1").arg(i)); }
    QToolBar* toolbar;
    QMenu* mini;
};

TEST(ApplyPermissionsTest, DisablesEntriesHidesElementsAndCallsTheHooks) {
    FakeMainWindow w;
    // Qt reports a child as not visible while its window is hidden, so the window has to be shown
    // before isVisible() means anything.
    w.show();
    ConfigFormSettings s;
    setAllFlags(s, 0);
    // Two flags are switched back on among the cleared ones, so the checks can tell an allowed
    // entry from a disabled one in the same pass.
    s.monitor = 1;
    s.editbuttons = 1;
    s.buttonversion = 4;
    int count = 0;
    bool canEdit = false;
    int pagesCalls = 0;
    PermissionHooks hooks;
    // The hooks write into local variables by reference. The count is also passed to the later
    // SetPermissions() calls, as the count in use.
    hooks.setButtonCount = [&](int n) { count = n; };
    hooks.setCanEditButtons = [&](bool on) { canEdit = on; };
    hooks.setMacroPages = [&](const PermissionsResult&) { ++pagesCalls; };
    applyPermissions(&w, SetPermissions(s, w.windowState(), 0), hooks);

    EXPECT_FALSE(w.menuAction("Scheduler")->isEnabled());
    EXPECT_TRUE(w.menuAction("Monitor")->isEnabled());
    EXPECT_TRUE(w.key("Monitor")->isEnabled());
    EXPECT_FALSE(w.key("Scheduler")->isEnabled());
    EXPECT_FALSE(w.key("Macros")->isEnabled());
    EXPECT_TRUE(w.toolbar->isVisible());
    EXPECT_EQ(count, 4);
    EXPECT_TRUE(canEdit);
    EXPECT_EQ(pagesCalls, 1);
    for (int i = 1; i <= 24; ++i) {
        EXPECT_EQ(w.button(i)->isVisible(), i <= 4) << i;
        // The temporary byte array lives until the end of the full expression, so the pointer
        // stays valid throughout the menuAction() call.
        EXPECT_EQ(w.menuAction(QStringLiteral("Minibutton_%1").arg(i).toLatin1().constData())->isVisible(),
                  i <= 4);
    }
    QStringList shownMenus;
    for (QAction* a : w.menuBar()->actions())
        if (a->isVisible())
            shownMenus << a->text();
    // Of the three menus in the bar, the 4-button layout leaves only File.
    EXPECT_EQ(shownMenus, QStringList{QStringLiteral("File")});

    // Maximised: everything shown again, the count kept.
    s.buttonversion = 8;
    w.showMaximized();
    // The state is given outright instead of being read from the window, so the result doesn't
    // depend on when the platform reports the window as maximised.
    applyPermissions(&w, SetPermissions(s, Qt::WindowMaximized, count), hooks);
    for (int i = 1; i <= 24; ++i)
        EXPECT_TRUE(w.button(i)->isVisible()) << i;
    // The settings now say 8, but a maximised window keeps the 4 that the first pass set.
    EXPECT_EQ(count, 4);

    // Back to normal: the 8-button layout, with every entry disabled but visible.
    w.showNormal();
    // Clears the monitor and edit flags set above as well. The button version isn't among these
    // flags and stays at 8.
    setAllFlags(s, 0);
    applyPermissions(&w, SetPermissions(s, Qt::WindowNoState, count), hooks);
    EXPECT_EQ(count, 8);
    for (const char* name : {"Scheduler", "Monitor", "Sensor"}) {
        EXPECT_FALSE(w.menuAction(name)->isEnabled()) << name;
        EXPECT_TRUE(w.menuAction(name)->isVisible()) << name;
    }
    EXPECT_FALSE(w.toolbar->isVisible());
    // The same eight buttons as in the layout test, 1 to 4 and 7 to 10. Those from 5 on were
    // hidden in the first pass and shown in the second, so this pass has to hide some of them
    // again.
    for (int i = 1; i <= 24; ++i)
        EXPECT_EQ(w.button(i)->isVisible(), (i <= 4 || (i >= 7 && i <= 10))) << i;
}

} // namespace
