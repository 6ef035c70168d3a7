// The plan window's scene and its items: the indicators' elements, the mouse
// on the picture and on the indicators (rubber band, drag and drop), the
// arrow keys that move an indicator and the blink of a new one.
#include "planview/PlanIcons.h"
#include "planview/PlanItems.h"
#include "planview/PlanViewForm.h"

#include <QCursor>
#include <QGraphicsView>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QRubberBand>

#include <cmath>

// Finds the element for n, or makes it as a copy of element 0, the template, taking size,
// position, form, fill and border width from it. Both new items start hidden, so a caller has to
// place and show them. Element 0 must exist already: at(0) throws when it does not.
PlanViewForm::Element* PlanViewForm::ensureElement(int n) {
    auto it = m_elements.find(n);
    if (it != m_elements.end())
        return &it->second;
    const Element& t = m_elements.at(0);
    Element e;
    e.image = new IndicatorImageItem();
    e.image->setSize(t.image->size());
    e.image->setPos(t.image->pos());
    e.image->setVisible(false);
    e.shape = new IndicatorShapeItem();
    e.shape->setSize(t.shape->size());
    e.shape->setLook(t.shape->form(), t.shape->fillColour());
    e.shape->setBorderWidth(t.shape->borderWidth());
    e.shape->setPos(t.shape->pos());
    e.shape->setVisible(false);
    // addItem hands ownership of both items to the scene, so dropping the map entry later does not
    // delete them. With equal z values the shape lies above its image, as it is added second.
    m_scene->addItem(e.image);
    m_scene->addItem(e.shape);
    return &(m_elements[n] = e);
}

// Clears the indicators but keeps the template, whose items go back to the origin because
// ensureElement copies their position into new elements.
void PlanViewForm::removeIndicators() {
    m_icons->forgetAll();
    Element& t = m_elements.at(0);
    t.image->setPos(0, 0);
    t.shape->setPos(0, 0);
    // Out of the arrays at once, and hidden; deleted by the placing that
    // follows, as a large picture's take longer than a turn of the event
    // loop may.
    for (auto it = std::next(m_elements.begin()); it != m_elements.end(); ++it) {
        it->second.image->setVisible(false);
        it->second.shape->setVisible(false);
        // The pointers must be kept before the erase below drops them, since the items stay in the
        // scene. Hiding them keeps indicatorAt from stopping at an item that no longer belongs to
        // any element.
        m_removed.push_back(it->second);
    }
    // Skipping the first entry spares the template, which relies on key 0 sorting first in the
    // map.
    m_elements.erase(std::next(m_elements.begin()), m_elements.end());
}

// Gives null for an unknown number, while 0 gives the template's image.
IndicatorImageItem* PlanViewForm::Indicator(int n) const {
    auto it = m_elements.find(n);
    return it == m_elements.end() ? nullptr : it->second.image;
}

IndicatorShapeItem* PlanViewForm::IndicatorShape(int n) const {
    auto it = m_elements.find(n);
    return it == m_elements.end() ? nullptr : it->second.shape;
}

QList<int> PlanViewForm::indicatorIndexes() const {
    QList<int> out;
    for (const auto& [n, e] : m_elements)
        if (n != 0)
            out.append(n);
    return out;
}

// Walks the items under the point from the top down and lets the first one that counts decide.
// Anything that belongs to no indicator, such as the picture, gives 0, so an indicator beneath it
// is not found. With indicator 5 lying over 7, the result is 5, but 7 when 5 is ignored.
int PlanViewForm::indicatorAt(const QPoint& viewportPoint, int ignored) const {
    for (QGraphicsItem* item : m_portalFrame->items(viewportPoint)) {
        if (item == m_dim || !item->isVisible())
            continue;
        int found = 0;
        for (const auto& [n, e] : m_elements) {
            if (n != 0 && (item == e.image || item == e.shape))
                found = n;
        }
        if (found != 0 && found == ignored)
            continue; // the dragged indicator (and the shape it left behind)
        return found;
    }
    return 0;
}

