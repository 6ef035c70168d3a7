// The step list of the macro editor: selecting, deleting and dragging steps,
// the comments of folders, macros and steps, and the comments column.
#include "core/Station.h"
#include "core/Twips.h"
#include "macros/editor/MacroComments.h"
#include "macros/editor/MacroDetailsLoader.h"
#include "macros/editor/MacroForm.h"
#include "macros/editor/StepEntry.h"

#include <QApplication>
#include <QCheckBox>
#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QFocusEvent>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScrollBar>
#include <QTimer>
#include <QTreeWidget>

namespace {

using design::px;

} // namespace

// Handles the mouse, drag and focus events of the step list and keeps the comment pane matched to
// the selected node or step. Step positions count from 1, as the top-level row plus one, and 0
// stands for no step; an index into m_steps is the position less one. A press selects a row and
// notes its point, a long enough move starts a drag, and the drop queues a move that changes
// m_steps and saves. m_commentOwnerKey and m_commentOwnerStep record whose comment the pane holds,
// with step 0 for the node's own.
int MacroForm::selectedStepPosition() const {
    const QList<QTreeWidgetItem*> selected = macroDetailsTree()->selectedItems();
    if (selected.isEmpty())
        return 0;
    const int row = macroDetailsTree()->indexOfTopLevelItem(selected.first());
    return row < 0 ? 0 : row + 1;
}

void MacroForm::syncCommentPane() {
    QTreeWidgetItem* node = selectedNode();
    const QString key = node ? nodeKey(node) : QString();
    // While the node stays the same the pane is left alone, so a step's comment shown by a press
    // is not replaced by the macro's.
    if (key == m_commentOwnerKey)
        return;
    m_commentOwnerKey = key;
    m_commentOwnerStep = 0;
    if (!node) {
        m_commentsLabel->setText(QString());
        m_commentBox->hide();
        setCommentText(QString());
        return;
    }
    // The leading :: is needed: the form has a method of the same name, which would hide the free
    // function.
    const MacroDetailsView view = ::RefreshMacroDetailsTree(
        m_station.MainDb(), SelectedMacroTreeNode{node->text(0), key, isMacroNode(node)}, nullptr);
    if (!view.error.isEmpty())
        reportError(QStringLiteral("The comment of %1 could not be read").arg(node->text(0)), view.error);
    m_commentsLabel->setText(view.commentsLabel);
    m_commentBox->setVisible(view.commentBoxVisible);
    setCommentText(view.commentText);
}

void MacroForm::setCommentText(const QString& text) {
    // With the box's signals blocked, filling it from code is not reported as an edit.
    const QSignalBlocker block(m_commentBox);
    // The placeholder shows "<no comments>"; it is never the box's text.
    m_commentBox->setPlainText(text == stepentry::kNoComments ? QString() : text);
}

