#include "DrawingProcesses.h"
#include "HostileDrawings.h"

#include "core/FileService.h"
#include "planview/PictureDrawer.h"
#include "support/FileReadStandIn.h"
#include "support/StandInPrograms.h"
#include "support/TestFiles.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QTemporaryDir>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <optional>
#include <string_view>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

bool processRuns(qint64 pid) {
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

class PictureDrawerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString file(const QString& name, const QByteArray& bytes) {
        return writeFileIn(dir.path(), name, bytes);
    }
    QString png(const QString& name, int w, int h) {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(Qt::darkGreen);
        const QString path = dir.filePath(name);
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }
    // A drawing program played by a shell script.
    QString program(const QByteArray& script) {
        return writeShellProgram(dir.path(), QStringLiteral("drawer.sh"), script);
    }
    // Asks for a drawing; its answer lands in the returned slot.
    std::shared_ptr<std::optional<planpicture::Read>>
    ask(const QString& path, planpicture::Kind kind = planpicture::Kind::Picture,
        PictureDrawer::Turn turn = PictureDrawer::Turn::ShownView) {
        auto slot = std::make_shared<std::optional<planpicture::Read>>();
        drawer.draw(path, kind, turn, &asker, [slot](const planpicture::Read& r) { *slot = r; });
        return slot;
    }

    QTemporaryDir dir;
    QObject asker;
    PictureDrawer drawer;
};

// The answer a drawing program gives: this header, in the machine's order.
// The picture's own size is its image's unless given.
QByteArray reply(quint32 drawn, quint64 id, qint32 width, qint32 height, const QByteArray& text = {},
                 std::optional<std::pair<double, double>> natural = std::nullopt) {
    picturedraw::Reply r;
    r.drawn = drawn;
    r.id = id;
    r.width = width;
    r.height = height;
    r.naturalWidth = natural ? natural->first : width;
    r.naturalHeight = natural ? natural->second : height;
    r.textBytes = quint32(text.size());
    return QByteArray(reinterpret_cast<const char*>(&r), sizeof r) + text;
}

// What a drawing program says of the file before it draws.
QByteArray stamp(quint64 id, qint64 bytes = 100, qint64 modifiedNs = 1) {
    picturedraw::Stamp s;
    s.id = id;
    s.file.bytes = bytes;
    s.file.modifiedNs = modifiedNs;
    return QByteArray(reinterpret_cast<const char*>(&s), sizeof s);
}

// What a drawing program says once it is ready.
QByteArray ready() {
    return QByteArray(reinterpret_cast<const char*>(&picturedraw::kReady), sizeof picturedraw::kReady);
}

} // namespace

