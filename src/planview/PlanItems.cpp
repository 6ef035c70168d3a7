/*
 * Paints the layers of the plan and finds the tool tip under the mouse. The setters store a size
 * or a look; the paint methods run later, when the scene calls them, and work from what was
 * stored. The bounding boxes are built from m_size, so prepareGeometryChange() has to come before
 * a new size, or the scene's index keeps the item's old place.
 */
#include "planview/PlanItems.h"

#include "core/LiteralText.h"
#include "planview/PlanGeometry.h"
#include "planview/PlanIcons.h"

#include <QGraphicsSceneHelpEvent>
#include <QPainter>
#include <QStyleOptionGraphicsItem>
#include <QToolTip>

QColor colourOfValue(qint64 v) {
    // The masks drop higher bits and keep each channel within 0 to 255: 0x0000FF gives red,
    // 0xFFC0C0 gives (192, 192, 255).
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

CadImageItem::CadImageItem() {
    setZValue(0);
}

void CadImageItem::setRect(const QRectF& r) {
    prepareGeometryChange();
    setPos(r.topLeft());
    m_size = r.size();
    update();
}

void CadImageItem::clearPicture() {
    m_picture.clear();
    update();
}

QRectF CadImageItem::boundingRect() const {
    // A negative width or height still gives the scene a proper box; paint() hands on the size as
    // it is.
    return QRectF(QPointF(0, 0), m_size).normalized();
}

void CadImageItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    m_picture.paint(painter, QRectF(QPointF(0, 0), m_size));
}

DimItem::DimItem() = default;

void DimItem::setRect(const QRectF& r) {
    prepareGeometryChange();
    setPos(r.topLeft());
    m_size = r.size();
}

QRectF DimItem::boundingRect() const {
    return QRectF(QPointF(0, 0), m_size);
}

void DimItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    // The colour is or-ed into the pixels below: the drawing comes out lighter
    // and bluish, and its lines stay where they are.
    painter->save();
    // With the default colour a black pixel becomes (192, 192, 255), while a white one has every
    // bit set already and stays white.
    painter->setCompositionMode(QPainter::RasterOp_SourceOrDestination);
    painter->fillRect(boundingRect(), m_colour);
    painter->restore();
}

IndicatorImageItem::IndicatorImageItem() {
    // The part being painted is told: a large icon paints only that.
    setFlag(ItemUsesExtendedStyleOption);
}

void IndicatorImageItem::setSize(const QSizeF& s) {
    prepareGeometryChange();
    m_size = s;
}

void IndicatorImageItem::clearIcon() {
    if (m_icon.isNull() && m_stretch)
        return;
    // The size stays as the last icon left it until setSize() is called.
    m_icon = QImage();
    m_stretch = true;
    update();
}

void IndicatorImageItem::showIcon(const QImage& icon, const QString& path, PlanIcons* icons) {
    // Stored before the early return, since the same pixels may come under another path and
    // paint() looks the icon up by path. `icons` is not owned and has to outlive the painting.
    m_path = path;
    m_icons = icons;
    if (!m_stretch && m_icon.cacheKey() == icon.cacheKey())
        return;
    m_icon = icon;
    m_stretch = false;
    setSize(QSizeF(plangeom::toTwips(icon.width()), plangeom::toTwips(icon.height())));
    update();
}

QRectF IndicatorImageItem::boundingRect() const {
    return QRectF(QPointF(0, 0), m_size);
}

