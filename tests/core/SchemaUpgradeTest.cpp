/*
 * Checks that SchemaUpgrade brings an old main database up to the current tables, triggers and
 * sort keys, and that rows are then accepted or refused as the new relations demand. The Upgrade
 * fixture builds a file from kOlderSchema over a short-lived connection, lets the station open it,
 * and leaves the call of upgrade() to the test body. Tests write through run() and read back
 * through rows(), schema(), columnType() and exists(), which all pass through run() and so
 * overwrite last and lastError. The later tests without the fixture cover databases made from the
 * blank template too.
 */
#include "core/SchemaUpgrade.h"
#include "core/Database.h"
#include "core/SqlErrors.h"
#include "support/MessageRecorder.h"
#include "support/TempStation.h"

#include <QDir>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <gtest/gtest.h>

namespace {

// The main database as an older release left it: template tables without the
// fields added since, one booking table without its channel, and none of the
// schedule-group tables.
const char* const kOlderSchema[] = {
    "CREATE TABLE Macros (Macro_ID INTEGER PRIMARY KEY AUTOINCREMENT, Macro TEXT COLLATE NOCASE, Enabled "
    "INTEGER)",
    "CREATE TABLE TreeView (TreeView_ID INTEGER PRIMARY KEY AUTOINCREMENT, TreeView TEXT)",
    "CREATE TABLE Scheduler (Scheduler_ID INTEGER PRIMARY KEY AUTOINCREMENT, Macro TEXT COLLATE NOCASE)",
    "CREATE TABLE Comms (Comms_ID INTEGER PRIMARY KEY AUTOINCREMENT, ComPort TEXT)",
    "CREATE TABLE Config (Config_ID INTEGER PRIMARY KEY AUTOINCREMENT, ProjectName TEXT)",
    "CREATE TABLE Docketry_Mapping (Docketry_ID INTEGER PRIMARY KEY AUTOINCREMENT, RoomNumber TEXT, Area "
    "INTEGER)",
    "INSERT INTO Macros (Macro_ID, Macro, Enabled) VALUES (1, 'startup', 1), (2, 'Lobby On', 1), (5, 'Off', "
    "0)",
    "INSERT INTO TreeView (TreeView_ID, TreeView) VALUES (3, 'Level 1'), (7, 'Level 2')",
    "INSERT INTO Scheduler (Scheduler_ID, Macro) VALUES (1, 'Lobby On')",
    "INSERT INTO Comms (Comms_ID, ComPort) VALUES (1, '/dev/ttyUSB0')",
    "INSERT INTO Docketry_Mapping (RoomNumber, Area) VALUES ('R1', 4)",
};

// GoogleTest builds a new fixture object for each test, so the station, its database file and the
// recorded messages are not shared between tests, and a test may change rows or lock the file
// freely.
class Upgrade : public ::testing::Test {
protected:
    // A failed ASSERT in here makes GoogleTest skip the test body, so no test runs against a
    // half-built database.
    void SetUp() override {
        // SQLite creates a missing database file when it opens it, but not a missing folder, so
        // the folder has to be there first.
        ASSERT_TRUE(QDir().mkpath(ts->folder().masterFolder()));
        // Qt replaces an existing connection when another is added under the same name, hence a
        // name made unique for this use.
        const QString name = db::uniqueConnectionName(QStringLiteral("older"));
        {
            // The connection handle and the query live in this inner block so that both are
            // destroyed before removeDatabase() is called below; Qt warns and leaves queries
            // unusable if a connection is removed while still in use.
            QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            d.setDatabaseName(ts->PathtoDB());
            ASSERT_TRUE(d.open());
            QSqlQuery q(d);
            for (const char* sql : kOlderSchema)
                ASSERT_TRUE(q.exec(QLatin1String(sql))) << sql << q.lastError().text().toStdString();
            d.close();
        }
        QSqlDatabase::removeDatabase(name);
        // The station opens the file once the old tables are complete and the building connection
        // is gone, so the upgrade meets them as it would meet a file left by an earlier program.
        ASSERT_TRUE(ts->openMainDb());
    }

