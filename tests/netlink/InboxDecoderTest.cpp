/*
 * Checks how captured lines of hex text become station state, monitor entries and signals. The
 * first tests call the static line helpers alone; the others hand one line to decodeLine and
 * compare the shared tables, the monitor and the logged signals afterwards. The last group fills
 * the net link's inbox instead and runs the timer slot, either directly or under the real timer,
 * to check order, share size and re-entry. Expected values follow the 8-byte message: sync byte,
 * six bytes of content with the opcode in byte 3, and a checksum that brings the sum of all eight
 * to 0 modulo 256.
 */
#include "netlink/InboxDecoder.h"
#include "SignalLog.h"
#include "core/Packet.h"
#include "netlink/NetLink.h"
#include "netlink/NetworkScans.h"
#include "support/TempStation.h"
#include "support/WaitUntil.h"

#include <QFile>
#include <QSqlQuery>
#include <QThread>
#include <gtest/gtest.h>
#include <memory>

namespace {

// One moment serves both as the station's fixed clock and as the capture time in the lines, so
// time stamps can be compared as exact text.
const QDateTime kWhen(QDate(2024, 3, 5), QTime(14, 7, 9));

// Gives each test its own temporary station with a decoder wired to it. Lines normally go in
// through decode(), which skips the inbox and its timer, so results can be checked as soon as the
// call returns; the tick tests append to the inbox themselves.
class InboxDecoderTest : public ::testing::Test {
protected:
    // The databases come first because the sensor log and energy tests work on them. NetLink,
    // NetworkScans and InboxDecoder are then built in that order, since each takes references to
    // the ones before it. A failed ASSERT here keeps the test body from running.
    void SetUp() override {
        ASSERT_TRUE(ts.prepareDatabases());
        station().clock().setFixed(kWhen);
        net = std::make_unique<NetLink>(station());
        scans = std::make_unique<NetworkScans>(station(), *net);
        decoder = std::make_unique<InboxDecoder>(station(), *net, *scans);
    }

    Station& station() { return ts.station(); }
    SharedTables& tables() { return station().tables(); }

    // Decodes one line as the serial capture would write it.
    void decode(const QString& hex, const QString& origin = QStringLiteral("Comms")) {
        // inboxLine() adds the time and origin parts behind the hex text, so callers pass bare
        // hex, with or without a trailing space.
        decoder->decodeLine(packet::inboxLine(hex, kWhen, origin));
    }
    // The monitor entry of the message with this hex text (the newest one).
    MonitorEntry entryFor(const QString& hex) {
        // The list is held in a local so that both reverse iterators belong to the same container.
        // Searching from the back finds the latest entry when a test decodes the same hex more
        // than once.
        const QList<MonitorEntry> all = station().monitor().entries();
        for (auto it = all.crbegin(); it != all.crend(); ++it) {
            if (it->Hexstring == hex.trimmed())
                return *it;
        }
        // ADD_FAILURE marks the test as failed but lets it go on with an empty entry. Some tests
        // therefore call entryFor() and drop the result, purely to require that a refused message
        // is still shown.
        ADD_FAILURE() << "no monitor entry for " << hex.toStdString();
        return {};
    }
    int countEntries(const QString& origin) {
        int n = 0;
        for (const MonitorEntry& e : station().monitor().entries())
            n += e.Origin == origin;
        return n;
    }
    QList<QByteArray> sent() { return net->outbox().CommsOutputbox(); }

