#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

// One running copy per user and data folder: a lock file in the data folder,
// held for the life of the process. A stale lock of a crashed copy is taken over.
class SingleInstance {
public:
    enum Result { Acquired, AlreadyRunning, FolderNotWritable };

    explicit SingleInstance(const QString& dataFolder);
    Result tryAcquire();

    static QString refusalText() {
        return QStringLiteral("Lumaroth is already running on this computer, you can not run two sessions");
    }
    static QString notWritableText(const QString& dataFolder) {
        return QStringLiteral("Lumaroth can not write to its data folder %1. Check that this user may write "
                              "there, or point LUMAROTH_HOME to a folder it may write.")
            .arg(dataFolder);
    }

private:
    std::unique_ptr<QLockFile> m_lock;
};
