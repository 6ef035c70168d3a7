#include "core/SingleInstance.h"

#include <QDir>

SingleInstance::SingleInstance(const QString& dataFolder)
    : m_lock(std::make_unique<QLockFile>(QDir(dataFolder).filePath(QStringLiteral("lumaroth.lock")))) {
    m_lock->setStaleLockTime(0);
}

SingleInstance::Result SingleInstance::tryAcquire() {
    if (m_lock->tryLock(0))
        return Acquired;
    // Only a lock that another copy holds means "running"; a folder the lock
    // cannot even be created in is a different fault with a different cure.
    return m_lock->error() == QLockFile::LockFailedError ? AlreadyRunning : FolderNotWritable;
}
