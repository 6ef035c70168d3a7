/*
 * Runs the start-up maintenance of the main database and the monitor log in a temporary station
 * folder, then checks the files, trace lines and message boxes it leaves. Most tests call start()
 * once to get a folder with templates and databases, swap or damage files through the helpers at
 * the top, call start() again and look at the result. A marker value in each prepared file tells
 * which one ended up where. The clock is held at one moment, so weekday names in backups and time
 * stamps in kept files can be written out as constants. File times have to be set after the last
 * write to a file, because backups are ranked by them.
 */
#include "core/DatabaseMaintenance.h"
#include "core/Database.h"
#include "support/MessageRecorder.h"
#include "support/TempStation.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace {

// Wednesday: yesterday is "Tue", eight days back is "Tue" again.
const QDate kToday(2024, 5, 15);

// Both stop messages end with this text; NothingToRestoreFromStopsTheStart joins it to the
// sentence that differs.
const QString kStopTail = QStringLiteral("\r\nUnfortunately Lumaroth can not continue loading. You will need "
                                         "to check if Lumaroth has been properly "
                                         "installed?");

// A database of the kind its file name says (main database or monitor log),
// made from the real schema, with one marker value to tell files apart.
void writeMarkedDb(const QString& path, const QString& marker, int padding = 0) {
    // The folder may not exist yet: a first start creates no systembackup, and several tests
    // delete it.
    QDir().mkpath(QFileInfo(path).path());
    // A file left from an earlier call could still hold a Keep table, and the CREATE TABLE below
    // would then fail.
    QFile::remove(path);
    // The whole path is searched, case-sensitively. Backup_MonitorLogTue.db and
    // Compact_MonitorLog.db get the monitor log schema, and a path without that text gets the main
    // one.
    const QString schema = path.contains(QLatin1String("MonitorLog")) ? QStringLiteral("MonitorLog")
                                                                      : QStringLiteral("lumaroth");
    QString error;
    // A failed ASSERT in a helper returns from the helper only. The test that called it carries
    // on, with the failure recorded.
    ASSERT_TRUE(db::createFromSchema(path, schema, &error)) << error.toStdString();
    const QString name = db::uniqueConnectionName(QStringLiteral("fixture"));
    {
        // The inner block ends the life of the query and the handle before removeDatabase, which
        // Qt requires: a connection still referenced there gives a warning and broken queries.
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        d.setDatabaseName(path);
        ASSERT_TRUE(d.open());
        QSqlQuery q(d);
        ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE Keep (Marker TEXT, Padding BLOB)")));
        // One transaction covers all rows. Without it SQLite would commit each padding row to disk
        // separately, which is slow for 200 of them.
        d.transaction();
        q.prepare(QStringLiteral("INSERT INTO Keep (Marker, Padding) VALUES (?, ?)"));
        q.addBindValue(marker);
        q.addBindValue(QByteArray(16, 'x'));
        ASSERT_TRUE(q.exec());
        // Padding rows carry the marker 'pad', which markerOf skips. Each adds 4000 bytes, so a
        // padding of 200 makes the file about 800,000 bytes larger.
        for (int i = 0; i < padding; ++i) {
            q.prepare(QStringLiteral("INSERT INTO Keep (Marker, Padding) VALUES (?, ?)"));
            q.addBindValue(QStringLiteral("pad"));
            q.addBindValue(QByteArray(4000, char('a' + i % 26)));
            ASSERT_TRUE(q.exec());
        }
        d.commit();
        d.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// A valid SQLite file that is none of the station's databases.
void writeForeignDb(const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    QFile::remove(path);
    // A fresh connection name keeps this from replacing a connection that another helper or test
    // still has open.
    const QString name = db::uniqueConnectionName(QStringLiteral("foreign"));
    {
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        d.setDatabaseName(path);
        ASSERT_TRUE(d.open());
        QSqlQuery q(d);
        // The table is the same as in the marked files, so markerOf can read this file too and
        // would return 'foreign'. Only the station's own tables are lacking, which a check that
        // merely opens the file would not notice.
        ASSERT_TRUE(q.exec(QStringLiteral("CREATE TABLE Keep (Marker TEXT, Padding BLOB)")));
        ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO Keep (Marker) VALUES ('foreign')")));
        d.close();
    }
    QSqlDatabase::removeDatabase(name);
}

// Leaves a file of 0 bytes. SQLite opens such a file without complaint as a new, empty database,
// so only a look for the expected tables can tell that something is wrong.
void writeEmpty(const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
}

// A file that cannot be opened gives a text of its own instead of an empty array, so a missing
// file does not compare equal to an empty one.
QByteArray contentOf(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
}

// Sets the time a file's data was last changed, as a backup written then would carry.
void setChanged(const QString& path, const QDateTime& time) {
    QFile f(path);
    // ReadWrite keeps the contents, where WriteOnly alone would truncate the file. Any later write
    // moves the time to the present again, so this call comes last.
    ASSERT_TRUE(f.open(QIODevice::ReadWrite)) << path.toStdString();
    ASSERT_TRUE(f.setFileTime(time, QFileDevice::FileModificationTime));
}

// The marker of a file written by writeMarkedDb, or "" when the file has none.
QString markerOf(const QString& path) {
    // Stays empty as well when the file cannot be opened or has no Keep table, as with a blank
    // template.
    QString marker;
    const QString name = db::uniqueConnectionName(QStringLiteral("read"));
    if (db::open(path, name)) {
        {
            QSqlQuery q(QSqlDatabase::database(name));
            // There is no ORDER BY, so the answer is definite only while a file holds a single
            // marker other than 'pad'.
            if (q.exec(QStringLiteral("SELECT Marker FROM Keep WHERE Marker <> 'pad'")) && q.next())
                marker = q.value(0).toString();
        }
        db::close(name);
    }
    return marker;
}

// Counts all rows of Keep, padding included. The result is -1 when the file does not open or has
// no such table, which keeps that apart from a table with 0 rows.
int markersIn(const QString& path) {
    int n = -1;
    const QString name = db::uniqueConnectionName(QStringLiteral("count"));
    if (db::open(path, name)) {
        {
            QSqlQuery q(QSqlDatabase::database(name));
            if (q.exec(QStringLiteral("SELECT COUNT(*) FROM Keep")) && q.next())
                n = q.value(0).toInt();
        }
        db::close(name);
    }
    return n;
}

// Runs one statement on a file that must open. The write also gives the file a new change time,
// which the tests on backup age have to allow for.
void execOn(const QString& path, const QString& sql) {
    const QString name = db::uniqueConnectionName(QStringLiteral("exec"));
    ASSERT_TRUE(db::open(path, name));
    {
        QSqlQuery q(QSqlDatabase::database(name));
        // EXPECT rather than ASSERT: an early return here would skip db::close and leave the
        // connection open on the file.
        EXPECT_TRUE(q.exec(sql)) << q.lastError().text().toStdString();
    }
    db::close(name);
}

// Writes 40 characters 200 times, 8000 bytes, that do not begin with SQLite's header text. Also
// used to put a stray -wal or -journal file beside a database.
void writeGarbage(const QString& path) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(QByteArray("this is no database at all, only words. ").repeated(200));
}

// A real database cut short: its header promises pages that are gone.
void writeTruncated(const QString& path) {
    // 60 padding rows make about 240,000 bytes, so cutting the file in half takes away many whole
    // pages while the header at its start survives. The file therefore still looks like SQLite at
    // first sight, unlike the one from writeGarbage.
    writeMarkedDb(path, QStringLiteral("cut"), 60);
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::ReadWrite));
    ASSERT_TRUE(f.resize(f.size() / 2));
}

