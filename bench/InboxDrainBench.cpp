#include "BenchMain.h"
#include "core/Packet.h"
#include "core/Station.h"
#include "netlink/InboxDecoder.h"
#include "netlink/NetLink.h"
#include "netlink/NetworkScans.h"
#include "netlink/RS232Inbox.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

// How fast a backlog leaves the inbox through the real 50 ms RS232inboxTimer
// and the event loop: a burst of lines is captured at once (as a busy network
// or a server relay brings them) and the loop runs until the inbox is empty.
// The figure counts the whole time, the first 50 ms wait of the timer included.

namespace {

QStringList burst(int count) {
    const QDateTime when(QDate(2026, 3, 9), QTime(14, 5, 7));
    QStringList out;
    out.reserve(count);
    for (int i = 0; i < count; ++i) {
        const auto a = quint8(1 + i % 255);
        const QByteArray bytes = (i % 3 == 0)   ? packet::make(0x1C, a, 50, 0x03, 0, 1, 0xFF)
                                 : (i % 3 == 1) ? packet::make(0x1C, a, quint8(i), 0x62, 0, 0, 0xFF)
                                                : packet::make(0x1C, a, quint8(i), 0x60, 0x80, 0, 0);
        out << packet::inboxLine(packet::RS232HexText(bytes), when, QStringLiteral("Comms"));
    }
    return out;
}

void BM_DrainInboxThroughTheTimer(benchmark::State& state) {
    QTemporaryDir dir;
    Station station(dir.path());
    NetLink net(station);
    NetworkScans scans(station, net);
    InboxDecoder decoder(station, net, scans);
    const QStringList lines = burst(int(state.range(0)));
    RS232Inbox& inbox = net.inbox();
    for (auto _ : state) {
        for (const QString& line : lines)
            inbox.append(line); // each capture switches the timer on
        while (!inbox.isEmpty())
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    station.timers().RS232inboxTimer.stop();
    state.SetItemsProcessed(state.iterations() * lines.size());
    state.counters["lines_per_s"] =
        benchmark::Counter(double(state.iterations() * lines.size()), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_DrainInboxThroughTheTimer)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return runBenchmarks(argc, argv, ProgramLog::Off);
}
