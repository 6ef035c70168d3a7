/*
 * Fills the EnergyUsage table from the monitor log and the lamps of the main database. build()
 * checks the dates and source files, commits the pending log entries, makes the report file if
 * needed and opens it on a connection of its own. run() then attaches the two source files,
 * computes the watts per channel in a temporary table and joins them to the log entries in one
 * transaction. The old rows are deleted in that same transaction, so a failure brings them back.
 */
#include "devices/EnergyUsageReport.h"

#include "core/BoundQuery.h"
#include "core/Database.h"
#include "core/SqlErrors.h"
#include "core/Station.h"
#include "core/TransactionGuard.h"

#include <QDate>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

const QString EnergyUsageReport::kEndBeforeStart =
    QStringLiteral("The End Date is before the Start Date. No report has been made.");

namespace {

// The start of the messages for failures before the transaction; the reason follows it.
const QString kCouldNot = QStringLiteral("The energy usage report could not be made: ");

// Midnight of a day as the monitor log writes its time stamps.
QString midnight(const QDate& day) {
    // Year, month and day with leading zeros make the text sort in time order, which the report's
    // range comparison relies on.
    return day.toString(QStringLiteral("yyyy-MM-dd")) + QStringLiteral(" 00:00:00");
}

} // namespace

QString EnergyUsageReport::completionText(qint64 records, const QString& path) {
    const QFileInfo file(path);
    return QStringLiteral("Report Complete.  The table 'EnergyUsage' has been created in the database '%1' "
                          "in the folder %2\r\rThe date range and available data has produced %3 records")
        .arg(file.fileName(), QDir::toNativeSeparators(file.absolutePath()), QString::number(records));
}

// The steps run from cheap checks to the real work, and each failure returns with a message in
// `error` and `ok` still false.
EnergyUsageReport::Result EnergyUsageReport::build(const QDate& start, const QDate& end) {
    Result result;
    // An invalid date gets the same message as a reversed range.
    if (!start.isValid() || !end.isValid() || end < start) {
        result.error = kEndBeforeStart;
        return result;
    }
    for (const QString& source : {m_station.PathtoDB(), m_station.folder().monitorLogPath()}) {
        // Attaching a missing file would make an empty one in its place.
        if (!QFile::exists(source)) {
            result.error = kCouldNot + QStringLiteral("%1 does not exist").arg(source);
            return result;
        }
    }
    // The entries the monitor has logged in this turn of the event loop belong
    // in the report too.
    m_station.monitor().commitEventLog();

    const QString path = m_station.folder().energyUsagePath();
    QString error;
    // The file is created only when it is missing; an existing one is kept, and run() adds the
    // table if it lacks it.
    if (!QFile::exists(path) && !db::createFromSchema(path, QStringLiteral("energyusage"), &error)) {
        result.error = kCouldNot + error;
        return result;
    }
    const QString connection = db::uniqueConnectionName(QStringLiteral("energyusage"));
    // Not checked first: the report rewrites the whole file's one table.
    if (!db::open(path, connection, &error, db::Check::None)) {
        result.error = kCouldNot + error;
        return result;
    }
    result = run(connection, start, end);
    // The query and database handle of run() are gone by now, as Qt expects before a connection is
    // removed. Closing also ends any attachment left by an early return.
    db::close(connection);
    return result;
}

