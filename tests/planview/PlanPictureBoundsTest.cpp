#include "HostileDrawings.h"
#include "PlanFixture.h"

#include "planview/PlanPicture.h"
#include "planview/PlanViewTreeToolBoxForm.h"
#include "support/PeakMemory.h"

#include <QBuffer>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>
#include <zlib.h>

namespace {

const QByteArray kSvgHead = "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='30'>"
                            "<rect width='40' height='30' fill='red'/><!--";
const QByteArray kSvgTail = "--></svg>";

QByteArray le32(quint32 v) {
    QByteArray b(4, Qt::Uninitialized);
    qToLittleEndian(v, b.data());
    return b;
}

// A gzip stream of an SVG drawing with `megabytes` MB of blanks in a comment.
// Only one megabyte is compressed: the piece for a megabyte of blanks after
// blanks decodes alike wherever it stands, so it is repeated. The trailer
// carries the whole text's CRC and length, as a real file's would.
QByteArray svgz(int megabytes) {
    z_stream zs{};
    deflateInit2(&zs, 9, Z_DEFLATED, -MAX_WBITS, 9, Z_DEFAULT_STRATEGY);
    const QByteArray blanks(1 << 20, ' ');
    const QByteArray first = hostile::deflateMore(zs, kSvgHead + blanks, Z_SYNC_FLUSH);
    const QByteArray again = hostile::deflateMore(zs, blanks, Z_SYNC_FLUSH);
    const QByteArray last = hostile::deflateMore(zs, kSvgTail, Z_FINISH);
    deflateEnd(&zs);

    auto crcOf = [](const QByteArray& b) {
        return crc32(0, reinterpret_cast<const Bytef*>(b.constData()), uInt(b.size()));
    };
    uLong crc = crcOf(kSvgHead);
    const uLong blanksCrc = crcOf(blanks);
    QByteArray out("\x1F\x8B\x08\x00\x00\x00\x00\x00\x00\x03", 10);
    out += first;
    crc = crc32_combine(crc, blanksCrc, blanks.size());
    for (int i = 1; i < megabytes; ++i) {
        out += again;
        crc = crc32_combine(crc, blanksCrc, blanks.size());
    }
    out += last;
    crc = crc32_combine(crc, crcOf(kSvgTail), kSvgTail.size());
    const quint64 length = quint64(kSvgHead.size()) + (quint64(megabytes) << 20) + quint64(kSvgTail.size());
    return out + le32(quint32(crc)) + le32(quint32(length));
}

QByteArray chunk(const char* type, const QByteArray& data) {
    QByteArray body = QByteArray(type) + data;
    QByteArray out(4, Qt::Uninitialized);
    qToBigEndian(quint32(data.size()), out.data());
    out += body;
    QByteArray crc(4, Qt::Uninitialized);
    qToBigEndian(quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))),
                 crc.data());
    return out + crc;
}

// A PNG whose header claims `w` x `h` RGBA pixels and whose data is one row.
QByteArray pngClaiming(quint32 w, quint32 h) {
    QByteArray ihdr(13, '\0');
    qToBigEndian(w, ihdr.data());
    qToBigEndian(h, ihdr.data() + 4);
    ihdr[8] = 8; // bit depth
    ihdr[9] = 6; // RGBA
    return QByteArray("\x89PNG\r\n\x1A\n", 8) + chunk("IHDR", ihdr) +
           chunk("IDAT", hostile::gzip(QByteArray(64, '\0')).mid(10)) + chunk("IEND", QByteArray());
}

// A BMP whose header claims `w` x `h` pixels of 32 bits.
QByteArray bmpClaiming(qint32 w, qint32 h) {
    QByteArray info(40, '\0');
    qToLittleEndian(quint32(40), info.data());
    qToLittleEndian(w, info.data() + 4);
    qToLittleEndian(h, info.data() + 8);
    qToLittleEndian(quint16(1), info.data() + 12);
    qToLittleEndian(quint16(32), info.data() + 14);
    QByteArray file("BM", 2);
    file += le32(quint32(14 + 40 + 16)) + le32(0) + le32(14 + 40);
    return file + info + QByteArray(16, '\x7F');
}

