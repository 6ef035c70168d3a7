#include "macros/editor/MacroForm.h"

#include "core/DisplayTexts.h"
#include "core/MacroReferences.h"
#include "core/Monitor.h"
#include "core/NumericText.h"
#include "core/Station.h"
#include "core/TableLoaders.h"
#include "core/Twips.h"
#include "core/ui/TabRows.h"
#include "core/ui/WidgetMessageBox.h"
#include "macros/editor/EditorPickLists.h"
#include "macros/editor/FindTextForm.h"
#include "macros/editor/MacroDetailsLoader.h"
#include "macros/editor/MacroStore.h"
#include "macros/editor/MacroTreeStore.h"
#include "macros/runtime/MacroRuntime.h"
#include "macros/runtime/ThreadsForm.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeySequence>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

namespace {

using design::px;

const QString kNoComments = QStringLiteral("<no comments>");

// Edits a node's name in place; the window decides whether the new name is kept.
class NodeNameDelegate : public QStyledItemDelegate {
public:
    NodeNameDelegate(std::function<bool(const QString&)> accept, QObject* parent)
        : QStyledItemDelegate(parent), m_accept(std::move(accept)) {}

    // The window going away: an edit still open then is dropped.
    void forget() { m_accept = nullptr; }

    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override {
        auto* line = qobject_cast<QLineEdit*>(editor);
        if (!line || !m_accept)
            return;
        // Taken first: repainting the node refills the editor from the model.
        const QString text = line->text();
        if (m_accept(text))
            model->setData(index, text, Qt::EditRole);
    }

private:
    std::function<bool(const QString&)> m_accept;
};

void fillCombo(QComboBox* combo, const PickList& list) {
    if (!combo)
        return;
    const QSignalBlocker block(combo);
    combo->clear();
    for (const PickEntry& e : list)
        combo->addItem(e.text, e.data);
    combo->setCurrentIndex(-1);
}

QAction* namedAction(QMenu* menu, const QString& name, const QString& caption) {
    QAction* a = menu->addAction(caption);
    a->setObjectName(name);
    return a;
}

QComboBox* namedCombo(const QString& name, QWidget* parent) {
    auto* c = new QComboBox(parent);
    c->setObjectName(name);
    return c;
}

} // namespace

QStringList MacroForm::pageCaptions() {
    return {QStringLiteral("Dynalite"),
            QStringLiteral("Dynalite Channels"),
            QStringLiteral("Custom Codes"),
            QStringLiteral("e-mail"),
            QStringLiteral("Run Macro"),
            QStringLiteral("Cancel Macro"),
            QStringLiteral("Roll Call"),
            QStringLiteral("Strandel"),
            QStringLiteral("Enable/Disable Macros"),
            QStringLiteral("Media"),
            QStringLiteral("PlanView Nav")};
}

MacroForm::MacroForm(Station& station, MacroRuntime* runtime, const Hooks& hooks, QWidget* parent)
    : MacroFormTrees(station, parent), m_station(station), m_runtime(runtime), m_hooks(hooks) {
    // The hidden stand-in's own layout and loading give way to the editor's.
    delete layout();
    macroTree()->disconnect(this);
    setWindowTitle(QStringLiteral("Macros"));
    setWindowFlag(Qt::Window);
    buildWidgets();
    resize(px(12630), px(7950));
    setMinimumSize(px(9990), px(7500));
}

MacroForm::~MacroForm() {
    if (m_findTextForm)
        delete m_findTextForm;
    // The trees outlive this part of the window: nothing of theirs may call back.
    if (auto* names = dynamic_cast<NodeNameDelegate*>(macroTree()->itemDelegate()))
        names->forget();
    macroTree()->disconnect(this);
    macroTree()->viewport()->removeEventFilter(this);
    macroDetailsTree()->viewport()->removeEventFilter(this);
    m_planViewTree->disconnect(this);
    m_commentsTree->removeEventFilter(this);
    macroDetailsTree()->verticalScrollBar()->disconnect(this);
    m_commentBox->disconnect(this);
    m_commentBox->removeEventFilter(this);
}

