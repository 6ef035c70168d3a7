#include "planview/PictureFiles.h"

#include "core/OffTheLoop.h"
#include "picturedraw/PictureBounds.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <memory>

namespace picturefiles {

namespace {

bool sameBytes(const QString& a, const QString& b) {
    QFile fa(a), fb(b);
    if (!fa.open(QIODevice::ReadOnly) || !fb.open(QIODevice::ReadOnly))
        return false;
    if (fa.size() != fb.size())
        return false;
    while (!fa.atEnd()) {
        if (fa.read(1 << 16) != fb.read(1 << 16))
            return false;
    }
    return true;
}

QString copyWhole(const QString& from, const QString& to) {
    QFile source(from);
    if (!source.open(QIODevice::ReadOnly))
        return source.errorString();
    QSaveFile target(to);
    if (!target.open(QIODevice::WriteOnly))
        return target.errorString();
    qint64 copied = 0;
    for (;;) {
        const QByteArray chunk = source.read(1 << 16);
        if (chunk.isEmpty()) {
            if (source.error() == QFileDevice::NoError && source.atEnd())
                break;
            target.cancelWriting();
            return source.errorString();
        }
        copied += chunk.size();
        // Drawn within this bound a moment ago; grown since, it is not that picture.
        if (copied > planpicture::kMaxPictureFileBytes) {
            target.cancelWriting();
            return QStringLiteral("larger than a plan picture may be");
        }
        if (target.write(chunk) != chunk.size()) {
            const QString why = target.errorString();
            target.cancelWriting();
            return why;
        }
    }
    if (!target.commit())
        return target.errorString();
    return QString();
}

} // namespace

void place(const QString& chosen, const QString& folder, QObject* context, std::function<void(Place)> done) {
    const QThread* started = offloop::run<Place>(
        QStringLiteral("PictureFilePlace"),
        [chosen, folder] {
            Place p;
            p.target = QDir(folder).filePath(QFileInfo(chosen).fileName());
            if (!QDir().mkpath(folder)) {
                p.error = QStringLiteral("the folder could not be made: ") + folder;
                return p;
            }
            const QFileInfo target(p.target);
            if (QFileInfo(chosen).canonicalFilePath() == target.canonicalFilePath())
                p.kind = Place::Chosen;
            else if (!target.exists())
                p.kind = Place::Free;
            else
                p.kind = sameBytes(chosen, p.target) ? Place::SameBytes : Place::Different;
            return p;
        },
        context, done);
    if (!started) {
        Place p;
        p.error = QStringLiteral("no thread could be had to look at the files");
        QMetaObject::invokeMethod(
            context, [done, p] { done(p); }, Qt::QueuedConnection);
    }
}

void copy(const QString& from, const QString& to, QObject* context, std::function<void(QString why)> done) {
    if (!offloop::run<QString>(
            QStringLiteral("PictureFileCopy"), [from, to] { return copyWhole(from, to); }, context, done))
        QMetaObject::invokeMethod(
            context, [done] { done(QStringLiteral("no thread could be had to copy the file")); },
            Qt::QueuedConnection);
}

} // namespace picturefiles
