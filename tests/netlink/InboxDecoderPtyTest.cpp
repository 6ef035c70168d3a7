#include "SerialLinkFixture.h"
#include "netlink/InboxDecoder.h"
#include "netlink/NetSenders.h"
#include "netlink/NetworkScans.h"

// Lines that arrive from the PC node on the pseudo-terminal, decoded by the
// inbox tick on its own timer.
class InboxDecoderPtyTest : public SerialLinkTest {
protected:
    void SetUp() override {
        SerialLinkTest::SetUp();
        openPort();
        scans = std::make_unique<NetworkScans>(ts.station(), *link);
        decoder = std::make_unique<InboxDecoder>(ts.station(), *link, *scans);
        QObject::connect(decoder.get(), &InboxDecoder::macroRequested,
                         [this](const QString& m) { macros << m; });
    }
    void TearDown() override {
        decoder.reset();
        scans.reset();
        SerialLinkTest::TearDown();
    }
    std::unique_ptr<NetworkScans> scans;
    std::unique_ptr<InboxDecoder> decoder;
    QStringList macros;
};

TEST_F(InboxDecoderPtyTest, DeviceMessagesChangeStateAndStartEvents) {
    SharedTables& t = ts->tables();
    t.AreaPresetEvents(5, 12) = QStringLiteral("Evening");
    t.CustomCodeEvents.insert(customCodeKey(QStringLiteral("5C 20 01 44 00 00 00 3F")),
                              QStringLiteral("Doorbell"));
    // A preset select and a level report written together arrive as one chunk.
    node.send(packet::make(0x1C, 5, 0x32, 0x03, 0, 1, 0xFF) + packet::make(0x1C, 3, 4, 0x60, 0x80, 0, 0));
    ASSERT_TRUE(waitUntil([&] { return t.AreaPreset[5] == 12 && t.ChannelLevel(3, 5) == 128; }));
    node.send(packet::make(0x5C, 0xA5, 7, 0x0A, 0, 0x12, 0x34));
    ASSERT_TRUE(waitUntil([&] { return t.SensorLux[7] == 4660; }));
    node.send(packet::make(0x5C, 0x20, 1, 0x44, 0, 0, 0));
    ASSERT_TRUE(waitUntil([&] { return macros.size() == 2; }));
    EXPECT_EQ(macros, (QStringList{QStringLiteral("Evening"), QStringLiteral("Doorbell")}));
    ASSERT_TRUE(waitUntil([&] { return !ts->timers().RS232inboxTimer.isActive(); }));
}

TEST_F(InboxDecoderPtyTest, EchoOfTheStationsOwnSelectSetsThePreset) {
    ASSERT_TRUE(GoAreaPreset(*link, 9, 4));
    tickAndDeliver();
    ASSERT_TRUE(waitUntil([&] { return ts->tables().AreaPreset[9] == 4; }));
    EXPECT_TRUE(link->outbox().isEmpty());
}

TEST_F(InboxDecoderPtyTest, AMessageBehindAHalfFrameOnTheLineIsDecoded) {
    // Noise on the line: the tail of a frame, then a whole message, written as one chunk.
    node.send(QByteArray::fromHex("1C0532") + packet::make(0x1C, 5, 0x0B, 0x62, 0, 0, 0xFF) +
              QByteArray::fromHex("7F"));
    ASSERT_TRUE(waitUntil([&] { return ts->tables().AreaPreset[5] == 12; }));
}
