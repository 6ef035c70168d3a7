/*
 * Reads and writes the sensors and the poll interval in the main database and copies additions and
 * changes to a separate sensor log file. The main database is written first. After that add()
 * ignores a failure in the log, save() reports it, and remove() does not touch the log. The log is
 * opened for one piece of work at a time and closed again, and errors go to an optional text
 * pointer.
 */
#include "devices/SensorStore.h"

#include "core/Database.h"
#include "core/Packet.h"
#include "core/SqlErrors.h"

#include <QDateTime>
#include <QFile>
#include <QSqlQuery>
#include <QVariant>

namespace {

// Returns false so that a caller can report and return in one expression, as in exec() || fail().
bool fail(const QSqlQuery& q, QString* error) {
    if (error)
        *error = db::sqlErrorText(q.lastError());
    return false;
}

SensorStore::Sensor sensorOf(const QSqlQuery& q) {
    SensorStore::Sensor s;
    s.SensorBoxNum = q.value(0).toInt();
    s.SensorDesc = q.value(1).toString();
    s.Calibration = q.value(2).toString();
    s.Lastcalibrated = q.value(3).toString();
    // Any value other than 0 counts as logged, so -1 does as well as 1.
    s.LogthisSensor = q.value(4).toInt() != 0;
    return s;
}

// sensorOf() reads these by position, 0 to 4, so a change of order here needs the same change
// there.
const char* const kColumns = "SensorBoxNum, SensorDesc, Calibration, Lastcalibrated, LogthisSensor";

} // namespace

// The comparison in ORDER BY yields 1 or 0, so descending order puts logged sensors first whether
// they are stored as 1 or -1. SensorForm relies on this order for its grey rows. An empty list can
// also mean a failed query; only the error text tells the two apart.
QList<SensorStore::Sensor> SensorStore::sensors(QString* error) const {
    QList<Sensor> result;
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("SELECT %1 FROM Sensors ORDER BY LogthisSensor <> 0 DESC, SensorBoxNum")
                    .arg(QLatin1String(kColumns)))) {
        fail(q, error);
        return result;
    }
    while (q.next())
        result.append(sensorOf(q));
    return result;
}

// Gives nothing both for an unknown box and for a failed query; only the failure sets the error
// text.
std::optional<SensorStore::Sensor> SensorStore::find(int box, QString* error) const {
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("SELECT %1 FROM Sensors WHERE SensorBoxNum = ?").arg(QLatin1String(kColumns)));
    q.addBindValue(box);
    if (!q.exec()) {
        fail(q, error);
        return std::nullopt;
    }
    if (!q.next())
        return std::nullopt;
    return sensorOf(q);
}

// Gives 1 when the query fails or the table is empty; in the empty case it also stores that 1,
// which gives setInterval() a row to update.
int SensorStore::intervalOrCreate(QString* error) {
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("SELECT SensorInterval FROM SensorInterval"))) {
        fail(q, error);
        return 1;
    }
    if (q.next())
        return q.value(0).toInt();
    // Ends the finished SELECT before the same query object runs the INSERT.
    q.finish();
    if (!q.exec(QStringLiteral("INSERT INTO SensorInterval (SensorInterval) VALUES (1)")))
        fail(q, error);
    return 1;
}

// The UPDATE adds no row: on an empty table the result is false with no error text.
bool SensorStore::setInterval(int seconds, QString* error) {
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("UPDATE SensorInterval SET SensorInterval = ?"));
    q.addBindValue(seconds);
    if (!q.exec())
        return fail(q, error);
    return q.numRowsAffected() > 0;
}

bool SensorStore::withSensorLog(const std::function<bool(QSqlDatabase&, QString*)>& work,
                                QString* error) const {
    if (!QFile::exists(m_logPath) && !db::createFromSchema(m_logPath, QStringLiteral("sensorlog"), error))
        return false;
    // A fresh connection name for each call keeps it from replacing a connection that is still
    // open.
    const QString name = db::uniqueConnectionName(QStringLiteral("sensorlog"));
    if (!db::open(m_logPath, name, error, db::Check::None))
        return false;
    // The block ends the life of the database handle before the connection is closed; Qt requires
    // that no handle or query still uses a connection when it is removed. For the same reason the
    // work must not keep the handle or a query beyond its own run.
    bool ok = false;
    {
        QSqlDatabase log = QSqlDatabase::database(name, false);
        ok = work(log, error);
    }
    db::close(name);
    return ok;
}

