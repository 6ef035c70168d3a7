#include "core/SingleInstance.h"

#include <QDir>

SingleInstance::SingleInstance(const QString& dataFolder)
    : m_lock(std::make_unique<QLockFile>(QDir(dataFolder).filePath(QStringLiteral("lumaroth.lock")))) {
    m_lock->setStaleLockTime(0);
}

bool SingleInstance::tryAcquire() {
    return m_lock->tryLock(0);
}
