#pragma once

#include "planview/PlanPicture.h"

#include <QAbstractGraphicsShapeItem>
#include <QColor>
#include <QGraphicsItem>
#include <QGraphicsScene>
#include <QImage>

class PlanIcons;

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
// at its own size. An icon is painted pixel for pixel onto the screen, as an
// image made once at the size it is shown there (PlanIcons::atSize), and only
// the part of it that is being painted: a large icon costs a paint what the
// part on show costs, and never a scaling.
class IndicatorImageItem : public QGraphicsItem {
public:
    IndicatorImageItem();
    QSizeF size() const { return m_size; }
    void setSize(const QSizeF& s);
    bool stretch() const { return m_stretch; }
    // An empty picture, stretched over the indicator's own size.
    void clearIcon();
    // The icon of `path` at its own size; the indicator takes that size. The
    // icon's pixels are shared with the icons kept (`icons`), not copied;
    // they keep its images at the sizes it is shown.
    void showIcon(const QImage& icon, const QString& path = QString(), PlanIcons* icons = nullptr);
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
    QString m_path;
    PlanIcons* m_icons = nullptr;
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

// A 0xBBGGRR colour value as a colour.
QColor colourOfValue(qint64 bbggrr);
