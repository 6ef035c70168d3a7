/*
 * Drives a server link, and the watchdog pulses built on it, against fake servers on loopback, and
 * checks the exact texts sent and what the answers do to lamps, timers, inbox and monitor. The
 * fixture stores the ports in the user settings, then start() puts the link into server mode. From
 * there a test either lets real datagrams travel and waits for their effect, or calls a timer's
 * handler by hand instead of waiting out its interval. Name look-ups can go through a resolver
 * that holds results back, and service manager messages through a socket the test reads.
 * Connection flags, lamps and outages carry over between the steps of a test, so their order
 * matters.
 */
#include "netlink/ServerLink.h"
#include "core/Packet.h"
#include "core/Station.h"
#include "netlink/NetLink.h"
#include "netlink/RS232Inbox.h"
#include "netlink/WatchdogPulses.h"
#include "support/FakeServer.h"
#include "support/MessageRecorder.h"
#include "support/TempStation.h"
#include "support/WaitUntil.h"

#include <QElapsedTimer>
#include <QFile>
#include <QHostInfo>
#include <QTemporaryDir>
#include <QTimer>
#include <cstring>
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace {

// Compared as a whole with the text of the message box, so any change of wording or spacing in the
// link has to be made here too.
const QString kUnavailable = QStringLiteral("The LumarothServer is not available - please check with your "
                                            "network administrator to rectify - and retry.");

// A name service the test answers: each look-up waits until the test gives
// its result.
class ControlledResolver {
public:
    // The returned function captures this object, so the object must outlive every look-up made
    // through it. A look-up only queues its callback here; nothing is called back before answer()
    // runs, so the link never gets a result inside its own request.
    ServerLink::Resolver resolver() {
        return [this](const QString& host, std::function<void(const QList<QHostAddress>&)> found) {
            asked << host;
            m_pending.append(std::move(found));
        };
    }
    int pending() const { return int(m_pending.size()); }
    // Answers the oldest look-up; an empty list means the name is unknown.
    void answer(const QList<QHostAddress>& addresses) {
        ASSERT_FALSE(m_pending.isEmpty());
        // The callback leaves the queue before it runs, so a look-up started from inside it is
        // queued as a new one and pending() stays right.
        m_pending.takeFirst()(addresses);
    }
    void fail() { answer({}); }
    void findLocalHost() { answer({QHostAddress(QHostAddress::LocalHost)}); }

    // The host names in the order they were asked for. Answering does not remove them, so a test
    // can also prove that no second look-up was made.
    QStringList asked;

private:
    QList<std::function<void(const QList<QHostAddress>&)>> m_pending;
};

// The service manager's notification socket, played by the test: a unix
// datagram socket whose path the station finds in NOTIFY_SOCKET.
class NotifySocket {
public:
    // Any failure returns early with m_open still false, which is why a test has to check isOpen()
    // before it relies on what take() gives.
    NotifySocket() {
        const QByteArray path = QFile::encodeName(m_dir.filePath(QStringLiteral("notify")));
        // Zeroed first, so the path copied in below is followed by a terminating zero.
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        // With >= rather than >, one byte stays free for the terminating zero: where sun_path has
        // 108 bytes, a path of 107 still fits and one of 108 is refused.
        if (!m_dir.isValid() || size_t(path.size()) >= sizeof(address.sun_path))
            return;
        std::memcpy(address.sun_path, path.constData(), size_t(path.size()));
        // Non-blocking, because take() reads until nothing is left; on a blocking socket its last
        // recv would hang the test.
        m_fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (m_fd < 0 || ::bind(m_fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) != 0)
            return;
        // Set only once the socket is bound, so a sender that finds the variable also finds a
        // socket at that path.
        qputenv("NOTIFY_SOCKET", path);
        m_open = true;
    }
    ~NotifySocket() {
        // The environment belongs to the whole process: left set, the variable would point later
        // tests at a socket that no longer exists.
        qunsetenv("NOTIFY_SOCKET");
        if (m_fd >= 0)
            ::close(m_fd);
    }
    bool isOpen() const { return m_open; }
    // The assignments received since the last call, one per line of every datagram.
    QStringList take() {
        // Drains the socket, so two calls in a row never return the same assignment. One datagram
        // holding READY=1 and WATCHDOG_USEC=0 on two lines gives the same list as two datagrams
        // with one line each.
        QStringList lines;
        char buffer[4096];
        for (;;) {
            const ssize_t n = ::recv(m_fd, buffer, sizeof(buffer), 0);
            // An empty queue makes the non-blocking recv return -1, the normal way out of the
            // loop. A datagram of zero length returns 0, adds no line and does not end it.
            if (n < 0)
                break;
            lines += QString::fromUtf8(buffer, n).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        }
        return lines;
    }

private:
    // Holds the socket's file and removes it with the directory. The destructor's body runs before
    // members are destroyed, so the descriptor is closed by then.
    QTemporaryDir m_dir;
    int m_fd = -1;
    bool m_open = false;
};

// A station in server mode against one or two fake servers on loopback.
class ServerLinkTest : public ::testing::Test {
protected:
    // Runs before any test calls setUpServerMode(), so the link finds the fake servers' ports and
    // its own two local ports in the settings. The local ports are kept as members because the
    // fake servers send their datagrams to them.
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

    // An empty secondary name stands for a station with no secondary server. The last argument is
    // the local address to bind.
    void start(bool withSecondary) {
        link.setUpServerMode(QStringLiteral("127.0.0.1"),
                             withSecondary ? QStringLiteral("127.0.0.1") : QString(),
                             QStringLiteral("127.0.0.1"));
    }
    // The ending expected on polls and wrapped messages. For a host called pc it begins
    // HOSTNAME:pcENDHOSTNAME, then two spaces, then HOSTIP: with the loopback address. Both spaces
    // count, as the tests compare whole datagrams.
    QByteArray tail() const {
        return (QStringLiteral("HOSTNAME:") + QHostInfo::localHostName() +
                QStringLiteral("ENDHOSTNAME  HOSTIP:127.0.0.1ENDHOSTIP"))
            .toLatin1();
    }

    TempStation ts;
    RS232Inbox inbox;
    // Declared after the station and the inbox it is built from: members are destroyed in reverse
    // order, so the link goes before either of them.
    ServerLink link{ts.station(), inbox};
    FakeServer primary;
    FakeServer secondary;
    quint16 primaryLocal = 0;
    quint16 secondaryLocal = 0;
    MessageRecorder boxes;
};

} // namespace

