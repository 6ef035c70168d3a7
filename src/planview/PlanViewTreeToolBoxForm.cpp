#include "planview/PlanViewTreeToolBoxForm.h"

#include "core/Station.h"
#include "core/ui/OwnedDialog.h"
#include "core/ui/TextRoom.h"
#include "core/ui/WindowPlacement.h"
#include "planview/PlanGeometry.h"
#include "planview/PlanPicture.h"
#include "planview/PlanView.h"
#include "planview/PlanViewForm.h"
#include "planview/PlanViewStore.h"

#include <QCloseEvent>
#include <QDir>
#include <QDrag>
#include <QFileDialog>
#include <QFrame>
#include <QHBoxLayout>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QStyle>
#include <QTreeWidget>
#include <QTreeWidgetItemIterator>
#include <QVBoxLayout>

namespace {

int pixels(double twips) {
    return plangeom::toPixels(twips);
}
int twips(int pixels) {
    return int(plangeom::toTwips(pixels));
}

const QString kPlanViewIcon = QStringLiteral("PlanViewIcon");
const QString kNodeIcon = QStringLiteral("NodeIcon");

} // namespace

PlanViewTreeToolBoxForm::PlanViewTreeToolBoxForm(PlanView& owner, QWidget* parent)
    : QWidget(parent, Qt::Tool), m_owner(owner) {
    setObjectName(QStringLiteral("PlanViewTreeToolBoxForm"));
    setWindowTitle(QStringLiteral("PlanView Tree"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(pixels(5000), pixels(6000));

    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("TreeView"));
    m_tree->setHeaderHidden(true);
    m_tree->setColumnCount(1);
    // The menu opens from the press on a node, never on empty space.
    m_tree->setContextMenuPolicy(Qt::PreventContextMenu);
    // A view's name cut by the tool box's width shows whole on hover.
    textroom::tipCutItems(m_tree);
    auto* divider = new QFrame(this);
    divider->setObjectName(QStringLiteral("DividerLineFrame"));
    divider->setFrameShape(QFrame::HLine);
    m_expand = new QPushButton(QStringLiteral("Expand All"), this);
    m_expand->setObjectName(QStringLiteral("ExpandButton"));
    m_unExpand = new QPushButton(QStringLiteral("Close All"), this);
    m_unExpand->setObjectName(QStringLiteral("UnExpandAllButton"));
    auto* buttons = new QVBoxLayout();
    buttons->addWidget(m_expand);
    buttons->addWidget(m_unExpand);
    auto* bottom = new QHBoxLayout();
    bottom->addStretch(1);
    bottom->addLayout(buttons);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(m_tree, 1);
    layout->addWidget(divider);
    layout->addLayout(bottom);

    m_menu = new QMenu(this);
    m_menu->setObjectName(QStringLiteral("RightMouseButtonMenu"));
    QAction* save = m_menu->addAction(QStringLiteral("Save this View"));
    save->setObjectName(QStringLiteral("SaveView"));
    QAction* picture = m_menu->addAction(QStringLiteral("Load Different Picture"));
    picture->setObjectName(QStringLiteral("LoadDifferentPicture"));
    connect(save, &QAction::triggered, this, &PlanViewTreeToolBoxForm::SaveView_Click);
    connect(picture, &QAction::triggered, this, &PlanViewTreeToolBoxForm::LoadDifferentPicture_Click);
    connect(m_expand, &QPushButton::clicked, this, &PlanViewTreeToolBoxForm::ExpandButton_Click);
    connect(m_unExpand, &QPushButton::clicked, this, &PlanViewTreeToolBoxForm::UnExpandAllButton_Click);
    // A click shows the view of the node its press selected. The press is
    // the tree's own on a node (not on a branch's sign); its release shows
    // the view wherever it comes, since the tree brings a pressed row that is
    // half in sight into sight while the press lasts. A press that became a
    // drag shows nothing.
    connect(m_tree, &QTreeWidget::pressed, this, [this] { m_clickPressed = true; });

    QAction* addNew = m_menu->addAction(QStringLiteral("Add New"));
    addNew->setObjectName(QStringLiteral("AddNew"));
    QAction* del = m_menu->addAction(QStringLiteral("Delete"));
    del->setObjectName(QStringLiteral("Delete"));
    connect(addNew, &QAction::triggered, this, &PlanViewTreeToolBoxForm::AddNew_Click);
    connect(del, &QAction::triggered, this, &PlanViewTreeToolBoxForm::Delete_Click);
    m_editThisNodeTimer.setObjectName(QStringLiteral("EditThisNodeTimer"));
    m_editThisNodeTimer.setSingleShot(true);
    m_editThisNodeTimer.setInterval(600);
    connect(&m_editThisNodeTimer, &QTimer::timeout, this, &PlanViewTreeToolBoxForm::EditThisNodeTimer_Timer);
    connect(m_tree, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item, int) {
        if (m_settingText || item != m_tree->currentItem())
            return;
        TreeView_AfterLabelEdit(item->text(0));
    });
    m_tree->viewport()->installEventFilter(this);
    m_tree->viewport()->setAcceptDrops(true);
    beginDrag = [this](QTreeWidgetItem* node) {
        auto* drag = new QDrag(m_tree);
        auto* mime = new QMimeData();
        mime->setData(QStringLiteral("application/x-lumaroth-view-key"),
                      node->data(0, KeyRole).toByteArray());
        drag->setMimeData(mime);
        drag->exec(Qt::MoveAction);
    };

    choosePictureFile = [this](QWidget* parent) {
        auto* dialog = new QFileDialog(parent);
        dialog->setFileMode(QFileDialog::ExistingFile);
        dialog->setOption(QFileDialog::ReadOnly, true);
        // The drawings already in place are the likely choice.
        const QString drawings = planpicture::drawingsFolder(m_owner.station().folder().root());
        QDir().mkpath(drawings);
        dialog->setDirectory(drawings);
        const QString pictures = QStringLiteral("Pictures (*.png *.jpg *.jpeg *.svg *.svgz *.bmp)");
        dialog->setNameFilters(
            {pictures, QStringLiteral("All Files (*)"), QStringLiteral("WMF Files (*.WMF *.wmf)")});
        dialog->selectNameFilter(pictures);
        return execOwned(dialog, [](QFileDialog& d) { return d.selectedFiles().value(0); })
            .value_or(QString());
    };
}