// Compares for equality, so one extra right for the group, for others or for execution makes it
// false. Qt reports the current user's rights beside the owner's, hence both pairs.
bool isPrivate(const QString& path) {
    return QFileInfo(path).permissions() == (QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                                             QFileDevice::ReadUser | QFileDevice::WriteUser);
}

// GoogleTest builds a new fixture for each TEST_F, so no folder, clock or recorded message passes
// from one test to the next. Within a test they persist, and loops over cases have to clean up
// themselves.
class Maintenance : public ::testing::Test {
protected:
    // Needed for tests that build DatabaseMaintenance themselves without going through start().
    void SetUp() override { fixClock(); }

    // 15 May 2024 at 9:00 gives the weekday "Wed" for today's backup and "20240515-090000" in the
    // names of files kept aside.
    void fixClock() { ts->clock().setFixed(QDateTime(kToday, QTime(9, 0))); }

    // One start of the maintenance on a fresh Station object.
    bool start() {
        // The files in the folder outlive the restart, but the clock has to be fixed again and the
        // trace list begins anew.
        ts.restart();
        fixClock();
        DatabaseMaintenance m(ts.station());
        // Templates come first because the maintenance falls back on them when neither the
        // database nor a backup can be used.
        m.writeMissingTemplates();
        return m.CompactAndRepairDatabases();
    }

    // Holds the lines of the latest start only, so it has to be read before the next start().
    QStringList traces() { return ts->debugLog().lines(); }
    QString mainDb() { return ts->folder().PathtoDB(); }
    QString monitorLog() { return ts->folder().monitorLogPath(); }
    // The stem "Backup_Lumaroth" with the day "Tue" gives systembackup/Backup_LumarothTue.db. A
    // weekday name comes round again after seven days, so a name alone does not tell a backup's
    // age.
    QString backup(const QString& stem, const QString& day) {
        return ts.path(QStringLiteral("systembackup/%1%2.db").arg(stem, day));
    }
    QString mainBackup(const QString& day) { return backup(QStringLiteral("Backup_Lumaroth"), day); }
    // Sorted by name, which for one database is also the order in time, as the stamp runs from
    // year to second. Capitals sort first, so MonitorLog files precede lumaroth files. A folder
    // that does not exist gives an empty list.
    QStringList damagedFiles() {
        return QDir(ts.path(QStringLiteral("systembackup/damaged"))).entryList(QDir::Files, QDir::Name);
    }

    TempStation ts;
    // Collects the message boxes that the maintenance shows; the list runs on over several starts
    // until clear() is called.
    MessageRecorder messages;
};

TEST(MaintenanceDayText, IsFixedEnglishWhateverTheLocale) {
    // Under this locale Qt's own short day names are German, so a dayText that followed the
    // default locale would fail here.
    QLocale::setDefault(QLocale(QLocale::German));
    const QStringList expected = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    // 13 May 2024 is a Monday; i = 2, for example, gives 15 May and "Wed".
    for (int i = 0; i < 7; ++i)
        EXPECT_EQ(DatabaseMaintenance::dayText(QDate(2024, 5, 13).addDays(i)), expected[i]);
    // The default locale belongs to the whole process and would otherwise stay German for the
    // tests that follow.
    QLocale::setDefault(QLocale::c());
}

