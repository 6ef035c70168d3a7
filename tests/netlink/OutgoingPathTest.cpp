#include "SerialLinkFixture.h"

#include "netlink/NetSenders.h"

#include <QRegularExpression>
#include <QSerialPort>
#include <memory>

namespace {

// How many "ERROR ***" entries the monitor holds.
int errorEntries(Station& station) {
    int n = 0;
    for (const MonitorEntry& e : station.monitor().entries())
        n += e.Origin == QLatin1String("ERROR ***") ? 1 : 0;
    return n;
}

} // namespace

// A tick held back by other work is followed by the next one sooner than the
// interval: the head it wrote is not written again until three quarters of an
// interval have passed, so a step's message goes once while its echo is on the
// way. The ticks are placed on the outbox's steady clock, so each is checked
// at the time it stands for, however slow the machine.
TEST_F(SerialLinkTest, ATickSoonAfterALateOneDoesNotWriteTheHeadAgain) {
    openPort();
    node.setEcho(false);
    // Shared with the outbox, which outlives the test's body.
    const auto now = std::make_shared<qint64>(0);
    link->outbox().setSteadyClock([now] { return *now; });
    // What the station has asked its port to write, whether or not the port
    // has passed it on yet.
    qint64 handedOn = 0;
    QObject counting; // ends the count with the test
    QObject::connect(&link->Comm1(), &QSerialPort::bytesWritten, &counting, [&](qint64 n) { handedOn += n; });
    const auto writes = [&] { return (handedOn + link->Comm1().bytesToWrite()) / packet::kPacketSize; };
    const auto tickAt = [&](qint64 at) {
        *now = at;
        link->outbox().RS232outbox_Timer();
        return writes();
    };

    QByteArray expected;
    for (const int rate : {50, 80, 300}) {
        SCOPED_TRACE(rate);
        ts->config().releaserate = rate;
        const int kept = rate - rate / 4;
        const QByteArray head = message(rate);
        link->sendRS232(head);
        const qint64 before = writes();
        const qint64 late = *now + 10 * rate;
        ASSERT_EQ(tickAt(late), before + 1); // the late tick
        // The ticks that catch up with the timer's schedule, up to the last
        // moment before three quarters of an interval.
        for (const qint64 soon : {qint64(0), qint64(1), qint64(rate / 2), qint64(kept - 1)})
            EXPECT_EQ(tickAt(late + soon), before + 1) << soon << " ms after the late tick";
        // Three quarters of an interval on, an unanswered head goes again, and
        // the next write is spaced from that one.
        EXPECT_EQ(tickAt(late + kept), before + 2);
        EXPECT_EQ(tickAt(late + 2 * kept - 1), before + 2);
        EXPECT_EQ(tickAt(late + 2 * kept), before + 3);
        expected += head + head + head;
        ASSERT_TRUE(link->outbox().confirmEcho(head));
    }
    // Those writes are what reached the node.
    ASSERT_TRUE(waitUntil([&] { return node.received().size() >= expected.size(); }));
    EXPECT_EQ(node.received(), expected);
}