// Every picture and icon is drawn and answered on the event loop: images at
// their own size, drawings at the plan picture's size and at an icon's own,
// and the reasons for what cannot be drawn. Each answer says what the file
// was on disk; asked to draw only a file that has changed, the process
// draws an unchanged one not at all.
TEST_F(PictureDrawerTest, EveryRequestIsDrawnAndAnsweredOnTheEventLoop) {
    // However busy the machine, these icons are drawn: what is drawn is the point here.
    drawer.setTimeLimitMs(planpicture::Kind::Icon, 20000);
    const QSize kNone(0, 0); // no image
    const QByteArray drawing = "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='30'>"
                               "<rect width='40' height='30' fill='red'/></svg>";
    struct Case {
        const char* name;
        QString path;
        planpicture::Kind kind;
        QSize image;
        QSizeF natural;
        const char* refusal;
    };
    const Case cases[] = {
        {"picture",
         png(QStringLiteral("plan.png"), 60, 40),
         planpicture::Kind::Picture,
         {60, 40},
         {60, 40},
         ""},
        {"drawing",
         file(QStringLiteral("plan.svg"), drawing),
         planpicture::Kind::Picture,
         {planpicture::kSvgRenderSide, planpicture::kSvgRenderSide * 3 / 4},
         {40, 30},
         ""},
        {"compressed drawing as an icon",
         file(QStringLiteral("lamp.svgz"), hostile::gzip(drawing)),
         planpicture::Kind::Icon,
         {40, 30},
         {40, 30},
         ""},
        {"missing",
         dir.filePath(QStringLiteral("missing.png")),
         planpicture::Kind::Picture,
         kNone,
         {},
         "no such file"},
        {"icon too large",
         png(QStringLiteral("wide.png"), 3000, 2000),
         planpicture::Kind::Icon,
         kNone,
         {},
         "a picture of 3000 x 2000 pixels, more than 16 MB as an image"},
        {"truncated",
         file(QStringLiteral("cut.svgz"), hostile::gzip(drawing).chopped(10)),
         planpicture::Kind::Picture,
         kNone,
         {},
         "a compressed drawing that ends too soon"},
        {"inflating past its bound",
         file(QStringLiteral("blanks.svgz"), hostile::gzip(QByteArray(33 << 20, ' '))),
         planpicture::Kind::Picture,
         kNone,
         {},
         "a compressed drawing that inflates past 32 MB"},
    };
    std::vector<std::shared_ptr<std::optional<planpicture::Read>>> answers;
    for (const Case& c : cases)
        answers.push_back(ask(c.path, c.kind));
    for (const auto& answer : answers)
        EXPECT_FALSE(answer->has_value()); // never within the call
    EXPECT_EQ(drawer.pending(), int(std::size(cases)));
    ASSERT_TRUE(waitUntil([&] { return drawer.pending() == 0; }, 30000));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(answers[i]->has_value());
        const planpicture::Read& r = **answers[i];
        EXPECT_EQ(r.error, QLatin1String(c.refusal));
        // What the process says of a file is the file's.
        EXPECT_FALSE(r.passing);
        EXPECT_FALSE(r.stuck);
        EXPECT_EQ(r.image.size(), c.image);
        EXPECT_EQ(r.naturalSize, c.natural);
        if (r.ok()) {
            EXPECT_EQ(r.image.pixelColor(r.image.width() / 2, r.image.height() / 2),
                      QColor(i == 0 ? Qt::darkGreen : Qt::red));
        }
        const QFileInfo info(c.path);
        ASSERT_TRUE(r.stamp.has_value());
        EXPECT_EQ(r.stamp->bytes, info.exists() ? info.size() : -1);
        EXPECT_EQ(r.stamp->modifiedNs / 1'000'000,
                  info.exists() ? info.lastModified().toMSecsSinceEpoch() : 0);
        EXPECT_FALSE(r.unchanged);
    }
    // Processes are kept for the next drawings, not started for each.
    EXPECT_LE(drawer.processesStarted(), picturedraw::kDrawingProcesses);

    // A drawing larger than the room the asker has comes with its size alone.
    const QString icon = png(QStringLiteral("icon.png"), 60, 40);
    constexpr qint64 kBytes = 60 * 40 * 4;
    std::optional<planpicture::Read> tight;
    std::optional<planpicture::Read> roomy;
    drawer.draw(
        icon, planpicture::Kind::Icon, PictureDrawer::Turn::ViewIcon, &asker,
        [&](const planpicture::Read& r) { tight = r; }, [] { return kBytes - 1; });
    drawer.draw(
        icon, planpicture::Kind::Icon, PictureDrawer::Turn::ViewIcon, &asker,
        [&](const planpicture::Read& r) { roomy = r; }, [] { return kBytes; });
    ASSERT_TRUE(waitUntil([&] { return tight && roomy; }, 30000));
    EXPECT_FALSE(tight->ok());
    EXPECT_EQ(tight->withoutRoom, QSize(60, 40));
    EXPECT_EQ(tight->error, QStringLiteral("no room for a drawing of 60 x 40 pixels"));
    EXPECT_TRUE(roomy->ok());
    EXPECT_FALSE(roomy->withoutRoom.isValid());

    // Drawn only if changed: as it was, it is not drawn; rewritten, it is.
    auto ifChanged = [&](const std::optional<planpicture::FileStamp>& known) {
        std::optional<planpicture::Read> answer;
        drawer.draw(
            icon, planpicture::Kind::Icon, PictureDrawer::Turn::Check, &asker,
            [&](const planpicture::Read& r) { answer = r; }, {}, known);
        EXPECT_TRUE(waitUntil([&] { return answer.has_value(); }, 30000));
        return answer.value_or(planpicture::Read());
    };
    const planpicture::Read same = ifChanged(roomy->stamp);
    EXPECT_TRUE(same.unchanged);
    EXPECT_FALSE(same.ok());
    EXPECT_TRUE(same.error.isEmpty());
    EXPECT_EQ(same.stamp, roomy->stamp);
    png(QStringLiteral("icon.png"), 30, 20);
    const planpicture::Read changed = ifChanged(roomy->stamp);
    EXPECT_FALSE(changed.unchanged);
    EXPECT_EQ(changed.image.size(), QSize(30, 20));
    EXPECT_NE(changed.stamp, roomy->stamp);
}

