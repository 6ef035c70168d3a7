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
    m_icon = QImage();
    m_stretch = true;
    update();
}

void IndicatorImageItem::showIcon(const QImage& icon) {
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
        painter->drawImage(boundingRect(), m_icon, QRectF(m_icon.rect()));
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

namespace {

constexpr qint64 kIconMemoryBytes = qint64(planpicture::kIconMemoryMB) << 20;

} // namespace

PlanIcons::PlanIcons(PictureDrawer& drawer, QObject* parent) : QObject(parent), m_drawer(drawer) {}

void PlanIcons::ask(const QString& path, Entry& entry) {
    const QFileInfo info(path);
    entry.size = info.size();
    entry.modified = info.lastModified();
    entry.checkFile = false;
    // A second try waits until every icon not tried yet has had its turn.
    const PictureDrawer::Turn turn =
        entry.secondTry ? PictureDrawer::Turn::SecondTry : PictureDrawer::Turn::ViewIcon;
    // An icon larger than the room the icons shown leave when its turn comes
    // is not sent: its size is enough.
    entry.ticket = m_drawer.draw(
        path, planpicture::Kind::Icon, turn, this,
        [this, path](const planpicture::Read& drawn) { take(path, drawn); },
        [this, path] { return kIconMemoryBytes - shownBytes(path); });
}

void PlanIcons::take(const QString& path, const planpicture::Read& drawn) {
    auto it = m_entries.find(path);
    if (it == m_entries.end())
        return;
    Entry& e = it.value();
    e.ticket = 0;
    if (!drawn.ok() && drawn.tookTooLong && !e.secondTry) {
        // A drawing before this one, if any, is shown meanwhile.
        e.secondTry = true;
        ask(path, e);
        return;
    }
    e.secondTry = false;
    m_keptBytes -= e.image.sizeInBytes();
    e.image = QImage();
    if (drawn.withoutRoom.isValid()) {
        e.bad = false;
        e.pastBudget = qint64(drawn.withoutRoom.width()) * drawn.withoutRoom.height() * 4;
        emit arrived(path);
        reportPastBudgetSoon();
        return;
    }
    if (!drawn.ok()) {
        e.bad = true;
        emit refused(path, drawn.error);
        reportPastBudgetSoon();
        return;
    }
    e.bad = false;
    const qint64 bytes = drawn.image.sizeInBytes();
    const bool room = makeRoom(bytes, path);
    // Letting others go moves entries about: this one is found again.
    Entry& taken = m_entries[path];
    if (room) {
        taken.pastBudget = 0;
        taken.image = drawn.image;
        m_keptBytes += bytes;
    } else {
        taken.pastBudget = bytes;
    }
    emit arrived(path);
    reportPastBudgetSoon();
}

qint64 PlanIcons::shownBytes(const QString& except) const {
    qint64 bytes = 0;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it)
        if (it.value().shownBy > 0 && it.key() != except)
            bytes += it.value().image.sizeInBytes();
    return bytes;
}

bool PlanIcons::makeRoom(qint64 bytes, const QString& except) {
    if (shownBytes(except) + bytes > kIconMemoryBytes)
        return false;
    while (m_keptBytes + bytes > kIconMemoryBytes) {
        auto oldest = m_entries.end();
        for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
            const Entry& e = it.value();
            if (e.shownBy == 0 && !e.image.isNull() && it.key() != except &&
                (oldest == m_entries.end() || e.lastShown < oldest.value().lastShown))
                oldest = it;
        }
        if (oldest == m_entries.end())
            return false;
        m_keptBytes -= oldest.value().image.sizeInBytes();
        m_entries.erase(oldest); // drawn again when next shown
    }
    return true;
}

std::optional<QImage> PlanIcons::show(int indicator, const QString& path) {
    const QString before = m_shown.value(indicator);
    if (before != path) {
        if (auto old = m_entries.find(before); old != m_entries.end())
            --old.value().shownBy;
        if (path.isEmpty())
            m_shown.remove(indicator);
        else
            m_shown.insert(indicator, path);
    }
    if (path.isEmpty())
        return std::nullopt;
    auto it = m_entries.find(path);
    const bool fresh = it == m_entries.end();
    if (fresh)
        it = m_entries.insert(path, Entry());
    Entry& e = it.value();
    if (before != path)
        ++e.shownBy;
    e.lastShown = ++m_clock;
    if (fresh) {
        ask(path, e);
        return std::nullopt;
    }
    if (e.checkFile && e.ticket == 0) {
        const QFileInfo info(path);
        if (info.size() != e.size || info.lastModified() != e.modified) {
            e.bad = false;
            e.secondTry = false;
            e.pastBudget = 0;
            ask(path, e);
        } else {
            e.checkFile = false;
        }
    }
    if (e.image.isNull() && !e.bad && e.ticket == 0) {
        // Dropped before it was drawn, let go of, or past the budget: past
        // it, asked again only once the icons shown leave room for it.
        if (e.pastBudget == 0 || shownBytes(path) + e.pastBudget <= kIconMemoryBytes)
            ask(path, e);
        else
            reportPastBudgetSoon();
    }
    if (e.image.isNull())
        return std::nullopt;
    return e.image;
}

void PlanIcons::forget(int indicator) {
    show(indicator, QString());
}

void PlanIcons::forgetAll() {
    m_shown.clear();
    for (Entry& e : m_entries)
        e.shownBy = 0;
    m_pastBudgetSaid.clear();
}

std::optional<QImage> PlanIcons::kept(const QString& path) const {
    const auto it = m_entries.constFind(path);
    if (it == m_entries.cend() || it.value().image.isNull())
        return std::nullopt;
    return it.value().image;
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

void PlanIcons::reportPastBudgetSoon() {
    // A whole recolouring asks for its icons first; what did not fit is said once for all.
    if (m_reportScheduled)
        return;
    m_reportScheduled = true;
    QMetaObject::invokeMethod(this, &PlanIcons::reportPastBudget, Qt::QueuedConnection);
}

void PlanIcons::reportPastBudget() {
    m_reportScheduled = false;
    if (drawing() > 0)
        return; // said once the last drawing asked for is done
    int count = 0;
    bool news = false;
    for (auto it = m_entries.cbegin(); it != m_entries.cend(); ++it) {
        const Entry& e = it.value();
        if (e.shownBy == 0 || e.pastBudget == 0 || !e.image.isNull() || e.bad)
            continue;
        ++count;
        if (!m_pastBudgetSaid.contains(it.key())) {
            m_pastBudgetSaid.insert(it.key());
            news = true;
        }
    }
    if (news)
        emit pastBudget(count);
}