void IndicatorImageItem::paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget*) {
    if (m_icon.isNull())
        return;
    // Item to the device's own pixels, the screen's scale included.
    const QTransform toDevice = painter->combinedTransform();
    // Under rotation or shear the icon has no upright pixel rectangle to fill, so the painter's
    // own transform places it.
    if (toDevice.type() > QTransform::TxScale) {
        painter->drawImage(boundingRect(), m_icon, QRectF(m_icon.rect()));
        return;
    }
    const QRectF shownAt = toDevice.mapRect(boundingRect());
    // The size is rounded by itself, not taken from rounded edges, so it does not change as the
    // icon is panned: one 32.4 wide is always 32, where edges at 10.2 and 42.6 would give 33.
    const QRect target(QPoint(qRound(shownAt.left()), qRound(shownAt.top())),
                       QSize(qRound(shownAt.width()), qRound(shownAt.height())));
    if (target.isEmpty())
        return;
    const QImage image = m_icons && !m_path.isEmpty() ? m_icons->atSize(m_path, target.size()) : QImage();
    const QImage& shown = image.isNull() ? m_icon : image;
    painter->save();
    // Pixels onto pixels: no transform is left but the device's own place.
    const qreal ratio = painter->device()->devicePixelRatio();
    painter->setViewTransformEnabled(false);
    // `target` already counts the device's ratio, which the painter applies once more: at a ratio
    // of 2 the scale of 0.5 cancels it.
    painter->setWorldTransform(QTransform::fromScale(1 / ratio, 1 / ratio));
    if (shown.size() != target.size()) {
        // No room for an image at this size: this one is scaled as it is painted.
        painter->drawImage(QRectF(target), shown);
    } else {
        // Counted in the image's own pixels: with `target` at (100, 50), an exposed area at (120,
        // 60) starts at (20, 10) in the image. Rounding outwards takes in the pixels that are only
        // partly exposed.
        QRect part = shown.rect();
        if (option)
            part &= toDevice.mapRect(option->exposedRect).toAlignedRect().translated(-target.topLeft());
        if (!part.isEmpty())
            painter->drawImage(target.topLeft() + part.topLeft(), shown, part);
    }
    painter->restore();
}

IndicatorShapeItem::IndicatorShapeItem() = default;

void IndicatorShapeItem::setSize(const QSizeF& s) {
    prepareGeometryChange();
    m_size = s;
}

bool IndicatorShapeItem::setLook(Form form, qint64 fillColour) {
    if (form == m_form && fillColour == m_fill)
        return false;
    m_form = form;
    m_fill = fillColour;
    update();
    return true;
}

void IndicatorShapeItem::setBorderWidth(int pixels) {
    if (pixels == m_border)
        return;
    // The border grows inwards, so the bounding box does not depend on it and a repaint is enough.
    m_border = pixels;
    update();
}

QRectF IndicatorShapeItem::boundingRect() const {
    return QRectF(QPointF(0, 0), m_size);
}

void IndicatorShapeItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    // The border lies inside the mark, as a shape control draws it.
    QPen pen(Qt::black);
    pen.setCosmetic(true);
    pen.setWidth(m_border);
    painter->setPen(pen);
    painter->setBrush(colourOfValue(m_fill));
    painter->setRenderHint(QPainter::Antialiasing, m_form == Circle || m_form == Oval);
    // A pen lies half on each side of its outline, so each side moves in by half the border: 2
    // pixels' worth of twips for a width of 4.
    const double inset = plangeom::toTwips(m_border) / 2;
    QRectF r = boundingRect().adjusted(inset, inset, -inset, -inset);
    if (m_form == Square || m_form == Circle) {
        // The shorter side counts, centred: 300 by 200 gives a side of 200 starting at x = 50.
        const double side = std::min(r.width(), r.height());
        r = QRectF(r.center().x() - side / 2, r.center().y() - side / 2, side, side);
    }
    if (m_form == Circle || m_form == Oval)
        painter->drawEllipse(r);
    else
        painter->drawRect(r);
}

QString PlanScene::tipAt(const QPointF& scenePos) const {
    // The marks lie above their images and carry no tip of their own: the
    // first shown indicator image under the point speaks for both.
    for (QGraphicsItem* item : items(scenePos)) {
        // items() lists the topmost first. The search ends at the first indicator image even if
        // its tip is empty, so one below it never answers.
        if (item->isVisible() && item->type() == IndicatorImageItem::Type)
            return static_cast<IndicatorImageItem*>(item)->tip();
    }
    return QString();
}

void PlanScene::helpEvent(QGraphicsSceneHelpEvent* event) {
    const QString text = tipAt(event->scenePos());
    if (text.isEmpty()) {
        QToolTip::hideText();
        event->ignore();
        return;
    }
    QToolTip::showText(event->screenPos(), literal::tip(text), event->widget());
    event->accept();
}