// How much the peak resident size grows while the view `view` opens, the
// view `first` (a good picture) showing before it.
void growthOpening(PlanViewForm* form, qint64 first, qint64 view, qint64* grown) {
    auto drawn = [form] { return waitUntil([form] { return !form->pictureDrawing(); }, 30000); };
    form->showView(qint32(first));
    ASSERT_TRUE(drawn());
    ASSERT_FALSE(form->CADImage()->picture().isNull());
    ASSERT_TRUE(resetPeakResident());
    const qint64 before = peakResident();
    form->showView(qint32(view));
    ASSERT_TRUE(drawn());
    *grown = peakResident() - before;
}

} // namespace

// A drawing that is small on disk but huge inside, and images whose headers
// claim more pixels than a picture may take: each is refused before it costs
// that much, the view still shows its indicators, and the station goes on.
TEST_F(PlanViewTest, PicturesThatWouldCostTooMuchAreRefusedWithinTheirBound) {
    const QByteArray bomb = svgz(1024); // inflates to 1 GB
    ASSERT_LT(bomb.size(), 4 << 20);
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* why;
    };
    const Case cases[] = {
        {"bomb.svgz", bomb, "inflates past"},
        {"bomb.png", bomb, "inflates past"}, // a compressed drawing under another name
        {"nested.svgz", hostile::gzip(hostile::gzip(kSvgHead + kSvgTail)), "inside a compressed drawing"},
        {"wide.png", pngClaiming(1u << 20, 1u << 20), "Unable to read image data"}, // the reader's own limit
        {"tall.png", pngClaiming(9000, 9000), "pixels, more than"},
        {"tall.bmp", bmpClaiming(9000, 9000), "pixels, more than"},
    };
    data.writePicture(QStringLiteral("first.png"));
    const qint64 first = data.addView(QStringLiteral("First"), QStringLiteral("first.png"), 0, 1, 0, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QLatin1String(c.name);
        data.writeBytes(name, c.bytes);
        data.addIndicator(data.addPicture(name), 1, 0.5, 0.5, 0);
        const qint64 view = data.addView(name, name, 0, 1, 0, 1);
        qint64 grown = 0;
        ASSERT_NO_FATAL_FAILURE(growthOpening(form(), first, view, &grown));
        EXPECT_LT(grown, qint64(planpicture::kMaxPictureSvgBytes) * 6) << grown;

        EXPECT_TRUE(form()->CADImage()->picture().isNull());
        EXPECT_EQ(form()->pictureKey(), name);
        EXPECT_EQ(form()->indicatorIndexes(), QList<int>{1});
        EXPECT_EQ(debugLinesWith(QStringLiteral("Plan view picture not loaded: ") +
                                 QDir(data.drawings()).filePath(name)),
                  1);
        EXPECT_EQ(debugLinesWith(QLatin1String(c.why)), 1) << c.why;
        ts->debugLog().clear();
    }
}

namespace {

// A drawing whose text is one entity of its own, 4,000 characters long, used
// `uses` times: three bytes a use on disk, 4,000 characters once expanded.
QByteArray drawingWithEntity(int uses) {
    return "<?xml version='1.0'?><!DOCTYPE svg [<!ENTITY e '" + QByteArray(4000, 'A') +
           "'>]><svg xmlns='http://www.w3.org/2000/svg' width='40' height='30'><rect width='40' "
           "height='30' fill='red'/><text y='20'>" +
           QByteArray("&e;").repeated(uses) + "</text></svg>";
}

} // namespace

