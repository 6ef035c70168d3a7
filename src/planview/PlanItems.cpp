#include "planview/PlanItems.h"

#include "core/LiteralText.h"
#include "planview/PictureDrawer.h"
#include "planview/PlanGeometry.h"

#include <QFileInfo>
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
    QToolTip::showText(event->screenPos(), literal::tip(text), event->widget());
    event->accept();
}

PlanIcons::PlanIcons(PictureDrawer& drawer, QObject* parent) : QObject(parent), m_drawer(drawer) {}

void PlanIcons::ask(const QString& path, Entry& entry) {
    const QFileInfo info(path);
    entry.size = info.size();
    entry.modified = info.lastModified();
    entry.checkFile = false;
    entry.ticket =
        m_drawer.draw(path, planpicture::Kind::Icon, this, [this, path](const planpicture::Read& drawn) {
            auto it = m_entries.find(path);
            if (it == m_entries.end())
                return;
            Entry& e = it.value();
            e.ticket = 0;
            if (!drawn.ok()) {
                e.bad = true;
                e.pixmap = QPixmap();
                emit refused(path, drawn.error);
                return;
            }
            const QSize size = drawn.naturalSize.toSize();
            QPixmap pixmap(size);
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            PlanPicture picture;
            picture.set(drawn);
            picture.paint(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
            painter.end();
            e.bad = false;
            e.pixmap = pixmap;
            emit arrived(path);
        });
}

std::optional<QPixmap> PlanIcons::icon(const QString& path) {
    auto it = m_entries.find(path);
    if (it == m_entries.end()) {
        it = m_entries.insert(path, Entry());
        ask(path, it.value());
        return std::nullopt;
    }
    Entry& e = it.value();
    if (e.checkFile && e.ticket == 0) {
        const QFileInfo info(path);
        if (info.size() != e.size || info.lastModified() != e.modified)
            ask(path, e);
        else
            e.checkFile = false;
    }
    if (e.pixmap.isNull() && !e.bad && e.ticket == 0)
        ask(path, e); // dropped before it was drawn
    if (e.pixmap.isNull())
        return std::nullopt;
    return e.pixmap;
}

void PlanIcons::clear() {
    for (Entry& e : m_entries)
        e.checkFile = true;
}

void PlanIcons::dropPending() {
    for (Entry& e : m_entries) {
        if (e.ticket != 0) {
            m_drawer.drop(e.ticket);
            e.ticket = 0;
        }
    }
}

int PlanIcons::drawing() const {
    int n = 0;
    for (const Entry& e : m_entries)
        n += e.ticket != 0 ? 1 : 0;
    return n;
}
