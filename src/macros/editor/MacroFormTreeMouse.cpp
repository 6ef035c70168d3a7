// The mouse on the macro editor's tree: pressing selects and opens the
// right-button menu, a held press drags a node, and a drag near an edge scrolls.
#include "core/Twips.h"
#include "macros/editor/MacroForm.h"

#include <QDrag>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QTimer>
#include <QTreeWidget>

namespace {

using design::px;

} // namespace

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
    selectPressedNode(node, button);
    node->setBackground(0, pressedColour());
    m_commentBox->show();
    if (button == Qt::LeftButton)
        RefreshMacroDetailsTree();
    else if (button == Qt::RightButton)
        (isMacroNode(node) ? m_macroMenu : m_folderMenu)->popup(macroTree()->viewport()->mapToGlobal(pos));
}

void MacroForm::selectPressedNode(QTreeWidgetItem* node, Qt::MouseButton button) {
    QTreeWidget* tree = macroTree();
    // A node made current is scrolled into sight at once. Under a press that
    // moves another node under the pointer, and the view's own handling of
    // the same press would then select that one: a press on a row half in
    // sight would show one macro and select the next. The view brings the
    // pressed node into sight itself once the press is through.
    const QScopedValueRollback pressing(m_pressButton, button);
    const bool autoScroll = tree->hasAutoScroll();
    tree->setAutoScroll(false);
    tree->setCurrentItem(node);
    tree->setAutoScroll(autoScroll);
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