// A drawing with declarations of its own (an internal DTD subset) is refused
// before the SVG reader sees it, compressed or not: one entity used over and
// over expands far past what its bytes take, whatever bound the bytes keep.
// A drawing that only names the standard DTD is shown.
TEST_F(PlanViewTest, ADrawingWithDeclarationsOfItsOwnIsRefusedBeforeItExpands) {
    const QByteArray bomb = drawingWithEntity(25000); // 100 million characters expanded
    ASSERT_LT(bomb.size(), 100 << 10);
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"entity.svg", bomb},
        {"entity.svgz", hostile::gzip(bomb)},
        {"attributes.svg", "<!DOCTYPE svg [<!ATTLIST svg class CDATA #IMPLIED>]>" + kSvgHead + kSvgTail},
    };
    data.writePicture(QStringLiteral("first.png"));
    const qint64 first = data.addView(QStringLiteral("First"), QStringLiteral("first.png"), 0, 1, 0, 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QLatin1String(c.name);
        data.writeBytes(name, c.bytes);
        const qint64 view = data.addView(name, name, 0, 1, 0, 1);
        qint64 grown = 0;
        ASSERT_NO_FATAL_FAILURE(growthOpening(form(), first, view, &grown));
        EXPECT_LT(grown, 32 << 20) << grown;

        EXPECT_TRUE(form()->CADImage()->picture().isNull());
        EXPECT_EQ(debugLinesWith(QStringLiteral("Plan view picture not loaded: ") +
                                 QDir(data.drawings()).filePath(name)),
                  1);
        EXPECT_EQ(debugLinesWith(QStringLiteral("internal DTD subset")), 1);
        ts->debugLog().clear();
    }

    const QByteArray standard = "<?xml version='1.0'?><!DOCTYPE svg PUBLIC '-//W3C//DTD SVG 1.1//EN' "
                                "'http://www.w3.org/Graphics/SVG/1.1/DTD/svg11.dtd'>" +
                                kSvgHead + kSvgTail;
    data.writeBytes(QStringLiteral("standard.svg"), standard);
    showDrawn(data.addView(QStringLiteral("standard"), QStringLiteral("standard.svg"), 0, 1, 0, 1));
    ASSERT_FALSE(form()->CADImage()->picture().isNull());
    const QImage& image = form()->CADImage()->picture().image();
    EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2), QColor(Qt::red));
}

// The same drawing, compressed or not, within the bounds: shown.
TEST_F(PlanViewTest, CompressedDrawingsWithinTheBoundAreShown) {
    struct Case {
        const char* name;
        QByteArray bytes;
    };
    const Case cases[] = {
        {"blanks.svgz", svgz(3)},
        {"two members.svgz", hostile::gzip(kSvgHead) + hostile::gzip(QByteArray(100, ' ') + kSvgTail)},
        {"plain.svg", kSvgHead + kSvgTail},
    };
    // A few seconds of the drawing process's time each, which it gets at its
    // nicer priority only slowly on a busy machine: this is not about time.
    plan->pictureDrawer().setTimeLimitMs(planpicture::Kind::Picture, 60000);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QLatin1String(c.name);
        data.writeBytes(name, c.bytes);
        form()->showView(qint32(data.addView(name, name, 0, 1, 0, 1)));
        ASSERT_TRUE(drawingsDone(90000));
        ASSERT_FALSE(form()->CADImage()->picture().isNull());
        EXPECT_EQ(form()->CADImage()->picture().naturalSize(), QSizeF(40, 30));
        const QImage& image = form()->CADImage()->picture().image();
        EXPECT_EQ(std::max(image.width(), image.height()), planpicture::kSvgRenderSide);
        EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2), QColor(Qt::red));
    }
}