PlanViewTreeToolBoxForm::~PlanViewTreeToolBoxForm() = default;

QString PlanViewTreeToolBoxForm::keyOf(qint32 TreeView_ID) {
    return QString::number(TreeView_ID) + QStringLiteral("key");
}

qint32 PlanViewTreeToolBoxForm::idOfKey(const QString& key) {
    qint64 id = 0;
    for (const QChar c : key) {
        if (!c.isDigit() || id > 1'000'000'000)
            break;
        id = id * 10 + c.digitValue();
    }
    return qint32(std::min<qint64>(id, std::numeric_limits<qint32>::max()));
}

QList<QTreeWidgetItem*> PlanViewTreeToolBoxForm::nodes() const {
    QList<QTreeWidgetItem*> out;
    for (QTreeWidgetItemIterator it(m_tree); *it; ++it)
        out.append(*it);
    return out;
}

qint32 PlanViewTreeToolBoxForm::selectedId() const {
    const QTreeWidgetItem* sel = m_tree->currentItem();
    return sel ? idOfKey(sel->data(0, KeyRole).toString()) : 0;
}

// ------------------------------------------------------------------ window

void PlanViewTreeToolBoxForm::Form_Load() {
    m_menu->hide();
    RefreshViewTree();
    if (m_tree->topLevelItemCount() > 0) {
        // The first view's load places the indicators of whatever picture it
        // shows: placing those of the picture shown now first would only be
        // undone or done again by it.
        m_tree->setCurrentItem(m_tree->topLevelItem(0));
        TreeView_NodeClick(m_tree->currentItem());
    } else {
        m_owner.planViewForm()->GetIndicators();
    }
    ExpandButton_Click();
}

void PlanViewTreeToolBoxForm::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    Form_Activate();
}

void PlanViewTreeToolBoxForm::changeEvent(QEvent* event) {
    QWidget::changeEvent(event);
    if (event->type() == QEvent::ActivationChange && isActiveWindow())
        Form_Activate();
}

namespace {

// Its own area in twips, as the tool box has always kept it.
WindowPlacement placement() {
    return WindowPlacement(
        {QStringLiteral("Planviewtreetoolbox"), WindowPlacement::Unit::Twips, true, false});
}

} // namespace

void PlanViewTreeToolBoxForm::Form_Activate() {
    // The window's own area throughout: its frame's place applied as the own
    // area's would move it down by the title bar at every activation.
    QRect place = geometry();
    bool placeKept = false;
    if (!m_windowPlaced) {
        const WindowPlacement::Saved saved = placement().read(m_owner.station().userSettings());
        placeKept = saved.placeKept();
        place = WindowPlacement::withSaved(saved, place);
    }
    // Held to the screen's corner and to a usable size.
    if (twips(place.y()) < 0)
        place.moveTop(pixels(100));
    if (twips(place.x()) < 0)
        place.moveLeft(pixels(100));
    if (twips(place.width()) < 1000)
        place.setWidth(pixels(5000));
    if (twips(place.height()) < 1000)
        place.setHeight(pixels(4000));
    if (m_windowPlaced) {
        if (place != geometry())
            setGeometry(place);
    } else if (placeKept) {
        WindowPlacement::place(*this, place);
    } else {
        if (place.size() != size())
            resize(place.size());
        m_overPlanWindow = true;
        openOverPlanWindow();
    }
    m_windowPlaced = true;
}

