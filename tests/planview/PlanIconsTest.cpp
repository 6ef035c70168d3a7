#include "HostileDrawings.h"

#include "planview/PictureDrawer.h"
#include "planview/PlanItems.h"
#include "support/PeakMemory.h"
#include "support/WaitUntil.h"

#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>

namespace {

constexpr qint64 kBudget = qint64(planpicture::kIconMemoryMB) << 20;
// The largest icon there may be: 16 MB as an image, an eighth of the budget.
constexpr int kLargestSide = 2048;
constexpr qint64 kLargest = qint64(kLargestSide) * kLargestSide * 4;

class PlanIconsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(dir.isValid());
        QObject::connect(&icons, &PlanIcons::arrived, [this](const QString& path) { arrived << path; });
        QObject::connect(&icons, &PlanIcons::refused,
                         [this](const QString& path, const QString&) { refused << path; });
        QObject::connect(&icons, &PlanIcons::pastBudget, [this](int count) { pastBudget << count; });
    }

    QString png(const QString& name, int side, const QColor& colour) {
        QImage image(side, side, QImage::Format_ARGB32);
        image.fill(colour);
        const QString path = dir.filePath(name);
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }
    bool drawn(int timeoutMs = 30000) {
        return waitUntil([&] { return icons.drawing() == 0 && drawer.pending() == 0; }, timeoutMs);
    }

    QTemporaryDir dir;
    PictureDrawer drawer;
    PlanIcons icons{drawer};
    QStringList arrived;
    QStringList refused;
    QList<int> pastBudget;
};

} // namespace

// An icon file is drawn once, by the drawing process, at its own size and
// kept; one that cannot be drawn is refused once and then left alone. After
// a clearing a file is drawn again only when it has changed, the icon drawn
// before standing in until the new one comes.
TEST_F(PlanIconsTest, EachFileIsDrawnOnceAndAgainOnlyOnceChanged) {
    const QString good = dir.filePath(QStringLiteral("lamp.png"));
    auto writeIcon = [&](const QColor& colour) {
        QImage image(24, 16, QImage::Format_ARGB32);
        image.fill(colour);
        ASSERT_TRUE(image.save(good, "PNG"));
    };
    writeIcon(Qt::red);
    const QString bad = dir.filePath(QStringLiteral("broken.png"));
    auto writeBad = [&](const QByteArray& bytes) {
        QFile f(bad);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    };
    writeBad("not a picture");

    EXPECT_FALSE(icons.show(1, good).has_value()); // asked for
    EXPECT_FALSE(icons.show(2, bad).has_value());
    EXPECT_FALSE(icons.show(3, bad).has_value()); // asked for once
    EXPECT_EQ(icons.drawing(), 2);
    ASSERT_TRUE(drawn());
    EXPECT_EQ(arrived, QStringList{good});
    EXPECT_EQ(refused, QStringList{bad});
    const std::optional<QImage> first = icons.show(1, good);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->size(), QSize(24, 16));
    EXPECT_EQ(first->pixelColor(5, 5), QColor(Qt::red));
    EXPECT_FALSE(icons.show(2, bad).has_value());
    EXPECT_EQ(icons.drawing(), 0);

    // Cleared, unchanged: nothing is drawn again.
    icons.clear();
    EXPECT_TRUE(icons.show(1, good).has_value());
    EXPECT_FALSE(icons.show(2, bad).has_value());
    EXPECT_EQ(icons.drawing(), 0);

    // Cleared, changed: drawn again, the old icon shown meanwhile; the bad
    // file, now a picture, is drawn too.
    QThread::msleep(20); // a modification time of its own
    writeIcon(Qt::blue);
    writeBad(QByteArray());
    QFile::remove(bad);
    ASSERT_TRUE(QFile::copy(good, bad));
    icons.clear();
    const std::optional<QImage> meanwhile = icons.show(1, good);
    ASSERT_TRUE(meanwhile.has_value());
    EXPECT_EQ(meanwhile->pixelColor(5, 5), QColor(Qt::red));
    EXPECT_FALSE(icons.show(2, bad).has_value());
    EXPECT_EQ(icons.drawing(), 2);
    ASSERT_TRUE(drawn());
    EXPECT_EQ(icons.show(1, good)->pixelColor(5, 5), QColor(Qt::blue));
    EXPECT_TRUE(icons.show(2, bad).has_value());
    // The processes that drew the first icons drew the others too.
    EXPECT_EQ(drawer.processesStarted(), 2);
}

