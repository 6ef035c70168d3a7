#include "SerialLinkFixture.h"

#include "netlink/InboxDecoder.h"
#include "netlink/NetworkScans.h"

namespace {

QStringList hexOfLines(const QStringList& lines) {
    QStringList out;
    for (const QString& line : lines)
        out << line.section(QStringLiteral(" D:"), 0, 0);
    return out;
}

// Monitor entries the decoder wrote for `message`.
int decodedCount(Station& station, const QByteArray& message) {
    const QString hex = packet::RS232HexText(message).trimmed();
    int n = 0;
    for (const MonitorEntry& e : station.monitor().entries())
        n += e.Origin == QLatin1String("Comms") && e.Hexstring == hex;
    return n;
}

QByteArray levelReport(int area, int channel, int level) {
    return packet::make(0x1C, quint8(area), quint8(channel - 1), 0x60, quint8(level), 0, 0);
}

} // namespace

// The serial link with the inbox decoder running on its own timer.
class SerialDecodingTest : public SerialLinkTest {
protected:
    void SetUp() override {
        SerialLinkTest::SetUp();
        scans = std::make_unique<NetworkScans>(ts.station(), *link);
        decoder = std::make_unique<InboxDecoder>(ts.station(), *link, *scans);
    }
    void TearDown() override {
        decoder.reset();
        scans.reset();
        SerialLinkTest::TearDown();
    }
    // A node whose every write reaches the station in two reads: the second
    // half follows 1 ms after the first, or as soon as the station has read
    // the first. The line runs at 1200 baud, whose quiet gap of 25 ms leaves
    // the second half room to cross a loaded machine's pseudo-terminal (at
    // 9600 baud the gap is 3 ms, see the table below).
    void openSplittingNode() {
        openPort();
        ts->timers().USBDelayTimer.setInterval(25);
        link->Comm1().setBaudRate(1200);
        ASSERT_EQ(link->reception().quietGapMs(), 25);
        node.setSplitWrites(1);
        QObject::connect(&link->Comm1(), &QSerialPort::readyRead, &node, [this] { node.sendNextPieceNow(); });
    }
    std::unique_ptr<NetworkScans> scans;
    std::unique_ptr<InboxDecoder> decoder;
};

TEST_F(SerialDecodingTest, EchoAndReplyReadInPiecesFormOneLineEach) {
    openSplittingNode();
    const QByteArray head = message(1);
    const QByteArray reply = levelReport(3, 5, 0x80);
    link->sendRS232(head);
    tickAndDeliver();
    ASSERT_TRUE(waitUntil([&] { return link->outbox().isEmpty(); }, 2000)) << "the echo confirmed nothing";
    EXPECT_TRUE(link->reception().OutboxCleared);

    node.send(reply);
    ASSERT_TRUE(waitUntil([&] { return ts->tables().ChannelLevel(3, 5) == 0x80; }));
    ASSERT_TRUE(waitUntil([&] { return link->inbox().isEmpty(); }));
    EXPECT_EQ(decodedCount(ts.station(), head), 1);
    EXPECT_EQ(decodedCount(ts.station(), reply), 1);
    // The confirmed head is not written again.
    tick();
    spinFor(50);
    EXPECT_EQ(node.countOf(head), 1);
}