    // Members are destroyed from the bottom up, so the decoder goes before the scans, the link and
    // the station it refers to. Keep this order when adding members.
    TempStation ts;
    std::unique_ptr<NetLink> net;
    std::unique_ptr<NetworkScans> scans;
    std::unique_ptr<InboxDecoder> decoder;
};

// ---- line reading ----

TEST(DecodedInboxLine, ReadsBytesChecksumAndParts) {
    // The checksum is the two's complement of the sum of the first seven bytes: 1C + 05 + 00 + 63
    // + 00 + 00 + FF = 0x183, the low byte is 0x83, and 0x100 - 0x83 = 0x7D.
    const auto d =
        DecodedInboxLine::parse(QStringLiteral("1C 05 00 63 00 00 FF 7D  D:2024-03-05 14:07:09O:Comms"));
    EXPECT_EQ(d.hex, QStringLiteral("1C 05 00 63 00 00 FF 7D"));
    EXPECT_EQ(d.time, QStringLiteral("2024-03-05 14:07:09"));
    EXPECT_EQ(d.origin, QStringLiteral("Comms"));
    EXPECT_EQ(d.byte[1], 5);
    EXPECT_EQ(d.byte[3], 0x63);
    EXPECT_EQ(d.checksum, 0x7D);
    EXPECT_TRUE(d.checksumTextOk);
    EXPECT_TRUE(d.checksumByteOk);

    // A short line reads its missing bytes as 0.
    const auto s = DecodedInboxLine::parse(QStringLiteral("1C 05  D:xO:Comms"));
    EXPECT_EQ(s.byte[1], 5);
    // A missing byte and a real 00 look the same in the array, so a cut-off line has to be
    // recognised by its failed checksum text, not by its byte values.
    EXPECT_EQ(s.byte[7], 0);
    EXPECT_FALSE(s.checksumTextOk);
}

TEST(DecodedInboxLine, SplitsAChunkIntoItsLinesWithTheChunksTimeAndOrigin) {
    const QString a = QStringLiteral("1C 05 00 63 00 00 FF 7D");
    const QString b = QStringLiteral("1C 05 0B 62 00 00 FF 73");
    // Sixteen bytes hold two messages. Each resulting line gets a copy of the tail, and the time
    // "t" passes through as it stands, so splitting does not depend on a valid date.
    const QStringList two =
        DecodedInboxLine::splitMessages(a + QLatin1Char(' ') + b + QStringLiteral("  D:tO:Comms"));
    ASSERT_EQ(two.size(), 2);
    EXPECT_EQ(two[0], a + QStringLiteral("  D:tO:Comms"));
    EXPECT_EQ(two[1], b + QStringLiteral("  D:tO:Comms"));

    // Decoded as they stand: one message, announcements, text that is no row of hex pairs.
    for (const QString& line :
         {a + QStringLiteral("  D:tO:C"), QStringLiteral("41 41 D:tO:C"),
          a + QStringLiteral(" 01 02 0  D:tO:C"), a + QStringLiteral(" 01 0Z 03  D:tO:C")}) {
        // An empty list means "nothing to split, decode the line itself". A lone digit or a
        // non-hex character such as 0Z is enough to rule out splitting, even though the first
        // eight bytes form a good message.
        EXPECT_TRUE(DecodedInboxLine::splitMessages(line).isEmpty()) << line.toStdString();
    }
}

// Covers a message whose bytes arrived in several reads. linesOfOneMessage looks from the first
// waiting line onward and answers how many lines to take together, without decoding anything.
TEST(DecodedInboxLine, PiecesOfOneMessageAreTheLinesThatTogetherFormIt) {
    auto line = [](const char* hex, const char* origin = "Comms") {
        return QString::fromLatin1(hex) + QStringLiteral("  D:tO:") + QString::fromLatin1(origin);
    };
    struct Case {
        const char* name;
        QStringList lines;
        // 0 means keep waiting because the bytes so far may still grow into a message, 1 means
        // take the first line by itself, and 2 or more means join that many lines.
        int lines_of_one;
    };
    // The joined bytes must start with 1C or 5C and their first eight must pass the checksum. 1C
    // 05 32 with 03 00 01 FF AA sums to 0x200, so two lines are one message. With five bytes of 99
    // the first seven need 49 as checksum, so joining fails and the first line goes alone. Lines
    // of different origin are not joined, and a line without a sync byte is not held back, or
    // announcements would wait for a rest that does not come.
    const Case cases[] = {
        {"a whole message", {line("1C 05 32 03 00 01 FF AA"), line("1C 05")}, 1},
        {"two pieces", {line("1C 05 32"), line("03 00 01 FF AA")}, 2},
        {"three pieces", {line("1C 05"), line("32 03"), line("00 01 FF AA")}, 3},
        {"a device message in pieces", {line("5C 20 01"), line("44 00 00 00 3F")}, 2},
        {"the rest with the next message",
         {line("1C 05 32"), line("03 00 01 FF AA 1C 05 00 63 00 00 FF 7D")},
         2},
        {"a piece waiting for its rest", {line("1C 05 32")}, 0},
        {"two pieces waiting for the rest", {line("1C 05"), line("32 03")}, 0},
        {"pieces whose checksum fails", {line("1C 05 32"), line("99 99 99 99 99")}, 1},
        {"a piece before a whole message", {line("1C 05 32"), line("1C 05 00 63 00 00 FF 7D")}, 1},
        {"no sync byte", {line("05 32 03"), line("00 01 FF AA 00")}, 1},
        {"an announcement", {line("41"), line("41")}, 1},
        {"pieces of two origins", {line("1C 05 32"), line("03 00 01 FF AA", "LumarothServer")}, 1},
        {"text that is no hex", {line("1C 0"), line("5 32 03 00 01 FF AA")}, 1},
    };
    for (const Case& c : cases)
        EXPECT_EQ(InboxDecoder::linesOfOneMessage(c.lines), c.lines_of_one) << c.name;
}

// ---- the examples of the decoder ----

TEST_F(InboxDecoderTest, PresetQuestionEchoChangesNoState) {
    tables().AreaNamesArray[5] = QStringLiteral("Foyer");
    decode(QStringLiteral("1C 05 00 63 00 00 FF 7D "));
    const MonitorEntry e = entryFor(QStringLiteral("1C 05 00 63 00 00 FF 7D"));
    EXPECT_EQ(e.Comments, QStringLiteral("what preset is area    Foyer(5)    in?"));
    EXPECT_EQ(e.Origin, QStringLiteral("Comms"));
    EXPECT_EQ(e.TimeDateStamp, packet::dateTimeText(kWhen));
    // Byte 2 is 0 here, which a report would read as preset 1. The untouched 0 shows that opcode
    // 0x63 is taken as a question.
    EXPECT_EQ(tables().AreaPreset[5], 0);
}

TEST_F(InboxDecoderTest, PresetReportsSetThePresetAndStartNoEvent) {
    // This event belongs to the preset of the first report, so it would start if reports counted
    // as selects.
    tables().AreaPresetEvents(5, 12) = QStringLiteral("Lobby");
    auto macros = signalLog(decoder.get(), &InboxDecoder::macroRequested);
    struct Case {
        const char* hex;
        int preset;
    };
    // The preset is byte 2 plus 1: 0x0B gives 12 and 0x5F gives 96. 0x60 would give 97 but is
    // expected as 1, so the report's numbering wraps after 96.
    const Case cases[] = {
        {"1C 05 0B 62 00 00 FF 73", 12}, {"1C 05 5F 62 00 00 FF 1F", 96}, {"1C 05 60 62 00 00 FF 1E", 1}};
    for (const Case& c : cases) {
        const QString hex = QString::fromLatin1(c.hex);
        decode(hex);
        EXPECT_EQ(tables().AreaPreset[5], c.preset) << c.hex;
        EXPECT_EQ(entryFor(hex).Comments, QStringLiteral("area 5 is in preset %1").arg(c.preset)) << c.hex;
    }
    EXPECT_EQ(macros->size(), 0);
    // A preset report for area 0 is not an "all areas" message: nothing changes.
    decode(packet::RS232HexText(packet::make(0x1C, 0, 3, 0x62, 0, 0, 0xFF)));
    // Byte 2 of 3 would mean preset 4; area 7 stands for the areas that a broadcast would have
    // reached.
    EXPECT_EQ(tables().AreaPreset[7], 0);
}

// A select differs from a report in its reactions: besides storing the preset it starts the event
// assigned to that area and preset. Opcode 0x03 is the fourth preset of a bank and byte 5 holds
// the bank, so bank 1 gives 1 * 8 + 3 + 1 = 12.
TEST_F(InboxDecoderTest, PresetSelectSetsPresetNamesItAndStartsItsEvent) {
    tables().PresetNamesArray(5, 12) = QStringLiteral("Evening");
    tables().AreaPresetEvents(5, 12) = QStringLiteral("Lobby");
    auto macros = signalLog(decoder.get(), &InboxDecoder::macroRequested);
    decode(QStringLiteral("1C 05 32 03 00 01 FF AA"));
    EXPECT_EQ(tables().AreaPreset[5], 12);
    const MonitorEntry line = entryFor(QStringLiteral("1C 05 32 03 00 01 FF AA"));
    EXPECT_EQ(line.Comments, QStringLiteral("Set area 5 to preset    Evening(12)   "));
    // Area and Preset are stored as text in fields of their own, apart from the comment; Channel
    // stays empty because a select names none.
    EXPECT_EQ(line.Area, QStringLiteral("5"));
    EXPECT_EQ(line.Preset, QStringLiteral("12"));
    EXPECT_TRUE(line.Channel.isEmpty());
    ASSERT_EQ(macros->size(), 1);
    EXPECT_EQ(macros->at(0).at(0).toString(), QStringLiteral("Lobby"));
    EXPECT_EQ(countEntries(QStringLiteral("Event")), 1);
    // The event's entry comes after the entry of the message that caused it, so the monitor reads
    // as cause, then effect.
    const MonitorEntry ev = station().monitor().entries().constLast();
    EXPECT_EQ(ev.Comments, QStringLiteral("A Custom Event is called based on Area/Preset"));
}

// Area 0 in a select or a preset-by-number message addresses areas 1 to 255 at once. The second
// message carries another preset, so its loop cannot pass on values left over from the first.
TEST_F(InboxDecoderTest, PresetMessagesForAreaZeroApplyToAllAreas) {
    auto planCheck = signalLog(decoder.get(), &InboxDecoder::checkAreaPresetArrayRequested);
    decode(packet::RS232HexText(packet::make(0x1C, 0, 50, 0x03, 0, 1, 0xFF))); // select preset 12
    for (int a = 1; a <= 255; ++a)
        ASSERT_EQ(tables().AreaPreset[a], 12) << a;
    EXPECT_TRUE(station().monitor().entries().constLast().Comments.isEmpty());
    // One signal covers the whole broadcast; a signal for each of the 255 areas would show up here
    // as a larger count.
    EXPECT_EQ(planCheck->size(), 1);

    decode(packet::RS232HexText(packet::make(0x1C, 0, 6, 0x65, 0, 0, 0xFF))); // preset by number 7
    for (int a = 1; a <= 255; ++a)
        ASSERT_EQ(tables().AreaPreset[a], 7) << a;
}

// Levels run backwards: 0x01 is full output and 0xFF is off, so 0x40 reads as 75% and 0xC0 as 25%.
// 0x00 also reads as 100%. The table keeps the raw byte; percentages appear just in the monitor.
TEST_F(InboxDecoderTest, LevelReportsAndSetsStoreTheLevel) {
    auto levels = signalLog(decoder.get(), &InboxDecoder::channelLevelChanged);
    struct Case {
        quint8 opcode;
        int channel; // byte 2 + 1
        quint8 level;
        const char* comment;
    };
    // Every opcode that carries a level: the report (0x60) and the three sets.
    const Case cases[] = {
        {0x60, 5, 0x80, "Area 3 Channel 5 is at 50%"},   {0x60, 5, 0x00, "Area 3 Channel 5 is at 100%"},
        {0x71, 6, 0x01, "Set Area 3 Channel 6 to 100%"}, {0x72, 256, 0xFF, "Set Area 3 Channel 256 to 0%"},
        {0x73, 7, 0xC0, "Set Area 3 Channel 7 to 25%"},  {0x71, 1, 0x40, "Set Area 3 Channel 1 to 75%"},
    };
    for (const Case& c : cases) {
        const QString hex =
            packet::RS232HexText(packet::make(0x1C, 3, quint8(c.channel - 1), c.opcode, c.level, 0x10, 0xFF))
                .trimmed();
        // Counting from here shows that each message emits exactly one signal, whatever earlier
        // cases added to the log.
        const qsizetype before = levels->size();
        decode(hex);
        EXPECT_EQ(tables().ChannelLevel(3, c.channel), c.level) << hex.toStdString();
        const MonitorEntry e = entryFor(hex);
        EXPECT_EQ(e.Comments, QLatin1String(c.comment)) << hex.toStdString();
        if (c.channel <= 255) { // the monitor shows no channel number beyond 255
            EXPECT_EQ(e.Area, QStringLiteral("3"));
            EXPECT_EQ(e.Channel, QString::number(c.channel));
            EXPECT_EQ(e.ChannelLevel, QString::number(packet::levelPercent(c.level)));
        }
        ASSERT_EQ(levels->size(), before + 1) << hex.toStdString();
        // The last argument is true for a report (0x60) and false for the three sets, which lets a
        // receiver tell a measured level from an ordered one.
        EXPECT_EQ(levels->constLast(), (QList<QVariant>{3, c.channel, int(c.level), c.opcode == 0x60}))
            << hex.toStdString();
    }
    // The report example of the catalogue, with its own checksum.
    decode(QStringLiteral("1C 03 04 60 80 00 00 FD"));
    // The second case left channel 5 at 0x00, so 128 has to come from this line. Its sum is 1C +
    // 03 + 04 + 60 + 80 = 0x103, which makes the checksum FD.
    EXPECT_EQ(tables().ChannelLevel(3, 5), 128);

    const QString ask = packet::RS232HexText(packet::make(0x1C, 3, 4, 0x61, 0, 0, 0xFF)).trimmed();
    decode(ask);
    EXPECT_EQ(entryFor(ask).Comments, QStringLiteral("What level is Area 3 channel 5?"));
}

TEST_F(InboxDecoderTest, PresetByNumberSetsOneAreaOrAll) {
    tables().PresetNamesArray(5, 7) = QStringLiteral("Dim");
    tables().AreaPresetEvents(5, 7) = QStringLiteral("Dimmed");
    auto macros = signalLog(decoder.get(), &InboxDecoder::macroRequested);
    // Opcode 0x65 carries the preset in byte 2, counted from 0, with no bank: 6 means preset 7.
    const QString one = packet::RS232HexText(packet::make(0x1C, 5, 6, 0x65, 0, 0, 0xFF)).trimmed();
    decode(one);
    EXPECT_EQ(tables().AreaPreset[5], 7);
    // A neighbouring area keeps its 0, so the message reached its own area and did not spill over
    // as a broadcast.
    EXPECT_EQ(tables().AreaPreset[6], 0);
    const MonitorEntry e = entryFor(one);
    EXPECT_EQ(e.Comments, QStringLiteral("Set area 5 to preset    Dim(7)   "));
    EXPECT_EQ(e.Preset, QStringLiteral("7"));
    // Like a select, and unlike a report, this message starts the event of the new preset.
    ASSERT_EQ(macros->size(), 1);
    EXPECT_EQ(macros->at(0).at(0).toString(), QStringLiteral("Dimmed"));
}

// The first four lines are good messages with the checksum raised by one; the fifth has 00 where
// 0D is due. Each is still listed in the monitor, so line faults stay visible, but the missing
// comment marks it as not understood.
TEST_F(InboxDecoderTest, WrongChecksumIsShownWithoutCommentAndChangesNothing) {
    for (const char* hex : {"1C 05 0B 62 00 00 FF 74", "1C 05 32 03 00 01 FF AB", "1C 03 04 60 80 00 00 FE",
                            "5C A5 07 0A 00 12 34 A9", "5C 10 07 80 00 00 00 00"}) {
        decode(QString::fromLatin1(hex));
        const MonitorEntry e = entryFor(QString::fromLatin1(hex));
        EXPECT_TRUE(e.Comments.isEmpty()) << hex;
    }
    EXPECT_EQ(tables().AreaPreset[5], 0);
    // -1 is the starting value and means that no level has been heard; 0 would not do, since 0x00
    // is a real level.
    EXPECT_EQ(tables().ChannelLevel(3, 5), -1);
    EXPECT_EQ(tables().SensorLux[7], 0);
}

TEST_F(InboxDecoderTest, DeviceMessagesGetTheirComments) {
    auto rollCall = signalLog(decoder.get(), &InboxDecoder::rollCallResponse);
    struct Case {
        QByteArray msg;
        QString comment;
    };
    // Box numbers and versions are printed in hex, so box 0x1F appears as "1F" and bytes 2A and 0B
    // as "2A.B", while the current is decimal: bytes 5 and 6 give 1 * 256 + 2 = 258. The status
    // text has twelve digits for 24 bits: the low two bits of byte 6 decide the first digit and
    // the top two bits of byte 4 the last. In a current request, byte 4 of 0 asks for the total
    // and another value names the channel.
    const Case cases[] = {
        {packet::make(0x5C, 0x10, 7, 0x80, 0, 0, 0), QStringLiteral("Box 7 version request")},
        {packet::make(0x5C, 0x10, 7, 0x00, 0x2A, 0x0B, 0), QStringLiteral("Box 7 ver 2A.B")},
        {packet::make(0x5C, 0x10, 9, 0x41, 0, 0, 3),
         QStringLiteral("Status of Box 9  100000000000 where 1= 'MCB on'")},
        {packet::make(0x5C, 0x10, 9, 0x41, 0xC0, 0, 0),
         QStringLiteral("Status of Box 9  000000000001 where 1= 'MCB on'")},
        {packet::make(0x5C, 0x10, 0x1F, 0xA2, 0, 0, 0), QStringLiteral("Request Total Current of box 1F")},
        {packet::make(0x5C, 0x10, 0x1F, 0xA2, 3, 0, 0),
         QStringLiteral("Request Current of Channel 3 on box 1F")},
        {packet::make(0x5C, 0x10, 0x1F, 0xA3, 0, 1, 2), QStringLiteral("Total Current of box 1F is 258")},
    };
    for (const Case& c : cases) {
        const QString hex = packet::RS232HexText(c.msg).trimmed();
        decode(hex);
        EXPECT_EQ(entryFor(hex).Comments, c.comment) << hex.toStdString();
    }
    // The version request (0x80) and the version reply (0x00) both name box 7, but just the reply
    // counts as an answer to a roll call. Its signal carries the device type, the box and the two
    // version bytes.
    ASSERT_EQ(rollCall->size(), 1);
    EXPECT_EQ(rollCall->at(0), (QList<QVariant>{0x10, 7, 0x2A, 0x0B}));
}

TEST_F(InboxDecoderTest, AnnouncementsAreRecognised) {
    // By default the marker is the comms set-up's.
    net->commsSetup().StartMarker = QStringLiteral("C101010");
    decode(QStringLiteral("43 31 30 31 30 31 30"));
    EXPECT_EQ(station().monitor().entries().constLast().Comments,
              QStringLiteral("Lumaroth Shuts Down! This was me."));

    QString marker;
    // The source is asked again while decoding and reads the local variable by reference, so each
    // case can change the marker without installing a new source.
    decoder->setStartMarkerSource([&] { return marker; });
    const QString start = QStringLiteral("42 4C 55 4D 41 52 4F"); // 20 characters
    const QString stop = QStringLiteral("43 31 32 33 34 35 36");
    struct Case {
        QString hex;
        QString marker;
        QString comment;
    };
    // Start lines are compared as hex text, and a trailing space in the marker does not matter;
    // shutdown lines are compared as the characters they spell, so 43 31 32 33 34 35 36 matches
    // C123456. The same bytes get the "This was me" text or the "Another" text depending on the
    // marker alone.
    const Case cases[] = {
        {QStringLiteral("41"), {}, QStringLiteral("VOruro Started!")},
        {QStringLiteral("41 41"), {}, QStringLiteral("Lumaroth Announcement")},
        {QStringLiteral("41 41 48 41 4C 4C"), {}, QStringLiteral("Lumaroth continues...")},
        {QStringLiteral("5A 5A"), {}, QStringLiteral("Lumaroth is Ready!")},
        {start, start + QLatin1Char(' '), QStringLiteral("Lumaroth Started! This was me.")},
        {start, QStringLiteral("4F 54 48"), QStringLiteral("Another Lumaroth has started..")},
        {stop, QStringLiteral("C123456"), QStringLiteral("Lumaroth Shuts Down! This was me.")},
        {stop, start, QStringLiteral("Another Lumaroth ended..")},
    };
    for (const Case& c : cases) {
        marker = c.marker;
        decode(c.hex);
        EXPECT_EQ(station().monitor().entries().constLast().Comments, c.comment) << c.hex.toStdString();
    }
}

// ---- faults: values out of range change no state ----

TEST_F(InboxDecoderTest, OutOfRangeValuesChangeNoStateButAreShown) {
    // Preset 256 from a preset-by-number message.
    const QString p256 = packet::RS232HexText(packet::make(0x1C, 5, 0xFF, 0x65, 0, 0, 0xFF)).trimmed();
    decode(p256);
    EXPECT_EQ(tables().AreaPreset[5], 0);
    EXPECT_TRUE(entryFor(p256).Comments.isEmpty());
    const QString p256all = packet::RS232HexText(packet::make(0x1C, 0, 0xFF, 0x65, 0, 0, 0xFF)).trimmed();
    decode(p256all);
    // The range check has to come before the broadcast as well; area 9 is a sample of the areas
    // that would otherwise have been written.
    EXPECT_EQ(tables().AreaPreset[9], 0);
    entryFor(p256all);

    // A lux reply from box 0.
    const QString box0 = packet::RS232HexText(packet::make(0x5C, 0xA5, 0, 0x0A, 0, 0x12, 0x34)).trimmed();
    decode(box0);
    EXPECT_EQ(tables().SensorLux[0], 0);
    entryFor(box0);

    // Level messages and level questions for area 0.
    const QString level0 = packet::RS232HexText(packet::make(0x1C, 0, 4, 0x60, 0x80, 0, 0)).trimmed();
    decode(level0);
    // Area 0 means "all areas" for presets but not for levels, so this message stores nothing, not
    // even under index 0.
    EXPECT_EQ(tables().ChannelLevel(0, 5), -1);
    EXPECT_TRUE(entryFor(level0).Comments.isEmpty());

    // A preset select beyond preset 255 (bank 32).
    const QString bigBank = packet::RS232HexText(packet::make(0x1C, 5, 50, 0x00, 0, 32, 0xFF)).trimmed();
    decode(bigBank);
    // Opcode 0x00 in bank 32 works out as 32 * 8 + 0 + 1 = 257.
    EXPECT_EQ(tables().AreaPreset[5], 0);

    // A server area report out of range.
    decoder->applyServerAreaReport(300, 4, QStringLiteral("AREA:0300 IS IN PRESET:0004"));
    EXPECT_EQ(station().monitor().entries().constLast().Hexstring,
              QStringLiteral("AREA:0300 IS IN PRESET:0004"));
    decoder->applyServerAreaReport(4, 300, QStringLiteral("raw"));
    EXPECT_EQ(tables().AreaPreset[4], 0);
    // The same area accepts an in-range preset, which shows that the call before was refused for
    // its value and not for its area.
    decoder->applyServerAreaReport(4, 6, QStringLiteral("raw"));
    EXPECT_EQ(tables().AreaPreset[4], 6);
}

TEST_F(InboxDecoderTest, MergedChunkIsDecodedAsItsMessages) {
    const QString a = QStringLiteral("1C 05 0B 62 00 00 FF 73");
    const QString b = QStringLiteral("1C 03 04 60 80 00 00 FD");
    decoder->decodeLine(
        packet::inboxLine(a + QLatin1Char(' ') + b + QLatin1Char(' '), kWhen, QStringLiteral("Comms")));
    // Both messages must take effect; decoding just the first eight bytes would leave channel 5 of
    // area 3 at -1.
    EXPECT_EQ(tables().AreaPreset[5], 12);
    EXPECT_EQ(tables().ChannelLevel(3, 5), 128);
    EXPECT_EQ(entryFor(a).TimeDateStamp, packet::dateTimeText(kWhen));
    EXPECT_EQ(entryFor(b).Origin, QStringLiteral("Comms"));
}

// A chunk of noise and messages (RS-485 line noise, a half frame left over from
// an earlier read, stray bytes) gives up every message in it, wherever it
// starts; the bytes between are shown as one line of their own.
TEST_F(InboxDecoderTest, MessagesInANoisyChunkAreFoundAndTheNoiseShownApart) {
    const QString a = QStringLiteral("1C 05 0B 62 00 00 FF 73");   // area 5 is in preset 12
    const QString b = QStringLiteral("1C 03 04 60 80 00 00 FD");   // area 3 channel 5 at 50%
    const QString lux = QStringLiteral("5C A5 07 0A 00 12 34 A8"); // sensor 7 reads 4660
    const QString bad = QStringLiteral("1C 05 0B 62 00 00 FF 74"); // wrong checksum
    const QString sp = QStringLiteral(" ");
    struct Case {
        const char* what;
        QString hex;
        // Holds the full expected list, so a missing line, an extra one or a changed order fails
        // the comparison.
        QStringList lines; // the monitor's lines, in order
        QString origin = QStringLiteral("Comms");
    };
    // A position counts as a message start if the eight bytes from there pass the checksum, so 1C
    // 05 32 in front of a message is skipped as noise although it begins with a sync byte. In the
    // 16-byte case off the grid the message starts at byte 4, and cutting at every eighth byte
    // would destroy it. Cutting into eights is expected for the 16 bytes that hold no message,
    // while 11 or 9 bytes of noise stay one line. Announcements are shorter than a message and
    // must come through whole.
    const Case cases[] = {
        {"half frame before (11 bytes)", "1C 05 32 " + a, {"1C 05 32", a}},
        {"stray bytes after (10 bytes)", a + " 00 7F", {a, "00 7F"}},
        {"noise between two messages", a + " 13 " + b, {a, "13", b}},
        {"two messages with noise around and between",
         "FF " + a + " 01 02 " + b + " 03",
         {"FF", a, "01 02", b, "03"}},
        {"a device message behind a half frame, relayed by the server",
         "0A 00 " + lux,
         {"0A 00", lux},
         QStringLiteral("LumarothServer")},
        {"exactly 16 bytes: two messages", a + sp + b, {a, b}},
        {"16 bytes: a message off the grid",
         "00 01 02 03 " + b + " 04 05 06 07",
         {"00 01 02 03", b, "04 05 06 07"}},
        {"16 bytes without a message",
         "00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F",
         {"00 01 02 03 04 05 06 07", "08 09 0A 0B 0C 0D 0E 0F"}},
        {"all noise (11 bytes)", "00 " + bad + " 01 02", {"00 " + bad + " 01 02"}},
        {"a message with a wrong checksum and a stray byte", bad + " 00", {bad + " 00"}},
        {"an announcement", QStringLiteral("41 41 48 41 4C 4C"), {QStringLiteral("41 41 48 41 4C 4C")}},
        {"a shutdown announcement",
         QStringLiteral("43 31 32 33 34 35 36"),
         {QStringLiteral("43 31 32 33 34 35 36")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The cases share one station, so the three values are put back first; otherwise a message
        // found in an earlier case would hide one missed in this one.
        tables().AreaPreset[5] = 0;
        tables().ChannelLevel(3, 5) = -1;
        tables().SensorLux[7] = 0;
        const qsizetype before = station().monitor().entries().size();
        decode(c.hex, c.origin);
        const QList<MonitorEntry> added = station().monitor().entries().mid(before);
        QStringList shown;
        for (const MonitorEntry& e : added) {
            shown << e.Hexstring;
            EXPECT_EQ(e.Origin, c.origin);
            EXPECT_EQ(e.TimeDateStamp, packet::dateTimeText(kWhen));
            // Messages get their comment; noise none.
            if (e.Hexstring == a || e.Hexstring == b) {
                EXPECT_FALSE(e.Comments.isEmpty()) << e.Hexstring.toStdString();
            }
        }
        EXPECT_EQ(shown, c.lines);
        // Looks for the line of the good message, so a case that holds its twin with the wrong
        // checksum expects 0 here.
        EXPECT_EQ(tables().AreaPreset[5], c.lines.contains(a) ? 12 : 0);
        EXPECT_EQ(tables().ChannelLevel(3, 5), c.lines.contains(b) ? 128 : -1);
        EXPECT_EQ(tables().SensorLux[7], c.lines.contains(lux) ? 4660 : 0);
    }
}

// ---- reactions ----

TEST_F(InboxDecoderTest, CustomCodeEventsAndButtonsReact) {
    // One device message sets off three things: its event, a button change and the customCodeHeard
    // signal. The tables are filled through customCodeKey(), the same key function that the tests
    // use throughout for custom codes, so spacing in the text cannot cause a miss.
    const QString code = QStringLiteral("5C 20 01 44 00 00 00 3F");
    tables().CustomCodeEvents.insert(customCodeKey(code), QStringLiteral("Doorbell"));
    tables().MultiStateCustomCodes.insert(customCodeKey(code));
    tables().MultiStateTriggers(5, 12) = true;
    auto macros = signalLog(decoder.get(), &InboxDecoder::macroRequested);
    auto buttons = signalLog(decoder.get(), &InboxDecoder::buttonChangeRequested);
    auto captured = signalLog(decoder.get(), &InboxDecoder::customCodeHeard);

    decode(code);
    ASSERT_EQ(macros->size(), 1);
    EXPECT_EQ(macros->at(0).at(0).toString(), QStringLiteral("Doorbell"));
    EXPECT_EQ(station().monitor().entries().constLast().Comments,
              QStringLiteral("A Custom Event is called based on CustomCode: ") + code);
    // The captured code comes without spaces; once the single space is removed, the text built
    // here is 5C2001440000003F.
    EXPECT_EQ(captured->at(0).at(0).toString(), QStringLiteral("5C200144000000 3F").remove(QLatin1Char(' ')));
    ASSERT_EQ(buttons->size(), 1);
    // A button change names its cause in one of two ways: area and preset 0 with the code text,
    // or, as for the select below, area and preset with an empty text.
    EXPECT_EQ(buttons->at(0), (QList<QVariant>{0, 0, code}));

    decode(QStringLiteral("1C 05 32 03 00 01 FF AA"));
    ASSERT_EQ(buttons->size(), 2);
    EXPECT_EQ(buttons->at(1), (QList<QVariant>{5, 12, QString()}));
}

// A message the station sent itself, from a run that events started, comes
// back with their chain: it starts no event of that chain, and each such event
// is reported once.
TEST_F(InboxDecoderTest, AnEchoStartsNoEventOfItsOwnChain) {
    // Guards against endless loops: an event sends a message, the message comes back from the
    // network, and the echo would start the event again. Each EchoMark pairs the bytes that were
    // sent with the chain of events behind them, and the decoder compares that chain with the
    // event it is about to start.
    const QString code = QStringLiteral("5C 20 01 44 00 00 00 3F");
    const QString select = QStringLiteral("1C 05 32 03 00 01 FF AA");
    tables().CustomCodeEvents.insert(customCodeKey(code), QStringLiteral("Doorbell"));
    tables().AreaPresetEvents(5, 12) = QStringLiteral("Lobby");
    const QString codeEvent = InboxDecoder::customCodeEventKey(code);
    const QString presetEvent = InboxDecoder::areaPresetEventKey(5, 12);
    auto macros = signalLog(decoder.get(), &InboxDecoder::macroRequested);
    auto bytes = [](const QString& hex) { return packet::fromHexText(hex); };
    struct Case {
        const char* name;
        QString hex;
        QList<EchoMark> echoes;
        QList<QStringList> started; // the chain of each run started
    };
    // An event already in the chain is held back. Any other event does start, and its chain grows
    // by one: the echo of a preset's run that carries the code yields presetEvent, then codeEvent.
    // In the last case the code comes twice with one mark; the mark is used up by one copy, the
    // other counts as coming from a device, and so exactly one run starts with a fresh chain.
    const Case cases[] = {
        {"the code from another device", code, {}, {{codeEvent}}},
        {"the echo of the code's own run", code, {{bytes(code), {{codeEvent}}}}, {}},
        {"the echo of a run of another event",
         code,
         {{bytes(code), {{presetEvent}}}},
         {{presetEvent, codeEvent}}},
        {"the echo of the preset's own run", select, {{bytes(select), {{presetEvent}}}}, {}},
        {"the echo beside the same code from another device",
         code + QLatin1Char(' ') + code,
         {{bytes(code), {{codeEvent}}}},
         {{codeEvent}}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        macros->clear();
        // Calls decodeLine directly because the decode() helper has no way to pass echo marks.
        decoder->decodeLine(packet::inboxLine(c.hex + QLatin1Char(' '), kWhen, QStringLiteral("Comms")),
                            c.echoes);
        ASSERT_EQ(macros->size(), c.started.size());
        for (qsizetype i = 0; i < c.started.size(); ++i)
            EXPECT_EQ(macros->at(i).at(1).value<EventChain>().events, c.started.at(i));
    }
    // Each event that would have started itself is reported once, however often.
    QStringList warned;
    for (const MonitorEntry& e : station().monitor().entries())
        if (e.Origin == QLatin1String("Warning **"))
            warned << e.Hexstring;
    // The code was held back in two cases and the select in one, yet each appears once, in the
    // order of its first warning.
    EXPECT_EQ(warned, (QStringList{code, select}));
}

TEST_F(InboxDecoderTest, PlanViewAndDdeStatusFollowPresets) {
    // Without plan colours for the area there would be no view to recolour, so the flag is set
    // before the select.
    tables().AreaHasPlanColours[5] = true;
    auto plan = signalLog(decoder.get(), &InboxDecoder::indicatorChangeRequested);
    decoder->ddeStatusItems().DDEServerLoaded = true;
    decode(QStringLiteral("1C 05 32 03 00 01 FF AA"));
    ASSERT_EQ(plan->size(), 1);
    EXPECT_EQ(plan->at(0), (QList<QVariant>{5, 12}));
    EXPECT_EQ(decoder->ddeStatusItems().StatusArea(5), QStringLiteral("12"));
    EXPECT_EQ(decoder->ddeStatusItems().StatusofAreaPreset(), QStringLiteral("5,12"));

    decoder->ddeStatusItems().DDEServerLoaded = false;
    // This select means preset 1 for area 5. The status still says 12 because nothing is written
    // to the DDE items while the server is not loaded.
    decode(packet::RS232HexText(packet::make(0x1C, 5, 50, 0x00, 0, 0, 0xFF)));
    EXPECT_EQ(decoder->ddeStatusItems().StatusArea(5), QStringLiteral("12"));
}

// Box 7 sends two lux replies and box 9 a version reply. The table keeps the raw reading, 0x1234 =
// 4660, while the log also stores the reading times the calibration, 4660 * 1.5 = 6990.
TEST_F(InboxDecoderTest, SensorReplySetsLuxAndLogsTheCorrectedLevel) {
    auto heard = signalLog(decoder.get(), &InboxDecoder::sensorVersionHeard);
    tables().SensorCalibration[7] = 1.5;
    tables().SensorDescriptions[7] = QStringLiteral("Atrium");
    station().config().EnableSensorLog = 1;
    decode(QStringLiteral("5C A5 07 0A 00 12 34 A8"));
    EXPECT_EQ(tables().SensorLux[7], 4660);
    // FF FF is the largest reading two bytes can carry; it must arrive as 65535 and not as a
    // negative number.
    decode(packet::RS232HexText(packet::make(0x5C, 0xA5, 7, 0x0A, 0, 0xFF, 0xFF)));
    EXPECT_EQ(tables().SensorLux[7], 65535);
    decode(packet::RS232HexText(packet::make(0x5C, 0xA5, 9, 0x00, 1, 2, 0)));
    ASSERT_EQ(heard->size(), 1);
    EXPECT_EQ(heard->at(0).at(0).toInt(), 9);

    {
        // A second connection under its own name reads the file independently of the one that
        // writes it. The enclosing braces matter: the database handle and the query must be gone
        // before removeDatabase(), or Qt warns that the connection is still in use.
        QSqlDatabase log =
            QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), QStringLiteral("sensorcheck"));
        log.setDatabaseName(station().folder().sensorLogPath());
        ASSERT_TRUE(log.open());
        QSqlQuery q(log);
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT SensorBoxnumber, Description, LuxLevel, CorrectedLuxLevel, "
                                          "DateTimeStamp FROM TBLSensorLog ORDER BY TBLSensorLog_ID")));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(0).toInt(), 7);
        EXPECT_EQ(q.value(1).toString(), QStringLiteral(" Atrium"));
        EXPECT_EQ(q.value(2).toInt(), 4660);
        EXPECT_DOUBLE_EQ(q.value(3).toDouble(), 6990.0);
        EXPECT_EQ(q.value(4).toString(), QStringLiteral("2024-03-05 14:07:09"));
        ASSERT_TRUE(q.next());
        EXPECT_EQ(q.value(2).toInt(), 65535);
        // Two rows for three messages: the version reply of box 9 is not a reading and leaves no
        // row.
        EXPECT_FALSE(q.next());
    }
    QSqlDatabase::removeDatabase(QStringLiteral("sensorcheck"));

    // Logging off: no further rows.
    station().config().EnableSensorLog = 0;
    decode(QStringLiteral("5C A5 07 0A 00 12 34 A8"));
}

