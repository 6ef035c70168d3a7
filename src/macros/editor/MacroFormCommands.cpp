// The macro editor's commands on folders and macros: move, expand, rename,
// new, delete, copy and paste, find, run, and the older single-list editor.
#include "core/DisplayTexts.h"
#include "core/MacroReferences.h"
#include "core/Station.h"
#include "core/TableLoaders.h"
#include "core/Twips.h"
#include "core/ui/WidgetMessageBox.h"
#include "core/ui/WindowFit.h"
#include "macros/editor/FindTextForm.h"
#include "macros/editor/MacroDetailsLoader.h"
#include "macros/editor/MacroForm.h"
#include "macros/editor/MacroStore.h"
#include "macros/editor/MacroTreeStore.h"
#include "macros/runtime/MacroRuntime.h"
#include "macros/runtime/ThreadsForm.h"

#include <QAction>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QTreeWidget>

namespace {

using design::px;

} // namespace

// ---------------------------------------------------------------------------
// Moving a node by dropping it on another

void MacroForm::MacroTree_DragDrop(const QString& movedKey, QTreeWidgetItem* target) {
    // The drag carries the node's key, not a pointer, so the node is looked up afresh here and may
    // be gone by now.
    QTreeWidgetItem* moved = nodeByKey(movedKey);
    // A lost node or a drop on no node ends the drag here: the highlight and the drag flag go, and
    // nothing is stored.
    if (!moved || !target) {
        m_dropHighlight = nullptr;
        m_dragActive = false;
        return;
    }
    if (target == moved)
        return;
    // A folder may not land inside itself, or it would become its own ancestor and its branch
    // would hang from nothing. The walk goes from the target up to the root: with A holding B and
    // B holding C, dropping A on C visits C, B and then A, which matches the moved key, so the
    // drop is passed over.
    for (QTreeWidgetItem* up = target; up; up = up->parent()) {
        if (nodeKey(up) == movedKey)
            return;
    }
    const QSqlDatabase db = m_station.MainDb();
    QString error;
    // Each end is given as a record number plus its kind, because the number alone does not tell a
    // folder from a macro.
    if (!macrotree::dropNode(db, {nodeId(moved), isMacroNode(moved)}, {nodeId(target), isMacroNode(target)},
                             &error))
        showMessage(this, QStringLiteral("%1 could not be moved: %2").arg(moved->text(0), error),
                    QMessageBox::Information);
    // The tree is rebuilt from the database whether or not the move was stored, so it shows what
    // is stored. The rebuild makes new nodes: `moved` and `target` must not be used after it.
    RefreshTree();
}

// ---------------------------------------------------------------------------
// Rename, new, delete

void MacroForm::RenameMenuItem_Click() {
    // Only starts the timer; the label opens for editing in EditThisNodeTimer_Timer, once this
    // handler has returned to the event loop.
    m_editTimer->start();
}

// Shared by rename, new folder and new macro. It edits whatever node is selected when the timer
// fires, so those callers select their node before starting it.
void MacroForm::EditThisNodeTimer_Timer() {
    // Stopped first, so that one start opens one edit.
    m_editTimer->stop();
    QTreeWidgetItem* node = selectedNode();
    if (!node)
        return;
    // Must come before editItem: it notes the key by which MacroTree_AfterLabelEdit finds the node
    // again.
    MacroTree_BeforeLabelEdit();
    macroTree()->editItem(node);
}

void MacroForm::MacroTree_BeforeLabelEdit() {
    m_editNodeKey = nodeKey(selectedNode());
    updateSelectionDependents();
}