TEST_F(Maintenance, TemplatesAreWrittenPrivateAndNeverOverwritten) {
    DatabaseMaintenance m(ts.station());
    // Put there before the templates are written, so that an overwrite would show up as a sound
    // file at the end.
    writeGarbage(ts.path(QStringLiteral("winrights.db")));
    m.writeMissingTemplates();
    for (const char* name : {"Newlumaroth.db", "NewMonitorLog.db", "rollcalltemplate.db"}) {
        EXPECT_TRUE(db::isSound(ts.path(QLatin1String(name)))) << name;
        EXPECT_TRUE(isPrivate(ts.path(QLatin1String(name)))) << name;
    }
    // An existing file is the operator's: it stays as it is, even when bad.
    EXPECT_FALSE(db::isSound(ts.path(QStringLiteral("winrights.db"))));
}

TEST_F(Maintenance, RightsDatabaseIsWrittenOnTheFolderFirstStartOnly) {
    ASSERT_TRUE(start());
    EXPECT_TRUE(db::isSound(ts.path(QStringLiteral("winrights.db")), {QStringLiteral("DoNotSendArea")}));
    EXPECT_TRUE(isPrivate(ts.path(QStringLiteral("winrights.db"))));
    // Taken away later, it stays away: the station then runs without it and says so.
    ASSERT_TRUE(QFile::remove(ts.path(QStringLiteral("winrights.db"))));
    // The start still succeeds without the rights database; its absence is no reason to stop.
    ASSERT_TRUE(start());
    EXPECT_FALSE(QFileInfo::exists(ts.path(QStringLiteral("winrights.db"))));
    // The templates, by contrast, are written again whenever missing.
    ASSERT_TRUE(QFile::remove(ts.path(QStringLiteral("Newlumaroth.db"))));
    ASSERT_TRUE(start());
    EXPECT_TRUE(db::isSound(ts.path(QStringLiteral("Newlumaroth.db")), db::mainDbTables()));
}

TEST_F(Maintenance, AWeekOfStartsOnAnEmptyFileLosesNoBackup) {
    const QStringList days = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    const QDate monday(2024, 5, 13);
    // Does what start() does, but on a date of the caller's choice.
    auto startOn = [&](const QDate& date) {
        ts.restart();
        ts->clock().setFixed(QDateTime(date, QTime(9, 0)));
        DatabaseMaintenance m(ts.station());
        m.writeMissingTemplates();
        return m.CompactAndRepairDatabases();
    };
    // A week of ordinary starts, each day's work in the database.
    ASSERT_TRUE(startOn(monday.addDays(-1)));
    // On day i one row is added and the start then backs the database up under that day's name.
    // The backup of Mon so holds 1 row, that of Tue 2, and that of Sun all 7.
    for (int i = 0; i < 7; ++i) {
        execOn(mainDb(), QStringLiteral("CREATE TABLE IF NOT EXISTS Keep (Marker TEXT, Padding BLOB)"));
        execOn(mainDb(), QStringLiteral("INSERT INTO Keep (Marker) VALUES ('%1')").arg(days[i]));
        // The real time of the write lies far from the fixed dates. Setting 17:00 on the day
        // before makes the file's age fit the simulated week, which the choice of the newest
        // backup depends on.
        setChanged(mainDb(), QDateTime(monday.addDays(i - 1), QTime(17, 0)));
        ASSERT_TRUE(startOn(monday.addDays(i)));
        ASSERT_TRUE(db::isSound(mainBackup(days[i]), db::mainDbTables())) << days[i].toStdString();
    }
    // Then a week in which something leaves an empty file in the database's place.
    for (int i = 0; i < 7; ++i) {
        SCOPED_TRACE(days[i].toStdString());
        writeEmpty(mainDb());
        // The second week runs from 20 to 26 May. Sunday's backup of 19 May remains the newest
        // throughout, so each of these starts has to bring back 7 rows.
        ASSERT_TRUE(startOn(monday.addDays(7 + i)));
        EXPECT_TRUE(db::isSound(mainDb(), db::mainDbTables()));
        EXPECT_EQ(markersIn(mainDb()), 7) << "not put back from the newest backup";
    }
    // The counts 1 to 7 show that the second week wrote over no backup. Had Monday's restored file
    // been backed up, Backup_LumarothMon.db would now hold 7 rows instead of 1.
    for (int i = 0; i < 7; ++i) {
        EXPECT_TRUE(db::isSound(mainBackup(days[i]), db::mainDbTables())) << days[i].toStdString();
        EXPECT_EQ(markersIn(mainBackup(days[i])), i + 1) << days[i].toStdString();
    }
    // Each empty file was kept aside; only the newest five stay.
    const QStringList kept = damagedFiles();
    // Seven files were set aside, one for each day from 20 to 26 May; those of the 20th and 21st
    // have been dropped.
    ASSERT_EQ(kept.size(), 5);
    EXPECT_EQ(kept.first(), "lumaroth-20240522-090000.db");
    EXPECT_EQ(kept.last(), "lumaroth-20240526-090000.db");
    EXPECT_TRUE(messages.shown().isEmpty());
}

