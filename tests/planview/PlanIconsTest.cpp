#include "DrawingProcesses.h"
#include "HostileDrawings.h"

#include "planview/PictureDrawer.h"
#include "planview/PlanIcons.h"
#include "support/PeakMemory.h"
#include "support/WaitUntil.h"

#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>
#include <gtest/gtest.h>
#include <sys/inotify.h>
#include <unistd.h>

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

// The names of the files of a folder that anyone opens from now on.
class OpenedFiles {
public:
    explicit OpenedFiles(const QString& folder) : m_fd(::inotify_init1(IN_NONBLOCK | IN_CLOEXEC)) {
        if (m_fd >= 0)
            ::inotify_add_watch(m_fd, QFile::encodeName(folder).constData(), IN_OPEN);
    }
    ~OpenedFiles() {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    OpenedFiles(const OpenedFiles&) = delete;
    OpenedFiles& operator=(const OpenedFiles&) = delete;
    bool isValid() const { return m_fd >= 0; }
    // Every name opened so far.
    const QSet<QString>& names() {
        alignas(inotify_event) char buffer[64 * 1024];
        for (;;) {
            const ssize_t n = ::read(m_fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->len > 0)
                    m_names.insert(QFile::decodeName(event->name));
                at += ssize_t(sizeof(inotify_event) + event->len);
            }
        }
        return m_names;
    }

private:
    int m_fd;
    QSet<QString> m_names;
};

} // namespace

// What the cache knows of a file, its size and the time it was written, is
// what the drawing process said of it: the station never looks at an icon
// file itself. A stand-in drawing process says a file that does not exist
// has 4242 bytes; shown again, the cache asks whether the file is still as
// that answer said, and keeps the icon it has.
TEST_F(PlanIconsTest, TheCacheKnowsAFileOnlyFromTheDrawingProcess) {
    QTemporaryDir standIn;
    ASSERT_TRUE(standIn.isValid());
    drawer.setProgram(standInDrawer(standIn.path(), 4242, 1234567890123));
    // A shell answers slower than the real program: each request is answered at its first try.
    drawer.setTimeLimitMs(planpicture::Kind::Icon, 20000);
    const QString icon = dir.filePath(QStringLiteral("nowhere/lamp.png"));
    EXPECT_FALSE(icons.show(1, icon).has_value());
    ASSERT_TRUE(drawn());
    const std::optional<QImage> first = icons.kept(icon);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->size(), QSize(1, 1));

    EXPECT_EQ(icons.show(1, icon)->cacheKey(), first->cacheKey());
    ASSERT_TRUE(drawn());
    EXPECT_EQ(icons.kept(icon)->cacheKey(), first->cacheKey());
    const QList<picturedraw::Request> asked = standInRequests(standIn.path());
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked.at(0).ifChanged, 0u);
    EXPECT_EQ(asked.at(1).ifChanged, 1u);
    EXPECT_EQ(asked.at(1).stampBytes, 4242);
    EXPECT_EQ(asked.at(1).stampModifiedNs, 1234567890123);
    EXPECT_EQ(arrived, QStringList{icon});
}

