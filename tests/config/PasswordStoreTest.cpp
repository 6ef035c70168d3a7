/*
 * The tests pin how typed passwords are checked against the rows of the Password table, and how
 * those rows are written. The fixture empties the table, and its helpers insert raw values and
 * read them back in row order, so a test can compare the rows before and after a check. Rows may
 * be hashed, clear or blank: a blank first row opens the gate for anyone, and a clear value that
 * matches is replaced by its hash. The last test goes through a whole program start and looks into
 * the database file and its backup for traces of a clear password.
 */
#include "config/PasswordStore.h"
#include "config/ConfigForm.h"
#include "config/Configuration.h"
#include "core/ProgramStart.h"
#include "support/MessageRecorder.h"
#include "support/SqlExec.h"
#include "support/TempStation.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QSqlQuery>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

class PasswordStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ts.prepareDatabases());
        // The tests count rows and depend on which one comes first, so the table has to start
        // empty.
        execBound(ts->MainDb(), QStringLiteral("DELETE FROM Password"));
    }
    // Inserts the value as it is, without hashing, which is how the tests make clear, blank and
    // NULL rows.
    void addRow(const QVariant& value) {
        execBound(ts->MainDb(), QStringLiteral("INSERT INTO Password (Password) VALUES (?)"), {value});
    }
    // Ordered by rowid, so index 0 is the row inserted first. A NULL value reads as an empty
    // string here.
    QStringList stored() {
        QStringList values;
        QSqlQuery q(ts->MainDb());
        q.exec(QStringLiteral("SELECT Password FROM Password ORDER BY rowid"));
        while (q.next())
            values << q.value(0).toString();
        return values;
    }
    // Rows written by the tests: the iterations travel with the stored value,
    // so a smaller count keeps the tests quick and checks the same code.
    static QString quickHash(const QString& text) { return PasswordStore::hash(text, 1000); }
    // Each call makes a new store, so the answer depends on the table alone. An error text fails
    // the test here, so callers need only compare the gate.
    PasswordStore::Gate check(const QString& typed) {
        QString error;
        PasswordStore store(ts->MainDb());
        const PasswordStore::Gate g = store.check(typed, &error);
        EXPECT_TRUE(error.isEmpty()) << error.toStdString();
        return g;
    }

    TempStation ts;
};

using Gate = PasswordStore::Gate;

TEST_F(PasswordStoreTest, EmptyTableOrBlankFirstRowOpensForAnyone) {
    EXPECT_EQ(check(QString()), Gate::Open);
    EXPECT_EQ(check(QStringLiteral("anything")), Gate::Open);
    // The first row decides alone. Blanks, the empty text and NULL each open the gate for a wrong
    // password, although the second row holds a real hash.
    for (const QVariant& first :
         {QVariant(QStringLiteral("   ")), QVariant(QString(QLatin1String(""))), QVariant()}) {
        execBound(ts->MainDb(), QStringLiteral("DELETE FROM Password"));
        addRow(first);
        addRow(quickHash(QStringLiteral("Second2")));
        EXPECT_EQ(check(QStringLiteral("whatever")), Gate::Open) << first.toString().toStdString();
    }
}

TEST_F(PasswordStoreTest, HashedPasswordIgnoresCaseAndRefusesOtherTexts) {
    PasswordStore store(ts->MainDb());
    // This goes through store(), which uses the full count of 100000 iterations, unlike
    // quickHash() with its 1000.
    ASSERT_TRUE(store.store(QStringLiteral("Secret1")));
    const QStringList rows = stored();
    ASSERT_EQ(rows.size(), 1);
    EXPECT_TRUE(rows[0].startsWith(QStringLiteral("pbkdf2-sha256$100000$"))) << rows[0].toStdString();
    EXPECT_FALSE(rows[0].contains(QStringLiteral("ecret"), Qt::CaseInsensitive));
    EXPECT_EQ(check(QStringLiteral("secret1")), Gate::Open);
    EXPECT_EQ(stored(), rows); // checking never rewrites a hashed value

    // The same password with the smaller iteration count, so the eight checks below stay quick.
    execBound(ts->MainDb(), QStringLiteral("UPDATE Password SET Password = ?"),
              {quickHash(QStringLiteral("Secret1"))});

    struct Case {
        const char* typed;
        Gate want;
    };
    // Letter case is ignored, but nothing else is: a trailing blank or a missing last character
    // makes the text wrong. The texts with quotes must be compared as plain data; pasted into an
    // SQL statement, they would break it or change its meaning.
    const Case cases[] = {
        {"secret1", Gate::Open},       {"SECRET1", Gate::Open},          {"Secret1", Gate::Open},
        {"Secret1 ", Gate::Incorrect}, {"Secret", Gate::Incorrect},      {"", Gate::Incorrect},
        {"x'y", Gate::Incorrect},      {"' OR '1'='1", Gate::Incorrect},
    };
    for (const Case& k : cases)
        EXPECT_EQ(check(QString::fromLatin1(k.typed)), k.want) << k.typed;
}

