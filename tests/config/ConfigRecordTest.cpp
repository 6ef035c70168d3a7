#include "config/ConfigRecord.h"
#include "support/SqlExec.h"
#include "support/TempStation.h"

#include <QSqlQuery>
#include <QStringList>
#include <gtest/gtest.h>

namespace {

// The rows the window stores, written without the window.
class ConfigRecordTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ts.prepareDatabases());
        execBound(ts->MainDb(), QStringLiteral("DELETE FROM ProjectName"));
    }
    QStringList projectNames() {
        QStringList names;
        QSqlQuery q(ts->MainDb());
        q.exec(QStringLiteral("SELECT ProjectName FROM ProjectName ORDER BY rowid"));
        while (q.next())
            names << q.value(0).toString();
        return names;
    }

    TempStation ts;
};

TEST_F(ConfigRecordTest, StoringTheFirstRowChangesOnlyThatRowOrAddsOneToAnEmptyTable) {
    struct Case {
        QStringList before;
        QStringList after;
    };
    const Case cases[] = {
        {{}, {QStringLiteral("Atrium")}},
        {{QStringLiteral("Old")}, {QStringLiteral("Atrium")}},
        {{QStringLiteral("Old"), QStringLiteral("Older")},
         {QStringLiteral("Atrium"), QStringLiteral("Older")}},
        {{QStringLiteral("Atrium")}, {QStringLiteral("Atrium")}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.before.join(QLatin1Char(',')).toStdString());
        execBound(ts->MainDb(), QStringLiteral("DELETE FROM ProjectName"));
        for (const QString& name : k.before)
            execBound(ts->MainDb(), QStringLiteral("INSERT INTO ProjectName (ProjectName) VALUES (?)"),
                      {name});
        QString error;
        EXPECT_TRUE(storeFirstRow(ts->MainDb(), QStringLiteral("ProjectName"),
                                  {{QStringLiteral("ProjectName"), QStringLiteral("Atrium")}}, &error))
            << error.toStdString();
        EXPECT_EQ(projectNames(), k.after);
    }
}

TEST_F(ConfigRecordTest, AFieldTheTableLacksGivesTheReasonAndWritesNothing) {
    execBound(ts->MainDb(), QStringLiteral("INSERT INTO ProjectName (ProjectName) VALUES ('Old')"));
    QString error;
    EXPECT_FALSE(storeFirstRow(
        ts->MainDb(), QStringLiteral("ProjectName"),
        {{QStringLiteral("ProjectName"), QStringLiteral("Atrium")}, {QStringLiteral("NoSuchField"), 1}},
        &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(projectNames(), QStringList{QStringLiteral("Old")});
}

TEST_F(ConfigRecordTest, TheConfigRowNamesEveryFlagByItsFieldAndLeavesAnUnchosenVersionAlone) {
    ConfigFormSettings settings;
    settings.ddeability = 2;
    settings.macrodynalitechannels = 1;
    ConfigEntries entries;
    entries.releaserate = QStringLiteral("120 ms");
    const FieldValues none = configFields(settings, entries);
    auto value = [](const FieldValues& fields, const char* name) {
        for (const auto& f : fields) {
            if (f.first == QLatin1String(name))
                return f.second;
        }
        return QVariant();
    };
    EXPECT_EQ(value(none, "ddeability"), QVariant(2));
    EXPECT_EQ(value(none, "macrodynalitechannels"), QVariant(1));
    EXPECT_EQ(value(none, "releaserate"), QVariant(120.0));
    EXPECT_FALSE(value(none, "buttonversion").isValid());
    entries.buttonversion = 12;
    EXPECT_EQ(value(configFields(settings, entries), "buttonversion"), QVariant(12));
}

} // namespace
