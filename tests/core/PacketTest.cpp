/*
 * Pins down with worked examples how eight-byte control packets are built, written as hex text and
 * read back. The byte layer comes first: the checksum, the text form and the lenient reading of
 * short lines. Checks of received messages and inbox lines follow, then the number encodings for
 * presets, levels and fades, and last the builders that put these together. The tables hold
 * literal inputs and outputs, so their expected values do not come from the code under test. The
 * tests share no state, only the helper that turns numbers into a byte array.
 */
#include "core/Packet.h"
#include "core/PacketBuilders.h"

#include <QDateTime>
#include <gtest/gtest.h>
#include <tuple>
#include <utility>

using namespace packet;

namespace {

// Takes ints because a braced list of char would reject a constant such as 0xC4 as narrowing where
// char is signed. Appending char by char keeps zero bytes, at which a C string would end.
QByteArray bytes(std::initializer_list<int> values) {
    QByteArray out;
    for (int v : values)
        out.append(static_cast<char>(v));
    return out;
}

} // namespace

// ---- checksum and text forms ----

TEST(PacketChecksum, MakesAllEightBytesAddUpToZero) {
    // The checksum is the two's complement of the low byte of the sum. First row: 1C + 01 + 20 +
    // FF is 0x13C, its low byte is 0x3C, and 0x100 - 0x3C gives 0xC4. Seven zeros give 0x00, since
    // 0x100 does not fit a byte. Seven times 0xFF is 0x6F9, of which only 0xF9 counts, leaving
    // 0x07.
    struct Case {
        QByteArray seven;
        int expected;
    };
    const Case cases[] = {
        {bytes({0x1C, 0x01, 0x20, 0x00, 0x00, 0x00, 0xFF}), 0xC4},
        {bytes({0x1C, 0x05, 0x00, 0x63, 0x00, 0x00, 0xFF}), 0x7D},
        {bytes({0x1C, 0x05, 0x32, 0x03, 0x00, 0x01, 0xFF}), 0xAA},
        {bytes({0x5C, 0xA5, 0x03, 0x09, 0x00, 0x00, 0xFF}), 0xF4},
        {bytes({0, 0, 0, 0, 0, 0, 0}), 0x00},
        {bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), 0x07},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(checksumOf(c.seven), c.expected) << RS232HexText(c.seven).toStdString();
        const QByteArray whole = withChecksum(c.seven);
        ASSERT_EQ(whole.size(), 8);
        EXPECT_EQ(whole.left(7), c.seven);
        // checksumOf sums whatever it is handed, so the same function both produces the eighth
        // byte from seven and yields zero over a complete packet.
        EXPECT_EQ(checksumOf(whole), 0);
    }
}

// The rows repeat two from the table above, so that the argument form and the array form cannot
// drift apart.
TEST(PacketChecksum, MakeBuildsTheSameAsWithChecksum) {
    EXPECT_EQ(make(0x1C, 0x05, 0x00, 0x63, 0x00, 0x00, 0xFF),
              bytes({0x1C, 0x05, 0x00, 0x63, 0x00, 0x00, 0xFF, 0x7D}));
    EXPECT_EQ(make(0x5C, 0xA5, 0x03, 0x09, 0x00, 0x00, 0xFF),
              bytes({0x5C, 0xA5, 0x03, 0x09, 0x00, 0x00, 0xFF, 0xF4}));
}

TEST(PacketHexText, IsTwoUpperCaseDigitsAndABlankPerByte) {
    const QString hex = RS232HexText(make(0x1C, 0x01, 0x20, 0x00, 0x00, 0x00, 0xFF));
    EXPECT_EQ(hex, QStringLiteral("1C 01 20 00 00 00 FF C4 "));
    // The blank after the last byte is part of the format: 8 bytes times 3 characters make 24, and
    // pair i starts at character 3 * i. An empty packet gives empty text, without a blank.
    EXPECT_EQ(hex.size(), 24);
    EXPECT_EQ(RS232HexText(bytes({0x0A, 0xBC})), QStringLiteral("0A BC "));
    EXPECT_EQ(RS232HexText(QByteArray()), QString());
}