TEST_F(PasswordStoreTest, SaltMakesEachStoredValueDifferent) {
    // Equal texts give different values because of the salt, so two stored values can't be
    // compared with each other. Only matches() can tell whether a text belongs to one.
    const QString a = quickHash(QStringLiteral("Same"));
    const QString b = quickHash(QStringLiteral("Same"));
    EXPECT_NE(a, b);
    EXPECT_TRUE(PasswordStore::matches(a, QStringLiteral("same")));
    EXPECT_TRUE(PasswordStore::matches(b, QStringLiteral("SAME")));
    // A value that is cut short, has 0 iterations or has no number there matches nothing. A clear
    // "Same" doesn't match even itself, since matches() accepts hashed values only.
    for (const char* damaged : {"pbkdf2-sha256$", "pbkdf2-sha256$0$AAAA$BBBB", "pbkdf2-sha256$x$y", "Same"})
        EXPECT_FALSE(PasswordStore::matches(QString::fromLatin1(damaged), QStringLiteral("Same"))) << damaged;
}

TEST_F(PasswordStoreTest, AnyMatchingRowOpens) {
    addRow(quickHash(QStringLiteral("A1")));
    addRow(quickHash(QStringLiteral("B2")));
    // The second row is tried first, to show that the search goes on past a first row that doesn't
    // match.
    EXPECT_EQ(check(QStringLiteral("b2")), Gate::Open);
    EXPECT_EQ(check(QStringLiteral("a1")), Gate::Open);
    EXPECT_EQ(check(QStringLiteral("c3")), Gate::Incorrect);
}

TEST_F(PasswordStoreTest, LegacyClearValueOpensOnceAndIsStoredHashed) {
    addRow(QStringLiteral("Other9"));
    addRow(QStringLiteral("Legacy1"));
    EXPECT_EQ(check(QStringLiteral("x'y")), Gate::Incorrect);
    EXPECT_EQ(check(QStringLiteral("LEGACY")), Gate::Incorrect);
    // Refused attempts leave the clear values untouched. The conversion happens only on a match.
    EXPECT_EQ(stored(), (QStringList{QStringLiteral("Other9"), QStringLiteral("Legacy1")}));

    EXPECT_EQ(check(QStringLiteral("legacy1")), Gate::Open);
    const QStringList after = stored();
    ASSERT_EQ(after.size(), 2);
    // Only the row that matched is converted. The other clear value stays until its own password
    // is typed or hashClearPasswords() runs.
    EXPECT_EQ(after[0], QStringLiteral("Other9"));
    EXPECT_TRUE(PasswordStore::isHashed(after[1]));
    EXPECT_TRUE(PasswordStore::matches(after[1], QStringLiteral("Legacy1")));
    // The clear value is gone; the same password still opens, through its hash.
    EXPECT_EQ(check(QStringLiteral("LEGACY1")), Gate::Open);
    // A new hash would have a new salt and so a different text. The equal value shows that this
    // check didn't write the row again.
    EXPECT_EQ(stored()[1], after[1]);
}

TEST_F(PasswordStoreTest, StoreEditsTheFirstRowAndKeepsBlanksAsTheEmptyText) {
    addRow(QStringLiteral("Old1"));
    addRow(QStringLiteral("Old2"));
    PasswordStore store(ts->MainDb());
    ASSERT_TRUE(store.store(QStringLiteral("New1")));
    QStringList rows = stored();
    ASSERT_EQ(rows.size(), 2);
    EXPECT_TRUE(PasswordStore::matches(rows[0], QStringLiteral("new1")));
    EXPECT_EQ(rows[1], QStringLiteral("Old2"));

    // Blanks are stored as the empty text rather than as a hash. That makes the first row blank
    // and opens the gate for anyone, although "Old2" is still in the second row.
    ASSERT_TRUE(store.store(QStringLiteral("   ")));
    rows = stored();
    EXPECT_EQ(rows[0], QString());
    EXPECT_EQ(check(QStringLiteral("anyone")), Gate::Open);
}

TEST_F(PasswordStoreTest, MissingTableFailsWithTheReason) {
    execBound(ts->MainDb(), QStringLiteral("DROP TABLE Password"));
    PasswordStore store(ts->MainDb());
    QString error;
    // A query that can't run gives Failed with a reason, distinct from Incorrect, so a broken
    // database isn't reported as a wrong password.
    EXPECT_EQ(store.check(QStringLiteral("x"), &error), Gate::Failed);
    EXPECT_FALSE(error.isEmpty());
    EXPECT_FALSE(store.store(QStringLiteral("x"), &error));
}

