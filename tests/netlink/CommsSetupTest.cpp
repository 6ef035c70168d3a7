#include "SerialLinkFixture.h"

#include "core/ProgramStart.h"
#include "netlink/CommsSetup.h"
#include "support/FakeServer.h"

#include <cerrno>
#include <fcntl.h>
#include <optional>
#include <sys/fsuid.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// Opens files as an unprivileged user while it lives. The tests run as root,
// whose opens skip the permission check; the file-system uid belongs to this
// thread alone, and leaving 0 drops root's right to override file modes, so
// the kernel checks the device's mode as it would for an operator.
class AsUnprivilegedUser {
public:
    AsUnprivilegedUser() {
        if (::geteuid() == 0)
            m_previous = ::setfsuid(65534);
    }
    ~AsUnprivilegedUser() {
        if (m_previous >= 0)
            ::setfsuid(uid_t(m_previous));
    }

private:
    int m_previous = -1;
};

int openErrno(const QString& device) {
    const int fd = ::open(device.toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    if (fd < 0)
        return errno;
    ::close(fd);
    return 0;
}

const QString kPortInUse =
    QStringLiteral("The Com port is in use. Perhaps another program already has it open. (If you are running "
                   "LumarothServer on this machine, it will be using this COM Port) ");

} // namespace

TEST(CommsSetupPorts, BareNumberNamesATtySDevice) {
    struct Case {
        const char* stored;
        const char* device;
    } cases[] = {{"1", "/dev/ttyS0"},
                 {"16", "/dev/ttyS15"},
                 {" 3 ", "/dev/ttyS2"},
                 {"/dev/ttyUSB0", "/dev/ttyUSB0"},
                 {"0", ""},
                 {"", ""}};
    for (const Case& c : cases)
        EXPECT_EQ(CommsSetup::portDevice(QString::fromLatin1(c.stored)), QString::fromLatin1(c.device))
            << c.stored;
}

TEST_F(SerialLinkTest, SerialStartOpensThePortAndAnnouncesTheStation) {
    QList<bool> method;
    QObject::connect(link.get(), &NetLink::commsMethodChosen, [&](bool server) { method << server; });
    ts->timers().RS232outboxTimer.setInterval(40);
    ts->timers().PollTimer.start();
    link->commsSetup().StationIdentity = QStringLiteral("Harbour Hall1"); // 13 characters
    link->GetCommsMethod();

    EXPECT_TRUE(messages.shown().isEmpty()) << messages.texts().join(QLatin1Char('|')).toStdString();
    ASSERT_TRUE(link->Comm1().isOpen());
    EXPECT_EQ(method, QList<bool>{false});
    EXPECT_FALSE(ts->timers().PollTimer.isActive());
    const QList<MonitorEntry> entries = ts->monitor().entries();
    ASSERT_FALSE(entries.isEmpty());
    const auto init = std::find_if(entries.begin(), entries.end(), [](const MonitorEntry& e) {
        return e.Comments.startsWith("Initialise Comms");
    });
    ASSERT_NE(init, entries.end());
    EXPECT_EQ(init->Origin, QStringLiteral("System"));
    EXPECT_EQ(init->Comments, QStringLiteral("Initialise Comms 9600,N,8,1 COM:") + node.devicePath());

    const QList<QByteArray> frames{"AA", "AAHarbou", "AAr Hall", "AA1", "ZZ"};
    ASSERT_TRUE(waitUntil([&] { return link->outbox().isEmpty() && !node.chunks().isEmpty(); }, 10000));
    EXPECT_EQ(folded(node.chunks()), frames);
    EXPECT_EQ(link->commsSetup().StartMarker, packet::RS232HexText("Harbour Hall1"));
    EXPECT_EQ(link->commsSetup().StartMarker.size(), 39);
}

TEST_F(SerialLinkTest, AnnouncementFramesFollowTheIdentityPieces) {
    struct Case {
        const char* identity;
        QList<QByteArray> frames;
    } cases[] = {
        {"", {"AA", "ZZ"}},
        {"Site", {"AA", "AASite", "ZZ"}},
        {"North       Wing", {"AA", "AANorth ", "AAWing", "ZZ"}}, // six blanks fill the second piece
        {"ABCDEF", {"AA", "AAABCDEF", "ZZ"}},
        {"ABCDEF\t", {"AA", "AAABCDEF", "AA\t", "ZZ"}}, // only blanks make a piece empty
    };
    for (const Case& c : cases) {
        link = std::make_unique<NetLink>(ts.station());
        link->commsSetup().StationIdentity = QString::fromLatin1(c.identity);
        link->commsSetup().sendStartAnnouncement();
        EXPECT_EQ(link->outbox().CommsOutputbox(), c.frames) << c.identity;
        EXPECT_EQ(link->commsSetup().StartMarker, packet::RS232HexText(c.identity));
    }
}

