/*
 * Checks how LogResets empties the monitor and sensor logs, clamps the startup count and completes
 * an older sensor log. The fixture fills both log files with known rows; a test then runs a reset
 * with MessageRecorder giving the answer, and compares row counts and the recorded boxes. Rows are
 * counted over separate connections opened after the reset, so the counts show what reached the
 * files. The recorder has to exist before a reset is clicked, since each reset starts by asking a
 * question.
 */
#include "config/LogResets.h"
#include "core/Database.h"
#include "support/MessageRecorder.h"
#include "support/SqlExec.h"
#include "support/TempStation.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace {

// A log database opened on its own connection for the length of a test.
class LogFile {
public:
    // The unique name lets several LogFile objects hold the same file at once, as the lock test
    // does. A constructor can't use the ASSERT macros, so a failed open is recorded and the test
    // goes on.
    explicit LogFile(const QString& path) : m_name(db::uniqueConnectionName(QStringLiteral("testlog"))) {
        EXPECT_TRUE(db::open(path, m_name, nullptr, db::Check::None));
    }
    // Qt wants queries on a connection gone before it is removed, so declare a QSqlQuery after its
    // LogFile; it is then destroyed first.
    ~LogFile() { db::close(m_name); }
    // Passing false fetches the connection without reopening it if it is closed.
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }
    // A failed query, such as one on a table that doesn't exist, gives -1, while an existing empty
    // table gives 0. The table name goes into the text because SQL can't bind identifiers.
    int count(const QString& table) const {
        QSqlQuery q(db());
        q.exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(table));
        return q.next() ? q.value(0).toInt() : -1;
    }

private:
    QString m_name;
};

class LogResetsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ts.prepareDatabases());
        ASSERT_TRUE(db::createFromSchema(sensorPath(), QStringLiteral("sensorlog")));
        // Both LogFile objects close when SetUp returns, so they hold neither file open during a
        // test.
        LogFile monitor(monitorPath());
        // Three rows here and one in each sensor table below make the starting state Counts{3, 1,
        // 1, 1}.
        for (int i = 0; i < 3; ++i)
            execBound(monitor.db(), QStringLiteral("INSERT INTO EventLog (Origin, Comments) VALUES (?, ?)"),
                      {QStringLiteral("System"), QString::number(i)});
        LogFile sensor(sensorPath());
        execBound(sensor.db(),
                  QStringLiteral("INSERT INTO TBLSensorLog (SensorBoxnumber, LuxLevel) VALUES (7, 300)"));
        execBound(sensor.db(),
                  QStringLiteral("INSERT INTO TBLSensorChanged (SensorBoxNumber, Description) VALUES "
                                 "(7, 'Hall')"));
        execBound(sensor.db(),
                  QStringLiteral("INSERT INTO TBLSensors (SensorBoxNum, SensorDesc) VALUES (7, 'Hall')"));
    }
    QString monitorPath() { return ts->folder().monitorLogPath(); }
    QString sensorPath() { return ts->folder().sensorLogPath(); }
    struct Counts {
        int eventLog, sensorLog, sensorChanged, sensors;
        // The defaulted comparison lets one EXPECT_EQ check all four counts, so a reset that
        // touches the wrong table shows up too.
        bool operator==(const Counts&) const = default;
    };
    Counts counts() {
        LogFile monitor(monitorPath());
        LogFile sensor(sensorPath());
        return {monitor.count(QStringLiteral("EventLog")), sensor.count(QStringLiteral("TBLSensorLog")),
                sensor.count(QStringLiteral("TBLSensorChanged")), sensor.count(QStringLiteral("TBLSensors"))};
    }

    TempStation ts;
};

TEST(StartupCountTest, KeptWithin0And10000WhenLeft) {
    struct Case {
        const char* text;
        const char* want;
    };
    // Text that starts with a number is clamped by that number: " -1x" reads as -1 and becomes 0,
    // and "10000.5" lies above the limit and becomes 10000. Text without a number, "abc" or
    // nothing, comes back unchanged.
    const Case cases[] = {{"-5", "0"},   {"20000", "10000"},   {"10000", "10000"},
                          {"0", "0"},    {"250", "250"},       {"abc", "abc"},
                          {" -1x", "0"}, {"10000.5", "10000"}, {"", ""}};
    for (const Case& k : cases)
        EXPECT_EQ(LogResets::startupCountText(QString::fromLatin1(k.text)), QString::fromLatin1(k.want))
            << k.text;
}