// Gives true only once the new name is stored. The checks run from the cheapest to the database
// write, and each refusal returns false, which leaves the old label in place.
bool MacroForm::MacroTree_AfterLabelEdit(const QString& NewString) {
    QTreeWidgetItem* node = nodeByKey(m_editNodeKey);
    if (!node)
        return false;
    // The selection may have moved while the label was open, so the edited node is made the
    // current one again.
    macroTree()->setCurrentItem(node);
    if (NewString.isEmpty()) {
        // Nothing is stored, so the old name stays.
        UpdateControls();
        return false;
    }
    if (!IsValidName(NewString)) {
        showMessage(
            this,
            QStringLiteral("Sorry, you can only use Letters and Numbers for names in the tree... names "
                           "can not begin with a numeric..."),
            QMessageBox::Warning);
        return false;
    }
    if (nodeId(node) == 0)
        return false; // the root is no row: its name stays
    // Earlier marks are cleared first, so the renamed colour stands on this node alone.
    clearNodeColours();
    node->setBackground(0, renamedColour());
    const bool macro = isMacroNode(node);
    QString error;
    // Folders and macros are renamed by separate calls; both report through the same outcome, so
    // what follows serves either kind.
    const macrotree::RenameOutcome outcome =
        macro ? macrotree::renameMacro(m_station.MainDb(), nodeId(node), NewString, &error)
              : macrotree::renameFolder(m_station.MainDb(), nodeId(node), NewString, &error);
    // The colour was set before the store was tried, so a refusal takes it off again with an empty
    // brush. A duplicate name and a vanished row have their own wording; the database's error text
    // is shown for the other failures.
    if (outcome != macrotree::RenameOutcome::Stored) {
        node->setBackground(0, QBrush());
        if (outcome == macrotree::RenameOutcome::Duplicate)
            showMessage(this,
                        macro ? QStringLiteral("That Macro name already exists. You need to call this Macro "
                                               "something else.")
                              : QStringLiteral("That Folder name already exists. You need to call this "
                                               "Folder something else."),
                        QMessageBox::Information);
        else
            showMessage(this,
                        QStringLiteral("%1 could not be renamed: %2")
                            .arg(node->text(0), outcome == macrotree::RenameOutcome::NoRow
                                                    ? QStringLiteral("it is no longer stored")
                                                    : error),
                        QMessageBox::Information);
        return false;
    }
    // The pick lists offer macros by name, so they are filled again to show the new one.
    UpdateControls();
    return true;
}

void MacroForm::NewFolderMenuItem_Click() {
    QTreeWidgetItem* parent = selectedNode();
    if (!parent)
        return;
    // A new folder goes beside a selected macro, into that macro's folder.
    if (isMacroNode(parent))
        parent = parent->parent();
    if (!parent)
        return;
    QString error;
    // The row is stored before any node is made, because the node's key needs the row's number. A
    // failed store therefore leaves the tree as it was.
    const std::optional<qint64> id = macrotree::newFolder(m_station.MainDb(), nodeId(parent), &error);
    if (!id) {
        showMessage(this, QStringLiteral("The new folder could not be stored: ") + error,
                    QMessageBox::Information);
        return;
    }
    const QString name = QStringLiteral("new Folder ");
    // For row 12 the key becomes "12Folder/new Folder ", with the name's trailing space kept.
    QTreeWidgetItem* node =
        addNode(parent, QStringLiteral("%1Folder/%2").arg(*id).arg(name), name, kRootIcon, *id, FolderNode);
    // Folders come before the macros of their parent.
    int at = 0;
    // Counts past the leading folders. With children F1, F2, M1 and the new node last, `at` stops
    // at 2, on M1, and the node moves from 3 to 2. With no macros present the bound of
    // childCount() - 1 stops it on the node's own place, so nothing moves.
    while (at < parent->childCount() - 1 && !isMacroNode(parent->child(at)) && parent->child(at) != node)
        ++at;
    if (parent->indexOfChild(node) != at) {
        // takeChild hands the node back without deleting it, so the same pointer can be put in
        // again.
        parent->takeChild(parent->indexOfChild(node));
        parent->insertChild(at, node);
    }
    parent->setExpanded(true);
    // Must precede the timer start, as the timer edits the selected node.
    macroTree()->setCurrentItem(node);
    // The panes now show the new folder: its comment box is empty and is its own.
    RefreshMacroDetailsTree();
    m_editTimer->start();
}

