#include "SerialLinkFixture.h"

#include "netlink/InboxDecoder.h"
#include "netlink/NetworkScans.h"

namespace {

constexpr ScriptAsking::Run kScript = 7;

QByteArray eventMessage(int i) {
    return packet::make(0x1C, 60, quint8(i), 0x00, 0, 0, 0xFF);
}

QStringList said(Station& station, const QString& start) {
    QStringList out;
    for (const MonitorEntry& e : station.monitor().entries())
        if (e.Comments.startsWith(start))
            out << e.Comments;
    return out;
}

} // namespace

// The askers of the outbox take turns on the wire: an event's messages queued
// behind a script's backlog go out one after each of the script's, not after
// all of them. On the real timer, with a node that echoes.
TEST_F(SerialLinkTest, TheOutboxServesEachAskerInTurnOnTheWire) {
    openPort();
    {
        const ScriptAsking::Call call(ts->scriptAsking(), kScript);
        for (int i = 0; i < 200; ++i)
            link->sendRS232(message(i));
    }
    for (int i = 0; i < 3; ++i)
        link->sendRS232(eventMessage(i));
    const QList<QByteArray> expected{message(0), eventMessage(0), message(1), eventMessage(1),
                                     message(2), eventMessage(2), message(3), message(4)};
    EXPECT_EQ(link->outbox().CommsOutputbox().mid(0, 8), expected);
    emit ts->config().releaserateChanged(10);
    ASSERT_TRUE(waitUntil([&] { return messagesIn(node.received()).size() >= 8; }, 10000));
    EXPECT_EQ(messagesIn(node.received()).mid(0, 8), expected);
    ts->timers().RS232outboxTimer.stop();
}

// A script run may have CommsOutbox::kMaxWaitingPerScriptRun messages
// waiting, below the overflow limit: alone it never makes the queue overflow.
// What it sends beyond is refused: the first said at once, the count so far
// every RefusedCounts::kSayEveryMs while it goes on.
TEST_F(SerialLinkTest, AScriptsMessagesAreBoundedBelowTheOverflow) {
    static_assert(CommsOutbox::kMaxWaitingPerScriptRun < CommsOutbox::kOverflowLimit);
    node.setEcho(false);
    openPort();
    qint64 now = 0;
    link->outbox().refusals().setSteadyClock([&now] { return now; });
    const ScriptAsking::Call call(ts->scriptAsking(), kScript);
    for (int i = 0; i < 300; ++i)
        link->sendRS232(message(i));
    now += RefusedCounts::kSayEveryMs;
    link->sendRS232(message(300));
    EXPECT_EQ(link->outbox().count(), CommsOutbox::kMaxWaitingPerScriptRun);
    tickAndDeliver();
    EXPECT_EQ(messages.texts().count(kOverflow), 0);
    EXPECT_EQ(said(ts.station(), QStringLiteral("The script has 250 network messages waiting: those it sends "
                                                "beyond are not queued"))
                  .size(),
              1);
    EXPECT_EQ(said(ts.station(), QStringLiteral("51 network messages not queued so far: the script has 250 "
                                                "waiting"))
                  .size(),
              1);
    EXPECT_EQ(link->outbox().takeRefused(kScript), 51);
}

// Past the overflow limit the asker with the most waiting loses first, its
// oldest first; the head already written waits for its echo; others' go only
// when they are the most. The monitor's entry and box are as ever.
TEST_F(SerialLinkTest, AnOverflowDropsTheFloodersMessagesFirst) {
    struct Case {
        const char* what;
        int firstScript;  // messages of run 7
        int secondScript; // messages of run 8
        int events;       // messages of nobody
        bool headWritten; // the first of run 7 written before the rest came
        int leftOfFirst;
        int leftOfEvents;
    };
    const Case cases[] = {
        {"two scripts flood, the events stay", 250, 250, 3, false, 0, 3},
        {"one floods, its head on the wire stays", 250, 248, 3, true, 1, 3},
        {"the events are the most", 200, 0, 320, false, 200, 70},
    };
    node.setEcho(false);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        link = std::make_unique<NetLink>(ts.station());
        openPort();
        messages.clear();
        node.clearReceived();
        auto send = [&](ScriptAsking::Run run, int count, int base) {
            const ScriptAsking::Call call(ts->scriptAsking(), run);
            for (int i = 0; i < count; ++i)
                link->sendRS232(run == ScriptAsking::kNobody ? eventMessage(i) : message(base + i));
        };
        send(kScript, c.headWritten ? 1 : c.firstScript, 0);
        if (c.headWritten) {
            tickAndDeliver();
            send(kScript, c.firstScript - 1, 1);
        }
        send(kScript + 1, c.secondScript, 1000);
        send(ScriptAsking::kNobody, c.events, 0);
        tickAndDeliver();
        EXPECT_EQ(messages.texts().count(kOverflow), 1);
        const QList<QByteArray> left = link->outbox().CommsOutputbox();
        EXPECT_EQ(left.size(), c.firstScript + c.secondScript + c.events - CommsOutbox::kOverflowDrop);
        const auto countOf = [&](auto belongs) { return std::count_if(left.begin(), left.end(), belongs); };
        EXPECT_EQ(countOf([](const QByteArray& m) { return quint8(m.at(1)) == 60; }), c.leftOfEvents);
        EXPECT_EQ(countOf([](const QByteArray& m) { return quint8(m.at(1)) == 1 && quint8(m.at(4)) < 3; }),
                  c.leftOfFirst);
        if (c.headWritten) {
            EXPECT_EQ(left.constFirst(), message(0));
            EXPECT_EQ(messagesIn(node.received()), QList<QByteArray>{message(0)});
        }
        messages.closeNotices();
    }
}