TEST_F(SerialLinkTest, HeadRepeatsEveryTickUntilEchoedThenTheNextLeaves) {
    openPort();
    node.setEcho(false);
    ts->clock().setFixed(QDateTime(QDate(2024, 3, 5), QTime(14, 7, 9)));
    const QByteArray a = QByteArray::fromHex("1C0532030001FFAA");
    const QByteArray b = QByteArray::fromHex("1C0500630000FF7D");
    link->sendRS232(a);
    link->sendRS232(b);

    for (int n = 1; n <= 3; ++n) {
        tickAndDeliver();
        ASSERT_TRUE(waitUntil([&] { return node.countOf(a) == n; }));
    }
    EXPECT_EQ(node.countOf(b), 0);
    EXPECT_TRUE(ts->timers().CommsTimeoutTimer.isActive());

    node.send(a);
    ASSERT_TRUE(waitUntil([&] { return link->outbox().count() == 1; }));
    EXPECT_FALSE(ts->timers().CommsTimeoutTimer.isActive());
    EXPECT_TRUE(link->reception().OutboxCleared);
    ASSERT_EQ(link->inbox().count(), 1);
    EXPECT_EQ(link->inbox().lines().constFirst(),
              QStringLiteral("1C 05 32 03 00 01 FF AA  D:2024-03-05 14:07:09O:Comms"));
    EXPECT_EQ(ts->userSettings().text(QStringLiteral("LastMessageIn")),
              QStringLiteral("1C 05 32 03 00 01 FF AA "));
    EXPECT_TRUE(ts->timers().RS232inboxTimer.isActive());

    tickAndDeliver();
    ASSERT_TRUE(waitUntil([&] { return node.countOf(b) == 1; }));
    EXPECT_EQ(node.countOf(a), 3);
}

TEST_F(SerialLinkTest, AtTheReleaseRateAnEchoingNodeGetsEveryMessageInOrder) {
    openPort();
    emit ts->config().releaserateChanged(50);
    EXPECT_EQ(ts->timers().RS232outboxTimer.interval(), 50);
    QList<QByteArray> sent;
    for (int i = 0; i < 6; ++i) {
        sent << message(i);
        link->sendRS232(message(i));
    }
    ASSERT_TRUE(waitUntil([&] { return link->outbox().isEmpty(); }, 10000));
    EXPECT_EQ(folded(node.chunks()), sent);
    // Every echoed byte reaches the inbox once (a head written twice by a
    // held-up station may come back as one chunk of both echoes).
    qsizetype echoed = 0;
    for (const QByteArray& chunk : node.chunks())
        echoed += chunk.size();
    qsizetype captured = 0;
    for (const QString& line : link->inbox().lines())
        captured += line.section(QStringLiteral(" D:"), 0, 0).split(u' ', Qt::SkipEmptyParts).size();
    EXPECT_EQ(captured, echoed);
    // The first tick that finds the queue empty switches the timer off.
    ASSERT_TRUE(waitUntil([&] { return !ts->timers().RS232outboxTimer.isActive(); }));
}

TEST_F(SerialLinkTest, BlockedAreaLeavesOneWarningAndNothingOnTheWire) {
    openPort();
    ts->clock().setFixed(QDateTime(QDate(2024, 3, 5), QTime(9, 0, 0)));
    ts->tables().DoNotSendAreas[7] = true;
    const int before = int(ts->monitor().entries().size());

    link->sendRS232(packet::make(0x1C, 7, 0x32, 0x00, 0x00, 0x00, 0xFF));
    ASSERT_EQ(ts->monitor().entries().size(), before + 1);
    const MonitorEntry e = ts->monitor().entries().constLast();
    EXPECT_EQ(e.Origin, QStringLiteral("Warning **"));
    EXPECT_EQ(e.Comments, QStringLiteral("You do not have permission to this Area"));
    EXPECT_EQ(e.Area, QStringLiteral(" 7"));
    EXPECT_EQ(e.Preset, QStringLiteral("96"));
    EXPECT_EQ(e.TimeDateStamp, QStringLiteral("2024-03-05 09:00:00"));
    EXPECT_TRUE(e.Hexstring.isEmpty() && e.Macro.isEmpty() && e.Channel.isEmpty() &&
                e.ChannelLevel.isEmpty());
    EXPECT_TRUE(link->outbox().isEmpty());
    tick();
    spinFor(100);
    EXPECT_TRUE(node.received().isEmpty());

    // The same area byte behind a device sync byte is no area message.
    const QByteArray device = packet::make(0x5C, 7, 0x00, 0x00, 0x00, 0x00, 0x00);
    link->sendRS232(device);
    tickAndDeliver();
    EXPECT_EQ(node.received(), device);
    EXPECT_EQ(ts->monitor().entries().size(), before + 1);
}

