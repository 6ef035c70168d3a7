/*
 * Runs real SQL against the main database of a temporary station to pin down how failures are
 * numbered, how transactions are undone, and how macros are looked up and deleted. Statements
 * meant to fail go through the fixture, which hands back their QSqlError for db::sqlErrorNumber to
 * turn into 3022, 3201, 3051 or 0. The transaction tests let guards and savepoints go out of
 * scope, then count the rows that remain. The macro tests build steps by hand and check which rows
 * macrorefs finds or removes. The fixture's helpers share one connection, so what they run falls
 * inside whatever transaction a test has open on it.
 */
#include "core/SqlErrors.h"
#include "core/Database.h"
#include "core/MacroReferences.h"
#include "core/TransactionGuard.h"
#include "support/SqlExec.h"
#include "support/TempStation.h"

#include <QSqlQuery>
#include <gtest/gtest.h>

namespace {

class SqlErrorsTest : public ::testing::Test {
protected:
    // A fatal failure here makes googletest skip the test body, so no test runs without its
    // databases.
    void SetUp() override { ASSERT_TRUE(ts.prepareDatabases()); }
    // QSqlDatabase is a handle: copies returned here refer to the same connection, and so to the
    // same open transaction.
    QSqlDatabase db() { return ts->MainDb(); }

    // The error of one statement that is meant to fail.
    QSqlError failing(const QSqlDatabase& database, const QString& sql, const QVariantList& values = {}) {
        QSqlQuery q(database);
        // SQLite resolves table names while preparing, so a statement on a missing table already
        // fails here and never reaches exec.
        if (!q.prepare(sql))
            return q.lastError();
        for (const QVariant& v : values)
            q.addBindValue(v);
        // If the statement succeeds after all, the test is marked failed but goes on, and the
        // error returned is not a valid one.
        EXPECT_FALSE(q.exec()) << sql.toStdString();
        return q.lastError();
    }

    // Gives the first column of the first row, or -1 when the query fails or has no row. As no
    // COUNT(*) is negative, a broken query can't pass for an expected 0.
    qint64 count(const QString& sql, const QVariantList& values = {}) {
        QSqlQuery q(db());
        q.prepare(sql);
        for (const QVariant& v : values)
            q.addBindValue(v);
        if (!q.exec() || !q.next())
            return -1;
        return q.value(0).toLongLong();
    }

    qint64 insert(const QString& sql, const QVariantList& values) { return insertBound(db(), sql, values); }

    TempStation ts;
};

} // namespace

TEST_F(SqlErrorsTest, MapsTheFailuresOfRealStatementsToTheStationsNumbers) {
    // The "same key again" case below relies on this row having received Macro_ID 1.
    execBound(db(), QStringLiteral("INSERT INTO Macros (Macro) VALUES ('Hall')"));
    execBound(db(), QStringLiteral("CREATE TABLE Parent (Id INTEGER PRIMARY KEY)"));
    // Parent stays empty throughout, so the 7 inserted by the cases below can't match a row in it.
    execBound(db(), QStringLiteral("CREATE TABLE Child (ParentId INTEGER REFERENCES Parent (Id))"));
    // Without a REFERENCES clause, only the trigger can refuse a row here.
    execBound(db(), QStringLiteral("CREATE TABLE Guarded (Ref INTEGER)"));
    // A relation guarded by a trigger, as a database too old for foreign keys has it.
    execBound(db(), QStringLiteral("CREATE TRIGGER Guarded_Insert BEFORE INSERT ON Guarded WHEN NOT EXISTS "
                                   "(SELECT 1 FROM Parent WHERE Id = NEW.Ref) BEGIN "
                                   "SELECT RAISE(ABORT, 'FOREIGN KEY constraint failed'); END"));

    struct Case {
        const char* what;
        QString sql;
        QVariantList values;
        // 0 stands for an error that has no number of its own, as well as for no error.
        int number;
    };
    // The cases share one database and run in order; a refused insert leaves nothing behind for
    // the next. "HALL" must collide with the stored 'Hall', so names are unique regardless of
    // case.
    const Case cases[] = {
        {"same name again, other case",
         QStringLiteral("INSERT INTO Macros (Macro) VALUES (?)"),
         {"HALL"},
         3022},
        {"same key again",
         QStringLiteral("INSERT INTO Macros (Macro_ID, Macro) VALUES (1, 'Other')"),
         {},
         3022},
        {"foreign key", QStringLiteral("INSERT INTO Child (ParentId) VALUES (7)"), {}, 3201},
        {"guarding trigger", QStringLiteral("INSERT INTO Guarded (Ref) VALUES (7)"), {}, 3201},
        {"no such table", QStringLiteral("INSERT INTO Nowhere (x) VALUES (1)"), {}, 0},
        {"check constraint", QStringLiteral("INSERT INTO Macros (Macro) VALUES (?)"), {QString(256, 'x')}, 0},
    };
    for (const Case& c : cases) {
        const QSqlError e = failing(db(), c.sql, c.values);
        // Tells a real but unnumbered error from no error, since both give 0 on the next line.
        EXPECT_TRUE(e.isValid()) << c.what;
        EXPECT_EQ(db::sqlErrorNumber(e), c.number) << c.what << ": " << e.text().toStdString();
    }
    EXPECT_EQ(db::sqlErrorNumber(QSqlError()), 0);
}