EnergyUsageReport::Result EnergyUsageReport::run(const QString& connection, const QDate& start,
                                                 const QDate& end) {
    Result result;
    QSqlDatabase database = QSqlDatabase::database(connection, false);
    QString error;
    // A file made by an older station gains the table it lacks.
    if (!db::applySchema(database, QStringLiteral("energyusage"), &error)) {
        result.error = kCouldNot + error;
        return result;
    }
    QSqlQuery q(database);
    // Attached before the transaction begins. If the second ATTACH fails, the first is left for
    // build() to end when it closes the connection.
    if (!db::runBound(q, QStringLiteral("ATTACH DATABASE ? AS lamps"), {m_station.PathtoDB()}) ||
        !db::runBound(q, QStringLiteral("ATTACH DATABASE ? AS monitor"),
                      {m_station.folder().monitorLogPath()})) {
        result.error = kCouldNot + db::sqlErrorText(q.lastError());
        return result;
    }
    {
        // The guard lives in this inner block so that the transaction is over before the DETACH
        // statements below; SQLite refuses to detach a database inside a transaction. Its callback
        // writes into `result`, which outlives it.
        TransactionGuard guard(database, QStringLiteral("The energy usage report"),
                               [&result](const QString& text) { result.error = text; });
        // The watts of every lamp channel at full level, with its names: a lamp
        // whose type has gone draws nothing; a channel with several name rows
        // takes the first one stored.
        const QString lampChannels = QStringLiteral(
            "CREATE TEMP TABLE LampChannels (Area INTEGER, Channel INTEGER, Watts REAL, AreaName TEXT, "
            "ChannelName TEXT, PRIMARY KEY (Area, Channel)) WITHOUT ROWID");
        // Three lamps of 60 W and two of 100 W on a channel give 380 W. Grouping leaves one row
        // per area and channel, which satisfies the primary key and means that the join below
        // cannot double a log entry. TOTAL gives 0 rather than NULL when no lamp row has a number.
        const QString fillLampChannels = QStringLiteral(
            "INSERT INTO temp.LampChannels (Area, Channel, Watts, AreaName, ChannelName) "
            "SELECT l.Area, l.Channel, TOTAL(l.Number * IFNULL(f.RatedWattage, 0)), "
            "IFNULL((SELECT n.AreaName FROM lamps.AreaNames n WHERE n.Area = l.Area ORDER BY n.Area_ID LIMIT "
            "1), "
            "''), "
            "IFNULL((SELECT c.Channelname FROM lamps.AreaChannels c WHERE c.Area = l.Area AND c.Channel = "
            "l.Channel ORDER BY c.AreaChannels_ID LIMIT 1), '') "
            "FROM lamps.LampFittingsonChannel l LEFT JOIN lamps.LampFittings f ON f.LampFitting_ID = "
            "l.LampFitting_ID "
            "WHERE l.Area IS NOT NULL AND l.Channel IS NOT NULL GROUP BY l.Area, l.Channel");
        // Both days whole: from midnight of the first to midnight after the last.
        const QString fillReport = QStringLiteral(
            "INSERT INTO main.EnergyUsage (ID, DateTimeStamp, Area, AreaName, Channel, ChannelName, Level, "
            "PowerUsage) "
            "SELECT e.ID, e.TimeDateStamp, e.Area, IFNULL(w.AreaName, ''), e.Channel, IFNULL(w.ChannelName, "
            "''), "
            "e.ChannelLevel, IFNULL(w.Watts, 0) * e.ChannelLevel / 100.0 "
            "FROM monitor.EventLog e LEFT JOIN temp.LampChannels w ON w.Area = e.Area AND w.Channel = "
            "e.Channel "
            "WHERE e.TimeDateStamp >= ? AND e.TimeDateStamp < ? AND e.Area IS NOT NULL AND e.Channel IS NOT "
            "NULL AND e.ChannelLevel IS NOT NULL");
        // The chain stops at the first step that fails, so `q` still holds that step's error for
        // the guard. For 1 to 3 March the range runs from 1 March 00:00:00 up to, but not
        // including, 4 March 00:00:00. At level 50 a channel of 380 W is entered as 190.
        const bool done = guard.isOpen() && db::runBound(q, QStringLiteral("DELETE FROM main.EnergyUsage")) &&
                          db::runBound(q, lampChannels) && db::runBound(q, fillLampChannels) &&
                          db::runBound(q, fillReport, {midnight(start), midnight(end.addDays(1))}) &&
                          db::runBound(q, QStringLiteral("SELECT COUNT(*) FROM main.EnergyUsage")) &&
                          q.next();
        if (done) {
            result.records = q.value(0).toLongLong();
            // The count has been read; its statement is ended before the commit.
            q.finish();
            result.ok = guard.commit();
        } else if (guard.isOpen()) {
            guard.setFailure(q.lastError());
        }
    }
    // On a failed path the query may still be active, and SQLite will not drop a table or detach a
    // database that a running statement uses.
    q.finish();
    q.exec(QStringLiteral("DROP TABLE IF EXISTS temp.LampChannels"));
    q.exec(QStringLiteral("DETACH DATABASE monitor"));
    q.exec(QStringLiteral("DETACH DATABASE lamps"));
    // The count is taken before the commit, so a commit that fails must not leave it in the
    // result. The general text is used only when no more exact reason was given.
    if (!result.ok) {
        result.records = 0;
        if (result.error.isEmpty())
            result.error = QStringLiteral("The energy usage report failed and was undone");
    }
    return result;
}
