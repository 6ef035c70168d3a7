// Showing the macro editor's tree of folders and macros and the steps of the
// selected macro, rebuilt from the stored rows.
#include "core/LiteralText.h"
#include "core/Monitor.h"
#include "core/NumericText.h"
#include "core/Station.h"
#include "macros/editor/MacroDetailsLoader.h"
#include "macros/editor/MacroForm.h"
#include "macros/editor/MacroTreeStore.h"

#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QStyle>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>

// ---------------------------------------------------------------------------
// The tree

QTreeWidgetItem* MacroForm::selectedNode() const {
    return macroTree()->currentItem();
}

// Matches on kind and id together, because a folder and a macro may carry the same id. The stored
// pair, unlike an item pointer, outlives RefreshTree, which deletes the items, and it does not
// depend on the name that is part of the key. A negative m_shownKind means nothing is shown.
QTreeWidgetItem* MacroForm::shownNode() const {
    if (m_shownKind < 0)
        return nullptr;
    for (QTreeWidgetItemIterator it(macroTree()); *it; ++it) {
        if ((*it)->data(0, KindRole).toInt() == m_shownKind &&
            (*it)->data(0, IdRole).toLongLong() == m_shownId)
            return *it;
    }
    return nullptr;
}

// A null node gives an empty key, so the results of currentItem() and itemAt() can be passed in
// unchecked; nodeByKey turns the empty key back into nullptr.
QString MacroForm::nodeKey(const QTreeWidgetItem* node) {
    return node ? node->data(0, KeyRole).toString() : QString();
}

// Goes by the image key and not by KindRole, so a macro must be added with kMacroIcon to count as
// one.
bool MacroForm::isMacroNode(const QTreeWidgetItem* node) {
    return node && node->data(0, ImageKeyRole).toString() == kMacroIcon;
}

// Keys of folders and macros begin with the row id, as in 12Macro/Evening, so the number at the
// front is the id.
qint64 MacroForm::nodeId(const QTreeWidgetItem* node) {
    return qint64(leadingNumber(nodeKey(node)));
}

// Walks the tree and stops at the first match. The word after the id keeps 3Folder/Hall and
// 3Macro/Hall apart.
QTreeWidgetItem* MacroForm::nodeByKey(const QString& key) const {
    if (key.isEmpty())
        return nullptr;
    for (QTreeWidgetItemIterator it(macroTree()); *it; ++it) {
        if (nodeKey(*it) == key)
            return *it;
    }
    return nullptr;
}

// A null parent makes a top-level node. The key, image key, kind and id set here are what the
// lookups above read back.
QTreeWidgetItem* MacroForm::addNode(QTreeWidgetItem* parent, const QString& key, const QString& text,
                                    const QString& imageKey, qint64 id, NodeKind kind) {
    auto* node = parent ? new QTreeWidgetItem(parent, QStringList{text})
                        : new QTreeWidgetItem(macroTree(), QStringList{text});
    node->setData(0, KeyRole, key);
    node->setData(0, ImageKeyRole, imageKey);
    node->setData(0, KindRole, kind);
    node->setData(0, IdRole, id);
    // The icons are fetched from the style on the first call and then shared by later nodes.
    static const QIcon folderIcon = QApplication::style()->standardIcon(QStyle::SP_DirIcon);
    static const QIcon macroIcon = QApplication::style()->standardIcon(QStyle::SP_FileIcon);
    node->setIcon(0, imageKey == kMacroIcon ? macroIcon : folderIcon);
    node->setFlags(node->flags() | Qt::ItemIsEditable);
    return node;
}

void MacroForm::clearNodeColours() {
    for (QTreeWidgetItemIterator it(macroTree()); *it; ++it)
        (*it)->setBackground(0, QBrush());
}

// Clearing the tree deletes its items, so the open branches, the top row and the selection are
// remembered by key and looked up again afterwards. The key holds the name, so a node renamed in
// between counts as new: it comes back closed and unselected.
void MacroForm::RefreshTree() {
    QTreeWidget* tree = macroTree();
    tree->setUpdatesEnabled(false);
    QHash<QString, bool> expanded;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        expanded.insert(nodeKey(*it), (*it)->isExpanded());
    const QString topKey = nodeKey(tree->itemAt(0, 0));
    const QString selectedKey = nodeKey(tree->currentItem());

    // This may point at an item that the clear below deletes.
    m_dropHighlight = nullptr;
    {
        const QSignalBlocker block(tree);
        tree->clear();
    }
    QTreeWidgetItem* root =
        addNode(nullptr, QStringLiteral("Root"), QStringLiteral("Macros"), kRootIcon, 0, RootNode);
    root->setFont(0, QFont(QStringLiteral("Arial"), 10, QFont::Bold));
    root->setExpanded(true);

    QString error;
    // Working tables for this rebuild: children by parent id, and placed nodes by folder id. Id 0
    // stands for the root, so folders with parent 0 hang directly under it.
    m_folderChildren.clear();
    m_folderNodes.clear();
    m_folderNodes.insert(0, root);
    // Folders go in before macros, because each macro looks up its parent in m_folderNodes. If
    // this read fails, the macros all land under the root.
    if (const auto folders = macrotree::readFolders(m_station.MainDb(), &error)) {
        for (const macrotree::FolderRow& f : *folders)
            m_folderChildren[f.parentId].append({f.id, f.name});
        AddFolderstoTree(0);
    } else {
        reportError(QStringLiteral("The macro folders could not be read"), error);
    }
    if (const auto macros = macrotree::readMacros(m_station.MainDb(), &error)) {
        for (const macrotree::MacroRow& m : *macros) {
            // A macro whose folder is gone stays reachable under the root.
            QTreeWidgetItem* parent = m_folderNodes.value(m.folderId, root);
            addNode(parent, QStringLiteral("%1Macro/%2").arg(m.id).arg(m.name), m.name, kMacroIcon, m.id,
                    MacroNode);
        }
    } else {
        reportError(QStringLiteral("The macros could not be read"), error);
    }
    m_folderChildren.clear();
    m_folderNodes.clear();

    // Runs after the nodes are in place, since it overrides the state they were built with. Nodes
    // without a remembered key keep that state: closed, or open for the root.
    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        const auto found = expanded.constFind(nodeKey(*it));
        if (found != expanded.constEnd())
            (*it)->setExpanded(*found);
    }
    // Signals are held back so that restoring the selection is not taken for a new one;
    // updateSelectionDependents is called by hand at the end instead.
    if (QTreeWidgetItem* selected = nodeByKey(selectedKey)) {
        const QSignalBlocker block(tree);
        tree->setCurrentItem(selected);
    }
    // After the selection, which scrolls to the node it selects.
    if (QTreeWidgetItem* top = nodeByKey(topKey))
        tree->scrollToItem(top, QAbstractItemView::PositionAtTop);
    tree->setUpdatesEnabled(true);
    updateSelectionDependents();
}