TEST_F(SerialDecodingTest, ANodeThatSplitsEveryMessageGetsEachOnceAndEachIsDecodedOnce) {
    openSplittingNode();
    // A head is written again when its echo is later than a tick, as it should be: the
    // rate leaves room for a loaded machine.
    emit ts->config().releaserateChanged(200);
    QList<QByteArray> sent;
    for (int i = 0; i < 8; ++i) {
        sent << message(i);
        link->sendRS232(message(i));
    }
    // Devices answer in pieces too, between the station's messages.
    const QString echoOf3 = packet::RS232HexText(message(3)) + QStringLiteral(" D:");
    QObject::connect(&link->inbox(), &RS232Inbox::lineAdded, &node, [&](const QString& line) {
        if (line.startsWith(echoOf3))
            node.send(levelReport(4, 2, 0x40));
    });
    ASSERT_TRUE(waitUntil([&] { return link->outbox().isEmpty(); }, 10000));
    ASSERT_TRUE(
        waitUntil([&] { return link->inbox().isEmpty() && ts->tables().ChannelLevel(4, 2) == 0x40; }));
    for (const QByteArray& m : sent) {
        EXPECT_EQ(node.countOf(m), 1) << m.toHex().constData();
        EXPECT_EQ(decodedCount(ts.station(), m), 1) << m.toHex().constData();
    }
    EXPECT_EQ(decodedCount(ts.station(), levelReport(4, 2, 0x40)), 1);
}

// A device that answers faster than the gap that ends a chunk: its answer joins
// the echo. Each request must still go out once, in serial and in USB mode.
TEST_F(SerialDecodingTest, RequestsAnsweredInsideTheEchosChunkLeaveOnce) {
    openPort();
    node.setEcho(false);
    emit ts->config().releaserateChanged(50);
    node.setOnReceived([this](const QByteArray& chunk) {
        for (qsizetype k = 0; k + 8 <= chunk.size(); k += 8) {
            const QByteArray m = chunk.mid(k, 8);
            node.send(m + levelReport(2, quint8(m[2]) + 1, quint8(m[2]) + 0x10));
        }
    });
    for (const bool usb : {false, true}) {
        SCOPED_TRACE(usb ? "USB" : "serial");
        ts->config().USB = usb;
        ts->timers().USBDelayTimer.setInterval(25);
        node.clearReceived();
        QList<QByteArray> sent;
        for (int i = 0; i < 4; ++i) {
            sent << packet::make(0x1C, 2, quint8(i + (usb ? 4 : 0)), 0x61, 0, 0, 0xFF);
            link->sendRS232(sent.constLast());
        }
        ASSERT_TRUE(waitUntil([&] { return link->outbox().isEmpty(); }, 10000));
        ASSERT_TRUE(waitUntil([&] { return link->inbox().isEmpty(); }));
        for (const QByteArray& m : sent) {
            EXPECT_EQ(node.countOf(m), 1) << m.toHex().constData();
            const int channel = quint8(m[2]) + 1;
            EXPECT_EQ(ts->tables().ChannelLevel(2, channel), quint8(m[2]) + 0x10) << channel;
        }
    }
}

TEST_F(SerialLinkTest, NothingIsWrittenWhileAChunkIsBeingGathered) {
    openPort();
    node.setEcho(false);
    ts->config().USB = true;
    QTimer& gap = ts->timers().USBDelayTimer;
    gap.setInterval(3600000); // the line never goes quiet until the test says so
    const QByteArray head = message(2);
    link->sendRS232(head);
    tickAndDeliver();
    node.clearReceived();

    node.send(head.left(5));
    ASSERT_TRUE(waitUntil([&] { return link->Comm1().bytesAvailable() == 5; }));
    EXPECT_TRUE(link->reception().chunkPending());
    EXPECT_FALSE(link->reception().ReceivingFromPort); // true only while a chunk is captured
    // The bytes may be the head's echo: writing the head again would be a duplicate.
    tick();
    spinFor(50);
    EXPECT_TRUE(node.received().isEmpty());

    node.send(head.mid(5));
    ASSERT_TRUE(waitUntil([&] { return link->Comm1().bytesAvailable() == 8; }));
    link->reception().USBDelayTimer_Timer();
    EXPECT_FALSE(link->reception().chunkPending());
    EXPECT_TRUE(link->outbox().isEmpty());
}