// Checks two rounds of polling: the one made by the set-up itself, which leaves the timer at 5000
// ms, and one poll tick, which changes the interval to 2400 ms.
TEST_F(ServerLinkTest, SetUpPollsAtOnceWithTheExactTextsAndStartsTheFiveSecondPoll) {
    start(true);
    for (FakeServer* server : {&primary, &secondary}) {
        ASSERT_TRUE(waitUntil([&] { return server->received().size() >= 2; }));
        // Both polls name the primary socket's host and address.
        EXPECT_EQ(server->received().at(0), QByteArray("POLL: ") + tail());
        // The secondary gets the same address as the primary here because both local sockets are
        // bound to it, so this round cannot tell whose address the request carries. The rebinding
        // further down can.
        EXPECT_EQ(server->received().at(1),
                  QByteArray("COMMAND:REQUESTLUMARSERVERVERSION ENDCOMMAND127.0.0.1ENDHOSTIP"));
    }
    EXPECT_EQ(ts->timers().PollTimer.interval(), 5000);
    EXPECT_TRUE(ts->timers().PollTimer.isActive());
    ASSERT_FALSE(ts->monitor().entries().isEmpty());
    EXPECT_EQ(ts->monitor().entries().last().Comments,
              QStringLiteral("TCP/IP comms engine looks for 127.0.0.1"));
    EXPECT_TRUE(link.primaryLamp().visible);

    // The version request names the address of the socket that sends it.
    link.Winsock2().close();
    // The loopback network has many addresses, so the second socket can take one that differs from
    // the first's while still reaching the fake server. After this the secondary's poll must still
    // carry the first socket's address, and only its version request the new one.
    ASSERT_TRUE(link.Winsock2().bind(QHostAddress(QStringLiteral("127.0.0.3")), secondaryLocal));
    primary.clear();
    secondary.clear();
    link.PollTimer_Timer();
    EXPECT_EQ(ts->timers().PollTimer.interval(), 2400);
    struct Case {
        FakeServer* server;
        QByteArray request;
    } cases[] = {{&primary, "COMMAND:REQUESTLUMARSERVERVERSION ENDCOMMAND127.0.0.1ENDHOSTIP"},
                 {&secondary, "COMMAND:REQUESTLUMARSERVERVERSION ENDCOMMAND127.0.0.3ENDHOSTIP"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.request.constData());
        ASSERT_TRUE(waitUntil([&] { return c.server->received().size() >= 2; }));
        // Comparing the whole list also fixes the order: the poll first, then the version request.
        EXPECT_EQ(c.server->received(), (QList<QByteArray>{QByteArray("POLL: ") + tail(), c.request}));
    }
}