// An announcement that still waits for its echo when the comms are set up
// again (nothing answered on the port being left) is taken out of the outbox,
// whole, or what is left of it at the head once its first frames have gone;
// what others queued around it stays in its order, and the announcement of
// the new set-up follows it.
TEST_F(SerialLinkTest, AnAnnouncementStillWaitingGoesWhenTheCommsAreSetUpAgain) {
    const QByteArray before = message(1);
    const QByteArray after = message(2);
    struct Case {
        const char* what;
        int confirmed; // frames of the announcement the old node took
        QList<QByteArray> left;
    };
    const Case cases[] = {
        {"none of it was taken", 0, {after}},
        {"its first frame was taken", 1, {after}},
        {"all of it was taken", 3, {after}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        link = std::make_unique<NetLink>(ts.station());
        CommsOutbox& outbox = link->outbox();
        link->commsSetup().StationIdentity = QStringLiteral("Site");
        link->commsSetup().sendStartAnnouncement();
        for (int i = 0; i < c.confirmed; ++i)
            ASSERT_TRUE(outbox.confirmEcho(outbox.CommsOutputbox().constFirst()));
        link->sendRS232(after);
        EXPECT_EQ(outbox.dropRun({"AA", "AASite", "ZZ"}), 3 - c.confirmed);
        EXPECT_EQ(outbox.CommsOutputbox(), c.left);
    }
    // Only where it stands whole, or heads the queue: a "ZZ" behind another's message is not its own.
    link = std::make_unique<NetLink>(ts.station());
    link->sendRS232(before);
    link->sendRS232(QByteArrayLiteral("ZZ"));
    EXPECT_EQ(link->outbox().dropRun({"AA", "AASite", "ZZ"}), 0);
    link->sendRS232(QByteArrayLiteral("AA"));
    link->sendRS232(QByteArrayLiteral("AASite"));
    link->sendRS232(QByteArrayLiteral("ZZ"));
    EXPECT_EQ(link->outbox().dropRun({"AA", "AASite", "ZZ"}), 3);
    EXPECT_EQ(link->outbox().CommsOutputbox(), (QList<QByteArray>{before, "ZZ"}));

    // Set up again on a node that answers: the announcement goes once.
    link = std::make_unique<NetLink>(ts.station());
    link->commsSetup().StationIdentity = QStringLiteral("Site");
    link->commsSetup().sendStartAnnouncement();
    link->sendRS232(after);
    ts->timers().RS232outboxTimer.setInterval(40);
    link->GetCommsMethod();
    ASSERT_TRUE(waitUntil([&] { return link->outbox().isEmpty(); }, 10000));
    EXPECT_EQ(folded(node.chunks()), (QList<QByteArray>{after, "AA", "AASite", "ZZ"}));
}

TEST_F(SerialLinkTest, PortsThatCannotOpenGiveTheirMessageAndTheStationGoesOn) {
    const QString unsupported = QStringLiteral("There has been an error %1 during getting comms method")
                                    .arg(int(QSerialPort::UnsupportedOperationError));
    struct Case {
        QString comport, parity, databits, stopbits;
        QString message;
        bool denied = false; // the device's mode refuses this user
    } cases[] = {
        {"/dev/lumaroth-no-such-tty", "none", "8", "1",
         "There is some problem with that port number /dev/lumaroth-no-such-tty"},
        {"0", "none", "8", "1", "There is some problem with that port number 0"},
        {node.devicePath(), "none", "8", "1.5", unsupported},
        {node.devicePath(), "none", "4", "1", unsupported},
        {node.devicePath(), "none", "8", "2", QString()}, // a possible setting opens
        // Waiting does not give a permission: no retries, and the message says what to do.
        {node.devicePath(), "none", "8", "1", CommsSetup::permissionDeniedText(node.devicePath()), true},
    };
    QList<int> retries;
    QObject::connect(&link->commsSetup(), &CommsSetup::openRetrying, [&](int n) { retries << n; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString());
        ts->config().comport = c.comport;
        ts->config().parity1 = c.parity;
        ts->config().databits1 = c.databits;
        ts->config().stopbits1 = c.stopbits;
        messages.clear();
        {
            std::optional<AsUnprivilegedUser> user;
            if (c.denied) {
                ASSERT_EQ(::chmod(node.devicePath().toLocal8Bit().constData(), 0), 0);
                user.emplace();
                ASSERT_EQ(openErrno(c.comport), EACCES) << "the device does not refuse this user";
            }
            link->GetCommsMethod();
        }
        if (c.denied)
            ::chmod(node.devicePath().toLocal8Bit().constData(), 0620);
        EXPECT_TRUE(retries.isEmpty());
        if (c.message.isEmpty()) {
            EXPECT_TRUE(messages.texts().isEmpty());
            EXPECT_TRUE(link->Comm1().isOpen());
            link->Comm1().close();
            continue;
        }
        EXPECT_EQ(messages.texts(), QStringList{c.message});
        EXPECT_EQ(messages.shown().constFirst().icon, QMessageBox::Critical);
        EXPECT_FALSE(link->Comm1().isOpen());
        // No announcement: none of this set-up, nor the one still waiting for the port it left.
        EXPECT_FALSE(link->outbox().CommsOutputbox().contains(QByteArrayLiteral("AA")));
    }
    // The station keeps running: messages still queue for a later start.
    const int queued = link->outbox().count();
    link->sendRS232(message(1));
    EXPECT_EQ(link->outbox().count(), queued + 1);
}

TEST(CommsSetupPorts, PermissionMessageNamesTheDeviceAndTheGroup) {
    const QString text = CommsSetup::permissionDeniedText(QStringLiteral("/dev/ttyUSB0"));
    EXPECT_TRUE(text.contains(QLatin1String("/dev/ttyUSB0")));
    EXPECT_TRUE(text.contains(QLatin1String("permission")));
    EXPECT_TRUE(text.contains(QLatin1String("dialout")));
}

// Two data folders are two stations; the serial port layer opens a device for
// one of them only (a lock file beside the device, and the terminal's
// exclusive mode for anyone but root), so the second takes the busy road.
TEST_F(SerialLinkTest, ASecondStationOnTheSameNodeGetsThePortInUsePath) {
    ts->timers().RS232outboxTimer.setInterval(40);
    link->GetCommsMethod();
    ASSERT_TRUE(link->Comm1().isOpen());

    TempStation second;
    second->config().comport = node.devicePath();
    NetLink secondLink(second.station());
    QList<int> retries;
    QObject::connect(&secondLink.commsSetup(), &CommsSetup::openRetrying, [&](int n) { retries << n; });
    secondLink.GetCommsMethod();
    EXPECT_EQ(retries, (QList<int>{1, 2, 3, 4}));
    EXPECT_EQ(messages.texts(), QStringList{kPortInUse});
    EXPECT_FALSE(secondLink.Comm1().isOpen());
    EXPECT_TRUE(secondLink.outbox().isEmpty()); // no announcement

    // The first station keeps its node.
    EXPECT_TRUE(link->Comm1().isOpen());
    ASSERT_TRUE(waitUntil([&] { return link->outbox().isEmpty(); }));
    link->sendRS232(message(6));
    ASSERT_TRUE(waitUntil([&] { return link->outbox().isEmpty(); }));
    EXPECT_EQ(node.countOf(message(6)), 1);
}

TEST_F(SerialLinkTest, BusyPortIsTriedFiveTimesThenReported) {
    QSerialPort other;
    other.setPortName(node.devicePath());
    ASSERT_TRUE(other.open(QIODevice::ReadWrite));
    QList<int> retries;
    QObject::connect(&link->commsSetup(), &CommsSetup::openRetrying, [&](int n) { retries << n; });
    link->GetCommsMethod();
    EXPECT_EQ(retries, (QList<int>{1, 2, 3, 4}));
    EXPECT_EQ(messages.texts(), QStringList{kPortInUse});
    EXPECT_FALSE(link->Comm1().isOpen());
}

// A stop ends the set-up's pauses at once, and the set-up goes no further: a
// port not yet open stays closed, an open one is not greeted (it stays open
// for the shutdown's goodbye).
TEST_F(SerialLinkTest, AStopDuringAPauseOfTheSetUpAbandonsIt) {
    struct Case {
        const char* name;
        // The moment the stop comes: in the first pause, before the port is
        // opened, or in the pause after it has opened.
        bool afterOpen;
    } cases[] = {{"before the port opens", false}, {"after the port opened", true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ProgramStart::clearStopRequest();
        ts->waiter().waitAgain();
        ts->debugLog().Timer1_Timer();
        link = std::make_unique<NetLink>(ts.station());
        link->commsSetup().StationIdentity = QStringLiteral("Harbour Hall1");
        const auto stop = [this] {
            ProgramStart::requestStop();
            ts->waiter().endWaits();
        };
        const qsizetype entriesBefore = ts->monitor().entries().size();
        QMetaObject::Connection opened;
        if (c.afterOpen) {
            opened = QObject::connect(&ts->monitor(), &Monitor::entryAdded, [&](const MonitorEntry& e) {
                // Posted: the set-up goes on into its pause first.
                if (e.Comments.startsWith(QStringLiteral("Initialise Comms")))
                    QTimer::singleShot(0, stop);
            });
        } else {
            QTimer::singleShot(0, stop);
        }
        link->GetCommsMethod();
        QObject::disconnect(opened);

        EXPECT_TRUE(
            ts->debugLog().lines().contains(QStringLiteral("Comms set-up abandoned: Lumaroth is closing")))
            << ts->debugLog().lines().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(link->Comm1().isOpen(), c.afterOpen);
        const QList<MonitorEntry> entries = ts->monitor().entries().mid(entriesBefore);
        EXPECT_EQ(std::count_if(entries.begin(), entries.end(),
                                [](const MonitorEntry& e) {
                                    return e.Comments.startsWith(QStringLiteral("Initialise Comms"));
                                }),
                  c.afterOpen ? 1 : 0);
        // No announcement is queued for the station on its way down.
        EXPECT_TRUE(link->outbox().isEmpty());
        EXPECT_TRUE(link->commsSetup().StartMarker.isEmpty());
        EXPECT_TRUE(messages.shown().isEmpty()) << messages.texts().join(QLatin1Char('|')).toStdString();
    }
    ProgramStart::clearStopRequest();
}

TEST_F(SerialLinkTest, ServerModeHandsOverAndQueuesNothing) {
    ts->config().useTCP = true;
    ts->config().hostname = QStringLiteral("10.0.0.5");
    QStringList entered;
    QList<QByteArray> road;
    link->commsSetup().enterServerMode = [&](const QString& p, const QString& s, const QString&) {
        entered << p << s;
    };
    link->setServerRoad([&](const QByteArray& text) { road << text; });
    QList<bool> method;
    QObject::connect(link.get(), &NetLink::commsMethodChosen, [&](bool server) { method << server; });
    link->GetCommsMethod();
    EXPECT_EQ(entered, (QStringList{QStringLiteral("10.0.0.5"), QString()}));
    EXPECT_EQ(method, QList<bool>{true});
    EXPECT_FALSE(link->Comm1().isOpen());

    link->sendRS232(message(4));
    EXPECT_EQ(road, QList<QByteArray>{message(4)});
    EXPECT_TRUE(link->outbox().isEmpty());
    // The blocked-area rule holds in server mode too.
    ts->tables().DoNotSendAreas[1] = true;
    link->sendRS232(message(5));
    EXPECT_EQ(road.size(), 1);
}

TEST_F(SerialLinkTest, SwitchingToSerialStopsThePollAndHidesTheLampsButKeepsTheSockets) {
    FakeServer server;
    ts->userSettings().setText(QStringLiteral("PrimaryServerPort"), QString::number(server.port()));
    ts->userSettings().setText(QStringLiteral("PrimaryLocalPort"), QString::number(FakeServer::freePort()));
    ts->config().useTCP = true;
    ts->config().hostname = QStringLiteral("127.0.0.1");
    ts->config().LRTCPIPLocalIP = QStringLiteral("127.0.0.1");
    link->GetCommsMethod();
    ASSERT_TRUE(link->serverMode());
    EXPECT_TRUE(ts->timers().PollTimer.isActive());
    EXPECT_TRUE(link->server().primaryLamp().visible && link->server().secondaryLamp().visible);
    EXPECT_EQ(link->server().Winsock1().state(), QAbstractSocket::BoundState);
    // Without a secondary host the second socket is left alone.
    EXPECT_EQ(link->server().Winsock2().state(), QAbstractSocket::UnconnectedState);
    EXPECT_FALSE(link->Comm1().isOpen());

    ts->config().useTCP = false;
    link->GetCommsMethod();
    EXPECT_FALSE(link->serverMode());
    EXPECT_FALSE(ts->timers().PollTimer.isActive());
    EXPECT_FALSE(link->server().primaryLamp().visible || link->server().secondaryLamp().visible);
    EXPECT_TRUE(link->Comm1().isOpen());
    EXPECT_EQ(link->server().Winsock1().state(), QAbstractSocket::BoundState);
    // Messages take the serial road again.
    const int queued = link->outbox().count();
    link->sendRS232(message(7));
    EXPECT_EQ(link->outbox().count(), queued + 1);
}
