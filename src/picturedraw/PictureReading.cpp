#include "picturedraw/PictureReading.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>
#include <QXmlStreamReader>

#include <zlib.h>

#include <cerrno>
#include <cmath>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Core's refusal of a document type declaration from a document's raw bytes,
// which the drawing process compiles in beside its own sources.
#include "core/XmlProlog.h"

namespace planpicture {

namespace {

bool gzipped(const QByteArray& bytes) {
    return bytes.size() >= 2 && quint8(bytes[0]) == 0x1F && quint8(bytes[1]) == 0x8B;
}

QString megabytes(qint64 bytes) {
    return QString::number(bytes >> 20) + QStringLiteral(" MB");
}

Read failed(const QString& why) {
    Read d;
    d.error = why;
    return d;
}

bool endsWithName(QStringView qualified, QStringView name) {
    return qualified == name || (qualified.endsWith(name) && qualified.size() > name.size() &&
                                 qualified[qualified.size() - name.size() - 1] == u':');
}

// Whether a document type declaration carries declarations of its own (an
// internal subset between brackets), quoted literals aside.
bool hasInternalSubset(QStringView doctype) {
    QChar quote;
    for (const QChar c : doctype) {
        if (!quote.isNull()) {
            if (c == quote)
                quote = QChar();
        } else if (c == u'"' || c == u'\'') {
            quote = c;
        } else if (c == u'[') {
            return true;
        }
    }
    return false;
}

// What a drawing makes the SVG reader do beyond drawing. Entities that a
// drawing declares for itself are expanded without a bound on their number
// (only each expansion is capped), so a small file can ask for gigabytes:
// such a drawing is refused as soon as its declarations are seen, before
// anything uses them. The SVG reader reads the picture an <image> element
// names: another file, which a drawing may not make the station read, or an
// embedded picture, which counts against the image bound. Why the drawing
// is refused; none when it may be read.
std::optional<QString> refusedContent(const QByteArray& text, const Limits& limits) {
    QXmlStreamReader xml(text);
    // Prefixes as written, so that an undeclared one does not end the look early.
    xml.setNamespaceProcessing(false);
    qint64 imageBytes = 0;
    const qint64 allowed = qint64(limits.allocationMB) << 20;
    while (!xml.atEnd()) {
        const QXmlStreamReader::TokenType token = xml.readNext();
        if (token == QXmlStreamReader::DTD &&
            (!xml.entityDeclarations().isEmpty() || !xml.notationDeclarations().isEmpty() ||
             hasInternalSubset(xml.text())))
            return QStringLiteral("an SVG drawing with declarations of its own (an internal DTD subset), "
                                  "which is not read");
        if (token != QXmlStreamReader::StartElement || !endsWithName(xml.qualifiedName(), u"image"))
            continue;
        for (const QXmlStreamAttribute& a : xml.attributes()) {
            if (!endsWithName(a.qualifiedName(), u"href"))
                continue;
            const QStringView href = a.value();
            if (!href.startsWith(u"data:"))
                return QStringLiteral("an SVG drawing that refers to another file, which is not read: ") +
                       href.left(200).toString();
            const qsizetype at = href.lastIndexOf(u"base64,");
            if (at < 0)
                continue; // nothing the SVG reader would decode
            QByteArray bytes = QByteArray::fromBase64(href.mid(at + 7).toLatin1());
            QBuffer buffer(&bytes);
            buffer.open(QIODevice::ReadOnly);
            QImageReader reader(&buffer);
            const QSize size = reader.size();
            if (reader.format().startsWith("svg") || !size.isValid())
                return QStringLiteral("an SVG drawing with an embedded picture of unknown size");
            imageBytes += qint64(size.width()) * size.height() * 4;
            if (imageBytes > allowed)
                return QStringLiteral("an SVG drawing whose embedded pictures take more than %1 MB")
                    .arg(limits.allocationMB);
        }
    }
    if (xml.hasError())
        return QStringLiteral("not a readable SVG drawing (") + xml.errorString() + QLatin1Char(')');
    return std::nullopt;
}

Read drawSvg(QByteArray text, const Limits& limits) {
    if (gzipped(text)) {
        QString why;
        std::optional<QByteArray> inflated = inflateGzip(text, limits.svgBytes, &why);
        if (!inflated)
            return failed(why);
        text = std::move(*inflated);
        // The SVG reader would inflate a second layer itself, without a bound.
        if (gzipped(text))
            return failed(QStringLiteral("a compressed drawing inside a compressed drawing"));
    } else if (text.size() > limits.svgBytes) {
        return failed(QStringLiteral("an SVG drawing larger than ") + megabytes(limits.svgBytes));
    }
    if (const std::optional<QString> why = xmlprolog::refusal(text))
        return failed(*why);
    if (const std::optional<QString> why = refusedContent(text, limits))
        return failed(*why);
    QSvgRenderer svg;
    if (!svg.load(text) || !svg.isValid() || svg.defaultSize().isEmpty())
        return failed(QStringLiteral("not a readable SVG drawing"));
    // The text is held by the renderer's own tree from here on.
    text = QByteArray();
    const QSizeF natural = svg.defaultSize();
    QSize size = svg.defaultSize();
    if (limits.renderSide > 0) {
        const double scale = double(limits.renderSide) / std::max(natural.width(), natural.height());
        size = QSize(std::max(1, int(std::lround(natural.width() * scale))),
                     std::max(1, int(std::lround(natural.height() * scale))));
    }
    if (qint64(size.width()) * size.height() * 4 > (qint64(limits.allocationMB) << 20))
        return failed(QStringLiteral("an SVG drawing of %1 x %2 pixels, more than %3 MB as an image")
                          .arg(size.width())
                          .arg(size.height())
                          .arg(limits.allocationMB));
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull())
        return failed(QStringLiteral("no memory for the drawing's image"));
    image.fill(Qt::transparent);
    QPainter painter(&image);
    svg.render(&painter, QRectF(QPointF(0, 0), QSizeF(size)));
    painter.end();
    Read d;
    d.image = std::move(image);
    d.naturalSize = natural;
    return d;
}

} // namespace

