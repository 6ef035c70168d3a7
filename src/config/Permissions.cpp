/*
 * Turns the administrator's settings into the state of the main window's menus, toolbar, panel and
 * size. SetPermissions only computes: it reads the flags and the window state and returns a
 * PermissionsResult without touching a widget. applyPermissions then finds the controls by object
 * name, sets them and passes the rest on through the hooks. The layout part is filled in and
 * applied only while the window is neither minimised nor maximised; menu entries, editing rights
 * and macro pages are handled on every run.
 */
#include "config/Permissions.h"

#include "core/PanelLayout.h"

#include "core/ConfigFormSettings.h"

#include <QAction>
#include <QLayout>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>
#include <QWidget>
#include <algorithm>
#include <cmath>
#include <iterator>

namespace {

// Elements are numbered from 1 to 24, so an array indexed by element needs one slot more.
constexpr int kPanelElements = 24;

// The flag is a pointer to member, so a row names which setting to read and the settings object is
// supplied later.
struct MenuRow {
    int ConfigFormSettings::*flag;
    const char* entry;
    const char* key;
};

// The rows become the result's entries in this order. The menu entry and the toolbar key are
// separate object names and can differ, as LightLevel and LightLevels do.
const MenuRow kMenuRows[] = {
    {&ConfigFormSettings::areanames, "AreaName", ""},
    {&ConfigFormSettings::lightlevels, "LightLevel", "LightLevels"},
    {&ConfigFormSettings::events, "Events", ""},
    {&ConfigFormSettings::scheduler, "Scheduler", "Scheduler"},
    {&ConfigFormSettings::email, "email", ""},
    {&ConfigFormSettings::customcode, "Captures", ""},
    {&ConfigFormSettings::ddeability, "DDE2", ""},
    {&ConfigFormSettings::strandel, "Strandel", ""},
    {&ConfigFormSettings::rollcall, "RollCall", ""},
    {&ConfigFormSettings::macros, "Macros", "Macros"},
    {&ConfigFormSettings::directcontrol, "DirectControl", "DirectControl"},
    {&ConfigFormSettings::plan, "Plan", "PlanView"},
    {&ConfigFormSettings::monitor, "Monitor", "Monitor"},
    {&ConfigFormSettings::sensorlog, "Sensor", ""},
    {&ConfigFormSettings::macrosrunning, "MacrosRunning", ""},
};

struct PageRow {
    int ConfigFormSettings::*flag;
    int page;
};

// The numbers are page indexes and follow no order here. Page 8 has no row, so a result says
// nothing about it.
const PageRow kPageRows[] = {
    {&ConfigFormSettings::macrodynalite, 0},         {&ConfigFormSettings::macrowavfiles, 9},
    {&ConfigFormSettings::macrocustomcodes, 2},      {&ConfigFormSettings::macroemail, 3},
    {&ConfigFormSettings::macrorunmacros, 4},        {&ConfigFormSettings::macrocancelmacros, 5},
    {&ConfigFormSettings::macrostrandel, 7},         {&ConfigFormSettings::macrorollcall, 6},
    {&ConfigFormSettings::macrodynalitechannels, 1},
};

// A check box counts as allowed unless it is cleared: greyed allows too.
bool allowed(int flag) {
    return flag != 0;
}

// File is shown in every layout; the other five follow the argument, which is false only for the
// layout of 4.
QList<PermissionsResult::Visibility> menus(bool allShown) {
    QList<PermissionsResult::Visibility> m;
    m.append({QStringLiteral("File"), true});
    for (const char* name : {"Edit", "Scheduler", "View", "Help", "Sensor"})
        m.append({QString::fromLatin1(name), allShown});
    return m;
}

// A twip is 1/1440 inch: 2160 twips at 96 dpi are 144 pixels. The result is rounded to the nearest
// pixel, not cut.
int toPixels(int twips, int dpi) {
    return int(std::lround(double(twips) * dpi / 1440.0));
}

// A menu entry, not a toolbar button of the same name.
QAction* menuEntry(QWidget* window, const QString& name) {
    // The search is recursive, so entries of submenus are found too. The first match is returned.
    for (QMenu* menu : window->findChildren<QMenu*>()) {
        for (QAction* a : menu->actions()) {
            if (a->objectName() == name)
                return a;
        }
    }
    return nullptr;
}

QMenu* topMenu(QWidget* window, const QString& name) {
    for (QMenu* menu : window->findChildren<QMenu*>()) {
        // A menu is known by its object name or by its title without the mnemonic mark, so "&File"
        // answers to "File". title returns a copy, and the menu keeps its mark.
        if (menu->objectName() == name || menu->title().remove(QLatin1Char('&')) == name)
            return menu;
    }
    return nullptr;
}

} // namespace