void MacroForm::buildWidgets() {
    auto* main = new QVBoxLayout(this);

    // Menus.
    m_menuBar = new QMenuBar(this);
    main->setMenuBar(m_menuBar);
    QMenu* file = m_menuBar->addMenu(QStringLiteral("&File"));
    file->setObjectName(QStringLiteral("FileMenuItem"));
    m_fileNewFolder =
        namedAction(file, QStringLiteral("FileNewFolderMenuItem"), QStringLiteral("New &Folder"));
    m_fileNewMacro = namedAction(file, QStringLiteral("FileNewMacroMenuItem"), QStringLiteral("New &Macro"));
    file->addSeparator();
    QAction* exit = namedAction(file, QStringLiteral("ExitMenuItem"), QStringLiteral("E&xit"));
    QAction* find = m_menuBar->addAction(QStringLiteral("F&ind"));
    find->setObjectName(QStringLiteral("FindMenuItem"));
    connect(m_fileNewFolder, &QAction::triggered, this, [this] { NewFolderMenuItem_Click(); });
    connect(m_fileNewMacro, &QAction::triggered, this, [this] { NewMacroMenuItem_Click(); });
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

    // The tree of folders and macros, with the comment box at its right.
    QTreeWidget* tree = macroTree();
    tree->setParent(this);
    // The desktop's Delete key deletes the selected folder or macro, as its menu does.
    auto* deleteKey = new QAction(tree);
    deleteKey->setObjectName(QStringLiteral("DeleteNodeKey"));
    deleteKey->setShortcut(QKeySequence::Delete);
    deleteKey->setShortcutContext(Qt::WidgetShortcut);
    tree->addAction(deleteKey);
    connect(deleteKey, &QAction::triggered, this, [this] {
        if (isMacroNode(selectedNode()))
            DeleteMacroMenuItem_Click();
        else if (selectedNode())
            DeleteFolderMenuItem_Click();
    });
    tree->setHeaderHidden(true);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->setItemDelegate(
        new NodeNameDelegate([this](const QString& text) { return MacroTree_AfterLabelEdit(text); }, tree));
    tree->viewport()->installEventFilter(this);
    tree->viewport()->setAcceptDrops(true);
    tree->setMouseTracking(false);
    connect(tree, &QTreeWidget::currentItemChanged, this, [this] { updateSelectionDependents(); });

    auto* expand = new QPushButton(QStringLiteral("Expand All"), this);
    expand->setObjectName(QStringLiteral("ExpandButton"));
    auto* close = new QPushButton(QStringLiteral("Close All"), this);
    close->setObjectName(QStringLiteral("UnExpandAllButton"));
    connect(expand, &QPushButton::clicked, this, [this] { ExpandButton_Click(); });
    connect(close, &QPushButton::clicked, this, [this] { UnExpandAllButton_Click(); });

    m_commentsLabel = new QLabel(QStringLiteral("Folder Comments"), this);
    m_commentsLabel->setObjectName(QStringLiteral("CommentsLabel"));
    m_commentBox = new QPlainTextEdit(this);
    m_commentBox->setObjectName(QStringLiteral("MacroCommentsTextBox"));
    m_commentBox->setPlaceholderText(kNoComments);

    auto* top = new QHBoxLayout;
    auto* treeColumn = new QVBoxLayout;
    auto* treeButtons = new QHBoxLayout;
    treeButtons->addStretch(1);
    treeButtons->addWidget(expand);
    treeButtons->addWidget(close);
    treeColumn->addLayout(treeButtons);
    treeColumn->addWidget(tree, 1);
    auto* commentColumn = new QVBoxLayout;
    commentColumn->addWidget(m_commentsLabel);
    commentColumn->addWidget(m_commentBox, 1);
    auto* commentHolder = new QWidget(this);
    commentHolder->setLayout(commentColumn);
    commentColumn->setContentsMargins(0, 0, 0, 0);
    commentHolder->setFixedWidth(px(6500));
    top->addLayout(treeColumn, 1);
    top->addWidget(commentHolder);
    main->addLayout(top, 1);

    // The steps of the selected macro with their comments, and the step pages.
    auto* heading = new QFrame(this);
    heading->setObjectName(QStringLiteral("MacroDetailsHeadingFrame"));
    auto* headingLayout = new QHBoxLayout(heading);
    headingLayout->setContentsMargins(0, 0, 0, 0);
    auto* label11 = new QLabel(QStringLiteral("Macro Details"), heading);
    label11->setObjectName(QStringLiteral("Label11"));
    headingLayout->addWidget(label11);
    auto* commentsCheck = new QCheckBox(QStringLiteral("Comments (brief)"), this);
    commentsCheck->setObjectName(QStringLiteral("CommentsCheck"));
    commentsCheck->setChecked(true);
    m_commentsCheck = commentsCheck;

    QTreeWidget* details = macroDetailsTree();
    details->setParent(this);
    details->setHeaderHidden(true);
    details->setRootIsDecorated(false);
    details->setFixedHeight(px(3630));
    details->viewport()->installEventFilter(this);

    m_commentsTree = new QTreeWidget(this);
    m_commentsTree->setObjectName(QStringLiteral("CommentsTree"));
    m_commentsTree->setHeaderHidden(true);
    m_commentsTree->setRootIsDecorated(false);
    m_commentsTree->setFixedHeight(px(3630));
    // At least its design width; beyond that it shares the room with the
    // steps, so brief comments show whole.
    m_commentsTree->setMinimumWidth(px(1800));
    m_commentsTree->installEventFilter(this);
    // Covers the comments tree's scroll bar: the two trees scroll as one.
    m_blankingTree = new QTreeWidget(m_commentsTree);
    m_blankingTree->setObjectName(QStringLiteral("BlankingTree"));
    m_blankingTree->setHeaderHidden(true);

    auto* steps = new QGridLayout;
    steps->addWidget(heading, 0, 0);
    steps->addWidget(commentsCheck, 0, 1);
    steps->addWidget(details, 1, 0);
    steps->addWidget(m_commentsTree, 1, 1);
    steps->setColumnStretch(0, 1);
    steps->setColumnStretch(1, 1);
    steps->setRowStretch(2, 1);

    m_selectionTab = new QTabWidget(this);
    m_selectionTab->setObjectName(QStringLiteral("SelectionTab"));
    const QStringList captions = pageCaptions();
    QList<QVBoxLayout*> pages;
    for (int i = 0; i < captions.size(); ++i) {
        auto* page = new QWidget(m_selectionTab);
        page->setObjectName(QStringLiteral("SelectionTabPage%1").arg(i));
        auto* l = new QVBoxLayout(page);
        pages.append(l);
        m_selectionTab->addTab(page, captions.at(i));
    }
    m_planViewTree = new QTreeWidget(this);
    m_planViewTree->setObjectName(QStringLiteral("TreeView"));
    m_planViewTree->setHeaderHidden(true);
    connect(m_planViewTree, &QTreeWidget::currentItemChanged, this, [this](QTreeWidgetItem* current) {
        if (current)
            m_picker.select(current->data(0, KeyRole).toString());
    });
    m_delayFrame = new QFrame(this);
    m_delayFrame->setObjectName(QStringLiteral("DelayFrame"));
    buildStepPages(pages);
    for (QVBoxLayout* l : pages)
        l->addStretch(1);
    m_selectionTab->setFixedSize(px(6300), px(3300));

    m_delayFrame->setFixedSize(px(6300), px(900));
    // The eleven step pages' tabs in rows, all in sight, under the comment
    // box and just above the pages.
    commentColumn->addWidget(new TabRows(m_selectionTab, this));
    // The comment box gives up height to the rows before the step lists do.
    m_commentBox->setMinimumHeight(3 * m_commentBox->fontMetrics().lineSpacing());

    auto* pagesColumn = new QVBoxLayout;
    pagesColumn->addWidget(m_selectionTab);
    pagesColumn->addWidget(m_delayFrame);
    auto* bottom = new QHBoxLayout;
    bottom->addLayout(steps, 1);
    bottom->addLayout(pagesColumn);
    main->addLayout(bottom);

    // The older editor's controls: never shown.
    auto* frame2 = new QFrame(this);
    frame2->setObjectName(QStringLiteral("Frame2"));
    auto* macroCombo = namedCombo(QStringLiteral("MacroCombo"), frame2);
    frame2->hide();
    connect(macroCombo, &QComboBox::currentIndexChanged, this, [this] { MacroCombo_Click(); });

    // The buttons along the bottom.
    auto* print = new QPushButton(QStringLiteral("Print"), this);
    print->setObjectName(QStringLiteral("PrintButton"));
    print->setEnabled(false);
    print->hide();
    connect(print, &QPushButton::clicked, this, [this] { PrintButton_Click(); });
    auto* running = new QPushButton(QStringLiteral("View Macros Running"), this);
    running->setObjectName(QStringLiteral("ViewMacrosRunningButton"));
    auto* run = new QPushButton(QStringLiteral("Run This Macro"), this);
    run->setObjectName(QStringLiteral("Test1button"));
    m_exitButton = new QPushButton(QStringLiteral("Ok"), this);
    m_exitButton->setObjectName(QStringLiteral("exitbutton"));
    connect(running, &QPushButton::clicked, this, [this] { ViewMacrosRunningButton_Click(); });
    connect(run, &QPushButton::clicked, this, [this] { Test1button_Click(); });
    connect(m_exitButton, &QPushButton::clicked, this, &QWidget::close);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(print);
    buttons->addStretch(1);
    buttons->addWidget(running);
    buttons->addWidget(run);
    buttons->addWidget(m_exitButton);
    main->addLayout(buttons);

    m_editTimer = new QTimer(this);
    m_editTimer->setObjectName(QStringLiteral("EditThisNodeTimer"));
    m_editTimer->setInterval(600);
    m_editTimer->setSingleShot(true);
    connect(m_editTimer, &QTimer::timeout, this, [this] { EditThisNodeTimer_Timer(); });

    m_scrollTimer = new QTimer(this);
    m_scrollTimer->setInterval(100);
    connect(m_scrollTimer, &QTimer::timeout, this, [this] { scrollStep(); });

    m_stepScrollTimer = new QTimer(this);
    m_stepScrollTimer->setInterval(100);
    connect(m_stepScrollTimer, &QTimer::timeout, this, [this] { stepScrollStep(); });
    details->setSelectionMode(QAbstractItemView::SingleSelection);
    details->viewport()->setAcceptDrops(true);
    connect(details->verticalScrollBar(), &QScrollBar::valueChanged, this, [this] { syncCommentsScroll(); });
    connect(commentsCheck, &QCheckBox::toggled, this, [this] { CommentsCheck_Click(); });
    m_commentBox->installEventFilter(this);
    // Only what the operator types is a comment: text set by the window is not.
    connect(m_commentBox, &QPlainTextEdit::textChanged, this, [this] { MacroCommentsTextBox_Change(); });

    updateSelectionDependents();
}

