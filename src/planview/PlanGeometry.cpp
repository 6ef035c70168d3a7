/*
 * Stateless arithmetic that places the plan picture relative to the viewport's top-left corner.
 * frameSizes() gives the portal that the zooms fit to, and the rectangle a zoom returns can serve
 * as `picture` for the next band or for placing indicators.
 */
#include "planview/PlanGeometry.h"

#include <algorithm>
#include <cmath>

namespace plangeom {

// With the default rounding mode 37.5 twips (2.5 pixels) give 2, and 52.5 (3.5 pixels) give 4.
int toPixels(double twips) {
    return int(std::nearbyint(twips / kTwipsPerPixel));
}

double toTwips(double pixels) {
    return pixels * kTwipsPerPixel;
}

FrameSizes frameSizes(QSizeF windowTwips) {
    FrameSizes f;
    f.window = QSizeF(std::max(windowTwips.width(), kMinWindowWidth),
                      std::max(windowTwips.height(), kMinWindowHeight));
    // The minimum window leaves a portal of 6435 by 5375, so the zooms never divide up an empty
    // viewport.
    f.containing = QSizeF(f.window.width() - 615, f.window.height() - 1020);
    f.portal = QSizeF(f.containing.width() - 300, f.containing.height() - 400);
    return f;
}

std::optional<QRectF> bandZoom(const QRectF& picture, const QSizeF& portal, const FocusRect& band) {
    // The band's centre is measured from the picture's own corner, which may lie outside the
    // viewport.
    const double cx = (band.right - (band.right - band.left) / 2.0) * kTwipsPerPixel - picture.left();
    const double cy = (band.bottom - (band.bottom - band.top) / 2.0) * kTwipsPerPixel - picture.top();
    const double w = (band.right - band.left) * kTwipsPerPixel;
    const double h = (band.bottom - band.top) * kTwipsPerPixel;
    if (!(w >= 1 && h >= 1))
        return std::nullopt;
    double s = w > h ? portal.width() / w : portal.height() / h;
    double W = picture.width() * s;
    double H = picture.height() * s;
    // At the bound the scale itself is cut, keeping the proportions and the centring: 100000 by
    // 50000 at scale 4 becomes 245000 by 122500.
    if (!(W <= kMaxPictureTwips && H <= kMaxPictureTwips)) {
        s = H > W ? kMaxPictureTwips / picture.height() : kMaxPictureTwips / picture.width();
        W = picture.width() * s;
        H = picture.height() * s;
    }
    return QRectF(portal.width() * 0.5 - cx * s, portal.height() * 0.5 - cy * s, W, H);
}

std::optional<QRectF> zoomToExtents(const QRectF& picture, const QSizeF& portal) {
    if (!(picture.width() > 0 && picture.height() > 0))
        return std::nullopt;
    // The viewport's shape is not considered, so the other side may overhang: 4000 by 3900 in 6000
    // by 5000 becomes 6000 by 5850, its top at -425.
    if (picture.width() > picture.height()) {
        const double r = portal.width() / picture.width();
        const double W = picture.width() * r;
        const double H = picture.height() * r;
        return QRectF(0, (portal.height() - H) / 2, W, H);
    }
    const double r = portal.height() / picture.height();
    const double W = picture.width() * r;
    const double H = picture.height() * r;
    return QRectF((portal.width() - W) / 2, 0, W, H);
}

// The arguments pair each position with its extent, unlike QRectF's order.
QRectF fromFractions(double left, double width, double top, double height, const QSizeF& portal) {
    return QRectF(left * portal.width(), top * portal.height(), width * portal.width(),
                  height * portal.height());
}

QPointF indicatorPosition(const QRectF& picture, double left, double top) {
    return QPointF(picture.left() + left * picture.width(), picture.top() + top * picture.height());
}

} // namespace plangeom