TEST_F(Maintenance, FirstStartCreatesMasterAndCopiesBothTemplates) {
    ASSERT_TRUE(start());
    const QStringList expected = {
        "Compact And Repair Routine Starts -->",
        "Create \\Master Folder",
        "Deleted Compact_Lumaroth.db (or it did not exist)",
        "Deleted Compact_MonitorLog.db (or it did not exist)",
        "#### #### No lumaroth.db was found! Reverting to a previous backup instead... ",
        "#### #### Previous backups no good. Copying a blank template database... ",
        "Blank Database successfully copied... ",
        " ",
        "...now do same for MonitorLog.db",
        "#### #### No MonitorLog.db was found! Reverting to a previous backup instead... ",
        "#### #### Previous backups no good. Copying a blank template database... ",
        "Blank Database successfully copied... ",
    };
    // Compares the complete list, so the wording, the order and even the trailing spaces of each
    // line count.
    EXPECT_EQ(traces(), expected);
    EXPECT_TRUE(db::isSound(mainDb()));
    EXPECT_TRUE(db::isSound(monitorLog()));
    EXPECT_TRUE(isPrivate(mainDb()));
    // A start that had to copy in blank templates backs nothing up, and does not even create the
    // folder.
    EXPECT_FALSE(QFileInfo::exists(ts.path(QStringLiteral("systembackup"))));
    EXPECT_TRUE(messages.shown().isEmpty());
}

TEST_F(Maintenance, LaterStartsCompactAndKeepTheWeekdayBackup) {
    ASSERT_TRUE(start());
    // The 200 padding rows, about 800,000 bytes, are deleted again below. SQLite keeps the freed
    // pages inside the file, so it shrinks only when it is compacted.
    writeMarkedDb(mainDb(), QStringLiteral("first"), 200);
    writeMarkedDb(monitorLog(), QStringLiteral("log"));
    execOn(mainDb(), QStringLiteral("DELETE FROM Keep WHERE Marker = 'pad'"));
    // Taken after the DELETE, so the difference measured later comes from the compaction and not
    // from the deletion.
    const qint64 before = QFileInfo(mainDb()).size();

    ASSERT_TRUE(start());
    const QStringList expected = {
        "Compact And Repair Routine Starts -->",
        "Deleted Compact_Lumaroth.db (or it did not exist)",
        "Deleted Compact_MonitorLog.db (or it did not exist)",
        "lumaroth.db exists ",
        "lumaroth.db was compacted successfully to Compact_Lumaroth.db ",
        "Deleted lumaroth.db ",
        "### Could not delete Backup_LumarothWed.db   it was not found",
        "Compact_Lumaroth.db was renamed as lumaroth.db ",
        "lumaroth.db was copied to Backup_LumarothWed.db",
        " ",
        "...now do same for MonitorLog.db",
        "MonitorLog.db exists ",
        "MonitorLog.db was compacted successfully to Compact_MonitorLog.db ",
        "Deleted MonitorLog.db ",
        "### Could not delete Backup_MonitorLogWed.db   it was not found",
        "Compact_MonitorLog.db was renamed as MonitorLog.db ",
        "MonitorLog.db was copied to Backup_MonitorLogWed.db",
    };
    EXPECT_EQ(traces(), expected);
    // Of the 800,000 bytes of padding at least 700,000 must be gone, which leaves room for the
    // overhead of pages.
    EXPECT_LT(QFileInfo(mainDb()).size(), before - 700 * 1000) << "the freed pages were not given back";
    EXPECT_EQ(markerOf(mainDb()), "first");
    EXPECT_EQ(markerOf(mainBackup("Wed")), "first");
    EXPECT_EQ(markerOf(backup("Backup_MonitorLog", "Wed")), "log");
    for (const QString& f : {mainDb(), monitorLog(), mainBackup("Wed")})
        EXPECT_TRUE(isPrivate(f)) << f.toStdString();
    // The compacted copy is renamed into place, not copied, so none may be left in master.
    EXPECT_FALSE(QFileInfo::exists(ts.path(QStringLiteral("master/Compact_Lumaroth.db"))));
    EXPECT_FALSE(QFileInfo::exists(ts.path(QStringLiteral("master/Compact_MonitorLog.db"))));

    // A second start on the same weekday replaces that day's backup.
    writeMarkedDb(mainDb(), QStringLiteral("second"));
    ASSERT_TRUE(start());
    EXPECT_TRUE(traces().contains("Deleted Backup_LumarothWed.db"));
    EXPECT_EQ(markerOf(mainBackup("Wed")), "second");
    EXPECT_TRUE(messages.shown().isEmpty());
}