// Gives 0 by 0 when the layout was skipped, so check layoutApplied before using it.
QSize PermissionsResult::windowSize(int dpi) const {
    return QSize(toPixels(widthTwips, dpi), toPixels(heightTwips, dpi));
}

// The state for these controls is dynaliteControlsEnabled, which follows the same setting as page
// 0.
QStringList PermissionsResult::dynaliteControls() {
    return {QStringLiteral("dynaliteframe"), QStringLiteral("AreaLabel"),
            QStringLiteral("AreaCombo"),     QStringLiteral("Presetlabel"),
            QStringLiteral("PresetCombo"),   QStringLiteral("fadetimetextbox"),
            QStringLiteral("fadetimelabel"), QStringLiteral("Enterdynalitebutton"),
            QStringLiteral("secslabel")};
}

PermissionsResult SetPermissions(const ConfigFormSettings& settings, Qt::WindowStates windowState,
                                 int previousButtonCount) {
    PermissionsResult r;
    for (const MenuRow& row : kMenuRows)
        r.entries.append(
            {QString::fromLatin1(row.entry), QString::fromLatin1(row.key), allowed(settings.*row.flag)});
    r.loadDdeServer = allowed(settings.ddeability);

    r.ButtonCount = previousButtonCount;
    // Either state is enough to skip the layout. Full screen is not tested, so a window that is
    // only full screen still gets it.
    r.layoutApplied = !(windowState & (Qt::WindowMinimized | Qt::WindowMaximized));
    if (r.layoutApplied) {
        const int v = settings.buttonversion;
        // Any number without a layout of its own falls back to 8, so a stored 0 or 16 gives the
        // panel of 8.
        const int layout = (v == 12 || v == 18 || v == 24 || v == 4) ? v : 8;
        r.ButtonCount = layout;
        const PanelLayout panel = panelLayout(layout);
        r.widthTwips = panel.windowTwips.width();
        r.heightTwips = panel.windowTwips.height();
        // Starts at 1 because elements are numbered from 1; slot 0 is not looked at.
        for (int i = 1; i < int(panel.used.size()); ++i)
            if (!panel.used[i])
                r.hiddenElements.append(i);
        // An optional that a case does not set stays empty, which means the control is left as it
        // is. The layouts of 18 and 24 thus leave the toolbar as the previous run or the user had
        // it.
        switch (layout) {
        case 12:
            r.versionlabelLeftTwips = 2160;
            r.picture1LeftTwips = 0;
            r.toolbarVisible = false;
            r.menus = menus(true);
            break;
        case 18:
            r.versionlabelLeftTwips = 4200;
            r.menus = menus(true);
            break;
        case 24:
            r.versionlabelLeftTwips = 6350;
            r.menus = menus(true);
            break;
        // The smallest layout is the only one that shows the toolbar, and it hides every listed
        // menu but File.
        case 4:
            r.picture1LeftTwips = 0;
            r.toolbarVisible = true;
            r.menus = menus(false);
            break;
        // Only 8 arrives here, since layout was narrowed to the five known numbers above.
        default:
            r.versionlabelLeftTwips = 2160;
            r.picture1LeftTwips = 0;
            r.toolbarVisible = false;
            r.menus = menus(true);
            break;
        }
    }

    r.CanEditButtons = allowed(settings.editbuttons);
    for (const PageRow& row : kPageRows)
        r.pages.append({row.page, allowed(settings.*row.flag)});
    r.dynaliteControlsEnabled = allowed(settings.macrodynalite);
    return r;
}

