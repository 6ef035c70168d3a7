#pragma once

#include "planview/PlanPicture.h"

#include <QAbstractGraphicsShapeItem>
#include <QColor>
#include <QDateTime>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QHash>
#include <QImage>
#include <QObject>
#include <QSet>
#include <QStringList>
#include <optional>

class PictureDrawer;

// The items of the plan window's scene, whose unit is the twip. Each keeps
// its place as pos() and its size as its own rectangle from (0, 0).

// The drawing (`CADImage`): stretched over its rectangle, which is the zoom and pan.
class CadImageItem : public QGraphicsItem {
public:
    CadImageItem();
    QRectF rect() const { return QRectF(pos(), m_size); }
    void setRect(const QRectF& r);
    PlanPicture& picture() { return m_picture; }
    const PlanPicture& picture() const { return m_picture; }
    // Drops the drawing; the rectangle stays.
    void clearPicture();

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    PlanPicture m_picture;
    QSizeF m_size;
};

// The fade layer (`DimCadShape`): its colour merged into what lies below, so
// the drawing it covers is lightened.
class DimItem : public QGraphicsItem {
public:
    DimItem();
    void setRect(const QRectF& r);
    QRectF rect() const { return QRectF(pos(), m_size); }
    QColor colour() const { return m_colour; }

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    QSizeF m_size;
    QColor m_colour{192, 192, 255};
};

// The image of one indicator (`Indicator`(n)): empty and stretched, or an icon
// at its own size.
class IndicatorImageItem : public QGraphicsItem {
public:
    IndicatorImageItem();
    QSizeF size() const { return m_size; }
    void setSize(const QSizeF& s);
    bool stretch() const { return m_stretch; }
    // An empty picture, stretched over the indicator's own size.
    void clearIcon();
    // The icon at its own size; the indicator takes that size. The icon's
    // pixels are shared with the icons kept (PlanIcons), not copied.
    void showIcon(const QImage& icon);
    bool hasIcon() const { return !m_icon.isNull(); }
    const QImage& icon() const { return m_icon; }
    // The tool tip. The plan's scene shows it (PlanScene): a tool tip of the
    // item itself would cost a notification on every recolouring.
    void setTip(const QString& tip) { m_tip = tip; }
    const QString& tip() const { return m_tip; }

    enum { Type = UserType + 1 };
    int type() const override { return Type; }

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    QSizeF m_size;
    QImage m_icon;
    QString m_tip;
    bool m_stretch = true;
};

// The coloured mark of one indicator (`IndicatorShape`(n)).
class IndicatorShapeItem : public QGraphicsItem {
public:
    // The forms the marks take.
    enum Form { Rectangle = 0, Square = 1, Oval = 2, Circle = 3 };

    IndicatorShapeItem();
    QSizeF size() const { return m_size; }
    void setSize(const QSizeF& s);
    Form form() const { return m_form; }
    // A colour value with red in the low byte (0xBBGGRR).
    qint64 fillColour() const { return m_fill; }
    int borderWidth() const { return m_border; }
    // Changes form and colour; true when the look changed.
    bool setLook(Form form, qint64 fillColour);
    void setBorderWidth(int pixels);

    QRectF boundingRect() const override;
    void paint(QPainter* painter, const QStyleOptionGraphicsItem* option, QWidget* widget) override;

private:
    QSizeF m_size;
    Form m_form = Rectangle;
    qint64 m_fill = 0x0000FF;
    int m_border = 4;
};

// The plan's scene: it shows the tool tip of the indicator under the mouse.
class PlanScene : public QGraphicsScene {
public:
    using QGraphicsScene::QGraphicsScene;
    // The tip of the topmost shown indicator at a point; empty when none.
    QString tipAt(const QPointF& scenePos) const;

protected:
    void helpEvent(QGraphicsSceneHelpEvent* event) override;
};

// The icons the colour rules show, each file drawn at its own size by the
// drawing process and kept for the indicators that show it. What is kept is
// bounded as a whole (planpicture::kIconMemoryMB): an icon no indicator shows
// is let go first, the least recently shown first, and drawn again when it is
// next shown. An icon that comes when the icons shown take the room is not
// kept; its indicators show their colour, and pastBudget() tells once how
// many do. Nothing waits for an icon: one not drawn yet is asked for, and
// arrived() tells when it is there. A file that cannot be drawn is tried
// again only once it has changed, and one refused for the time it took once
// more, after the icons not tried yet; its indicators show their colour.
class PlanIcons : public QObject {
    Q_OBJECT
public:
    explicit PlanIcons(PictureDrawer& drawer, QObject* parent = nullptr);

    // Indicator n shows the icon of `path` from now on (empty: none). The
    // icon when it is kept; none while it is being drawn (it is asked for
    // here), when it cannot be drawn, or when there is no room for it.
    std::optional<QImage> show(int indicator, const QString& path);
    // Indicator n is gone; so are all of them.
    void forget(int indicator);
    void forgetAll();
    // The icon of a file when it is kept.
    std::optional<QImage> kept(const QString& path) const;
    // A file is drawn again at its next use when it has changed since it was
    // drawn; until the new drawing is there the one before is shown.
    void clear();
    // Forgets the drawings asked for and not done yet; they are asked for again at their next use.
    void dropPending();
    // Icons asked for and not drawn yet.
    int drawing() const;
    // The bytes of the icons kept.
    qint64 keptBytes() const { return m_keptBytes; }

signals:
    // The drawing of a file is done: kept() has the icon, or none when it found no room.
    void arrived(const QString& path);
    void refused(const QString& path, const QString& why);
    // `count` icons that indicators show are not kept for want of room; said
    // once the drawings asked for are done, and again only when others join them.
    void pastBudget(int count);

private:
    struct Entry {
        QImage image;
        quint64 ticket = 0;     // being drawn
        int shownBy = 0;        // indicators that show it
        quint64 lastShown = 0;  // when an indicator was last given it
        bool bad = false;       // the last drawing was refused
        bool secondTry = false; // refused for the time it took, and asked once more
        qint64 pastBudget = 0;  // the bytes it took when there was no room for it
        bool checkFile = false; // see at the next use whether the file has changed
        qint64 size = -1;
        QDateTime modified;
    };
    void ask(const QString& path, Entry& entry);
    void take(const QString& path, const planpicture::Read& drawn);
    // The bytes that icons shown by indicators hold, one file left out.
    qint64 shownBytes(const QString& except) const;
    // Lets go of icons no indicator shows, the least recently shown first,
    // until `bytes` more fit; false when they cannot.
    bool makeRoom(qint64 bytes, const QString& except);
    void reportPastBudgetSoon();
    void reportPastBudget();

    PictureDrawer& m_drawer;
    QHash<QString, Entry> m_entries;
    QHash<int, QString> m_shown; // indicator -> the file it shows
    qint64 m_keptBytes = 0;
    quint64 m_clock = 0;
    // The files past the budget said since the indicators were last forgotten.
    QSet<QString> m_pastBudgetSaid;
    bool m_reportScheduled = false;
};

// A 0xBBGGRR colour value as a colour.
QColor colourOfValue(qint64 bbggrr);