TEST_F(Maintenance, MissingOrDamagedDatabaseComesBackFromTheNewestBackupThatOpens) {
    enum Kind { Good, Garbage, Truncated };
    struct Backup {
        QString day;
        Kind kind;
        int daysOld; // when its data was last changed: 0 = this morning
    };
    struct Case {
        const char* name;
        QList<Backup> backups;
        QString expected; // "" = the blank template
    };
    // Today is Wed. In "yesterday first" the Wed backup is 7 days old and loses to Tue with 1 day;
    // with 0 days it wins. In "damaged ones skipped" Tue and Mon do not open, so Sun with 3 days
    // is taken before Sat with 4.
    const QList<Case> cases = {
        {"yesterday first", {{"Tue", Good, 1}, {"Mon", Good, 2}, {"Wed", Good, 7}}, "Tue"},
        {"damaged ones skipped",
         {{"Tue", Garbage, 1}, {"Mon", Truncated, 2}, {"Sun", Good, 3}, {"Sat", Good, 4}},
         "Sun"},
        {"today's name last", {{"Wed", Good, 7}, {"Thu", Garbage, 6}}, "Wed"},
        {"today's from this morning is newest", {{"Wed", Good, 0}, {"Tue", Good, 1}}, "Wed"},
        {"newest by its time, not its name", {{"Tue", Good, 5}, {"Fri", Good, 4}, {"Mon", Good, 6}}, "Fri"},
        {"equal times: yesterday's first", {{"Wed", Good, 1}, {"Tue", Good, 1}}, "Tue"},
        {"none opens", {{"Tue", Garbage, 1}, {"Fri", Truncated, 2}}, ""},
    };
    // One hour before the fixed start at 9:00, so that even a backup of 0 days does not lie in the
    // future.
    const QDateTime morning(kToday, QTime(8, 0));
    for (const bool damaged : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(std::string(c.name) + (damaged ? " (damaged)" : " (missing)"));
            // Brings the folder back to working databases after the case before. The backups are
            // then removed, since this start may have written one for Wed that would join the
            // competition.
            ASSERT_TRUE(start());
            QDir(ts.path(QStringLiteral("systembackup"))).removeRecursively();
            for (const Backup& b : c.backups) {
                if (b.kind == Good)
                    writeMarkedDb(mainBackup(b.day), b.day);
                else if (b.kind == Garbage)
                    writeGarbage(mainBackup(b.day));
                else
                    writeTruncated(mainBackup(b.day));
                // Set after the file is written. A daysOld of 7 gives 8 May at 8:00.
                setChanged(mainBackup(b.day), morning.addDays(-b.daysOld));
            }
            // A damaged file and a missing one take different paths through the maintenance and
            // leave different traces, hence the two sets of checks below; the backup chosen must
            // be the same.
            if (damaged)
                writeGarbage(mainDb());
            else
                QFile::remove(mainDb());
            ASSERT_TRUE(start());
            // A blank template has no Keep table, so markerOf gives "", the value the last case
            // expects.
            EXPECT_EQ(markerOf(mainDb()), c.expected);
            EXPECT_TRUE(db::isSound(mainDb(), db::mainDbTables()));
            if (damaged) {
                EXPECT_EQ(traces().contains("Successfully copied Backup_Lumaroth" + c.expected +
                                            ".db back to lumaroth.db "),
                          !c.expected.isEmpty());
            } else {
                EXPECT_EQ(traces().contains("Successfully Rolled back to a previous backup!"),
                          !c.expected.isEmpty());
                EXPECT_EQ(traces().contains("Blank Database successfully copied... "), c.expected.isEmpty());
            }
        }
    }
}

TEST_F(Maintenance, ABackupIsNeverReplacedByOlderData) {
    ASSERT_TRUE(start());
    // This morning's backup holds data the database put back since does not.
    writeMarkedDb(mainBackup("Wed"), "this morning");
    setChanged(mainBackup("Wed"), QDateTime(kToday, QTime(8, 0)));
    writeMarkedDb(mainDb(), "yesterday");
    // The database dates from 14 May at 17:00 and the backup from 15 May at 8:00. Copying the one
    // over the other would lose the morning's data.
    setChanged(mainDb(), QDateTime(kToday.addDays(-1), QTime(17, 0)));

    ASSERT_TRUE(start());
    EXPECT_TRUE(traces().contains("### Kept Backup_LumarothWed.db: it holds newer data than lumaroth.db"));
    EXPECT_FALSE(traces().contains("lumaroth.db was copied to Backup_LumarothWed.db"));
    EXPECT_EQ(markerOf(mainBackup("Wed")), "this morning");
    // The newer backup is not brought back either: a database that passes its check stays in use.
    EXPECT_EQ(markerOf(mainDb()), "yesterday");

    // Once the database has changed since, its backup is written again.
    execOn(mainDb(), QStringLiteral("INSERT INTO Keep (Marker) VALUES ('pad')"));
    ASSERT_TRUE(start());
    EXPECT_TRUE(traces().contains("lumaroth.db was copied to Backup_LumarothWed.db"));
    EXPECT_EQ(markerOf(mainBackup("Wed")), "yesterday");
}