// ---------------------------------------------------------------------------
// The load

void MacroForm::Form_Load() {
    setCommentText(QString());
    m_steps.clear();
    for (QComboBox* c : findChildren<QComboBox*>()) {
        const QSignalBlocker block(c);
        c->clear();
    }
    RefreshTree();
    RefreshMacroDetailsTree();
    if (QTreeWidgetItem* root = macroTree()->topLevelItem(0))
        macroTree()->setCurrentItem(root);
    UpdateControls();
    fillPlanViewTree();
    m_loaded = true;
    if (m_hooks.SetPermissions)
        m_hooks.SetPermissions();
}

void MacroForm::fillPlanViewTree() {
    m_planViewTree->clear();
    QString error;
    if (!m_picker.LoadPlanViewTree(m_station.MainDb(), m_station.folder().root(), &error))
        reportError(QStringLiteral("The plan-view pages could not be read"), error);
    QHash<QString, QTreeWidgetItem*> items;
    for (const PlanViewTreeModel::Node& n : m_picker.nodes()) {
        QTreeWidgetItem* parent = items.value(n.parentKey);
        auto* item = parent ? new QTreeWidgetItem(parent, QStringList{n.text})
                            : new QTreeWidgetItem(m_planViewTree, QStringList{n.text});
        item->setData(0, KeyRole, n.key);
        items.insert(n.key, item);
    }
    if (QTreeWidgetItem* selected = items.value(m_picker.selectedKey()))
        m_planViewTree->setCurrentItem(selected);
}