TEST(PacketHexText, ByteZeroIsAnOrdinaryCharacterOfThePacketText) {
    const QByteArray packet = make(0x1C, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00);
    ASSERT_EQ(packet.size(), 8);
    // If the packet passed through a C string on its way, it would end here after one byte. The
    // size, the hex text and the round trip would all show that. The checksum is 0x100 - 0x1C =
    // 0xE4.
    EXPECT_EQ(packet[1], '\0');
    EXPECT_EQ(RS232HexText(packet), QStringLiteral("1C 00 00 00 00 00 00 E4 "));
    // Starts as false so that the check below proves the reader reports success itself.
    bool ok = false;
    EXPECT_EQ(fromHexText(RS232HexText(packet), &ok), packet);
    EXPECT_TRUE(ok);
}

TEST(PacketHexText, ReadsBytesByPositionWithPairsBeyondTheEndAsZero) {
    const QString full = QStringLiteral("1C 01 20 00 00 00 FF C4");
    const int expected[] = {0x1C, 0x01, 0x20, 0x00, 0x00, 0x00, 0xFF, 0xC4};
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(hexByte(full, i), expected[i]) << i;
    // Three pairs fill positions 0 to 2. From hexByte alone a caller cannot tell a missing pair
    // from a real 00; pairCount gives the number of pairs present.
    const QString shortLine = QStringLiteral("5C A5 07");
    EXPECT_EQ(hexByte(shortLine, 2), 0x07);
    for (int i = 3; i < 8; ++i)
        EXPECT_EQ(hexByte(shortLine, i), 0) << i;
    EXPECT_EQ(hexByte(QStringLiteral("5c a5"), 1), 0xA5); // a server may send lower case
    EXPECT_EQ(pairCount(full), 8);
    // The written form ends in a blank and a trimmed line does not, so both must count as eight
    // pairs.
    EXPECT_EQ(pairCount(full + QLatin1Char(' ')), 8);
    EXPECT_EQ(pairCount(QStringLiteral("41")), 1);
    EXPECT_EQ(pairCount(QString()), 0);
}