    // Uses a new SchemaUpgrade object for each call, so nothing remembered in the object can help
    // a second run: what it finds in the database decides what it does. Calling this twice
    // therefore plays the part of two program starts.
    void upgrade() { SchemaUpgrade(ts.station()).BringDatabaseUptoDate(); }

    // Binds values by position to the question marks and reports the outcome in last and lastError
    // instead of failing the test, since some tests expect a refusal. The returned query is
    // already executed and stands before its first row, so callers need next() before reading.
    QSqlQuery run(const QString& sql, const QVariantList& values = {}) {
        QSqlQuery q(ts->MainDb());
        q.prepare(sql);
        for (const QVariant& v : values)
            q.addBindValue(v);
        last = q.exec();
        lastError = q.lastError().text();
        return q;
    }
    // Each row as its values joined by "|", NULL for an empty value.
    QStringList rows(const QString& sql) {
        // A failed statement gives an empty list, the same as a table without rows; last tells the
        // two apart.
        QStringList out;
        QSqlQuery q = run(sql);
        while (q.next()) {
            QStringList row;
            for (int i = 0; i < q.record().count(); ++i)
                row << (q.isNull(i) ? QStringLiteral("NULL") : q.value(i).toString());
            out << row.join(QLatin1Char('|'));
        }
        return out;
    }
    // Every object and every column with its type, in a fixed order.
    QStringList schema() {
        // Lists the sqlite_master entries, including the SQL text that made them, with the columns
        // of each table beneath. Comparing two such lists shows a changed trigger or index as well
        // as a changed column.
        QStringList out;
        for (const QString& object :
             rows("SELECT type, name, tbl_name, sql FROM sqlite_master ORDER BY type, name")) {
            out << object;
            // The SQL text may contain "|" itself, but it is the last field, so parts[0] and
            // parts[1] are still the type and the name.
            const QStringList parts = object.split(QLatin1Char('|'));
            if (parts[0] == "table")
                for (const QString& column :
                     rows(QStringLiteral("SELECT name, type, \"notnull\", dflt_value, pk "
                                         "FROM pragma_table_info('%1')")
                              .arg(parts[1])))
                    out << QStringLiteral("  ") + column;
        }
        return out;
    }
    QString columnType(const QString& table, const QString& column) {
        QSqlQuery q = run("SELECT type FROM pragma_table_info(?) WHERE name = ?", {table, column});
        return q.next() ? q.value(0).toString() : QString("(missing)");
    }
    bool exists(const QString& type, const QString& name) {
        QSqlQuery q = run("SELECT 1 FROM sqlite_master WHERE type = ? AND name = ?", {type, name});
        return q.next();
    }

