/*
 * Times `InboxDecoder::decodeLine` on ready-made inbox lines. `sampleLines` builds 64 lines from
 * packet bytes turned into hex text, before the clock starts, and the benchmark feeds them round
 * and round to one decoder. The station, link, scans and decoder live through the whole timed
 * loop, so state that one line leaves in them is there for the next.
 */
#include "BenchMain.h"
#include "core/Packet.h"
#include "core/Station.h"
#include "netlink/InboxDecoder.h"
#include "netlink/NetLink.h"
#include "netlink/NetworkScans.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

// The inbox decoder's cost per received line: split, checksum, branch,
// monitor entry and the reactions, over a mix of the messages a busy network
// carries (preset selects and reports, level reports and sets, lux replies,
// version replies, merged chunks).

namespace {

QStringList sampleLines() {
    const QDateTime when(QDate(2026, 3, 9), QTime(14, 5, 7));
    QStringList out;
    for (int i = 0; i < 64; ++i) {
        const auto a = quint8(1 + i);
        QByteArray bytes;
        // The kinds take turns, so neighbouring lines differ. For i = 8 the remainder is 2: `a` is
        // 9 and `i * 3` is 24. That product peaks at 189 for i = 63 and so fits a byte.
        switch (i % 6) {
        case 0:
            bytes = packet::make(0x1C, a, 50, packet::kPresetSelectOpcodes[i % 8], 0, quint8(i % 12), 0xFF);
            break;
        case 1:
            bytes = packet::make(0x1C, a, quint8(i), 0x62, 0, 0, 0xFF);
            break;
        case 2:
            bytes = packet::make(0x1C, a, quint8(i), 0x60, quint8(i * 3), 0, 0);
            break;
        case 3:
            bytes = packet::make(0x1C, a, quint8(i), 0x71, quint8(i * 3), 0, 0xFF);
            break;
        case 4:
            bytes = packet::make(0x5C, 0x10, a, 0x00, 1, 2, 0);
            break;
        default:
            // Two packets joined into one line, which the item count still takes as one.
            bytes = packet::make(0x1C, a, 0, 0x63, 0, 0, 0xFF) + packet::make(0x1C, a, 1, 0x60, 0x80, 0, 0);
            break;
        }
        out << packet::inboxLine(packet::RS232HexText(bytes), when, QStringLiteral("Comms"));
    }
    return out;
}

void BM_DecodeInboxLine(benchmark::State& state) {
    QTemporaryDir dir;
    Station station(dir.path());
    NetLink net(station);
    NetworkScans scans(station, net);
    InboxDecoder decoder(station, net, scans);
    station.tables().AreaNamesArray[5] = QStringLiteral("Foyer");
    const QStringList lines = sampleLines();
    qsizetype i = 0;
    for (auto _ : state) {
        decoder.decodeLine(lines[i]);
        if (++i == lines.size())
            i = 0;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_DecodeInboxLine);

} // namespace

int main(int argc, char** argv) {
    return runBenchmarks(argc, argv, ProgramLog::Off);
}
