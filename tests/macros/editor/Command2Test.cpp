/*
 * Tests the copying of macros, with their steps, lighting rows and light box rows, from one SQLite
 * database to another. The fixture makes two databases from the station's schema and keeps a named
 * connection open to each, so that a test can fill the source and read back the target itself.
 * Most tests call copyMacros with explicit paths, and the last goes through Command2_Click, which
 * takes its paths from the user settings. Refused and failed copies are checked by comparing table
 * contents from before and after the call.
 */
#include "EditorFixture.h"
#include "core/Database.h"
#include "macros/editor/MacroCopy.h"

#include <QFile>
#include <QSqlRecord>

namespace {

// A source and a target database beside the station's own.
class Command2Test : public EditorTest {
protected:
    // The base SetUp comes first because the paths are taken from its ts. Both files get the same
    // schema and start without macros, so the first macro in each has key 1. A failed ASSERT here
    // makes GoogleTest skip the test body, though TearDown still runs.
    void SetUp() override {
        EditorTest::SetUp();
        sourcePath = ts.path(QStringLiteral("source.db"));
        targetPath = ts.path(QStringLiteral("target.db"));
        QString error;
        ASSERT_TRUE(db::createFromSchema(sourcePath, QStringLiteral("lumaroth"), &error))
            << error.toStdString();
        ASSERT_TRUE(db::createFromSchema(targetPath, QStringLiteral("lumaroth"), &error))
            << error.toStdString();
        ASSERT_TRUE(db::open(sourcePath, QStringLiteral("test-source"), &error));
        ASSERT_TRUE(db::open(targetPath, QStringLiteral("test-target"), &error));
    }
    // Qt registers connections by name for the whole process, and each test opens these same two
    // names again, so they are closed here along with the settings the last test changes.
    void TearDown() override {
        db::close(QStringLiteral("test-source"));
        db::close(QStringLiteral("test-target"));
        ts->userSettings().setText(QLatin1String(kMacroCopySourceSetting), QString());
        ts->userSettings().setText(QLatin1String(kMacroCopyTargetSetting), QString());
    }
    // The false argument stops Qt from opening the connection on lookup: these return the handles
    // SetUp opened, so they are of use only between SetUp and TearDown.
    QSqlDatabase source() { return QSqlDatabase::database(QStringLiteral("test-source"), false); }
    QSqlDatabase target() { return QSqlDatabase::database(QStringLiteral("test-target"), false); }

    // The returned value is used as the new row's key, which is how fillSource ties steps to their
    // macro and levels to their light box.
    static qint64 put(const QSqlDatabase& d, const QString& sql, const QVariantList& values = {}) {
        return insertBound(d, sql, values);
    }
    // Gives one string per row with the fields joined by '|'. A null field is written as NULL and
    // an empty text as nothing, so "2|NULL||2.5" holds both a null and an empty field. A failing
    // query fails the test and shows its SQL, but the caller carries on with an empty list.
    static QStringList rows(const QSqlDatabase& d, const QString& sql) {
        QSqlQuery q(d);
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString() << ": " << q.lastError().text().toStdString();
        QStringList out;
        while (q.next()) {
            QStringList fields;
            for (int i = 0; i < q.record().count(); ++i)
                fields << (q.value(i).isNull() ? QStringLiteral("NULL") : q.value(i).toString());
            out << fields.join(QLatin1Char('|'));
        }
        return out;
    }
    // Every row of the tables the copy writes.
    QStringList snapshot(const QSqlDatabase& d) {
        QStringList out;
        // The table names go into the SQL text because a bound value cannot stand for an
        // identifier. A table left off this list is not covered by the before-and-after
        // comparisons.
        for (const char* t :
             {"Macros", "MacrosDetails", "Dynalite", "StrandelLightBox", "StrandelChannelLevels"})
            out << rows(d, QStringLiteral("SELECT * FROM %1").arg(QLatin1String(t)));
        return out;
    }

