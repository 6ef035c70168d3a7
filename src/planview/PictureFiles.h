#pragma once

#include <QObject>
#include <QString>
#include <functional>

class FileService;

// What "Load Different Picture" does with files: the station never opens,
// reads or even looks at a picture file itself, since one on a share that
// stops answering would hold it (and SIGTERM with it). The station's file
// service does each piece of work in a process of its own, within
// kFileSeconds, and hands its plain result back on the event loop, to
// `context` while it exists.
namespace picturefiles {

// How long looking at the drawings folder's file, or copying the picture
// into it, may take: both read files of up to a plan picture's bound.
inline constexpr int kFileSeconds = 30;

// Where a chosen picture would go in the drawings folder.
struct Place {
    enum Kind {
        Chosen,      // the chosen file is the one in the folder
        Free,        // the folder holds no file of its name
        SameBytes,   // the folder's file of its name is a copy of it
        Different,   // the folder holds another picture of its name
        Unreachable, // the folder could not be made, or its file looked at
    } kind = Unreachable;
    QString target; // the path in the folder
    QString error;  // why the folder could not be made or looked at
};

// Makes the drawings folder when it is missing and sees what its file of the
// chosen file's name is.
void place(FileService& files, const QString& chosen, const QString& folder, QObject* context,
           std::function<void(Place)> done);

// Copies `from` over `to` through a file beside it that takes the old one's
// place only once it is whole, a file that has grown past a plan picture's
// bound refused. `done` gets the reason of a failure, empty on success.
void copy(FileService& files, const QString& from, const QString& to, QObject* context,
          std::function<void(QString why)> done);

} // namespace picturefiles
