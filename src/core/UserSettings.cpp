#include "core/UserSettings.h"

UserSettings::UserSettings()
    : m_settings(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Lumaroth"), QStringLiteral("Lumaroth")) {}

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

void UserSettings::sync() {
    m_settings.sync();
}