TEST_F(SqlErrorsTest, AWriteWhileAnotherConnectionHoldsTheLockIs3051) {
    const QString other = db::uniqueConnectionName(QStringLiteral("holder"));
    {
        // The handles live in inner scopes because Qt wants no QSqlDatabase copy left when
        // removeDatabase is called for its connection.
        QSqlDatabase holder = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), other);
        holder.setDatabaseName(ts->PathtoDB());
        // With no busy timeout a locked database is reported at once instead of after a wait.
        holder.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
        ASSERT_TRUE(holder.open());
        // IMMEDIATE takes the write lock now; a plain BEGIN would wait for the first write.
        execBound(holder, QStringLiteral("BEGIN IMMEDIATE"));
        execBound(holder, QStringLiteral("INSERT INTO Macros (Macro) VALUES ('Held')"));

        const QString writer = db::uniqueConnectionName(QStringLiteral("writer"));
        {
            QSqlDatabase w = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), writer);
            w.setDatabaseName(ts->PathtoDB());
            w.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=0"));
            ASSERT_TRUE(w.open());
            const QSqlError e = failing(w, QStringLiteral("INSERT INTO Macros (Macro) VALUES ('Blocked')"));
            EXPECT_EQ(db::sqlErrorNumber(e), 3051) << e.text().toStdString();
            w.close();
        }
        QSqlDatabase::removeDatabase(writer);
        // The holder keeps its lock until the writer is finished, and 'Held' is discarded.
        execBound(holder, QStringLiteral("ROLLBACK"));
        holder.close();
    }
    QSqlDatabase::removeDatabase(other);
}

TEST_F(SqlErrorsTest, AGuardLeftWithoutCommitRollsBackAndReportsOnce) {
    // Declared outside the block because the guard adds its report while being destroyed.
    QStringList reports;
    {
        TransactionGuard guard(db(), QStringLiteral("Saving macro Hall"),
                               [&](const QString& t) { reports << t; });
        ASSERT_TRUE(guard.isOpen());
        execBound(db(), QStringLiteral("INSERT INTO Macros (Macro) VALUES ('Hall')"));
        // The reason given here ends the report, after the guard's title and "failed and was
        // undone: ".
        guard.setFailure(QStringLiteral("disk full"));
    }
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Macros")), 0);
    // Fatal, so that first() isn't called on an empty list.
    ASSERT_EQ(reports.size(), 1);
    EXPECT_EQ(reports.first(), QStringLiteral("Saving macro Hall failed and was undone: disk full"));

    reports.clear();
    {
        TransactionGuard guard(db(), QStringLiteral("Saving"), [&](const QString& t) { reports << t; });
        execBound(db(), QStringLiteral("INSERT INTO Macros (Macro) VALUES ('Kept')"));
        EXPECT_TRUE(guard.commit());
    }
    EXPECT_TRUE(reports.isEmpty());
    // The one row is 'Kept'; 'Hall' went with the first guard.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Macros")), 1);
}