// A drawing past the time limit ends its process; the next one is drawn by
// a process started anew.
TEST_F(PictureDrawerTest, ADrawingPastTheTimeLimitEndsItsProcessAndTheNextIsDrawn) {
    // Processes start with the usual time: the short one is the drawing's
    // alone, however slow a start is on this machine.
    const int usualLimitMs = drawer.timeLimitMs(planpicture::Kind::Picture);
    const auto warm = ask(png(QStringLiteral("warm.png"), 60, 40));
    ASSERT_TRUE(waitUntil([&] { return warm->has_value(); }, 30000));
    ASSERT_TRUE((*warm)->ok()) << (*warm)->error.toStdString();
    drawer.setTimeLimitMs(planpicture::Kind::Picture, 2000);
    const auto endless = ask(file(QStringLiteral("fill.svgz"), hostile::endlessFill()));
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(waitUntil([&] { return drawer.processId() != 0; }, 10000));
    const qint64 pid = drawer.processId();
    ASSERT_TRUE(waitUntil([&] { return endless->has_value(); }, 30000));
    EXPECT_GE(clock.elapsed(), 2000);
    EXPECT_EQ((*endless)->error, QStringLiteral("drawing took longer than 2 s"));
    EXPECT_TRUE((*endless)->tookTooLong);
    // Let go of once it has ended, on the event loop.
    EXPECT_TRUE(waitUntil([&] { return !processRuns(pid); }, 2000));
    drawer.setTimeLimitMs(planpicture::Kind::Picture, usualLimitMs);
    const auto plain = ask(png(QStringLiteral("plan.png"), 60, 40));
    ASSERT_TRUE(waitUntil([&] { return plain->has_value(); }, 30000));
    EXPECT_TRUE((*plain)->ok()) << (*plain)->error.toStdString();
    EXPECT_EQ(drawer.processesStarted(), 2);
    EXPECT_NE(drawer.processId(), pid);
}

// A request dropped, or whose asker has gone, is never answered; one being
// drawn ends its process.
TEST_F(PictureDrawerTest, ARequestNoLongerWantedIsNeverAnswered) {
    const QString plan = png(QStringLiteral("plan.png"), 60, 40);
    auto gone = std::make_unique<QObject>();
    int answered = 0;
    drawer.draw(file(QStringLiteral("fill.svgz"), hostile::endlessFill()), planpicture::Kind::Picture,
                PictureDrawer::Turn::ShownView, gone.get(), [&](const planpicture::Read&) { ++answered; });
    const quint64 queued = drawer.draw(plan, planpicture::Kind::Picture, PictureDrawer::Turn::ShownView,
                                       &asker, [&](const planpicture::Read&) { ++answered; });
    const auto last = ask(plan);
    drawer.drop(queued);
    ASSERT_TRUE(waitUntil([&] { return drawer.processId() != 0; }, 10000));
    const qint64 pid = drawer.processId();
    spinFor(300);
    gone.reset();
    EXPECT_TRUE(waitUntil([&] { return !processRuns(pid); }, 2000));
    ASSERT_TRUE(waitUntil([&] { return last->has_value(); }, 10000));
    EXPECT_TRUE((*last)->ok());
    EXPECT_EQ(answered, 0);
}

