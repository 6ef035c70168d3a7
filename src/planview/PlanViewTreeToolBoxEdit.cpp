// Editing the tree of saved views: adding, renaming, deleting and moving
// views by drag and drop, and the mouse on the tree that starts them.
#include "core/DisplayTexts.h"
#include "core/Station.h"
#include "core/ui/WidgetMessageBox.h"
#include "planview/PlanGeometry.h"
#include "planview/PlanView.h"
#include "planview/PlanViewForm.h"
#include "planview/PlanViewStore.h"
#include "planview/PlanViewTreeToolBoxForm.h"

#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QScrollBar>
#include <QStyle>
#include <QTreeWidget>

namespace {

int pixels(double twips) {
    return plangeom::toPixels(twips);
}

} // namespace

// The row is stored before the node is built, because the node's key comes from the id that
// addView returns. The parent is the current node, its id read back out of its key.
void PlanViewTreeToolBoxForm::AddNew_Click() {
    QTreeWidgetItem* selected = m_tree->currentItem();
    if (!selected)
        return;
    selected->setExpanded(true);
    const qint32 parent = idOfKey(selected->data(0, KeyRole).toString());
    QString error;
    const std::optional<qint32> id = PlanViewStore(m_owner.station().mainDbConnectionName())
                                         .addView(parent, QStringLiteral("New View"), &error);
    // An empty `error` here means the statements ran but the parent had no row, so the message
    // supplies that reason itself.
    if (!id) {
        // A node whose view has gone gets nothing written under it.
        showMessage(this,
                    QStringLiteral("The new view could not be added: ") +
                        (error.isEmpty() ? QStringLiteral("its parent view no longer exists") : error),
                    QMessageBox::Warning);
        return;
    }
    // Each write to an item in the tree emits itemChanged, which the constructor connects to
    // TreeView_AfterLabelEdit. The flag makes that handler return at once, so building the node is
    // not taken for a rename.
    m_settingText = true;
    auto* item = new QTreeWidgetItem(selected);
    const QString key = keyOf(*id);
    item->setText(0, QStringLiteral("New View"));
    item->setData(0, KeyRole, key);
    // LabelRole holds the label as last stored, apart from the shown text, so a refused edit has
    // something to go back to.
    item->setData(0, LabelRole, QStringLiteral("New View"));
    item->setData(0, ImageRole, QStringLiteral("NodeIcon"));
    item->setIcon(0, style()->standardIcon(QStyle::SP_FileIcon));
    item->setFlags(item->flags() | Qt::ItemIsEditable);
    m_settingText = false;
    m_nodes.insert(key, item);
    // Made current before the timer starts, since EditThisNodeTimer_Timer takes no node along and
    // opens the editor on whichever is current 600 ms later.
    m_tree->setCurrentItem(item);
    m_editThisNodeTimer.start();
}

void PlanViewTreeToolBoxForm::EditThisNodeTimer_Timer() {
    m_editThisNodeTimer.stop();
    if (QTreeWidgetItem* selected = m_tree->currentItem())
        m_tree->editItem(selected, 0);
}

