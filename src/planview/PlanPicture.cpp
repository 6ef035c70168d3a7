#include "planview/PlanPicture.h"

#include "core/XmlProlog.h"

#include <QBuffer>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QPointer>
#include <QSvgRenderer>
#include <QXmlStreamReader>

#include <zlib.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <new>
#include <thread>

namespace planpicture {

QString drawingsFolder(const QString& dataFolder) {
    return QDir(dataFolder).filePath(QStringLiteral("Planview Drawings"));
}

std::optional<QString> resolve(const QString& dataFolder, const QString& wmfFile, QString* why) {
    auto refuse = [why](const QString& reason) -> std::optional<QString> {
        if (why)
            *why = reason;
        return std::nullopt;
    };
    if (wmfFile.isEmpty())
        return refuse(QStringLiteral("no picture name"));
    if (wmfFile.contains(QLatin1Char('\\')))
        return refuse(QStringLiteral("a picture name with a backslash: ") + wmfFile);
    if (QDir::isAbsolutePath(wmfFile)) {
        const QString root = QDir::cleanPath(QFileInfo(dataFolder).absoluteFilePath()) + QLatin1Char('/');
        const QString path = QDir::cleanPath(wmfFile);
        if (!path.startsWith(root) || wmfFile.split(QLatin1Char('/')).contains(QStringLiteral("..")))
            return refuse(QStringLiteral("a picture outside the data folder: ") + wmfFile);
        return path;
    }
    if (wmfFile.contains(QLatin1Char('/')) || wmfFile == QLatin1String(".") || wmfFile == QLatin1String(".."))
        return refuse(QStringLiteral("a picture name that is no bare file name: ") + wmfFile);
    return QDir(drawingsFolder(dataFolder)).filePath(wmfFile);
}

namespace {

std::atomic<ReadHook> readHook{nullptr};

bool cancelled(const std::atomic<bool>* cancel) {
    return cancel && cancel->load(std::memory_order_relaxed);
}

bool gzipped(const QByteArray& bytes) {
    return bytes.size() >= 2 && quint8(bytes[0]) == 0x1F && quint8(bytes[1]) == 0x8B;
}

QString megabytes(qint64 bytes) {
    return QString::number(bytes >> 20) + QStringLiteral(" MB");
}

Read failed(const QString& why) {
    Read r;
    r.error = why;
    return r;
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
std::optional<QString> refusedContent(const QByteArray& text, const Limits& limits,
                                      const std::atomic<bool>* cancel) {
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
        if (cancelled(cancel))
            return QStringLiteral("stopped");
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

Read readSvg(QByteArray text, const Limits& limits, const std::atomic<bool>* cancel) {
    if (gzipped(text)) {
        QString why;
        std::optional<QByteArray> inflated = inflateGzip(text, limits.svgBytes, &why, cancel);
        if (!inflated)
            return failed(why);
        text = std::move(*inflated);
        // The SVG reader would inflate a second layer itself, without a bound.
        if (gzipped(text))
            return failed(QStringLiteral("a compressed drawing inside a compressed drawing"));
    } else if (text.size() > limits.svgBytes) {
        return failed(QStringLiteral("an SVG drawing larger than ") + megabytes(limits.svgBytes));
    }
    if (const auto why = xmlprolog::refusal(text))
        return failed(*why);
    if (const std::optional<QString> why = refusedContent(text, limits, cancel))
        return failed(*why);
    if (cancelled(cancel))
        return failed(QStringLiteral("stopped"));
    QSvgRenderer svg;
    if (!svg.load(text) || !svg.isValid() || svg.defaultSize().isEmpty())
        return failed(QStringLiteral("not a readable SVG drawing"));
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
    Read r;
    r.image = std::move(image);
    r.naturalSize = natural;
    return r;
}

} // namespace

void limitImageAllocations() {
    QImageReader::setAllocationLimit(kMaxPictureAllocationMB);
}

std::optional<QByteArray> inflateGzip(const QByteArray& compressed, qint64 limit, QString* why,
                                      const std::atomic<bool>* cancel) {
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
        if (cancelled(cancel))
            return refuse(QStringLiteral("stopped"));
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

namespace {

Read readWithinLimits(const QString& path, const Limits& limits, const std::atomic<bool>* cancel) {
    const QFileInfo info(path);
    if (!info.exists())
        return failed(QStringLiteral("no such file"));
    // A device or pipe has no size to check beforehand.
    if (!info.isFile())
        return failed(QStringLiteral("not a plain file"));
    if (info.size() > limits.fileBytes)
        return failed(QStringLiteral("a file of %1 bytes, larger than ").arg(info.size()) +
                      megabytes(limits.fileBytes));
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return failed(file.errorString());
    QByteArray bytes = file.read(limits.fileBytes + 1);
    if (bytes.size() > limits.fileBytes)
        return failed(QStringLiteral("a file larger than ") + megabytes(limits.fileBytes));
    file.close();
    if (cancelled(cancel))
        return failed(QStringLiteral("stopped"));
    if (const ReadHook hook = readHook.load())
        hook(path);

    const QString suffix = info.suffix().toLower();
    if (gzipped(bytes) || suffix == QLatin1String("svg") || suffix == QLatin1String("svgz"))
        return readSvg(std::move(bytes), limits, cancel);
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setAutoTransform(true);
    // The image reader's SVG plugin would take a drawing without the bounds above.
    const QByteArray format = reader.format();
    if (format.startsWith("svg")) {
        buffer.close();
        return readSvg(std::move(bytes), limits, cancel);
    }
    const QSize size = reader.size();
    if (size.isValid() && qint64(size.width()) * size.height() * 4 > (qint64(limits.allocationMB) << 20))
        return failed(QStringLiteral("a picture of %1 x %2 pixels, more than %3 MB as an image")
                          .arg(size.width())
                          .arg(size.height())
                          .arg(limits.allocationMB));
    // A reader that cannot tell the size beforehand is held by the station's
    // allocation limit (limitImageAllocations), a smaller bound checked here.
    QImage image = reader.read();
    if (image.isNull())
        return failed(reader.errorString());
    if (image.sizeInBytes() > (qint64(limits.allocationMB) << 20))
        return failed(QStringLiteral("a picture of %1 x %2 pixels, more than %3 MB as an image")
                          .arg(image.width())
                          .arg(image.height())
                          .arg(limits.allocationMB));
    Read r;
    r.naturalSize = image.size();
    r.image = std::move(image);
    return r;
}

} // namespace

Read read(const QString& path, const Limits& limits, const std::atomic<bool>* cancel) {
    // Running out of memory refuses this picture; what the reading held is
    // freed on the way out, and the station goes on.
    try {
        return readWithinLimits(path, limits, cancel);
    } catch (const std::bad_alloc&) {
        return failed(QStringLiteral("not enough memory to read it"));
    }
}

void setReadHook(ReadHook hook) {
    readHook.store(hook);
}

} // namespace planpicture

// ------------------------------------------------------------------ PlanPicture

bool PlanPicture::load(const QString& path, QString* error, const planpicture::Limits& limits) {
    const planpicture::Read r = planpicture::read(path, limits);
    set(r);
    if (!r.ok() && error)
        *error = r.error;
    return r.ok();
}

void PlanPicture::set(const planpicture::Read& read) {
    if (!read.ok()) {
        clear();
        return;
    }
    m_image = read.image;
    m_naturalSize = read.naturalSize;
}

void PlanPicture::clear() {
    m_image = QImage();
    m_naturalSize = QSizeF();
}

void PlanPicture::paint(QPainter* painter, const QRectF& target) const {
    if (m_image.isNull())
        return;
    painter->save();
    painter->setRenderHint(QPainter::SmoothPixmapTransform);
    painter->drawImage(target, m_image);
    painter->restore();
}

// ------------------------------------------------------------------ PlanPictureLoader

struct PlanPictureLoader::Job {
    std::atomic<bool> cancel{false};
    std::mutex mutex;
    std::condition_variable doneChanged;
    bool done = false;                  // guarded by mutex
    PlanPictureLoader* owner = nullptr; // guarded by mutex; none once the owner has gone
};

PlanPictureLoader::PlanPictureLoader(QObject* parent) : QObject(parent) {
    planpicture::limitImageAllocations();
}

PlanPictureLoader::~PlanPictureLoader() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kStopWaitMs);
    for (const std::shared_ptr<Job>& job : m_jobs) {
        std::unique_lock<std::mutex> lock(job->mutex);
        job->owner = nullptr;
        job->cancel = true;
    }
    // A worker that is not done by then finishes on its own; it holds its job.
    for (const std::shared_ptr<Job>& job : m_jobs) {
        std::unique_lock<std::mutex> lock(job->mutex);
        job->doneChanged.wait_until(lock, deadline, [&] { return job->done; });
    }
}

quint64 PlanPictureLoader::start(const QString& path, const planpicture::Limits& limits) {
    const quint64 ticket = ++m_nextTicket;
    auto job = std::make_shared<Job>();
    job->owner = this;
    m_jobs.push_back(job);
    std::thread([job, path, limits, ticket] {
        const planpicture::Read result = planpicture::read(path, limits, &job->cancel);
        std::lock_guard<std::mutex> lock(job->mutex);
        job->done = true;
        if (PlanPictureLoader* owner = job->owner) {
            // Posted while the owner cannot go: its destructor waits for this lock.
            QMetaObject::invokeMethod(
                owner, [owner, ticket, result] { owner->deliver(ticket, result); }, Qt::QueuedConnection);
        }
        job->doneChanged.notify_all();
    }).detach();
    return ticket;
}

void PlanPictureLoader::deliver(quint64 ticket, const planpicture::Read& result) {
    std::erase_if(m_jobs, [](const std::shared_ptr<Job>& job) {
        std::lock_guard<std::mutex> lock(job->mutex);
        return job->done;
    });
    emit finished(ticket, result);
}

int PlanPictureLoader::running() const {
    int n = 0;
    for (const std::shared_ptr<Job>& job : m_jobs) {
        std::lock_guard<std::mutex> lock(job->mutex);
        n += job->done ? 0 : 1;
    }
    return n;
}

std::optional<planpicture::Read> PlanPictureLoader::readWaiting(const QString& path,
                                                                const planpicture::Limits& limits) {
    std::optional<planpicture::Read> out;
    QEventLoop loop;
    const quint64 ticket = start(path, limits);
    connect(this, &PlanPictureLoader::finished, &loop,
            [&out, &loop, ticket](quint64 t, const planpicture::Read& result) {
                if (t != ticket)
                    return;
                out = result;
                loop.quit();
            });
    connect(this, &QObject::destroyed, &loop, &QEventLoop::quit);
    loop.exec();
    return out;
}