// What the drawing process says is checked before it is taken: an image
// larger than its kind may be, an answer to another request, a picture's own
// size that no drawing can have, and words out of turn end the process; a
// process that ends says why by how it ends. Only the address space and the
// processor time a drawing took are the file's; any other end befell the
// process, and says nothing of the file.
TEST_F(PictureDrawerTest, AnAnswerOutsideItsBoundsOrAnEndOfTheProcessRefusesThePicture) {
    using planpicture::Kind;
    struct Case {
        const char* name;
        QByteArray script;
        Kind kind;
        QString refusal;
    };
    const QByteArray start = printfLine(ready()) + "head -c " +
                             QByteArray::number(sizeof(picturedraw::Request)) + " >/dev/null\n" +
                             printfLine(stamp(1));
    const QByteArray thenWait = "exec sleep 60\n";
    const QString nonsense = QStringLiteral("the drawing process gave an answer that makes no sense");
    const double nan = std::numeric_limits<double>::quiet_NaN();
    const double inf = std::numeric_limits<double>::infinity();
    auto drawn = [&](qint32 w, qint32 h, double naturalWidth, double naturalHeight) {
        return start + printfLine(reply(1, 1, w, h, {}, std::make_pair(naturalWidth, naturalHeight))) +
               thenWait;
    };
    const Case cases[] = {
        {"a picture larger than a picture may be", start + printfLine(reply(1, 1, 10000, 10000)) + thenWait,
         Kind::Picture,
         QStringLiteral("the drawing process sent a picture of 10000 x 10000 pixels, more than 256 MB")},
        {"an icon larger than an icon may be", start + printfLine(reply(1, 1, 3000, 2000)) + thenWait,
         Kind::Icon,
         QStringLiteral("the drawing process sent a picture of 3000 x 2000 pixels, more than 16 MB")},
        {"the answer to another request", start + printfLine(reply(0, 7, 0, 0, "no")) + thenWait,
         Kind::Picture, nonsense},
        {"no room where there was any", start + printfLine(reply(2, 1, 10, 10)) + thenWait, Kind::Icon,
         nonsense},
        {"unchanged, though not asked whether it was", start + printfLine(reply(3, 1, 0, 0)) + thenWait,
         Kind::Icon, nonsense},
        {"what the file is, for another request",
         printfLine(ready()) + "head -c " + QByteArray::number(sizeof(picturedraw::Request)) +
             " >/dev/null\n" + printfLine(stamp(7)) + thenWait,
         Kind::Icon, nonsense},
        {"an own size that is not a number", drawn(10, 10, nan, 10), Kind::Picture, nonsense},
        {"an endless own size", drawn(10, 10, inf, inf), Kind::Picture, nonsense},
        {"no own size", drawn(10, 10, 0, 0), Kind::Picture, nonsense},
        {"a negative own size", drawn(10, 10, -10, -10), Kind::Picture, nonsense},
        {"an own size past any drawing's",
         drawn(10, 10, 2 * planpicture::kMaxNaturalSide, 2 * planpicture::kMaxNaturalSide), Kind::Picture,
         nonsense},
        {"a picture of another shape than its image", drawn(40, 30, 30, 40), Kind::Picture, nonsense},
        {"an icon of another size than its image", drawn(10, 10, 30000, 30000), Kind::Icon, nonsense},
        {"out of memory", start + "exit " + QByteArray::number(picturedraw::kOutOfMemoryExit) + "\n",
         Kind::Picture,
         QStringLiteral("drawing needed more than %1 MB").arg(picturedraw::kDrawAddressSpaceMB)},
        {"past its processor time", start + "kill -XCPU $$\n", Kind::Picture,
         QStringLiteral("drawing took longer than %1 s of processor time").arg(picturedraw::kDrawSeconds)},
        {"an icon past its processor time", start + "kill -XCPU $$\n", Kind::Icon,
         QStringLiteral("drawing took longer than %1 s of processor time")
             .arg(picturedraw::drawSecondsOf(Kind::Icon))},
        {"ended otherwise", start + "exit 5\n", Kind::Picture,
         QStringLiteral("the drawing process ended with code 5")},
        {"silent", start + thenWait, Kind::Picture, QStringLiteral("drawing took longer than 1.5 s")},
        {"silent on an icon, tried twice", start + thenWait, Kind::Icon,
         QStringLiteral("drawing took longer than 1 s")},
        {"silent in the middle of the pixels",
         start + printfLine(reply(1, 1, 10, 10) + QByteArray(20, 'x')) + thenWait, Kind::Icon,
         QStringLiteral("the drawn picture took longer than 1.5 s to come")},
        {"never ready", thenWait, Kind::Icon,
         QStringLiteral("the drawing process did not start within 1.5 s")},
        {"not ready", "printf 'RDY?'\n" + thenWait, Kind::Picture, nonsense},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PictureDrawer fake;
        fake.setProgram(program(c.script));
        fake.setTimeLimitMs(Kind::Picture, 1500);
        fake.setTimeLimitMs(Kind::Icon, 500);
        fake.setSecondTryLimitMs(1000);
        auto slot = std::make_shared<std::optional<planpicture::Read>>();
        fake.draw(dir.filePath(QStringLiteral("any.png")), c.kind, PictureDrawer::Turn::ShownView, &asker,
                  [slot](const planpicture::Read& r) { *slot = r; });
        ASSERT_TRUE(waitUntil([&] { return !fake.processIds().isEmpty() || slot->has_value(); }, 10000));
        const qint64 pid = fake.processIds().value(0);
        ASSERT_TRUE(waitUntil([&] { return slot->has_value(); }, 10000));
        EXPECT_EQ((*slot)->error, c.refusal);
        const bool theFiles = std::string_view(c.name) == "out of memory" ||
                              std::string_view(c.name).find("processor time") != std::string_view::npos;
        EXPECT_EQ((*slot)->passing, !theFiles);
        EXPECT_FALSE((*slot)->stuck);
        EXPECT_TRUE((*slot)->image.isNull());
        EXPECT_TRUE(fake.processIds().isEmpty());
        EXPECT_TRUE(waitUntil([&] { return !processRuns(pid) && fake.processes() == 0; }, 2000));
    }

    // Words nobody asked for, after an answer.
    PictureDrawer fake;
    fake.setProgram(program(start + printfLine(reply(0, 1, 0, 0, "no") + "more") + thenWait));
    const auto first = std::make_shared<std::optional<planpicture::Read>>();
    fake.draw(dir.filePath(QStringLiteral("any.png")), Kind::Picture, PictureDrawer::Turn::ShownView, &asker,
              [first](const planpicture::Read& r) { *first = r; });
    ASSERT_TRUE(waitUntil([&] { return first->has_value(); }, 10000));
    EXPECT_EQ((*first)->error, QStringLiteral("no"));
    EXPECT_TRUE(waitUntil([&] { return fake.processIds().isEmpty(); }, 2000));
}

