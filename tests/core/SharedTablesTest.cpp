/*
 * Checks how the TableLoaders functions copy database rows into the SharedTables arrays that the
 * station keeps in memory. Tests store rows through exec(), macro() or customCode(), call one
 * loader, then read the arrays and the monitor entries, where skipped rows show up as warnings.
 * Loaders refill the same tables object on each call, so a reference taken before a reload shows
 * the new content, and several tests reload to see that old values are gone. The sensor loader
 * also sets the logging timer.
 */
#include "core/Station.h"
#include "core/TableLoaders.h"
#include "support/TempStation.h"

#include "support/SqlExec.h"
#include <QSqlQuery>

#include <gtest/gtest.h>

namespace {

// Each test gets its own station with freshly prepared databases, so keys, warnings and array
// contents do not carry over.
class SharedTablesTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(ts.prepareDatabases()); }

    void exec(const QString& sql, const QVariantList& values = {}) { execBound(ts->MainDb(), sql, values); }

    // Returns the new row's key, which Events rows need as their Macro_ID.
    int macro(const QString& name) {
        QSqlQuery q(ts->MainDb());
        q.prepare(QStringLiteral("INSERT INTO Macros (Macro) VALUES (?)"));
        q.addBindValue(name);
        EXPECT_TRUE(q.exec());
        return q.lastInsertId().toInt();
    }

    int customCode(const QString& code) {
        QSqlQuery q(ts->MainDb());
        q.prepare(QStringLiteral("INSERT INTO CustomCodes (CustomCodeName, CustomCode) VALUES (?, ?)"));
        q.addBindValue(QStringLiteral("code ") + code);
        q.addBindValue(code);
        EXPECT_TRUE(q.exec());
        return q.lastInsertId().toInt();
    }

    // Picks the texts of warning entries in the order the monitor holds them. Nothing here clears
    // the monitor, so the result covers all loads made so far in a test.
    QStringList warnings() {
        QStringList out;
        for (const MonitorEntry& e : ts.station().monitor().entries()) {
            if (e.Origin == QLatin1String("Warning **"))
                out << e.Comments;
        }
        return out;
    }

    TempStation ts;
    // A null that still carries the string type; bound to a statement it is stored as SQL NULL,
    // not as an empty text.
    const QVariant null = QVariant(QMetaType::fromType<QString>());
};

TEST_F(SharedTablesTest, NamesFillTheirTablesAndSkipOutOfRangeRowsWithOneWarningEach) {
    SharedTables& t = ts->tables();
    // Area 9 gets no row below, so this value can vanish only if the loader empties the array
    // before filling it.
    t.AreaNamesArray[9] = QStringLiteral("stale");
    exec(QStringLiteral("INSERT INTO AreaNames (Area, AreaName) VALUES (?, ?)"),
         {12, QStringLiteral("Foyer")});
    // A NULL name leaves the slot empty and gives no warning, unlike area 300, which has no slot.
    // The rows below test the edges the same way: preset 96 and channel 256 are accepted, 97 and
    // 257 are reported.
    exec(QStringLiteral("INSERT INTO AreaNames (Area, AreaName) VALUES (?, ?)"), {13, null});
    exec(QStringLiteral("INSERT INTO AreaNames (Area, AreaName) VALUES (?, ?)"),
         {300, QStringLiteral("Bad")});
    exec(QStringLiteral("INSERT INTO PresetNames (Area, Preset, PresetName) VALUES (?, ?, ?)"),
         {12, 96, QStringLiteral("Late")});
    exec(QStringLiteral("INSERT INTO PresetNames (Area, Preset, PresetName) VALUES (?, ?, ?)"),
         {12, 97, QStringLiteral("Too far")});
    exec(QStringLiteral("INSERT INTO PresetNames (Area, Preset, PresetName) VALUES (?, ?, ?)"),
         {12, 1, null});
    exec(QStringLiteral("INSERT INTO AreaChannels (Area, Channel, Channelname) VALUES (?, ?, ?)"),
         {12, 3, QStringLiteral("Downlights")});
    exec(QStringLiteral("INSERT INTO AreaChannels (Area, Channel, Channelname) VALUES (?, ?, ?)"),
         {12, 256, QStringLiteral("Everything")});
    exec(QStringLiteral("INSERT INTO AreaChannels (Area, Channel, Channelname) VALUES (?, ?, ?)"),
         {12, 257, QStringLiteral("Beyond")});

    ASSERT_TRUE(TableLoaders::GetAreaPresetNames(ts.station()));

    EXPECT_EQ(t.AreaNamesArray[12], QStringLiteral("Foyer"));
    EXPECT_EQ(t.AreaNamesArray[13], QString());
    EXPECT_EQ(t.AreaNamesArray[9], QString()) << "reloads erase first";
    EXPECT_EQ(t.PresetNamesArray(12, 96), QStringLiteral("Late"));
    EXPECT_EQ(t.PresetNamesArray(12, 1), QString());
    EXPECT_EQ(t.ChannelNamesArray(12, 3), QStringLiteral("Downlights"));
    // Channel 256 reads "All Channels" in each area tried, even in area 12, where the table stores
    // 'Everything' for it.
    for (int area : {1, 12, 255})
        EXPECT_EQ(t.ChannelNamesArray(area, 256), QStringLiteral("All Channels")) << area;

    const QStringList w = warnings();
    // Asserted, not just expected, because the lines below index into the list. The order shows
    // the tables being read as areas, presets, then channels.
    ASSERT_EQ(w.size(), 3) << w.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(w[0].contains(QLatin1String("AreaNames")) && w[0].contains(QLatin1String("300")));
    EXPECT_TRUE(w[1].contains(QLatin1String("PresetNames")) && w[1].contains(QLatin1String("97")));
    EXPECT_TRUE(w[2].contains(QLatin1String("AreaChannels")) && w[2].contains(QLatin1String("257")));
}