TEST_F(Maintenance, FileThatIsNotTheDatabaseIsDamagedAndNeverBacksUp) {
    enum Kind { Empty, Foreign, LacksATable };
    struct Case {
        const char* name;
        bool mainDatabase;
        Kind kind;
    };
    const Case cases[] = {
        {"0-byte main database", true, Empty},
        {"foreign SQLite file as main database", true, Foreign},
        {"main database without Config", true, LacksATable},
        {"0-byte monitor log", false, Empty},
        {"foreign SQLite file as monitor log", false, Foreign},
        {"monitor log without EventLog", false, LacksATable},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(start());
        // Takes the damaged folder inside it away too, so that the count of kept files below
        // starts from zero for each case.
        QDir(ts.path(QStringLiteral("systembackup"))).removeRecursively();
        const QString stem =
            c.mainDatabase ? QStringLiteral("Backup_Lumaroth") : QStringLiteral("Backup_MonitorLog");
        const QString file = c.mainDatabase ? mainDb() : monitorLog();
        const QStringList tables = c.mainDatabase ? db::mainDbTables() : db::monitorLogTables();
        // Yesterday's backup, and today's weekday name from a week ago.
        writeMarkedDb(backup(stem, "Tue"), "Tue");
        // Tue is a day old and Wed a week, so Tue must be restored. Wed is the name today's start
        // would write to if it took the bad file for a database, and so shows a wrong backup.
        setChanged(backup(stem, "Tue"), QDateTime(kToday.addDays(-1), QTime(9, 0)));
        writeMarkedDb(backup(stem, "Wed"), "last week");
        setChanged(backup(stem, "Wed"), QDateTime(kToday.addDays(-7), QTime(9, 0)));
        if (c.kind == Empty) {
            writeEmpty(file);
        } else if (c.kind == Foreign) {
            writeForeignDb(file);
        } else {
            // A real database with its marker that lacks a single table: it opens and is intact as
            // SQLite, and only the list of required tables gives it away.
            writeMarkedDb(file, "incomplete");
            execOn(file, c.mainDatabase ? QStringLiteral("DROP TABLE Config")
                                        : QStringLiteral("DROP TABLE EventLog"));
        }
        // Read after the last change and before the start, for the byte-by-byte comparison with
        // the kept file.
        const QByteArray bad = contentOf(file);

        ASSERT_TRUE(start());
        EXPECT_EQ(markerOf(file), "Tue");
        EXPECT_TRUE(db::isSound(file, tables));
        EXPECT_EQ(markerOf(backup(stem, "Wed")), "last week") << "a good backup was overwritten";
        EXPECT_TRUE(db::isSound(backup(stem, "Wed"), tables));
        const QStringList kept = damagedFiles();
        // Exactly one file: the other of the two databases is in order and must not be set aside.
        ASSERT_EQ(kept.size(), 1) << kept.join(' ').toStdString();
        EXPECT_EQ(contentOf(ts.path("systembackup/damaged/" + kept[0])), bad);
        EXPECT_TRUE(messages.shown().isEmpty());
    }
}

TEST_F(Maintenance, LogLeftBehindByAMissingDatabaseIsNotPlayedIntoItsReplacement) {
    ASSERT_TRUE(start());
    writeMarkedDb(mainBackup("Tue"), "Tue");
    QFile::remove(monitorLog());
    QFile::remove(mainDb());
    // SQLite finds its logs by the database's name plus "-wal" or "-journal". A log left lying
    // would be tied to whatever file takes that name next, so it has to go before the replacement
    // arrives.
    writeGarbage(mainDb() + "-wal");
    writeGarbage(monitorLog() + "-journal");
    const QByteArray wal = contentOf(mainDb() + "-wal");
    ASSERT_TRUE(start());
    EXPECT_EQ(markerOf(mainDb()), "Tue");
    // No backup of the monitor log exists here, so its replacement is the blank template.
    EXPECT_TRUE(db::isSound(monitorLog()));
    EXPECT_FALSE(QFileInfo::exists(mainDb() + "-wal"));
    EXPECT_FALSE(QFileInfo::exists(monitorLog() + "-journal"));
    // The logs still hold data of the file that went missing: kept, not deleted.
    EXPECT_EQ(damagedFiles(),
              (QStringList{"MonitorLog-20240515-090000.db-journal", "lumaroth-20240515-090000.db-wal"}));
    EXPECT_EQ(contentOf(ts.path("systembackup/damaged/lumaroth-20240515-090000.db-wal")), wal);
    EXPECT_TRUE(traces().contains("Kept the damaged lumaroth.db as "
                                  "systembackup/damaged/lumaroth-20240515-090000.db"));
}

TEST_F(Maintenance, DatabaseInUseElsewhereIsNotSwappedUnderIt) {
    ASSERT_TRUE(start());
    writeMarkedDb(mainDb(), "mine");
    const QString name = db::uniqueConnectionName(QStringLiteral("user"));
    {
        // Another program with the file open in write-ahead mode.
        QSqlDatabase other = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        other.setDatabaseName(mainDb());
        ASSERT_TRUE(other.open());
        QSqlQuery q(other);
        // Write-ahead mode is stored in the file, and the INSERT after it puts data into a -wal
        // file that belongs to this open connection.
        ASSERT_TRUE(q.exec(QStringLiteral("PRAGMA journal_mode=WAL")));
        ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO Keep (Marker) VALUES ('pad')")));

        ASSERT_TRUE(start());
        EXPECT_TRUE(traces().contains("lumaroth.db passed its check and was kept as it was "));
        EXPECT_FALSE(traces().contains("Compact_Lumaroth.db was renamed as lumaroth.db "));
        // The other connection must still be able to write after the start; with the file
        // exchanged under it, its data would go to a file no longer in place.
        ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO Keep (Marker) VALUES ('pad')")));
        other.close();
    }
    // Allowed only now that the query and the handle have gone with the block. The checks after it
    // read the file with no other user left.
    QSqlDatabase::removeDatabase(name);
    EXPECT_EQ(markerOf(mainDb()), "mine");
    EXPECT_TRUE(db::isSound(mainDb()));
}