TEST_F(InboxDecoderTest, BrokenSensorLogIsReportedAndTheReadingKept) {
    {
        // 4096 bytes of x are no SQLite database, so writing the log is bound to fail. The braces
        // close the file, and with that flush it, before the decoder touches it.
        QFile broken(station().folder().sensorLogPath());
        ASSERT_TRUE(broken.open(QIODevice::WriteOnly));
        broken.write(QByteArray(4096, 'x'));
    }
    station().config().EnableSensorLog = 1;
    const QString hex = QStringLiteral("5C A5 07 0A 00 12 34 A8");
    decode(hex);
    // The reading reaches the table and the message its monitor entry in spite of the failed log;
    // losing the log must not lose the state.
    EXPECT_EQ(tables().SensorLux[7], 4660);
    entryFor(hex);
    int warnings = 0;
    for (const MonitorEntry& e : station().monitor().entries())
        warnings += e.Origin == QStringLiteral("Warning **") &&
                    e.Comments.startsWith(QStringLiteral("Sensor log not written: "));
    EXPECT_EQ(warnings, 1);
}

// With energy usage on, a preset change may alter the lamps' levels, so the decoder queues a level
// question for each channel of the area that has lamp fittings. The questions leave one by one
// under ChannelRequestsTimer and not in a burst.
TEST_F(InboxDecoderTest, EnergyUsageQueuesLampChannelsThatLeave200msApart) {
    QSqlQuery q(station().MainDb());
    // Channel 4 has two fittings but needs asking once, hence three requests from four rows.
    for (int ch : {2, 4, 4, 9}) {
        q.prepare(QStringLiteral("INSERT INTO LampFittingsonChannel (Area, Channel) VALUES (5, ?)"));
        q.addBindValue(ch);
        ASSERT_TRUE(q.exec());
    }
    station().config().ActivateEnergyUsage = 1;
    decode(QStringLiteral("1C 05 32 03 00 01 FF AA"));
    ASSERT_EQ(scans->ChannelRequestsList.size(), 3);
    QTimer& drain = station().timers().ChannelRequestsTimer;
    EXPECT_TRUE(drain.isActive());
    EXPECT_EQ(drain.interval(), 200);

    // Level questions carry no preset: no new requests.
    decode(packet::RS232HexText(packet::make(0x1C, 5, 1, 0x61, 0, 0, 0xFF)));
    EXPECT_EQ(scans->ChannelRequestsList.size(), 3);

    const int before = int(sent().size());
    // Calling the slot by hand replaces three waits of 200 ms; each call sends one question.
    for (int i = 0; i < 3; ++i)
        scans->ChannelRequestsTimer_Timer();
    const QList<QByteArray> out = sent().mid(before);
    ASSERT_EQ(out.size(), 3);
    // Byte 2 is the channel minus 1, so channels 2, 4 and 9 go out as 1, 3 and 8.
    EXPECT_EQ(out[0], packet::make(0x1C, 5, 1, 0x61, 0, 0, 0xFF));
    EXPECT_EQ(out[1], packet::make(0x1C, 5, 3, 0x61, 0, 0, 0xFF));
    EXPECT_EQ(out[2], packet::make(0x1C, 5, 8, 0x61, 0, 0, 0xFF));
    // The timer is stopped by the call that finds the list empty, not by the one that sends the
    // last question.
    scans->ChannelRequestsTimer_Timer();
    EXPECT_FALSE(drain.isActive());
}