    // The source macro "Hall": lighting, light box, delay, sub-macro, e-mail and media steps.
    void fillSource() {
        // Enabled is 0 here, while the copy is expected to read 1: the flag is not carried over
        // from the source.
        const qint64 m =
            put(source(), QStringLiteral("INSERT INTO Macros (Macro, Enabled) VALUES ('Hall', 0)"));
        // Seven bytes are given and the stored packet has eight. The last is a checksum, the
        // negated low byte of the sum: the bytes add up to 0x16A, and 0x100 - 0x6A gives the 0x96
        // expected in the target.
        const QByteArray preset = packet::make(0x1C, 3, 0x4B, 0x01, 0, 0, 0xFF);
        const qint64 dyn = put(source(),
                               QStringLiteral("INSERT INTO Dynalite (Area, Preset, Fade, DynaliteRS232) "
                                              "VALUES (3, 2, 1.5, ?)"),
                               {preset});
        put(source(), QStringLiteral("INSERT INTO MacrosDetails (Macro_ID, Dynalite_ID) VALUES (?, ?)"),
            {m, dyn});
        const qint64 box =
            put(source(), QStringLiteral("INSERT INTO StrandelLightBox (StrandelBoxNumber, Area, "
                                         "Channel, ChannelDesc) VALUES (2, 9, 3, 'Red')"));
        const qint64 level =
            put(source(),
                QStringLiteral("INSERT INTO StrandelChannelLevels (StrandelLightBox_ID, "
                               "ChannelLevel, ChannelLevelDesc, StrandelRS232) VALUES (?, 128, "
                               "'half', ?)"),
                {box, packet::make(0x1C, 9, 2, 0x71, 0x80, 0, 0xFF)});
        put(source(),
            QStringLiteral("INSERT INTO MacrosDetails (Macro_ID, StrandelChannelLevel_ID) VALUES (?, ?)"),
            {m, level});
        // This must stay the third step and the only one with a delay of 2.5, since the
        // failed-copy test has the target refuse exactly that value.
        put(source(), QStringLiteral("INSERT INTO MacrosDetails (Macro_ID, Delay) VALUES (?, 2.5)"), {m});
        put(source(),
            QStringLiteral("INSERT INTO MacrosDetails (Macro_ID, SubMacro, CancelMacro) VALUES (?, 'Stage', "
                           "'Hall')"),
            {m});
        // The e-mail and media steps refer to things the copy does not take along. They still
        // count as steps, but arrive with null references.
        put(source(), QStringLiteral("INSERT INTO MacrosDetails (Macro_ID, Email_ID) VALUES (?, 4)"), {m});
        const qint64 wav =
            put(source(), QStringLiteral("INSERT INTO WAVfiles (WAVFile) VALUES ('bell.wav')"));
        put(source(), QStringLiteral("INSERT INTO MacrosDetails (Macro_ID, WAVfile_ID) VALUES (?, ?)"),
            {m, wav});
    }

    QString sourcePath;
    QString targetPath;
};

} // namespace