// Areas moved through four presets, each with an icon that draws without
// end, then a good icon on another area: the icons of the presets the areas
// have left are dropped when their indicators let them go, and never reach a
// drawing process; the good icon comes after those still shown have had
// their first tries, not after all of them. The icons being drawn when the
// areas moved on finish their try (one per icon process at most), so that a
// preset coming and going does not start a drawing over.
TEST_F(PlanIconsTest, IconsNoIndicatorShowsAnyMoreNeverReachADrawingProcess) {
    const hostile::HangGuard guard(120, "icons of presets left");
    constexpr int kAreas = 12;
    constexpr int kPresets = 4;
    auto endless = [&](int area, int preset) {
        return dir.filePath(QStringLiteral("area%1-preset%2.svgz").arg(area).arg(preset));
    };
    for (int area = 1; area <= kAreas; ++area) {
        for (int preset = 1; preset <= kPresets; ++preset) {
            QFile f(endless(area, preset));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(hostile::endlessDashes());
        }
    }
    const QString good = png(QStringLiteral("lamp.png"), 32, Qt::green);
    OpenedFiles opened(dir.path());
    ASSERT_TRUE(opened.isValid());

    for (int area = 1; area <= kAreas; ++area)
        icons.show(area, endless(area, 1));
    // The first icons are being drawn when the areas move on.
    ASSERT_TRUE(
        waitUntil([&] { return drawer.processIds().size() == picturedraw::kDrawingProcesses - 1; }, 20000));
    const QSet<QString> drawnBefore = opened.names();
    for (int preset = 2; preset <= kPresets; ++preset)
        for (int area = 1; area <= kAreas; ++area)
            icons.show(area, endless(area, preset));
    QElapsedTimer clock;
    clock.start();
    icons.show(kAreas + 1, good);
    ASSERT_TRUE(waitUntil([&] { return icons.kept(good).has_value(); }, 60000));
    const qint64 goodMs = clock.elapsed();
    // What is left is no longer wanted: the test ends sooner.
    icons.forgetAll();
    EXPECT_TRUE(waitUntil([&] { return drawer.pending() == 0; }, 10000));

    QSet<QString> stale;
    for (int area = 1; area <= kAreas; ++area)
        for (int preset = 1; preset < kPresets; ++preset)
            stale.insert(QFileInfo(endless(area, preset)).fileName());
    const QSet<QString> names = opened.names();
    // Opened since: only first icons, each under way when its area moved on.
    const QSet<QString> since = (names & stale) - drawnBefore;
    EXPECT_LE(since.size(), picturedraw::kDrawingProcesses - 1)
        << QStringList(since.values()).join(QStringLiteral(", ")).toStdString();
    for (const QString& name : since)
        EXPECT_TRUE(name.endsWith(QLatin1String("-preset1.svgz"))) << name.toStdString();
    EXPECT_TRUE(names.contains(QStringLiteral("lamp.png")));
    // Twelve first tries on three processes come first; on a busy machine,
    // where it may take its second try, the second tries of the twelve too.
    EXPECT_LT(goodMs, 60000);
}