// The window may be null: the widget steps are then skipped and the hooks still run.
void applyPermissions(QWidget* window, const PermissionsResult& result, const PermissionHooks& hooks) {
    if (window) {
        auto* toolbar = window->findChild<QToolBar*>(QStringLiteral("Toolbar1"));
        for (const PermissionsResult::Entry& e : result.entries) {
            // A control that the window does not have is passed over without a message.
            if (QAction* a = menuEntry(window, e.menuEntry))
                a->setEnabled(e.enabled);
            if (toolbar && !e.toolbarKey.isEmpty()) {
                for (QAction* a : toolbar->actions()) {
                    if (a->objectName() == e.toolbarKey)
                        a->setEnabled(e.enabled);
                }
            }
        }
    }
    // Only loading happens here. A cleared flag does not call unloadDdeServer.
    if (result.loadDdeServer && hooks.loadDdeServer)
        hooks.loadDdeServer();

    // One element number stands for up to three controls: the panel button, its menu entry and its
    // label. They are switched together, and those that do not exist are skipped.
    auto setElement = [window](int i, bool visible) {
        if (!window)
            return;
        if (auto* w = window->findChild<QWidget*>(QStringLiteral("Command1_%1").arg(i)))
            w->setVisible(visible);
        for (QMenu* menu : window->findChildren<QMenu*>()) {
            for (QAction* a : menu->actions()) {
                if (a->objectName() == QStringLiteral("Minibutton_%1").arg(i))
                    a->setVisible(visible);
            }
        }
        if (auto* w = window->findChild<QWidget*>(QStringLiteral("InvisiblebuttonLabel_%1").arg(i)))
            w->setVisible(visible);
    };
    // Everything is shown and then the layout's range hidden again, but each
    // element takes its final state at once: a button shown for a moment in a
    // visible window would grow the window to the full panel, and a window
    // does not shrink back by itself.
    bool shown[kPanelElements + 1];
    std::fill(std::begin(shown), std::end(shown), true);
    if (result.layoutApplied) {
        // The range test protects the array from numbers outside 1 to 24. Without a layout this
        // list is not used, and all 24 elements are shown.
        for (int i : result.hiddenElements)
            if (i >= 1 && i <= kPanelElements)
                shown[i] = false;
    }
    for (int i = 1; i <= kPanelElements; ++i)
        setElement(i, shown[i]);

    if (result.layoutApplied) {
        if (window) {
            if (result.toolbarVisible) {
                if (auto* toolbar = window->findChild<QToolBar*>(QStringLiteral("Toolbar1")))
                    toolbar->setVisible(*result.toolbarVisible);
            }
            // A name that belongs to no menu is looked up as a menu entry instead.
            for (const PermissionsResult::Visibility& m : result.menus) {
                if (QMenu* menu = topMenu(window, m.name))
                    menu->menuAction()->setVisible(m.visible);
                else if (QAction* a = menuEntry(window, m.name))
                    a->setVisible(m.visible);
            }
            // The window's minimum follows the panel just changed before it is sized.
            if (QLayout* l = window->layout())
                l->activate();
            // Comes after the elements, toolbar and menus have their final state, so that controls
            // about to be hidden do not hold the size up.
            window->resize(result.windowSize(window->logicalDpiX()));
        }
        // Called only with a layout; otherwise the owner keeps the count it had, which is also
        // what SetPermissions returned.
        if (hooks.setButtonCount)
            hooks.setButtonCount(result.ButtonCount);
    }
    if (hooks.setCanEditButtons)
        hooks.setCanEditButtons(result.CanEditButtons);
    if (hooks.setMacroPages)
        hooks.setMacroPages(result);
}
