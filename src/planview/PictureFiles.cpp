#include "planview/PictureFiles.h"

#include "picturedraw/PictureBounds.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>
#include <QSaveFile>
#include <QThread>
#include <memory>

namespace picturefiles {

namespace {

// Runs `work` on a thread of its own; `done` gets its result on the event
// loop of the thread that asked, if `context` still exists then.
template <typename Result>
void runOffTheLoop(std::function<Result()> work, QObject* context, std::function<void(Result)> done) {
    auto result = std::make_shared<Result>();
    QThread* thread = QThread::create([work = std::move(work), result] { *result = work(); });
    QPointer<QObject> alive(context);
    // Told on the asking thread, where the thread object lives; nobody waits
    // for the thread, which goes once it has ended, its asker gone or not.
    QObject::connect(thread, &QThread::finished, thread, [thread, alive, result, done = std::move(done)] {
        thread->deleteLater();
        if (alive)
            done(*result);
    });
    thread->start();
}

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
    runOffTheLoop<Place>(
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
        context, std::move(done));
}

void copy(const QString& from, const QString& to, QObject* context, std::function<void(QString why)> done) {
    runOffTheLoop<QString>([from, to] { return copyWhole(from, to); }, context, std::move(done));
}

} // namespace picturefiles