// An icon file is drawn once, by the drawing process, at its own size and
// kept; one that cannot be drawn for what it holds is refused once. At each
// showing the drawing process looks at the file again, once for all the
// indicators that show it, and draws it again only when it has changed, the
// icon drawn before standing in until the new one comes.
TEST_F(PlanIconsTest, EachFileIsDrawnOnceAndAgainOnlyOnceChanged) {
    // However busy the machine, these icons are drawn at their first try.
    drawer.setTimeLimitMs(planpicture::Kind::Icon, 20000);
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
    const std::optional<QImage> first = icons.kept(good);
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->size(), QSize(24, 16));
    EXPECT_EQ(first->pixelColor(5, 5), QColor(Qt::red));
    EXPECT_FALSE(icons.kept(bad).has_value());

    // Shown again, unchanged: each file is looked at once, and neither drawn nor refused again.
    const qint64 drawnOnce = first->cacheKey();
    EXPECT_EQ(icons.show(1, good)->cacheKey(), drawnOnce);
    EXPECT_FALSE(icons.show(2, bad).has_value());
    EXPECT_FALSE(icons.show(3, bad).has_value());
    EXPECT_EQ(icons.drawing(), 2);
    EXPECT_EQ(drawer.pending(), 2);
    ASSERT_TRUE(drawn());
    EXPECT_EQ(icons.kept(good)->cacheKey(), drawnOnce);
    EXPECT_FALSE(icons.kept(bad).has_value());
    EXPECT_EQ(arrived, QStringList{good});
    EXPECT_EQ(refused, QStringList{bad});

    // Changed, shown again: drawn again, the old icon shown meanwhile; the
    // bad file, now a picture, is drawn too.
    QThread::msleep(20); // a modification time of its own
    writeIcon(Qt::blue);
    writeBad(QByteArray());
    QFile::remove(bad);
    ASSERT_TRUE(QFile::copy(good, bad));
    const std::optional<QImage> meanwhile = icons.show(1, good);
    ASSERT_TRUE(meanwhile.has_value());
    EXPECT_EQ(meanwhile->pixelColor(5, 5), QColor(Qt::red));
    EXPECT_FALSE(icons.show(2, bad).has_value());
    EXPECT_EQ(icons.drawing(), 2);
    ASSERT_TRUE(drawn());
    EXPECT_EQ(icons.kept(good)->pixelColor(5, 5), QColor(Qt::blue));
    EXPECT_TRUE(icons.kept(bad).has_value());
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
// indicator shows its colour and nothing is said. Shown again, it is
// looked at: refused for its memory, whether its file has changed since;
// refused for its time, it pauses, and a showing looks whether its file is
// still as the try found it. Nothing more is said.
TEST_F(PlanIconsTest, AnIconOutOfTimeIsTriedOnceMoreAfterThoseNotTriedYet) {
    const hostile::HangGuard guard(120, "icons tried once more");
    // Short enough that an endless drawing's tries end by their time, well
    // before its address space.
    drawer.setTimeLimitMs(planpicture::Kind::Icon, 300);
    drawer.setSecondTryLimitMs(1200);
    const QString secondLimit = QStringLiteral("drawing took longer than 1.2 s");
    QStringList reasons;
    QHash<QString, QString> reasonOf;
    QObject::connect(&icons, &PlanIcons::refused, [&](const QString& path, const QString& why) {
        reasons << why;
        reasonOf.insert(path, why);
    });
    constexpr int kEndless = 6;
    QStringList endless;
    for (int i = 1; i <= kEndless; ++i) {
        endless << dir.filePath(QStringLiteral("dashes%1.svgz").arg(i));
        QFile f(endless.back());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(hostile::endlessDashes());
    }
    QStringList events;
    int startedAtGood = -1; // processes started when the good icon came
    QObject::connect(&icons, &PlanIcons::arrived, [&](const QString& path) {
        events << path;
        startedAtGood = drawer.processesStarted();
    });
    QObject::connect(&icons, &PlanIcons::refused,
                     [&](const QString& path, const QString&) { events << path; });
    for (int i = 1; i <= kEndless; ++i)
        EXPECT_FALSE(icons.show(i, endless.at(i - 1)).has_value());
    const QString good = png(QStringLiteral("lamp.png"), 32, Qt::green);
    EXPECT_FALSE(icons.show(kEndless + 1, good).has_value());
    ASSERT_TRUE(drawn(90000));

    ASSERT_EQ(events.size(), kEndless + 1) << events.join(QStringLiteral(", ")).toStdString();
    // The good icon, asked last, is drawn before the second tries have had
    // their turns: the endless icons' first tries, one process each, and its
    // own came before them, and when it came the second tries had not all
    // been started, whatever a busy machine made of a start's time.
    EXPECT_EQ(arrived, QStringList{good});
    EXPECT_GE(startedAtGood, kEndless + 1);
    EXPECT_LT(startedAtGood, 2 * kEndless + 1) << events.join(QStringLiteral(", ")).toStdString();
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

    const QString first = endless.front();
    const qsizetype said = refused.size();
    EXPECT_FALSE(icons.show(1, first).has_value());
    EXPECT_EQ(icons.drawing(), 1);
    ASSERT_TRUE(drawn(30000));
    EXPECT_EQ(refused.size(), said);
    EXPECT_FALSE(icons.kept(first).has_value());
}

