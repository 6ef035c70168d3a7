/*
 * Checks the plan view's arithmetic and its picture name rules by value, with no window or
 * database. Most geometry cases are tables of inputs and hand-worked results in twips, 15 to a
 * pixel, while bands come in pixels. The functions under test return an empty optional when there
 * is nothing sensible to show, so the tests check for a value as well as its numbers. The last
 * test feeds picture names to the resolver and expects either a full path or a refusal with a
 * reason.
 */
#include "planview/PlanGeometry.h"
#include "planview/PlanPicture.h"

#include <QDir>
#include <gtest/gtest.h>

using namespace plangeom;

namespace {

// The tolerance of 0.05 twips lets callers write thirds to two decimals, such as 2333.33.
void expectRect(const QRectF& r, double left, double top, double w, double h) {
    EXPECT_NEAR(r.left(), left, 0.05);
    EXPECT_NEAR(r.top(), top, 0.05);
    EXPECT_NEAR(r.width(), w, 0.05);
    EXPECT_NEAR(r.height(), h, 0.05);
}

} // namespace

TEST(PlanGeometry, BandZoomCentresTheBandAndFillsTheViewportByItsLongerSide) {
    const QSizeF portal(6000, 4000);
    const QRectF picture(0, 0, 6000, 4000);
    struct Case {
        FocusRect band;
        double left, top, w, h;
    };
    // First case: the band is 200 x 100 pixels, 3000 x 1500 twips, so s = 6000 / 3000 = 2. Its
    // centre (3000, 2250) must land on the viewport's centre (3000, 2000), giving left = 3000 -
    // 3000 * 2 = -3000 and top = 2000 - 2250 * 2 = -2500.
    const Case cases[] = {
        // a wide band: its width fills the viewport (s = 2)
        {{100, 100, 300, 200}, -3000, -2500, 12000, 8000},
        // a tall band: its height fills it (s = 4000 / 1500)
        {{100, 100, 150, 200}, 3000 - 1875 * 8.0 / 3, 2000 - 2250 * 8.0 / 3, 16000, 4000 * 8.0 / 3},
        // a square band: the height decides (s = 4000 / 1500)
        {{0, 0, 100, 100}, 3000 - 750 * 8.0 / 3, 2000 - 750 * 8.0 / 3, 16000, 4000 * 8.0 / 3},
    };
    for (const Case& c : cases) {
        const std::optional<QRectF> r = bandZoom(picture, portal, c.band);
        // Stops the test here, since the next line dereferences the optional.
        ASSERT_TRUE(r.has_value());
        expectRect(*r, c.left, c.top, c.w, c.h);
    }
}

TEST(PlanGeometry, ABandOfNoSizeOrDraggedBackwardsZoomsNothing) {
    const QRectF picture(0, 0, 6000, 4000);
    // Corners are left, top, right, bottom. One bad axis is enough to refuse: the second band
    // lacks only height, the fourth runs backwards only sideways.
    for (const FocusRect band : {FocusRect{100, 100, 100, 100}, FocusRect{100, 100, 300, 100},
                                 FocusRect{300, 200, 100, 100}, FocusRect{300, 100, 100, 200}})
        EXPECT_FALSE(bandZoom(picture, QSizeF(6000, 4000), band).has_value());
}

TEST(PlanGeometry, TheLongerSideIsCappedAt245000Twips) {
    // 100000 x 50000 zoomed by s = 3 would be 300000 x 150000.
    const std::optional<QRectF> r =
        bandZoom(QRectF(0, 0, 100000, 50000), QSizeF(6300, 4000), {0, 0, 140, 40});
    ASSERT_TRUE(r.has_value());
    EXPECT_NEAR(r->width(), 245000, 0.01);
    EXPECT_NEAR(r->height(), 122500, 0.01);
    // A tall picture is capped by its height.
    const std::optional<QRectF> t = bandZoom(QRectF(0, 0, 50000, 100000), QSizeF(6000, 4000), {0, 0, 40, 10});
    // The band is 600 twips wide, so s = 10 would make the picture 1000000 high; the cap shrinks
    // both sides alike and keeps the 1:2 shape.
    ASSERT_TRUE(t.has_value());
    EXPECT_NEAR(t->height(), 245000, 0.01);
    EXPECT_NEAR(t->width(), 122500, 0.01);
}