SensorStore::AddResult SensorStore::add(int box, const QString& description, const QDateTime& now,
                                        QString* error) {
    const QString stamp = packet::dateTimeText(now);
    QSqlQuery q(m_db);
    // A new sensor starts with factor 1, with logging on and with the present time as calibration
    // time.
    q.prepare(QStringLiteral("INSERT INTO Sensors (SensorBoxNum, SensorDesc, Calibration, Lastcalibrated, "
                             "LogthisSensor) VALUES (?, ?, 1, ?, 1)"));
    q.addBindValue(box);
    q.addBindValue(description);
    q.addBindValue(stamp);
    if (!q.exec()) {
        fail(q, error);
        // A box number already in use is recognised by the database's own error, so no lookup is
        // needed beforehand.
        return db::sqlErrorNumber(q.lastError()) == db::kDuplicateValue ? AddResult::Duplicate
                                                                        : AddResult::Failed;
    }
    // The sensor log only mirrors: a failure there loses nothing of the sensor.
    withSensorLog(
        [&](QSqlDatabase& log, QString*) {
            QSqlQuery m(log);
            m.prepare(QStringLiteral("INSERT INTO TBLSensors (SensorBoxNum, SensorDesc, Calibration, "
                                     "Lastcalibrated, LogthisSensor) VALUES (?, ?, 1, ?, 1)"));
            m.addBindValue(box);
            m.addBindValue(description);
            m.addBindValue(stamp);
            // The result is not checked: the entry in the change history is attempted even when
            // the mirrored row cannot be added.
            m.exec();
            m.prepare(
                QStringLiteral("INSERT INTO TBLSensorChanged (SensorBoxNumber, DateTimeStamp, Description, "
                               "DescriptionChanged, CalibrationChanged) VALUES (?, ?, ?, 1, 1)"));
            m.addBindValue(box);
            m.addBindValue(stamp);
            m.addBindValue(description);
            return m.exec();
        },
        nullptr);
    return AddResult::Added;
}

bool SensorStore::save(int box, const QString& description, const QString& calibration, bool logged,
                       bool descriptionChanged, bool calibrationChanged, const QDateTime& now,
                       QString* error) {
    const QString stamp = packet::dateTimeText(now);
    // One text serves both tables, with the table name put in for %1. The values are bound by
    // position, so bindUpdate() has to follow the order of the question marks.
    const QString update =
        QStringLiteral("UPDATE %1 SET SensorDesc = ?, Calibration = ?, Lastcalibrated = ?, "
                       "LogthisSensor = ? WHERE SensorBoxNum = ?");
    auto bindUpdate = [&](QSqlQuery& q) {
        q.addBindValue(description);
        q.addBindValue(calibration);
        q.addBindValue(stamp);
        q.addBindValue(logged ? 1 : 0);
        q.addBindValue(box);
    };
    QSqlQuery q(m_db);
    q.prepare(update.arg(QStringLiteral("Sensors")));
    bindUpdate(q);
    if (!q.exec())
        return fail(q, error);
    // The main table has been updated by now and stays so if the log fails; false then means the
    // log entry is missing, not that the sensor is unchanged.
    return withSensorLog(
        [&](QSqlDatabase& log, QString* why) {
            QSqlQuery m(log);
            m.prepare(update.arg(QStringLiteral("TBLSensors")));
            bindUpdate(m);
            // An UPDATE that finds no row is no error, so a sensor absent from the log still gets
            // its history entry.
            if (!m.exec())
                return fail(m, why);
            m.prepare(QStringLiteral(
                "INSERT INTO TBLSensorChanged (SensorBoxNumber, DateTimeStamp, Calibration, "
                "Description, DescriptionChanged, CalibrationChanged) VALUES (?, ?, ?, ?, ?, ?)"));
            m.addBindValue(box);
            m.addBindValue(stamp);
            m.addBindValue(calibration);
            m.addBindValue(description);
            m.addBindValue(descriptionChanged ? 1 : 0);
            m.addBindValue(calibrationChanged ? 1 : 0);
            return m.exec() || fail(m, why);
        },
        error);
}

// True also when no such box exists. The sensor's row and history in the sensor log stay.
bool SensorStore::remove(int box, QString* error) {
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("DELETE FROM Sensors WHERE SensorBoxNum = ?"));
    q.addBindValue(box);
    return q.exec() || fail(q, error);
}