void MacroForm::reportError(const QString& what, const QString& why) {
    Monitor& monitor = m_station.monitor();
    monitor.MonitorAdditem(QStringLiteral("ERROR ***"), QString(), QString(), monitor.nowStamp(),
                           what + QStringLiteral(": ") + why, QString(), QString(), QString(), QString());
}

// ---------------------------------------------------------------------------
// Pick lists and permissions

void MacroForm::UpdateControls() {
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
    if (m_hooks.UpdateDirectControl)
        m_hooks.UpdateDirectControl();
    if (m_hooks.UpdateRuleEditors)
        m_hooks.UpdateRuleEditors();
}

void MacroForm::applyMacroPages(const QList<PagePermission>& pages, bool dynaliteControlsEnabled) {
    static const char* const dynaliteControls[] = {"dynaliteframe", "AreaLabel",           "AreaCombo",
                                                   "Presetlabel",   "PresetCombo",         "fadetimetextbox",
                                                   "fadetimelabel", "Enterdynalitebutton", "secslabel"};
    for (const PagePermission& page : pages) {
        if (page.index >= 0 && page.index < m_selectionTab->count())
            m_selectionTab->setTabVisible(page.index, page.shown);
    }
    if (auto* rows = findChild<TabRows*>())
        rows->sync();
    for (const PagePermission& page : pages) {
        if (page.index == 0) {
            for (const char* name : dynaliteControls) {
                if (QWidget* w = findChild<QWidget*>(QLatin1String(name)))
                    w->setEnabled(dynaliteControlsEnabled);
            }
        }
    }
}

// ---------------------------------------------------------------------------
// The tree

QTreeWidgetItem* MacroForm::selectedNode() const {
    return macroTree()->currentItem();
}

QString MacroForm::nodeKey(const QTreeWidgetItem* node) {
    return node ? node->data(0, KeyRole).toString() : QString();
}

bool MacroForm::isMacroNode(const QTreeWidgetItem* node) {
    return node && node->data(0, ImageKeyRole).toString() == kMacroIcon;
}

qint64 MacroForm::nodeId(const QTreeWidgetItem* node) {
    return qint64(leadingNumber(nodeKey(node)));
}

QTreeWidgetItem* MacroForm::nodeByKey(const QString& key) const {
    if (key.isEmpty())
        return nullptr;
    for (QTreeWidgetItemIterator it(macroTree()); *it; ++it) {
        if (nodeKey(*it) == key)
            return *it;
    }
    return nullptr;
}