TEST_F(SharedTablesTest, AreaPresetEventsSkipNullsAndOutOfRangeNumbers) {
    const int scene = macro(QStringLiteral("Scene"));
    // Events a and b sit at the edges: preset 0 is a real preset and 255 is still accepted, higher
    // than the 96 allowed for preset names.
    exec(QStringLiteral("INSERT INTO Events (EventName, Area, Preset, Macro_ID) VALUES ('a', 5, 0, ?)"),
         {scene});
    exec(QStringLiteral("INSERT INTO Events (EventName, Area, Preset, Macro_ID) VALUES ('b', 255, 255, ?)"),
         {scene});
    exec(QStringLiteral("INSERT INTO Events (EventName, Area, Preset, Macro_ID) VALUES ('c', 7, NULL, ?)"),
         {scene});
    exec(QStringLiteral("INSERT INTO Events (EventName, Area, Preset, Macro_ID) VALUES ('d', 7, 256, ?)"),
         {scene});

    ASSERT_TRUE(TableLoaders::GetAreaPresetEvents(ts.station()));
    const SharedTables& t = ts->tables();
    EXPECT_EQ(t.AreaPresetEvents(5, 0), QStringLiteral("Scene"));
    EXPECT_EQ(t.AreaPresetEvents(255, 255), QStringLiteral("Scene"));
    // Event c has a NULL preset. Read as a number that would become 0, so an empty slot at preset
    // 0 shows the row was skipped. It adds no warning; the single one is for 256.
    EXPECT_EQ(t.AreaPresetEvents(7, 0), QString());
    ASSERT_EQ(warnings().size(), 1);
    EXPECT_TRUE(warnings()[0].contains(QLatin1String("256")));
}

TEST_F(SharedTablesTest, CustomCodeEventsMatchTrimmedUpperCaseKeysAndSkipBadRows) {
    const int on = macro(QStringLiteral("Lights On"));
    const int gone = macro(QStringLiteral("Gone"));
    // Stored in lower case with a trailing blank, to show that stored codes and looked-up codes
    // are brought to the same form before they are compared.
    const int c1 = customCode(QStringLiteral("1c 20 00 00 00 00 ff c5 "));
    const int c2 = customCode(QStringLiteral("1C 01 68 07 00 00 42 32"));
    exec(QStringLiteral("INSERT INTO Events (EventName, Macro_ID, CustomCode_ID) VALUES ('x', ?, ?)"),
         {on, c1});
    exec(QStringLiteral("INSERT INTO Events (EventName, Macro_ID, CustomCode_ID) VALUES ('twice', ?, ?)"),
         {on, c1});
    exec(QStringLiteral("INSERT INTO Events (EventName, Macro_ID, CustomCode_ID) VALUES ('y', ?, ?)"),
         {gone, c2});
    // Deleted after event 'y' has been stored with its key, which leaves an event whose macro can
    // no longer be found.
    exec(QStringLiteral("DELETE FROM Macros WHERE Macro_ID = ?"), {gone});

    ASSERT_TRUE(TableLoaders::GetCustomCodeEvents(ts.station()));
    const SharedTables& t = ts->tables();
    EXPECT_EQ(t.customCodeEvent(QStringLiteral("1C 20 00 00 00 00 FF C5")), QStringLiteral("Lights On"));
    EXPECT_EQ(t.customCodeEvent(QStringLiteral(" 1c 20 00 00 00 00 ff c5")), QStringLiteral("Lights On"));
    // Three events give one entry: 'twice' repeats the code of 'x', and 'y' has no macro. Both are
    // reported with the code in its trimmed upper-case form.
    EXPECT_EQ(t.CustomCodeEvents.size(), 1);
    const QStringList w = warnings();
    ASSERT_EQ(w.size(), 2) << w.join(QLatin1Char('|')).toStdString();
    EXPECT_TRUE(w[0].contains(QLatin1String("1C 20 00 00 00 00 FF C5")) &&
                w[0].contains(QLatin1String("twice")));
    EXPECT_TRUE(w[1].contains(QLatin1String("1C 01 68 07 00 00 42 32")) &&
                w[1].contains(QLatin1String("no macro")));

    // Deleting the event leaves no stale key after the reload.
    exec(QStringLiteral("DELETE FROM Events"));
    ASSERT_TRUE(TableLoaders::GetCustomCodeEvents(ts.station()));
    EXPECT_TRUE(t.CustomCodeEvents.isEmpty());
}

