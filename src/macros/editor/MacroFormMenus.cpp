// The macro editor's menus: the menu bar, the right-button menus of the
// tree and of the step list, the tree's Delete key, and what the selected
// node enables in them.
#include "macros/editor/MacroForm.h"

#include <QAction>
#include <QFrame>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Fills the editor's menu bar and its three right-button menus with named actions and connects
// each one to the form. buildMenus creates the menus and keeps in members what is needed later:
// the menus themselves, the two New actions of the bar and the two Paste actions.
// updateSelectionDependents then compares the selected node with the shown one and enables the New
// actions, the step tab and the delay frame to match, so it must not run before buildMenus. The
// actions pass no node along, so their handlers work from the form's own state.
QAction* namedAction(QMenu* menu, const QString& name, const QString& caption) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(name);
    return a;
}

} // namespace

void MacroForm::buildMenus(QVBoxLayout* main) {
    m_menuBar = new QMenuBar(this);
    // The layout places the bar above its own rows, so no addWidget call is needed.
    main->setMenuBar(m_menuBar);
    QMenu* file = m_menuBar->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("FileMenuItem"));
    m_fileNewFolder =
        namedAction(file, QStringLiteral("FileNewFolderMenuItem"), QStringLiteral("New &Folder"));
    m_fileNewMacro = namedAction(file, QStringLiteral("FileNewMacroMenuItem"), QStringLiteral("New &Macro"));
    file->addSeparator();
    QAction* exit = namedAction(file, QStringLiteral("ExitMenuItem"), QStringLiteral("E&xit"));
    // Find sits on the bar itself with no menu under it, so one click runs it.
    QAction* find = m_menuBar->addAction(QStringLiteral("F&ind"));
    find->setObjectName(QStringLiteral("FindMenuItem"));
    connect(m_fileNewFolder, &QAction::triggered, this, [this] { NewFolderMenuItem_Click(); });
    connect(m_fileNewMacro, &QAction::triggered, this, [this] { NewMacroMenuItem_Click(); });
    // close() goes through the window's close event, as the frame's own close button does, so both
    // ways out get the same handling.
    connect(exit, &QAction::triggered, this, &QWidget::close);
    connect(find, &QAction::triggered, this, [this] { FindMenuItem_Click(); });
    // The desktop's keys: close the window, find.
    exit->setShortcut(QKeySequence::Close);
    find->setShortcut(QKeySequence::Find);

    m_folderMenu = new QMenu(this);
    m_folderMenu->setObjectName(QStringLiteral("RightMouseOnFolderMenuItem"));
    connect(namedAction(m_folderMenu, QStringLiteral("NewFolderMenuItem"), QStringLiteral("New &Folder")),
            &QAction::triggered, this, [this] { NewFolderMenuItem_Click(); });
    connect(namedAction(m_folderMenu, QStringLiteral("NewMacroMenuItem"), QStringLiteral("New &Macro")),
            &QAction::triggered, this, [this] { NewMacroMenuItem_Click(); });
    m_pasteIntoFolder =
        namedAction(m_folderMenu, QStringLiteral("PasteMacrointoFolderMenuItem"), QStringLiteral("&Paste"));
    // Paste starts disabled here and in the macro menu; the members keep both actions in reach so
    // that their state can change later.
    m_pasteIntoFolder->setEnabled(false);
    connect(m_pasteIntoFolder, &QAction::triggered, this, [this] { PasteMacro(); });
    m_folderMenu->addSeparator();
    connect(namedAction(m_folderMenu, QStringLiteral("RenameFolderMenuItem"), QStringLiteral("&Rename")),
            &QAction::triggered, this, [this] { RenameMenuItem_Click(); });
    connect(namedAction(m_folderMenu, QStringLiteral("DeleteFolderMenuItem"), QStringLiteral("&Delete")),
            &QAction::triggered, this, [this] { DeleteFolderMenuItem_Click(); });

    m_macroMenu = new QMenu(this);
    m_macroMenu->setObjectName(QStringLiteral("RightMouseOnMacroMenuItem"));
    connect(namedAction(m_macroMenu, QStringLiteral("CopyMacroMenuItem"), QStringLiteral("&Copy")),
            &QAction::triggered, this, [this] { CopyMacroMenuItem_Click(); });
    m_pasteMacro = namedAction(m_macroMenu, QStringLiteral("PasteMacroMenuItem"), QStringLiteral("&Paste"));
    m_pasteMacro->setEnabled(false);
    connect(m_pasteMacro, &QAction::triggered, this, [this] { PasteMacro(); });
    connect(namedAction(m_macroMenu, QStringLiteral("RenameMacroMenuItem"), QStringLiteral("&Rename")),
            &QAction::triggered, this, [this] { RenameMenuItem_Click(); });
    m_macroMenu->addSeparator();
    connect(namedAction(m_macroMenu, QStringLiteral("DeleteMacroMenuItem"), QStringLiteral("&Delete")),
            &QAction::triggered, this, [this] { DeleteMacroMenuItem_Click(); });

    m_detailsMenu = new QMenu(this);
    m_detailsMenu->setObjectName(QStringLiteral("RightMouseOnMacroDetailsMenuItem"));
    connect(
        namedAction(m_detailsMenu, QStringLiteral("DeleteMacroDetailMenuItem"), QStringLiteral("&Delete")),
        &QAction::triggered, this, [this] { DeleteMacroDetailMenuItem_Click(); });

    QTreeWidget* tree = macroTree();
    // The desktop's Delete key deletes the selected folder or macro, as its menu does.
    auto* deleteKey = new QAction(tree);
    deleteKey->setObjectName(QStringLiteral("DeleteNodeKey"));
    deleteKey->setShortcut(QKeySequence::Delete);
    // The shortcut works only while the tree itself has the focus, so Delete pressed in the step
    // list does not remove the macro.
    deleteKey->setShortcutContext(Qt::WidgetShortcut);
    // Being the action's parent is not enough: a widget answers to the shortcuts of the actions
    // added to it.
    tree->addAction(deleteKey);
    connect(deleteKey, &QAction::triggered, this, [this] {
        // A macro is tested for first; any other selected node goes to the folder handler, and
        // with nothing selected the key does nothing.
        if (isMacroNode(selectedNode()))
            DeleteMacroMenuItem_Click();
        else if (selectedNode())
            DeleteFolderMenuItem_Click();
    });
}

void MacroForm::updateSelectionDependents() {
    QTreeWidgetItem* node = selectedNode();
    const bool macro = isMacroNode(node);
    // Both New actions need a selected node that is not a macro; with nothing selected they are
    // off.
    m_fileNewFolder->setEnabled(node && !macro);
    m_fileNewMacro->setEnabled(node && !macro);
    // Steps go into the macro whose steps are shown, and only while it is
    // the one selected (a right press selects without showing).
    const bool steps = macro && shownNode() == node;
    m_selectionTab->setEnabled(steps);
    m_delayFrame->setEnabled(steps);
}
