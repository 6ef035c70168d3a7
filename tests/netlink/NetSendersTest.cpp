/*
 * Checks the packets that the free sender functions put on the outbox of a NetLink, byte for byte.
 * A test calls a sender, then reads the newest queue entry through the fixture and compares it
 * with expected hex or with the packet from the matching core builder. Packets are eight bytes
 * long, and the last one is a checksum that brings the sum of all eight to 0 modulo 256. Refused
 * values are judged by the return value and by a queue that stays empty.
 */
#include "netlink/NetSenders.h"
#include "core/Packet.h"
#include "core/PacketBuilders.h"
#include "netlink/NetLink.h"
#include "support/TempStation.h"

#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <vector>

// Builders queue their packet on the serial road; the queue shows the bytes.
class NetSendersTest : public ::testing::Test {
protected:
    void SetUp() override {
        link = std::make_unique<NetLink>(ts.station());
        // One hour in milliseconds, so the outbox timer does not come due while a test still reads
        // the queue.
        ts->timers().RS232outboxTimer.setInterval(3600000);
    }
    // An empty queue gives an empty array, because constLast needs an element. After a send that
    // queued nothing this would still return the earlier packet, so the looping tests assert
    // success before they call it.
    QByteArray lastQueued() const {
        const auto& q = link->outbox().CommsOutputbox();
        return q.isEmpty() ? QByteArray() : q.constLast();
    }
    // Declared before link and so destroyed after it: the link is built on this station.
    TempStation ts;
    std::unique_ptr<NetLink> link;
};