TEST(PacketHexText, SevenPairsGetAFreshChecksum) {
    // An eighth pair in the text is ignored: the second row carries 00 there and still ends in 7D.
    // Short text is filled up with zeros before the sum, so 1C 05 adds up to 0x21 and gets 0xDF.
    // Empty text gives eight zeros, not an error.
    struct Case {
        QString hex;
        QByteArray expected;
    };
    const Case cases[] = {
        {QStringLiteral("1C 05 00 63 00 00 FF "), bytes({0x1C, 0x05, 0x00, 0x63, 0x00, 0x00, 0xFF, 0x7D})},
        {QStringLiteral("1C 05 00 63 00 00 FF 00 "), bytes({0x1C, 0x05, 0x00, 0x63, 0x00, 0x00, 0xFF, 0x7D})},
        {QStringLiteral("5C A5 03 09 00 00 ff"), bytes({0x5C, 0xA5, 0x03, 0x09, 0x00, 0x00, 0xFF, 0xF4})},
        {QStringLiteral("1C 05"), bytes({0x1C, 0x05, 0, 0, 0, 0, 0, 0xDF})},
        {QString(), bytes({0, 0, 0, 0, 0, 0, 0, 0})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(fromSevenPairs(c.hex), c.expected) << c.hex.toStdString();
}

// ---- checking received messages ----

TEST(ReceivedChecksum, CoversEveryPairButTheLastAndComparesWithTheEighth) {
    // The text test compares characters, the byte test compares values, and they part on short
    // lines. For 5C alone nothing is summed, so the checksum is 0; the missing eighth pair also
    // reads as 0 and the bytes match, but there is no text 00 to match. For 41 41 only the first
    // pair is summed, and 0x100 - 0x41 gives 0xBF.
    struct Case {
        const char* hex;
        int checksum;
        bool textMatches;
        bool byteMatches;
    };
    const Case cases[] = {
        {"1C 01 20 00 00 00 FF C4", 0xC4, true, true},
        {"1C 01 20 00 00 00 FF C4 ", 0xC4, true, true}, // trailing blank is no pair
        {"1C 05 0B 62 00 00 FF 73", 0x73, true, true},
        {"1C 03 04 60 80 00 00 FD", 0xFD, true, true},
        {"5C A5 07 0A 00 12 34 A8", 0xA8, true, true},
        {"1C 01 20 00 00 00 FF C5", 0xC4, false, false},
        {"1C 01 20 00 00 00 FF c4", 0xC4, false, true}, // the text test is exact
        {"00 00 00 00 00 00 00 00", 0x00, true, true},
        // Nine pairs: the sum covers bytes 0 to 7, the eighth pair is still the one compared.
        {"1C 01 20 00 00 00 FF C4 00", 0x00, false, false},
        {"1C 01 20 00 00 00 C3 00 55", 0x00, true, true},
        // Shorter lines: the sum covers fewer bytes and the missing eighth pair reads as 0.
        {"41 41", 0xBF, false, false},
        {"5C", 0x00, false, true},
        {"", 0x00, false, true},
    };
    for (const Case& c : cases) {
        const QString hex = QString::fromLatin1(c.hex);
        EXPECT_EQ(receivedChecksum(hex), c.checksum) << c.hex;
        EXPECT_EQ(checksumTextMatches(hex), c.textMatches) << c.hex;
        EXPECT_EQ(checksumByteMatches(hex), c.byteMatches) << c.hex;
    }
    EXPECT_EQ(twoDigitHex(0xC4), QStringLiteral("C4"));
    // The leading zero matters because the text test compares two characters; a bare A would never
    // equal a received 0A.
    EXPECT_EQ(twoDigitHex(0x0A), QStringLiteral("0A"));
}

// ---- inbox lines ----

TEST(InboxLine, WritesAndReadsBackItsThreeParts) {
    // Month, day, minute and second have one digit each, so the expected text also proves that
    // they are padded with a zero.
    const QDateTime when(QDate(2026, 3, 9), QTime(14, 5, 7));
    const QString hex = QStringLiteral("1C 05 00 63 00 00 FF 7D ");
    const QString line = inboxLine(hex, when, QStringLiteral("Comms"));
    // The hex text brings its own closing blank and the line adds another before the D: marker,
    // hence two. Reading trims both, so the hex part comes back as 23 characters where 24 went in.
    EXPECT_EQ(line, QStringLiteral("1C 05 00 63 00 00 FF 7D  D:2026-03-09 14:05:07O:Comms"));
    const InboxLineParts parts = readInboxLine(line);
    EXPECT_EQ(parts.hex, QStringLiteral("1C 05 00 63 00 00 FF 7D"));
    EXPECT_EQ(parts.time, QStringLiteral("2026-03-09 14:05:07"));
    EXPECT_EQ(parts.origin, QStringLiteral("Comms"));
}

TEST(InboxLine, ReadingRule) {
    // The hex part runs up to the first D:, the time from there to the first O:, and the origin
    // takes the rest. In the second row the later D: therefore stays in the time and the later O:
    // in the origin.
    struct Case {
        QString line, hex, time, origin;
    };
    const QString longOrigin(60, QLatin1Char('x'));
    const Case cases[] = {
        {QStringLiteral("41  D:tO:LumarothServer"), QStringLiteral("41"), QStringLiteral("t"),
         QStringLiteral("LumarothServer")},
        // Only the first markers count; the origin keeps at most 50 characters.
        {QStringLiteral("5A 5A D:a D:bO:cO:d"), QStringLiteral("5A 5A"), QStringLiteral("a D:b"),
         QStringLiteral("cO:d")},
        {QStringLiteral("1C D:tO:") + longOrigin, QStringLiteral("1C"), QStringLiteral("t"),
         longOrigin.left(50)},
        // Lines without markers lose nothing.
        {QStringLiteral("1C 05   "), QStringLiteral("1C 05"), QString(), QString()},
        {QStringLiteral("1C D:only time"), QStringLiteral("1C"), QStringLiteral("only time"), QString()},
        {QString(), QString(), QString(), QString()},
    };
    for (const Case& c : cases) {
        const InboxLineParts parts = readInboxLine(c.line);
        EXPECT_EQ(parts.hex, c.hex) << c.line.toStdString();
        EXPECT_EQ(parts.time, c.time) << c.line.toStdString();
        EXPECT_EQ(parts.origin, c.origin) << c.line.toStdString();
    }
}

TEST(InboxLine, ShortLineReadsItsMissingBytesAsZero) {
    // Follows a short line through both steps: the reader keeps the three pairs without padding
    // them, and hexByte supplies the zeros.
    const InboxLineParts parts = readInboxLine(QStringLiteral("1C 05 0B  D:2026-03-09 14:05:07O:Comms"));
    EXPECT_EQ(parts.hex, QStringLiteral("1C 05 0B"));
    EXPECT_EQ(hexByte(parts.hex, 2), 0x0B);
    for (int i = 3; i < 8; ++i)
        EXPECT_EQ(hexByte(parts.hex, i), 0) << i;
}

// ---- encodings ----

TEST(PresetEncoding, BankAndOpcode) {
    // Presets are grouped in banks of eight, and the opcodes form two runs, 0x00 to 0x03 and 0x0A
    // to 0x0D. Preset 12: 11 / 8 gives bank 1 with remainder 3, so opcode 0x03. Preset 255: 254 /
    // 8 gives bank 31 with remainder 6, the third of the second run, so 0x0C.
    struct Case {
        int preset, bank, opcode;
    };
    const Case cases[] = {
        {1, 0, 0x00}, {2, 0, 0x01},  {4, 0, 0x03},  {5, 0, 0x0A},   {8, 0, 0x0D},
        {9, 1, 0x00}, {12, 1, 0x03}, {16, 1, 0x0D}, {96, 11, 0x0D}, {255, 31, 0x0C},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(presetBank(c.preset), c.bank) << c.preset;
        EXPECT_EQ(presetOpcode(c.preset), c.opcode) << c.preset;
        EXPECT_TRUE(isPresetSelectOpcode(presetOpcode(c.preset)));
        EXPECT_EQ(presetFromBankOpcode(c.bank, quint8(c.opcode)), c.preset) << c.preset;
    }
    // The first three lie directly beside the two runs. Zero can mean no preset because the
    // numbering starts at 1.
    for (int op : {0x04, 0x09, 0x0E, 0x60, 0x63, 0x71})
        EXPECT_EQ(presetFromBankOpcode(1, quint8(op)), 0) << op;
    EXPECT_FALSE(isPresetSelectOpcode(kOpSavePreset));
}

TEST(LevelEncoding, ByteToPercentAndBack) {
    // The scale runs backwards: 255 is off and low bytes are bright. Byte 192 is (255 - 192) / 255
    // = 24.7 percent, shown as 25. Bytes 1 and 0 both show 100.
    struct Case {
        int byte;
        const char* text;
    };
    const Case cases[] = {{255, "0%"}, {128, "50%"}, {1, "100%"}, {0, "100%"}, {192, "25%"}, {64, "75%"}};
    for (const Case& c : cases)
        EXPECT_EQ(levelPercentText(c.byte), QLatin1String(c.text)) << c.byte;
    struct Back {
        int percent, byte;
    };
    // Full on is 0x01: 0x00 lies outside what the devices document. A percentage outside 0-100
    // counts as the nearer end.
    const Back back[] = {{0, 255}, {1, 252}, {50, 128}, {99, 3},    {100, 1},
                         {101, 1}, {150, 1}, {-1, 255}, {-50, 255}, {25, 191}};
    for (const Back& b : back)
        EXPECT_EQ(levelByteFromPercent(b.percent), b.byte) << b.percent;
    // One percent is about 2.55 byte steps, so rounding in each direction must not shift a value.
    // For example 25 becomes 191, and (255 - 191) / 255 = 25.1 reads as 25 again.
    for (int p = 0; p <= 100; ++p)
        EXPECT_EQ(levelPercent(levelByteFromPercent(p)), p) << p;
}

TEST(FadeEncoding, TwentyMillisecondSteps) {
    EXPECT_EQ(fadeLowByte(kOneSecondFadeSteps), 50);
    EXPECT_EQ(fadeHighByte(kOneSecondFadeSteps), 0);
    EXPECT_DOUBLE_EQ(fadeSeconds(50, 0), 1.0);
    // 3000 is 11 * 256 + 184, so the high byte is 0x0B and the low byte 0xB8. At 20 ms a step that
    // is 60 seconds.
    EXPECT_EQ(fadeLowByte(3000), 0xB8);
    EXPECT_EQ(fadeHighByte(3000), 0x0B);
    EXPECT_EQ(fadeSteps(0xB8, 0x0B), 3000);
    EXPECT_DOUBLE_EQ(fadeSeconds(0xB8, 0x0B), 60.0);
}

// ---- packet builders ----

TEST(PacketBuilders, CatalogueExamples) {
    EXPECT_EQ(RS232HexText(fromSevenPairs(QStringLiteral("1C 05 00 63 00 00 FF"))),
              QStringLiteral("1C 05 00 63 00 00 FF 7D "));
    EXPECT_EQ(RS232HexText(BuildPresetPacket(5, 12, 1).value()), QStringLiteral("1C 05 32 03 00 01 FF AA "));
    EXPECT_EQ(RS232HexText(customCodePacket(QStringLiteral("5C A5 03 09 00 00 ff")).value()),
              QStringLiteral("5C A5 03 09 00 00 FF F4 "));
}

TEST(PacketBuilders, ChannelLevelText) {
    // This builder wraps its numbers to a byte instead of refusing them, and sends the channel one
    // lower: channel 5 goes out as 04 and channel 0 as FF. In the last row area 257 becomes 01 and
    // level -1 becomes FF.
    struct Case {
        int area, channel, level;
        const char* hex;
    };
    const Case cases[] = {
        {1, 1, 0, "1C 01 00 71 00 00 FF 73 "}, // a byte is passed as given, 0x00 too
        {2, 1, 1, "1C 02 00 71 01 00 FF 71 "},
        {1, 0, 0, "1C 01 FF 71 00 00 FF 74 "}, // channel 0 wraps to 0xFF
        {3, 5, 128, "1C 03 04 71 80 00 FF ED "},
        {1, 1, 256, "1C 01 00 71 00 00 FF 73 "}, // level 256 wraps to 0x00
        {257, 1, -1, "1C 01 00 71 FF 00 FF 74 "},
    };
    for (const Case& c : cases) {
        const QByteArray packet = BuildChannelLevelText(c.area, c.channel, c.level);
        EXPECT_EQ(RS232HexText(packet), QLatin1String(c.hex)) << c.area << "/" << c.channel << "/" << c.level;
        EXPECT_EQ(checksumOf(packet), 0);
    }
}

TEST(PacketBuilders, PresetPacket) {
    const QByteArray expected = bytes({0x1C, 0x05, 0x32, 0x03, 0x00, 0x01, 0xFF, 0xAA});
    // The fade argument does not reach the packet: the values tried here all give 50 steps, one
    // second, with the low byte 0x32 in byte 2 and the high byte 0 in byte 4.
    for (int fade : {0, 1, 5, 300, -1})
        EXPECT_EQ(BuildPresetPacket(5, 12, fade), expected) << fade;
    // Preset 0 gives a present but empty array, while a number out of range gives no value at all.
    // A caller has to tell these two apart from a real packet.
    const auto none = BuildPresetPacket(5, 0, 1);
    ASSERT_TRUE(none.has_value());
    EXPECT_TRUE(none->isEmpty());
    EXPECT_EQ(RS232HexText(BuildPresetPacket(0, 1, 1).value()), QStringLiteral("1C 00 32 00 00 00 FF B3 "));
    // 2048 is the last preset that fits: 2047 / 8 is bank 255, while 2049 would need bank 256. The
    // cast is needed because at() returns char, which may be signed.
    EXPECT_EQ(BuildPresetPacket(255, 2048, 1).value().at(5), char(0xFF));
    // A value that does not fit its byte gives nothing rather than a wrong packet.
    for (auto [area, preset] :
         std::initializer_list<std::pair<int, int>>{{256, 1}, {-1, 1}, {5, 2049}, {5, -1}, {5, -9}})
        EXPECT_FALSE(BuildPresetPacket(area, preset, 1).has_value()) << area << "/" << preset;
}

TEST(PacketBuilders, CustomCodeGetsAFreshChecksum) {
    struct Case {
        QString hex;
        QByteArray expected;
    };
    const QByteArray c5 = bytes({0x1C, 0x20, 0x00, 0x00, 0x00, 0x00, 0xFF, 0xC5});
    const Case cases[] = {
        {QStringLiteral("1C 20 00 00 00 00 FF C5 "), c5},
        {QStringLiteral("1C 20 00 00 00 00 FF 00 "), c5},
        {QStringLiteral("1C 20 00 00 00 00 FF"), c5},
        {QStringLiteral("00 00 00 00 00 00 00 "), QByteArray(8, '\0')},
        {QStringLiteral("1c 20 00 00 00 00 ff"), c5},
        {QStringLiteral("1C 20"), bytes({0x1C, 0x20, 0, 0, 0, 0, 0, 0xC4})},
        {QStringLiteral("5C 00 07 80 00 00 00"), bytes({0x5C, 0x00, 0x07, 0x80, 0x00, 0x00, 0x00, 0x1D})},
    };
    for (const Case& c : cases)
        EXPECT_EQ(customCodePacket(c.hex), c.expected) << c.hex.toStdString();
    // A field of three hex digits (missing blanks) above 255 gives nothing.
    EXPECT_FALSE(customCodePacket(QStringLiteral("1C20000000FF")).has_value());
}

TEST(PacketBuilders, ChannelAtLevelKeepsTheChannelUnchanged) {
    EXPECT_EQ(channelAtLevelPacket(5, 3, 128, 50), bytes({0x1C, 0x05, 0x03, 0x72, 0x80, 0x32, 0xFF, 0xB9}));
    // The two builders number channels differently: channel 3 is sent as 3 here and as 2 by
    // BuildChannelLevelText. Exchanging one for the other would address the neighbouring channel.
    EXPECT_EQ(channelAtLevelPacket(5, 3, 0, 0).value().at(2), char(3));
    EXPECT_EQ(BuildChannelLevelText(5, 3, 0).at(2), char(2));
    EXPECT_EQ(channelAtLevelPacket(255, 255, 255, 255),
              bytes({0x1C, 0xFF, 0xFF, 0x72, 0xFF, 0xFF, 0xFF, 0x77}));
    // Each row has one argument out of range and zeros elsewhere, so a refusal can only come from
    // that argument.
    for (auto [a, c, l, f] : std::initializer_list<std::tuple<int, int, int, int>>{
             {256, 0, 0, 0}, {0, -1, 0, 0}, {0, 0, 256, 0}, {0, 0, 0, -1}})
        EXPECT_FALSE(channelAtLevelPacket(a, c, l, f).has_value()) << a << c << l << f;
}