TEST_F(Maintenance, DamagedDatabaseIsReplacedFromTheNewestGoodBackup) {
    ASSERT_TRUE(start());
    writeGarbage(mainBackup("Tue"));
    writeMarkedDb(mainBackup("Mon"), "Mon");
    writeGarbage(mainDb());
    writeGarbage(mainDb() + "-journal");
    // Captured before the start so that the kept copy can be compared with it.
    const QByteArray damaged = contentOf(mainDb());

    ASSERT_TRUE(start());
    const QStringList t = traces();
    // Only the five lines from here on are compared. Their order matters: the damaged file is kept
    // aside before it is deleted, so its data exists somewhere at each step.
    const int at = t.indexOf("lumaroth.db exists ");
    ASSERT_GE(at, 0);
    EXPECT_EQ(
        t.mid(at, 5),
        (QStringList{"lumaroth.db exists ", "#### There were errors during compaction of lumaroth.db ",
                     "Kept the damaged lumaroth.db as systembackup/damaged/lumaroth-20240515-090000.db",
                     "Deleted bad copy of lumaroth.db ",
                     "Successfully copied Backup_LumarothMon.db back to lumaroth.db "}));
    EXPECT_EQ(markerOf(mainDb()), "Mon");
    // The damaged file and its journal are kept together, nothing of them left in master.
    EXPECT_EQ(damagedFiles(),
              (QStringList{"lumaroth-20240515-090000.db", "lumaroth-20240515-090000.db-journal"}));
    EXPECT_EQ(contentOf(ts.path("systembackup/damaged/lumaroth-20240515-090000.db")), damaged);
    EXPECT_FALSE(QFileInfo::exists(mainDb() + "-journal"));
    // A start whose compaction failed writes no backup of its own.
    EXPECT_FALSE(QFileInfo::exists(mainBackup("Wed")));
    EXPECT_TRUE(messages.shown().isEmpty());
}

TEST_F(Maintenance, DamagedDatabaseStaysWhereItIsWhenNoCopyOfItCanBeKept) {
    ASSERT_TRUE(start());
    // A good backup is at hand, so the lack of a replacement cannot be what leaves the damaged
    // file in place.
    writeMarkedDb(mainBackup("Tue"), "Tue");
    writeGarbage(mainDb());
    const QByteArray damaged = contentOf(mainDb());
    // A file in the place of the folder the copies go to.
    writeGarbage(ts.path(QStringLiteral("systembackup/damaged")));

    // The start reports success although the database is still the damaged one.
    ASSERT_TRUE(start());
    EXPECT_TRUE(traces().contains(
        "### Could not keep a copy of the damaged lumaroth.db; it was left in place  Error 75"));
    EXPECT_FALSE(traces().contains("Deleted bad copy of lumaroth.db "));
    EXPECT_EQ(contentOf(mainDb()), damaged);
}

TEST_F(Maintenance, DamagedDatabaseWithoutBackupsTakesTheTemplate) {
    ASSERT_TRUE(start());
    // The first start made no backups, so there is nothing to go back to. The cut file carried the
    // marker "cut"; the empty marker at the end thus shows that the template took its place.
    writeTruncated(mainDb());
    ASSERT_TRUE(start());
    const QStringList t = traces();
    const int at = t.indexOf("#### There were errors during compaction of lumaroth.db ");
    ASSERT_GE(at, 0);
    EXPECT_EQ(
        t.mid(at + 1, 4),
        (QStringList{"Kept the damaged lumaroth.db as systembackup/damaged/lumaroth-20240515-090000.db",
                     "Deleted bad copy of lumaroth.db ",
                     "#### Could not copy Backup_LumarothTue.db back to lumaroth.db error 53",
                     "#### #### Another error 53 has occurred! Copy a Newlumaroth.db instead... "}));
    EXPECT_TRUE(db::isSound(mainDb()));
    EXPECT_EQ(markerOf(mainDb()), "");
}

TEST_F(Maintenance, DamagedDatabaseWithNothingToReplaceItIsKept) {
    ASSERT_TRUE(start());
    writeGarbage(mainDb());
    // Read inside a lambda so that the QFile is closed again before the start works on the file.
    const QByteArray damaged = [&] {
        QFile f(mainDb());
        f.open(QIODevice::ReadOnly);
        return f.readAll();
    }();
    ASSERT_TRUE(QFile::remove(ts.path(QStringLiteral("Newlumaroth.db"))));
    ASSERT_TRUE(
        QDir().mkpath(ts.path(QStringLiteral("Newlumaroth.db")))); // no template can be written either

    // A damaged database that cannot be replaced does not stop the start; a missing one does, as
    // NothingToRestoreFromStopsTheStart shows.
    EXPECT_TRUE(start());
    EXPECT_TRUE(traces().contains("#### Could not delete bad copy of lumaroth.db   error 75"));
    QFile f(mainDb());
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_EQ(f.readAll(), damaged) << "the only copy of the data was thrown away";
}

TEST_F(Maintenance, SoundDatabaseThatCannotBeCompactedIsKept) {
    ASSERT_TRUE(start());
    writeMarkedDb(mainDb(), "mine");
    writeMarkedDb(mainBackup("Tue"), "older");
    // A leftover that cannot be removed blocks the compaction copy's place.
    ASSERT_TRUE(QDir().mkpath(ts.path(QStringLiteral("master/Compact_Lumaroth.db/inside"))));

    ASSERT_TRUE(start());
    const QStringList t = traces();
    EXPECT_TRUE(t.contains("### Failed to delete Compact_Lumaroth.db  Error75"));
    EXPECT_TRUE(t.contains("#### There were errors during compaction of lumaroth.db "));
    // A failed compaction alone does not condemn the file. It is checked on its own, and since it
    // is sound neither the older Tue backup nor the template replaces it.
    EXPECT_TRUE(t.contains("lumaroth.db passed its check and was kept as it was "));
    EXPECT_EQ(markerOf(mainDb()), "mine");
    // Without a compacted copy no backup is written either, as after a compaction that failed on a
    // damaged file.
    EXPECT_FALSE(QFileInfo::exists(mainBackup("Wed")));
    // The monitor log is maintained as usual.
    EXPECT_TRUE(t.contains("MonitorLog.db was copied to Backup_MonitorLogWed.db"));
}

