#include "planview/PlanViewTreeToolBoxForm.h"

#include "core/DisplayTexts.h"
#include "core/Station.h"
#include "core/UserSettings.h"
#include "core/ui/WidgetMessageBox.h"
#include "planview/PlanGeometry.h"
#include "planview/PlanItems.h"
#include "planview/PlanPicture.h"
#include "planview/PlanView.h"
#include "planview/PlanViewForm.h"
#include "planview/PlanViewStore.h"

#include <QCloseEvent>
#include <QDir>
#include <QDrag>
#include <QDropEvent>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QHBoxLayout>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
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

bool sameBytes(const QString& a, const QString& b) {
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly))
        return false;
    if (fa.size() != fb.size())
        return false;
    while (!fa.atEnd()) {
        if (fa.read(1 << 16) != fb.read(1 << 16))
            return false;
    }
    return true;
}

} // namespace

PlanViewTreeToolBoxForm::PlanViewTreeToolBoxForm(PlanView& owner, QWidget* parent)
    : QWidget(parent, Qt::Tool), m_owner(owner) {
    setObjectName(QStringLiteral("PlanViewTreeToolBoxForm"));
    setWindowTitle(QStringLiteral("PlanView Tree"));
    setAttribute(Qt::WA_DeleteOnClose);
    resize(pixels(5000), pixels(6000));
    m_loader = new PlanPictureLoader(this);

    m_tree = new QTreeWidget(this);
    m_tree->setObjectName(QStringLiteral("TreeView"));
    m_tree->setHeaderHidden(true);
    m_tree->setColumnCount(1);
    // The menu opens from the press on a node, never on empty space.
    m_tree->setContextMenuPolicy(Qt::PreventContextMenu);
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
    connect(m_tree, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { TreeView_NodeClick(item); });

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
        QFileDialog dialog(parent);
        dialog.setFileMode(QFileDialog::ExistingFile);
        dialog.setOption(QFileDialog::ReadOnly, true);
        // The drawings already in place are the likely choice.
        const QString drawings = planpicture::drawingsFolder(m_owner.station().folder().root());
        QDir().mkpath(drawings);
        dialog.setDirectory(drawings);
        const QString pictures = QStringLiteral("Pictures (*.png *.jpg *.jpeg *.svg *.svgz *.bmp)");
        dialog.setNameFilters(
            {pictures, QStringLiteral("All Files (*)"), QStringLiteral("WMF Files (*.WMF *.wmf)")});
        dialog.selectNameFilter(pictures);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return QString();
        return dialog.selectedFiles().constFirst();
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
    PlanViewForm* form = m_owner.planViewForm();
    form->GetIndicators();
    if (m_tree->topLevelItemCount() > 0) {
        m_tree->setCurrentItem(m_tree->topLevelItem(0));
        TreeView_NodeClick(m_tree->currentItem());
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

void PlanViewTreeToolBoxForm::Form_Activate() {
    QRect place = geometry();
    if (!m_windowPlaced) {
        UserSettings& user = m_owner.station().userSettings();
        auto read = [&user](const char* key, int current) {
            bool ok = false;
            const int v = user.number(QLatin1String(key), 0, &ok);
            return ok ? pixels(v) : current;
        };
        place = QRect(read("PlanviewtreetoolboxLeft", x()), read("PlanviewtreetoolboxTop", y()),
                      read("PlanviewtreetoolboxWidth", width()), read("PlanviewtreetoolboxHeight", height()));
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
    if (place.topLeft() != pos())
        move(place.topLeft());
    if (place.size() != size())
        resize(place.size());
    m_windowPlaced = true;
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
    UserSettings& user = m_owner.station().userSettings();
    user.setText(QStringLiteral("PlanviewtreetoolboxTop"), QString::number(twips(y())));
    user.setText(QStringLiteral("PlanviewtreetoolboxLeft"), QString::number(twips(x())));
    user.setText(QStringLiteral("PlanviewtreetoolboxWidth"), QString::number(twips(width())));
    user.setText(QStringLiteral("PlanviewtreetoolboxHeight"), QString::number(twips(height())));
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

// ------------------------------------------------------------------ views

void PlanViewTreeToolBoxForm::TreeView_NodeClick(QTreeWidgetItem* /*node*/) {
    // The load lets events run; a click meanwhile must not start a second one.
    if (m_loading)
        return;
    QTreeWidgetItem* selected = m_tree->currentItem();
    if (!selected)
        return;
    const qint32 id = idOfKey(selected->data(0, KeyRole).toString());
    const QString caption = selected->text(0);
    QPointer<PlanViewTreeToolBoxForm> self(this);
    QPointer<PlanViewForm> form(m_owner.planViewForm());
    m_loading = true;
    setEnabled(false);
    form->setEnabled(false);
    setCursor(Qt::WaitCursor);
    form->showView(id);
    if (form) {
        form->setEnabled(true);
        form->setViewCaption(caption);
    }
    if (!self)
        return;
    unsetCursor();
    setEnabled(true);
    m_loading = false;
}

bool PlanViewTreeToolBoxForm::showViewNode(qint32 TreeView_ID) {
    QTreeWidgetItem* n = node(keyOf(TreeView_ID));
    if (!n)
        return false;
    m_tree->setCurrentItem(n);
    TreeView_NodeClick(n);
    return true;
}

void PlanViewTreeToolBoxForm::SaveView_Click() {
    if (!m_tree->currentItem() || !m_owner.hasPlanViewForm())
        return;
    PlanViewForm* form = m_owner.planViewForm();
    const QSizeF portal = form->portalSize();
    if (portal.width() <= 0 || portal.height() <= 0)
        return;
    const QRectF r = form->CADImage()->rect();
    QString error;
    PlanViewStore(m_owner.station().mainDbConnectionName())
        .saveViewPlace(selectedId(), r.left() / portal.width(), r.width() / portal.width(),
                       r.top() / portal.height(), r.height() / portal.height(), form->checkedIndicatorSize(),
                       &error);
    if (!error.isEmpty())
        showMessage(QStringLiteral("The view could not be saved: ") + error, QMessageBox::Warning);
}

void PlanViewTreeToolBoxForm::LoadDifferentPicture_Click() {
    if (!m_tree->currentItem())
        return;
    const qint32 id = selectedId();
    const QString chosen = choosePictureFile ? choosePictureFile(this) : QString();
    if (chosen.isEmpty())
        return;
    const QString bare = QFileInfo(chosen).fileName();
    // Read before anything is copied or stored: a file that is no picture, or
    // one that would cost more than a plan picture may, changes nothing.
    QPointer<PlanViewTreeToolBoxForm> self(this);
    const std::optional<planpicture::Read> read = m_loader->readWaiting(chosen);
    if (!self || !read)
        return;
    if (!read->ok()) {
        m_owner.station().AddDebug(QStringLiteral("Plan view picture not loaded: ") + chosen +
                                   QStringLiteral(" (") + read->error + QLatin1Char(')'));
        showMessage(QStringLiteral("The file ") + bare + QStringLiteral(" cannot be shown as a picture."),
                    QMessageBox::Warning);
        return;
    }
    const QString folder = planpicture::drawingsFolder(m_owner.station().folder().root());
    QDir().mkpath(folder);
    const QString target = QDir(folder).filePath(bare);
    const bool sameFile = QFileInfo(chosen).canonicalFilePath() == QFileInfo(target).canonicalFilePath();
    if (!sameFile) {
        if (QFileInfo::exists(target) && !sameBytes(chosen, target)) {
            if (showMessage(QStringLiteral("Planview Drawings already holds a different picture named ") +
                                bare + QStringLiteral(". Replace it?"),
                            QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QString(),
                            QMessageBox::No) != QMessageBox::Yes)
                return;
        }
        if (!sameBytes(chosen, target)) {
            QFile::remove(target);
            if (!QFile::copy(chosen, target)) {
                showMessage(QStringLiteral("The picture ") + bare +
                                QStringLiteral(" could not be copied to Planview Drawings."),
                            QMessageBox::Warning);
                return;
            }
        }
    }
    if (!m_owner.hasPlanViewForm())
        return;
    PlanViewForm* form = m_owner.planViewForm();
    if (!form->showPicture(target, bare, *read))
        return;
    CadImageItem* cad = form->CADImage();
    const QSizeF natural = cad->picture().naturalSize();
    cad->setRect(QRectF(cad->rect().topLeft(),
                        QSizeF(plangeom::toTwips(natural.width()), plangeom::toTwips(natural.height()))));
    form->ZoomtoExtentsMenuItem_Click();
    const QSizeF portal = form->portalSize();
    if (portal.width() <= 0 || portal.height() <= 0)
        return;
    const QRectF r = cad->rect();
    QString error;
    PlanViewStore(m_owner.station().mainDbConnectionName())
        .saveViewPicture(id, bare, r.left() / portal.width(), r.width() / portal.width(),
                         r.top() / portal.height(), r.height() / portal.height(), &error);
    if (!error.isEmpty())
        showMessage(QStringLiteral("The view's picture could not be stored: ") + error, QMessageBox::Warning);
}

// ------------------------------------------------------------------ editing

void PlanViewTreeToolBoxForm::AddNew_Click() {
    QTreeWidgetItem* selected = m_tree->currentItem();
    if (!selected)
        return;
    selected->setExpanded(true);
    const qint32 parent = idOfKey(selected->data(0, KeyRole).toString());
    QString error;
    const std::optional<qint32> id = PlanViewStore(m_owner.station().mainDbConnectionName())
                                         .addView(parent, QStringLiteral("New View"), &error);
    if (!id) {
        // A node whose view has gone gets nothing written under it.
        showMessage(QStringLiteral("The new view could not be added: ") +
                        (error.isEmpty() ? QStringLiteral("its parent view no longer exists") : error),
                    QMessageBox::Warning);
        return;
    }
    m_settingText = true;
    auto* item = new QTreeWidgetItem(selected);
    const QString key = keyOf(*id);
    item->setText(0, QStringLiteral("New View"));
    item->setData(0, KeyRole, key);
    item->setData(0, LabelRole, QStringLiteral("New View"));
    item->setData(0, ImageRole, QStringLiteral("NodeIcon"));
    item->setIcon(0, style()->standardIcon(QStyle::SP_FileIcon));
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    m_settingText = false;
    m_nodes.insert(key, item);
    m_tree->setCurrentItem(item);
    m_editThisNodeTimer.start();
}

void PlanViewTreeToolBoxForm::EditThisNodeTimer_Timer() {
    m_editThisNodeTimer.stop();
    if (QTreeWidgetItem* selected = m_tree->currentItem())
        m_tree->editItem(selected, 0);
}

bool PlanViewTreeToolBoxForm::TreeView_AfterLabelEdit(const QString& NewString) {
    QTreeWidgetItem* selected = m_tree->currentItem();
    if (!selected)
        return false;
    auto putBack = [&](const QString& text) {
        m_settingText = true;
        selected->setText(0, text);
        m_settingText = false;
    };
    if (!IsValidName(NewString)) {
        putBack(selected->data(0, LabelRole).toString());
        showMessage(
            QStringLiteral("Sorry, you can only use Letters and Numbers for names in the tree... names can "
                           "not begin with a numeric..."),
            QMessageBox::Warning);
        return false;
    }
    QString error;
    if (!PlanViewStore(m_owner.station().mainDbConnectionName())
             .renameView(idOfKey(selected->data(0, KeyRole).toString()), NewString, &error)) {
        putBack(selected->data(0, LabelRole).toString());
        showMessage(QStringLiteral("The view could not be renamed: ") + error, QMessageBox::Warning);
        return false;
    }
    selected->setData(0, LabelRole, NewString);
    putBack(NewString);
    return true;
}

void PlanViewTreeToolBoxForm::Delete_Click() {
    QTreeWidgetItem* selected = m_tree->currentItem();
    if (!selected)
        return;
    const bool top = nodes().indexOf(selected) == 0;
    // The key, not the node: the tree may be refilled while the question is up.
    const QString key = selected->data(0, KeyRole).toString();
    // Asked before the transaction opens: nothing may run while it is open.
    const QMessageBox::StandardButton answer =
        top ? showMessage(
                  QStringLiteral("You about to delete your entire Planview information!\n\nAre you sure?"),
                  QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No,
                  QStringLiteral("Planview - delete all Planview Information!"), QMessageBox::No)
            : showMessage(
                  QStringLiteral("You about to delete this View and any subfolders of this View from your "
                                 "project...\n\nAre you sure?"),
                  QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No,
                  QStringLiteral("Planview - delete this View"), QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    QString error;
    if (!PlanViewStore(m_owner.station().mainDbConnectionName()).deleteView(idOfKey(key), &error)) {
        showMessage(QStringLiteral("The view could not be deleted: ") + error, QMessageBox::Warning);
        return;
    }
    RefreshViewTree();
    if (top) {
        Form_Load();
        if (m_owner.hasPlanViewForm())
            m_owner.planViewForm()->ZoomtoExtentsMenuItem_Click();
        SaveView_Click();
    }
}

void PlanViewTreeToolBoxForm::TreeView_MouseDown(Qt::MouseButton button, const QPoint& at) {
    m_pressTime.start();
    for (QTreeWidgetItem* n : nodes())
        n->setBackground(0, QBrush());
    QTreeWidgetItem* hit = m_tree->itemAt(at);
    if (hit) {
        m_tree->setCurrentItem(hit);
        hit->setBackground(0, QColor(0xC0, 0xC0, 0xFF));
        if (button == Qt::RightButton)
            m_menu->popup(m_tree->viewport()->mapToGlobal(at));
    } else if (m_tree->topLevelItemCount() > 0) {
        m_tree->topLevelItem(0)->setSelected(false);
    }
}

bool PlanViewTreeToolBoxForm::TreeView_DragDrop(QTreeWidgetItem* source, QTreeWidgetItem* target) {
    if (!source || !target)
        return false;
    if (source == target)
        return false;
    for (QTreeWidgetItem* up = target; up; up = up->parent())
        if (up == source)
            return false; // never into its own subtree
    QString error;
    if (!PlanViewStore(m_owner.station().mainDbConnectionName())
             .moveView(idOfKey(source->data(0, KeyRole).toString()),
                       idOfKey(target->data(0, KeyRole).toString()), &error)) {
        if (!error.isEmpty())
            m_owner.station().AddDebug(QStringLiteral("Plan view tree: a view was not moved: ") + error);
        return false;
    }
    RefreshViewTree();
    return true;
}

void PlanViewTreeToolBoxForm::TreeView_MouseMove(Qt::MouseButtons buttons, const QPoint& /*at*/) {
    if (!(buttons & Qt::LeftButton))
        return;
    m_dragging = true;
    QTreeWidgetItem* selected = m_tree->currentItem();
    if (selected && m_pressTime.isValid() && m_pressTime.elapsed() > 200 && beginDrag) {
        m_pressTime.invalidate(); // one drag per press
        beginDrag(selected);
    }
}

bool PlanViewTreeToolBoxForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_tree->viewport())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(event);
        TreeView_MouseDown(me->button(), me->position().toPoint());
        return me->button() == Qt::RightButton;
    }
    case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(event);
        TreeView_MouseMove(me->buttons(), me->position().toPoint());
        break;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* de = static_cast<QDragMoveEvent*>(event);
        if (!de->mimeData()->hasFormat(QStringLiteral("application/x-lumaroth-view-key")))
            return false;
        // The tree scrolls a line while the pointer is near its top or bottom.
        const int y = de->position().toPoint().y();
        const int edge = pixels(400);
        if (y > m_tree->viewport()->height() - edge)
            m_tree->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        else if (y < edge)
            m_tree->verticalScrollBar()->triggerAction(QAbstractSlider::SliderSingleStepSub);
        de->setDropAction(Qt::MoveAction);
        de->accept();
        return true;
    }
    case QEvent::Drop: {
        auto* de = static_cast<QDropEvent*>(event);
        if (!de->mimeData()->hasFormat(QStringLiteral("application/x-lumaroth-view-key")))
            return false;
        QTreeWidgetItem* source =
            node(QString::fromUtf8(de->mimeData()->data(QStringLiteral("application/x-lumaroth-view-key"))));
        QTreeWidgetItem* target = m_tree->itemAt(de->position().toPoint());
        if (!source || !target)
            m_dragging = false;
        // The rows are moved here and the tree refilled; the view moves nothing itself.
        de->setDropAction(Qt::IgnoreAction);
        de->accept();
        TreeView_DragDrop(source, target);
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}
