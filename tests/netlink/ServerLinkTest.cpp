#include "netlink/ServerLink.h"
#include "core/Station.h"
#include "netlink/RS232Inbox.h"
#include "netlink/WatchdogPulses.h"
#include "support/FakeServer.h"
#include "support/MessageRecorder.h"
#include "support/TempStation.h"
#include "support/WaitUntil.h"

#include <QHostInfo>
#include <gtest/gtest.h>

namespace {

// A station in server mode against one or two fake servers on loopback.
class ServerLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        UserSettings& s = ts->userSettings();
        s.setText(QStringLiteral("PrimaryServerPort"), QString::number(primary.port()));
        s.setText(QStringLiteral("SecondaryServerPort"), QString::number(secondary.port()));
        primaryLocal = FakeServer::freePort();
        secondaryLocal = FakeServer::freePort();
        s.setText(QStringLiteral("PrimaryLocalPort"), QString::number(primaryLocal));
        s.setText(QStringLiteral("SecondaryLocalPort"), QString::number(secondaryLocal));
    }
    void TearDown() override { ts->timers().stopAll(); }

    void start(bool withSecondary) {
        link.setUpServerMode(QStringLiteral("127.0.0.1"),
                             withSecondary ? QStringLiteral("127.0.0.1") : QString(),
                             QStringLiteral("127.0.0.1"));
    }
    QByteArray tail() const {
        return (QStringLiteral("HOSTNAME:") + QHostInfo::localHostName() +
                QStringLiteral("ENDHOSTNAME  HOSTIP:127.0.0.1ENDHOSTIP"))
            .toLatin1();
    }

    TempStation ts;
    RS232Inbox inbox;
    ServerLink link{ts.station(), inbox};
    FakeServer primary;
    FakeServer secondary;
    quint16 primaryLocal = 0;
    quint16 secondaryLocal = 0;
    MessageRecorder boxes;
};

} // namespace

TEST_F(ServerLinkTest, SetUpPollsAtOnceWithTheExactTextsAndStartsTheFiveSecondPoll) {
    start(false);
    ASSERT_TRUE(waitUntil([&] { return primary.received().size() >= 2; }));
    EXPECT_EQ(primary.received().at(0), QByteArray("POLL: ") + tail());
    EXPECT_EQ(primary.received().at(1),
              QByteArray("COMMAND:REQUESTLUMARSERVERVERSION ENDCOMMAND127.0.0.1ENDHOSTIP"));
    EXPECT_EQ(ts->timers().PollTimer.interval(), 5000);
    EXPECT_TRUE(ts->timers().PollTimer.isActive());
    ASSERT_FALSE(ts->monitor().entries().isEmpty());
    EXPECT_EQ(ts->monitor().entries().last().Comments,
              QStringLiteral("TCP/IP comms engine looks for 127.0.0.1"));
    EXPECT_TRUE(link.primaryLamp().visible);

    link.PollTimer_Timer();
    EXPECT_EQ(ts->timers().PollTimer.interval(), 2400);
}

TEST_F(ServerLinkTest, MissingLocalAddressIsReportedOnceAndTheDefaultIsBound) {
    struct Case {
        const char* localIp;
        QString text;
        bool boundToDefault;
    } cases[] = {
        {"127.0.0.1",
         QStringLiteral("Cannot assign requested address of 192.0.2.1 as a local IP\r\r"
                        "Will revert to Default of 127.0.0.1 instead."),
         true},
        // The default is the missing address itself: nothing to revert to.
        {"192.0.2.1", QStringLiteral("Cannot assign requested address of 192.0.2.1 as a local IP\r\r"),
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.localIp);
        boxes.clear();
        link.LocalIP = QString::fromLatin1(c.localIp);
        link.setUpServerMode(QStringLiteral("127.0.0.1"), QString(), QStringLiteral("192.0.2.1"));
        ASSERT_EQ(boxes.texts(), QStringList{c.text});
        EXPECT_EQ(boxes.shown().constFirst().icon, QMessageBox::Critical);
        EXPECT_EQ(link.TCPIPLocalIP, QStringLiteral("192.0.2.1"));
        EXPECT_EQ(link.LocalIP, QString::fromLatin1(c.localIp));
        if (c.boundToDefault) {
            EXPECT_EQ(link.Winsock1().localAddress(), QHostAddress(QHostAddress::LocalHost));
            EXPECT_EQ(link.Winsock1().localPort(), primaryLocal);
        }
    }
}

