/*
 * Creates the macro editor and connects it both ways. The editor calls out through its own hooks
 * to the configuration, the services and the main window, while those reach the editor through
 * hooks that hold its plain pointer. Every object captured here must therefore live as long as the
 * hooks that use it can run.
 */
#include "app/MacroEditorWiring.h"

#include "config/Configuration.h"
#include "controls/Lumaroth.h"
#include "controls/StationServices.h"
#include "macros/editor/MacroEditor.h"
#include "macros/runtime/MacroRuntime.h"
#include "netlink/DirectControlForm.h"

std::unique_ptr<MacroEditor> wireMacroEditor(Station& station, StationServices& services,
                                             Configuration& configuration, Lumaroth& window) {
    auto editor = std::make_unique<MacroEditor>(station, &services.runtime());
    MacroEditor* e = editor.get();
    MacroForm::Hooks& hooks = e->hooks();
    hooks.SetPermissions = [&configuration] { configuration.SetPermissions(); };
    // The form is fetched from the services at each call, not once at wiring time.
    hooks.UpdateDirectControl = [&services] { services.directControlForm()->UpdateControls(); };
    hooks.GetButtonLabels = [&window] { window.GetButtonLabels(); };
    hooks.UpdateRuleEditors = [&services] { services.updateRuleEditors(); };
    window.hooks.MacroForm = [e]() -> QWidget* { return e->macroForm(); };
    configuration.hooks().permissions.setMacroPages = [e](const PermissionsResult& r) {
        // A copy: loading the window runs the permissions again, which replaces `r`.
        QList<MacroForm::PagePermission> pages;
        for (const PermissionsResult::Page& p : r.pages)
            pages.append({p.index, p.enabled});
        e->setMacroPages(pages, r.dynaliteControlsEnabled);
    };
    // The run-time and the main window's hook both get their form from the same macroForm() call,
    // here seen as a MacroFormTrees.
    services.runtime().createMacroForm = [e]() -> MacroFormTrees* { return e->macroForm(); };
    return editor;
}