TEST_F(SerialLinkTest, QuietGapIsThreeCharacterTimesAndNeverAboveTheUsbGap) {
    struct Case {
        int baud;
        QSerialPort::Parity parity;
        QSerialPort::StopBits stop;
        int ms;
    } cases[] = {
        {9600, QSerialPort::NoParity, QSerialPort::OneStop, 3},
        {9600, QSerialPort::EvenParity, QSerialPort::TwoStop, 4},
        {115200, QSerialPort::NoParity, QSerialPort::OneStop, 1},
        {300, QSerialPort::NoParity, QSerialPort::OneStop, 25}, // 100 ms of characters, cut to the USB gap
    };
    ts->timers().USBDelayTimer.setInterval(25);
    for (const Case& c : cases) {
        link->Comm1().setBaudRate(c.baud);
        link->Comm1().setParity(c.parity);
        link->Comm1().setStopBits(c.stop);
        EXPECT_EQ(link->reception().quietGapMs(), c.ms) << c.baud;
    }
}

TEST_F(SerialLinkTest, LongStreamsGiveLinesOfAtMost64Bytes) {
    QByteArray stream;
    for (int i = 0; i < 1000; ++i)
        stream += message(i);
    struct Case {
        const char* name;
        bool usb;
    } cases[] = {{"serial", false}, {"usb, a line that never goes quiet", true}};
    node.setEcho(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        link = std::make_unique<NetLink>(ts.station());
        openPort();
        ts->config().USB = c.usb;
        ts->timers().USBDelayTimer.setInterval(3600000);
        node.send(stream + QByteArray("\x1C\x01\x02", 3));

        // In either mode every 64 bytes are taken without waiting for the line to go quiet.
        ASSERT_TRUE(waitUntil([&] { return link->inbox().count() >= int(stream.size()) / 64; }));
        if (c.usb) {
            spinFor(50);
            EXPECT_EQ(link->inbox().count(), int(stream.size()) / 64); // the 3 last bytes wait for the gap
            EXPECT_TRUE(link->reception().chunkPending());
            link->reception().USBDelayTimer_Timer();
        }
        ASSERT_TRUE(waitUntil([&] { return !link->reception().chunkPending(); }));
        QString all;
        for (const QString& hex : hexOfLines(link->inbox().lines())) {
            EXPECT_LE(hex.size(), 64 * 3);
            all += hex;
        }
        EXPECT_EQ(all, packet::RS232HexText(stream + QByteArray("\x1C\x01\x02", 3)));
        EXPECT_EQ(ts->userSettings().text(QStringLiteral("LastMessageIn")),
                  hexOfLines(link->inbox().lines()).constLast());
        while (!link->inbox().isEmpty())
            link->inbox().takeFirst();
    }

    // A long chunk handed over by other roads keeps only its last 64 bytes' text in the settings.
    link->ProcessIncomingRS232(stream);
    EXPECT_EQ(ts->userSettings().text(QStringLiteral("LastMessageIn")),
              packet::RS232HexText(stream.right(64)));
}

