/*
 * Checks how ConfigFormSettings::load turns the Config and Comms tables and the per-user settings
 * into fields, and how it brings doubtful values into range. The tests first change a row or a
 * user setting, then call load on the station's own config object and read its fields. Rates are
 * also checked on the station's timers, because load and the release rate's setter pass them on
 * there. The last tests cover a missing Config row, the per-user setters and a table that is gone.
 */
#include "core/ConfigFormSettings.h"
#include "core/Station.h"
#include "support/TempStation.h"

#include "support/SqlExec.h"
#include <QSettings>
#include <QSqlQuery>

#include <gtest/gtest.h>

namespace {

class ConfigSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Per-user values are shared by every test of the run: start without them.
        QSettings user(QSettings::IniFormat, QSettings::UserScope, QStringLiteral("Lumaroth"),
                       QStringLiteral("Lumaroth"));
        // Tests that expect a default rely on this: a value left by an earlier test would be read
        // in place of the 1 expected for useWatchDog or LockPlanview.
        for (const char* key : {"useWatchDog", "EnableSMS", "LockPlanview", "LRTCPIPLocalIP"})
            user.remove(QStringLiteral("Client/") + QLatin1String(key));
        user.sync();
        ASSERT_TRUE(ts.prepareDatabases());
    }

    // The values are bound to the question marks in the SQL, so a null QVariant stores NULL.
    void exec(const QString& sql, const QVariantList& values = {}) { execBound(ts->MainDb(), sql, values); }

    TempStation ts;
};

TEST_F(ConfigSettingsTest, LoadsConfigCommsAndPerUserSettings) {
    exec(QStringLiteral(
        "UPDATE Config SET enablemonitorlog = 0, LoadFromMonitorLog = 250, enablesensorlog = 1, "
        "enableenergyusage = 1, DoNotallowShutDown = 1, releaserate = 120, buttonversion = 12, "
        "areanames = 1"));
    exec(QStringLiteral("UPDATE Comms SET useTCP = 1, comport = '3', hostname = '10.0.0.2', "
                        "secondaryhostname = '10.0.0.3', USB = 1, usbdelay = 30, UseComPortRedirector = 1, "
                        "baud1 = '19200', parity1 = 'even', databits1 = '7', stopbits1 = '2'"));
    ts->userSettings().setText(QStringLiteral("useWatchDog"), QStringLiteral("0"));
    ts->userSettings().setText(QStringLiteral("EnableSMS"), QStringLiteral("1"));
    ts->userSettings().setText(QStringLiteral("LRTCPIPLocalIP"), QStringLiteral("10.0.0.9"));

    ConfigFormSettings& c = ts->config();
    ASSERT_TRUE(c.load(ts.station()));
    EXPECT_TRUE(c.loaded());
    EXPECT_EQ(c.EnableMonitorLog, 0);
    EXPECT_EQ(c.LoadFromMonitorLog, QStringLiteral("250"));
    EXPECT_EQ(c.EnableSensorLog, 1);
    EXPECT_EQ(c.ActivateEnergyUsage, 1);
    EXPECT_EQ(c.DoNotAllowShutDown, 1);
    EXPECT_EQ(c.releaserate, 120);
    EXPECT_EQ(ts->timers().RS232outboxTimer.interval(), 120);
    EXPECT_EQ(c.buttonversion, 12);
    EXPECT_EQ(c.areanames, 1);
    EXPECT_TRUE(c.useTCP);
    EXPECT_EQ(c.comport, QStringLiteral("3"));
    EXPECT_EQ(c.hostname, QStringLiteral("10.0.0.2"));
    EXPECT_EQ(c.secondaryhostname, QStringLiteral("10.0.0.3"));
    EXPECT_TRUE(c.USB);
    EXPECT_EQ(c.usbdelay, 30);
    EXPECT_EQ(ts->timers().USBDelayTimer.interval(), 30);
    EXPECT_TRUE(c.UseComPortRedirector);
    EXPECT_EQ(c.baud1, QStringLiteral("19200"));
    EXPECT_EQ(c.parity1, QStringLiteral("even"));
    EXPECT_EQ(c.databits1, QStringLiteral("7"));
    EXPECT_EQ(c.stopbits1, QStringLiteral("2"));
    EXPECT_EQ(c.WatchDog, 0);
    EXPECT_EQ(c.EnableSMS, 1);
    // Nothing was stored for this key and SetUp removed any old value, so the 1 is the default.
    EXPECT_EQ(c.LockPlanview, 1);
    EXPECT_EQ(c.LRTCPIPLocalIP, QStringLiteral("10.0.0.9"));
    // The sign is the reverse of the UTC offset: two hours ahead of UTC gives -2.
    EXPECT_DOUBLE_EQ(c.timezone, -ts->timeZone().GetUTCOffsetHours());
}

