#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <optional>

class QDateTime;

// The light sensors of the main database (tables Sensors and SensorInterval)
// and their mirror and history in the sensor-log database (TBLSensors,
// TBLSensorChanged). Box numbers are bound values.
class SensorStore {
public:
    struct Sensor {
        int SensorBoxNum = 0;
        QString SensorDesc;
        QString Calibration; // as stored, as text ("1", "1.1")
        QString Lastcalibrated;
        bool LogthisSensor = false;
    };

    enum class AddResult { Added, Duplicate, Failed };

    SensorStore(QSqlDatabase mainDb, QString sensorLogPath)
        : m_db(std::move(mainDb)), m_logPath(std::move(sensorLogPath)) {}

    // Logged sensors first, each group in ascending box order.
    QList<Sensor> sensors(QString* error = nullptr) const;
    std::optional<Sensor> find(int box, QString* error = nullptr) const;

    // The poll interval; creates the row with 1 when the table is empty.
    int intervalOrCreate(QString* error = nullptr);
    // Stores the interval when the row exists; false when there is none.
    bool setInterval(int seconds, QString* error = nullptr);

    // A new sensor: factor 1, logged. Only when the main row is written do the
    // sensor log's mirror and history rows follow.
    AddResult add(int box, const QString& description, const QDateTime& now, QString* error = nullptr);

    // A properties save: the main row and its mirror when they exist, and
    // always one history row.
    bool save(int box, const QString& description, const QString& calibration, bool logged,
              bool descriptionChanged, bool calibrationChanged, const QDateTime& now,
              QString* error = nullptr);

    bool remove(int box, QString* error = nullptr);

private:
    // Runs `work` on an open connection to the sensor log (created blank when missing).
    bool withSensorLog(const std::function<bool(QSqlDatabase&, QString*)>& work, QString* error) const;

    QSqlDatabase m_db;
    QString m_logPath;
};