    TempStation ts;
    MessageRecorder messages;
    // Outcome of the latest run(), including those made inside rows() and the other readers. Check
    // it directly after the statement of interest, before reading anything back.
    bool last = false;
    QString lastError;
};

TEST_F(Upgrade, BringsAnOlderDatabaseUpToTheCurrentSchema) {
    upgrade();
    EXPECT_TRUE(messages.shown().isEmpty());

    // Mixes columns added to tables the old schema has, such as Macros.SortOrder, with columns of
    // tables it lacks, such as ScheduleGroups; one lookup covers both because a missing table also
    // reads as "(missing)".
    const struct {
        const char* table;
        const char* column;
        const char* type;
    } columns[] = {
        {"Macros", "SortOrder", "INTEGER"},
        {"TreeView", "SortOrder", "INTEGER"},
        {"Scheduler", "ExceptionsGroup_ID", "INTEGER"},
        {"Scheduler", "GroupDate", "INTEGER"},
        {"Scheduler", "Group_ID", "INTEGER"},
        {"Scheduler", "TheDateThisScheduleWasAdded", "TEXT"},
        {"Comms", "UseComPortRedirector", "INTEGER"},
        {"ProjectName", "ProjectName_ID", "INTEGER"},
        {"ProjectName", "ProjectName", "TEXT"},
        {"Docketry_Mapping", "ChanneltoFlash", "INTEGER"},
        {"Docketry_Timeshift", "Docketry_Timeshift_ID", "INTEGER"},
        {"Docketry_Timeshift", "MinutesBefore", "INTEGER"},
        {"Docketry_Timeshift", "MinutesAfter", "INTEGER"},
        {"ScheduleGroupDates", "ScheduleGroupDates_ID", "INTEGER"},
        {"ScheduleGroupDates", "ScheduleGroup_ID", "INTEGER"},
        {"ScheduleGroupDates", "ScheduleGroupDate", "TEXT"},
        {"ScheduleGroups", "ScheduleGroup_ID", "INTEGER"},
        {"ScheduleGroups", "ScheduleGroup", "TEXT"},
    };
    for (const auto& c : columns)
        EXPECT_EQ(columnType(c.table, c.column), c.type) << c.table << "." << c.column;

    for (const char* index : {"DateInGroup", "ScheduleGroup"})
        EXPECT_TRUE(exists("index", index)) << index;
    for (const char* trigger :
         {"GroupDatesToGroups_Delete", "GroupDatesToGroups_Update", "GroupDatesToGroups_Insert",
          "GroupDatesToGroups_Refuse", "ExceptionsRelation_Delete", "ExceptionsRelation_Update",
          "ExceptionsRelation_Insert", "ExceptionsRelation_Refuse"})
        EXPECT_TRUE(exists("trigger", trigger)) << trigger;

    // The new SortOrder is filled from the row's own key, not from a running count: the third
    // macro has key 5 and gets 5, not 3.
    EXPECT_EQ(rows("SELECT Macro_ID, SortOrder FROM Macros ORDER BY Macro_ID"),
              (QStringList{"1|1", "2|2", "5|5"}));
    EXPECT_EQ(rows("SELECT TreeView_ID, SortOrder FROM TreeView ORDER BY TreeView_ID"),
              (QStringList{"3|3", "7|7"}));
    // A table an older release made keeps its rows.
    EXPECT_EQ(rows("SELECT RoomNumber, Area, ChanneltoFlash FROM Docketry_Mapping"),
              (QStringList{"R1|4|NULL"}));
    // The new table starts empty, so the row inserted next with DEFAULT VALUES shows the column
    // defaults: 0 minutes before and after, not NULL.
    EXPECT_EQ(rows("SELECT MinutesBefore, MinutesAfter FROM Docketry_Timeshift"), QStringList{});
    run("INSERT INTO Docketry_Timeshift DEFAULT VALUES");
    EXPECT_EQ(rows("SELECT MinutesBefore, MinutesAfter FROM Docketry_Timeshift"), (QStringList{"0|0"}));
}

TEST_F(Upgrade, RunningAgainChangesNothing) {
    upgrade();
    // Taken after the first upgrade, not before it, as the first run is meant to change the schema
    // and the second is not.
    const QStringList once = schema();
    const auto macros = rows("SELECT * FROM Macros ORDER BY Macro_ID");
    upgrade();
    EXPECT_EQ(schema(), once);
    EXPECT_EQ(rows("SELECT * FROM Macros ORDER BY Macro_ID"), macros);
    EXPECT_TRUE(messages.shown().isEmpty());
}

TEST_F(Upgrade, RowsStoredLaterWithoutSortOrderGetTheirKeyAtTheNextStart) {
    upgrade();
    // Gives macro 2 a position that differs from its key, so the next upgrade shows whether it
    // fills empty positions or rewrites all of them. Macro 2 keeps 40, while macro 9, stored
    // without a position, gets 9.
    run("UPDATE Macros SET SortOrder = 40 WHERE Macro_ID = 2");
    run("INSERT INTO Macros (Macro_ID, Macro) VALUES (9, 'late')");
    run("INSERT INTO TreeView (TreeView_ID, TreeView) VALUES (12, 'late')");
    upgrade();
    EXPECT_EQ(rows("SELECT Macro_ID, SortOrder FROM Macros ORDER BY Macro_ID"),
              (QStringList{"1|1", "2|40", "5|5", "9|9"}));
    EXPECT_EQ(rows("SELECT SortOrder FROM TreeView WHERE TreeView_ID = 12"), (QStringList{"12"}));
}

TEST_F(Upgrade, ScheduleGroupsCascadeToTheirDatesAndSchedules) {
    upgrade();
    run("INSERT INTO ScheduleGroups (ScheduleGroup_ID, ScheduleGroup) VALUES (1, 'Holidays'), (2, "
        "'Closures')");
    run("INSERT INTO ScheduleGroupDates (ScheduleGroup_ID, ScheduleGroupDate) VALUES "
        "(1, '2024-12-25 00:00:00'), (1, '2024-12-26 00:00:00'), (2, '2024-12-25 00:00:00')");
    // The old schema already stores a schedule with key 1, which would collide with the key 1
    // inserted next.
    run("DELETE FROM Scheduler");
    run("INSERT INTO Scheduler (Scheduler_ID, Macro, ExceptionsGroup_ID) VALUES (1, 'a', 1), (2, 'b', 2), "
        "(3, 'c', NULL)");

    // Moves group 1 to key 10. Its two dates and schedule 1 must follow, while group 2 and
    // schedule 3, which has no exceptions group, stay as they are.
    run("UPDATE ScheduleGroups SET ScheduleGroup_ID = 10 WHERE ScheduleGroup_ID = 1");
    // Has to come before the next rows(), which sets last again for its own SELECT.
    ASSERT_TRUE(last) << lastError.toStdString();
    EXPECT_EQ(rows("SELECT ScheduleGroup_ID FROM ScheduleGroupDates ORDER BY ScheduleGroupDates_ID"),
              (QStringList{"10", "10", "2"}));
    EXPECT_EQ(rows("SELECT Scheduler_ID, ExceptionsGroup_ID FROM Scheduler ORDER BY Scheduler_ID"),
              (QStringList{"1|10", "2|2", "3|NULL"}));

    // Deleting group 10 takes its two dates and schedule 1 with it. Schedule 3 survives because
    // NULL refers to no group, and schedule 2 because its group is still there.
    run("DELETE FROM ScheduleGroups WHERE ScheduleGroup_ID = 10");
    ASSERT_TRUE(last) << lastError.toStdString();
    EXPECT_EQ(rows("SELECT ScheduleGroup_ID FROM ScheduleGroupDates"), (QStringList{"2"}));
    EXPECT_EQ(rows("SELECT Scheduler_ID FROM Scheduler ORDER BY Scheduler_ID"), (QStringList{"2", "3"}));
}

TEST_F(Upgrade, GroupNamesAndDatesAreUnique) {
    upgrade();
    run("INSERT INTO ScheduleGroups (ScheduleGroup_ID, ScheduleGroup) VALUES (1, 'Holidays'), (2, "
        "'Closures')");
    run("INSERT INTO ScheduleGroupDates (ScheduleGroup_ID, ScheduleGroupDate) VALUES (1, '2024-12-25 "
        "00:00:00')");
    // A date may occur once in a group but again in another: 25 December is refused for group 1
    // and accepted for group 2. Group names are compared without regard to case, so 'HOLIDAYS'
    // collides with 'Holidays'; empty and NULL names are refused as well.
    const struct {
        const char* sql;
        bool accepted;
    } cases[] = {
        {"INSERT INTO ScheduleGroupDates (ScheduleGroup_ID, ScheduleGroupDate) VALUES (1, '2024-12-25 "
         "00:00:00')",
         false},
        {"INSERT INTO ScheduleGroupDates (ScheduleGroup_ID, ScheduleGroupDate) VALUES (2, '2024-12-25 "
         "00:00:00')",
         true},
        {"INSERT INTO ScheduleGroupDates (ScheduleGroup_ID, ScheduleGroupDate) VALUES (1, NULL)", false},
        {"INSERT INTO ScheduleGroups (ScheduleGroup) VALUES ('HOLIDAYS')", false},
        {"INSERT INTO ScheduleGroups (ScheduleGroup) VALUES ('')", false},
        {"INSERT INTO ScheduleGroups (ScheduleGroup) VALUES (NULL)", false},
        {"INSERT INTO ScheduleGroups (ScheduleGroup) VALUES ('Events')", true},
    };
    for (const auto& c : cases) {
        run(c.sql);
        EXPECT_EQ(last, c.accepted) << c.sql;
    }
}

TEST_F(Upgrade, MacroNamesOf255CharactersAreKept) {
    upgrade();
    const QString name(255, QLatin1Char('m'));
    run("INSERT INTO Macros (Macro) VALUES (?)", {name});
    // Filtering on the stored length means a shortened name would give an empty list instead of a
    // long near-match.
    EXPECT_EQ(rows("SELECT Macro FROM Macros WHERE length(Macro) = 255"), (QStringList{name}));
}

TEST_F(Upgrade, LockedDatabaseGivesTheLockedMessageAndTheNextStartCompletes) {
    const QString name = db::uniqueConnectionName(QStringLiteral("holder"));
    {
        QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        holder.setDatabaseName(ts->PathtoDB());
        ASSERT_TRUE(holder.open());
        QSqlQuery q(holder);
        // An exclusive transaction on a second connection keeps the station's connection from
        // writing, so the upgrade steps run into the lock.
        ASSERT_TRUE(q.exec("BEGIN EXCLUSIVE"));
        // Sets how long the station's connection waits on a lock to 20 ms. Several steps are
        // blocked one after another, and a long wait in each would add up.
        run("PRAGMA busy_timeout = 20");

        upgrade();
        // One message for each step that builds tables, indexes or relations.
        ASSERT_EQ(messages.shown().size(), 8);
        for (const auto& shown : messages.shown()) {
            EXPECT_EQ(shown.text, SchemaUpgrade::lockedText());
            EXPECT_EQ(shown.icon, QMessageBox::Critical);
            EXPECT_EQ(shown.buttons, QMessageBox::Ok);
        }
        // Releases the lock. The query and the handle then go out of scope before the connection
        // is removed.
        q.exec("ROLLBACK");
        holder.close();
    }
    QSqlDatabase::removeDatabase(name);

    // Drops the eight messages of the blocked run, so the check below speaks for the second run
    // alone. That run must do the work the first could not.
    messages.clear();
    upgrade();
    EXPECT_TRUE(messages.shown().isEmpty());
    EXPECT_EQ(columnType("Comms", "UseComPortRedirector"), "INTEGER");
    EXPECT_TRUE(exists("table", "ScheduleGroups"));
}

// A main database of either kind: brought up to date from an older release,
// or made from the blank template.
void makeMainDb(TempStation& ts, bool upgraded) {
    // The ASSERT macros need a function returning void, so the database is handed over through ts
    // and not as a return value.
    if (!upgraded) {
        ASSERT_TRUE(ts.prepareDatabases());
        return;
    }
    ASSERT_TRUE(QDir().mkpath(ts->folder().masterFolder()));
    const QString name = db::uniqueConnectionName(QStringLiteral("older"));
    {
        QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        d.setDatabaseName(ts->PathtoDB());
        ASSERT_TRUE(d.open());
        QSqlQuery q(d);
        for (const char* sql : kOlderSchema)
            ASSERT_TRUE(q.exec(QLatin1String(sql))) << sql;
        d.close();
    }
    QSqlDatabase::removeDatabase(name);
    ASSERT_TRUE(ts->openMainDb());
    SchemaUpgrade(ts.station()).BringDatabaseUptoDate();
}

// Runs one list of statements against both kinds of database and expects the same error numbers
// from each, so a relation cannot hold in one and be missing in the other.
TEST(RelationsOfEveryMainDatabase, RowsNamingAMissingGroupAreRefusedAlike) {
    struct Case {
        const char* sql;
        QVariantList values;
        int error; // 0 = accepted
    };
    // The order matters, as each statement works on what the earlier ones left. The first stores a
    // date in group 1; without it the UPDATE to group 99 would match no row and succeed. The next
    // UPDATE moves that date to group 2, and the last renames group 2 to 7. In this list 3201
    // stands for a group that does not exist and 3022 for a name already taken.
    const Case cases[] = {
        {"INSERT INTO ScheduleGroupDates (ScheduleGroup_ID, ScheduleGroupDate) VALUES (?, ?)",
         {1, "2024-12-25 00:00:00"},
         0},
        {"INSERT INTO ScheduleGroupDates (ScheduleGroup_ID, ScheduleGroupDate) VALUES (?, ?)",
         {99, "2024-12-25 00:00:00"},
         3201},
        {"INSERT INTO ScheduleGroupDates (ScheduleGroupDate) VALUES (?)", {"2024-12-31 00:00:00"}, 3201},
        {"UPDATE ScheduleGroupDates SET ScheduleGroup_ID = ? WHERE ScheduleGroup_ID = 1", {99}, 3201},
        {"UPDATE ScheduleGroupDates SET ScheduleGroup_ID = ? WHERE ScheduleGroup_ID = 1", {2}, 0},
        {"INSERT INTO Scheduler (Scheduler_ID, ExceptionsGroup_ID) VALUES (?, ?)", {10, 99}, 3201},
        {"INSERT INTO Scheduler (Scheduler_ID, ExceptionsGroup_ID) VALUES (?, ?)", {11, 1}, 0},
        {"INSERT INTO Scheduler (Scheduler_ID, ExceptionsGroup_ID) VALUES (?, ?)", {12, QVariant()}, 0},
        {"UPDATE Scheduler SET ExceptionsGroup_ID = ? WHERE Scheduler_ID = 11", {98}, 3201},
        {"UPDATE Scheduler SET ExceptionsGroup_ID = ? WHERE Scheduler_ID = 12", {2}, 0},
        {"INSERT INTO ScheduleGroups (ScheduleGroup) VALUES (?)", {"holidays"}, 3022},
        // Changing a group's key takes its dates and schedules along.
        {"UPDATE ScheduleGroups SET ScheduleGroup_ID = ? WHERE ScheduleGroup_ID = 2", {7}, 0},
    };
    for (const bool upgraded : {true, false}) {
        SCOPED_TRACE(upgraded ? "upgraded database" : "database from the template");
        // Made anew in each pass, so the second kind of database starts without rows or messages
        // from the first.
        TempStation ts;
        MessageRecorder messages;
        makeMainDb(ts, upgraded);
        QSqlDatabase d = ts->MainDb();
        QSqlQuery setup(d);
        ASSERT_TRUE(setup.exec("INSERT INTO ScheduleGroups (ScheduleGroup_ID, ScheduleGroup) VALUES "
                               "(1, 'Holidays'), (2, 'Closures')"));
        for (const Case& c : cases) {
            QSqlQuery q(d);
            ASSERT_TRUE(q.prepare(QLatin1String(c.sql)));
            for (const QVariant& v : c.values)
                q.addBindValue(v);
            const bool ok = q.exec();
            // Success is turned into 0, so accepted and refused statements can be compared with
            // the same field.
            EXPECT_EQ(ok ? 0 : db::sqlErrorNumber(q.lastError()), c.error)
                << c.sql << " " << q.lastError().text().toStdString();
        }
        QSqlQuery check(d);
        // UNION ALL keeps duplicates, so two rows in one group count twice. Schedules below 10 are
        // left out because they are not from the cases. The expected values are the fixed -1, then
        // 1 from schedule 11, whose change to 98 was refused, and 7 twice: the date moved to group
        // 2 and schedule 12, both carried along to key 7.
        ASSERT_TRUE(
            check.exec("SELECT ScheduleGroup_ID FROM ScheduleGroupDates UNION ALL SELECT -1 UNION ALL "
                       "SELECT ExceptionsGroup_ID FROM Scheduler WHERE Scheduler_ID >= 10 "
                       "ORDER BY 1"));
        QStringList stored;
        while (check.next())
            stored << check.value(0).toString();
        // Only the accepted rows are stored, and none names a missing group.
        EXPECT_EQ(stored, (QStringList{"-1", "1", "7", "7"})) << stored.join(' ').toStdString();
        EXPECT_TRUE(messages.shown().isEmpty());
    }
}

TEST(UpgradeOfBlankTemplate, GivesTheUpgradeTablesAndIsQuietTheSecondTime) {
    TempStation ts;
    MessageRecorder messages;
    ASSERT_TRUE(ts.prepareDatabases());
    // Looked up before the upgrade is called below, so these tables must already come from
    // prepareDatabases().
    for (const char* table :
         {"ProjectName", "Docketry_Mapping", "Docketry_Timeshift", "ScheduleGroupDates", "ScheduleGroups"}) {
        QSqlQuery q(ts->MainDb());
        q.prepare("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ?");
        q.addBindValue(QString::fromLatin1(table));
        ASSERT_TRUE(q.exec());
        EXPECT_TRUE(q.next()) << table;
    }
    SchemaUpgrade(ts.station()).BringDatabaseUptoDate();
    EXPECT_TRUE(messages.shown().isEmpty());
}

} // namespace