// A refusal for what befell the drawing says nothing of the file: the
// drawing program moved away, a process that dies, one that never answers.
// An icon drawn before stays through it, and is looked at at each showing;
// one never drawn shows its colour and pauses, its try having said nothing
// of its file. Once the program is back, the first showing after its pause
// draws what was not drawn, and the icon drawn before is still shown,
// showing after showing.
TEST_F(PlanIconsTest, ARefusalNotForTheFileKeepsTheIconAndAShowingAfterThePauseDrawsAgain) {
    const hostile::HangGuard guard(120, "refusals not for the file");
    QTemporaryDir programs;
    ASSERT_TRUE(programs.isValid());
    struct Case {
        const char* name;
        QByteArray script; // empty: no program at all
        QString reason;
        int limitMs; // of each try; however slow the machine, only the silent process takes it whole
    };
    const Case cases[] = {
        {"the drawing program missing", {}, QString(), 20000},
        {"a process that dies", "kill -SEGV $$", QStringLiteral("the drawing process ended by signal 11"),
         20000},
        {"a process that never answers", "exec sleep 60", QStringLiteral("drawing took longer than 0.3 s"),
         300},
    };
    int n = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ++n;
        PictureDrawer drawer;
        const QString real = drawer.program();
        PlanIcons icons{drawer};
        qint64 steadyMs = 0;
        icons.setSteadyClock([&] { return steadyMs; });
        QHash<QString, QString> refusedWith;
        QObject::connect(&icons, &PlanIcons::refused,
                         [&](const QString& path, const QString& why) { refusedWith.insert(path, why); });
        auto drawn = [&] {
            return waitUntil([&] { return icons.drawing() == 0 && drawer.pending() == 0; }, 30000);
        };
        // However busy the machine, the real program draws these at their first try.
        drawer.setTimeLimitMs(planpicture::Kind::Icon, 20000);
        const QString shown = png(QStringLiteral("shown%1.png").arg(n), 64, Qt::green);
        const QString later = png(QStringLiteral("later%1.png").arg(n), 32, Qt::blue);
        icons.show(1, shown);
        ASSERT_TRUE(drawn());
        ASSERT_TRUE(icons.kept(shown).has_value());
        const qint64 drawnOnce = icons.kept(shown)->cacheKey();

        ASSERT_TRUE(endIdleDrawingProcesses(drawer));
        const QString away = c.script.isEmpty() ? programs.filePath(QStringLiteral("moved away"))
                                                : scriptedDrawer(programs.path(), c.script);
        drawer.setProgram(away);
        drawer.setTimeLimitMs(planpicture::Kind::Icon, c.limitMs);
        drawer.setSecondTryLimitMs(c.limitMs);
        EXPECT_EQ(icons.show(1, shown)->cacheKey(), drawnOnce);
        EXPECT_FALSE(icons.show(2, later).has_value());
        ASSERT_TRUE(drawn());
        const QString reason =
            c.script.isEmpty() ? QStringLiteral("the drawing program is missing: ") + away : c.reason;
        EXPECT_EQ(refusedWith.value(shown), reason);
        EXPECT_EQ(refusedWith.value(later), reason);
        ASSERT_TRUE(icons.kept(shown).has_value());
        EXPECT_EQ(icons.kept(shown)->cacheKey(), drawnOnce);
        EXPECT_FALSE(icons.kept(later).has_value());

        ASSERT_TRUE(endIdleDrawingProcesses(drawer));
        drawer.setProgram(real);
        drawer.setTimeLimitMs(planpicture::Kind::Icon, 20000);
        drawer.setSecondTryLimitMs(20000);
        // In its pause: only the icon drawn before is looked at.
        EXPECT_EQ(icons.show(1, shown)->cacheKey(), drawnOnce);
        EXPECT_FALSE(icons.show(2, later).has_value());
        EXPECT_EQ(icons.drawing(), 1);
        ASSERT_TRUE(drawn());
        EXPECT_FALSE(icons.kept(later).has_value());
        steadyMs += PlanIcons::kFirstPauseMs;
        for (int showing = 1; showing <= 2; ++showing) {
            SCOPED_TRACE(showing);
            EXPECT_EQ(icons.show(1, shown)->cacheKey(), drawnOnce);
            icons.show(2, later);
            ASSERT_TRUE(drawn());
            ASSERT_TRUE(icons.kept(shown).has_value());
            EXPECT_EQ(icons.kept(shown)->cacheKey(), drawnOnce);
            ASSERT_TRUE(icons.kept(later).has_value());
            EXPECT_EQ(icons.kept(later)->size(), QSize(32, 32));
        }
        EXPECT_EQ(refusedWith.size(), 2); // nothing more was refused
    }
}

