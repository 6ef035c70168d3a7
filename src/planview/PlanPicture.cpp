/*
 * Turns a picture's name into a path inside the data folder, judging by the text of the name
 * alone, and keeps the picture read so that it can be painted stretched over a rectangle.
 */
#include "planview/PlanPicture.h"

#include <QDir>
#include <QFileInfo>
#include <QPainter>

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
        // The closing slash makes the prefix end at a whole folder name: with /data as the folder,
        // /database/a.wmf does not match.
        const QString root = QDir::cleanPath(QFileInfo(dataFolder).absoluteFilePath()) + QLatin1Char('/');
        const QString path = QDir::cleanPath(wmfFile);
        // The raw name is searched for "..", as cleanPath() has already folded it away in `path`:
        // /data/x/../a.wmf is refused although it ends up inside.
        if (!path.startsWith(root) || wmfFile.split(QLatin1Char('/')).contains(QStringLiteral("..")))
            return refuse(QStringLiteral("a picture outside the data folder: ") + wmfFile);
        return path;
    }
    if (wmfFile.contains(QLatin1Char('/')) || wmfFile == QLatin1String(".") || wmfFile == QLatin1String(".."))
        return refuse(QStringLiteral("a picture name that is no bare file name: ") + wmfFile);
    return QDir(drawingsFolder(dataFolder)).filePath(wmfFile);
}

} // namespace planpicture

void PlanPicture::set(const planpicture::Read& read) {
    if (!read.ok()) {
        // A failed read also drops the picture shown before, so image and natural size always
        // belong to the same read.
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
