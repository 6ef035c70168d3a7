#include "SerialLinkFixture.h"

namespace {

QStringList hexOfLines(const QStringList& lines) {
    QStringList out;
    for (const QString& line : lines)
        out << line.section(QStringLiteral(" D:"), 0, 0);
    return out;
}

} // namespace

TEST_F(SerialLinkTest, EchoMergedWithAReplyConfirmsNothing) {
    openPort();
    node.setEcho(false);
    const QByteArray head = message(1);
    const QByteArray reply = message(2);
    link->sendRS232(head);
    tickAndDeliver();
    node.send(head + reply);
    ASSERT_TRUE(waitUntil([&] { return link->inbox().count() == 1; }));
    // One line with both messages' 16 groups; the decoder splits it later.
    EXPECT_EQ(hexOfLines(link->inbox().lines()), QStringList{packet::RS232HexText(head + reply)});
    EXPECT_EQ(link->outbox().count(), 1);
    node.clearReceived();
    tickAndDeliver();
    EXPECT_EQ(node.received(), head);
}

TEST_F(SerialLinkTest, ChunksBecomeLinesAsTheyArrive) {
    openPort();
    node.send(QByteArray("\x41", 1));
    ASSERT_TRUE(waitUntil([&] { return link->inbox().count() == 1; }));
    EXPECT_TRUE(link->inbox().lines().constFirst().startsWith(QStringLiteral("41  D:")));
    EXPECT_TRUE(link->reception().PCNodeSeen);
    EXPECT_FALSE(link->reception().OutboxCleared); // an empty queue confirms nothing

    // Without USB framing a message split by a pause forms two lines.
    const QByteArray m = message(3);
    node.sendPaced(m, 4, 80);
    ASSERT_TRUE(waitUntil([&] { return link->inbox().count() == 3; }));
    EXPECT_EQ(hexOfLines(link->inbox().lines().mid(1)),
              (QStringList{packet::RS232HexText(m.left(4)), packet::RS232HexText(m.mid(4))}));
    // Every capture switches the outbox timer on again.
    EXPECT_TRUE(ts->timers().RS232outboxTimer.isActive());
}

TEST_F(SerialLinkTest, UsbGapJoinsBytesArrivingCloserThanTheGap) {
    openPort();
    node.setEcho(false);
    ts->config().USB = true;
    ts->timers().USBDelayTimer.setInterval(25);
    const QByteArray head = message(9);
    link->sendRS232(head);
    tickAndDeliver();

    // The echo trickles in a byte every 10 ms: one chunk, which confirms the head.
    node.sendPaced(head, 1, 10);
    ASSERT_TRUE(waitUntil([&] { return link->inbox().count() >= 1 && node.pacingDone(); }));
    spinFor(60);
    EXPECT_EQ(hexOfLines(link->inbox().lines()), QStringList{packet::RS232HexText(head)});
    EXPECT_TRUE(link->outbox().isEmpty());
    EXPECT_FALSE(ts->timers().USBDelayTimer.isActive());

    // A pause longer than the gap ends the chunk.
    node.sendPaced(QByteArray("\x01\x02", 2), 1, 120);
    ASSERT_TRUE(waitUntil([&] { return link->inbox().count() == 3; }));
    EXPECT_EQ(hexOfLines(link->inbox().lines().mid(1)),
              (QStringList{QStringLiteral("01 "), QStringLiteral("02 ")}));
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
    emit link->Comm1().errorOccurred(QSerialPort::ReadError);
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