TEST_F(SharedTablesTest, IndicatorChangesMarkEachAreaWithPlanColours) {
    // Area 40 has no row, so this flag must be cleared by the load.
    ts->tables().AreaHasPlanColours[40] = true;
    for (int area : {3, 3, 200, 999})
        exec(QStringLiteral("INSERT INTO PlanAreaColours (Area) VALUES (?)"), {area});
    ASSERT_TRUE(TableLoaders::GetIndicatorChanges(ts.station()));
    const SharedTables& t = ts->tables();
    EXPECT_TRUE(t.AreaHasPlanColours[3]);
    EXPECT_TRUE(t.AreaHasPlanColours[200]);
    EXPECT_FALSE(t.AreaHasPlanColours[40]);
    // Counts the whole array to catch flags set elsewhere. Four rows give two flags: area 3
    // appears twice and 999 is out of range, which accounts for the one warning.
    EXPECT_EQ(std::count(t.AreaHasPlanColours.begin(), t.AreaHasPlanColours.end(), true), 2);
    EXPECT_EQ(warnings().size(), 1);
}

TEST_F(SharedTablesTest, SensorsToLogInBoxOrderWithDescriptionsEmptiedBeforeRefilling) {
    // Boxes are inserted out of order, 9 before 4, with 6 and 8 not logged. The list of logged
    // boxes starts at index 1 and is sorted by box number: 4, 7, 9.
    exec(QStringLiteral("INSERT INTO Sensors (SensorBoxNum, SensorDesc, Calibration, LogthisSensor) "
                        "VALUES (9, 'Roof', 1.23456, 1), (4, 'Hall', 2, 1), (6, 'Store', 1, 0), "
                        "(7, NULL, 1, 1), (8, 'Lab', NULL, 0)"));
    ASSERT_TRUE(TableLoaders::GetSensorstoLog(ts.station()));
    SharedTables& t = ts->tables();
    EXPECT_EQ(t.SensorstoLogCount, 3);
    EXPECT_EQ(t.SensorstoLog[1], 4);
    EXPECT_EQ(t.SensorstoLog[2], 7);
    EXPECT_EQ(t.SensorstoLog[3], 9);
    EXPECT_EQ(t.SensorDescriptions[9], QStringLiteral("Roof"));
    // The calibration is rounded to four decimals on loading: 1.23456 becomes 1.2346.
    EXPECT_DOUBLE_EQ(t.SensorCalibration[9], 1.2346);
    // Box 6 is not logged but keeps its description, so descriptions do not depend on the logging
    // flag. Box 8 loses its 'Lab' because its calibration is NULL.
    EXPECT_EQ(t.SensorDescriptions[6], QStringLiteral("Store"));
    EXPECT_EQ(t.SensorDescriptions[7], QString());
    EXPECT_EQ(t.SensorDescriptions[8], QString());
    EXPECT_EQ(warnings().size(), 2);

    exec(QStringLiteral("DELETE FROM Sensors WHERE SensorBoxNum = 9"));
    ASSERT_TRUE(TableLoaders::GetSensorstoLog(ts.station()));
    EXPECT_EQ(t.SensorstoLogCount, 2);
    // With two boxes left, the third slot has to fall back to 0 instead of still naming box 9.
    EXPECT_EQ(t.SensorstoLog[3], 0);
    EXPECT_EQ(t.SensorDescriptions[9], QString()) << "a deleted box keeps nothing";
    EXPECT_DOUBLE_EQ(t.SensorCalibration[9], 0.0);
}

