#pragma once

#include "macros/editor/MacroForm.h"

#include <QPointer>
#include <functional>

class MacroRuntime;
class Station;
class QWidget;

// The macro editor of one station: owns its window, created hidden and
// loaded on first use, and the hooks through which it reaches the windows of
// other subsystems.
class MacroEditor {
public:
    MacroEditor(Station& station, MacroRuntime* runtime);
    ~MacroEditor();

    // Filled by the composition before the window is first used.
    MacroForm::Hooks& hooks() { return m_hooks; }

    // The window, created and loaded hidden on first use; after it is closed
    // the next use loads a new one.
    MacroForm* macroForm();
    bool hasMacroForm() const { return !m_form.isNull(); }

    // The openers: from the main window's menu modeless and owned by it,
    // from the toolbar modeless without owner, and from the schedule editor
    // modal to the whole station. Nothing waits for a modal one: `closed`
    // runs on the event loop once it has closed (a window already shown is
    // brought forward instead, and `closed` runs at once).
    void showFromMenu(QWidget* mainWindow);
    void showFromToolbar();
    void showModal(std::function<void()> closed = {});

    // The configuration's step-page permissions.
    void setMacroPages(const QList<MacroForm::PagePermission>& pages, bool dynaliteControlsEnabled);

private:
    void showOwnedBy(QWidget* owner);

    Station& m_station;
    MacroRuntime* m_runtime;
    MacroForm::Hooks m_hooks;
    QPointer<MacroForm> m_form;
};