// Turns raw events into calls of the handlers below; returning true keeps the event from the
// widget itself. On the picture's viewport a press sets m_dragIndex or m_banding, and the later
// move and release are read by those two.
bool PlanViewForm::eventFilter(QObject* watched, QEvent* event) {
    if (m_portalFrame && watched == m_portalFrame->viewport()) {
        auto onPicture = [this](const QPoint& at) {
            for (QGraphicsItem* item : m_portalFrame->items(at)) {
                if (item == m_dim)
                    continue; // the fade layer lets the mouse through
                return item == m_cad;
            }
            return false;
        };
        switch (event->type()) {
        case QEvent::MouseButtonPress: {
            auto* me = static_cast<QMouseEvent*>(event);
            // Indicators are tried before the picture they lie on, otherwise a press on one would
            // start a band.
            if (const int n = indicatorAt(me->position().toPoint())) {
                const QPointF at = m_portalFrame->mapToScene(me->position().toPoint());
                // The offset runs from the image's position to the press, in scene units: an image
                // at (100, 200) pressed at (130, 210) gives (30, 10).
                Indicator_MouseDown(n, me->button(), at - m_elements.at(n).image->pos());
                return true;
            }
            if (onPicture(me->position().toPoint())) {
                CADImage_MouseDown(me->button(), me->position() * plangeom::kTwipsPerPixel);
                return true;
            }
            break;
        }
        case QEvent::MouseButtonDblClick: {
            auto* me = static_cast<QMouseEvent*>(event);
            if (const int n = indicatorAt(me->position().toPoint());
                n != 0 && me->button() == Qt::LeftButton) {
                Indicator_DblClick(n);
                return true;
            }
            break;
        }
        case QEvent::MouseMove: {
            auto* me = static_cast<QMouseEvent*>(event);
            // A dragged indicator does not follow the mouse: without a band, moves go on to the
            // base class.
            if (m_banding) {
                CADImage_MouseMove(me->buttons(), me->position() * plangeom::kTwipsPerPixel);
                return true;
            }
            break;
        }
        case QEvent::MouseButtonRelease: {
            auto* me = static_cast<QMouseEvent*>(event);
            if (m_dragIndex != 0) {
                const int n = m_dragIndex;
                // Cleared before the drop is judged, so the drag is over whichever way the checks
                // below turn out.
                m_dragIndex = 0;
                // Only a drop on the picture itself places the indicator.
                const QPoint at = me->position().toPoint();
                const auto e = m_elements.find(n);
                // The element is looked up again, as the indicators may have been removed since
                // the press. A drop on another indicator places nothing.
                if (e != m_elements.end() && indicatorAt(at, n) == 0) {
                    bool picture = false;
                    for (QGraphicsItem* item : m_portalFrame->items(at)) {
                        if (item == m_dim || item == e->second.image || item == e->second.shape ||
                            !item->isVisible())
                            continue;
                        picture = item == m_cad;
                        break;
                    }
                    // The handler takes a point relative to the picture, hence the subtraction; it
                    // adds the picture's position back.
                    if (picture)
                        CADImage_DragDrop(n, m_portalFrame->mapToScene(at) - m_cad->pos());
                }
                return true;
            }
            if (m_banding) {
                CADImage_MouseUp(me->button(), me->position() * plangeom::kTwipsPerPixel);
                return true;
            }
            break;
        }
        default:
            break;
        }
    } else if (watched == m_selectedTextbox && event->type() == QEvent::KeyPress) {
        auto* ke = static_cast<QKeyEvent*>(event);
        IndicatorSelectedTextbox_KeyDown(ke->key(), ke->modifiers());
        // Consuming each key press keeps typed characters out of the box, whose text is the number
        // of the indicator to move.
        return true;
    } else if (watched == centralWidget() && event->type() == QEvent::MouseButtonRelease) {
        // Form_MouseUp: a release on the window's own surface, outside the
        // frames, re-places the indicators.
        const QPoint at = static_cast<QMouseEvent*>(event)->position().toPoint();
        if (!m_containingFrame->geometry().contains(at))
            m_resizeTimer.start();
    }
    return QMainWindow::eventFilter(watched, event);
}

// The left button starts an empty band with both corners on the press. The right button stores the
// point, in whole twips, before the menu opens, because popup returns without waiting for a
// choice.
void PlanViewForm::CADImage_MouseDown(Qt::MouseButton button, QPointF twips) {
    if (button == Qt::LeftButton) {
        m_focusRect.left = m_focusRect.right = plangeom::toPixels(twips.x());
        m_focusRect.top = m_focusRect.bottom = plangeom::toPixels(twips.y());
        m_banding = true;
        m_rubberBand->setGeometry(QRect(m_focusRect.left, m_focusRect.top, 0, 0));
        m_rubberBand->show();
    } else if (button == Qt::RightButton) {
        m_rightClickPoint = QPointF(std::nearbyint(twips.x()), std::nearbyint(twips.y()));
        m_rightmouseonCAD->popup(QCursor::pos());
    }
}

