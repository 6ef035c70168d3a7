#pragma once

#include <QString>

// The station's program folder and the places of its files within it.
class DataFolder {
public:
    explicit DataFolder(QString root);

    // $LUMAROTH_HOME when set, else the platform's application-data folder.
    static QString defaultRoot();

    const QString& root() const { return m_root; }
    QString path(const QString& relative) const;

    QString masterFolder() const { return path(QStringLiteral("master")); }
    QString backupFolder() const { return path(QStringLiteral("systembackup")); }
    // Damaged databases are kept here before anything takes their place.
    QString damagedFolder() const { return path(QStringLiteral("systembackup/damaged")); }
    QString PathtoDB() const { return path(QStringLiteral("master/lumaroth.db")); }
    QString monitorLogPath() const { return path(QStringLiteral("master/MonitorLog.db")); }
    QString mainTemplate() const { return path(QStringLiteral("Newlumaroth.db")); }
    QString monitorLogTemplate() const { return path(QStringLiteral("NewMonitorLog.db")); }
    QString rightsPath() const { return path(QStringLiteral("winrights.db")); }
    QString rollCallTemplate() const { return path(QStringLiteral("rollcalltemplate.db")); }
    QString sensorLogPath() const { return path(QStringLiteral("sensorlog.db")); }
    QString energyUsagePath() const { return path(QStringLiteral("energyusage.db")); }

    // Creates the folder when missing; true when it exists afterwards.
    bool ensureExists() const;

private:
    QString m_root;
};