// Presets count from 1 in banks of eight: preset minus 1, divided by 8, gives the sixth byte, and
// the remainder picks the fourth. Preset 12 gives 11, so bank 1 and remainder 3, sent as 03;
// preset 5 has remainder 4, sent as 0A; preset 2048 gives bank 255 and remainder 7, sent as 0D.
TEST_F(NetSendersTest, GoAreaPresetLayouts) {
    struct Case {
        int area, preset;
        const char* hex;
    } cases[] = {
        {5, 12, "1C 05 32 03 00 01 FF AA"},
        {1, 1, "1C 01 32 00 00 00 FF B2"},
        {1, 5, "1C 01 32 0A 00 00 FF A8"},
        {255, 2048, "1C FF 32 0D 00 FF FF A8"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(GoAreaPreset(*link, c.area, c.preset));
        EXPECT_EQ(lastQueued(), QByteArray::fromHex(QByteArray(c.hex).replace(' ', "")))
            << c.area << " " << c.preset;
    }
}

TEST_F(NetSendersTest, OutOfRangeValuesSendNothing) {
    EXPECT_TRUE(GoAreaPreset(*link, 5, 0)); // preset 0 is no error, just nothing
    EXPECT_FALSE(GoAreaPreset(*link, 256, 1));
    EXPECT_FALSE(GoAreaPreset(*link, 5, 2049));
    EXPECT_FALSE(GoAreaPreset(*link, 5, -1));
    EXPECT_FALSE(SendChannelAtLevel(*link, 1, 256, 0, 0));
    EXPECT_FALSE(SendChannelAtLevel(*link, 1, 0, -1, 0));
    EXPECT_FALSE(SendCustomCode(*link, QStringLiteral("1C2 00 00 00 00 00 FF"))); // 0x1C2 does not fit a byte
    EXPECT_TRUE(link->outbox().isEmpty());
}

// 261 is 256 + 5, so both calls give area byte 05. GoAreaPreset refuses such an area instead.
TEST_F(NetSendersTest, AskforCurrentPresetTakesTheAreaModulo256) {
    AskforCurrentPreset(*link, 5);
    EXPECT_EQ(lastQueued(), QByteArray::fromHex("1C0500630000FF7D"));
    AskforCurrentPreset(*link, 261);
    EXPECT_EQ(lastQueued(), QByteArray::fromHex("1C0500630000FF7D"));
}

// The eighth byte is calculated from the first seven: 1C + 20 + FF is 13B, and C5 brings the low
// byte 3B to 0. An eighth field in the text, like the 00 of the second case, does not change the
// result.
TEST_F(NetSendersTest, SendCustomCodeRecomputesTheChecksum) {
    struct Case {
        const char* text;
        const char* bytes;
    } cases[] = {
        {"1C 20 00 00 00 00 FF ", "1C20000000 00FFC5"},
        {"1C 20 00 00 00 00 FF 00 ", "1C20000000 00FFC5"},
        {"1C 20 00 00 00 00 FF", "1C20000000 00FFC5"},
        {"00 00 00 00 00 00 00 ", "0000000000000000"},
        {"1C 20", "1C200000000000C4"}, // missing fields read as 0
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(SendCustomCode(*link, QString::fromLatin1(c.text)));
        EXPECT_EQ(lastQueued(), QByteArray::fromHex(QByteArray(c.bytes).replace(' ', ""))) << c.text;
    }
}

TEST_F(NetSendersTest, SendChannelAtLevelKeepsTheChannelByte) {
    ASSERT_TRUE(SendChannelAtLevel(*link, 3, 0, 180, 1));
    EXPECT_EQ(lastQueued(), QByteArray::fromHex("1C030072B401FFBB"));
}

// Each sender sends exactly what core's builder of that layout builds, also for
// texts and values at the edges of what the builders read and accept.
TEST_F(NetSendersTest, SendersSendWhatTheCoreBuildersBuild) {
    struct Case {
        const char* what;
        std::function<bool()> send;
        std::optional<QByteArray> built;
    };
    // A carriage return or a no-break space inside a field ends the number like any
    // other character that is no hex digit; only blanks, tabs and line feeds are skipped.
    const QString oddBlanks[] = {
        QStringLiteral("1\rC 20 00 00 00 00 FF"), QStringLiteral("1C 2\u00A00 00 00 00 00 FF"),
        QStringLiteral("1\tC 20 00 00 00 00 FF"), QStringLiteral("5C A5 03 09 00 00 ff")};
    std::vector<Case> cases;
    for (const QString& text : oddBlanks)
        cases.push_back({"custom code", [this, text] { return SendCustomCode(*link, text); },
                         packet::customCodePacket(text)});
    for (auto [area, preset] :
         std::initializer_list<std::pair<int, int>>{{5, 12}, {0, 1}, {255, 2048}, {1, 96}})
        cases.push_back({"preset", [this, area, preset] { return GoAreaPreset(*link, area, preset); },
                         packet::BuildPresetPacket(area, preset, 1)});
    for (auto [area, channel, level, fade] : std::initializer_list<std::tuple<int, int, int, int>>{
             {3, 0, 180, 1}, {255, 255, 1, 255}, {0, 4, 255, 0}})
        cases.push_back({"channel level",
                         [this, area, channel, level, fade] {
                             return SendChannelAtLevel(*link, area, channel, level, fade);
                         },
                         packet::channelAtLevelPacket(area, channel, level, fade)});
    // The query's lambda can only return true, so the queue size shows whether it sent.
    for (int area : {5, 0, 255, 261})
        cases.push_back({"preset query",
                         [this, area] {
                             AskforCurrentPreset(*link, area);
                             return true;
                         },
                         packet::requestPresetPacket(area)});

    for (const Case& c : cases) {
        ASSERT_TRUE(c.built.has_value()) << c.what;
        // Growth by exactly one proves that lastQueued shows this case's packet and not the one
        // before.
        const qsizetype before = link->outbox().CommsOutputbox().size();
        ASSERT_TRUE(c.send()) << c.what;
        ASSERT_EQ(link->outbox().CommsOutputbox().size(), before + 1) << c.what;
        EXPECT_EQ(packet::RS232HexText(lastQueued()), packet::RS232HexText(*c.built)) << c.what;
    }
}
