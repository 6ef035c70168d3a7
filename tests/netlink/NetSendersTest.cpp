#include "netlink/NetSenders.h"
#include "netlink/NetLink.h"
#include "support/TempStation.h"

#include <gtest/gtest.h>

// Builders queue their packet on the serial road; the queue shows the bytes.
class NetSendersTest : public ::testing::Test {
protected:
    void SetUp() override {
        link = std::make_unique<NetLink>(ts.station());
        ts->timers().RS232outboxTimer.setInterval(3600000);
    }
    QByteArray lastQueued() const {
        const auto& q = link->outbox().CommsOutputbox();
        return q.isEmpty() ? QByteArray() : q.constLast();
    }
    TempStation ts;
    std::unique_ptr<NetLink> link;
};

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

TEST_F(NetSendersTest, AskforCurrentPresetTakesTheAreaModulo256) {
    AskforCurrentPreset(*link, 5);
    EXPECT_EQ(lastQueued(), QByteArray::fromHex("1C0500630000FF7D"));
    AskforCurrentPreset(*link, 261);
    EXPECT_EQ(lastQueued(), QByteArray::fromHex("1C0500630000FF7D"));
}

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
