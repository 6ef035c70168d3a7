#include "planview/PlanPicture.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QSvgRenderer>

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

} // namespace planpicture

PlanPicture::PlanPicture() = default;
PlanPicture::~PlanPicture() = default;
PlanPicture::PlanPicture(PlanPicture&&) noexcept = default;
PlanPicture& PlanPicture::operator=(PlanPicture&&) noexcept = default;

bool PlanPicture::load(const QString& path, QString* error) {
    clear();
    const QString suffix = QFileInfo(path).suffix().toLower();
    if (suffix == QLatin1String("svg") || suffix == QLatin1String("svgz")) {
        auto svg = std::make_unique<QSvgRenderer>();
        if (svg->load(path) && svg->isValid() && !svg->defaultSize().isEmpty()) {
            m_svg = std::move(svg);
            return true;
        }
        if (error)
            *error = QStringLiteral("not a readable SVG drawing");
        return false;
    }
    QImageReader reader(path);
    reader.setAutoTransform(true);
    QImage image = reader.read();
    if (image.isNull()) {
        if (error)
            *error = reader.errorString();
        return false;
    }
    m_image = std::move(image);
    return true;
}

void PlanPicture::clear() {
    m_image = QImage();
    m_svg.reset();
}

bool PlanPicture::isNull() const {
    return m_image.isNull() && !m_svg;
}

QSizeF PlanPicture::naturalSize() const {
    if (m_svg)
        return m_svg->defaultSize();
    return m_image.size();
}

void PlanPicture::paint(QPainter* painter, const QRectF& target) const {
    if (m_svg) {
        m_svg->render(painter, target);
        return;
    }
    if (!m_image.isNull())
        painter->drawImage(target, m_image);
}
