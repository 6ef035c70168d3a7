#pragma once

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <Qt>
#include <functional>
#include <optional>

class ConfigFormSettings;
class QWidget;

// What the administrator's choices make of the main window and the macro
// editor: one run of SetPermissions as plain data, applied by the windows
// (or their hooks) that own the controls. Every run sets every state it
// touches, so applying a result again changes nothing.
struct PermissionsResult {
    // One menu entry and the toolbar key that follows it ("" for none).
    struct Entry {
        QString menuEntry;
        QString toolbarKey;
        bool enabled = false;
    };
    // A macro editor step page (SelectionTab index) and whether it is offered.
    struct Page {
        int index = 0;
        bool enabled = false;
    };
    struct Visibility {
        QString name;
        bool visible = false;
    };

    QList<Entry> entries; // the fifteen, in the order applied
    bool loadDdeServer = false;

    // False while the main window is minimised or maximised: then all 24
    // panel elements are shown and nothing below up to CanEditButtons applies.
    bool layoutApplied = false;
    int ButtonCount = 0;
    int widthTwips = 0;
    int heightTwips = 0;
    std::optional<int> versionlabelLeftTwips;
    std::optional<int> picture1LeftTwips;
    std::optional<bool> toolbarVisible; // unset: left as it is
    QList<int> hiddenElements;          // panel elements hidden, ascending
    QList<Visibility> menus;            // File, Edit, Scheduler, View, Help, Sensor

    bool CanEditButtons = false;
    QList<Page> pages;                    // the nine governed pages, in the order applied
    bool dynaliteControlsEnabled = false; // the controls of page 0

    // The window size in pixels at a logical resolution (1440 twips to the inch).
    QSize windowSize(int dpi) const;
    static QStringList dynaliteControls();
};

// The permissions of the live settings. `windowState` is the main window's;
// `ButtonCount` is kept from `previousButtonCount` when the layout is skipped.
PermissionsResult SetPermissions(const ConfigFormSettings& settings, Qt::WindowStates windowState,
                                 int previousButtonCount);

// The parts of a result that live in other windows' own state, each filled by
// the composition where that window offers it; an empty hook is passed over.
struct PermissionHooks {
    std::function<void(int)> setButtonCount;
    std::function<void(bool)> setCanEditButtons;
    std::function<void(const PermissionsResult&)> setMacroPages;
    std::function<void()> loadDdeServer;
    // Clearing DDE Ability in the configuration takes the server off at once.
    std::function<void()> unloadDdeServer;
};

// Applies a result to the main window by the objectNames of its controls:
// menu entries and top-level menus, the toolbar "Toolbar1" and its keys, the
// panel elements "Command1_<i>", "Minibutton_<i>" and "InvisiblebuttonLabel_<i>",
// and the window size; then calls the hooks.
void applyPermissions(QWidget* mainWindow, const PermissionsResult& result, const PermissionHooks& hooks);