std::optional<QByteArray> inflateGzip(const QByteArray& compressed, qint64 limit, QString* why) {
    auto refuse = [why](const QString& reason) -> std::optional<QByteArray> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    z_stream zs{};
    if (inflateInit2(&zs, 16 + MAX_WBITS) != Z_OK)
        return refuse(QStringLiteral("the inflater could not start"));
    struct End {
        z_stream* zs;
        ~End() { inflateEnd(zs); }
    } end{&zs};
    zs.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.constData()));
    zs.avail_in = uInt(compressed.size());
    QByteArray out;
    constexpr qint64 kChunk = 64 * 1024;
    for (;;) {
        // The bound is checked after every chunk, as the text grows.
        const qsizetype at = out.size();
        out.resize(at + kChunk);
        zs.next_out = reinterpret_cast<Bytef*>(out.data() + at);
        zs.avail_out = uInt(kChunk);
        const int rc = inflate(&zs, Z_NO_FLUSH);
        out.resize(at + (kChunk - qsizetype(zs.avail_out)));
        if (out.size() > limit)
            return refuse(QStringLiteral("a compressed drawing that inflates past ") + megabytes(limit));
        if (rc == Z_STREAM_END) {
            if (zs.avail_in == 0)
                return out;
            // Another member follows.
            if (inflateReset(&zs) != Z_OK)
                return refuse(QStringLiteral("a damaged compressed drawing"));
            continue;
        }
        if (rc == Z_BUF_ERROR && zs.avail_in == 0)
            return refuse(QStringLiteral("a compressed drawing that ends too soon"));
        if (rc != Z_OK && rc != Z_BUF_ERROR)
            return refuse(QStringLiteral("a damaged compressed drawing"));
    }
}

Read draw(const QString& path, const Limits& limits) {
    const QFileInfo info(path);
    if (!info.exists())
        return failed(QLatin1String(kNoSuchFile));
    // A device or pipe has no size to check beforehand.
    if (!info.isFile())
        return failed(QLatin1String(kNotAPlainFile));
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC | O_NOCTTY);
    if (fd < 0)
        return failed(qt_error_string(errno));
    return draw(fd, path, limits);
}

Read draw(int fd, const QString& name, const Limits& limits) {
    QFile file;
    if (!file.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle)) {
        ::close(fd);
        return failed(file.errorString());
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0)
        return failed(qt_error_string(errno));
    if (!S_ISREG(st.st_mode))
        return failed(QLatin1String(kNotAPlainFile));
    const qint64 fileBytes = st.st_size;
    if (fileBytes > limits.fileBytes)
        return failed(QStringLiteral("a file of %1 bytes, larger than ").arg(fileBytes) +
                      megabytes(limits.fileBytes));
    // A drawing is read whole; an image is decoded from the file as it goes,
    // so that the file's bytes and the decoded image are not held together.
    auto drawWhole = [&]() {
        file.seek(0);
        // As large as the file is (and one more byte, to see that it has not grown).
        QByteArray bytes = file.read(std::min(fileBytes, limits.fileBytes) + 1);
        if (bytes.size() > limits.fileBytes)
            return failed(QStringLiteral("a file larger than ") + megabytes(limits.fileBytes));
        file.close();
        return drawSvg(std::move(bytes), limits);
    };
    const QString suffix = QFileInfo(name).suffix().toLower();
    if (gzipped(file.peek(2)) || suffix == QLatin1String("svg") || suffix == QLatin1String("svgz"))
        return drawWhole();
    QImageReader reader(&file);
    reader.setAutoTransform(true);
    // A file opened by its descriptor has no name for the reader to take a
    // format from: the name's ending is tried when the bytes do not say.
    if (reader.format().isEmpty())
        reader.setFormat(suffix.toLatin1());
    // The image reader's SVG plugin would take a drawing without the bounds above.
    const QByteArray format = reader.format();
    if (format.startsWith("svg"))
        return drawWhole();
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() * 4 > (qint64(limits.allocationMB) << 20))
        return failed(QStringLiteral("a picture of %1 x %2 pixels, more than %3 MB as an image")
                          .arg(size.width())
                          .arg(size.height())
                          .arg(limits.allocationMB));
    // A reader that cannot tell the size beforehand is held by the process's
    // allocation limit (the plan picture's bound), a smaller bound checked here.
    QImage image = reader.read();
    if (image.isNull())
        return failed(reader.errorString());
    if (image.sizeInBytes() > (qint64(limits.allocationMB) << 20))
        return failed(QStringLiteral("a picture of %1 x %2 pixels, more than %3 MB as an image")
                          .arg(image.width())
                          .arg(image.height())
                          .arg(limits.allocationMB));
    Read d;
    d.naturalSize = image.size();
    d.image = std::move(image);
    return d;
}

} // namespace planpicture