QTreeWidgetItem* MacroForm::addNode(QTreeWidgetItem* parent, const QString& key, const QString& text,
                                    const QString& imageKey, qint64 id, NodeKind kind) {
    auto* node = parent ? new QTreeWidgetItem(parent, QStringList{text})
                        : new QTreeWidgetItem(macroTree(), QStringList{text});
    node->setData(0, KeyRole, key);
    node->setData(0, ImageKeyRole, imageKey);
    node->setData(0, KindRole, kind);
    node->setData(0, IdRole, id);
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

void MacroForm::RefreshTree() {
    QTreeWidget* tree = macroTree();
    tree->setUpdatesEnabled(false);
    QHash<QString, bool> expanded;
    for (QTreeWidgetItemIterator it(tree); *it; ++it)
        expanded.insert(nodeKey(*it), (*it)->isExpanded());
    const QString topKey = nodeKey(tree->itemAt(0, 0));
    const QString selectedKey = nodeKey(tree->currentItem());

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
    m_folderChildren.clear();
    m_folderNodes.clear();
    m_folderNodes.insert(0, root);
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

    for (QTreeWidgetItemIterator it(tree); *it; ++it) {
        const auto found = expanded.constFind(nodeKey(*it));
        if (found != expanded.constEnd())
            (*it)->setExpanded(*found);
    }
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
        m_folderNodes.insert(id, node);
        AddFolderstoTree(id);
    }
}

void MacroForm::updateSelectionDependents() {
    QTreeWidgetItem* node = selectedNode();
    const bool macro = isMacroNode(node);
    m_fileNewFolder->setEnabled(node && !macro);
    m_fileNewMacro->setEnabled(node && !macro);
    m_selectionTab->setEnabled(macro);
    m_delayFrame->setEnabled(macro);
}

void MacroForm::clearShownMacro() {
    {
        const QSignalBlocker block(macroTree());
        macroTree()->setCurrentItem(nullptr);
        macroTree()->clearSelection();
    }
    m_steps.clear();
    macroDetailsTree()->clear();
    m_commentsTree->clear();
    m_commentsLabel->setText(QString());
    m_commentBox->hide();
    updateSelectionDependents();
}

void MacroForm::RefreshMacroDetailsTree() {
    macroDetailsTree()->clear();
    m_commentsTree->clear();
    m_steps.clear();
    QTreeWidgetItem* node = selectedNode();
    if (!node)
        return;
    const SelectedMacroTreeNode selected{node->text(0), nodeKey(node), isMacroNode(node)};
    const MacroDetailsView view = ::RefreshMacroDetailsTree(m_station.MainDb(), selected, &m_picker);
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
// Mouse

bool MacroForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_commentsTree && event->type() == QEvent::Resize) {
        const int w = px(390);
        m_blankingTree->setGeometry(m_commentsTree->width() - w, 1, w - 1, m_commentsTree->height() - 2);
        return false;
    }
    if (stepFilter(watched, event) || stepPageFilter(watched, event))
        return true;
    if (watched != macroTree()->viewport())
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* e = static_cast<QMouseEvent*>(event);
        MacroTree_MouseDown(e->button(), e->position().toPoint());
        // The right button's menu is all a right press does.
        return e->button() == Qt::RightButton;
    }
    case QEvent::MouseButtonRelease:
        MacroTree_MouseUp(static_cast<QMouseEvent*>(event)->position().toPoint());
        return false;
    case QEvent::MouseMove:
        MacroTree_MouseMove(static_cast<QMouseEvent*>(event)->buttons());
        return true;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* e = static_cast<QDragMoveEvent*>(event);
        // Only nodes of this tree are taken.
        if (!e->mimeData() || !e->mimeData()->hasFormat(kNodeMime)) {
            e->ignore();
            return true;
        }
        const QPoint pos = e->position().toPoint();
        const int margin = px(400);
        const int height = macroTree()->viewport()->height();
        m_scrollDirection = pos.y() > height - margin ? 1 : pos.y() < margin ? -1 : 0;
        if (m_scrollDirection != 0 && !m_scrollTimer->isActive())
            m_scrollTimer->start();
        else if (m_scrollDirection == 0)
            m_scrollTimer->stop();
        m_dropHighlight = macroTree()->itemAt(pos);
        e->acceptProposedAction();
        return true;
    }
    case QEvent::DragLeave:
        m_scrollTimer->stop();
        return true;
    case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        m_scrollTimer->stop();
        if (!e->mimeData() || !e->mimeData()->hasFormat(kNodeMime)) {
            e->ignore();
            return true;
        }
        e->acceptProposedAction();
        const QString key = QString::fromUtf8(e->mimeData()->data(kNodeMime));
        QTreeWidgetItem* target = macroTree()->itemAt(e->position().toPoint());
        // After this event: the drop rebuilds the tree that delivers it.
        QTimer::singleShot(
            0, this, [this, key, target = nodeKey(target)] { MacroTree_DragDrop(key, nodeByKey(target)); });
        return true;
    }
    default:
        return false;
    }
}