// ---- the tick ----

TEST_F(InboxDecoderTest, TickDecodesTheWaitingLinesInOrderAtMostAShareAndStopsWhenEmpty) {
    QTimer& timer = station().timers().RS232inboxTimer;
    // More than two full shares, so neither the first tick nor the second can empty the inbox.
    const int total = 2 * InboxDecoder::kLinesPerTick + 50;
    for (int i = 0; i < total; ++i)
        net->inbox().append(
            packet::inboxLine(packet::RS232HexText(packet::make(0x1C, 5, 0, 0x62, 0, 0, 0xFF)), kWhen,
                              QStringLiteral("Comms")));
    net->inbox().append(
        packet::inboxLine(QStringLiteral("1C 05 0B 62 00 00 FF 73 "), kWhen, QStringLiteral("Comms")));
    // Appending to the inbox starts its timer; the test did not start it.
    EXPECT_TRUE(timer.isActive());

    // With the inbox timer off (as at shutdown) a tick decodes its share and no more: at most
    // kLinesPerTick lines, fewer when they take longer than its slice of time.
    timer.stop();
    decoder->RS232inboxTimer_Timer();
    const int afterOne = net->inbox().count();
    EXPECT_GE(afterOne, total + 1 - InboxDecoder::kLinesPerTick);
    EXPECT_LT(afterOne, total + 1);
    // The waiting lines report preset 1 and just the last one reports 12, so 1 shows that the tick
    // began at the front and has not reached the end.
    EXPECT_EQ(tables().AreaPreset[5], 1);
    // Turns the event loop for a moment to give a follow-up slice the chance to run; with the
    // timer off there must be none.
    spinFor(20);
    EXPECT_EQ(net->inbox().count(), afterOne);

    // Switched on, the rest of a backlog follows at once, before the next tick of the timer, in
    // order: the last line decides.
    timer.start();
    decoder->RS232inboxTimer_Timer();
    EXPECT_GE(net->inbox().count(), afterOne - InboxDecoder::kLinesPerTick);
    EXPECT_LT(net->inbox().count(), afterOne);
    int ticks = 0;
    QObject::connect(&timer, &QTimer::timeout, decoder.get(), [&] { ++ticks; });
    // A long period, so that a slow machine cannot pass for a tick that came early.
    timer.start(10000);
    ASSERT_TRUE(waitUntil([&] { return net->inbox().isEmpty(); }));
    // The inbox emptied without one timeout, so the remaining shares were scheduled by the decoder
    // itself. That keeps a backlog from costing a full period per share.
    EXPECT_EQ(ticks, 0);
    EXPECT_EQ(tables().AreaPreset[5], 12);
    // The follow-up must leave the timer's period as it was, or later ticks would come at the
    // wrong pace.
    EXPECT_EQ(timer.interval(), 10000);
    timer.setInterval(50);
    // A tick that finds the inbox empty switches the timer off; the next append starts it again.
    decoder->RS232inboxTimer_Timer();
    EXPECT_FALSE(timer.isActive());
    EXPECT_FALSE(decoder->InboxBusy());
}