// What is kept of icons stays within the budget, whatever the indicators
// show: an icon that comes when the icons shown fill it is not kept, and the
// count of those is said once. An icon no indicator shows any more makes
// room, the least recently shown first, and is drawn again when next shown.
TEST_F(PlanIconsTest, WhatIsKeptStaysWithinTheBudgetAndWhatNoIndicatorShowsGoesFirst) {
    // However busy the machine, these icons are drawn: the budget is the point here.
    drawer.setTimeLimitMs(planpicture::Kind::Icon, 20000);
    constexpr int kFit = int(kBudget / kLargest);
    ASSERT_EQ(kFit, 8);
    QStringList files;
    for (int i = 1; i <= kFit + 1; ++i)
        files << png(QStringLiteral("large%1.png").arg(i), kLargestSide, QColor::fromHsv(i * 30, 200, 200));
    ASSERT_TRUE(resetPeakResident());
    const qint64 before = peakResident();
    auto keptOf = [&](int i) { return icons.kept(files.at(i - 1)).has_value(); };

    // Indicator i shows icon i: eight fit.
    for (int i = 1; i <= kFit; ++i)
        icons.show(i, files.at(i - 1));
    ASSERT_TRUE(drawn());
    EXPECT_EQ(icons.keptBytes(), kBudget);
    for (int i = 1; i <= kFit; ++i)
        EXPECT_TRUE(icons.show(i, files.at(i - 1)).has_value()) << i;

    // The ninth finds no room: it is drawn, not kept, and said once.
    EXPECT_FALSE(icons.show(kFit + 1, files.at(kFit)).has_value());
    ASSERT_TRUE(drawn());
    EXPECT_FALSE(keptOf(kFit + 1));
    EXPECT_EQ(icons.keptBytes(), kBudget);
    EXPECT_TRUE(waitUntil([&] { return !pastBudget.isEmpty(); }, 2000));
    EXPECT_EQ(pastBudget, QList<int>{1});
    // Shown again while there is still no room: not drawn again, not said again.
    EXPECT_FALSE(icons.show(kFit + 1, files.at(kFit)).has_value());
    EXPECT_EQ(icons.drawing(), 0);
    spinFor(100);
    EXPECT_EQ(pastBudget, QList<int>{1});

    // Indicator 1 shows its colour now: its icon makes room for the ninth.
    EXPECT_FALSE(icons.show(1, QString()).has_value());
    EXPECT_FALSE(icons.show(kFit + 1, files.at(kFit)).has_value());
    ASSERT_TRUE(drawn());
    EXPECT_TRUE(keptOf(kFit + 1));
    EXPECT_FALSE(keptOf(1));
    EXPECT_EQ(icons.keptBytes(), kBudget);

    // Indicators 3 and 2 go to their colour, 3 first; 2 was shown its icon
    // longer ago, and goes first when icon 1 comes back.
    icons.show(3, QString());
    icons.show(2, QString());
    EXPECT_FALSE(icons.show(1, files.at(0)).has_value()); // drawn again
    ASSERT_TRUE(drawn());
    EXPECT_TRUE(keptOf(1));
    EXPECT_FALSE(keptOf(2));
    EXPECT_TRUE(keptOf(3));
    EXPECT_EQ(icons.keptBytes(), kBudget);

    // Gone indicators keep nothing: every icon may go.
    icons.forgetAll();
    const QString small = png(QStringLiteral("small.png"), 16, Qt::red);
    icons.show(1, small);
    ASSERT_TRUE(drawn());
    EXPECT_TRUE(icons.kept(small).has_value());
    EXPECT_LE(icons.keptBytes(), kBudget);

    // The pixels came from the pipe once: besides the budget, the station
    // held no more than the icons being taken in at the time.
    const qint64 inFlight = (picturedraw::kDrawingProcesses - 1) * kLargest;
    EXPECT_LT(peakResident() - before, kBudget + inFlight + (300LL << 20));
}

// An icon refused for the time it took is tried once more, after every icon
// not tried yet and with a longer time, and only then refused; until then its
// indicator shows its colour and nothing is said. It is not tried again while
// its file stays as it is.
TEST_F(PlanIconsTest, AnIconOutOfTimeIsTriedOnceMoreAfterThoseNotTriedYet) {
    const hostile::HangGuard guard(120, "icons tried once more");
    // Short enough that an endless drawing's first try ends by its time, well
    // before its address space.
    drawer.setTimeLimitMs(planpicture::Kind::Icon, 300);
    const QString secondLimit =
        QStringLiteral("drawing took longer than %1 s")
            .arg(0.3 * picturedraw::kIconSecondTrySeconds / picturedraw::kIconDrawSeconds);
    QStringList reasons;
    QObject::connect(&icons, &PlanIcons::refused,
                     [&](const QString&, const QString& why) { reasons << why; });
    constexpr int kEndless = 6;
    QStringList endless;
    for (int i = 1; i <= kEndless; ++i) {
        endless << dir.filePath(QStringLiteral("dashes%1.svgz").arg(i));
        QFile f(endless.back());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(hostile::endlessDashes());
    }
    QStringList events;
    QObject::connect(&icons, &PlanIcons::arrived, [&](const QString& path) { events << path; });
    QObject::connect(&icons, &PlanIcons::refused,
                     [&](const QString& path, const QString&) { events << path; });
    for (int i = 1; i <= kEndless; ++i)
        EXPECT_FALSE(icons.show(i, endless.at(i - 1)).has_value());
    const QString good = png(QStringLiteral("lamp.png"), 32, Qt::green);
    EXPECT_FALSE(icons.show(kEndless + 1, good).has_value());
    ASSERT_TRUE(drawn(90000));

    ASSERT_EQ(events.size(), kEndless + 1) << events.join(QStringLiteral(", ")).toStdString();
    // The good icon, asked last, comes before any second try has ended.
    EXPECT_EQ(events.front(), good) << events.join(QStringLiteral(", ")).toStdString();
    EXPECT_EQ(arrived, QStringList{good});
    QStringList sorted = refused;
    sorted.sort();
    EXPECT_EQ(sorted, endless); // each once
    // Each was refused on its second try, with the longer limit: an endless
    // drawing ends there by its time, or on a fast machine by its address
    // space first.
    const QString outOfMemory =
        QStringLiteral("drawing needed more than %1 MB").arg(picturedraw::kDrawAddressSpaceMB);
    ASSERT_EQ(reasons.size(), kEndless);
    for (const QString& why : reasons)
        EXPECT_TRUE(why == secondLimit || why == outOfMemory) << why.toStdString();
    // Two tries each: every endless icon ended one process and then another.
    EXPECT_GE(drawer.processesStarted(), 2 * kEndless);

    const int started = drawer.processesStarted();
    for (int i = 1; i <= kEndless; ++i)
        EXPECT_FALSE(icons.show(i, endless.at(i - 1)).has_value());
    EXPECT_EQ(icons.drawing(), 0);
    spinFor(200);
    EXPECT_EQ(drawer.processesStarted(), started);
}
