/*
 * Checks how settings reach the first row of a database table, using a temporary station's main
 * database and no window. Two tests call storeFirstRow on the small ProjectName table to pin down
 * when it changes a row, adds one or refuses. The last builds the Config row with configFields,
 * stores it with the same storeFirstRow and reads it back by column name. That test runs from one
 * table of fields, which also serves to show that no column of the row goes unchecked.
 */
#include "config/ConfigRecord.h"
#include "support/SqlExec.h"
#include "support/TempStation.h"

#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <algorithm>
#include <functional>
#include <gtest/gtest.h>

namespace {

// The rows the window stores, written without the window.
class ConfigRecordTest : public ::testing::Test {
protected:
    // A failed ASSERT here ends the set-up and keeps the test body from running on a database that
    // was not prepared. The DELETE gives each test an empty ProjectName table, so the row lists
    // expected below are complete.
    void SetUp() override {
        ASSERT_TRUE(ts.prepareDatabases());
        execBound(ts->MainDb(), QStringLiteral("DELETE FROM ProjectName"));
    }
    // Returns the names in rowid order, so the first entry is the row that storeFirstRow is
    // expected to change and a wrongly added row shows up as an extra entry.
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
    // With Old and Older stored, only Old becomes Atrium. The last case stores the value already
    // there: it must still leave one row, not add a second Atrium.
    const Case cases[] = {
        {{}, {QStringLiteral("Atrium")}},
        {{QStringLiteral("Old")}, {QStringLiteral("Atrium")}},
        {{QStringLiteral("Old"), QStringLiteral("Older")},
         {QStringLiteral("Atrium"), QStringLiteral("Older")}},
        {{QStringLiteral("Atrium")}, {QStringLiteral("Atrium")}},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.before.join(QLatin1Char(',')).toStdString());
        // The cases share one database, so rows left by the case before must go first.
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

// The first field is valid and only the second is unknown. Writing field by field would already
// have turned Old into Atrium before failing, so the unchanged row shows that the store is all or
// nothing.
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

// Every field of the Config row against the setting or page entry it keeps:
// each is chosen on its own (the others left at values of their own), stored as
// the window stores it, and read back from the row by its name. A button
// version left unchosen, and the field the window does not keep, stay as stored.
TEST_F(ConfigRecordTest, TheConfigRowNamesEveryFlagByItsFieldAndLeavesAnUnchosenVersionAlone) {
    // Differs from both 0 and 12, the two values the entry takes below. An entry of 0 must leave
    // 18 in the row, and an entry of 12 must replace it.
    constexpr int kStoredVersion = 18;
    // Not zero, so a store that reset the column to 0 would be noticed.
    constexpr int kStoredDayLightSaving = 1;
    using Choose = std::function<void(ConfigFormSettings&, ConfigEntries&, bool chosen)>;
    // One column with its two expected values and the action that sets its source. The fractions
    // used below, such as -31.5 and 51.25, are exact in binary, so they can be compared for
    // equality as doubles.
    struct Field {
        QString name;
        double unchosen; // what the row holds when the field is not chosen
        double chosen;
        Choose choose;
    };
    // Builds the entry for an on/off setting from a pointer to its member. The inner lambda
    // captures that pointer by value, so it stays valid after this call returns.
    const auto flag = [](const char* name, int ConfigFormSettings::*setting) {
        return Field{QString::fromLatin1(name), 0, 1,
                     [setting](ConfigFormSettings& s, ConfigEntries&, bool on) { s.*setting = on ? 1 : 0; }};
    };
    // Column and member names are paired by hand because they do not always match:
    // enableenergyusage is kept from ActivateEnergyUsage.
    const QList<Field> fields = {
        flag("areanames", &ConfigFormSettings::areanames),
        flag("lightlevels", &ConfigFormSettings::lightlevels),
        flag("events", &ConfigFormSettings::events),
        flag("scheduler", &ConfigFormSettings::scheduler),
        flag("email", &ConfigFormSettings::email),
        flag("customcode", &ConfigFormSettings::customcode),
        flag("ddeability", &ConfigFormSettings::ddeability),
        flag("strandel", &ConfigFormSettings::strandel),
        flag("rollcall", &ConfigFormSettings::rollcall),
        flag("macros", &ConfigFormSettings::macros),
        flag("directcontrol", &ConfigFormSettings::directcontrol),
        flag("plan", &ConfigFormSettings::plan),
        flag("monitor", &ConfigFormSettings::monitor),
        flag("sensorlog", &ConfigFormSettings::sensorlog),
        flag("macrosrunning", &ConfigFormSettings::macrosrunning),
        flag("macrodynalite", &ConfigFormSettings::macrodynalite),
        flag("macrowavfiles", &ConfigFormSettings::macrowavfiles),
        flag("macroemail", &ConfigFormSettings::macroemail),
        flag("macrocustomcodes", &ConfigFormSettings::macrocustomcodes),
        flag("macrorunmacros", &ConfigFormSettings::macrorunmacros),
        flag("macrocancelmacros", &ConfigFormSettings::macrocancelmacros),
        flag("macrostrandel", &ConfigFormSettings::macrostrandel),
        flag("macrorollcall", &ConfigFormSettings::macrorollcall),
        flag("macrodynalitechannels", &ConfigFormSettings::macrodynalitechannels),
        flag("editbuttons", &ConfigFormSettings::editbuttons),
        flag("UserCanSaveLightingPresets", &ConfigFormSettings::UserCanSaveLightingPresets),
        flag("UserCanSeekchannels", &ConfigFormSettings::UserCanSeekchannels),
        flag("enableenergyusage", &ConfigFormSettings::ActivateEnergyUsage),
        flag("DoNotallowShutDown", &ConfigFormSettings::DoNotAllowShutDown),
        {"buttonversion", kStoredVersion, 12,
         [](ConfigFormSettings&, ConfigEntries& e, bool on) { e.buttonversion = on ? 12 : 0; }},
        {"enablemonitorlog", 0, 1,
         [](ConfigFormSettings&, ConfigEntries& e, bool on) { e.enableMonitorLog = on; }},
        {"MonitorLogMaxRecords", 1000, 5000,
         [](ConfigFormSettings&, ConfigEntries& e, bool on) {
             e.monitorLogMaxRecords = on ? QStringLiteral("5000") : QStringLiteral("1000");
         }},
        {"LoadFromMonitorLog", 20, 300,
         [](ConfigFormSettings&, ConfigEntries& e, bool on) {
             e.loadFromMonitorLog = on ? QStringLiteral("300") : QStringLiteral("20");
         }},
        {"enablesensorlog", 0, 1,
         [](ConfigFormSettings&, ConfigEntries& e, bool on) { e.enableSensorLog = on; }},
        {"SensorLogMaxRecords", 3000, 7000,
         [](ConfigFormSettings&, ConfigEntries& e, bool on) {
             e.sensorLogMaxRecords = on ? QStringLiteral("7000") : QStringLiteral("3000");
         }},
        {"latitude", -31.5, 51.25,
         [](ConfigFormSettings& s, ConfigEntries&, bool on) { s.latitude = on ? 51.25 : -31.5; }},
        {"longitude", -115.75, 0.5,
         [](ConfigFormSettings& s, ConfigEntries&, bool on) { s.longitude = on ? 0.5 : -115.75; }},
        // The computer's offset as the page gives it, not the one the settings show.
        {"timezone", 9.5, -3.5,
         [](ConfigFormSettings&, ConfigEntries& e, bool on) { e.timezone = on ? -3.5 : 9.5; }},
        {"releaserate", 100, 120,
         [](ConfigFormSettings&, ConfigEntries& e, bool on) {
             // The entry may carry a unit: "120 ms" must be stored as 120, just as the bare "100"
             // is stored as 100.
             e.releaserate = on ? QStringLiteral("120 ms") : QStringLiteral("100");
         }},
    };

    // Stores the row as the window does, with one field chosen (or none), and
    // reads it back by field name.
    const auto storedWith = [&](const QString& chosen) {
        // Puts both columns back before every pass; otherwise the 12 stored when buttonversion was
        // chosen would still be there in the next pass, which expects 18. The UPDATE needs a
        // Config row to exist already.
        execBound(ts->MainDb(), QStringLiteral("UPDATE Config SET buttonversion = ?, DayLightSaving = ?"),
                  {kStoredVersion, kStoredDayLightSaving});
        ConfigFormSettings settings;
        // These two values match no expected result. If the row took them from the settings
        // instead of the entries, it would show 8 or 80 and fail.
        settings.timezone = 8;
        settings.releaserate = 80;
        ConfigEntries entries;
        // Every action runs, with false for the fields not chosen, so those get their own unchosen
        // values too. An empty name matches no field and chooses none.
        for (const Field& f : fields)
            f.choose(settings, entries, f.name == chosen);
        QString error;
        EXPECT_TRUE(
            storeFirstRow(ts->MainDb(), QStringLiteral("Config"), configFields(settings, entries), &error))
            << error.toStdString();
        // EXPECT is used because ASSERT returns without a value, which a lambda returning a record
        // cannot do. The record holds the row's values itself and so outlives the query.
        QSqlQuery q(ts->MainDb());
        EXPECT_TRUE(q.exec(QStringLiteral("SELECT * FROM Config ORDER BY rowid LIMIT 1")) && q.next());
        return q.record();
    };

    // The table covers the whole row: every column but the key is a field
    // above or the one the window does not keep.
    const QSqlRecord row = storedWith(QString());
    // Only the column names matter here. A column added to Config fails this check until it gets
    // an entry in the table above.
    for (int i = 0; i < row.count(); ++i) {
        const QString column = row.fieldName(i);
        const bool known =
            std::any_of(fields.begin(), fields.end(), [&](const Field& f) { return f.name == column; });
        EXPECT_TRUE(known || column == QLatin1String("Config_ID") ||
                    column == QLatin1String("DayLightSaving"))
            << column.toStdString() << " is in the row but not checked";
    }

    // None chosen, then each field on its own.
    QStringList passes{QString()};
    for (const Field& f : fields)
        passes << f.name;
    // Choosing one field per pass exposes crossed columns: if two were swapped, choosing one would
    // change the other's value and both comparisons would fail.
    for (const QString& chosen : passes) {
        SCOPED_TRACE(chosen.isEmpty() ? std::string("none chosen") : chosen.toStdString());
        const QSqlRecord stored = storedWith(chosen);
        for (const Field& f : fields) {
            // An unknown name would only give an empty value further on, so the test stops here
            // with the name.
            ASSERT_GE(stored.indexOf(f.name), 0) << f.name.toStdString() << " is no field of the row";
            const QVariant value = stored.value(f.name);
            // Checked apart from the number, since a null converts to 0 and would pass for an
            // unchosen flag.
            EXPECT_FALSE(value.isNull()) << f.name.toStdString();
            EXPECT_EQ(value.toDouble(), f.name == chosen ? f.chosen : f.unchosen) << f.name.toStdString();
        }
        EXPECT_EQ(stored.value(QStringLiteral("DayLightSaving")).toInt(), kStoredDayLightSaving);
    }
}

} // namespace
