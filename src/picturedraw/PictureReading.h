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

// What is said of a file that is missing, and of one that is a folder, a
// pipe or a device (which is never opened).
inline constexpr char kNoSuchFile[] = "no such file";
inline constexpr char kNotAPlainFile[] = "not a plain file";

// Reads a picture file within `limits`: an image of every format Qt's image
// readers read, or an SVG drawing (compressed or not), drawn.
Read draw(const QString& path, const Limits& limits);

// The same for a file opened for reading, `fd`, which it closes: the file is
// read from there and never found by a name again. `name` is the file's
// name, whose ending says a drawing, and the format of an image whose bytes
// do not say it.
Read draw(int fd, const QString& name, const Limits& limits);

// Inflates a gzip stream (members one after another count together). Stops,
// with none and the reason, as soon as more than `limit` bytes come out.
std::optional<QByteArray> inflateGzip(const QByteArray& compressed, qint64 limit, QString* why);

} // namespace planpicture
