#pragma once

#include <QSettings>
#include <QString>

// Per-user settings of the station (organisation and application "Lumaroth",
// group "Client", INI format). Every value is stored as text.
class UserSettings {
public:
    UserSettings();

    QString text(const QString& key, const QString& defaultValue = QString()) const;
    // The value read as a whole number; `ok` is false when it is missing or not a number.
    int number(const QString& key, int defaultValue, bool* ok = nullptr) const;
    void setText(const QString& key, const QString& value);
    void sync();

private:
    mutable QSettings m_settings;
};
