#include "HostileDrawings.h"

#include "planview/PictureDrawer.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

bool processRuns(qint64 pid) {
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

class PictureDrawerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString file(const QString& name, const QByteArray& bytes) {
        const QString path = dir.filePath(name);
        QFile f(path);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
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
        const QString path = file(QStringLiteral("drawer.sh"), "#!/bin/sh\n" + script);
        QFile::setPermissions(path, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        return path;
    }
    // Asks for a drawing; its answer lands in the returned slot.
    std::shared_ptr<std::optional<planpicture::Read>> ask(const QString& path,
                                                          planpicture::Kind kind = planpicture::Kind::Picture,
                                                          QObject* context = nullptr) {
        auto slot = std::make_shared<std::optional<planpicture::Read>>();
        drawer.draw(path, kind, context ? context : &asker,
                    [slot](const planpicture::Read& r) { *slot = r; });
        return slot;
    }

    QTemporaryDir dir;
    QObject asker;
    PictureDrawer drawer;
};

// The answer a drawing program gives: this header, in the machine's order.
QByteArray reply(quint32 drawn, quint64 id, qint32 width, qint32 height, const QByteArray& text = {}) {
    picturedraw::Reply r;
    r.drawn = drawn;
    r.id = id;
    r.width = width;
    r.height = height;
    r.textBytes = quint32(text.size());
    return QByteArray(reinterpret_cast<const char*>(&r), sizeof r) + text;
}

// The bytes as printf's octal escapes.
QByteArray printf(const QByteArray& bytes) {
    QByteArray out = "printf '";
    for (const char c : bytes)
        out += '\\' + QByteArray::number(quint8(c), 8);
    return out + "'\n";
}

} // namespace

// One process draws every picture and icon in turn, each answered on the
// event loop in the order asked: images at their own size, drawings at the
// plan picture's size and at an icon's own, and the reasons for what cannot
// be drawn.
TEST_F(PictureDrawerTest, OneProcessDrawsEveryRequestInTurnAndAnswersOnTheEventLoop) {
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
    QList<int> order;
    for (const Case& c : cases) {
        const int n = int(answers.size());
        auto slot = std::make_shared<std::optional<planpicture::Read>>();
        drawer.draw(c.path, c.kind, &asker, [slot, n, &order](const planpicture::Read& r) {
            *slot = r;
            order.append(n);
        });
        answers.push_back(slot);
    }
    EXPECT_TRUE(order.isEmpty()); // never within the call
    EXPECT_EQ(drawer.pending(), int(std::size(cases)));
    ASSERT_TRUE(waitUntil([&] { return drawer.pending() == 0; }, 30000));
    EXPECT_EQ(order, (QList<int>{0, 1, 2, 3, 4, 5, 6}));
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(answers[i]->has_value());
        const planpicture::Read& r = **answers[i];
        EXPECT_EQ(r.error, QLatin1String(c.refusal));
        EXPECT_EQ(r.image.size(), c.image);
        EXPECT_EQ(r.naturalSize, c.natural);
        if (r.ok()) {
            EXPECT_EQ(r.image.pixelColor(r.image.width() / 2, r.image.height() / 2),
                      QColor(i == 0 ? Qt::darkGreen : Qt::red));
        }
    }
    EXPECT_EQ(drawer.processesStarted(), 1);
}

// A drawing past the time limit ends its process; the next one is drawn by
// a process started anew.
TEST_F(PictureDrawerTest, ADrawingPastTheTimeLimitEndsItsProcessAndTheNextIsDrawn) {
    drawer.setTimeLimitMs(2000);
    const auto endless = ask(file(QStringLiteral("fill.svgz"), hostile::endlessFill()));
    const auto plain = ask(png(QStringLiteral("plan.png"), 60, 40));
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(waitUntil([&] { return drawer.processId() != 0; }, 10000));
    const qint64 pid = drawer.processId();
    ASSERT_TRUE(waitUntil([&] { return endless->has_value(); }, 30000));
    EXPECT_GE(clock.elapsed(), 2000);
    EXPECT_EQ((*endless)->error, QStringLiteral("drawing took longer than 2 s"));
    EXPECT_FALSE(processRuns(pid));
    ASSERT_TRUE(waitUntil([&] { return plain->has_value(); }, 10000));
    EXPECT_TRUE((*plain)->ok());
    EXPECT_EQ(drawer.processesStarted(), 2);
}