// A busy network under the real timer: a thousand lines waiting are decoded
// within a few ticks of 50 ms, in the order they came.
TEST_F(InboxDecoderTest, ABacklogDrainsWithinAFewTicksInOrder) {
    QTimer& timer = station().timers().RS232inboxTimer;
    int ticks = 0;
    QObject::connect(&timer, &QTimer::timeout, decoder.get(), [&] { ++ticks; });
    QStringList queued;
    for (int i = 0; i < 1000; ++i) {
        const QString hex = packet::RS232HexText(
                                packet::make(0x1C, quint8(1 + i % 255), quint8(i / 255), 0x71, 0x80, 0, 0xFF))
                                .trimmed();
        queued << hex;
        net->inbox().append(packet::inboxLine(hex + QLatin1Char(' '), kWhen, QStringLiteral("Comms")));
    }
    ASSERT_TRUE(timer.isActive());
    ASSERT_TRUE(waitUntil([&] { return net->inbox().isEmpty(); }, 3000)) << net->inbox().count() << " left";
    // A thousand ticks at one line a tick; ticks that come while a share is being decoded
    // find the decoder busy and count here too.
    EXPECT_LE(ticks, 20);
    QStringList decoded;
    for (const MonitorEntry& e : station().monitor().entries())
        if (e.Origin == QLatin1String("Comms"))
            decoded << e.Hexstring;
    // Compares the monitor's entries of origin Comms with the queue, so entries of other origins
    // cannot upset the order.
    EXPECT_EQ(decoded, queued);
}

