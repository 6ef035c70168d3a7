#include "macros/editor/MacroForm.h"

#include "core/NameWidths.h"
#include "core/Station.h"
#include "core/Twips.h"
#include "core/ui/ColumnFit.h"
#include "core/ui/NameBox.h"
#include "core/ui/TabRows.h"
#include "core/ui/TextRoom.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFrame>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTabWidget>
#include <QTimer>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

using design::px;

const QString kNoComments = QStringLiteral("<no comments>");

// What the step list shows of a step without hovering over it.
constexpr int kStepLineChars = 44;

// Edits a node's name in place; the window decides whether the new name is kept.
class NodeNameDelegate : public QStyledItemDelegate {
public:
    NodeNameDelegate(std::function<bool(const QString&)> accept, QObject* parent)
        : QStyledItemDelegate(parent), m_accept(std::move(accept)) {}

    // The window going away: an edit still open then is dropped.
    void forget() { m_accept = nullptr; }

    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override {
        QWidget* editor = QStyledItemDelegate::createEditor(parent, option, index);
        // A macro's name box takes no more than the macros table holds.
        if (auto* line = qobject_cast<QLineEdit*>(editor);
            line && index.data(MacroForm::ImageKeyRole).toString() == MacroForm::kMacroIcon)
            namebox::limit(line, namewidth::kMacroName);
        return editor;
    }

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
    textroom::keepAtLeast(this, QSize(px(9990), px(7500)));
    textroom::resizeAtLeast(this, QSize(px(12630), px(7950)));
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

    buildMenus(main);

    // The tree of folders and macros, with the comment box at its right.
    QTreeWidget* tree = macroTree();
    tree->setParent(this);
    tree->setHeaderHidden(true);
    tree->setSelectionMode(QAbstractItemView::SingleSelection);
    tree->setEditTriggers(QAbstractItemView::NoEditTriggers);
    tree->setItemDelegate(
        new NodeNameDelegate([this](const QString& text) { return MacroTree_AfterLabelEdit(text); }, tree));
    tree->viewport()->installEventFilter(this);
    tree->viewport()->setAcceptDrops(true);
    tree->setMouseTracking(false);
    connect(tree, &QTreeWidget::currentItemChanged, this, [this] {
        // A right press leaves the step list as it is, and the comment box
        // follows the selection; a left press loads the list itself. Any
        // other change (the keys, the view's own handling of a press, a
        // command) loads the list of the node now selected, so the list never
        // shows one macro while another is selected.
        if (m_pressButton == Qt::RightButton)
            syncCommentPane();
        else if (m_pressButton != Qt::LeftButton)
            RefreshMacroDetailsTree();
        updateSelectionDependents();
    });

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
    // An ordinary step shows whole, and a longer one as far as the screen has
    // room; one longer still shows whole on hover.
    details->setMinimumWidth(textroom::charsWidth(details->fontMetrics(), kStepLineChars) +
                             2 * details->frameWidth() +
                             details->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, details));
    columnfit::shareWidth(details);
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
    steps->setColumnStretch(0, 2);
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
    // The design's size, or what the texts of the fonts in use need.
    textroom::fixSize(m_selectionTab, QSize(px(6300), px(3300)));
    textroom::fixSize(m_delayFrame, QSize(px(6300), px(900)));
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
// Permissions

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
