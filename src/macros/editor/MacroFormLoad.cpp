// Loading the macro editor's lists from the main database, and writing the
// open macro and the typed comments back to it.
#include "core/Monitor.h"
#include "core/Station.h"
#include "macros/editor/EditorPickLists.h"
#include "macros/editor/MacroComments.h"
#include "macros/editor/MacroForm.h"
#include "macros/editor/MacroStore.h"

#include <QComboBox>
#include <QPlainTextEdit>
#include <QTreeWidget>

namespace {

// Replaces the entries and leaves none chosen. Signals are blocked so that refilling does not look
// like a choice by the operator, and the index is set to -1 at the end because Qt selects the
// first item added to an empty combo.
void fillCombo(QComboBox* combo, const PickList& list) {
    if (!combo)
        return;
    const QSignalBlocker block(combo);
    combo->clear();
    for (const PickEntry& e : list)
        combo->addItem(e.text, e.data);
    combo->setCurrentIndex(-1);
}

} // namespace

// ---------------------------------------------------------------------------
// The load

void MacroForm::Form_Load() {
    // Deletebutton_Click and NewButton_Click run this load again, so it first empties what an
    // earlier run left behind.
    setCommentText(QString());
    m_steps.clear();
    for (QComboBox* c : findChildren<QComboBox*>()) {
        const QSignalBlocker block(c);
        c->clear();
    }
    RefreshTree();
    RefreshMacroDetailsTree();
    // Comes after RefreshTree, which makes the nodes; the root is the starting selection.
    if (QTreeWidgetItem* root = macroTree()->topLevelItem(0))
        macroTree()->setCurrentItem(root);
    UpdateControls();
    fillPlanViewTree();
    m_loaded = true;
    // Run last, when the lists and pages it may show or hide are filled.
    if (m_hooks.SetPermissions)
        m_hooks.SetPermissions();
}

void MacroForm::fillPlanViewTree() {
    m_planViewTree->clear();
    QString error;
    // A failed read is reported, and the nodes the model holds are still shown.
    if (!m_picker.LoadPlanViewTree(m_station.MainDb(), m_station.folder().root(), &error))
        reportError(QStringLiteral("The plan-view pages could not be read"), error);
    QHash<QString, QTreeWidgetItem*> items;
    for (const PlanViewTreeModel::Node& n : m_picker.nodes()) {
        // A parent is found only if it came earlier in the model's list; a node whose parent key
        // is not yet known becomes a top-level item.
        QTreeWidgetItem* parent = items.value(n.parentKey);
        auto* item = parent ? new QTreeWidgetItem(parent, QStringList{n.text})
                            : new QTreeWidgetItem(m_planViewTree, QStringList{n.text});
        item->setData(0, KeyRole, n.key);
        items.insert(n.key, item);
    }
    if (QTreeWidgetItem* selected = items.value(m_picker.selectedKey()))
        m_planViewTree->setCurrentItem(selected);
}

// Writes a line to the monitor instead of opening a message box, so the operator is not
// interrupted.
void MacroForm::reportError(const QString& what, const QString& why) {
    Monitor& monitor = m_station.monitor();
    monitor.MonitorAdditem(QStringLiteral("ERROR ***"), QString(), QString(), monitor.nowStamp(),
                           what + QStringLiteral(": ") + why, QString(), QString(), QString(), QString());
}

// ---------------------------------------------------------------------------
// The pick lists

void MacroForm::UpdateControls() {
    // Refills all the combos at once, which also drops whatever was chosen in them. Callers that
    // need a choice must read it beforehand.
    const EditorPickLists lists = loadEditorPickLists(m_station.MainDb());
    auto combo = [this](const char* name) { return findChild<QComboBox*>(QLatin1String(name)); };
    fillCombo(combo("MacroCombo"), lists.MacroCombo);
    fillCombo(combo("AreaCombo"), lists.AreaCombo);
    fillCombo(combo("submacrocombo"), lists.submacrocombo);
    fillCombo(combo("cancelmacrocombo"), lists.cancelmacrocombo);
    fillCombo(combo("EnableMacroCombo"), lists.EnableMacroCombo);
    fillCombo(combo("DisableMacroCombo"), lists.DisableMacroCombo);
    fillCombo(combo("AreaChannelCombo"), lists.AreaChannelCombo);
    fillCombo(combo("LightBoxCombo"), lists.LightBoxCombo);
    fillCombo(combo("CustomCombo"), lists.CustomCombo);
    fillCombo(combo("emailcombo"), lists.emailcombo);
    fillCombo(combo("RollCallNameCombo"), lists.RollCallNameCombo);
    if (!lists.error.isEmpty())
        reportError(QStringLiteral("The macro editor's lists could not be filled"), lists.error);
    // The other windows are told last, after this window's own lists are filled.
    if (m_hooks.UpdateDirectControl)
        m_hooks.UpdateDirectControl();
    if (m_hooks.UpdateRuleEditors)
        m_hooks.UpdateRuleEditors();
}

// ---------------------------------------------------------------------------
// Saving

void MacroForm::saveAndRefresh() {
    // The steps in hand are the shown macro's: they are written back to it,
    // never to another node selected meanwhile.
    if (QTreeWidgetItem* node = shownNode(); isMacroNode(node))
        SaveMacro(m_station.MainDb(), node->text(0), m_steps, this);
    // Found again: the save's messages may have let the tree change.
    showNodeSteps(shownNode());
}

void MacroForm::MacroCommentsTextBox_Change() {
    // The text belongs to the node whose comment the box shows, whichever
    // node is selected.
    QTreeWidgetItem* node = nodeByKey(m_commentOwnerKey);
    // The owner may have left the tree since its comment was shown; the text is then stored
    // nowhere.
    if (!node)
        return;
    const QString text = m_commentBox->toPlainText();
    const QString image = node->data(0, ImageKeyRole).toString();
    if (image != kRootIcon && image != kMacroIcon)
        return;
    // Only macros have steps, so a folder's comment is written with position 0, the node itself.
    // For a macro, 0 means its own comment and 3 its third step's.
    const int position = image == kMacroIcon ? m_commentOwnerStep : 0;
    QString error;
    const bool ok = macrocomments::writeComment(
        m_station.MainDb(), {image == kMacroIcon, nodeId(node), node->text(0), position}, text, &error);
    // The copy in memory follows the stored comment, or the next save of the steps would write the
    // old one back. Positions count from 1, so step 3 is m_steps[2]; the bounds check covers a
    // list that has become shorter.
    if (ok && position > 0 && position <= m_steps.size())
        m_steps[position - 1].comment = text;
    if (!ok)
        reportError(QStringLiteral("The comment could not be stored"), error);
}