TEST_F(Command2Test, StepsAreCopiedWithNewKeysAndTheirLightingAndLightBoxRows) {
    fillSource();
    // Rows already in the target give the copies other keys than in the source.
    put(target(), QStringLiteral("INSERT INTO Macros (Macro) VALUES ('Existing')"));
    // These three rows take key 1 in their tables, so the copied ones get 2. In the source the
    // same rows have key 1, so a reference copied without translation would show up as 1.
    put(target(), QStringLiteral("INSERT INTO Dynalite (Area, Preset, Fade) VALUES (1, 1, 1)"));
    put(target(), QStringLiteral("INSERT INTO StrandelLightBox (StrandelBoxNumber) VALUES (1)"));
    put(target(), QStringLiteral(
                      "INSERT INTO StrandelChannelLevels (StrandelLightBox_ID, ChannelLevel) VALUES (1, 1)"));

    const MacroCopyResult r = copyMacros({sourcePath, targetPath}, ts->PathtoDB());
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_EQ(r.steps, 6);
    EXPECT_EQ(rows(target(), QStringLiteral("SELECT Macro_ID, Macro, Enabled FROM Macros ORDER BY Macro_ID")),
              (QStringList{"1|Existing|1", "2|Hall|1"}));
    // Sorted by key, the rows appear in the order the steps were written. SubMacro is null for the
    // lighting and light box steps but empty text for the delay, e-mail and media steps.
    EXPECT_EQ(rows(target(),
                   QStringLiteral("SELECT d.Macro_ID, d.Dynalite_ID, d.StrandelChannelLevel_ID, d.SubMacro, "
                                  "d.CancelMacro, d.Delay, d.Email_ID, d.WAVfile_ID FROM MacrosDetails d "
                                  "ORDER BY d.MacroDetails_ID")),
              (QStringList{"2|2|NULL|NULL|NULL|NULL|NULL|NULL", "2|NULL|2|NULL|NULL|NULL|NULL|NULL",
                           "2|NULL|NULL||NULL|2.5|NULL|NULL", "2|NULL|NULL|Stage|Hall|NULL|NULL|NULL",
                           "2|NULL|NULL||NULL|NULL|NULL|NULL", "2|NULL|NULL||NULL|NULL|NULL|NULL"}));
    EXPECT_EQ(rows(target(), QStringLiteral("SELECT Dynalite_ID, Area, Preset, Fade, hex(DynaliteRS232) "
                                            "FROM Dynalite WHERE Dynalite_ID = 2")),
              (QStringList{"2|3|2|1.5|1C034B010000FF96"}));
    // The join finds a row only if the copied level points at the new light box, key 2. With the
    // source's key it would hang on the box already there, which has no area 9.
    EXPECT_EQ(rows(target(),
                   QStringLiteral("SELECT b.StrandelLightBox_ID, b.StrandelBoxNumber, b.Area, b.Channel, "
                                  "b.ChannelDesc, l.StrandelChannelLevel_ID, l.ChannelLevel, "
                                  "l.ChannelLevelDesc FROM StrandelLightBox b JOIN StrandelChannelLevels l "
                                  "ON l.StrandelLightBox_ID = b.StrandelLightBox_ID WHERE b.Area = 9")),
              (QStringList{"2|2|9|3|Red|2|128|half"}));
    EXPECT_EQ(rows(target(), QStringLiteral("SELECT COUNT(*) FROM WAVfiles")), (QStringList{"0"}));

    // A second run finds the macro by name and adds the light box again for its step.
    ASSERT_TRUE(copyMacros({sourcePath, targetPath}, ts->PathtoDB()).ok);
    EXPECT_EQ(rows(target(), QStringLiteral("SELECT COUNT(*) FROM Macros")), (QStringList{"2"}));
    EXPECT_EQ(rows(target(), QStringLiteral("SELECT COUNT(*) FROM StrandelLightBox WHERE Area = 9")),
              (QStringList{"2"}));
    // Steps are appended to a macro that already exists, not replaced: 6 from the first run and 6
    // from the second.
    EXPECT_EQ(rows(target(), QStringLiteral("SELECT COUNT(*) FROM MacrosDetails")), (QStringList{"12"}));
}

TEST_F(Command2Test, ABadTargetIsRefusedAndNothingIsWritten) {
    fillSource();
    const QStringList mainBefore = snapshot(db());
    struct Case {
        const char* what;
        QString target;
    };
    // The source is valid in each case, so the target alone causes the refusal. The path through
    // "master/.." names the same file with other text, which a plain string comparison would let
    // through.
    const Case cases[] = {
        {"missing", ts.path(QStringLiteral("nowhere.db"))},
        {"empty path", QString()},
        {"a folder", ts.root()},
        {"the main database", ts->PathtoDB()},
        {"the main database by another path", ts.path(QStringLiteral("master/../master/lumaroth.db"))},
        {"the source", sourcePath},
    };
    for (const Case& c : cases) {
        const MacroCopyResult r = copyMacros({sourcePath, c.target}, ts->PathtoDB());
        EXPECT_FALSE(r.ok) << c.what;
        EXPECT_TRUE(r.message.startsWith(QStringLiteral("Macros not copied"))) << c.what;
    }
    EXPECT_EQ(snapshot(db()), mainBefore);
    // SQLite normally creates a missing file when it is opened for writing, so a refusal that came
    // only after opening would leave this file behind.
    EXPECT_FALSE(QFile::exists(ts.path(QStringLiteral("nowhere.db"))));
}

