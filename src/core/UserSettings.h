#pragma once

#include <QObject>
#include <QSettings>
#include <QString>
#include <QTimer>

// Per-user settings of the station (organisation and application "Lumaroth",
// group "Client", INI format). Every value is stored as text.
//
// Writes reach the file in the background. A lock file that a killed process
// left beside the settings is removed rather than waited for, and a lock that a
// live process holds for longer than a moment postpones the write instead of
// stopping the station.
class UserSettings : public QObject {
public:
    UserSettings();
    ~UserSettings() override;

    QString text(const QString& key, const QString& defaultValue = QString()) const;
    // The value read as a whole number; `ok` is false when it is missing or not a number.
    int number(const QString& key, int defaultValue, bool* ok = nullptr) const;
    void setText(const QString& key, const QString& value);
    // Writes what has changed now, unless another process holds the file.
    void sync();

    // The settings file; its lock file is this name with ".lock" added.
    QString fileName() const { return m_settings.fileName(); }

    // Removes the settings file's lock when no live process holds it (the
    // leftover of a copy killed while writing). True when no lock is left.
    bool removeStaleLock();

    // How long a write waits for a lock that a live process holds.
    static constexpr int kLockWaitMs = 200;
    static constexpr int kRetryMs = 1000;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QString lockPath() const;
    // Mode 0600 for the settings file.
    void keepPrivate();

    mutable QSettings m_settings;
    QTimer m_retry;
};