// Each case asks for a local address from a range reserved for documentation, which no interface
// should have, and varies only the default in LocalIP. The requested address stays in TCPIPLocalIP
// and the default in LocalIP, even when the socket falls back.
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
        // An ASSERT, because the next line takes the first recorded box and there must be one.
        // Comparing the whole list also proves that a single box was shown.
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

// Parses two replies directly, then follows the poll with an unknown and a known version. The
// fields are zero-padded decimal numbers: BUILD:045 has to give 45, not the 37 it would be in
// octal.
TEST_F(ServerLinkTest, VersionReplyStopsTheVersionRequests) {
    start(false);
    struct Case {
        const char* reply;
        int major, minor, build;
    } cases[] = {{"LUMARSERVERVERSION MAJOR:002 MINOR:003 BUILD:045", 2, 3, 45},
                 {"LUMARSERVERVERSION MAJOR:000 MINOR:009 BUILD:001", 0, 9, 1}};
    // The order of the cases matters: the last one leaves ServerVersionMajor at 0, and the poll
    // below depends on that to go on asking.
    for (const Case& c : cases) {
        link.GetServerVersion(QString::fromLatin1(c.reply));
        EXPECT_EQ(link.ServerVersionMajor, c.major) << c.reply;
        EXPECT_EQ(link.ServerVersionMinor, c.minor) << c.reply;
        EXPECT_EQ(link.ServerVersionBuild, c.build) << c.reply;
    }
    // Major 0: the poll keeps asking.
    primary.clear();
    link.PollTimer_Timer();
    // Two datagrams mean the poll and another version request.
    ASSERT_TRUE(waitUntil([&] { return primary.received().size() >= 2; }));

    // This reply travels over the socket, so it also covers the way from a received datagram to
    // the version fields.
    primary.sendTo(primaryLocal, "LUMARSERVERVERSION MAJOR:001 MINOR:000 BUILD:007");
    ASSERT_TRUE(waitUntil([&] { return link.ServerVersionMajor == 1; }));
    primary.clear();
    link.PollTimer_Timer();
    ASSERT_TRUE(waitUntil([&] { return primary.received().size() >= 1; }));
    // The wait above ends with the first datagram. This pause gives a version request time to
    // arrive, so that a count of 1 means none was sent.
    spinFor(50);
    EXPECT_EQ(primary.received().size(), 1);
    EXPECT_TRUE(primary.received().first().startsWith("POLL:"));
}