// What a drawing process said of a file it then did not draw is not taken
// as what the icon kept was drawn from: a share that answered the file's
// name and held its reads leaves the icon as it was, and pauses it as a
// replaced file that is never drawn. Its pause over, it asks whether the
// file is still as it was when that icon was drawn (were it to ask by what
// the held process said, a changed file would pass as unchanged for good).
TEST_F(PlanIconsTest, WhatAProcessSaidOfAFileItDidNotDrawIsNotTaken) {
    QTemporaryDir before, held, after;
    ASSERT_TRUE(before.isValid() && held.isValid() && after.isValid());
    qint64 steadyMs = 0;
    icons.setSteadyClock([&] { return steadyMs; });
    // A shell answers slower than the real program: each request is answered at its first try.
    drawer.setTimeLimitMs(planpicture::Kind::Icon, 20000);
    drawer.setProgram(standInDrawer(before.path(), 4242, 1000));
    const QString icon = dir.filePath(QStringLiteral("share/lamp.png"));
    icons.show(1, icon);
    ASSERT_TRUE(drawn());
    ASSERT_TRUE(icons.kept(icon).has_value());
    const qint64 drawnOnce = icons.kept(icon)->cacheKey();

    // The file has changed, and its reads are held: its look runs out of
    // time. Its second try, whose answer counts, has time enough to say what
    // the file is however slow the shell.
    ASSERT_TRUE(endIdleDrawingProcesses(drawer));
    drawer.setProgram(standInDrawer(held.path(), 5555, 2000, true));
    drawer.setTimeLimitMs(planpicture::Kind::Icon, 300);
    drawer.setSecondTryLimitMs(3000);
    EXPECT_EQ(icons.show(1, icon)->cacheKey(), drawnOnce);
    ASSERT_TRUE(drawn());
    EXPECT_EQ(refused, QStringList{icon});
    EXPECT_EQ(icons.kept(icon)->cacheKey(), drawnOnce);
    EXPECT_FALSE(standInRequests(held.path()).isEmpty());

    // The share answers. In the icon's pause a showing only looks whether
    // the file is as the refused try found it, and draws nothing.
    ASSERT_TRUE(endIdleDrawingProcesses(drawer));
    drawer.setProgram(standInDrawer(after.path(), 5555, 2000));
    drawer.setTimeLimitMs(planpicture::Kind::Icon, 20000);
    icons.show(1, icon);
    ASSERT_TRUE(drawn());
    QList<picturedraw::Request> asked = standInRequests(after.path());
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.front().stampBytes, 5555);
    EXPECT_EQ(icons.kept(icon)->cacheKey(), drawnOnce);

    // Its pause over, it is asked by what the icon kept was drawn from, and
    // the file is drawn as it is now.
    steadyMs += PlanIcons::kFirstPauseMs;
    icons.retryTimer_Timer();
    ASSERT_TRUE(drawn());
    asked = standInRequests(after.path());
    ASSERT_EQ(asked.size(), 2);
    EXPECT_EQ(asked.at(1).ifChanged, 1u);
    EXPECT_EQ(asked.at(1).stampBytes, 4242);
    EXPECT_EQ(asked.at(1).stampModifiedNs, 1000);
    ASSERT_TRUE(icons.kept(icon).has_value());
    EXPECT_NE(icons.kept(icon)->cacheKey(), drawnOnce);
}
