/*
 * Feeds 100000 random lines from one seeded generator straight into decodeLine, with no inbox or
 * timer in between, then checks the tables that decoding writes to. Well-formed messages are mixed
 * with broken lines, so state keeps changing while the decoder copes with garbage. No single line
 * has an expected result: the run must finish, and presets, levels, lux readings and DDE status
 * texts must end inside their ranges.
 */
#include "core/Packet.h"
#include "netlink/InboxDecoder.h"
#include "netlink/NetLink.h"
#include "netlink/NetworkScans.h"
#include "support/TempStation.h"

#include <QLoggingCategory>
#include <gtest/gtest.h>
#include <random>

// Random lines of every shape through the real decoder: random lengths and
// bytes, broken or missing markers, valid messages with random content. The
// decoder must survive them all and leave every table in range.
TEST(InboxDecoderFuzz, HundredThousandRandomLinesKeepTablesInRange) {
    QLoggingCategory::setFilterRules(QStringLiteral("lumaroth.*=false"));
    TempStation ts;
    Station& station = ts.station();
    NetLink net(station);
    NetworkScans scans(station, net);
    InboxDecoder decoder(station, net, scans);
    // The DDE status texts follow presets while this is set; without it the StatusArea check at
    // the end would see nothing but empty strings.
    decoder.ddeStatusItems().DDEServerLoaded = true;
    SharedTables& t = station.tables();
    t.AreaHasPlanColours.fill(true);
    int macros = 0;
    QObject::connect(&decoder, &InboxDecoder::macroRequested, [&](const QString&) { ++macros; });
    t.AreaPresetEvents(1, 1) = QStringLiteral("m");

    // A fixed seed repeats the generator's sequence on each run, so a line that breaks the decoder
    // comes up again.
    std::mt19937 rng(20240305);
    auto byte = [&] { return static_cast<quint8>(rng() & 0xFF); };
    const QString markers[] = {QStringLiteral(" D:"), QStringLiteral("O:"), QStringLiteral("D:"), QString()};
    const QDateTime when(QDate(2024, 3, 5), QTime(10, 0));

    for (int i = 0; i < 100000; ++i) {
        QString line;
        switch (rng() % 5) {
        case 0: { // a valid message of random content, sometimes several merged
            QByteArray bytes;
            const int n = 1 + int(rng() % 3);
            for (int k = 0; k < n; ++k)
                bytes += packet::make((rng() & 1) ? 0x1C : 0x5C, byte(), byte(), byte() % 0x80, byte(),
                                      byte(), byte());
            line = packet::inboxLine(packet::RS232HexText(bytes), when, QStringLiteral("Comms"));
            break;
        }
        case 1: { // random bytes of random length as hex
            QByteArray bytes;
            // 0 to 39 bytes: 0 gives a line without hex text, and lengths that are no multiple of
            // eight leave bytes over.
            const int n = int(rng() % 40);
            for (int k = 0; k < n; ++k)
                bytes += char(byte());
            line = packet::inboxLine(packet::RS232HexText(bytes), when, QStringLiteral("LumarothServer"));
            break;
        }
        case 2: { // random characters with markers in random places
            const int n = int(rng() % 80);
            for (int k = 0; k < n; ++k) {
                if (rng() % 10 == 0)
                    line += markers[rng() % 4];
                else
                    line += QChar(char16_t(rng() % 0x250));
            }
            break;
        }
        case 3: { // hex text with broken pairs
            // Z is no hex digit and a space can land anywhere, so pairs come out split, run
            // together or unreadable.
            const QString digits = QStringLiteral("0123456789ABCDEFZ ");
            const int n = int(rng() % 60);
            for (int k = 0; k < n; ++k)
                line += digits.at(rng() % digits.size());
            if (rng() & 1)
                line += QStringLiteral(" D:") + (rng() & 1 ? QStringLiteral("O:") : QString());
            break;
        }
        default: // announcements and short lines
            line = QStringLiteral("41 41 ") + QString::number(rng() % 100000) + QStringLiteral(" D:xO:Comms");
            break;
        }
        decoder.decodeLine(line);
    }

    // 0 is the preset of an area that has heard none and -1 the level of a channel that has heard
    // none, so both belong to the legal ranges.
    for (int a = 0; a < SharedTables::kAreas; ++a) {
        ASSERT_GE(t.AreaPreset[a], 0) << a;
        ASSERT_LE(t.AreaPreset[a], 255) << a;
        for (int c = 0; c < SharedTables::kChannels; ++c) {
            ASSERT_GE(t.ChannelLevel(a, c), -1);
            ASSERT_LE(t.ChannelLevel(a, c), 255);
        }
    }
    // Random lux replies can name box 0 as well; its entry must stay untouched.
    EXPECT_EQ(t.SensorLux[0], 0);
    for (int b = 1; b < SharedTables::kSensorBoxes; ++b) {
        ASSERT_GE(t.SensorLux[b], 0);
        ASSERT_LE(t.SensorLux[b], 65535);
    }
    for (int a = 1; a < DdeStatusItems::kAreas; ++a) {
        // toInt() returns 0 for text that is no number, so garbage in a status fails the lower
        // bound too.
        const QString s = decoder.ddeStatusItems().StatusArea(a);
        ASSERT_TRUE(s.isEmpty() || (s.toInt() >= 1 && s.toInt() <= 255)) << a;
    }
    EXPECT_FALSE(station.monitor().entries().isEmpty());
    // Filter rules are process-wide, so the silence set at the start is lifted for tests that run
    // later.
    QLoggingCategory::setFilterRules(QString());
}