TEST_F(SqlErrorsTest, AGuardThatCannotBeginSaysSoAndLeavesTheOpenTransactionAlone) {
    TransactionGuard outer(db(), QStringLiteral("Outer"));
    ASSERT_TRUE(outer.isOpen());
    execBound(db(), QStringLiteral("INSERT INTO Macros (Macro) VALUES ('Outer')"));
    QStringList reports;
    {
        // SQLite doesn't nest transactions, so a second BEGIN on the same connection fails while
        // the outer guard's is open.
        TransactionGuard inner(db(), QStringLiteral("Inner"), [&](const QString& t) { reports << t; });
        EXPECT_FALSE(inner.isOpen());
        EXPECT_FALSE(inner.commit());
    }
    // One report, although both the beginning and the commit failed.
    ASSERT_EQ(reports.size(), 1);
    EXPECT_TRUE(reports.first().startsWith(QStringLiteral("Inner failed")));
    EXPECT_TRUE(outer.commit());
    // Had the inner guard rolled back on its way out, the outer row would be gone.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Macros")), 1);
}

TEST_F(SqlErrorsTest, ASavepointUndoesOnlyItsOwnPart) {
    TransactionGuard guard(db(), QStringLiteral("Parts"));
    execBound(db(), QStringLiteral("INSERT INTO Macros (Macro) VALUES ('First')"));
    {
        // Destroyed without release(), so only what was written since it was opened is undone;
        // 'First' stays pending in the guard's transaction.
        Savepoint part(db());
        ASSERT_TRUE(part.isOpen());
        execBound(db(), QStringLiteral("INSERT INTO Macros (Macro) VALUES ('Undone')"));
    }
    {
        Savepoint part(db());
        execBound(db(), QStringLiteral("INSERT INTO Macros (Macro) VALUES ('Second')"));
        // Releasing keeps the part, but it becomes permanent only with the guard's commit.
        EXPECT_TRUE(part.release());
    }
    ASSERT_TRUE(guard.commit());
    QSqlQuery q(db());
    q.exec(QStringLiteral("SELECT Macro FROM Macros ORDER BY Macro_ID"));
    QStringList names;
    while (q.next())
        names << q.value(0).toString();
    EXPECT_EQ(names, (QStringList{"First", "Second"}));
}

TEST_F(SqlErrorsTest, TheFirstMacroUsingACodeAnEmailOrALightBoxLevelIsNamed) {
    // Hall is added first and so has the lower key, while the steps below are added for Stage
    // first: the answer "Hall" can't come from step order.
    const qint64 hall = insert(QStringLiteral("INSERT INTO Macros (Macro) VALUES ('Hall')"), {});
    const qint64 stage = insert(QStringLiteral("INSERT INTO Macros (Macro) VALUES ('Stage')"), {});
    struct Case {
        macrorefs::Referred what;
        const char* column;
    };
    const Case cases[] = {{macrorefs::Referred::CustomCode, "CustomCode_ID"},
                          {macrorefs::Referred::Email, "Email_ID"},
                          {macrorefs::Referred::LightBoxLevel, "StrandelChannelLevel_ID"}};
    for (const Case& c : cases) {
        // A column name can't be bound as a value, so it is put into the text; the ids are bound.
        const QString add =
            QStringLiteral("INSERT INTO MacrosDetails (Macro_ID, %1) VALUES (?, ?)").arg(c.column);
        EXPECT_EQ(macrorefs::firstMacroUsing(db(), c.what, 4), QString()) << c.column;
        insert(add, {stage, 4});
        insert(add, {hall, 4});
        insert(add, {hall, 5});
        // Filled beforehand to show that a successful lookup empties it.
        QString error = QStringLiteral("stale");
        EXPECT_EQ(macrorefs::firstMacroUsing(db(), c.what, 4, &error), QStringLiteral("Hall")) << c.column;
        EXPECT_TRUE(error.isEmpty());
        EXPECT_EQ(macrorefs::firstMacroUsing(db(), c.what, 5), QStringLiteral("Hall")) << c.column;
        EXPECT_EQ(macrorefs::firstMacroUsing(db(), c.what, 6), QString()) << c.column;
        // Leaves the next case with 4 and 5 in its own column only, so a lookup in a wrong column
        // would find nothing.
        execBound(db(), QStringLiteral("DELETE FROM MacrosDetails"));
    }
}