// A request dropped, or whose asker has gone, is never answered; one being
// drawn ends its process.
TEST_F(PictureDrawerTest, ARequestNoLongerWantedIsNeverAnswered) {
    const QString plan = png(QStringLiteral("plan.png"), 60, 40);
    auto gone = std::make_unique<QObject>();
    int answered = 0;
    drawer.draw(file(QStringLiteral("fill.svgz"), hostile::endlessFill()), planpicture::Kind::Picture,
                gone.get(), [&](const planpicture::Read&) { ++answered; });
    const quint64 queued =
        drawer.draw(plan, planpicture::Kind::Picture, &asker, [&](const planpicture::Read&) { ++answered; });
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
// larger than its kind may be, an answer to another request and words out
// of turn end the process; a process that ends says why by how it ends.
TEST_F(PictureDrawerTest, AnAnswerOutsideItsBoundsOrAnEndOfTheProcessRefusesThePicture) {
    struct Case {
        const char* name;
        QByteArray script;
        planpicture::Kind kind;
        QString refusal;
    };
    const QByteArray readRequest = "head -c 24 >/dev/null\n";
    const Case cases[] = {
        {"a picture larger than a picture may be",
         readRequest + printf(reply(1, 1, 10000, 10000)) + "exec sleep 60\n", planpicture::Kind::Picture,
         QStringLiteral("the drawing process sent a picture of 10000 x 10000 pixels, more than 256 MB")},
        {"an icon larger than an icon may be",
         readRequest + printf(reply(1, 1, 3000, 2000)) + "exec sleep 60\n", planpicture::Kind::Icon,
         QStringLiteral("the drawing process sent a picture of 3000 x 2000 pixels, more than 16 MB")},
        {"the answer to another request", readRequest + printf(reply(0, 7, 0, 0, "no")) + "exec sleep 60\n",
         planpicture::Kind::Picture,
         QStringLiteral("the drawing process gave an answer that makes no sense")},
        {"out of memory", readRequest + "exit " + QByteArray::number(picturedraw::kOutOfMemoryExit) + "\n",
         planpicture::Kind::Picture,
         QStringLiteral("drawing needed more than %1 MB").arg(picturedraw::kDrawAddressSpaceMB)},
        {"past its processor time", readRequest + "kill -XCPU $$\n", planpicture::Kind::Picture,
         QStringLiteral("drawing took longer than %1 s of processor time").arg(picturedraw::kDrawSeconds)},
        {"ended otherwise", readRequest + "exit 5\n", planpicture::Kind::Picture,
         QStringLiteral("the drawing process ended with code 5")},
        {"silent", readRequest + "exec sleep 60\n", planpicture::Kind::Picture,
         QStringLiteral("drawing took longer than 1 s")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PictureDrawer fake;
        fake.setProgram(program(c.script));
        fake.setTimeLimitMs(1000);
        auto slot = std::make_shared<std::optional<planpicture::Read>>();
        fake.draw(dir.filePath(QStringLiteral("any.png")), c.kind, &asker,
                  [slot](const planpicture::Read& r) { *slot = r; });
        ASSERT_TRUE(waitUntil([&] { return fake.processId() != 0 || slot->has_value(); }, 10000));
        const qint64 pid = fake.processId();
        ASSERT_TRUE(waitUntil([&] { return slot->has_value(); }, 10000));
        EXPECT_EQ((*slot)->error, c.refusal);
        EXPECT_TRUE((*slot)->image.isNull());
        EXPECT_EQ(fake.processId(), 0);
        EXPECT_TRUE(waitUntil([&] { return !processRuns(pid); }, 2000));
    }

    // Words nobody asked for, after an answer.
    PictureDrawer fake;
    fake.setProgram(program(readRequest + printf(reply(0, 1, 0, 0, "no") + "more") + "exec sleep 60\n"));
    const auto first = std::make_shared<std::optional<planpicture::Read>>();
    fake.draw(dir.filePath(QStringLiteral("any.png")), planpicture::Kind::Picture, &asker,
              [first](const planpicture::Read& r) { *first = r; });
    ASSERT_TRUE(waitUntil([&] { return first->has_value(); }, 10000));
    EXPECT_EQ((*first)->error, QStringLiteral("no"));
    EXPECT_TRUE(waitUntil([&] { return fake.processId() == 0; }, 2000));
}