void MacroForm::scrollStep() {
    if (m_scrollDirection == 0) {
        m_scrollTimer->stop();
        return;
    }
    macroTree()->verticalScrollBar()->triggerAction(
        m_scrollDirection > 0 ? QAbstractSlider::SliderSingleStepAdd : QAbstractSlider::SliderSingleStepSub);
}

void MacroForm::MacroTree_MouseDown(Qt::MouseButton button, const QPoint& pos) {
    m_mouseDownTime.start();
    m_dragStartedThisPress = false;
    clearNodeColours();
    QTreeWidgetItem* node = macroTree()->itemAt(pos);
    if (!node) {
        clearShownMacro();
        return;
    }
    macroTree()->setCurrentItem(node);
    node->setBackground(0, pressedColour());
    m_commentBox->show();
    if (button == Qt::LeftButton)
        RefreshMacroDetailsTree();
    else if (button == Qt::RightButton)
        (isMacroNode(node) ? m_macroMenu : m_folderMenu)->popup(macroTree()->viewport()->mapToGlobal(pos));
}

void MacroForm::MacroTree_MouseUp(const QPoint& pos) {
    if (QTreeWidgetItem* node = macroTree()->itemAt(pos))
        m_dropHighlight = node;
    updateSelectionDependents();
}

void MacroForm::MacroTree_MouseMove(Qt::MouseButtons buttons) {
    if (!(buttons & Qt::LeftButton))
        return;
    m_dragActive = true;
    // A press that moves at once is a click, not a drag.
    if (!m_mouseDownTime.isValid() || m_mouseDownTime.elapsed() <= 200 || m_dragStartedThisPress ||
        !selectedNode())
        return;
    m_dragStartedThisPress = true;
    startDrag();
}

void MacroForm::startDrag() {
    auto* mime = new QMimeData;
    mime->setData(kNodeMime, nodeKey(selectedNode()).toUtf8());
    if (m_dragRunner) {
        m_dragRunner(mime);
        return;
    }
    auto* drag = new QDrag(macroTree());
    drag->setMimeData(mime);
    drag->setPixmap(selectedNode()->icon(0).pixmap(16, 16));
    drag->exec(Qt::MoveAction);
}

void MacroForm::MacroTree_DragDrop(const QString& movedKey, QTreeWidgetItem* target) {
    QTreeWidgetItem* moved = nodeByKey(movedKey);
    if (!moved || !target) {
        m_dropHighlight = nullptr;
        m_dragActive = false;
        return;
    }
    if (target == moved)
        return;
    for (QTreeWidgetItem* up = target; up; up = up->parent()) {
        if (nodeKey(up) == movedKey)
            return;
    }
    const QSqlDatabase db = m_station.MainDb();
    QString error;
    bool ok = true;
    if (!isMacroNode(target)) {
        ok = isMacroNode(moved) ? macrotree::moveMacroToFolder(db, nodeId(moved), nodeId(target), &error)
                                : macrotree::moveFolder(db, nodeId(moved), nodeId(target), &error);
    } else if (isMacroNode(moved)) {
        ok = macrotree::moveMacroBefore(db, nodeId(moved), nodeId(target), &error);
    }
    if (!ok)
        showMessage(QStringLiteral("%1 could not be moved: %2").arg(moved->text(0), error),
                    QMessageBox::Information);
    RefreshTree();
}

// ---------------------------------------------------------------------------
// Expand, rename, new, delete

void MacroForm::ExpandButton_Click() {
    macroTree()->expandAll();
    macroTree()->setFocus();
}

void MacroForm::UnExpandAllButton_Click() {
    QTreeWidgetItemIterator it(macroTree());
    if (*it)
        ++it; // the root stays open
    for (; *it; ++it)
        (*it)->setExpanded(false);
    macroTree()->setFocus();
}

void MacroForm::RenameMenuItem_Click() {
    m_editTimer->start();
}

void MacroForm::EditThisNodeTimer_Timer() {
    m_editTimer->stop();
    QTreeWidgetItem* node = selectedNode();
    if (!node)
        return;
    MacroTree_BeforeLabelEdit();
    macroTree()->editItem(node);
}

void MacroForm::MacroTree_BeforeLabelEdit() {
    m_editNodeKey = nodeKey(selectedNode());
    updateSelectionDependents();
}

