#pragma once

#include "picturedraw/PictureBounds.h"

#include <QImage>
#include <QSizeF>
#include <QString>
#include <optional>

class QPainter;
class QRectF;

// Where a view's picture lives. A picture name is a bare file name in the
// folder "Planview Drawings" of the data folder, or an absolute path inside
// the data folder; anything else (a "..", another separator, a place outside
// the data folder) names no picture. What reading one may cost is in
// picturedraw/PictureBounds.h; the drawing process reads it (PictureDrawer).
namespace planpicture {

QString drawingsFolder(const QString& dataFolder);
// The full path of a stored picture name; none, with the reason, when the
// name may not be followed.
std::optional<QString> resolve(const QString& dataFolder, const QString& wmfFile, QString* why = nullptr);

} // namespace planpicture

// A drawing or icon as the drawing process drew it. It draws itself
// stretched over any rectangle.
class PlanPicture {
public:
    // Holds what a drawing gave (nothing when it failed).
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
