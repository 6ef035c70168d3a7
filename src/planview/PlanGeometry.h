#pragma once

#include "core/Twips.h"

#include <QPointF>
#include <QRectF>
#include <QSizeF>
#include <optional>

// The arithmetic of the plan window in twips: window and frame sizes, the
// rubber-band zoom, zoom to extents and the stored fractions. Screen pixels
// are taken as 15 twips; conversions to pixels round halves to even.
namespace plangeom {

constexpr double kTwipsPerPixel = design::kTwipsPerPixel;
// The longer side of a zoomed picture grows no further than this.
constexpr double kMaxPictureTwips = 245000.0;
constexpr double kMinWindowWidth = 7350.0;
constexpr double kMinWindowHeight = 6795.0;

int toPixels(double twips);
double toTwips(double pixels);

struct FrameSizes {
    QSizeF window;     // after the minimum is applied
    QSizeF containing; // ContainingFrame
    QSizeF portal;     // PortalFrame, the viewport
};
// The frames of a window of the given size, the window first held to its minimum.
FrameSizes frameSizes(QSizeF windowTwips);

// The rubber band in pixels of the viewport, as the mouse drew it.
struct FocusRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
};

// The picture's new place after a rubber band: the band's centre lands in the
// viewport's centre and its longer side fills the viewport (a square band uses
// the height). None for a band of no size or one dragged up or to the left.
std::optional<QRectF> bandZoom(const QRectF& picture, const QSizeF& portal, const FocusRect& band);

// The picture fitted to the viewport by its own longer side, centred on the other.
// None for a picture without size.
std::optional<QRectF> zoomToExtents(const QRectF& picture, const QSizeF& portal);

// A stored view's fractions of the viewport as a picture rectangle.
QRectF fromFractions(double left, double width, double top, double height, const QSizeF& portal);

// An indicator's top-left corner from its fractions of the picture.
QPointF indicatorPosition(const QRectF& picture, double left, double top);

} // namespace plangeom