bool MacroForm::stepFilter(QObject* watched, QEvent* event) {
    if (watched == m_commentBox) {
        if (event->type() == QEvent::FocusOut) {
            const Qt::FocusReason reason = static_cast<QFocusEvent*>(event)->reason();
            // Before a press on the step list is handled: the press then
            // selects a step of the list as it is rebuilt.
            if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason)
                MacroCommentsTextBox_LostFocus();
        }
        // The box still has to handle its own focus event, so it is passed on.
        return false;
    }
    if (watched != macroDetailsTree()->viewport())
        return false;
    switch (event->type()) {
    case QEvent::MouseButtonPress:
    case QEvent::MouseButtonDblClick: {
        auto* e = static_cast<QMouseEvent*>(event);
        MacroDetailsTree_MouseDown(e->button(), e->position().toPoint());
        // Returning true keeps the press from the tree, so its built-in selecting and dragging do
        // not run beside the form's own.
        return true;
    }
    case QEvent::MouseMove: {
        auto* e = static_cast<QMouseEvent*>(event);
        MacroDetailsTree_MouseMove(e->buttons(), e->position().toPoint());
        return true;
    }
    case QEvent::MouseButtonRelease: {
        m_stepPressed = false;
        QTreeWidgetItem* node =
            macroDetailsTree()->itemAt(static_cast<QMouseEvent*>(event)->position().toPoint());
        // An empty spot gives 0, and so would a nested item, because indexOfTopLevelItem returns
        // -1 for it.
        m_stepDropHighlight = node ? macroDetailsTree()->indexOfTopLevelItem(node) + 1 : 0;
        return true;
    }
    case QEvent::DragEnter:
    case QEvent::DragMove: {
        auto* e = static_cast<QDragMoveEvent*>(event);
        // Only steps of this list are taken.
        if (!e->mimeData() || !e->mimeData()->hasFormat(kStepMime)) {
            e->ignore();
            return true;
        }
        const QPoint pos = e->position().toPoint();
        const int margin = px(500);
        const int height = macroDetailsTree()->viewport()->height();
        // Near the bottom edge gives 1, near the top -1, and between them 0. In a viewport 400
        // high with a margin of 33, y = 380 lies beyond 367 and scrolls down, while y = 20 scrolls
        // up. In a very low viewport the two zones overlap and the bottom one wins, being tested
        // first.
        m_stepScrollDirection = pos.y() > height - margin ? 1 : pos.y() < margin ? -1 : 0;
        if (m_stepScrollDirection != 0 && !m_stepScrollTimer->isActive())
            m_stepScrollTimer->start();
        else if (m_stepScrollDirection == 0)
            m_stepScrollTimer->stop();
        if (m_dragActive) {
            QTreeWidgetItem* node = macroDetailsTree()->itemAt(pos);
            m_stepDropHighlight = node ? macroDetailsTree()->indexOfTopLevelItem(node) + 1 : 0;
        }
        e->acceptProposedAction();
        return true;
    }
    case QEvent::DragLeave:
        m_stepScrollTimer->stop();
        return true;
    case QEvent::Drop: {
        auto* e = static_cast<QDropEvent*>(event);
        m_stepScrollTimer->stop();
        if (!e->mimeData() || !e->mimeData()->hasFormat(kStepMime)) {
            e->ignore();
            return true;
        }
        e->acceptProposedAction();
        QTreeWidgetItem* node = macroDetailsTree()->itemAt(e->position().toPoint());
        // Worked out now and kept as a number, since an item pointer would not outlive the
        // rebuild.
        const int target = node ? macroDetailsTree()->indexOfTopLevelItem(node) + 1 : 0;
        // After this event: the drop rebuilds the list that delivers it.
        QTimer::singleShot(0, this, [this, target] { MacroDetailsTree_DragDrop(target); });
        return true;
    }
    default:
        return false;
    }
}

// The filter swallows the press, so the current row, the marks and the start of a drag are all set
// here.
void MacroForm::MacroDetailsTree_MouseDown(Qt::MouseButton button, const QPoint& pos) {
    QTreeWidget* details = macroDetailsTree();
    // This also takes the mark off a running macro's step.
    for (int i = 0; i < details->topLevelItemCount(); ++i)
        details->topLevelItem(i)->setBackground(0, QBrush());
    // Cleared before the hit test, so a press on empty space cannot lead to a drag.
    m_stepPressed = false;
    QTreeWidgetItem* node = details->itemAt(pos);
    if (!node) {
        // New steps are then appended.
        details->clearSelection();
        details->setCurrentItem(nullptr);
        return;
    }
    details->setCurrentItem(node);
    m_stepPressed = button == Qt::LeftButton;
    m_stepPressPos = pos;
    const int position = details->indexOfTopLevelItem(node) + 1;
    for (int i = 0; i < m_commentsTree->topLevelItemCount(); ++i)
        m_commentsTree->topLevelItem(i)->setBackground(0, QBrush());
    // The comments list pairs with the steps by row; topLevelItem gives null when it has no such
    // row.
    if (QTreeWidgetItem* comment = m_commentsTree->topLevelItem(position - 1)) {
        m_commentsTree->setCurrentItem(comment);
        comment->setBackground(0, pressedColour());
    }
    node->setBackground(0, pressedColour());

    // The row is already selected by now, which is what the menu's Delete reads. A right press
    // leaves the comment pane as it was.
    if (button == Qt::RightButton) {
        m_detailsMenu->popup(details->viewport()->mapToGlobal(pos));
        return;
    }
    // The step is one of the shown macro's, whichever node is selected.
    QTreeWidgetItem* macro = shownNode();
    if (button != Qt::LeftButton || !isMacroNode(macro))
        return;
    QString error;
    const std::optional<QString> comment =
        macrocomments::stepComment(m_station.MainDb(), macro->text(0), position, &error);
    if (!error.isEmpty())
        reportError(QStringLiteral("The comment of step %1 could not be read").arg(position), error);
    if (!comment)
        return;
    m_commentsLabel->setText(QStringLiteral("Code Comments for Line %1").arg(position));
    m_commentBox->show();
    // Showing the comment is not writing it.
    setCommentText(*comment);
    // The owner is recorded only once the step's comment is in the box; after a failed read the
    // pane keeps its old text and its old owner.
    m_commentOwnerKey = nodeKey(macro);
    m_commentOwnerStep = position;
}