TEST_F(SerialLinkTest, AnEchoSharingItsChunkConfirmsTheHeadOnlyAsAWholeMessage) {
    openPort();
    node.setEcho(false);
    const QByteArray head = message(1);
    const QByteArray reply = levelReport(1, 2, 0x80);
    struct Case {
        const char* name;
        QByteArray chunk;
        bool confirms;
    };
    const Case cases[] = {
        {"echo, then a reply", head + reply, true},
        {"a reply, then the echo", reply + head, true},
        {"a stray byte, then the echo", QByteArray("\x41", 1) + head, true},
        {"both echoes of a head written twice", head + head, true},
        {"the echo's first half with a reply", head.left(4) + reply, false},
        {"the echo's bytes across two messages", reply.right(4) + head.left(4), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int before = link->inbox().count();
        if (link->outbox().isEmpty())
            link->sendRS232(head);
        node.clearReceived();
        tickAndDeliver();
        node.send(c.chunk);
        ASSERT_TRUE(waitUntil([&] { return link->inbox().count() == before + 1; }));
        // The whole chunk is one line either way; the decoder splits it later.
        EXPECT_EQ(hexOfLines(link->inbox().lines().mid(before)), QStringList{packet::RS232HexText(c.chunk)});
        EXPECT_EQ(link->outbox().isEmpty(), c.confirms);
    }
}

TEST_F(SerialLinkTest, ChunksBecomeLinesAsTheyArrive) {
    openPort();
    node.send(QByteArray("\x41", 1));
    ASSERT_TRUE(waitUntil([&] { return link->inbox().count() == 1; }));
    EXPECT_TRUE(link->inbox().lines().constFirst().startsWith(QStringLiteral("41  D:")));
    EXPECT_TRUE(link->reception().PCNodeSeen);
    EXPECT_FALSE(link->reception().OutboxCleared); // an empty queue confirms nothing

    // A pause longer than the quiet gap ends a chunk: a message split by one forms two lines.
    const QByteArray m = message(3);
    node.sendPaced(m, 4, 80);
    ASSERT_TRUE(waitUntil([&] { return link->inbox().count() == 3; }));
    EXPECT_EQ(hexOfLines(link->inbox().lines().mid(1)),
              (QStringList{packet::RS232HexText(m.left(4)), packet::RS232HexText(m.mid(4))}));
    // Every capture switches the outbox timer on again.
    EXPECT_TRUE(ts->timers().RS232outboxTimer.isActive());
}

// Whether bytes are closer than the gap is the gap timer's to say, not the
// machine's pace: the test holds the gap open while bytes arrive one by one,
// and lets it pass where it wants a pause, so no load can stretch a pace
// past the gap or fire the gap between bytes meant to join.
TEST_F(SerialLinkTest, UsbGapJoinsBytesArrivingCloserThanTheGap) {
    openPort();
    node.setEcho(false);
    ts->config().USB = true;
    QTimer& gap = ts->timers().USBDelayTimer;
    gap.setInterval(3600000); // the test says when the gap has passed
    const QByteArray head = message(9);
    link->sendRS232(head);
    tickAndDeliver();
    ts->timers().RS232outboxTimer.stop();

    // The echo trickles in a byte at a time, each before the gap has passed:
    // each read holds the gap open and nothing is taken.
    for (qsizetype i = 0; i < head.size(); ++i) {
        SCOPED_TRACE(i);
        ASSERT_TRUE(node.send(head.mid(i, 1)));
        ASSERT_TRUE(waitUntil([&] { return link->Comm1().bytesAvailable() == i + 1; }));
        EXPECT_TRUE(gap.isActive());
        EXPECT_EQ(link->inbox().count(), 0);
        EXPECT_FALSE(link->outbox().isEmpty());
    }
    // The gap passes: one chunk, which confirms the head.
    link->reception().USBDelayTimer_Timer();
    EXPECT_EQ(hexOfLines(link->inbox().lines()), QStringList{packet::RS232HexText(head)});
    EXPECT_TRUE(link->outbox().isEmpty());
    EXPECT_FALSE(gap.isActive());

    // The gap's own timer: a pause it sees pass ends the chunk. Each byte is
    // sent once the one before has been taken, however late the timer fires.
    gap.setInterval(25);
    for (const char byte : {'\x01', '\x02'}) {
        const int before = link->inbox().count();
        ASSERT_TRUE(node.send(QByteArray(1, byte)));
        ASSERT_TRUE(waitUntil([&] { return link->inbox().count() == before + 1; }));
    }
    EXPECT_EQ(hexOfLines(link->inbox().lines().mid(1)),
              (QStringList{QStringLiteral("01 "), QStringLiteral("02 ")}));
    EXPECT_FALSE(gap.isActive());
}

TEST_F(SerialLinkTest, UsbGapTickLeavingBytesWaitingRearmsTheGap) {
    openPort();
    ts->config().USB = true;
    QTimer& gap = ts->timers().USBDelayTimer;
    gap.setInterval(3600000); // the test fires the gap by hand
    node.send(QByteArray("\x1C\x05", 2));
    ASSERT_TRUE(waitUntil([&] { return link->Comm1().bytesAvailable() == 2 && gap.isActive(); }));

    // An event after the receive: the gap tick reads nothing, and since the
    // bytes still wait it takes them one interval later.
    emit link->Comm1().errorOccurred(QSerialPort::TimeoutError);
    gap.stop();
    ts->timers().RS232outboxTimer.stop();
    link->reception().USBDelayTimer_Timer();
    EXPECT_EQ(link->inbox().count(), 0);
    EXPECT_TRUE(gap.isActive());
    EXPECT_FALSE(link->reception().ReceivingFromPort);
    EXPECT_TRUE(ts->timers().RS232outboxTimer.isActive());

    // The next receive event makes the waiting bytes part of one chunk.
    node.send(QByteArray("\x00", 1));
    ASSERT_TRUE(waitUntil([&] { return link->Comm1().bytesAvailable() == 3; }));
    link->reception().USBDelayTimer_Timer();
    EXPECT_EQ(hexOfLines(link->inbox().lines()), QStringList{QStringLiteral("1C 05 00 ")});
    EXPECT_FALSE(gap.isActive());
}

TEST_F(SerialLinkTest, UsbTickReadsNothingBeforeAReceiveEvent) {
    ts->config().USB = true;
    link->reception().USBDelayTimer_Timer();
    EXPECT_EQ(link->inbox().count(), 0);
    EXPECT_FALSE(ts->timers().USBDelayTimer.isActive());
}

TEST_F(SerialLinkTest, PcNodeStatusBlinksWithTheLinkState) {
    QStringList shown;
    QObject::connect(link.get(), &NetLink::pcNodeStatusChanged, [&](const QString& t) { shown << t; });
    SerialReception& r = link->reception();
    struct Step {
        bool seen, cleared;
        QString text; // of the lit phase; the dark phase is always empty
    } steps[] = {
        {false, false, SerialReception::kNodeNotConnected},
        {true, false, SerialReception::kOutboxNotCleared},
        {true, true, QString()},
    };
    for (const Step& s : steps) {
        r.PCNodeSeen = s.seen;
        r.OutboxCleared = s.cleared;
        r.CheckforPCNodeTimer_Timer();
        EXPECT_EQ(r.pcNodeStatus(), QString());
        r.CheckforPCNodeTimer_Timer();
        EXPECT_EQ(r.pcNodeStatus(), s.text);
    }
    EXPECT_EQ(shown, (QStringList{SerialReception::kNodeNotConnected, QString(),
                                  SerialReception::kOutboxNotCleared, QString()}));

    // The timeout marks the outbox as not cleared.
    r.CommsTimeoutTimer_Timer();
    EXPECT_FALSE(r.OutboxCleared);
}

// A pause inside a message, longer than the quiet gap, cuts it into two chunks
// and so two lines. Pieces that together form a message are decoded as it, once;
// pieces that do not are each decoded as they came.
TEST_F(SerialDecodingTest, PiecesOfAMessageCutByAPauseAreDecodedOnceAsIt) {
    openPort();
    node.setEcho(false);
    const QByteArray select = packet::make(0x1C, 5, 0x32, 0x03, 0, 1, 0xFF); // area 5 to preset 12
    const QByteArray report = levelReport(3, 5, 0x80);
    const QByteArray noise = QByteArray::fromHex("9999999999");
    struct Case {
        const char* name;
        QList<QByteArray> pieces;
        QList<QByteArray> decoded; // the hex texts the monitor shows, in order
        bool selected;             // area 5 went to preset 12
    };
    const Case cases[] = {
        {"two pieces", {select.left(3), select.mid(3)}, {select}, true},
        {"three pieces", {select.left(2), select.mid(2, 3), select.mid(5)}, {select}, true},
        {"a piece and the rest with the next message",
         {select.left(4), select.mid(4) + report},
         {select, report},
         true},
        {"garbage halves", {select.left(3), noise}, {select.left(3), noise}, false},
        {"half a message, then another whole", {select.left(3), report}, {select.left(3), report}, false},
        {"half a message alone", {select.left(5)}, {select.left(5)}, false},
    };
    int lines = 0;
    QObject::connect(&link->inbox(), &RS232Inbox::lineAdded, &node, [&] { ++lines; });
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ts->monitor().clear();
        ts->tables().AreaPreset[5] = 0;
        // Each piece is sent once the one before has become a line of its own.
        for (const QByteArray& piece : c.pieces) {
            const int before = lines;
            node.send(piece);
            ASSERT_TRUE(waitUntil([&] { return lines == before + 1; }));
        }
        ASSERT_TRUE(
            waitUntil([&] { return link->inbox().isEmpty() && !ts->timers().RS232inboxTimer.isActive(); }));
        QStringList shown;
        for (const MonitorEntry& e : ts->monitor().entries())
            if (e.Origin == QLatin1String("Comms"))
                shown << e.Hexstring;
        QStringList expected;
        for (const QByteArray& m : c.decoded)
            expected << packet::RS232HexText(m).trimmed();
        EXPECT_EQ(shown, expected);
        EXPECT_EQ(ts->tables().AreaPreset[5], c.selected ? 12 : 0);
    }
}