TEST_F(SqlErrorsTest, DeletingAMacroTakesItsStepsAndTheRowsTheyOwnAndNothingElse) {
    // Three steps: one owning a Dynalite row, one owning a WAVfiles row, and one with just a
    // delay. Both macros get identical contents, so rows can be told apart only by their keys.
    auto addMacroWithSteps = [&](const QString& name) {
        const qint64 m = insert(QStringLiteral("INSERT INTO Macros (Macro) VALUES (?)"), {name});
        const qint64 d =
            insert(QStringLiteral("INSERT INTO Dynalite (Area, Preset, Fade) VALUES (1, 1, 1)"), {});
        const qint64 w = insert(QStringLiteral("INSERT INTO WAVfiles (WAVFile) VALUES ('bell.wav')"), {});
        insert(QStringLiteral("INSERT INTO MacrosDetails (Macro_ID, Dynalite_ID) VALUES (?, ?)"), {m, d});
        insert(QStringLiteral("INSERT INTO MacrosDetails (Macro_ID, WAVfile_ID) VALUES (?, ?)"), {m, w});
        insert(QStringLiteral("INSERT INTO MacrosDetails (Macro_ID, Delay) VALUES (?, 2)"), {m});
        return m;
    };
    const qint64 hall = addMacroWithSteps(QStringLiteral("Hall"));
    const qint64 stage = addMacroWithSteps(QStringLiteral("Stage"));

    QString error;
    ASSERT_TRUE(macrorefs::deleteMacro(db(), hall, &error)) << error.toStdString();
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Macros WHERE Macro_ID = ?"), {hall}), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM MacrosDetails WHERE Macro_ID = ?"), {hall}), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM MacrosDetails WHERE Macro_ID = ?"), {stage}), 3);
    // Only the other macro's own rows are left.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Dynalite")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM WAVfiles")), 1);
    // The Dynalite row left must be the one Stage's step refers to. The IS NOT NULL matters: with
    // a NULL in the list, NOT IN is never true and the count would be 0 whatever was left.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Dynalite WHERE Dynalite_ID NOT IN "
                                   "(SELECT Dynalite_ID FROM MacrosDetails WHERE Dynalite_ID IS NOT NULL)")),
              0);

    // A failure at the last statement leaves every row of the macro.
    execBound(db(), QStringLiteral("CREATE TRIGGER KeepMacros BEFORE DELETE ON Macros BEGIN "
                                   "SELECT RAISE(ABORT, 'kept'); END"));
    // 'Stage' is found under "STAGE", and the trigger's message comes back in error.
    EXPECT_FALSE(macrorefs::deleteMacroNamed(db(), QStringLiteral("STAGE"), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("kept"))) << error.toStdString();
    // Three steps and one row in each owned table, as before the attempt, show that nothing was
    // half deleted.
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM MacrosDetails WHERE Macro_ID = ?"), {stage}), 3);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Dynalite")), 1);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM WAVfiles")), 1);
    execBound(db(), QStringLiteral("DROP TRIGGER KeepMacros"));
    // The same call succeeds once the trigger is gone, so the trigger alone had stopped it.
    ASSERT_TRUE(macrorefs::deleteMacroNamed(db(), QStringLiteral("STAGE"), &error));
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM Dynalite")), 0);
    EXPECT_EQ(count(QStringLiteral("SELECT COUNT(*) FROM MacrosDetails")), 0);
}
