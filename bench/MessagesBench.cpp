/*
 * Times the packet functions one by one, with no station, link or application object, which is why
 * the library's own main is enough. Two benchmarks build messages from bytes; the others read 64
 * texts prepared before the clock starts. 64 is a power of two, so `i++ & 63` walks the list and
 * wraps without a division: index 64 gives 0 again.
 */
#include "core/Packet.h"
#include "core/PacketBuilders.h"

#include <QDateTime>
#include <QStringList>
#include <benchmark/benchmark.h>

// The outgoing path builds every message and its hex text; the inbox decoder splits every received
// line and checks its checksum. Both must keep well above a million messages a second.

namespace {

// `i * 3` is at most 189, within a byte. The texts are trimmed, so `sampleInboxLines` has to
// append a space again.
QStringList sampleHexTexts() {
    QStringList out;
    for (int i = 0; i < 64; ++i)
        out << packet::RS232HexText(packet::make(packet::kAreaSync, quint8(i + 1), quint8(i),
                                                 packet::kOpChannelLevel, quint8(i * 3), 0x00, packet::kJoin))
                   .trimmed();
    return out;
}

QStringList sampleInboxLines() {
    const QDateTime when(QDate(2026, 3, 9), QTime(14, 5, 7));
    QStringList out;
    for (const QString& hex : sampleHexTexts())
        out << packet::inboxLine(hex + QLatin1Char(' '), when, QStringLiteral("Comms"));
    return out;
}

} // namespace

static void BM_BuildMessage(benchmark::State& state) {
    quint8 area = 0;
    for (auto _ : state) {
        const QByteArray bytes =
            packet::make(packet::kAreaSync, ++area, 0x32, 0x03, 0x00, 0x01, packet::kJoin);
        QString hex = packet::RS232HexText(bytes);
        benchmark::DoNotOptimize(hex.constData());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BuildMessage);

static void BM_BuildWithChecksum(benchmark::State& state) {
    // The length is given because the bytes contain zeros; without it the array would end after
    // the second byte.
    QByteArray seven("\x1C\x05\x00\x63\x00\x00\xFF", 7);
    for (auto _ : state) {
        ++seven[1];
        const QByteArray bytes = packet::withChecksum(seven);
        benchmark::DoNotOptimize(bytes.constData());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BuildWithChecksum);

static void BM_BuildFromHexText(benchmark::State& state) {
    const QStringList texts = sampleHexTexts();
    qsizetype i = 0;
    for (auto _ : state) {
        // The result is read through at once, so each sample must be a text that
        // `customCodePacket` accepts.
        const auto packetText = packet::customCodePacket(texts[i++ & 63]);
        benchmark::DoNotOptimize(packetText->constData());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_BuildFromHexText);

static void BM_CheckReceivedHexText(benchmark::State& state) {
    const QStringList texts = sampleHexTexts();
    qsizetype i = 0;
    for (auto _ : state) {
        const QString& hex = texts[i++ & 63];
        // The second check runs only if the first one holds, so the full cost is measured only
        // with samples whose checksum is right. One item is both checks plus the reading of all
        // eight bytes.
        const bool ok = packet::checksumTextMatches(hex) && packet::checksumByteMatches(hex);
        int sum = 0;
        for (int b = 0; b < 8; ++b)
            sum += packet::hexByte(hex, b);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_CheckReceivedHexText);

static void BM_ReadAndCheckInboxLine(benchmark::State& state) {
    const QStringList lines = sampleInboxLines();
    qsizetype i = 0;
    for (auto _ : state) {
        const packet::InboxLineParts parts = packet::readInboxLine(lines[i++ & 63]);
        const bool ok = packet::checksumTextMatches(parts.hex);
        benchmark::DoNotOptimize(ok);
        benchmark::DoNotOptimize(parts.origin.constData());
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ReadAndCheckInboxLine);

BENCHMARK_MAIN();