bool MacroForm::MacroTree_AfterLabelEdit(const QString& NewString) {
    QTreeWidgetItem* node = nodeByKey(m_editNodeKey);
    if (!node)
        return false;
    macroTree()->setCurrentItem(node);
    if (NewString.isEmpty()) {
        // Nothing is stored, so the old name stays.
        UpdateControls();
        return false;
    }
    if (!IsValidName(NewString)) {
        showMessage(
            QStringLiteral("Sorry, you can only use Letters and Numbers for names in the tree... names "
                           "can not begin with a numeric..."),
            QMessageBox::Warning);
        return false;
    }
    if (nodeId(node) == 0)
        return false; // the root is no row: its name stays
    clearNodeColours();
    node->setBackground(0, renamedColour());
    const bool macro = isMacroNode(node);
    QString error;
    const macrotree::RenameOutcome outcome =
        macro ? macrotree::renameMacro(m_station.MainDb(), nodeId(node), NewString, &error)
              : macrotree::renameFolder(m_station.MainDb(), nodeId(node), NewString, &error);
    if (outcome != macrotree::RenameOutcome::Stored) {
        node->setBackground(0, QBrush());
        if (outcome == macrotree::RenameOutcome::Duplicate)
            showMessage(macro ? QStringLiteral("That Macro name already exists. You need to call this Macro "
                                               "something else.")
                              : QStringLiteral("That Folder name already exists. You need to call this "
                                               "Folder something else."),
                        QMessageBox::Information);
        else
            showMessage(QStringLiteral("%1 could not be renamed: %2")
                            .arg(node->text(0), outcome == macrotree::RenameOutcome::NoRow
                                                    ? QStringLiteral("it is no longer stored")
                                                    : error),
                        QMessageBox::Information);
        return false;
    }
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
    const std::optional<qint64> id = macrotree::newFolder(m_station.MainDb(), nodeId(parent), &error);
    if (!id) {
        showMessage(QStringLiteral("The new folder could not be stored: ") + error, QMessageBox::Information);
        return;
    }
    const QString name = QStringLiteral("new Folder ");
    QTreeWidgetItem* node =
        addNode(parent, QStringLiteral("%1Folder/%2").arg(*id).arg(name), name, kRootIcon, *id, FolderNode);
    // Folders come before the macros of their parent.
    int at = 0;
    while (at < parent->childCount() - 1 && !isMacroNode(parent->child(at)) && parent->child(at) != node)
        ++at;
    if (parent->indexOfChild(node) != at) {
        parent->takeChild(parent->indexOfChild(node));
        parent->insertChild(at, node);
    }
    parent->setExpanded(true);
    macroTree()->setCurrentItem(node);
    m_editTimer->start();
}

void MacroForm::NewMacroMenuItem_Click() {
    if (QTreeWidgetItem* selected = selectedNode()) {
        QTreeWidgetItem* folder = isMacroNode(selected) ? selected->parent() : selected;
        QString error;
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
            showMessage(QStringLiteral("The new macro could not be stored: ") + error,
                        QMessageBox::Information);
        }
    }
    RefreshMacroDetailsTree();
    UpdateControls();
}

void MacroForm::DeleteFolderMenuItem_Click() {
    QTreeWidgetItem* node = selectedNode();
    if (!node || node == macroTree()->topLevelItem(0) || nodeId(node) == 0)
        return;
    const qint64 id = nodeId(node);
    QString error;
    const std::optional<bool> empty = macrotree::folderIsEmpty(m_station.MainDb(), id, &error);
    if (!empty) {
        showMessage(QStringLiteral("The folder could not be deleted: ") + error, QMessageBox::Information);
    } else if (!*empty) {
        showMessage(
            QStringLiteral("This folder is not empty and can not be deleted.\r\nYou should delete, or "
                           "move its contents elsewhere before trying to delete it"),
            QMessageBox::Information, QMessageBox::Ok, QStringLiteral("Delete "));
    } else if (!macrotree::deleteFolder(m_station.MainDb(), id, &error)) {
        showMessage(QStringLiteral("The folder could not be deleted: ") + error, QMessageBox::Information);
    } else {
        if (m_dropHighlight == node)
            m_dropHighlight = nullptr;
        delete node;
        clearShownMacro();
    }
    UpdateControls();
}

namespace {

QString counted(int n, const char* one, const char* many) {
    return QStringLiteral("%1 %2").arg(n).arg(QLatin1String(n == 1 ? one : many));
}

} // namespace

