/*
 * Chooses the station's root folder and builds paths under it. An absolute name given to path()
 * comes back as it is, without the root.
 */
#include "core/DataFolder.h"

#include <QDir>
#include <QStandardPaths>

DataFolder::DataFolder(QString root) : m_root(QDir::cleanPath(std::move(root))) {}

QString DataFolder::defaultRoot() {
    const QString env = qEnvironmentVariable("LUMAROTH_HOME");
    if (!env.isEmpty())
        return env;
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString DataFolder::path(const QString& relative) const {
    return QDir(m_root).filePath(relative);
}

bool DataFolder::ensureExists() const {
    return QDir().mkpath(m_root);
}