TEST_F(SharedTablesTest, SensorIntervalGivesMinutesSecondsAndTimer) {
    // The timer runs only when some sensor is logged, so one is stored before the intervals are
    // tried.
    exec(QStringLiteral("INSERT INTO Sensors (SensorBoxNum, SensorDesc, Calibration, LogthisSensor) "
                        "VALUES (4, 'Hall', 1, 1)"));
    struct Case {
        int seconds;
        int minutes;
        int remaining;
        int interval;
    };
    // Above 60 seconds the interval is split and the timer ticks once a minute: 150 gives 2
    // minutes and 30 seconds with 60000 ms. Below 60 the timer takes the interval itself, so 45
    // gives 45000 ms. Exactly 60 needs no counting, and both parts are 0.
    const Case cases[] = {{60, 0, 0, 60000}, {61, 1, 1, 60000}, {150, 2, 30, 60000}, {45, 0, 45, 45000}};
    QTimer& timer = ts->timers().SensorloggingTimer;
    for (const Case& c : cases) {
        exec(QStringLiteral("UPDATE SensorInterval SET SensorInterval = ?"), {c.seconds});
        ASSERT_TRUE(TableLoaders::GetSensorstoLog(ts.station()));
        const SensorPollSettings& p = ts->tables().sensorPoll;
        EXPECT_EQ(p.LogIntervalMinutes, c.minutes) << c.seconds;
        EXPECT_EQ(p.LogIntervalSeconds, c.remaining) << c.seconds;
        EXPECT_EQ(timer.interval(), c.interval) << c.seconds;
        EXPECT_TRUE(timer.isActive()) << c.seconds;
    }

    // Without an interval row the timer is stopped and its interval set to 0, though a sensor is
    // still logged.
    exec(QStringLiteral("DELETE FROM SensorInterval"));
    ASSERT_TRUE(TableLoaders::GetSensorstoLog(ts.station()));
    EXPECT_EQ(timer.interval(), 0);
    EXPECT_FALSE(timer.isActive());

    // Puts a valid interval back, so the missing logged sensor is the one remaining reason for the
    // timer to stand still.
    exec(QStringLiteral("INSERT INTO SensorInterval (SensorInterval) VALUES (45)"));
    exec(QStringLiteral("UPDATE Sensors SET LogthisSensor = 0"));
    ASSERT_TRUE(TableLoaders::GetSensorstoLog(ts.station()));
    EXPECT_EQ(ts->tables().SensorstoLogCount, 0);
    EXPECT_FALSE(timer.isActive()) << "no logged sensor, whatever the interval";
}

TEST_F(SharedTablesTest, ChannelLevelsStartUnreportedAndPresetsAtZero) {
    SharedTables& t = ts->tables();
    t.channelLevel(3, 256) = 7;
    t.resetChannelLevels();
    // A level of -1 means nothing has been reported yet, which keeps it apart from a real level of
    // 0. Channel 256 held 7 before the reset and must lose it too.
    for (int channel : {0, 1, 255, 256})
        EXPECT_EQ(t.ChannelLevel(3, channel), -1) << channel;
    EXPECT_EQ(TableLoaders::GetPresetforArea(ts.station(), 5), 0);
    t.AreaPreset[5] = 4;
    EXPECT_EQ(TableLoaders::GetPresetforArea(ts.station(), 5), 4);
}

TEST_F(SharedTablesTest, BrokenTableIsReportedAndOtherTablesStillLoad) {
    exec(QStringLiteral("DROP TABLE PresetNames"));
    exec(QStringLiteral("INSERT INTO AreaNames (Area, AreaName) VALUES (?, ?)"), {2, QStringLiteral("Two")});
    // The result is false although area and channel names were loaded: one broken table fails the
    // call as a whole but does not stop the others.
    EXPECT_FALSE(TableLoaders::GetAreaPresetNames(ts.station()));
    EXPECT_EQ(ts->tables().AreaNamesArray[2], QStringLiteral("Two"));
    EXPECT_EQ(ts->tables().ChannelNamesArray(2, 256), QStringLiteral("All Channels"));
    const auto entries = ts->monitor().entries();
    ASSERT_FALSE(entries.isEmpty());
    // The failure is logged as an error naming the table, not as a warning like a skipped row.
    EXPECT_EQ(entries.last().Origin, QStringLiteral("ERROR ***"));
    EXPECT_TRUE(entries.last().Comments.contains(QLatin1String("PresetNames")));
}

TEST(CustomCodeKey, TrimsAndUpperCases) {
    // Blanks at the ends go, while those between the bytes stay, as they are part of the key.
    EXPECT_EQ(customCodeKey(QStringLiteral(" 1c 0a ff ")), QStringLiteral("1C 0A FF"));
    EXPECT_EQ(customCodeKey(QString()), QString());
}

} // namespace