bool MacroForm::confirmMacroDelete(const QString& name, qint64 macroId) {
    QString error;
    const std::optional<macrorefs::MacroUses> uses =
        macrorefs::usesOfMacro(m_station.MainDb(), macroId, &error);
    if (!uses) {
        showMessage(QStringLiteral("%1 could not be deleted: %2").arg(name, error), QMessageBox::Information);
        return false;
    }
    QString text = QStringLiteral("Delete the macro \"%1\"?").arg(name);
    if (uses->any()) {
        text +=
            QStringLiteral("\r\nIt is used by %1, %2 and %3. Deleting it clears those buttons and deletes "
                           "those events and schedules.")
                .arg(counted(uses->buttons, "panel button", "panel buttons"),
                     counted(uses->events, "event", "events"),
                     counted(uses->schedules, "schedule", "schedules"));
    }
    return showMessage(text, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No,
                       QStringLiteral("Delete "), QMessageBox::No) == QMessageBox::Yes;
}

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
    if (!confirmMacroDelete(node->text(0), nodeId(node)))
        return;
    QString error;
    // The macro goes with its steps, the rows they own and its uses.
    if (!macrorefs::deleteMacro(m_station.MainDb(), nodeId(node), &error)) {
        showMessage(QStringLiteral("%1 could not be deleted: %2").arg(node->text(0), error),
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
    if (QTreeWidgetItem* node = selectedNode(); node && m_runtime)
        m_runtime->RunMacro(node->text(0));
}

void MacroForm::ViewMacrosRunningButton_Click() {
    if (!m_runtime)
        return;
    ThreadsForm* form = m_runtime->threadsForm();
    form->show();
    form->raise();
}

// ---------------------------------------------------------------------------
// Copy, paste, find

void MacroForm::CopyMacroMenuItem_Click() {
    QTreeWidgetItem* node = selectedNode();
    if (!node)
        return;
    const QString name = macrotree::storedMacroName(m_station.MainDb(), node->text(0));
    if (!name.isEmpty())
        m_copiedMacroName = name;
    m_pasteMacro->setEnabled(true);
    m_pasteIntoFolder->setEnabled(true);
}

void MacroForm::PasteMacro() {
    if (m_copiedMacroName.isEmpty())
        return;
    QTreeWidgetItem* before = selectedNode();
    NewMacroMenuItem_Click();
    QTreeWidgetItem* node = selectedNode();
    if (!isMacroNode(node) || node == before)
        return;
    const QSqlDatabase db = m_station.MainDb();
    QString error;
    const std::optional<QString> name = macrotree::nameAsCopy(db, nodeId(node), m_copiedMacroName, &error);
    if (!name) {
        showMessage(QStringLiteral("The copy could not be named: ") + error, QMessageBox::Information);
        return;
    }
    // The copied macro's steps as they are stored now, written as the new one's.
    const MacroDetailsView copied = ::RefreshMacroDetailsTree(
        db, SelectedMacroTreeNode{m_copiedMacroName, nodeKey(node), true}, &m_picker);
    node->setText(0, *name);
    SaveMacro(db, *name, copied.lists());
    RefreshMacroDetailsTree();
    m_pasteMacro->setEnabled(false);
}

void MacroForm::FindMenuItem_Click() {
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
    if (auto* combo = findChild<QComboBox*>(QStringLiteral("MacroCombo")); combo && m_runtime)
        m_runtime->CancelThisMacro(combo->currentText());
}

void MacroForm::Deletebutton_Click() {
    auto* combo = findChild<QComboBox*>(QStringLiteral("MacroCombo"));
    if (!combo || combo->currentIndex() < 0)
        return;
    const QString name = combo->currentText();
    const QString stored = macrotree::storedMacroName(m_station.MainDb(), name);
    if (!stored.isEmpty() && !confirmMacroDelete(stored, macrotree::macroIdNamed(m_station.MainDb(), stored)))
        return;
    QString error;
    if (!macrorefs::deleteMacroNamed(m_station.MainDb(), name, &error)) {
        showMessage(QStringLiteral("%1 could not be deleted: %2").arg(name, error), QMessageBox::Information);
        return;
    }
    macroUsesRemoved();
    m_steps.clear();
    {
        const QSignalBlocker block(combo);
        combo->clear();
    }
    Form_Load();
}

void MacroForm::List1_KeyDown(int keyCode, int selectedIndex) {
    if (keyCode == 46 && selectedIndex >= 0 && selectedIndex < m_steps.size())
        m_steps.removeAt(selectedIndex);
}

void MacroForm::MacroCombo_Click() {
    auto* combo = findChild<QComboBox*>(QStringLiteral("MacroCombo"));
    auto* print = findChild<QPushButton*>(QStringLiteral("PrintButton"));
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
    Form_Load();
    m_delayHours->setText(QStringLiteral("0"));
    m_delayMinutes->setText(QStringLiteral("0"));
    m_delaySeconds->setText(QStringLiteral("1"));
}

void MacroForm::SaveAndNewMacro() {
    if (QTreeWidgetItem* node = selectedNode())
        SaveMacro(m_station.MainDb(), node->text(0), m_steps);
    NewButton_Click();
}