// Places the children of one folder and then, depth first, theirs. With folder 1 under 0 and
// folder 2 under 1, the call for 0 places 1, and the nested call for 1 places 2. Folders that
// cannot be reached from 0 are not placed.
void MacroForm::AddFolderstoTree(qint64 ParentID) {
    QTreeWidgetItem* parent = m_folderNodes.value(ParentID);
    if (!parent)
        return;
    const auto children = m_folderChildren.value(ParentID);
    for (const auto& [id, name] : children) {
        // A folder already placed (a loop of parents) is not placed again.
        if (id == 0 || m_folderNodes.contains(id))
            continue;
        QTreeWidgetItem* node =
            addNode(parent, QStringLiteral("%1Folder/%2").arg(id).arg(name), name, kRootIcon, id, FolderNode);
        // Must come before the nested call, which relies on this entry to recognise a folder
        // already placed.
        m_folderNodes.insert(id, node);
        AddFolderstoTree(id);
    }
}

void MacroForm::clearShownMacro() {
    {
        const QSignalBlocker block(macroTree());
        macroTree()->setCurrentItem(nullptr);
        macroTree()->clearSelection();
    }
    m_steps.clear();
    // The value that shownNode reads as nothing shown.
    m_shownKind = -1;
    m_shownId = 0;
    macroDetailsTree()->clear();
    m_commentsTree->clear();
    m_commentsLabel->setText(QString());
    m_commentBox->hide();
    m_commentOwnerKey.clear();
    m_commentOwnerStep = 0;
    updateSelectionDependents();
}

void MacroForm::RefreshMacroDetailsTree() {
    showNodeSteps(selectedNode());
}

// Empties the panels and records which node they belong to before loading. Each loaded step then
// adds one row to the details tree and one to the comments tree, so row numbers match between the
// two.
void MacroForm::showNodeSteps(QTreeWidgetItem* node) {
    macroDetailsTree()->clear();
    m_commentsTree->clear();
    m_steps.clear();
    m_commentOwnerKey = node ? nodeKey(node) : QString();
    m_commentOwnerStep = 0;
    m_shownKind = node ? node->data(0, KindRole).toInt() : -1;
    m_shownId = node ? node->data(0, IdRole).toLongLong() : 0;
    if (!node) {
        updateSelectionDependents();
        return;
    }
    const SelectedMacroTreeNode selected{node->text(0), nodeKey(node), isMacroNode(node)};
    // The leading :: picks the free function of the loader; without it the name would find the
    // member function above.
    const MacroDetailsView view = ::RefreshMacroDetailsTree(m_station.MainDb(), selected, &m_picker);
    // An error is reported but does not end the method: whatever the view holds is still shown.
    if (!view.error.isEmpty())
        reportError(QStringLiteral("The macro %1 could not be read").arg(node->text(0)), view.error);
    m_steps = view.lists();
    for (const LoadedStep& s : view.steps) {
        auto* item = new QTreeWidgetItem(macroDetailsTree(), QStringList{s.step.display});
        item->setData(0, KeyRole, s.nodeKey);
        new QTreeWidgetItem(m_commentsTree, QStringList{s.commentsText});
    }
    m_commentsLabel->setText(view.commentsLabel);
    m_commentBox->setVisible(view.commentBoxVisible);
    setCommentText(view.commentText);
    // Without delay values in the view, the three boxes keep their former text.
    if (view.delayBoxes) {
        m_delayHours->setText(view.delayBoxes->hours);
        m_delayMinutes->setText(view.delayBoxes->minutes);
        m_delaySeconds->setText(view.delayBoxes->seconds);
    }
    if (view.planViewKey) {
        for (QTreeWidgetItemIterator it(m_planViewTree); *it; ++it) {
            if ((*it)->data(0, KeyRole).toString() == *view.planViewKey)
                m_planViewTree->setCurrentItem(*it);
        }
    }
    updateSelectionDependents();
}

// ---------------------------------------------------------------------------
// Expand and close

void MacroForm::ExpandButton_Click() {
    macroTree()->expandAll();
    macroTree()->setFocus();
}

void MacroForm::UnExpandAllButton_Click() {
    QTreeWidgetItemIterator it(macroTree());
    // The iterator starts at the first top-level node, the root; an empty tree has nothing to step
    // over.
    if (*it)
        ++it; // the root stays open
    for (; *it; ++it)
        (*it)->setExpanded(false);
    macroTree()->setFocus();
}