void PlanViewForm::CADImage_MouseMove(Qt::MouseButtons buttons, QPointF twips) {
    if (!(buttons & Qt::LeftButton) || !m_banding || m_bandMoving)
        return;
    // Guards against re-entry: a move delivered while setGeometry is at work is dropped.
    m_bandMoving = true;
    m_focusRect.right = plangeom::toPixels(twips.x());
    m_focusRect.bottom = plangeom::toPixels(twips.y());
    // Normalized for display, so a band drawn up or to the left still shows. m_focusRect keeps the
    // direction of the drag and goes to bandZoom that way.
    m_rubberBand->setGeometry(
        QRect(QPoint(m_focusRect.left, m_focusRect.top), QPoint(m_focusRect.right, m_focusRect.bottom))
            .normalized());
    m_bandMoving = false;
}

void PlanViewForm::CADImage_MouseUp(Qt::MouseButton button, QPointF twips) {
    Q_UNUSED(twips);
    // Only the release of a band begun on the picture zooms: a right-button
    // release after the picture's menu has no band of its own.
    if (button != Qt::LeftButton || !m_banding)
        return;
    m_banding = false;
    m_rubberBand->hide();
    // The band ends where the last move left it; the release point is not used. Without a result
    // the picture keeps its rectangle.
    const std::optional<QRectF> r = plangeom::bandZoom(m_cad->rect(), m_portal, m_focusRect);
    if (!r)
        return;
    m_cad->setVisible(false);
    m_cad->setRect(*r);
    m_cad->setVisible(true);
    // The indicators follow the picture in slices; the picture shows once they are placed.
    GetIndicators();
}

void PlanViewForm::Indicator_MouseDown(int Index, Qt::MouseButton button, QPointF offset) {
    if (locked())
        return;
    auto it = m_elements.find(Index);
    if (Index < 1 || it == m_elements.end())
        return;
    // The number in the box, together with the focus, is what makes the arrow keys act on this
    // indicator.
    m_selectedTextbox->setText(QString::number(Index));
    m_selectedTextbox->setFocus();
    if (button == Qt::RightButton) {
        SelectedIndicator = qint16(Index);
        m_rightMouseonIndicator->popup(QCursor::pos());
    } else if (button == Qt::LeftButton) {
        // Brings the image's origin to the pressed point: with the offset (30, 10), an image at
        // (100, 200) goes to (130, 210).
        it->second.image->setPos(it->second.image->pos() + offset);
        m_dragIndex = Index;
    }
}

void PlanViewForm::CADImage_DragDrop(int Index, QPointF onPicture) {
    auto it = m_elements.find(Index);
    if (Index < 1 || it == m_elements.end())
        return;
    it->second.image->setPos(onPicture + m_cad->pos());
    SaveIndicatorPosition(Index);
}

// Moves the indicator named in the box by 10 scene units, or by 100 with Shift, Ctrl or Alt held.
// Other keys move and save nothing, but still bring the shape to the image and show it.
void PlanViewForm::IndicatorSelectedTextbox_KeyDown(int key, Qt::KeyboardModifiers modifiers) {
    const double step =
        (modifiers & (Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier)) ? 100.0 : 10.0;
    bool ok = false;
    const int n = int(std::nearbyint(m_selectedTextbox->text().toDouble(&ok)));
    // Before any indicator was pressed the box names the template, which is no indicator.
    if (!ok || n < 1)
        return;
    auto it = m_elements.find(n);
    if (it == m_elements.end())
        return;
    Element& e = it->second;
    e.shape->setVisible(false);
    QPointF p = e.image->pos();
    bool arrow = true;
    switch (key) {
    case Qt::Key_Right:
        p.rx() += step;
        break;
    case Qt::Key_Left:
        p.rx() -= step;
        break;
    case Qt::Key_Up:
        p.ry() -= step;
        break;
    case Qt::Key_Down:
        p.ry() += step;
        break;
    default:
        arrow = false;
        break;
    }
    if (arrow) {
        e.image->setPos(p);
        // Saved at each arrow press, so a key held down writes once per repeat.
        SaveIndicatorPosition(n);
    }
    e.shape->setPos(e.image->pos());
    e.shape->setVisible(true);
}

// Two ticks flip the visibility twice, which leaves both items as they were. A visible image with
// a hidden shape swaps to the shape at the first tick and back at the second. The element is
// looked up at each tick, as it may be gone by then.
void PlanViewForm::FlashnewIconTimer_Timer() {
    ++m_blinkTicks;
    if (Element* e = m_elements.count(SelectedIndicator) ? &m_elements.at(SelectedIndicator) : nullptr;
        e && SelectedIndicator != 0) {
        e->image->setVisible(!e->image->isVisible());
        e->shape->setVisible(!e->shape->isVisible());
    }
    if (m_blinkTicks >= 2) {
        m_flashnewIconTimer.stop();
        m_blinkTicks = 0;
    }
}