TEST_F(Command2Test, AFailedCopyLeavesTheTargetAsItWas) {
    fillSource();
    put(target(), QStringLiteral("INSERT INTO Macros (Macro) VALUES ('Existing')"));
    // The target refuses the third step, after two were written.
    put(target(),
        QStringLiteral("CREATE TRIGGER Refuse BEFORE INSERT ON MacrosDetails WHEN NEW.Delay = 2.5 BEGIN "
                       "SELECT RAISE(ABORT, 'refused'); END"));
    // Taken after the trigger is in place and with one macro present. RAISE(ABORT) undoes only the
    // statement that hit it, so the new macro and the two steps before it vanish only if the copy
    // rolls back its whole transaction.
    const QStringList before = snapshot(target());
    const MacroCopyResult r = copyMacros({sourcePath, targetPath}, ts->PathtoDB());
    EXPECT_FALSE(r.ok);
    EXPECT_TRUE(r.message.contains(QStringLiteral("refused"))) << r.message.toStdString();
    EXPECT_EQ(snapshot(target()), before);
}

TEST_F(Command2Test, TheHiddenButtonUsesTheSettingsAndWritesItsResultToTheMonitor) {
    const MacroCopyPaths defaults = macroCopyPaths(ts.station());
    EXPECT_EQ(defaults.source, ts->PathtoDB());
    EXPECT_EQ(defaults.target, ts.path(QStringLiteral("macrocopy.db")));

    // By default the target does not exist: refused.
    MacroCopyResult r = Command2_Click(ts.station());
    EXPECT_FALSE(r.ok);
    // Fatal on purpose, because last() on an empty list is undefined.
    ASSERT_FALSE(ts->monitor().entries().isEmpty());
    EXPECT_EQ(ts->monitor().entries().last().Origin, QStringLiteral("Warning **"));
    EXPECT_EQ(ts->monitor().entries().last().Comments, r.message);

    // From the main database into the file the settings name.
    const qint64 m = insert(QStringLiteral("INSERT INTO Macros (Macro) VALUES ('Main')"));
    insert(QStringLiteral("INSERT INTO MacrosDetails (Macro_ID, Delay) VALUES (?, 7)"), {m});
    // Only the target is set, so the source is still the default, the main database that just
    // received the macro.
    ts->userSettings().setText(QLatin1String(kMacroCopyTargetSetting), targetPath);
    r = Command2_Click(ts.station());
    ASSERT_TRUE(r.ok) << r.message.toStdString();
    EXPECT_EQ(ts->monitor().entries().last().Origin, QStringLiteral("System"));
    EXPECT_EQ(rows(target(), QStringLiteral("SELECT m.Macro, d.Delay FROM Macros m JOIN MacrosDetails d "
                                            "ON d.Macro_ID = m.Macro_ID")),
              (QStringList{"Main|7"}));

    // A target that names the main database is refused.
    ts->userSettings().setText(QLatin1String(kMacroCopyTargetSetting), ts->PathtoDB());
    EXPECT_FALSE(Command2_Click(ts.station()).ok);
    // The main database would be both source and target here. Since steps are appended, a copy
    // that went ahead would leave 2 rows instead of 1.
    EXPECT_EQ(value(QStringLiteral("SELECT COUNT(*) FROM MacrosDetails")).toInt(), 1);
}
