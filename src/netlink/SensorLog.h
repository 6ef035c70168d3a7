#pragma once

#include <QString>

class QDateTime;

// The sensor-log database (sensorlog.db in the program folder), table
// TBLSensorLog: one row per lux reading while sensor logging is on. The file is
// opened for each row and closed again, so it can be copied away at any time.
class SensorLog {
public:
    explicit SensorLog(QString path) : m_path(std::move(path)) {}

    // Appends one reading; a missing file is created blank first. False with
    // the reason when the row could not be written.
    bool append(int box, const QString& description, qint64 luxLevel, double correctedLuxLevel,
                const QDateTime& when, QString* error = nullptr);

    const QString& path() const { return m_path; }

private:
    QString m_path;
};
