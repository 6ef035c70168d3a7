#include "core/UserSettings.h"

#include "core/Log.h"

#include <QDeadlineTimer>
#include <QEvent>
#include <QFile>
#include <QFileInfo>
#include <QLockFile>
#include <QThread>

UserSettings::UserSettings()
    : m_settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Lumaroth"),
                 QStringLiteral("Lumaroth")) {
    // QSettings writes on its own from the event loop and would then wait on a
    // held lock for up to half a minute; its writes go through sync() instead.
    m_settings.installEventFilter(this);
    m_retry.setSingleShot(true);
    m_retry.setInterval(kRetryMs);
    QObject::connect(&m_retry, &QTimer::timeout, this, &UserSettings::sync);
    keepPrivate();
}

UserSettings::~UserSettings() {
    m_settings.removeEventFilter(this);
    sync();
}

QString UserSettings::text(const QString& key, const QString& defaultValue) const {
    return m_settings.value(QStringLiteral("Client/") + key, defaultValue).toString();
}

int UserSettings::number(const QString& key, int defaultValue, bool* ok) const {
    const QString raw = text(key);
    bool good = false;
    const int value = raw.trimmed().toInt(&good);
    if (ok)
        *ok = good;
    return good ? value : defaultValue;
}

void UserSettings::setText(const QString& key, const QString& value) {
    m_settings.setValue(QStringLiteral("Client/") + key, value);
}

QString UserSettings::lockPath() const {
    return m_settings.fileName() + QStringLiteral(".lock");
}

bool UserSettings::removeStaleLock() {
    const QString path = lockPath();
    if (!QFileInfo::exists(path))
        return true;
    // Succeeds only when no process holds the lock; a live writer keeps it.
    if (QLockFile(path).removeStaleLockFile()) {
        qCInfo(lcDebug).noquote() << "removed the stale settings lock" << path;
        return true;
    }
    return !QFileInfo::exists(path);
}

void UserSettings::sync() {
    m_retry.stop();
    QDeadlineTimer deadline(kLockWaitMs);
    while (!removeStaleLock()) {
        if (deadline.hasExpired()) {
            // Another process is writing; the changes stay pending for the next try.
            m_retry.start();
            return;
        }
        QThread::msleep(10);
    }
    m_settings.sync();
    keepPrivate();
}

void UserSettings::keepPrivate() {
    // The file holds logins (the mail server's): only its owner may read it.
    // A write may replace the file, so this follows every write.
    const QString path = m_settings.fileName();
    if (QFileInfo::exists(path))
        QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

bool UserSettings::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &m_settings && event->type() == QEvent::UpdateRequest) {
        sync();
        return true;
    }
    return QObject::eventFilter(watched, event);
}
