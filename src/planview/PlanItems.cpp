#include "planview/PlanItems.h"

#include "planview/PlanGeometry.h"

#include <QGraphicsSceneHelpEvent>
#include <QPainter>
#include <QToolTip>

QColor colourOfValue(qint64 v) {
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
    painter->setCompositionMode(QPainter::RasterOp_SourceOrDestination);
    painter->fillRect(boundingRect(), m_colour);
    painter->restore();
}

IndicatorImageItem::IndicatorImageItem() = default;

void IndicatorImageItem::setSize(const QSizeF& s) {
    prepareGeometryChange();
    m_size = s;
}

void IndicatorImageItem::clearIcon() {
    if (m_icon.isNull() && m_stretch)
        return;
    m_icon = QPixmap();
    m_stretch = true;
    update();
}

void IndicatorImageItem::showIcon(const QPixmap& icon) {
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

void IndicatorImageItem::paint(QPainter* painter, const QStyleOptionGraphicsItem*, QWidget*) {
    if (!m_icon.isNull())
        painter->drawPixmap(boundingRect(), m_icon, QRectF(m_icon.rect()));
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
    const double inset = plangeom::toTwips(m_border) / 2;
    QRectF r = boundingRect().adjusted(inset, inset, -inset, -inset);
    if (m_form == Square || m_form == Circle) {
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
    QToolTip::showText(event->screenPos(), text, event->widget());
    event->accept();
}

std::optional<QPixmap> PlanIcons::icon(const QString& path, QStringList* debugLines) {
    auto it = m_icons.constFind(path);
    if (it != m_icons.constEnd())
        return it.value();
    if (m_bad.contains(path))
        return std::nullopt;
    PlanPicture picture;
    QString error;
    if (!picture.load(path, &error)) {
        m_bad.insert(path);
        debugLines->append(QStringLiteral("Plan view icon not loaded, its colour is shown: ") + path +
                           QStringLiteral(" (") + error + QLatin1Char(')'));
        return std::nullopt;
    }
    const QSize size = picture.naturalSize().toSize();
    QPixmap pixmap(size);
    pixmap.fill(Qt::transparent);
    QPainter painter(&pixmap);
    picture.paint(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    painter.end();
    m_icons.insert(path, pixmap);
    return pixmap;
}

void PlanIcons::clear() {
    m_icons.clear();
    m_bad.clear();
}