// Every value an older station kept as typed is stored hashed; hashed,
// empty and blank values stay as they are.
TEST_F(PasswordStoreTest, ClearPasswordsAreStoredHashedAndTheRestKept) {
    const QString hashed = quickHash(QStringLiteral("Hashed1"));
    addRow(QStringLiteral("Legacy1"));
    addRow(hashed);
    addRow(QStringLiteral("   "));
    addRow(QString(QLatin1String("")));
    addRow(QStringLiteral("Two Words "));
    QString error;
    // Two of the five rows are clear: "Legacy1" and "Two Words ". The trailing blank of the second
    // belongs to the password and has to be typed as well.
    EXPECT_EQ(PasswordStore::hashClearPasswords(ts->MainDb(), &error), 2) << error.toStdString();
    const QStringList rows = stored();
    ASSERT_EQ(rows.size(), 5);
    EXPECT_TRUE(PasswordStore::matches(rows[0], QStringLiteral("LEGACY1")));
    EXPECT_EQ(rows[1], hashed);
    EXPECT_EQ(rows[2], QStringLiteral("   "));
    EXPECT_EQ(rows[3], QString());
    EXPECT_TRUE(PasswordStore::matches(rows[4], QStringLiteral("two words ")));
    // Nothing is left to store.
    EXPECT_EQ(PasswordStore::hashClearPasswords(ts->MainDb()), 0);
    // Equal rows show that the second run didn't hash the hashes or give them a new salt.
    EXPECT_EQ(stored(), rows);
}

// A password an older station kept as typed: the next start stores it hashed
// before it takes its backup, so no file of that start holds the text, and
// the password still opens the configuration.
TEST(PasswordAtStart, AClearPasswordIsHashedBeforeTheStartTakesItsBackup) {
    TempStation ts;
    ASSERT_TRUE(ts.prepareDatabases());
    // A distinctive text, so that finding it among the raw bytes of a file can't be chance.
    const QByteArray clear = "Zebra7Lantern";
    execBound(ts->MainDb(), QStringLiteral("DELETE FROM Password"));
    execBound(ts->MainDb(), QStringLiteral("INSERT INTO Password (Password) VALUES (?)"),
              {QString::fromLatin1(clear)});
    ts->closeMainDb();
    // Only this start's backup is looked at.
    QDir backups(ts.path(QStringLiteral("systembackup")));
    for (const QString& f : backups.entryList(QDir::Files))
        ASSERT_TRUE(backups.remove(f));
    ts.restart();

    MessageRecorder boxes;
    {
        ProgramStart start(ts.station());
        // The hashing is handed to the start as the step before its backup. Run afterwards, it
        // would leave the clear text in the backup file.
        start.setBeforeBackup([](const QSqlDatabase& db) { PasswordStore::hashClearPasswords(db); });
        ASSERT_FALSE(start.Main([] { return true; }).has_value());
    }
    EXPECT_TRUE(boxes.shown().isEmpty());

    const QStringList backupFiles = backups.entryList({QStringLiteral("Backup_Lumaroth*.db")}, QDir::Files);
    ASSERT_EQ(backupFiles.size(), 1);
    for (const QString& path : {ts->folder().PathtoDB(), backups.filePath(backupFiles[0])}) {
        SCOPED_TRACE(path.toStdString());
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // The files are searched as raw bytes, not by a query, because SQLite can leave old
        // content in unused parts of a file after a row has changed.
        const QByteArray bytes = f.readAll();
        EXPECT_FALSE(bytes.contains(clear));
        EXPECT_FALSE(bytes.toLower().contains(clear.toLower()));
        // Exactly one hash in each file: the row was converted before the backup was taken, and no
        // second copy of it is left behind.
        EXPECT_EQ(bytes.count(PasswordStore::prefix().toUtf8()), 1);
    }

    ASSERT_TRUE(ts->openMainDb());
    {
        Configuration config(ts.station(), nullptr);
        ConfigForm* form = config.configForm();
        auto* box = form->findChild<QLineEdit*>(QStringLiteral("PasswordTextbox"));
        ASSERT_NE(box, nullptr);
        // A wrong password comes first, to show that the gate is really closed. An emptied table
        // would let both attempts through.
        box->setText(QStringLiteral("wrong"));
        form->PWDokButton_Click();
        EXPECT_FALSE(form->gateOpen());
        box->setText(QStringLiteral("zebra7lantern"));
        form->PWDokButton_Click();
        EXPECT_TRUE(form->gateOpen());
    }
    ts->timers().stopAll();
}

} // namespace