TEST(PlanGeometry, ZoomToExtentsFitsThePicturesOwnLongerSide) {
    const QSizeF portal(6000, 4000);
    // The picture's own offset (500, 700) plays no part: 3000 x 1000 doubles to 6000 x 2000, and
    // the spare 2000 of height is split into a top of 1000.
    expectRect(*zoomToExtents(QRectF(500, 700, 3000, 1000), portal), 0, 1000, 6000, 2000);
    expectRect(*zoomToExtents(QRectF(-50, 10, 1000, 3000), portal), 2333.33, 0, 1333.33, 4000);
    // A wide picture in a narrow viewport fills the width and runs past top and bottom.
    expectRect(*zoomToExtents(QRectF(0, 0, 3000, 2000), QSizeF(1000, 4000)), 0, 1666.67, 1000, 666.67);
    EXPECT_FALSE(zoomToExtents(QRectF(0, 0, 0, 0), portal).has_value());
}

TEST(PlanGeometry, FramesFollowTheWindowHeldToItsMinimum) {
    struct Case {
        QSizeF window;
        QSizeF containing, portal;
    };
    // Above the minimum, the containing frame is the window less 615 x 1020, and the portal is
    // that less 300 x 400.
    const Case cases[] = {
        {{7350, 6795}, {6735, 5775}, {6435, 5375}},
        {{1000, 500}, {6735, 5775}, {6435, 5375}},
        {{12000, 9000}, {11385, 7980}, {11085, 7580}},
    };
    for (const Case& c : cases) {
        const FrameSizes f = frameSizes(c.window);
        EXPECT_EQ(f.containing, c.containing);
        EXPECT_EQ(f.portal, c.portal);
    }
}

TEST(PlanGeometry, StoredFractionsAreLiteralInTheViewport) {
    // The arguments run left, width, top, height, each a multiple of the viewport's side: -0.625 *
    // 5375 = -3359.375.
    expectRect(fromFractions(-0.5, 2, -0.625, 2, QSizeF(6435, 5375)), -3217.5, -3359.375, 12870, 10750);
    // Fractions are of the picture's size, added to its corner, and may be negative: 50 - 0.5 *
    // 1000 = -450.
    EXPECT_EQ(indicatorPosition(QRectF(-100, 50, 2000, 1000), 0.25, -0.5), QPointF(400, -450));
}

TEST(PlanGeometry, PixelsRoundHalvesToEven) {
    EXPECT_EQ(toPixels(22.5), 2); // 1.5 -> 2
    // This case tells the rule from rounding halves away from zero, which would give 3.
    EXPECT_EQ(toPixels(37.5), 2); // 2.5 -> 2
    EXPECT_EQ(toPixels(52.5), 4); // 3.5 -> 4
    EXPECT_EQ(toPixels(-37.5), -2);
}

TEST(PlanPicturePath, OnlyBareNamesAndPlacesInsideTheDataFolderAreFollowed) {
    const QString root = QStringLiteral("/srv/station");
    struct Case {
        QString wmf;
        QString path; // empty: refused
    };
    const Case cases[] = {
        {QStringLiteral("ground.png"), QStringLiteral("/srv/station/Planview Drawings/ground.png")},
        {QStringLiteral("O'Brien plan.png"),
         QStringLiteral("/srv/station/Planview Drawings/O'Brien plan.png")},
        {QStringLiteral("/srv/station/planview.jpg"), QStringLiteral("/srv/station/planview.jpg")},
        {QStringLiteral("/srv/station/Planview Drawings/a.png"),
         QStringLiteral("/srv/station/Planview Drawings/a.png")},
        {QStringLiteral("../secret.png"), QString()},
        {QStringLiteral(".."), QString()},
        {QStringLiteral("sub/a.png"), QString()},
        {QStringLiteral("sub\\a.png"), QString()},
        {QStringLiteral("C:\\plans\\a.wmf"), QString()},
        {QStringLiteral("/etc/passwd"), QString()},
        {QStringLiteral("/srv/station/../other/a.png"), QString()},
        {QStringLiteral("/srv/stationX/a.png"), QString()},
        {QString(), QString()},
    };
    for (const Case& c : cases) {
        // Fresh for each case, so a reason left by an earlier refusal cannot satisfy the check.
        QString why;
        const std::optional<QString> p = planpicture::resolve(root, c.wmf, &why);
        if (c.path.isEmpty()) {
            EXPECT_FALSE(p.has_value()) << c.wmf.toStdString();
            EXPECT_FALSE(why.isEmpty());
        } else {
            ASSERT_TRUE(p.has_value()) << c.wmf.toStdString();
            EXPECT_EQ(*p, c.path);
        }
    }
}