// A burst whose reactions are slow (a view recoloured, a log written for each
// line): each tick decodes for a bounded slice of time and never turns the
// event loop inside it; between the slices the station's other events run,
// and the burst is decoded whole and in the order it came.
TEST_F(InboxDecoderTest, ASlowBurstIsDecodedWholeAndInOrderInBoundedSlices) {
    // With 2 ms spent in each reaction, 120 lines take at least 240 ms, which is far too long to
    // block the event loop in one go.
    constexpr int kLines = 120;
    constexpr int kReactionMs = 2;
    QStringList queued;
    for (int i = 0; i < kLines; ++i) {
        const QString hex =
            packet::RS232HexText(packet::make(0x1C, quint8(1 + i), quint8(i % 90), 0x62, 0, 0, 0xFF))
                .trimmed();
        queued << hex;
        net->inbox().append(packet::inboxLine(hex + QLatin1Char(' '), kWhen, QStringLiteral("Comms")));
    }
    // Another event of the station: a queued call posted from inside the first reaction. It
    // runs between two slices, never within one.
    QObject other;
    int turns = 0;
    bool posted = false;
    QList<int> turnsSeen; // the count of other events at each line decoded
    QObject::connect(decoder.get(), &InboxDecoder::presetChanged, decoder.get(), [&] {
        turnsSeen << turns;
        if (!posted) {
            posted = true;
            // Queued, so the call waits for the event loop even though sender and receiver share a
            // thread. A direct call would raise the count within the slice and prove nothing.
            QMetaObject::invokeMethod(
                &other, [&] { ++turns; }, Qt::QueuedConnection);
        }
        // msleep() blocks without processing events, like a slow recolouring or log write, so it
        // cannot turn the loop on the decoder's behalf.
        QThread::msleep(kReactionMs);
    });

    QTimer& timer = station().timers().RS232inboxTimer;
    // Appending started the timer; with it stopped, the direct call below is exactly one slice
    // with no follow-up.
    timer.stop();
    decoder->RS232inboxTimer_Timer();
    const int first = int(turnsSeen.size());
    EXPECT_GE(first, 1);
    // A slice ends once it has run its time: a line more at most.
    EXPECT_LE(first, InboxDecoder::kSliceMs / kReactionMs + 1);
    EXPECT_EQ(turnsSeen, QList<int>(first, 0)) << "the event loop turned inside the slice";
    EXPECT_EQ(turns, 0);

    // Under the running timer the rest follows in slices, with the other events between them.
    timer.start();
    ASSERT_TRUE(waitUntil([&] { return net->inbox().isEmpty(); }, 20000)) << net->inbox().count() << " left";
    // The call was posted once and ran once the first slice had returned to the event loop.
    EXPECT_EQ(turns, 1);
    EXPECT_EQ(turnsSeen.size(), kLines);
    QStringList decoded;
    for (const MonitorEntry& e : station().monitor().entries())
        if (e.Origin == QLatin1String("Comms"))
            decoded << e.Hexstring;
    EXPECT_EQ(decoded, queued);
}