void PlanViewTreeToolBoxForm::openOverPlanWindow() {
    // No place of its own yet: left to the window manager it would land in a
    // corner of the screen, over the plan window's menus.
    if (!m_overPlanWindow)
        return;
    PlanViewForm* plan = m_owner.hasPlanViewForm() ? m_owner.planViewForm() : nullptr;
    if (plan && plan->isVisible() && !plan->isMinimized())
        WindowPlacement::centreOver(*this, *plan);
    else if (!WindowPlacement::fitsScreen(*this))
        WindowPlacement::place(*this, geometry());
}

void PlanViewTreeToolBoxForm::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Form_Resize();
}

void PlanViewTreeToolBoxForm::Form_Resize() {
    if (isMinimized())
        return;
    // The tree and buttons follow the window through the layout.
    QSize s = size();
    if (twips(s.width()) < 400)
        s.setWidth(pixels(4500));
    if (twips(s.height()) < 1275)
        s.setHeight(pixels(6000));
    if (s != size())
        resize(s);
}

void PlanViewTreeToolBoxForm::closeEvent(QCloseEvent* event) {
    Form_Unload();
    event->accept();
}

void PlanViewTreeToolBoxForm::Form_Unload() {
    if (m_unloading)
        return;
    m_unloading = true;
    placement().save(m_owner.station().userSettings(), *this);
    if (m_owner.hasPlanViewForm()) {
        PlanViewForm* form = m_owner.planViewForm();
        form->showNormal();
        form->close();
    }
}

// ------------------------------------------------------------------ the tree

void PlanViewTreeToolBoxForm::RefreshViewTree() {
    const QList<QTreeWidgetItem*> before = nodes();
    QList<std::pair<QString, bool>> remembered;
    for (int i = 0; i < before.size() && i < kRememberedNodes; ++i)
        remembered.append({before[i]->data(0, KeyRole).toString(), before[i]->isExpanded()});
    int topPosition = int(before.indexOf(m_tree->itemAt(0, 0))) + 1;
    if (topPosition <= 0)
        topPosition = 1;

    m_tree->clear();
    m_nodes.clear();
    QSet<qint32> filled;
    FillViewTree(0, filled);

    const QList<QTreeWidgetItem*> after = nodes();
    for (int i = 0; i < after.size() && i < remembered.size(); ++i) {
        if (QTreeWidgetItem* n = m_nodes.value(remembered[i].first))
            n->setExpanded(remembered[i].second);
    }
    if (!after.isEmpty())
        m_tree->scrollToItem(after[std::min<int>(topPosition, int(after.size())) - 1],
                             QAbstractItemView::PositionAtTop);
}

void PlanViewTreeToolBoxForm::FillViewTree(qint32 ParentID, QSet<qint32>& filled) {
    QString error;
    const QList<PlanViewStore::TreeRow> rows =
        PlanViewStore(m_owner.station().mainDbConnectionName()).childrenOf(ParentID, &error);
    if (!error.isEmpty())
        m_owner.station().AddDebug(QStringLiteral("Plan view tree not read: ") + error);
    for (const PlanViewStore::TreeRow& row : rows) {
        // A view is shown once, so rows that name each other as parents end here.
        if (filled.contains(row.id))
            continue;
        filled.insert(row.id);
        const QString key = keyOf(row.id);
        QTreeWidgetItem* item = nullptr;
        QTreeWidgetItem* parentNode = m_nodes.value(keyOf(ParentID));
        const bool first = m_nodes.isEmpty();
        if (parentNode && !first) {
            item = new QTreeWidgetItem(parentNode);
        } else {
            // The top view, or a second top view beside it.
            item = new QTreeWidgetItem(m_tree);
        }
        const QString image = first ? kPlanViewIcon : kNodeIcon;
        item->setText(0, row.label);
        item->setData(0, LabelRole, row.label);
        item->setFlags(item->flags() | Qt::ItemIsEditable);
        item->setData(0, KeyRole, key);
        item->setData(0, ImageRole, image);
        item->setIcon(0, style()->standardIcon(first ? QStyle::SP_DirIcon : QStyle::SP_FileIcon));
        m_nodes.insert(key, item);
        if (row.id != 0)
            FillViewTree(row.id, filled);
    }
}

void PlanViewTreeToolBoxForm::ExpandButton_Click() {
    for (QTreeWidgetItem* n : nodes())
        n->setExpanded(true);
    m_tree->setFocus();
}

void PlanViewTreeToolBoxForm::UnExpandAllButton_Click() {
    const QList<QTreeWidgetItem*> all = nodes();
    for (int i = 1; i < all.size(); ++i)
        all[i]->setExpanded(false);
    m_tree->setFocus();
}
