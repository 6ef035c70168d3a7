#include "planview/PictureDrawer.h"
#include "planview/PlanGeometry.h"
#include "planview/PlanIcons.h"
#include "planview/PlanItems.h"
#include "support/WaitUntil.h"

#include <QGraphicsScene>
#include <QGraphicsView>
#include <QImage>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QSet>
#include <QStyleOptionGraphicsItem>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

namespace {

// A screen that keeps what is painted on it: every image, where it lands in
// the screen's own pixels, and which part of it.
class RecordingScreen : public QPaintDevice {
public:
    struct Drawn {
        qint64 image = 0; // the image's cache key
        QSize imageSize;
        QRectF target; // in the screen's own pixels
        QRectF source;
    };

    RecordingScreen(QSize size, qreal ratio) : m_size(size), m_ratio(ratio) {}
    QPaintEngine* paintEngine() const override { return &m_engine; }
    const std::vector<Drawn>& drawn() const { return m_engine.drawn; }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth:
            return int(m_size.width() * m_ratio);
        case PdmHeight:
            return int(m_size.height() * m_ratio);
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmNumColors:
            return 0;
        case PdmDevicePixelRatio:
            return int(m_ratio);
        case PdmDevicePixelRatioScaled:
            return int(m_ratio * devicePixelRatioFScale());
        default:
            return QPaintDevice::metric(metric);
        }
    }

private:
    class Engine : public QPaintEngine {
    public:
        Engine() : QPaintEngine(AllFeatures) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState& state) override {
            if (state.state() & DirtyTransform)
                m_transform = state.transform();
        }
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawImage(const QRectF& r, const QImage& image, const QRectF& sr,
                       Qt::ImageConversionFlags) override {
            drawn.push_back({image.cacheKey(), image.size(), m_transform.mapRect(r), sr});
        }
        Type type() const override { return User; }

        std::vector<Drawn> drawn;

    private:
        QTransform m_transform;
    };

    QSize m_size;
    qreal m_ratio;
    mutable Engine m_engine;
};

class PlanPaintTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        // However busy the machine, the real program draws these at their first try.
        drawer.setTimeLimitMs(planpicture::Kind::Icon, 20000);
    }

    // An icon file `side` pixels square, drawn by the drawing process and kept.
    QString keptIcon(const QString& name, int side) {
        QImage image(side, side, QImage::Format_ARGB32);
        image.fill(QColor(0, 128, 255, 200));
        const QString path = dir.filePath(name);
        EXPECT_TRUE(image.save(path, "PNG"));
        icons.show(1000 + side, path);
        EXPECT_TRUE(waitUntil([&] { return icons.kept(path).has_value(); }, 30000));
        return path;
    }
    // `count` indicators showing one icon, 10 pixels apart, each over the ones before.
    std::vector<IndicatorImageItem*> indicators(const QString& path, int count) {
        std::vector<IndicatorImageItem*> items;
        for (int i = 0; i < count; ++i) {
            auto* item = new IndicatorImageItem();
            item->setPos(plangeom::toTwips(10 * (i % 30)), plangeom::toTwips(10 * (i / 30)));
            item->setZValue(i);
            icons.show(i + 1, path);
            item->showIcon(*icons.kept(path), path, &icons);
            scene.addItem(item);
            items.push_back(item);
        }
        return items;
    }
    // Paints the items as the plan's view does: in their order, each through
    // the view's scale of 15 twips a pixel and told the part of it exposed,
    // given here in pixels of the view.
    void paint(RecordingScreen& screen, const std::vector<IndicatorImageItem*>& items,
               const QRectF& exposed) {
        const QTransform view =
            QTransform::fromScale(1 / plangeom::kTwipsPerPixel, 1 / plangeom::kTwipsPerPixel);
        QPainter painter(&screen);
        for (IndicatorImageItem* item : items) {
            const QTransform toView = item->sceneTransform() * view;
            QStyleOptionGraphicsItem option;
            option.exposedRect = toView.inverted().mapRect(exposed) & item->boundingRect();
            if (option.exposedRect.isEmpty())
                continue;
            painter.setWorldTransform(toView);
            item->paint(&painter, &option, nullptr);
        }
    }

    static constexpr QSize kView{400, 300};
    QTemporaryDir dir;
    PictureDrawer drawer;
    PlanIcons icons{drawer};
    QGraphicsScene scene;
};

} // namespace