TEST_F(LogResetsTest, NoDeletesNothing) {
    MessageRecorder boxes(QMessageBox::No);
    LogResets resets(ts.station());
    EXPECT_FALSE(resets.ResetMonitorLogButton_Click());
    EXPECT_FALSE(resets.ResetSensorLogButton_Click());
    // The extra parentheses keep the macro from splitting the braced list at its commas.
    EXPECT_EQ(counts(), (Counts{3, 1, 1, 1}));
    // One question for each reset and no result box after a No.
    ASSERT_EQ(boxes.shown().size(), 2);
    EXPECT_EQ(
        boxes.shown()[0].text,
        QStringLiteral("You are about to delete all records in the Monitor Log. Before doing this, it is "
                       "recommended that you back this file up if you haven't already\r\rAre you sure you "
                       "want to delete the log?"));
    EXPECT_TRUE(boxes.shown()[1].text.startsWith(
        QStringLiteral("You are about to delete all records in the Sensor Log.")));
    for (const auto& s : boxes.shown()) {
        EXPECT_EQ(s.buttons, QMessageBox::Yes | QMessageBox::No);
        // Enter, or a stop that closes the box, must not empty a log.
        EXPECT_EQ(s.defaultButton, QMessageBox::No);
        EXPECT_EQ(s.icon, QMessageBox::Information);
    }
}

TEST_F(LogResetsTest, YesEmptiesTheLogsButKeepsTheSensors) {
    MessageRecorder boxes(QMessageBox::Yes);
    LogResets resets(ts.station());
    EXPECT_TRUE(resets.ResetMonitorLogButton_Click());
    // Only EventLog is emptied; the sensor reset below clears its two log tables but leaves the
    // list in TBLSensors.
    EXPECT_EQ(counts(), (Counts{0, 1, 1, 1}));
    // A null override cursor shows that any busy cursor set during the reset was restored.
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    EXPECT_TRUE(resets.ResetSensorLogButton_Click());
    EXPECT_EQ(counts(), (Counts{0, 0, 0, 1}));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
    // Each reset shows a question and then a result, so the results sit at indexes 1 and 3.
    ASSERT_EQ(boxes.shown().size(), 4);
    EXPECT_EQ(boxes.shown()[1].text, QStringLiteral("All records Deleted in Monitor Log file.."));
    EXPECT_EQ(boxes.shown()[1].icon, QMessageBox::Critical);
    EXPECT_EQ(boxes.shown()[3].text, QStringLiteral("All records Deleted in Sensor Log file.."));
}

TEST_F(LogResetsTest, TheStationsOwnMonitorDoesNotBlockTheReset) {
    ts->config().EnableMonitorLog = 1;
    Monitor& monitor = ts->monitor();
    // This entry goes through the station's own monitor with no commitEventLog() call after it, so
    // the reset has to cope with whatever that monitor still holds.
    monitor.MonitorAdditem(QStringLiteral("System"), QString(), QString(), monitor.nowStamp(),
                           QStringLiteral("before the reset"), QString(), QString(), QString(), QString());
    MessageRecorder boxes(QMessageBox::Yes);
    EXPECT_TRUE(LogResets(ts.station()).ResetMonitorLogButton_Click())
        << boxes.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(counts().eventLog, 0);
    // Logging goes on after the reset.
    monitor.MonitorAdditem(QStringLiteral("System"), QString(), QString(), monitor.nowStamp(),
                           QStringLiteral("after the reset"), QString(), QString(), QString(), QString());
    // Committed explicitly, because counts() reads through another connection and sees only
    // committed rows.
    monitor.commitEventLog();
    EXPECT_EQ(counts().eventLog, 1);
}