// Adds an empty macro to the selected folder, or to the folder of the selected macro, and leaves
// the new node selected. PasteMacro depends on that selection to find what was added.
void MacroForm::NewMacroMenuItem_Click() {
    if (QTreeWidgetItem* selected = selectedNode()) {
        QTreeWidgetItem* folder = isMacroNode(selected) ? selected->parent() : selected;
        QString error;
        // Without a folder nothing is stored, and `added` stays empty just as after a failed
        // store.
        const auto added =
            folder ? macrotree::newMacro(m_station.MainDb(), nodeId(folder), &error) : std::nullopt;
        if (added) {
            QTreeWidgetItem* node =
                addNode(folder, QStringLiteral("%1Macro/%2").arg(added->id).arg(added->name), added->name,
                        kMacroIcon, added->id, MacroNode);
            folder->setExpanded(true);
            macroTree()->setCurrentItem(node);
            m_editTimer->start();
        } else {
            showMessage(this, QStringLiteral("The new macro could not be stored: ") + error,
                        QMessageBox::Information);
        }
    }
    RefreshMacroDetailsTree();
    UpdateControls();
}

void MacroForm::DeleteFolderMenuItem_Click() {
    QTreeWidgetItem* node = selectedNode();
    // The root stands for no row, so it can not be deleted; it is recognised both by its place and
    // by its record number 0.
    if (!node || node == macroTree()->topLevelItem(0) || nodeId(node) == 0)
        return;
    const qint64 id = nodeId(node);
    QString error;
    // Three answers are possible: no value when the check itself failed, false when the folder
    // still holds something, and true when it may go. Hence `!empty` is tested before `!*empty`.
    const std::optional<bool> empty = macrotree::folderIsEmpty(m_station.MainDb(), id, &error);
    if (!empty) {
        showMessage(this, QStringLiteral("The folder could not be deleted: ") + error,
                    QMessageBox::Information);
    } else if (!*empty) {
        showMessage(
            this,
            QStringLiteral("This folder is not empty and can not be deleted.\r\nYou should delete, or "
                           "move its contents elsewhere before trying to delete it"),
            QMessageBox::Information, QMessageBox::Ok, QStringLiteral("Delete "));
    } else if (!macrotree::deleteFolder(m_station.MainDb(), id, &error)) {
        showMessage(this, QStringLiteral("The folder could not be deleted: ") + error,
                    QMessageBox::Information);
    } else {
        // The highlight is a bare pointer, so it must be dropped before the node it points to is
        // deleted.
        if (m_dropHighlight == node)
            m_dropHighlight = nullptr;
        // Deleting the item also takes it out of the tree widget. This comes after the row is
        // gone, so a failed delete keeps the node.
        delete node;
        clearShownMacro();
    }
    UpdateControls();
}