// A file larger than a picture may be is refused by its size, unread; so
// are a drawing that names other files and one with an embedded picture too
// large. The files it names are never read.
TEST_F(PlanViewTest, PicturesRefusedBeforeTheyAreRead) {
    QImage green(20, 20, QImage::Format_RGB32);
    green.fill(Qt::green);
    const QString outside = ts.path(QStringLiteral("outside.png"));
    QDir().mkpath(ts.root());
    ASSERT_TRUE(green.save(outside));
    data.writePicture(QStringLiteral("beside.png"), 20, 20);
    auto drawingWith = [](const QByteArray& href) {
        return "<svg xmlns='http://www.w3.org/2000/svg' xmlns:xlink='http://www.w3.org/1999/xlink' "
               "width='20' height='20'><image width='20' height='20' xlink:href='" +
               href + "'/></svg>";
    };
    QByteArray bigPng = pngClaiming(9000, 9000);
    struct Case {
        const char* name;
        QByteArray bytes;
        const char* why;
    };
    const Case cases[] = {
        {"outside.svg", drawingWith(outside.toUtf8()), "refers to another file"},
        {"beside.svg", drawingWith("beside.png"), "refers to another file"},
        {"embedded.svg", drawingWith("data:image/png;base64," + bigPng.toBase64()),
         "embedded pictures take more than"},
        {"huge.png", QByteArray(), "larger than"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QLatin1String(c.name);
        const QString path = data.writeBytes(name, c.bytes);
        if (c.bytes.isEmpty()) {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::ReadWrite));
            ASSERT_TRUE(f.resize(planpicture::kMaxPictureFileBytes + 1)); // sparse: costs no disk
        }
        showDrawn(data.addView(name, name, 0, 1, 0, 1));
        EXPECT_TRUE(form()->CADImage()->picture().isNull());
        EXPECT_EQ(debugLinesWith(QLatin1String(c.why)), 1);
        ts->debugLog().clear();
    }

    // A drawing that embeds a small picture is shown.
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    green.save(&buffer, "PNG");
    data.writeBytes(QStringLiteral("small.svg"), drawingWith("data:image/png;base64," + png.toBase64()));
    showDrawn(data.addView(QStringLiteral("small"), QStringLiteral("small.svg"), 0, 1, 0, 1));
    ASSERT_FALSE(form()->CADImage()->picture().isNull());
    const QImage& image = form()->CADImage()->picture().image();
    EXPECT_EQ(image.pixelColor(image.width() / 2, image.height() / 2), QColor(Qt::green));
}

// "Load Different Picture" with a drawing that inflates past its bound:
// the operator is told, nothing is copied or stored.
TEST_F(PlanViewTest, ADifferentPictureThatWouldCostTooMuchChangesNothing) {
    data.writePicture(QStringLiteral("ground.png"));
    data.addTreeRow(1, QStringLiteral("Ground"), 0, 1, QStringLiteral("ground.png"), 0.1, 0.5, 0.2, 0.5);
    QTemporaryDir outside;
    ASSERT_TRUE(outside.isValid());
    const QString chosen = outside.filePath(QStringLiteral("bomb.svgz"));
    {
        QFile f(chosen);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(svgz(1024));
    }
    plan->showPlanViewForm();
    plan->showTreeToolBox();
    PlanViewTreeToolBoxForm* tb = plan->treeToolBox();
    tb->choosePictureFile = [&](QWidget*) { return chosen; };
    ASSERT_TRUE(resetPeakResident());
    const qint64 before = peakResident();
    tb->LoadDifferentPicture_Click();
    ASSERT_TRUE(waitUntil([&] { return !tb->differentPictureDrawing(); }, 30000));
    EXPECT_LT(peakResident() - before, qint64(planpicture::kMaxPictureSvgBytes) * 6);
    ASSERT_EQ(boxes.shown().size(), 1u);
    EXPECT_TRUE(boxes.shown().front().text.contains(QStringLiteral("bomb.svgz")));
    EXPECT_FALSE(QFile::exists(QDir(data.drawings()).filePath(QStringLiteral("bomb.svgz"))));
    EXPECT_EQ(form()->pictureKey(), QStringLiteral("ground.png"));
    EXPECT_EQ(debugLinesWith(QStringLiteral("inflates past")), 1);
}