// An icon is painted pixel for pixel from an image made once at the size it
// is shown on the screen, whatever the screen's scale, and kept within the
// icons' budget; a part of the view painted again paints only that part of
// each icon over it, so a large icon shared by many indicators costs a paint
// what a small one does.
TEST_F(PlanPaintTest, AnIconIsPaintedPixelForPixelFromAnImageMadeOncePerSize) {
    struct Case {
        int side;
        qreal ratio;
    };
    for (const Case c : {Case{16, 1}, Case{512, 1}, Case{16, 1.5}, Case{512, 1.5}}) {
        SCOPED_TRACE(QStringLiteral("%1 pixels at %2").arg(c.side).arg(c.ratio).toStdString());
        scene.clear();
        icons.forgetAll();
        const QString path = keptIcon(QStringLiteral("icon%1.png").arg(c.side), c.side);
        const std::vector<IndicatorImageItem*> items = indicators(path, 100);
        const QSize shown(qRound(c.side * c.ratio), qRound(c.side * c.ratio));
        const qint64 keptBefore = icons.keptBytes();

        // The whole view, twice: one image, made at the size shown, painted unscaled.
        QSet<qint64> images;
        for (int round = 0; round < 2; ++round) {
            RecordingScreen screen(kView, c.ratio);
            paint(screen, items, QRectF(QPointF(0, 0), kView));
            ASSERT_EQ(screen.drawn().size(), items.size());
            for (const RecordingScreen::Drawn& d : screen.drawn()) {
                images.insert(d.image);
                EXPECT_EQ(d.imageSize, shown);
                EXPECT_EQ(d.target.size(), d.source.size()); // pixel for pixel
            }
        }
        EXPECT_EQ(images.size(), 1);
        // Kept within the budget, beside the icon at its own size.
        EXPECT_EQ(icons.keptBytes() - keptBefore,
                  c.ratio == 1 ? 0 : qint64(shown.width()) * shown.height() * 4);

        // A small part of the view: each icon over it gives that part alone.
        const QRect part(25, 15, 10, 10);
        RecordingScreen screen(kView, c.ratio);
        paint(screen, items, part);
        EXPECT_GE(screen.drawn().size(), 3u);
        for (const RecordingScreen::Drawn& d : screen.drawn()) {
            EXPECT_LE(d.source.width(), std::ceil(part.width() * c.ratio) + 1);
            EXPECT_LE(d.source.height(), std::ceil(part.height() * c.ratio) + 1);
            EXPECT_EQ(d.target.size(), d.source.size());
        }
    }
}

// On the plan's view, as the window shows it, an icon lands exactly where its
// indicator stands and covers its own size, at any scale of the screen.
TEST_F(PlanPaintTest, AnIconLandsWhereItsIndicatorStands) {
    QImage red(16, 16, QImage::Format_ARGB32);
    red.fill(Qt::red);
    const QString path = dir.filePath(QStringLiteral("red.png"));
    ASSERT_TRUE(red.save(path, "PNG"));
    icons.show(1, path);
    ASSERT_TRUE(waitUntil([&] { return icons.kept(path).has_value(); }, 30000));
    auto* item = new IndicatorImageItem();
    item->setPos(plangeom::toTwips(10), plangeom::toTwips(20));
    item->showIcon(*icons.kept(path), path, &icons);
    scene.addItem(item);
    scene.setSceneRect(0, 0, plangeom::toTwips(60), plangeom::toTwips(60));
    QGraphicsView view(&scene);
    view.setTransform(QTransform::fromScale(1 / plangeom::kTwipsPerPixel, 1 / plangeom::kTwipsPerPixel));
    view.setFrameShape(QFrame::NoFrame);
    view.setAlignment(Qt::AlignLeft | Qt::AlignTop);
    view.setBackgroundBrush(Qt::white);
    view.resize(60, 60);
    const QImage shot = view.grab().toImage();
    const qreal ratio = shot.devicePixelRatio();
    auto at = [&](double x, double y) { return shot.pixelColor(int(x * ratio), int(y * ratio)); };
    for (const QPointF inside : {QPointF(10.2, 20.2), QPointF(18, 28), QPointF(25.8, 35.8)})
        EXPECT_EQ(at(inside.x(), inside.y()), QColor(Qt::red)) << inside.x() << ", " << inside.y();
    for (const QPointF outside : {QPointF(9.5, 25), QPointF(18, 19.5), QPointF(26.2, 28), QPointF(18, 36.2)})
        EXPECT_EQ(at(outside.x(), outside.y()), QColor(Qt::white)) << outside.x() << ", " << outside.y();
}