// Each drawing takes its turn: what the operator asked for now, then the
// indicator setup's icons, then a view's icons in the order asked; a picture
// never waits behind icons. Icons that draw without end hold up their own
// processes, each for an icon's time, and the good icon asked after them
// comes once they have had theirs, before any is tried a second time. Never
// more processes run than the drawer may have, and each one ended is let go of.
TEST_F(PictureDrawerTest, EachDrawingTakesItsTurnAndAnEndlessIconHoldsUpOnlyItsOwnProcess) {
    using planpicture::Kind;
    using Turn = PictureDrawer::Turn;
    const hostile::HangGuard guard(120, "drawings taking their turns");
    constexpr int kEndless = 10;
    // Long enough that a small icon is drawn on a busy machine: the turns are the point here.
    constexpr int kIconMs = 1000;
    drawer.setTimeLimitMs(Kind::Icon, kIconMs);
    drawer.setSecondTryLimitMs(1500);
    QElapsedTimer clock;
    QStringList answered;
    QHash<QString, planpicture::Read> answers;
    QHash<QString, qint64> answeredAt;
    QHash<QString, int> startedBefore;      // processes started when it was answered
    QHash<QString, qint64> picturesProcess; // the pictures' process when it was answered
    auto request = [&](const QString& name, const QString& path, Kind kind, Turn turn) {
        drawer.draw(path, kind, turn, &asker, [&, name](const planpicture::Read& r) {
            answered.append(name);
            answers.insert(name, r);
            answeredAt.insert(name, clock.elapsed());
            startedBefore.insert(name, drawer.processesStarted());
            picturesProcess.insert(name, drawer.processId());
        });
    };
    int most = 0;
    auto count = [&] { most = std::max({most, drawingChildren().count, drawer.processes()}); };
    // The pictures' process is started and ready, so the picture's time below
    // is its turn and its drawing; how long a start takes on this machine now
    // measures a round of an endless icon, which ends its process.
    QElapsedTimer starting;
    starting.start();
    const auto warm = ask(png(QStringLiteral("warm.png"), 60, 40));
    ASSERT_TRUE(waitUntil([&] { return warm->has_value(); }, 30000));
    ASSERT_TRUE((*warm)->ok()) << (*warm)->error.toStdString();
    const qint64 startMs = starting.elapsed();
    const qint64 warmProcess = drawer.processId();
    ASSERT_NE(warmProcess, 0);
    for (int i = 0; i < kEndless; ++i)
        request(QStringLiteral("endless %1").arg(i),
                file(QStringLiteral("dashes%1.svgz").arg(i), hostile::endlessDashes()), Kind::Icon,
                Turn::ViewIcon);
    // The processes that draw icons are all at work on endless ones, beside
    // the pictures' own.
    ASSERT_TRUE(waitUntil(
        [&] {
            count();
            return drawer.processIds().size() == picturedraw::kDrawingProcesses;
        },
        20000));
    clock.start();
    request(QStringLiteral("view icon"), png(QStringLiteral("lamp.png"), 32, 32), Kind::Icon, Turn::ViewIcon);
    request(QStringLiteral("setup icon"), png(QStringLiteral("setup.png"), 32, 32), Kind::Icon, Turn::Setup);
    request(QStringLiteral("chosen icon"), png(QStringLiteral("chosen.png"), 32, 32), Kind::Icon,
            Turn::Operator);
    request(QStringLiteral("picture"), png(QStringLiteral("plan.png"), 60, 40), Kind::Picture,
            Turn::ShownView);
    ASSERT_TRUE(waitUntil(
        [&] {
            count();
            return drawer.pending() == 0;
        },
        90000))
        << answered.join(QStringLiteral(", ")).toStdString();
    EXPECT_LE(most, picturedraw::kDrawingProcesses);

    for (const QString& good : {QStringLiteral("picture"), QStringLiteral("chosen icon"),
                                QStringLiteral("setup icon"), QStringLiteral("view icon")}) {
        SCOPED_TRACE(good.toStdString());
        EXPECT_TRUE(answers.value(good).ok()) << answers.value(good).error.toStdString();
    }
    for (int i = 0; i < kEndless; ++i) {
        const planpicture::Read r = answers.value(QStringLiteral("endless %1").arg(i));
        // Its second try ends by its time, or on a fast machine by its address space first.
        const QString outOfMemory =
            QStringLiteral("drawing needed more than %1 MB").arg(picturedraw::kDrawAddressSpaceMB);
        EXPECT_TRUE(r.error == QStringLiteral("drawing took longer than 1.5 s") || r.error == outOfMemory)
            << r.error.toStdString();
    }
    // Not behind the icons: the picture is drawn by the pictures' process,
    // warm before the icons were asked, which no icon took and no icon's
    // time ended, while the endless icons were still at their tries.
    EXPECT_EQ(picturesProcess.value(QStringLiteral("picture")), warmProcess);
    EXPECT_TRUE(answered.mid(0, answered.indexOf(QStringLiteral("picture")))
                    .filter(QStringLiteral("endless"))
                    .isEmpty())
        << answered.join(QStringLiteral(", ")).toStdString();
    // The icon asked for now and the setup's come before the view's asked
    // before them; the view's come in the order asked: the endless icons had
    // their first tries, each ending its process, while the icons asked last
    // were still at work on the other processes. Their second tries come
    // after every icon not tried yet.
    const qsizetype view = answered.indexOf(QStringLiteral("view icon"));
    EXPECT_LT(answered.indexOf(QStringLiteral("chosen icon")), view);
    EXPECT_LT(answered.indexOf(QStringLiteral("setup icon")), view);
    EXPECT_GE(startedBefore.value(QStringLiteral("view icon")), kEndless - 2)
        << answered.join(QStringLiteral(", ")).toStdString();
    EXPECT_TRUE(answered.mid(0, view).filter(QStringLiteral("endless")).isEmpty())
        << answered.join(QStringLiteral(", ")).toStdString();
    // Three processes share the endless icons: the good icon behind them
    // waits some rounds of an icon's time and a start, not ten.
    EXPECT_LT(answeredAt.value(QStringLiteral("view icon")), kEndless * (kIconMs + startMs));
    EXPECT_TRUE(waitUntil([&] { return drawingChildren().zombies == 0; }, 5000));
}