TEST_F(ServerLinkTest, VersionReplyStopsTheVersionRequests) {
    start(false);
    struct Case {
        const char* reply;
        int major, minor, build;
    } cases[] = {{"LUMARSERVERVERSION MAJOR:002 MINOR:003 BUILD:045", 2, 3, 45},
                 {"LUMARSERVERVERSION MAJOR:000 MINOR:009 BUILD:001", 0, 9, 1}};
    for (const Case& c : cases) {
        link.GetServerVersion(QString::fromLatin1(c.reply));
        EXPECT_EQ(link.ServerVersionMajor, c.major) << c.reply;
        EXPECT_EQ(link.ServerVersionMinor, c.minor) << c.reply;
        EXPECT_EQ(link.ServerVersionBuild, c.build) << c.reply;
    }
    // Major 0: the poll keeps asking.
    primary.clear();
    link.PollTimer_Timer();
    ASSERT_TRUE(waitUntil([&] { return primary.received().size() >= 2; }));

    primary.sendTo(primaryLocal, "LUMARSERVERVERSION MAJOR:001 MINOR:000 BUILD:007");
    ASSERT_TRUE(waitUntil([&] { return link.ServerVersionMajor == 1; }));
    primary.clear();
    link.PollTimer_Timer();
    ASSERT_TRUE(waitUntil([&] { return primary.received().size() >= 1; }));
    spinFor(50);
    EXPECT_EQ(primary.received().size(), 1);
    EXPECT_TRUE(primary.received().first().startsWith("POLL:"));
}

TEST_F(ServerLinkTest, LampsFollowAnswersAndSilence) {
    start(false);
    StationTimers& t = ts->timers();
    primary.sendTo(primaryLocal, "OK");
    ASSERT_TRUE(waitUntil([&] { return t.pulseServerLightTimer.isActive(); }));
    EXPECT_FALSE(t.WaitForOKfromServerTimer.isActive());

    link.pulseServerLightTimer_Timer();
    EXPECT_TRUE(link.PrimaryServerConnected);
    EXPECT_EQ(link.primaryLamp().fill, ServerLink::kGreen);
    EXPECT_FALSE(link.primaryLamp().warningVisible);
    EXPECT_EQ(link.primaryLamp().toolTip,
              QStringLiteral("Successfully Connected to Primary Server at 127.0.0.1"));
    link.pulseServerLightTimer_Timer();
    EXPECT_EQ(link.primaryLamp().fill, ServerLink::kGrey);

    link.WaitForOKfromServerTimer_Timer();
    EXPECT_FALSE(link.PrimaryServerConnected);
    EXPECT_FALSE(t.pulseServerLightTimer.isActive());
    EXPECT_EQ(link.primaryLamp().fill, ServerLink::kRed);
    EXPECT_TRUE(link.primaryLamp().warningVisible);
    EXPECT_EQ(link.primaryLamp().toolTip, QStringLiteral("No Connection..."));
    link.WaitForOKfromServerTimer_Timer();
    EXPECT_EQ(link.primaryLamp().fill, ServerLink::kGrey);

    // No secondary configured: its lamp is grey and says so.
    link.WaitForOKfromSecondaryServerTimer_Timer();
    EXPECT_EQ(link.secondaryLamp().fill, ServerLink::kGrey);
    EXPECT_FALSE(link.secondaryLamp().warningVisible);
    EXPECT_EQ(link.secondaryLamp().toolTip, QStringLiteral("No Secondary Server has been specified..."));
}