TEST_F(SerialLinkTest, OverflowDropsTheOldestHalfOnlyAbove500) {
    struct Case {
        int queued;
        bool overflow;
        int left;
        int headIndex;
    } cases[] = {{500, false, 500, 0}, {501, true, 251, 250}, {760, true, 510, 250}};
    node.setEcho(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.queued);
        link = std::make_unique<NetLink>(ts.station());
        openPort();
        node.clearReceived();
        for (int i = 0; i < c.queued; ++i)
            link->outbox().append(message(i));
        messages.clear();
        const int before = errorEntries(ts.station());
        tickAndDeliver();
        EXPECT_EQ(messages.texts().count(kOverflow), c.overflow ? 1 : 0);
        EXPECT_EQ(errorEntries(ts.station()) - before, c.overflow ? 1 : 0);
        if (c.overflow) {
            EXPECT_EQ(messages.shown().constLast().icon, QMessageBox::Critical);
            // The box tells of the loss; it must not hold the queue.
            EXPECT_FALSE(messages.shown().constLast().waits);
            EXPECT_TRUE(link->outbox().overflowBoxUp());
        }
        EXPECT_EQ(link->outbox().count(), c.left);
        ASSERT_TRUE(waitUntil([&] { return node.received().size() >= 8; }));
        EXPECT_EQ(node.received(), message(c.headIndex));
        messages.closeNotices();
    }
}

// Nobody may be at the screen: while the overflow box is up the release-rate
// timer goes on, the queue drains in order, and a further overflow adds its
// monitor entry but no second box until the first is closed.
TEST_F(SerialLinkTest, WhileTheOverflowBoxIsUpTheQueueKeepsDraining) {
    openPort();
    // A box that waited would stay up for seconds, as with an absent operator.
    messages.setAnswerAfter(3000);
    for (int i = 0; i < 520; ++i)
        link->outbox().append(message(i));
    emit ts->config().releaserateChanged(10);
    ASSERT_TRUE(waitUntil([&] { return messages.contains(kOverflow); }, 10000));
    // The first tick dropped the 250 oldest; all the node got came after it.
    const auto sent = [&] { return messagesIn(node.received()); };
    ASSERT_TRUE(waitUntil([&] { return messages.openCount() == 1 && sent().size() >= 20; }, 10000))
        << "open boxes " << messages.openCount() << ", messages since the overflow " << sent().size();
    const QList<QByteArray> since = sent();
    for (int i = 0; i < 20; ++i)
        EXPECT_EQ(since.at(i), message(250 + i)) << i;

    // Just over the limit, whatever has drained meanwhile, even once the head
    // on the wire is echoed before the next tick: that tick's drop brings the
    // queue back under it, so each overflow is one entry.
    const auto overflowOnce = [&](int firstIndex) {
        const int more = CommsOutbox::kOverflowLimit + 2 - link->outbox().count();
        for (int i = 0; i < more; ++i)
            link->outbox().append(message(firstIndex + i));
    };

    // Another overflow while the box is still up.
    const int entries = errorEntries(ts.station());
    overflowOnce(1000);
    ASSERT_TRUE(waitUntil([&] { return errorEntries(ts.station()) == entries + 1; }, 10000));
    EXPECT_EQ(messages.texts().count(kOverflow), 1);
    EXPECT_TRUE(link->outbox().overflowBoxUp());

    // Closed, the box comes again with the next overflow.
    messages.closeNotices();
    EXPECT_FALSE(link->outbox().overflowBoxUp());
    overflowOnce(2000);
    ASSERT_TRUE(waitUntil([&] { return errorEntries(ts.station()) == entries + 2; }, 10000));
    EXPECT_EQ(messages.texts().count(kOverflow), 2);
    const MonitorEntry e = ts->monitor().entries().constLast();
    EXPECT_EQ(e.Comments, kOverflow);
}

