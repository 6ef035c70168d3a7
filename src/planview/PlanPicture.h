#pragma once

#include <QImage>
#include <QSizeF>
#include <QString>
#include <memory>
#include <optional>

class QPainter;
class QRectF;
class QSvgRenderer;

// Where a view's picture lives. A picture name is a bare file name in the
// folder "Planview Drawings" of the data folder, or an absolute path inside
// the data folder; anything else (a "..", another separator, a place outside
// the data folder) names no picture.
namespace planpicture {

QString drawingsFolder(const QString& dataFolder);
// The full path of a stored picture name; none, with the reason, when the
// name may not be followed.
std::optional<QString> resolve(const QString& dataFolder, const QString& wmfFile, QString* why = nullptr);

} // namespace planpicture

// A drawing or icon loaded from a file: every format Qt's image readers
// read, and SVG. It draws itself stretched over any rectangle.
class PlanPicture {
public:
    PlanPicture();
    ~PlanPicture();
    PlanPicture(PlanPicture&&) noexcept;
    PlanPicture& operator=(PlanPicture&&) noexcept;

    // Replaces what is held by the file's picture; on failure nothing is
    // held afterwards and `error` says why.
    bool load(const QString& path, QString* error = nullptr);
    void clear();
    bool isNull() const;
    // The picture's own size in pixels.
    QSizeF naturalSize() const;
    void paint(QPainter* painter, const QRectF& target) const;

private:
    QImage m_image;
    std::unique_ptr<QSvgRenderer> m_svg;
};
