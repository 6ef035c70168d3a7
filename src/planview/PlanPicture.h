#pragma once

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QSizeF>
#include <QString>
#include <atomic>
#include <memory>
#include <optional>
#include <vector>

class QPainter;
class QRectF;

// Where a view's picture lives, and what reading one may cost. A picture name
// is a bare file name in the folder "Planview Drawings" of the data folder, or
// an absolute path inside the data folder; anything else (a "..", another
// separator, a place outside the data folder) names no picture.
namespace planpicture {

QString drawingsFolder(const QString& dataFolder);
// The full path of a stored picture name; none, with the reason, when the
// name may not be followed.
std::optional<QString> resolve(const QString& dataFolder, const QString& wmfFile, QString* why = nullptr);

// The most a picture file may cost: its size on disk, the text of an SVG
// drawing (inflated, for a compressed one), and the decoded image. An SVG
// drawing is drawn into an image `renderSide` pixels along its longer side,
// or at its own size when that is 0.
struct Limits {
    qint64 fileBytes;
    qint64 svgBytes;
    int allocationMB;
    int renderSide;
};

// A plan picture (a drawing the operator zooms into).
inline constexpr qint64 kMaxPictureFileBytes = 64LL << 20;
inline constexpr qint64 kMaxPictureSvgBytes = 32LL << 20;
inline constexpr int kMaxPictureAllocationMB = 256;
inline constexpr int kSvgRenderSide = 4096;
inline constexpr Limits kPictureLimits{kMaxPictureFileBytes, kMaxPictureSvgBytes, kMaxPictureAllocationMB,
                                       kSvgRenderSide};
// An indicator's icon, read while the network's reports are handled.
inline constexpr qint64 kMaxIconFileBytes = 1LL << 20;
inline constexpr qint64 kMaxIconSvgBytes = 4LL << 20;
inline constexpr int kMaxIconAllocationMB = 16;
inline constexpr Limits kIconLimits{kMaxIconFileBytes, kMaxIconSvgBytes, kMaxIconAllocationMB, 0};

// Sets the process's image allocation limit (Qt's image readers refuse an
// image larger than it before allocating) to the plan picture's bound. Call
// on the GUI thread; smaller bounds are checked by read() itself.
void limitImageAllocations();

// What reading a picture file gave: plain values, made on any thread.
struct Read {
    QImage image;
    QSizeF naturalSize;
    QString error; // why nothing was read
    bool ok() const { return !image.isNull(); }
};

// Reads a picture file within `limits`. Safe on a worker thread; `cancel`
// (when given) ends the work early, with nothing read.
Read read(const QString& path, const Limits& limits, const std::atomic<bool>* cancel = nullptr);

// Tests stand in for a reading that runs out of memory through this: when
// set, it is called on the reading thread once a picture file's bytes are
// read, and what it throws ends that reading as running out of memory would.
using ReadHook = void (*)(const QString& path);
void setReadHook(ReadHook hook);

// Inflates a gzip stream (members one after another count together). Stops,
// with none and the reason, as soon as more than `limit` bytes come out.
std::optional<QByteArray> inflateGzip(const QByteArray& compressed, qint64 limit, QString* why,
                                      const std::atomic<bool>* cancel = nullptr);

} // namespace planpicture

// A drawing or icon as an image of every format Qt's image readers read, and
// SVG (drawn into an image when read). It draws itself stretched over any rectangle.
class PlanPicture {
public:
    // Replaces what is held by the file's picture, read here and now within
    // `limits`; on failure nothing is held afterwards and `error` says why.
    bool load(const QString& path, QString* error = nullptr,
              const planpicture::Limits& limits = planpicture::kIconLimits);
    // Holds what a reading gave (nothing when it failed).
    void set(const planpicture::Read& read);
    void clear();
    bool isNull() const { return m_image.isNull(); }
    // The picture's own size in pixels (an SVG drawing's own, not that of its image).
    QSizeF naturalSize() const { return m_naturalSize; }
    const QImage& image() const { return m_image; }
    void paint(QPainter* painter, const QRectF& target) const;

private:
    QImage m_image;
    QSizeF m_naturalSize;
};

// Reads plan pictures on worker threads and hands each result back on this
// object's thread. Destroying it stops the workers, waiting for them no
// longer than kStopWaitMs.
class PlanPictureLoader : public QObject {
    Q_OBJECT
public:
    static constexpr int kStopWaitMs = 2000;

    explicit PlanPictureLoader(QObject* parent = nullptr);
    ~PlanPictureLoader() override;

    // Starts reading; finished() tells the result under the returned ticket.
    quint64 start(const QString& path, const planpicture::Limits& limits = planpicture::kPictureLimits);
    // Starts reading and waits for the result while the event loop runs. None
    // when the wait ended first (the loader destroyed, the application quitting).
    std::optional<planpicture::Read>
    readWaiting(const QString& path, const planpicture::Limits& limits = planpicture::kPictureLimits);
    // Workers still running.
    int running() const;

signals:
    void finished(quint64 ticket, const planpicture::Read& result);

private:
    struct Job;
    void deliver(quint64 ticket, const planpicture::Read& result);

    std::vector<std::shared_ptr<Job>> m_jobs;
    quint64 m_nextTicket = 0;
};