TEST_F(LogResetsTest, MissingFileIsNamedAndNotCreated) {
    ASSERT_TRUE(QFile::remove(sensorPath()));
    MessageRecorder boxes(QMessageBox::Yes);
    LogResets resets(ts.station());
    EXPECT_FALSE(resets.ResetSensorLogButton_Click());
    // SQLite by default creates a missing file when it opens one, so a reset that opened the path
    // blindly could leave an empty log behind.
    EXPECT_FALSE(QFile::exists(sensorPath()));
    ASSERT_EQ(boxes.shown().size(), 2);
    EXPECT_TRUE(boxes.shown()[1].text.contains(QDir::toNativeSeparators(sensorPath())))
        << boxes.shown()[1].text.toStdString();
    EXPECT_FALSE(boxes.contains(QStringLiteral("All records Deleted in Sensor Log file..")));
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(LogResetsTest, LockedFileIsNamedAndNothingIsDeleted) {
    // Another program holds the sensor log's write lock for the whole reset.
    LogFile holder(sensorPath());
    QSqlQuery lock(holder.db());
    // BEGIN IMMEDIATE takes SQLite's write lock at once, without changing a row, so the reset
    // can't write.
    ASSERT_TRUE(lock.exec(QStringLiteral("BEGIN IMMEDIATE")));
    MessageRecorder boxes(QMessageBox::Yes);
    LogResets resets(ts.station());
    EXPECT_FALSE(resets.ResetSensorLogButton_Click());
    // The lock is released before counting, so the counts can't be disturbed by it.
    ASSERT_TRUE(lock.exec(QStringLiteral("ROLLBACK")));
    EXPECT_EQ(counts(), (Counts{3, 1, 1, 1}));
    ASSERT_EQ(boxes.shown().size(), 2);
    EXPECT_TRUE(boxes.shown()[1].text.contains(QDir::toNativeSeparators(sensorPath())));
    EXPECT_TRUE(boxes.shown()[1].text.contains(QStringLiteral("3051")))
        << boxes.shown()[1].text.toStdString();
    EXPECT_EQ(QApplication::overrideCursor(), nullptr);
}

TEST_F(LogResetsTest, OlderSensorLogGainsItsTablesAndKeepsItsReadings) {
    ASSERT_TRUE(QFile::remove(sensorPath()));
    {
        // Opening for writing creates a zero-byte file, which SQLite accepts as an empty database,
        // so the old table can be built in it.
        QFile empty(sensorPath());
        ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    }
    {
        // Of the three sensor tables only TBLSensorLog is made, with one reading; the block closes
        // the connection before the upgrade.
        LogFile old(sensorPath());
        execBound(old.db(),
                  QStringLiteral("CREATE TABLE TBLSensorLog (TBLSensorLog_ID INTEGER PRIMARY KEY "
                                 "AUTOINCREMENT, SensorBoxnumber INTEGER, Description TEXT, LuxLevel "
                                 "INTEGER, CorrectedLuxLevel REAL, DateTimeStamp TEXT)"));
        execBound(old.db(), QStringLiteral("INSERT INTO TBLSensorLog (SensorBoxnumber) VALUES (9)"));
    }
    QString error;
    ASSERT_TRUE(LogResets::ensureSensorLogTables(sensorPath(), &error)) << error.toStdString();
    ASSERT_TRUE(LogResets::ensureSensorLogTables(sensorPath(), &error))
        << error.toStdString(); // again: no change
    LogFile file(sensorPath());
    EXPECT_EQ(file.count(QStringLiteral("TBLSensorLog")), 1);
    // Zero rather than -1 proves the table now exists.
    EXPECT_EQ(file.count(QStringLiteral("TBLSensors")), 0);
    EXPECT_EQ(file.count(QStringLiteral("TBLSensorChanged")), 0);

    const QString missing = ts.path(QStringLiteral("nosuch.db"));
    // A missing file counts as success, with nothing created.
    EXPECT_TRUE(LogResets::ensureSensorLogTables(missing));
    EXPECT_FALSE(QFile::exists(missing));
}

} // namespace