TEST_F(ServerLinkTest, RelayedMessagesAndAreaReportsReachTheStation) {
    start(false);
    QList<std::pair<int, int>> reports;
    QObject::connect(&link, &ServerLink::areaReportReceived, [&](int area, int preset, const QString&) {
        reports.append({area, preset});
    });
    primary.sendTo(primaryLocal, "RS232:0024 1C 01 20 00 00 00 FF C4 ");
    primary.sendTo(primaryLocal, "RS232:0000 1C 01 20 00 00 00 FF C4 ");
    primary.sendTo(primaryLocal, "RS232:ab12 1C 01 20 00 00 00 FF C4 ");
    primary.sendTo(primaryLocal, "AREA:0012 IS IN PRESET:0003");
    primary.sendTo(primaryLocal, "AREA:0300 IS IN PRESET:0003");
    ASSERT_TRUE(waitUntil([&] { return reports.size() == 2; }));
    // Range checks are the decoder's, as for any network message.
    EXPECT_EQ(reports, (QList<std::pair<int, int>>{{12, 3}, {300, 3}}));
    spinFor(50);
    ASSERT_EQ(inbox.count(), 1);
    EXPECT_TRUE(inbox.lines().first().startsWith(QStringLiteral("1C 01 20 00 00 00 FF C4  D:")));
    EXPECT_TRUE(inbox.lines().first().endsWith(QStringLiteral("O:LumarothServer")));
    EXPECT_TRUE(ts->timers().RS232inboxTimer.isActive());
}

TEST_F(ServerLinkTest, DatagramsFromAnyoneButTheServerAreDropped) {
    start(false);
    int reports = 0;
    QObject::connect(&link, &ServerLink::areaReportReceived, [&] { ++reports; });
    FakeServer stranger;
    stranger.sendTo(primaryLocal, "RS232:0024 1C 01 20 00 00 00 FF C4 ");
    stranger.sendTo(primaryLocal, "AREA:0012 IS IN PRESET:0003");
    spinFor(100);
    EXPECT_EQ(inbox.count(), 0);
    EXPECT_EQ(reports, 0);
    EXPECT_FALSE(ts->timers().pulseServerLightTimer.isActive());
}

TEST_F(ServerLinkTest, WrappedMessagesFailOverToTheSecondary) {
    start(true);
    const QByteArray packet("\x1C\x05\x32\x03\x00\x01\xFF\xAA", 8);
    link.PrimaryServerConnected = true;
    link.sendWrapped(packet);
    ASSERT_TRUE(waitUntil([&] { return !primary.receivedStartingWith("RS232:").isEmpty(); }));
    EXPECT_EQ(primary.receivedStartingWith("RS232:").first(), "RS232:" + packet + "ENDRS232  " + tail());
    EXPECT_TRUE(ts->timers().WaitForOKfromServerTimer.isActive());

    // The primary stops answering; the secondary answers.
    link.WaitForOKfromServerTimer_Timer();
    link.PulseSecondaryServerLightTimer_Timer();
    link.sendWrapped(packet);
    ASSERT_TRUE(waitUntil([&] { return !secondary.receivedStartingWith("RS232:").isEmpty(); }));
    // It still names the primary socket's host and address.
    EXPECT_EQ(secondary.receivedStartingWith("RS232:").first(), "RS232:" + packet + "ENDRS232  " + tail());
    EXPECT_EQ(primary.receivedStartingWith("RS232:").size(), 1);

    // The secondary's relays count only while the primary is away.
    secondary.sendTo(secondaryLocal, "RS232:0024 1C 01 20 00 00 00 FF C4 ");
    ASSERT_TRUE(waitUntil([&] { return inbox.count() == 1; }));
    link.pulseServerLightTimer_Timer();
    secondary.sendTo(secondaryLocal, "RS232:0024 1C 02 20 00 00 00 FF C3 ");
    spinFor(80);
    EXPECT_EQ(inbox.count(), 1);
}