void MacroForm::MacroDetailsTree_MouseMove(Qt::MouseButtons buttons, const QPoint& pos) {
    if (!(buttons & Qt::LeftButton) || !m_stepPressed || selectedStepPosition() == 0)
        return;
    // The distance is across plus down: with a limit of 10, a move of 6 right and 5 down makes 11
    // and starts the drag.
    if ((pos - m_stepPressPos).manhattanLength() < QApplication::startDragDistance())
        return;
    // Cleared before the drag starts, because drag->exec runs its own event loop and a further
    // move must not start a second drag.
    m_stepPressed = false;
    m_dragActive = true;
    startStepDrag();
}

void MacroForm::startStepDrag() {
    auto* mime = new QMimeData;
    // The position travels as decimal text, 3 as "3". The drop handler checks only that the format
    // is there and takes the moved step from the selection.
    mime->setData(kStepMime, QByteArray::number(selectedStepPosition()));
    if (m_stepDragRunner) {
        m_stepDragRunner(mime);
        return;
    }
    // The drag object takes over the mime data, and Qt deletes the drag when it is done, so
    // neither is deleted here.
    auto* drag = new QDrag(macroDetailsTree());
    drag->setMimeData(mime);
    drag->setPixmap(QApplication::windowIcon().pixmap(16, 16));
    drag->exec(Qt::MoveAction);
}

void MacroForm::stepScrollStep() {
    // Direction 0 means the pointer has left both edge zones, so the timer stops itself.
    if (m_stepScrollDirection == 0) {
        m_stepScrollTimer->stop();
        return;
    }
    macroDetailsTree()->verticalScrollBar()->triggerAction(m_stepScrollDirection > 0
                                                               ? QAbstractSlider::SliderSingleStepAdd
                                                               : QAbstractSlider::SliderSingleStepSub);
}

void MacroForm::MacroDetailsTree_DragDrop(int toPosition) {
    const int selected = selectedStepPosition();
    if (selected == 0)
        return;
    // 0 means the drop hit no row: the order stays as it is.
    if (toPosition == 0) {
        m_stepDropHighlight = 0;
        m_dragActive = false;
        return;
    }
    if (toPosition == selected)
        return;
    // Positions become indices here: dragging step 2 onto step 5 calls moveStep with 1 and 4. If
    // it answers false, nothing is saved.
    if (!stepentry::moveStep(m_steps, selected - 1, toPosition - 1))
        return;
    saveAndRefresh();
}

void MacroForm::DeleteMacroDetailMenuItem_Click() {
    const int position = selectedStepPosition();
    // The position comes from the tree and the steps from m_steps, so the upper bound is checked
    // before the two are used together.
    if (position == 0 || position > m_steps.size())
        return;
    m_steps.removeAt(position - 1);
    saveAndRefresh();
}

void MacroForm::CommentsCheck_Click() {
    const bool shown = m_commentsCheck->isChecked();
    m_commentsTree->setVisible(shown);
    m_blankingTree->setVisible(shown);
}

void MacroForm::MacroCommentsTextBox_LostFocus() {
    RefreshMacroDetailsTree();
}

void MacroForm::syncCommentsScroll() {
    // The row at the top of the step list is found by the point just inside its corner. An empty
    // list gives no valid index, and row 0 is used.
    const QModelIndex top = macroDetailsTree()->indexAt(QPoint(1, 1));
    if (QTreeWidgetItem* item = m_commentsTree->topLevelItem(top.isValid() ? top.row() : 0))
        m_commentsTree->scrollToItem(item, QAbstractItemView::PositionAtTop);
}
