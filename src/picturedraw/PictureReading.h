#pragma once

#include "picturedraw/PictureBounds.h"

#include <QByteArray>
#include <QImage>
#include <QSizeF>
#include <QString>
#include <optional>

// Reading a picture file within its byte bounds and drawing it into an image.
// Only the drawing process runs this: an SVG renderer or an image decoder may
// work without end, or take gigabytes, on a file well within these bounds.
namespace planpicture {

// Reads a picture file within `limits`: an image of every format Qt's image
// readers read, or an SVG drawing (compressed or not), drawn.
Read draw(const QString& path, const Limits& limits);

// Inflates a gzip stream (members one after another count together). Stops,
// with none and the reason, as soon as more than `limit` bytes come out.
std::optional<QByteArray> inflateGzip(const QByteArray& compressed, qint64 limit, QString* why);

} // namespace planpicture