TEST_F(ServerLinkTest, WithNoServerAnsweringOneWarningPerOutage) {
    start(true);
    link.PrimaryServerConnected = false;
    link.SecondaryServerConnected = false;
    const int before = ts->monitor().entries().size();
    const QByteArray packet("\x1C\x05\x32\x03\x00\x01\xFF\xAA", 8);
    for (int i = 0; i < 3; ++i)
        link.sendWrapped(packet);
    ASSERT_EQ(ts->monitor().entries().size(), before + 1);
    EXPECT_EQ(ts->monitor().entries().last().Origin, QStringLiteral("Warning **"));

    // An answer ends the outage; the next one warns again.
    primary.sendTo(primaryLocal, "OK");
    ASSERT_TRUE(waitUntil([&] { return ts->timers().pulseServerLightTimer.isActive(); }));
    link.sendWrapped(packet);
    EXPECT_EQ(ts->monitor().entries().size(), before + 2);
}

TEST_F(ServerLinkTest, WatchdogCommandsKeepTheirRhythm) {
    start(false);
    WatchdogPulses pulses(ts.station(), link);
    primary.clear();
    for (int i = 0; i < 4; ++i)
        pulses.DTRPulseTimer_Timer();
    pulses.WatchDogPeriodTimer_Timer();
    EXPECT_TRUE(ts->timers().WatchDogRTSTickTimer.isActive());
    for (int i = 0; i < 10; ++i)
        pulses.WatchDogRTSTickTimer_Timer();
    EXPECT_FALSE(ts->timers().WatchDogRTSTickTimer.isActive());
    EXPECT_FALSE(pulses.RTSCheck);

    const QList<QByteArray> expected = {
        "WATCHDOG:DTROFF ENDWATCHDOG", "WATCHDOG:DTRON ENDWATCHDOG",  "WATCHDOG:DTROFF ENDWATCHDOG",
        "WATCHDOG:DTRON ENDWATCHDOG",  "WATCHDOG:RTSON ENDWATCHDOG",  "WATCHDOG:RTSOFF ENDWATCHDOG",
        "WATCHDOG:RTSON ENDWATCHDOG",  "WATCHDOG:RTSOFF ENDWATCHDOG", "WATCHDOG:RTSON ENDWATCHDOG",
        "WATCHDOG:RTSOFF ENDWATCHDOG", "WATCHDOG:RTSON ENDWATCHDOG",  "WATCHDOG:RTSOFF ENDWATCHDOG",
        "WATCHDOG:RTSON ENDWATCHDOG",  "WATCHDOG:RTSOFF ENDWATCHDOG"};
    ASSERT_TRUE(
        waitUntil([&] { return primary.receivedStartingWith("WATCHDOG:").size() >= expected.size(); }));
    EXPECT_EQ(primary.receivedStartingWith("WATCHDOG:"), expected);
}

TEST(WatchdogRefresh, FollowsTheOption) {
    TempStation ts;
    RS232Inbox inbox;
    ServerLink link(ts.station(), inbox);
    WatchdogPulses pulses(ts.station(), link);
    QTimer& refresh = ts->timers().WatchDogRefresh;
    refresh.start();

    pulses.startRefresh(false);
    EXPECT_FALSE(refresh.isActive());
    EXPECT_EQ(pulses.RunWatchDog(), nullptr);

    pulses.startRefresh(true);
    EXPECT_TRUE(refresh.isActive());
    EXPECT_EQ(refresh.interval(), 2000);
    ASSERT_NE(pulses.RunWatchDog(), nullptr);
    pulses.WatchDogRefresh_Timer();
    EXPECT_EQ(pulses.RunWatchDog()->refreshCount(), 1);
    pulses.releaseWatchdog();
    pulses.WatchDogRefresh_Timer();
    EXPECT_EQ(pulses.RunWatchDog(), nullptr);
    refresh.stop();
}

TEST_F(ServerLinkTest, HostNamesAreLookedUpWithoutHoldingTheStationUp) {
    link.setUpServerMode(QStringLiteral("localhost"), QString(), QStringLiteral("127.0.0.1"));
    // The first poll went out before the name was known; the next one reaches the server.
    ASSERT_TRUE(waitUntil([&] {
        link.PollTimer_Timer();
        return !primary.receivedStartingWith("POLL:").isEmpty();
    }));
    EXPECT_TRUE(boxes.shown().isEmpty());
}