// Runs after the editor has already put the new text into the node, so a refusal must write the
// old label back. The name is checked first, then stored, and only then does LabelRole follow.
bool PlanViewTreeToolBoxForm::TreeView_AfterLabelEdit(const QString& NewString) {
    QTreeWidgetItem* selected = m_tree->currentItem();
    if (!selected)
        return false;
    // setText emits itemChanged too; without the flag, restoring a label would come back into this
    // method as another edit.
    auto putBack = [&](const QString& text) {
        m_settingText = true;
        selected->setText(0, text);
        m_settingText = false;
    };
    if (!IsValidName(NewString)) {
        putBack(selected->data(0, LabelRole).toString());
        showMessage(
            this,
            QStringLiteral("Sorry, you can only use Letters and Numbers for names in the tree... names can "
                           "not begin with a numeric..."),
            QMessageBox::Warning);
        return false;
    }
    QString error;
    if (!PlanViewStore(m_owner.station().mainDbConnectionName())
             .renameView(idOfKey(selected->data(0, KeyRole).toString()), NewString, &error)) {
        putBack(selected->data(0, LabelRole).toString());
        showMessage(this, QStringLiteral("The view could not be renamed: ") + error, QMessageBox::Warning);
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
    // nodes() lists the tree from the top down, so only the very first node has index 0. A second
    // view at the top level has a higher index and gets the ordinary question.
    const bool top = nodes().indexOf(selected) == 0;
    // The key, not the node: the tree may be refilled while the question is up.
    const QString key = selected->data(0, KeyRole).toString();
    // Asked before the transaction opens: nothing may run while it is open.
    const QMessageBox::StandardButton answer =
        top ? showMessage(
                  this,
                  QStringLiteral("You about to delete your entire Planview information!\n\nAre you sure?"),
                  QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No,
                  QStringLiteral("Planview - delete all Planview Information!"), QMessageBox::No)
            : showMessage(
                  this,
                  QStringLiteral("You about to delete this View and any subfolders of this View from your "
                                 "project...\n\nAre you sure?"),
                  QMessageBox::Warning, QMessageBox::Yes | QMessageBox::No,
                  QStringLiteral("Planview - delete this View"), QMessageBox::No);
    if (answer != QMessageBox::Yes)
        return;
    QString error;
    // Tests whether there is a result, not its value: a view with nothing below it gives 0 passes,
    // which is a success. Only an empty result means that nothing was deleted.
    if (!PlanViewStore(m_owner.station().mainDbConnectionName()).deleteView(idOfKey(key), &error)) {
        showMessage(this, QStringLiteral("The view could not be deleted: ") + error, QMessageBox::Warning);
        return;
    }
    RefreshViewTree();
    // With the first node gone, Form_Load fills the tree again and shows the first view still
    // there, if any. The zoom comes before SaveView_Click and is skipped when no plan window is
    // open.
    if (top) {
        Form_Load();
        if (m_owner.hasPlanViewForm())
            m_owner.planViewForm()->ZoomtoExtentsMenuItem_Click();
        SaveView_Click();
    }
}

// Called from eventFilter before the tree handles the press, so the node is already current when
// the tree or the menu acts on it.
void PlanViewTreeToolBoxForm::TreeView_MouseDown(Qt::MouseButton button, const QPoint& at) {
    // TreeView_MouseMove measures from here how long the button has been held.
    m_pressTime.start();
    for (QTreeWidgetItem* n : nodes())
        n->setBackground(0, QBrush());
    // Set again by the tree's `pressed` signal, which follows this call when a left press lands on
    // a node. A press on empty space or on a branch's sign leaves it false, and the release then
    // shows no view.
    m_clickPressed = false;
    QTreeWidgetItem* hit = m_tree->itemAt(at);
    if (hit) {
        // Selected where it is: a node made current is scrolled into sight at
        // once, which under a press on a row half in sight would move the
        // next node under the pointer, and the tree's own handling of the
        // same press would select that one.
        const bool autoScroll = m_tree->hasAutoScroll();
        m_tree->setAutoScroll(false);
        m_tree->setCurrentItem(hit);
        m_tree->setAutoScroll(autoScroll);
        hit->setBackground(0, QColor(0xC0, 0xC0, 0xFF));
        if (button == Qt::RightButton)
            m_menu->popup(m_tree->viewport()->mapToGlobal(at));
    } else if (m_tree->topLevelItemCount() > 0) {
        m_tree->topLevelItem(0)->setSelected(false);
    }
}

// True only when the rows were moved. The tree has then been refilled, so `source` and `target`
// point to deleted nodes and must not be used by the caller.
bool PlanViewTreeToolBoxForm::TreeView_DragDrop(QTreeWidgetItem* source, QTreeWidgetItem* target) {
    if (!source || !target)
        return false;
    if (source == target)
        return false;
    // Climbs from the target to the top. Dropping A on its grandchild C visits C, B, then A, and
    // is refused; otherwise A would hang below itself and FillViewTree, which starts at parent 0,
    // would no longer reach it.
    for (QTreeWidgetItem* up = target; up; up = up->parent())
        if (up == source)
            return false; // never into its own subtree
    QString error;
    if (!PlanViewStore(m_owner.station().mainDbConnectionName())
             .moveView(idOfKey(source->data(0, KeyRole).toString()),
                       idOfKey(target->data(0, KeyRole).toString()), &error)) {
        // No error text means that one of the two rows is missing, which is not logged.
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
    // A move 150 ms after the press is still part of a click; one at 201 ms starts the drag.
    if (selected && m_pressTime.isValid() && m_pressTime.elapsed() > 200 && beginDrag) {
        m_pressTime.invalidate(); // one drag per press
        // Cleared before the drag starts, so that no release after it counts as a click.
        m_clickPressed = false;
        // Kept last: the drag runs its own event loop until it ends, and a drop on this tree
        // deletes `selected` along with the other nodes.
        beginDrag(selected);
    }
}

// Returning true keeps an event from the tree; false, or the base class's answer, lets the tree
// handle it as well.
bool PlanViewTreeToolBoxForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched != m_tree->viewport())
        return QWidget::eventFilter(watched, event);
    switch (event->type()) {
    case QEvent::MouseButtonPress: {
        auto* me = static_cast<QMouseEvent*>(event);
        TreeView_MouseDown(me->button(), me->position().toPoint());
        // A right press stops here, its node selected and the menu opened. A left press goes on to
        // the tree, whose `pressed` signal the click depends on.
        return me->button() == Qt::RightButton;
    }
    case QEvent::MouseMove: {
        auto* me = static_cast<QMouseEvent*>(event);
        TreeView_MouseMove(me->buttons(), me->position().toPoint());
        break;
    }
    case QEvent::MouseButtonRelease:
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton && m_clickPressed) {
            m_clickPressed = false;
            TreeView_NodeClick(m_tree->currentItem());
        }
        break;
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        // One cast serves both cases, as QDragEnterEvent derives from QDragMoveEvent.
        auto* de = static_cast<QDragMoveEvent*>(event);
        if (!de->mimeData()->hasFormat(QStringLiteral("application/x-lumaroth-view-key")))
            return false;
        // The tree scrolls a line while the pointer is near its top or bottom.
        const int y = de->position().toPoint().y();
        const int edge = pixels(400);
        // With a viewport 300 high and an edge of 25, y from 276 scrolls down, y up to 24 scrolls
        // up, and 25 to 275 does neither. Each drag event moves one step.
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
        // The drag carries the view's key rather than a pointer, so a tree refilled during the
        // drag cannot leave a stale node here.
        QTreeWidgetItem* source =
            node(QString::fromUtf8(de->mimeData()->data(QStringLiteral("application/x-lumaroth-view-key"))));
        QTreeWidgetItem* target = m_tree->itemAt(de->position().toPoint());
        if (!source || !target)
            m_dragging = false;
        // The rows are moved here and the tree refilled; the view moves nothing itself.
        de->setDropAction(Qt::IgnoreAction);
        de->accept();
        // Takes a null source or target, as from a drop on empty space, and then moves nothing.
        TreeView_DragDrop(source, target);
        return true;
    }
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}