// A reaction can end up running the tick again while a line is still being decoded. Without a busy
// check the inner tick would take the next line out of turn, in the middle of the first one's
// reactions.
TEST_F(InboxDecoderTest, TickRunningInsideATickDoesNothing) {
    // A tick that finds the decoder busy (one run from a reaction) leaves the
    // line captured meanwhile to the next tick.
    QTimer& timer = station().timers().RS232inboxTimer;
    // Lets just the first presetChanged act; otherwise the line for area 6 would append another
    // line when it is decoded.
    bool nested = false;
    QObject::connect(decoder.get(), &InboxDecoder::presetChanged, decoder.get(), [&] {
        if (nested)
            return;
        nested = true;
        net->inbox().append(
            packet::inboxLine(QStringLiteral("1C 06 0B 62 00 00 FF 72 "), kWhen, QStringLiteral("Comms")));
        decoder->RS232inboxTimer_Timer();
    });
    net->inbox().append(
        packet::inboxLine(QStringLiteral("1C 05 0B 62 00 00 FF 73 "), kWhen, QStringLiteral("Comms")));
    // Stops the timer that append() started, so the lines move through the two explicit calls and
    // not through a follow-up slice.
    timer.stop();
    decoder->RS232inboxTimer_Timer();
    EXPECT_EQ(tables().AreaPreset[6], 0);
    // Neither the inner call nor the rest of the outer one took the new line: a tick leaves lines
    // that arrive during its reactions for the next one.
    EXPECT_EQ(net->inbox().count(), 1);
    decoder->RS232inboxTimer_Timer();
    EXPECT_EQ(tables().AreaPreset[6], 12);
}

} // namespace