// The drawing process keeps none of the station's descriptors, not even
// those opened without close-on-exec.
TEST_F(PictureDrawerTest, TheDrawingProcessKeepsNoDescriptorOfTheStation) {
    const QString marker = file(QStringLiteral("marker"), "station's own");
    const int opened = ::open(QFile::encodeName(marker).constData(), O_RDONLY); // inherited by a child
    ASSERT_GE(opened, 0);
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    struct stat socketStat {};
    ASSERT_EQ(::fstat(pair[0], &socketStat), 0);
    const QString socketLink = QStringLiteral("socket:[%1]").arg(socketStat.st_ino);

    const auto answer = ask(png(QStringLiteral("plan.png"), 60, 40));
    ASSERT_TRUE(waitUntil([&] { return answer->has_value(); }, 30000));
    ASSERT_TRUE((*answer)->ok());
    const qint64 pid = drawer.processId();
    ASSERT_NE(pid, 0);
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    const QStringList entries = fds.entryList(QDir::System | QDir::NoDotAndDotDot);
    EXPECT_GE(entries.size(), 3); // its standard input, output and error
    for (const QString& fd : entries) {
        char link[4096] = {};
        const ssize_t n = ::readlink(QFile::encodeName(fds.filePath(fd)).constData(), link, sizeof link - 1);
        const QString target = QFile::decodeName(QByteArray(link, n > 0 ? qsizetype(n) : 0));
        EXPECT_NE(target, QFileInfo(marker).canonicalFilePath()) << "descriptor " << fd.toStdString();
        EXPECT_NE(target, socketLink) << "descriptor " << fd.toStdString();
    }
    ::close(opened);
    ::close(pair[0]);
    ::close(pair[1]);
}