// The serial link with the inbox decoder, its tick driven by hand.
class InboxTurnsTest : public SerialLinkTest {
protected:
    void SetUp() override {
        SerialLinkTest::SetUp();
        scans = std::make_unique<NetworkScans>(ts.station(), *link);
        decoder = std::make_unique<InboxDecoder>(ts.station(), *link, *scans);
        ts->timers().RS232inboxTimer.setInterval(3600000);
    }
    void TearDown() override {
        decoder.reset();
        scans.reset();
        SerialLinkTest::TearDown();
    }
    // The hex texts of the decoder's monitor entries, oldest first.
    QStringList decoded() {
        QStringList out;
        for (const MonitorEntry& e : ts->monitor().entries())
            if (e.Origin == QLatin1String("Comms"))
                out << e.Hexstring;
        return out;
    }
    std::unique_ptr<NetworkScans> scans;
    std::unique_ptr<InboxDecoder> decoder;
};

// What a script hands in as received (lr.ProcessIncomingRS232) is the
// script's: it may have RS232Inbox::kMaxWaitingPerScriptRun lines waiting,
// the rest is refused and said; the node's own report is decoded next to the
// script's backlog, not behind it, its pieces together; and a stop takes the
// script's lines back.
TEST_F(InboxTurnsTest, ANodesReportTakesItsTurnBesideAScriptsBacklog) {
    openPort();
    const QByteArray fed = packet::make(0x1C, 20, 0, 0x63, 0, 0, 0xFF);
    {
        const ScriptAsking::Call call(ts->scriptAsking(), kScript);
        for (qsizetype i = 0; i < RS232Inbox::kMaxWaitingPerScriptRun + 20; ++i)
            link->ProcessIncomingRS232(fed);
    }
    EXPECT_EQ(link->inbox().count(), RS232Inbox::kMaxWaitingPerScriptRun);
    EXPECT_EQ(said(ts.station(), QStringLiteral("The script has 100 received lines waiting")).size(), 1);
    EXPECT_EQ(link->inbox().takeRefused(kScript), 20);

    // The node's report, in two pieces.
    const QByteArray report = packet::make(0x1C, 5, 0x0B, packet::kOpPresetReport, 0, 0, 0xFF);
    link->inbox().append(
        packet::inboxLine(packet::RS232HexText(report.left(3)), ts->clock().now(), QStringLiteral("Comms")));
    link->inbox().append(
        packet::inboxLine(packet::RS232HexText(report.mid(3)), ts->clock().now(), QStringLiteral("Comms")));
    decoder->RS232inboxTimer_Timer();
    ASSERT_TRUE(waitUntil([&] { return link->inbox().isEmpty(); }));
    const QStringList hex = decoded();
    ASSERT_EQ(hex.size(), RS232Inbox::kMaxWaitingPerScriptRun + 1);
    const QString fedHex = packet::RS232HexText(fed).trimmed();
    EXPECT_EQ(hex.mid(0, 3), (QStringList{fedHex, packet::RS232HexText(report).trimmed(), fedHex}));
    EXPECT_EQ(ts->tables().GetPresetforArea(5), 12);

    // Stopped, the script takes back what still waits.
    {
        const ScriptAsking::Call call(ts->scriptAsking(), kScript);
        for (int i = 0; i < 5; ++i)
            link->ProcessIncomingRS232(fed);
    }
    link->inbox().append(
        packet::inboxLine(packet::RS232HexText(report), ts->clock().now(), QStringLiteral("Comms")));
    EXPECT_EQ(link->inbox().dropAskedBy(kScript), 5);
    EXPECT_EQ(link->inbox().count(), 1);
}