TEST_F(Maintenance, DatabaseHeldLockedByAnotherProgramIsLeftAlone) {
    ASSERT_TRUE(start());
    writeMarkedDb(mainDb(), "mine");
    const QString name = db::uniqueConnectionName(QStringLiteral("holder"));
    {
        QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        holder.setDatabaseName(mainDb());
        ASSERT_TRUE(holder.open());
        QSqlQuery q(holder);
        // An exclusive transaction keeps other connections from reading as well, so the
        // maintenance can neither compact nor check the file. That must not count as proof of
        // damage.
        ASSERT_TRUE(q.exec(QStringLiteral("BEGIN EXCLUSIVE")));
        ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO Keep (Marker) VALUES ('pending')")));

        ASSERT_TRUE(start());
        EXPECT_TRUE(traces().contains("#### Could not delete bad copy of lumaroth.db   error 70"));
        EXPECT_FALSE(traces().contains("Deleted bad copy of lumaroth.db "));
        // Withdraws the 'pending' row, so "mine" is the only marker left for markerOf to find.
        q.exec(QStringLiteral("ROLLBACK"));
        holder.close();
    }
    QSqlDatabase::removeDatabase(name);
    EXPECT_EQ(markerOf(mainDb()), "mine");
}

TEST_F(Maintenance, LeftoverCompactionCopiesAreRemovedFirst) {
    ASSERT_TRUE(start());
    // One leftover is garbage and the other a valid database, so removal must not depend on what
    // the old copy contains.
    writeGarbage(ts.path(QStringLiteral("master/Compact_Lumaroth.db")));
    writeMarkedDb(ts.path(QStringLiteral("master/Compact_MonitorLog.db")), "old");
    ASSERT_TRUE(start());
    // These lines come directly after the opening one, because the master folder already exists
    // and no line about creating it is written.
    EXPECT_EQ(traces().mid(1, 2), (QStringList{"Deleted Compact_Lumaroth.db (or it did not exist)",
                                               "Deleted Compact_MonitorLog.db (or it did not exist)"}));
    EXPECT_TRUE(traces().contains("Compact_Lumaroth.db was renamed as lumaroth.db "));
    EXPECT_TRUE(traces().contains("Compact_MonitorLog.db was renamed as MonitorLog.db "));
    EXPECT_FALSE(QFileInfo::exists(ts.path(QStringLiteral("master/Compact_Lumaroth.db"))));
    EXPECT_FALSE(QFileInfo::exists(ts.path(QStringLiteral("master/Compact_MonitorLog.db"))));
}

TEST_F(Maintenance, NothingToRestoreFromStopsTheStart) {
    struct Case {
        const char* name;
        QString missing; // database file removed
        QString templ;   // its template, made unusable
        QString firstSentence;
        QString lastTrace;
    };
    const QList<Case> cases = {
        {"main", "master/lumaroth.db", "Newlumaroth.db",
         "Lumaroth could not locate the Master Database, backup databases or the blank template database "
         "with "
         "which to open.",
         "#### #### Could not copy in a blank database. Lumaroth will not start successfully... "},
        {"monitor log", "master/MonitorLog.db", "NewMonitorLog.db",
         "Lumaroth could not locate the Master Logging Database, backup databases or the blank template "
         "database "
         "with which to open.",
         "#### #### Could not copy in a blank Logging database. Lumaroth will not start successfully... "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The recorder lives on between the cases, and the check below wants exactly one message.
        messages.clear();
        ASSERT_TRUE(start());
        // Backups, database and template must all be gone: any one of them that could be used
        // would let the start succeed.
        QDir(ts.path(QStringLiteral("systembackup"))).removeRecursively();
        QFile::remove(ts.path(c.missing));
        QFile::remove(ts.path(c.templ));
        // A folder in the template's place: it cannot be written again.
        ASSERT_TRUE(QDir().mkpath(ts.path(c.templ)));

        EXPECT_FALSE(start());
        // The failure ends the run at once. In the main case nothing about the monitor log may
        // follow this line.
        EXPECT_EQ(traces().last(), c.lastTrace);
        ASSERT_EQ(messages.shown().size(), 1);
        EXPECT_EQ(messages.shown()[0].text, c.firstSentence + kStopTail);
        EXPECT_EQ(messages.shown()[0].icon, QMessageBox::Critical);
        EXPECT_EQ(messages.shown()[0].buttons, QMessageBox::Ok);
        if (c.missing.contains("MonitorLog")) { // the main database was maintained first
            EXPECT_TRUE(traces().contains("lumaroth.db was copied to Backup_LumarothWed.db"));
        }
        // The folder would block the template in the next case too, whose first start has to
        // succeed and write it again.
        QDir(ts.path(c.templ)).removeRecursively();
    }
}

} // namespace
