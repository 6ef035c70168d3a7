/*
 * Turns the file service's answers about a chosen picture into the few outcomes a caller has to
 * tell apart. Both functions only hand work to the service; the result comes later through `done`,
 * which moves into the service's callback. The target that place() reports is a path copy() can
 * take as `to`.
 */
#include "planview/PictureFiles.h"

#include "core/FileService.h"
#include "picturedraw/PictureBounds.h"

#include <QDir>

namespace picturefiles {

namespace {

using Answer = FileService::Answer;

} // namespace

// The target's name is what follows the last slash of `chosen`: /a/b/plan.bmp with folder /d gives
// /d/plan.bmp.
void place(FileService& files, const QString& chosen, const QString& folder, QObject* context,
           std::function<void(Place)> done) {
    // Names only: nothing here looks at the files.
    const QString target = QDir(folder).filePath(chosen.section(QLatin1Char('/'), -1));
    files.place(chosen, folder, target, kFileSeconds * 1000, context,
                [target, folder, done = std::move(done)](const Answer& answer) {
                    // `kind` starts as Unreachable, so the two failure branches below need only
                    // set the error.
                    Place p;
                    p.target = target;
                    if (answer.outcome == Answer::Outcome::Done) {
                        // Whatever is not one of the first three places counts as Different, so an
                        // unknown case is not taken for a free name or a copy.
                        p.kind = answer.place == Answer::Place::Chosen      ? Place::Chosen
                                 : answer.place == Answer::Place::Free      ? Place::Free
                                 : answer.place == Answer::Place::SameBytes ? Place::SameBytes
                                                                            : Place::Different;
                    } else if (answer.outcome == Answer::Outcome::Failed ||
                               answer.outcome == Answer::Outcome::Missing) {
                        p.error = QStringLiteral("the folder could not be made: ") + folder +
                                  QStringLiteral(" (") + answer.error + QLatin1Char(')');
                    } else {
                        p.error = answer.error;
                    }
                    done(p);
                });
}

void copy(FileService& files, const QString& from, const QString& to, QObject* context,
          std::function<void(QString why)> done) {
    // Drawn within this bound a moment ago; grown since, it is not that picture.
    files.copy(from, to, planpicture::kMaxPictureFileBytes, kFileSeconds * 1000, context,
               [done = std::move(done)](const Answer& answer) {
                   // An empty reason means success. `more` is tested before the general error so
                   // that an oversized file gets its own wording.
                   if (answer.ok())
                       done(QString());
                   else if (answer.more)
                       done(QStringLiteral("larger than a plan picture may be"));
                   else
                       done(answer.error);
               });
}

} // namespace picturefiles
