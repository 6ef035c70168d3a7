/*
 * Creates the macro window on demand and shows it in the way each opener needs. All openers and
 * the permission call go through macroForm(), so any of them may be the one that loads it. Closing
 * deletes the window, which empties the guarded pointer and makes the next call build another.
 */
#include "macros/editor/MacroEditor.h"

#include <QTimer>

MacroEditor::MacroEditor(Station& station, MacroRuntime* runtime) : m_station(station), m_runtime(runtime) {}

MacroEditor::~MacroEditor() {
    delete m_form;
}

MacroForm* MacroEditor::macroForm() {
    if (!m_form) {
        // Kept before the load runs: the load's own permissions come back here.
        m_form = new MacroForm(m_station, m_runtime, m_hooks);
        m_form->setAttribute(Qt::WA_DeleteOnClose);
        m_form->Form_Load();
    }
    return m_form;
}

void MacroEditor::setMacroPages(const QList<MacroForm::PagePermission>& pages, bool dynaliteControlsEnabled) {
    macroForm()->applyMacroPages(pages, dynaliteControlsEnabled);
}

void MacroEditor::showOwnedBy(QWidget* owner) {
    MacroForm* form = macroForm();
    if (form->parentWidget() != owner) {
        const bool shown = form->isVisible();
        // Changing the parent hides a window, hence the visibility noted before. Qt::Window keeps
        // the form a top-level window rather than a child drawn inside its owner.
        form->setParent(owner, form->windowFlags() | Qt::Window);
        if (shown)
            form->show();
    }
    form->show();
    form->raise();
    form->activateWindow();
}

void MacroEditor::showFromMenu(QWidget* mainWindow) {
    showOwnedBy(mainWindow);
}

void MacroEditor::showFromToolbar() {
    showOwnedBy(nullptr);
}

void MacroEditor::showModal(std::function<void()> closed) {
    MacroForm* form = macroForm();
    if (form->isVisible()) {
        form->raise();
        form->activateWindow();
        if (closed)
            closed();
        return;
    }
    if (closed) {
        // Told on a turn of its own, not from within the window's deletion.
        QObject::connect(form, &QObject::destroyed, [closed = std::move(closed)] { QTimer::singleShot(0, closed); });
    }
    // Modality must be set while the window is hidden, as it takes effect only on showing.
    form->setWindowModality(Qt::ApplicationModal);
    form->show();
    form->raise();
}
