/*
 * Writes one sensor reading per call through a database connection opened under a fresh name,
 * creating the file from its schema first when it is missing.
 */
#include "netlink/SensorLog.h"

#include "core/Database.h"
#include "core/Packet.h"

#include <QDateTime>
#include <QFile>
#include <QSqlError>
#include <QSqlQuery>

bool SensorLog::append(int box, const QString& description, qint64 luxLevel, double correctedLuxLevel,
                       const QDateTime& when, QString* error) {
    if (!QFile::exists(m_path) && !db::createFromSchema(m_path, QStringLiteral("sensorlog"), error))
        return false;
    const QString name = db::uniqueConnectionName(QStringLiteral("sensorlog"));
    if (!db::open(m_path, name, error, db::Check::None))
        return false;
    bool ok = false;
    {
        // The block destroys the query and its database handle before db::close(name), since Qt
        // wants nothing to use a connection that is being removed. The error text is copied out in
        // here, while the query still exists.
        QSqlQuery q(QSqlDatabase::database(name, false));
        q.prepare(QStringLiteral("INSERT INTO TBLSensorLog (SensorBoxnumber, Description, LuxLevel, "
                                 "CorrectedLuxLevel, DateTimeStamp) VALUES (?, ?, ?, ?, ?)"));
        q.addBindValue(box);
        q.addBindValue(description);
        q.addBindValue(luxLevel);
        q.addBindValue(correctedLuxLevel);
        q.addBindValue(packet::dateTimeText(when));
        ok = q.exec();
        if (!ok && error)
            *error = q.lastError().text();
    }
    db::close(name);
    return ok;
}