namespace {

// Gives "1 event" for 1, but "0 events" and "2 events" otherwise.
QString counted(int n, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

} // namespace

// Gives true only for a clear Yes. When the uses can not be read it refuses, since the operator
// could not be told what else would be lost.
bool MacroForm::confirmMacroDelete(const QString& name, qint64 macroId) {
    QString error;
    const std::optional<macrorefs::MacroUses> uses =
        macrorefs::usesOfMacro(m_station.MainDb(), macroId, &error);
    if (!uses) {
        showMessage(this, QStringLiteral("%1 could not be deleted: %2").arg(name, error),
                    QMessageBox::Information);
        return false;
    }
    QString text = QStringLiteral("Delete the macro \"%1\"?").arg(name);
    // The second sentence appears only when something names the macro, for example "It is used by
    // 1 panel button, 0 events and 2 schedules."
    if (uses->any()) {
        text +=
            QStringLiteral("\r\nIt is used by %1, %2 and %3. Deleting it clears those buttons and deletes "
                           "those events and schedules.")
                .arg(counted(uses->buttons, "panel button", "panel buttons"),
                     counted(uses->events, "event", "events"),
                     counted(uses->schedules, "schedule", "schedules"));
    }
    return showMessage(this, text, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No,
                       QStringLiteral("Delete "), QMessageBox::No) == QMessageBox::Yes;
}

// Called after the macro's rows are deleted. The rule editors themselves follow through
// UpdateControls, which both callers reach afterwards: one directly, the other through Form_Load.
void MacroForm::macroUsesRemoved() {
    // The panel, the event tables and the rule editors drop what named the macro.
    if (m_hooks.GetButtonLabels)
        m_hooks.GetButtonLabels();
    TableLoaders::GetAreaPresetEvents(m_station);
    TableLoaders::GetCustomCodeEvents(m_station);
}

void MacroForm::DeleteMacroMenuItem_Click() {
    QTreeWidgetItem* node = selectedNode();
    if (!isMacroNode(node))
        return;
    // The order matters from here: ask, delete the rows, refresh what used the macro, and only
    // then delete the node, whose text and number the earlier steps still read.
    if (!confirmMacroDelete(node->text(0), nodeId(node)))
        return;
    QString error;
    // The macro goes with its steps, the rows they own and its uses.
    if (!macrorefs::deleteMacro(m_station.MainDb(), nodeId(node), &error)) {
        showMessage(this, QStringLiteral("%1 could not be deleted: %2").arg(node->text(0), error),
                    QMessageBox::Information);
        return;
    }
    macroUsesRemoved();
    if (m_dropHighlight == node)
        m_dropHighlight = nullptr;
    delete node;
    clearShownMacro();
    UpdateControls();
}

// ---------------------------------------------------------------------------
// The buttons

void MacroForm::Test1button_Click() {
    // The runtime is given the macro's name, not its record number, and may be absent.
    if (QTreeWidgetItem* node = selectedNode(); node && m_runtime)
        m_runtime->RunMacro(node->text(0));
}

void MacroForm::ViewMacrosRunningButton_Click() {
    if (!m_runtime)
        return;
    // Opened from here, it opens over the editor.
    WindowFit::showOver(m_runtime->threadsForm(), this);
}

// ---------------------------------------------------------------------------
// Copy, paste, find

void MacroForm::CopyMacroMenuItem_Click() {
    // Copying keeps only a name. The steps are read when pasting, so changes stored in between go
    // into the copy too.
    QTreeWidgetItem* node = selectedNode();
    if (!node)
        return;
    // An empty answer leaves the name copied earlier in place.
    const QString name = macrotree::storedMacroName(m_station.MainDb(), node->text(0));
    if (!name.isEmpty())
        m_copiedMacroName = name;
    m_pasteMacro->setEnabled(true);
    m_pasteIntoFolder->setEnabled(true);
}

// Builds the copy in stages: a new macro is made and selected, given a name derived from the
// copied one, filled with the copied steps, and shown.
void MacroForm::PasteMacro() {
    if (m_copiedMacroName.isEmpty())
        return;
    QTreeWidgetItem* before = selectedNode();
    NewMacroMenuItem_Click();
    QTreeWidgetItem* node = selectedNode();
    // A new macro would now be selected. The same node as before, or one that is no macro, means
    // that none was added.
    if (!isMacroNode(node) || node == before)
        return;
    const QSqlDatabase db = m_station.MainDb();
    QString error;
    const std::optional<QString> name = macrotree::nameAsCopy(db, nodeId(node), m_copiedMacroName, &error);
    if (!name) {
        showMessage(this, QStringLiteral("The copy could not be named: ") + error, QMessageBox::Information);
        return;
    }
    // The copied macro's steps as they are stored now, written as the new one's.
    const MacroDetailsView copied = ::RefreshMacroDetailsTree(
        db, SelectedMacroTreeNode{m_copiedMacroName, nodeKey(node), true}, &m_picker);
    node->setText(0, *name);
    SaveMacro(db, *name, copied.lists(), this);
    // Loads the steps just saved, since the list was last filled while the new macro was still
    // empty.
    RefreshMacroDetailsTree();
    m_pasteMacro->setEnabled(false);
}

void MacroForm::FindMenuItem_Click() {
    // The QPointer turns null when the form is destroyed, so a later call makes a new one. The
    // signal is connected here, once for each form, and not at each showing.
    if (!m_findTextForm) {
        m_findTextForm = new FindTextForm(macroTree(), this);
        connect(m_findTextForm, &FindTextForm::clearMarks, this, [this] { clearNodeColours(); });
    }
    m_findTextForm->show();
    m_findTextForm->move(pos() + QPoint(px(350), px(150)));
    m_findTextForm->raise();
    m_findTextForm->activateWindow();
}

// ---------------------------------------------------------------------------
// The older single-list editor

void MacroForm::Cancel1button_Click() {
    // The older editor's widgets are found by object name, and a widget that does not exist is
    // passed over.
    if (auto* combo = findChild<QComboBox*>(QStringLiteral("MacroCombo")); combo && m_runtime)
        m_runtime->CancelThisMacro(combo->currentText());
}

void MacroForm::Deletebutton_Click() {
    auto* combo = findChild<QComboBox*>(QStringLiteral("MacroCombo"));
    if (!combo || combo->currentIndex() < 0)
        return;
    const QString name = combo->currentText();
    const QString stored = macrotree::storedMacroName(m_station.MainDb(), name);
    // The question is asked only when a macro of that name is stored, as only then are there uses
    // to name.
    if (!stored.isEmpty() && !confirmMacroDelete(stored, macrotree::macroIdNamed(m_station.MainDb(), stored)))
        return;
    QString error;
    if (!macrorefs::deleteMacroNamed(m_station.MainDb(), name, &error)) {
        showMessage(this, QStringLiteral("%1 could not be deleted: %2").arg(name, error),
                    QMessageBox::Information);
        return;
    }
    macroUsesRemoved();
    m_steps.clear();
    {
        // Emptying the combo would otherwise signal a changed choice in the middle of the reload.
        const QSignalBlocker block(combo);
        combo->clear();
    }
    Form_Load();
}

// Changes only the steps in memory. The index counts from 0, and one outside the list, such as -1
// for no selection, is ignored.
void MacroForm::List1_KeyDown(int keyCode, int selectedIndex) {
    if (keyCode == 46 && selectedIndex >= 0 && selectedIndex < m_steps.size())
        m_steps.removeAt(selectedIndex);
}

void MacroForm::MacroCombo_Click() {
    auto* combo = findChild<QComboBox*>(QStringLiteral("MacroCombo"));
    auto* print = findChild<QPushButton*>(QStringLiteral("PrintButton"));
    // Emptied before the choice is checked, so with no macro chosen the list ends up empty rather
    // than keeping the last one's steps.
    m_steps.clear();
    if (!combo || combo->currentIndex() < 0) {
        if (print)
            print->setEnabled(false);
        return;
    }
    if (print)
        print->setEnabled(true);
    const MacroDetailsView view = ::RefreshMacroDetailsTree(
        m_station.MainDb(), SelectedMacroTreeNode{combo->currentText(), QString(), true}, &m_picker);
    // Takes over the display text and the command of each step; the third field is left blank.
    for (const LoadedStep& s : view.steps)
        m_steps.append({s.step.display, s.step.command, QString()});
}

void MacroForm::NewButton_Click() {
    m_steps.clear();
    for (const char* name : {"MacroCombo", "submacrocombo"}) {
        if (auto* combo = findChild<QComboBox*>(QLatin1String(name))) {
            const QSignalBlocker block(combo);
            combo->clear();
            combo->setCurrentIndex(-1);
        }
    }
    // Form_Load fills again the combos emptied above.
    Form_Load();
    // A new macro starts with a delay of 0 hours, 0 minutes and 1 second.
    m_delayHours->setText(QStringLiteral("0"));
    m_delayMinutes->setText(QStringLiteral("0"));
    m_delaySeconds->setText(QStringLiteral("1"));
}

void MacroForm::SaveAndNewMacro() {
    if (QTreeWidgetItem* node = selectedNode())
        SaveMacro(m_station.MainDb(), node->text(0), m_steps, this);
    // Must follow the save, because it clears m_steps.
    NewButton_Click();
}