// The head's echo cut in two by a pause confirms the head; while its first
// piece waits for the rest the head is not written again.
TEST_F(SerialDecodingTest, AnEchoInTwoPiecesConfirmsTheHead) {
    openPort();
    node.setEcho(false);
    const QByteArray head = message(5);
    int lines = 0;
    QObject::connect(&link->inbox(), &RS232Inbox::lineAdded, &node, [&] { ++lines; });
    link->sendRS232(head);
    link->sendRS232(message(6));
    tickAndDeliver();
    node.clearReceived();

    node.send(head.left(3));
    ASSERT_TRUE(waitUntil([&] { return lines == 1; }));
    EXPECT_FALSE(link->reception().chunkPending());
    tick();
    spinFor(30);
    EXPECT_TRUE(node.received().isEmpty()) << "the head was written again before the rest of its echo";

    node.send(head.mid(3));
    ASSERT_TRUE(waitUntil([&] { return lines == 2; }));
    EXPECT_EQ(link->outbox().CommsOutputbox(), QList<QByteArray>{message(6)});
    EXPECT_TRUE(link->reception().OutboxCleared);
    ASSERT_TRUE(waitUntil([&] { return decodedCount(ts.station(), head) == 1; }));

    // The next head goes out at the next tick; a piece that is no echo of it holds nothing up.
    tickAndDeliver();
    EXPECT_EQ(node.received(), message(6));
    node.send(QByteArray::fromHex("99"));
    ASSERT_TRUE(waitUntil([&] { return lines == 3; }));
    node.clearReceived();
    tickAndDeliver();
    EXPECT_EQ(node.received(), message(6));
}

// The whole road on its own timers, with a node whose every echo reaches the
// station in two pieces, the second 20 ms after the first: each message is
// confirmed by its echo and each echo decoded once.
TEST_F(SerialDecodingTest, EchoesCutByAPauseKeepTheQueueMoving) {
    openPort();
    ASSERT_LT(link->reception().quietGapMs(), 20);
    node.setSplitWrites(20);
    emit ts->config().releaserateChanged(50);
    QList<QByteArray> sent;
    for (int i = 0; i < 4; ++i) {
        sent << message(10 + i);
        link->sendRS232(sent.constLast());
    }
    ASSERT_TRUE(waitUntil([&] { return link->outbox().isEmpty(); }, 10000)) << "the echoes confirmed nothing";
    ASSERT_TRUE(
        waitUntil([&] { return link->inbox().isEmpty() && !ts->timers().RS232inboxTimer.isActive(); }));
    for (const QByteArray& m : sent) {
        EXPECT_GE(node.countOf(m), 1) << m.toHex().constData();
        // Every echo heard is one message decoded.
        EXPECT_EQ(decodedCount(ts.station(), m), node.countOf(m)) << m.toHex().constData();
    }
}