// The echo time-out counts from the first tick that finds the queue waiting,
// not from the latest: a head repeated at the release rate without an echo
// must still run it out.
TEST_F(SerialLinkTest, EchoTimeoutKeepsItsPhaseWhileTheHeadRepeats) {
    openPort();
    node.setEcho(false);
    ts->timers().CommsTimeoutTimer.setInterval(300);
    emit ts->config().releaserateChanged(50);
    link->reception().OutboxCleared = true;
    link->sendRS232(message(1));
    ASSERT_TRUE(waitUntil([&] { return !link->reception().OutboxCleared; }, 3000))
        << "written " << node.countOf(message(1)) << " times";
    EXPECT_GE(node.countOf(message(1)), 3);
}

TEST_F(SerialLinkTest, EmptyQueueTickShowsZeroAndStopsTheTimer) {
    QList<int> shown;
    QObject::connect(link.get(), &NetLink::queueLengthShown, [&](int n) { shown << n; });
    link->sendRS232(message(1));
    EXPECT_TRUE(ts->timers().RS232outboxTimer.isActive());
    tick(); // port closed: the write fails silently and the head stays
    EXPECT_EQ(link->outbox().count(), 1);
    link->outbox().confirmEcho(message(1));
    tick();
    EXPECT_EQ(shown, (QList<int>{1, 0}));
    EXPECT_FALSE(ts->timers().RS232outboxTimer.isActive());
}

TEST_F(SerialLinkTest, NothingIsWrittenWhileACaptureRuns) {
    openPort();
    node.setEcho(false);
    link->sendRS232(message(1));
    link->reception().ReceivingFromPort = true;
    tick();
    spinFor(100);
    EXPECT_TRUE(node.received().isEmpty());
    link->reception().ReceivingFromPort = false;
    tickAndDeliver();
    EXPECT_EQ(node.received(), message(1));
}

TEST_F(SerialLinkTest, ReenteredTickOnlyClearsTheBusyFlag) {
    openPort();
    node.setEcho(false);
    link->sendRS232(message(1));
    link->outbox().OutboxBusy = true;
    tick();
    EXPECT_FALSE(link->outbox().OutboxBusy);
    spinFor(50);
    EXPECT_TRUE(node.received().isEmpty());
    tickAndDeliver();
    EXPECT_EQ(node.received(), message(1));
}

TEST_F(SerialLinkTest, RedirectorModeTakesEachWriteAsItsOwnEcho) {
    openPort();
    node.setEcho(false);
    ts->config().UseComPortRedirector = true;
    for (int i = 0; i < 3; ++i)
        link->sendRS232(message(i));
    for (int i = 0; i < 3; ++i) {
        tickAndDeliver();
        EXPECT_EQ(link->outbox().count(), 2 - i);
    }
    ASSERT_TRUE(waitUntil([&] { return node.received().size() == 24; }));
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(node.countOf(message(i)), 1);
    ASSERT_EQ(link->inbox().count(), 3);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(
            link->inbox().lines().at(i).startsWith(packet::RS232HexText(message(i)) + QStringLiteral(" D:")));
        EXPECT_TRUE(link->inbox().lines().at(i).endsWith(QStringLiteral("O:Comms")));
    }
}

TEST_F(SerialLinkTest, BuildersPutTheirBytesOnTheWire) {
    openPort();
    GoAreaPreset(*link, 5, 12);
    AskforCurrentPreset(*link, 5);
    tickAndDeliver();
    ASSERT_TRUE(waitUntil([&] { return link->outbox().count() == 1; }));
    tickAndDeliver();
    ASSERT_TRUE(waitUntil([&] { return link->outbox().isEmpty(); }));
    EXPECT_EQ(node.received(), QByteArray::fromHex("1C0532030001FFAA1C0500630000FF7D"));
}
