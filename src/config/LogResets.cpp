/*
 * Empties the monitor log or the sensor log once the operator agrees, holds a count given as text
 * within its limits, and applies the sensor log's schema to a file that already exists. Both reset
 * buttons hand a path, a list of tables and a closing text to one shared routine, which asks,
 * deletes and reports. Resets and the schema step each open a short-lived database connection
 * under a unique name and close it again after use. A missing file is never created: a reset
 * reports it as a failure, while the schema step counts it as nothing to do.
 */
#include "config/LogResets.h"

#include "core/ConfigFormSettings.h"
#include "core/Database.h"
#include "core/Monitor.h"
#include "core/NumericText.h"
#include "core/SqlErrors.h"
#include "core/Station.h"
#include "core/ui/WidgetMessageBox.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QSqlQuery>

namespace {

// The hourglass over the station while a reset works, gone on every way out.
class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

QString prompt(const QString& logName) {
    return QStringLiteral("You are about to delete all records in the ") + logName +
           QStringLiteral(". Before doing this, it is recommended that you back this file up if you haven't "
                          "already") +
           QLatin1Char('\r') + QLatin1Char('\r') + QStringLiteral("Are you sure you want to delete the log?");
}

} // namespace

// Only a number out of range replaces the text: "-5" becomes "0", and anything above
// kMaxLoadFromMonitorLog becomes that maximum. A text whose leading number lies within the range
// comes back exactly as it was given.
QString LogResets::startupCountText(const QString& text) {
    QString result = text;
    if (leadingNumber(result) < 0)
        result = QStringLiteral("0");
    if (leadingNumber(result) > ConfigFormSettings::kMaxLoadFromMonitorLog)
        result = QString::number(ConfigFormSettings::kMaxLoadFromMonitorLog);
    return result;
}

bool LogResets::ResetMonitorLogButton_Click() {
    return reset(QStringLiteral("Monitor Log"), m_station.folder().monitorLogPath(),
                 {QStringLiteral("EventLog")}, QStringLiteral("All records Deleted in Monitor Log file.."));
}

bool LogResets::ResetSensorLogButton_Click() {
    // The calibration history goes with the readings; the sensors stay.
    return reset(QStringLiteral("Sensor Log"), m_station.folder().sensorLogPath(),
                 {QStringLiteral("TBLSensorChanged"), QStringLiteral("TBLSensorLog")},
                 QStringLiteral("All records Deleted in Sensor Log file.."));
}

// Returns true only after the deletions are committed. A refusal returns false without a further
// message, and No is the preselected answer, so a stray Enter deletes nothing.
bool LogResets::reset(const QString& logName, const QString& path, const QStringList& tables,
                      const QString& done) {
    if (showMessage(m_owner, prompt(logName), QMessageBox::Information, QMessageBox::Yes | QMessageBox::No,
                    QString(), QMessageBox::No) != QMessageBox::Yes)
        return false;

    // Stays empty as long as nothing has gone wrong; the commit, the rollback and the final
    // message all depend on that.
    QString failure;
    {
        // The enclosing block ends before the result is shown, so the normal cursor is back when
        // the message box waits for the operator.
        WaitCursor wait;
        // The station's own monitor holds the monitor log open with the
        // entries of this turn uncommitted: let go of it, or the reset would
        // wait on our own lock. It opens the file again for its next entry.
        if (path == m_station.folder().monitorLogPath())
            m_station.monitor().closeEventLog();
        // Opening a missing file would create an empty one.
        if (!QFileInfo(path).isFile()) {
            failure = QStringLiteral("the file does not exist");
        } else {
            const QString name = db::uniqueConnectionName(QStringLiteral("logreset"));
            if (!db::open(path, name, &failure, db::Check::None)) {
                if (failure.isEmpty())
                    failure = QStringLiteral("the file does not open");
            } else {
                {
                    // The handle and the query live in this inner block so that both are gone
                    // before db::close; Qt expects no object to be using a connection when it is
                    // removed.
                    QSqlDatabase database = QSqlDatabase::database(name, false);
                    // One transaction covers all the tables: if TBLSensorChanged is emptied but
                    // TBLSensorLog fails, the rollback brings the first table's rows back.
                    if (!database.transaction()) {
                        failure = db::sqlErrorText(database.lastError());
                    } else {
                        QSqlQuery q(database);
                        for (const QString& table : tables) {
                            // The table names are our own, never outside input.
                            if (!q.exec(QStringLiteral("DELETE FROM %1").arg(table))) {
                                failure = db::sqlErrorText(q.lastError());
                                break;
                            }
                        }
                        // Releases the statement before the transaction ends, as an active one can
                        // hinder the commit or rollback.
                        q.finish();
                        if (failure.isEmpty() && !database.commit())
                            failure = db::sqlErrorText(database.lastError());
                        if (!failure.isEmpty())
                            database.rollback();
                    }
                }
                db::close(name);
            }
        }
    }
    if (!failure.isEmpty()) {
        showMessage(m_owner,
                    QStringLiteral("The ") + logName + QStringLiteral(" file ") +
                        QDir::toNativeSeparators(path) + QStringLiteral(" could not be emptied (") + failure +
                        QStringLiteral("). Nothing was deleted."),
                    QMessageBox::Critical);
        return false;
    }
    showMessage(m_owner, done, QMessageBox::Critical);
    return true;
}

// A missing file returns true and leaves `error` untouched.
bool LogResets::ensureSensorLogTables(const QString& path, QString* error) {
    if (!QFileInfo(path).isFile())
        return true;
    const QString name = db::uniqueConnectionName(QStringLiteral("sensorlog"));
    if (!db::open(path, name, error, db::Check::None))
        return false;
    bool ok = false;
    {
        QSqlDatabase database = QSqlDatabase::database(name, false);
        ok = db::applySchema(database, QStringLiteral("sensorlog"), error);
    }
    db::close(name);
    return ok;
}