// Runs the same steps for both servers; pointers to members pick the handlers, lamp and flag of
// each. An answer starts the pulse timer, whose ticks make the lamp blink green and grey. Silence
// stops that timer, and ticks of the answer wait make it blink red and grey.
TEST_F(ServerLinkTest, LampsFollowAnswersAndSilence) {
    start(true);
    StationTimers& t = ts->timers();
    struct Case {
        const char* name;
        FakeServer& server;
        quint16 local;
        QTimer& pulse;
        QTimer& answerWait;
        void (ServerLink::*pulseTick)();
        void (ServerLink::*answerWaitTick)();
        const ServerLink::Lamp& (ServerLink::*lamp)() const;
        bool ServerLink::*connected;
        QString answeringTip;
        QString silentTip;
    } cases[] = {
        {"primary", primary, primaryLocal, t.pulseServerLightTimer, t.WaitForOKfromServerTimer,
         &ServerLink::pulseServerLightTimer_Timer, &ServerLink::WaitForOKfromServerTimer_Timer,
         &ServerLink::primaryLamp, &ServerLink::PrimaryServerConnected,
         QStringLiteral("Successfully Connected to Primary Server at 127.0.0.1"),
         QStringLiteral("No Connection...")},
        {"secondary", secondary, secondaryLocal, t.PulseSecondaryServerLightTimer,
         t.WaitForOKfromSecondaryServerTimer, &ServerLink::PulseSecondaryServerLightTimer_Timer,
         &ServerLink::WaitForOKfromSecondaryServerTimer_Timer, &ServerLink::secondaryLamp,
         &ServerLink::SecondaryServerConnected,
         QStringLiteral("Successfully Connected to Secondary at 127.0.0.1"),
         QStringLiteral("Not Connected...")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.server.sendTo(c.local, "OK");
        // The active pulse timer shows that the datagram has been handled, so the answer wait can
        // be checked at once: the same answer must have ended it.
        ASSERT_TRUE(waitUntil([&] { return c.pulse.isActive(); }));
        EXPECT_FALSE(c.answerWait.isActive());

        (link.*c.pulseTick)();
        // It is the pulse tick that is checked for setting the connected flag, which is why other
        // tests call this handler to bring a server up without sending anything.
        EXPECT_TRUE(link.*c.connected);
        EXPECT_EQ((link.*c.lamp)().fill, ServerLink::kGreen);
        EXPECT_FALSE((link.*c.lamp)().warningVisible);
        EXPECT_EQ((link.*c.lamp)().toolTip, c.answeringTip);
        (link.*c.pulseTick)();
        EXPECT_EQ((link.*c.lamp)().fill, ServerLink::kGrey);

        (link.*c.answerWaitTick)();
        // One tick of the answer wait is enough to count the server as gone. Other tests use it in
        // the same way to take a server down.
        EXPECT_FALSE(link.*c.connected);
        EXPECT_FALSE(c.pulse.isActive());
        EXPECT_EQ((link.*c.lamp)().fill, ServerLink::kRed);
        EXPECT_TRUE((link.*c.lamp)().warningVisible);
        EXPECT_EQ((link.*c.lamp)().toolTip, c.silentTip);
        (link.*c.answerWaitTick)();
        // The second tick shows only the dark half of the blink; the server stays disconnected.
        EXPECT_EQ((link.*c.lamp)().fill, ServerLink::kGrey);
    }
}

// The tick that turns the lamp red for a silent secondary must leave it grey and without a warning
// when no secondary was named.
TEST_F(ServerLinkTest, WithoutASecondaryItsLampSaysNoneIsSpecified) {
    start(false);
    link.WaitForOKfromSecondaryServerTimer_Timer();
    EXPECT_EQ(link.secondaryLamp().fill, ServerLink::kGrey);
    EXPECT_FALSE(link.secondaryLamp().warningVisible);
    EXPECT_EQ(link.secondaryLamp().toolTip, QStringLiteral("No Secondary Server has been specified..."));
}

// Follows relayed messages into the inbox and area reports to the signal, with both servers
// configured.
TEST_F(ServerLinkTest, RelayedMessagesAndAreaReportsReachTheStation) {
    start(true);
    // Marks the secondary as connected, so its area report below is ignored because of who sent it
    // and not because its sender counts as down.
    link.PulseSecondaryServerLightTimer_Timer();
    QList<std::pair<int, int>> reports;
    QObject::connect(&link, &ServerLink::areaReportReceived, [&](int area, int preset, const QString&) {
        reports.append({area, preset});
    });
    // Area reports count from the primary only.
    secondary.sendTo(secondaryLocal, "AREA:0013 IS IN PRESET:0004");
    ASSERT_TRUE(waitUntil([&] { return ts->timers().PulseSecondaryServerLightTimer.isActive(); }));
    // The digits 0024 equal the length of the text after them: 8 bytes at 3 characters each, the
    // last space included. The next two relays carry the same text behind 0000 and ab12, and
    // neither may reach the inbox.
    primary.sendTo(primaryLocal, "RS232:0024 1C 01 20 00 00 00 FF C4 ");
    primary.sendTo(primaryLocal, "RS232:0000 1C 01 20 00 00 00 FF C4 ");
    primary.sendTo(primaryLocal, "RS232:ab12 1C 01 20 00 00 00 FF C4 ");
    primary.sendTo(primaryLocal, "AREA:0012 IS IN PRESET:0003");
    primary.sendTo(primaryLocal, "AREA:0300 IS IN PRESET:0003");
    ASSERT_TRUE(waitUntil([&] { return reports.size() >= 2; }));
    // Leaves time for a surplus report or inbox line to show up before the exact counts are
    // checked.
    spinFor(50);
    // Range checks are the decoder's, as for any network message.
    EXPECT_EQ(reports, (QList<std::pair<int, int>>{{12, 3}, {300, 3}}));
    ASSERT_EQ(inbox.count(), 1);
    EXPECT_TRUE(inbox.lines().first().startsWith(QStringLiteral("1C 01 20 00 00 00 FF C4  D:")));
    EXPECT_TRUE(inbox.lines().first().endsWith(QStringLiteral("O:LumarothServer")));
    EXPECT_TRUE(ts->timers().RS232inboxTimer.isActive());
}

// The stranger sends well-formed messages to the right local port, but from a socket of its own,
// so only the sender can be the reason to drop them.
TEST_F(ServerLinkTest, DatagramsFromAnyoneButTheServerAreDropped) {
    start(false);
    int reports = 0;
    QObject::connect(&link, &ServerLink::areaReportReceived, [&] { ++reports; });
    FakeServer stranger;
    stranger.sendTo(primaryLocal, "RS232:0024 1C 01 20 00 00 00 FF C4 ");
    stranger.sendTo(primaryLocal, "AREA:0012 IS IN PRESET:0003");
    // Nothing signals that a datagram was dropped, so the test can only wait a fixed time and then
    // look for effects. The idle pulse timer shows that the stranger did not count as an answering
    // server either.
    spinFor(100);
    EXPECT_EQ(inbox.count(), 0);
    EXPECT_EQ(reports, 0);
    EXPECT_FALSE(ts->timers().pulseServerLightTimer.isActive());
}

// Moves the link from the primary to the secondary and back by calling timer handlers, and checks
// at each stage where messages go and whose relays are taken.
TEST_F(ServerLinkTest, WrappedMessagesFailOverToTheSecondary) {
    start(true);
    // The length is given because the fifth byte is zero: taken as a C string, the packet would
    // end after four bytes.
    const QByteArray packet("\x1C\x05\x32\x03\x00\x01\xFF\xAA", 8);
    link.PrimaryServerConnected = true;
    link.sendWrapped(packet);
    ASSERT_TRUE(waitUntil([&] { return !primary.receivedStartingWith("RS232:").isEmpty(); }));
    EXPECT_EQ(primary.receivedStartingWith("RS232:").first(), "RS232:" + packet + "ENDRS232  " + tail());
    EXPECT_TRUE(ts->timers().WaitForOKfromServerTimer.isActive());

    // The primary stops answering; the secondary answers.
    link.WaitForOKfromServerTimer_Timer();
    // The flags now say primary down and secondary up, the state in which a wrapped message has to
    // go to the secondary.
    link.PulseSecondaryServerLightTimer_Timer();
    link.sendWrapped(packet);
    ASSERT_TRUE(waitUntil([&] { return !secondary.receivedStartingWith("RS232:").isEmpty(); }));
    // It still names the primary socket's host and address.
    EXPECT_EQ(secondary.receivedStartingWith("RS232:").first(), "RS232:" + packet + "ENDRS232  " + tail());
    // Still the one message from before: the second went to the secondary alone, not to both.
    EXPECT_EQ(primary.receivedStartingWith("RS232:").size(), 1);

    // The secondary's relays count only while the primary is away.
    secondary.sendTo(secondaryLocal, "RS232:0024 1C 01 20 00 00 00 FF C4 ");
    ASSERT_TRUE(waitUntil([&] { return inbox.count() == 1; }));
    // Brings the primary back. The relay that follows is as well formed as the one just accepted,
    // the bytes of both adding up to 512, so it can only be refused because the primary is
    // connected again.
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
    // Three messages, one new entry: the warning belongs to the outage, not to the message.
    ASSERT_EQ(ts->monitor().entries().size(), before + 1);
    EXPECT_EQ(ts->monitor().entries().last().Origin, QStringLiteral("Warning **"));

    // An answer ends the outage; the next one warns again.
    primary.sendTo(primaryLocal, "OK");
    ASSERT_TRUE(waitUntil([&] { return ts->timers().pulseServerLightTimer.isActive(); }));
    // The wait returns when the pulse timer has started, ahead of the tick that marks the primary
    // connected. This message therefore still finds no server, but the answer in between has ended
    // the first outage, so it warns anew.
    link.sendWrapped(packet);
    EXPECT_EQ(ts->monitor().entries().size(), before + 2);
}

// One round is 4 DTR commands and 10 RTS commands, 14 in all. Both counts are even, so each line
// ends in the state it began in and the second round, after server mode was left, must give the
// same list.
TEST_F(ServerLinkTest, WatchdogCommandsKeepTheirRhythmInEitherCommsMode) {
    start(false);
    WatchdogPulses pulses(ts.station(), link);
    QList<bool> rtsShown;
    QObject::connect(&pulses, &WatchdogPulses::RTSCheckChanged, [&](bool ticked) { rtsShown << ticked; });
    const QList<QByteArray> expected = {
        "WATCHDOG:DTROFF ENDWATCHDOG", "WATCHDOG:DTRON ENDWATCHDOG",  "WATCHDOG:DTROFF ENDWATCHDOG",
        "WATCHDOG:DTRON ENDWATCHDOG",  "WATCHDOG:RTSON ENDWATCHDOG",  "WATCHDOG:RTSOFF ENDWATCHDOG",
        "WATCHDOG:RTSON ENDWATCHDOG",  "WATCHDOG:RTSOFF ENDWATCHDOG", "WATCHDOG:RTSON ENDWATCHDOG",
        "WATCHDOG:RTSOFF ENDWATCHDOG", "WATCHDOG:RTSON ENDWATCHDOG",  "WATCHDOG:RTSOFF ENDWATCHDOG",
        "WATCHDOG:RTSON ENDWATCHDOG",  "WATCHDOG:RTSOFF ENDWATCHDOG"};

    struct Case {
        const char* mode;
        bool switchToSerial;
    } cases[] = {{"server", false}, {"serial after server", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // The fake primary keeps listening: watchdog commands have to reach it even after the link
        // has left server mode.
        if (c.switchToSerial)
            link.leaveServerMode();
        primary.clear();
        rtsShown.clear();
        for (int i = 0; i < 4; ++i)
            pulses.DTRPulseTimer_Timer();
        // The period tick only starts the burst by switching the RTS tick timer on. The tenth RTS
        // tick ends it and stops that timer, with RTS off.
        pulses.WatchDogPeriodTimer_Timer();
        EXPECT_TRUE(ts->timers().WatchDogRTSTickTimer.isActive());
        for (int i = 0; i < 10; ++i)
            pulses.WatchDogRTSTickTimer_Timer();
        EXPECT_FALSE(ts->timers().WatchDogRTSTickTimer.isActive());
        EXPECT_FALSE(pulses.RTSCheck);
        // The RTSLine box follows every command.
        EXPECT_EQ(rtsShown, (QList<bool>{true, false, true, false, true, false, true, false, true, false}));

        ASSERT_TRUE(
            waitUntil([&] { return primary.receivedStartingWith("WATCHDOG:").size() >= expected.size(); }));
        EXPECT_EQ(primary.receivedStartingWith("WATCHDOG:"), expected);
    }
}

// Runs the start, one refresh and the release for either setting of the option, reading the
// service manager's socket after each stage so that its messages are not counted in the next.
TEST(WatchdogRefresh, FollowsTheOptionAndTellsTheServiceManager) {
    TempStation ts;
    RS232Inbox inbox;
    ServerLink link(ts.station(), inbox);
    WatchdogPulses pulses(ts.station(), link);
    QTimer& refresh = ts->timers().WatchDogRefresh;
    NotifySocket systemd;
    ASSERT_TRUE(systemd.isOpen());

    struct Case {
        bool option;
        QStringList atStart;    // what the service manager hears at the end of the start-up
        QStringList perRefresh; // and on each refresh tick
    } cases[] = {
        // Off: no refresh will come, so the unit's watchdog is switched off.
        {false, {QStringLiteral("READY=1"), QStringLiteral("WATCHDOG_USEC=0")}, {}},
        {true, {QStringLiteral("READY=1")}, {QStringLiteral("WATCHDOG=1")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.option ? "option on" : "option off");
        // Started beforehand with another interval, so the checks below prove a change: with the
        // option off the timer has to be stopped, with it on it has to go from 25000 to 2000 ms.
        refresh.start(25000);
        pulses.startRefresh(c.option);
        EXPECT_EQ(refresh.isActive(), c.option);
        EXPECT_EQ(pulses.RunWatchDog() != nullptr, c.option);
        if (c.option) {
            EXPECT_EQ(refresh.interval(), 2000);
        }
#ifdef LUMAROTH_HAVE_SYSTEMD
        EXPECT_EQ(systemd.take(), c.atStart);
#endif
        pulses.WatchDogRefresh_Timer();
#ifdef LUMAROTH_HAVE_SYSTEMD
        EXPECT_EQ(systemd.take(), c.perRefresh);
#endif
        if (c.option) {
            EXPECT_EQ(pulses.RunWatchDog()->refreshCount(), 1);
        }
        // After the release a late refresh tick must do nothing: no watchdog object and no message
        // to the service manager. It also gives the next case a clean start.
        pulses.releaseWatchdog();
        pulses.WatchDogRefresh_Timer();
        EXPECT_EQ(pulses.RunWatchDog(), nullptr);
        EXPECT_TRUE(systemd.take().isEmpty());
        refresh.stop();
    }
}

// Uses the link's own resolver on a real name. The wrapped message and the status request are
// issued right after the set-up, and must arrive behind the poll and version request that the
// set-up made.
TEST_F(ServerLinkTest, WhatIsSentWhileTheNameIsLookedUpLeavesInOrderOnceItIsKnown) {
    const QByteArray packet("\x1C\x05\x32\x03\x00\x01\xFF\xAA", 8);
    link.setUpServerMode(QStringLiteral("localhost"), QString(), QStringLiteral("127.0.0.1"));
    // Set by hand because no server has answered yet; a wrapped message goes to the primary only
    // while it counts as connected.
    link.PrimaryServerConnected = true;
    link.sendWrapped(packet);
    link.sendStatusRequest();
    ASSERT_TRUE(waitUntil([&] { return primary.received().size() >= 4; }, 3000));
    EXPECT_EQ(primary.received(),
              (QList<QByteArray>{QByteArray("POLL: ") + tail(),
                                 "COMMAND:REQUESTLUMARSERVERVERSION ENDCOMMAND127.0.0.1ENDHOSTIP",
                                 "RS232:" + packet + "ENDRS232  " + tail(), "Area Preset Status Request"}));
    EXPECT_TRUE(ts->timers().WaitForOKfromServerTimer.isActive());
    EXPECT_TRUE(boxes.shown().isEmpty());
}

// Takes the name through unknown, still unknown, found and unknown again. The message box may
// appear once for each outage, and only an answer from the server ends an outage.
TEST_F(ServerLinkTest, UnknownServerNameShowsTheBoxOncePerOutage) {
    ControlledResolver names;
    // Has to be in place before the set-up, which starts the first look-up.
    link.setResolver(names.resolver());
    primary.setAutoReply("OK");
    const QByteArray packet("\x1C\x05\x32\x03\x00\x01\xFF\xAA", 8);
    const int before = int(ts->monitor().entries().size());
    link.setUpServerMode(QStringLiteral("primary.test"), QString(), QStringLiteral("127.0.0.1"));
    link.PrimaryServerConnected = true;
    link.sendWrapped(packet);
    link.sendWrapped(packet);
    // The set-up and two messages led to a single look-up: what is sent while one is under way
    // waits for its result.
    ASSERT_EQ(names.asked, QStringList{QStringLiteral("primary.test")});

    struct Step {
        const char* what;
        bool found;
        // A running total, since the recorder is not cleared between steps: the 2 in the last step
        // is one box from each outage.
        int boxes;
    } steps[] = {
        {"not found", false, 1},
        {"still not found", false, 1},
        {"found and answering", true, 1},
        {"not found again after answering", false, 2},
    };
    // The first step answers the look-up that the set-up above already started; starting another
    // would leave two pending.
    bool first = true;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        if (!first) {
            // A rebinding configuration looks the name up anew; a poll asks again while it is unknown.
            if (link.PrimaryServerConnected)
                link.setUpServerMode(QStringLiteral("primary.test"), QString(), QStringLiteral("127.0.0.1"));
            else
                link.PollTimer_Timer();
        }
        first = false;
        ASSERT_EQ(names.pending(), 1);
        primary.clear();
        if (step.found) {
            names.findLocalHost();
            // The fake server replies OK to what it receives, so this timer starts only if the
            // held traffic really reached the address just found.
            ASSERT_TRUE(waitUntil([&] { return ts->timers().pulseServerLightTimer.isActive(); }));
            EXPECT_FALSE(primary.receivedStartingWith("POLL:").isEmpty());
            link.pulseServerLightTimer_Timer();
            EXPECT_TRUE(link.PrimaryServerConnected);
        } else {
            names.fail();
            EXPECT_FALSE(link.PrimaryServerConnected);
            EXPECT_TRUE(link.primaryLamp().warningVisible);
            EXPECT_EQ(link.primaryLamp().toolTip, QStringLiteral("No Connection..."));
        }
        // Builds a list with the same text repeated, so the number of boxes and their wording are
        // checked together.
        EXPECT_EQ(boxes.texts(), QStringList(step.boxes, kUnavailable));
    }
    // The two messages held for the unknown server gave one warning.
    int warnings = 0;
    for (const MonitorEntry& e : ts->monitor().entries().mid(before))
        warnings += e.Origin == QStringLiteral("Warning **");
    EXPECT_EQ(warnings, 1);
}

// A station started on a server name that takes 2 s to resolve, as a slow
// name service does: its start-up traffic reaches the server in order once
// the address is known, and the primary is not taken for silent meanwhile.
TEST(ServerNameLookup, StartUpTrafficWaitsForTheAddress) {
    TempStation ts;
    MessageRecorder boxes;
    FakeServer server;
    server.setAutoReply("OK");
    ts->userSettings().setText(QStringLiteral("PrimaryServerPort"), QString::number(server.port()));
    ts->userSettings().setText(QStringLiteral("PrimaryLocalPort"), QString::number(FakeServer::freePort()));
    // The configuration has to be complete before GetCommsMethod() is called below, as that call
    // opens the server link from it.
    ts->config().useTCP = true;
    ts->config().hostname = QStringLiteral("lighting-server.example");
    ts->config().LRTCPIPLocalIP = QStringLiteral("127.0.0.1");
    NetLink net(ts.station());
    QStringList asked;
    net.server().setResolver([&](const QString& host, std::function<void(const QList<QHostAddress>&)> found) {
        asked << host;
        // With the link as the timer's context object, the callback is dropped if the link is
        // destroyed before the 2 s are over.
        QTimer::singleShot(2000, &net, [found] { found({QHostAddress(QHostAddress::LocalHost)}); });
    });
    // Latches, because a lamp that turned red for a moment and then green would pass the check
    // made at the end.
    bool markedDown = false;
    QObject::connect(&net.server(), &ServerLink::lampsChanged,
                     [&] { markedDown = markedDown || net.server().primaryLamp().fill == ServerLink::kRed; });
    QElapsedTimer clock;
    clock.start();

    // The start-up's order: comms, the first macro messages, the status request, more macro messages.
    net.GetCommsMethod();
    net.server().PrimaryServerConnected = true;
    const QByteArray first = packet::make(0x1C, 5, 0x20, 0x00, 0x00, 0x00, 0xFF);
    const QByteArray second = packet::make(0x1C, 6, 0x20, 0x01, 0x00, 0x00, 0xFF);
    net.sendRS232(first);
    // Lets events run in the middle of the look-up, so that messages are queued at different times
    // and anything sent too early has a chance to arrive and be noticed.
    spinFor(300);
    net.server().sendStatusRequest();
    net.sendRS232(second);
    EXPECT_TRUE(server.received().isEmpty());
    EXPECT_TRUE(net.server().lookingUp(0));

    ASSERT_TRUE(waitUntil([&] { return server.received().size() >= 5; }, 4000));
    // Below 2000 because a coarse Qt timer may fire up to 5 % early, which is 100 ms here.
    EXPECT_GE(clock.elapsed(), 1900);
    const QByteArray tail = (QStringLiteral("HOSTNAME:") + QHostInfo::localHostName() +
                             QStringLiteral("ENDHOSTNAME  HOSTIP:127.0.0.1ENDHOSTIP"))
                                .toLatin1();
    // The status request was made between the two wrapped messages and must arrive between them:
    // the different kinds of traffic share one order.
    EXPECT_EQ(server.received(),
              (QList<QByteArray>{QByteArray("POLL: ") + tail,
                                 "COMMAND:REQUESTLUMARSERVERVERSION ENDCOMMAND127.0.0.1ENDHOSTIP",
                                 "RS232:" + first + "ENDRS232  " + tail, "Area Preset Status Request",
                                 "RS232:" + second + "ENDRS232  " + tail}));
    EXPECT_EQ(asked, QStringList{QStringLiteral("lighting-server.example")});
    // The server's answers keep the primary up.
    ASSERT_TRUE(waitUntil([&] { return net.server().primaryLamp().fill == ServerLink::kGreen; }, 2000));
    EXPECT_TRUE(net.server().PrimaryServerConnected);
    EXPECT_FALSE(markedDown);
    EXPECT_TRUE(boxes.shown().isEmpty());
    ts->timers().stopAll();
}