// The drawing processes leave the processor to the station first: they run
// kDrawingNice nicer than it does.
TEST_F(PictureDrawerTest, TheDrawingProcessRunsNicerThanTheStation) {
    const auto answer = ask(png(QStringLiteral("plan.png"), 60, 40));
    ASSERT_TRUE(waitUntil([&] { return answer->has_value(); }, 30000));
    const qint64 pid = drawer.processId();
    ASSERT_NE(pid, 0);
    const int own = niceOf(QCoreApplication::applicationPid());
    EXPECT_EQ(niceOf(pid), std::min(19, own + picturedraw::kDrawingNice));
}

// The file reading and the drawing share one reaper, and so every share's
// room: a place freed on a share by either side lets the other side's
// request that waits for room there go on at once. Here a share of a mount
// table of the test's own, reached through a linked folder, holds seven
// processes let go of and one at work; the clock is the test's, so that no
// wait runs out meanwhile.
TEST_F(PictureDrawerTest, APlaceFreedByEitherSideLetsTheOthersWaitingRequestGoOn) {
    const QString share = dir.filePath(QStringLiteral("share"));
    const QString data = dir.filePath(QStringLiteral("data"));
    ASSERT_TRUE(QDir().mkpath(share) && QDir().mkpath(data));
    ASSERT_TRUE(QFile::link(share, data + QStringLiteral("/media")));
    file(QStringLiteral("share/song.wav"), "song");
    QImage lamp(6, 4, QImage::Format_RGB32);
    lamp.fill(Qt::yellow);
    ASSERT_TRUE(lamp.save(share + QStringLiteral("/lamp.png")));
    ProcessReaper reaper;
    reaper.setMountTable(
        file(QStringLiteral("mountinfo"), "22 1 8:1 / / rw - ext4 /dev/sda1 rw\n40 22 0:50 / " +
                                              QFile::encodeName(share) + " rw - cifs //nas/s rw\n"));
    reaper.clock().freeze();
    FileService files(&reaper);
    PictureDrawer shared(&reaper);
    QList<qint64> held;
    reaper.setEndSignal(SIGTERM);
    for (int i = 0; i < ProcessReaper::kMostLetGoPerMount - 1; ++i) {
        QProcess* p = heldShell();
        ASSERT_NE(p, nullptr);
        held << p->processId();
        ASSERT_TRUE(reaper.end(p, {share + QStringLiteral("/old%1.png").arg(i)}, QStringLiteral("drawing")));
    }
    ASSERT_TRUE(waitUntil([&] { return reaper.letGoOn(share) == ProcessReaper::kMostLetGoPerMount - 1; },
                          ProcessReaper::kEndGraceMs + 20000));
    reaper.setEndSignal(SIGKILL);

    // A drawing is at work on the share; a read through the link waits for
    // room there, and goes on once the drawing is dropped.
    QTemporaryDir standIn;
    ASSERT_TRUE(standIn.isValid());
    shared.setProgram(standInDrawer(standIn.path()));
    const quint64 drawing =
        shared.draw(share + QStringLiteral("/lamp-endless.png"), planpicture::Kind::Icon,
                    PictureDrawer::Turn::ViewIcon, &asker, [](const planpicture::Read&) {});
    ASSERT_TRUE(waitUntil([&] { return shared.drawingsUnderWay() == 1; }, 30000));
    ASSERT_EQ(reaper.processesOn(share), ProcessReaper::kMostLetGoPerMount);
    std::optional<FileService::Answer> song;
    files.read(data + QStringLiteral("/media/song.wav"), 1024, 10000, &asker,
               [&](const FileService::Answer& a) { song = a; });
    ASSERT_TRUE(waitUntil([&] { return files.waitingForRoom() == 1; }, 30000));
    spinFor(100);
    EXPECT_FALSE(song.has_value());
    shared.drop(drawing);
    ASSERT_TRUE(waitUntil([&] { return song.has_value(); }, 20000));
    EXPECT_EQ(song->outcome, FileService::Answer::Outcome::Done) << song->error.toStdString();
    EXPECT_EQ(song->bytes, QByteArray("song"));
    EXPECT_EQ(song->mount, share);

    // A read is at work on the share; a drawing through the link waits for
    // room there, and goes on once the read is dropped.
    ASSERT_TRUE(endIdleDrawingProcesses(shared));
    shared.setProgram(PictureDrawer::defaultProgram());
    QTemporaryDir readers;
    ASSERT_TRUE(readers.isValid());
    files.setProgram(fileReadStandIn(readers.path()));
    const quint64 reading = files.read(share + QStringLiteral("/slow.wav"), 1024, 10000, &asker,
                                       [](const FileService::Answer&) {});
    ASSERT_TRUE(waitUntil([&] { return fileReadStandInsHeld(readers.path()) == 1; }, 20000));
    ASSERT_EQ(reaper.processesOn(share), ProcessReaper::kMostLetGoPerMount);
    std::optional<planpicture::Read> icon;
    shared.draw(data + QStringLiteral("/media/lamp.png"), planpicture::Kind::Icon,
                PictureDrawer::Turn::ViewIcon, &asker, [&](const planpicture::Read& r) { icon = r; });
    ASSERT_TRUE(waitUntil([&] { return shared.waitingForRoom() == 1; }, 30000));
    spinFor(100);
    EXPECT_FALSE(icon.has_value());
    files.drop(reading);
    ASSERT_TRUE(waitUntil([&] { return icon.has_value(); }, 20000));
    EXPECT_TRUE(icon->ok()) << icon->error.toStdString();
    EXPECT_EQ(icon->image.size(), QSize(6, 4));

    // The share answers.
    for (const qint64 pid : std::as_const(held))
        ::kill(pid_t(pid), SIGKILL);
    EXPECT_TRUE(waitUntil([&] { return reaper.letGo() == 0; }, 10000));
}