TEST_F(ConfigSettingsTest, StoredReleaseRateIsKeptWithin50And300AndZeroMeans80) {
    struct Case {
        double stored;
        int want;
    };
    // Zero counts as not set and gives 80, while 20 is merely too low and rises to 50. Halves go
    // to the even neighbour: 100.5 becomes 100, but 101.5 becomes 102.
    for (const Case& k : {Case{0, 80}, Case{20, 50}, Case{1000, 300}, Case{100.5, 100}, Case{101.5, 102}}) {
        exec(QStringLiteral("UPDATE Config SET releaserate = ?"), {k.stored});
        ASSERT_TRUE(ts->config().load(ts.station()));
        EXPECT_EQ(ts->config().releaserate, k.want) << k.stored;
        EXPECT_EQ(ts->timers().RS232outboxTimer.interval(), k.want) << k.stored;
    }
    // The loop left the rate at 102, so the 80 below must come from this load: NULL is treated
    // like zero.
    exec(QStringLiteral("UPDATE Config SET releaserate = NULL"));
    ASSERT_TRUE(ts->config().load(ts.station()));
    EXPECT_EQ(ts->config().releaserate, 80);
}

TEST_F(ConfigSettingsTest, ReplayCountIsKeptWithin0And10000WhenRead) {
    struct Case {
        QVariant stored;
        const char* want;
    };
    // The count is kept as text. Text that is no number becomes "0", but NULL stays empty and is
    // not turned into a zero.
    const Case cases[] = {
        {250, "250"},
        {10000, "10000"},
        {10001, "10000"},
        {1000000, "10000"},
        {-5, "0"},
        {0, "0"},
        {QStringLiteral("abc"), "0"},
        {QVariant(), ""},
    };
    for (const Case& k : cases) {
        exec(QStringLiteral("UPDATE Config SET LoadFromMonitorLog = ?"), {k.stored});
        ASSERT_TRUE(ts->config().load(ts.station()));
        EXPECT_EQ(ts->config().LoadFromMonitorLog, QString::fromLatin1(k.want))
            << k.stored.toString().toStdString();
    }
}

TEST_F(ConfigSettingsTest, EditedReleaseRateStaysWithin50And300) {
    ConfigFormSettings& c = ts->config();
    int emitted = 0;
    QObject::connect(&c, &ConfigFormSettings::releaserateChanged, [&] { ++emitted; });
    struct Case {
        const char* text;
        int want;
    };
    // Unlike a stored zero, typed text that is no number gives the minimum of 50, not 80.
    for (const Case& k :
         {Case{"301", 300}, Case{"49", 50}, Case{"abc", 50}, Case{"120", 120}, Case{"300", 300}}) {
        c.setEditedReleaserate(QString::fromLatin1(k.text));
        EXPECT_EQ(c.releaserate, k.want) << k.text;
        EXPECT_EQ(ts->timers().RS232outboxTimer.interval(), k.want) << k.text;
    }
    // The signal comes with every edit, even one that changes nothing: "abc" leaves the rate at
    // the 50 that "49" had just set.
    EXPECT_EQ(emitted, 5);
}

TEST_F(ConfigSettingsTest, NoConfigRowKeepsTheDesignStateAndTheOutboxInterval) {
    exec(QStringLiteral("DELETE FROM Config"));
    // 40 lies below the minimum of 50, so no rate set by load could produce it; finding it
    // afterwards shows that the timer was left alone.
    ts->timers().RS232outboxTimer.setInterval(40);
    ConfigFormSettings& c = ts->config();
    // A missing row is no failure: load still returns true, and hasConfigRow tells the difference.
    ASSERT_TRUE(c.load(ts.station()));
    EXPECT_FALSE(c.hasConfigRow());
    EXPECT_EQ(c.EnableMonitorLog, 1);
    EXPECT_EQ(c.EnableSensorLog, 1);
    EXPECT_EQ(c.LoadFromMonitorLog, QString());
    EXPECT_EQ(ts->timers().RS232outboxTimer.interval(), 40);
    EXPECT_EQ(c.WatchDog, 1) << "useWatchDog defaults to 1";
    EXPECT_EQ(c.EnableSMS, 0);
}

TEST_F(ConfigSettingsTest, PerUserSwitchesAreWrittenAtOnce) {
    ConfigFormSettings& c = ts->config();
    c.setWatchDog(ts->userSettings(), false);
    c.setEnableSMS(ts->userSettings(), true);
    EXPECT_EQ(ts->userSettings().text(QStringLiteral("useWatchDog")), QStringLiteral("0"));
    EXPECT_EQ(ts->userSettings().text(QStringLiteral("EnableSMS")), QStringLiteral("1"));
}

TEST_F(ConfigSettingsTest, UnreadableTableIsReported) {
    // Config can still be read here, so one missing table is enough to make load return false.
    exec(QStringLiteral("DROP TABLE Comms"));
    EXPECT_FALSE(ts->config().load(ts.station()));
    // Stops the test here if nothing was logged, since last() must not be called on an empty list.
    ASSERT_FALSE(ts->monitor().entries().isEmpty());
    EXPECT_EQ(ts->monitor().entries().last().Origin, QStringLiteral("ERROR ***"));
}

} // namespace
