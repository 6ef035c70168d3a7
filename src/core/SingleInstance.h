#pragma once

#include <QLockFile>
#include <QString>
#include <memory>

// One running copy per user and data folder: a lock file in the data folder,
// held for the life of the process. A stale lock of a crashed copy is taken over.
class SingleInstance {
public:
    explicit SingleInstance(const QString& dataFolder);
    bool tryAcquire();
    static QString refusalText() {
        return QStringLiteral("Lumaroth is already running on this computer, you can not run two sessions");
    }

private:
    std::unique_ptr<QLockFile> m_lock;
};
