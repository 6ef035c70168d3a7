#include "BenchMain.h"
#include "core/DatabaseMaintenance.h"
#include "core/Station.h"

#include <QApplication>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

// Monitor entries with monitor logging on, as a busy network produces them:
// every entry is shown, written to the program's log (stderr, kept as in a
// real run) and appended to EventLog of a real monitor-log file. The event
// loop turns between batches of entries, as it does between the decoder's
// ticks. Rates are by the wall clock.

static void BM_MonitorAdditemLogged(benchmark::State& state) {
    QTemporaryDir dir;
    Station station(dir.path());
    {
        DatabaseMaintenance maintenance(station);
        maintenance.writeMissingTemplates();
        if (!maintenance.CompactAndRepairDatabases()) {
            state.SkipWithError("the monitor-log database could not be made");
            return;
        }
    }
    station.config().EnableMonitorLog = 1;
    Monitor& monitor = station.monitor();
    const int perTurn = int(state.range(0));
    int inTurn = 0;
    for (auto _ : state) {
        monitor.MonitorAdditem(QStringLiteral("Comms"), QStringLiteral("1C 05 32 03 00 01 FF AA "), QString(),
                               QStringLiteral("2026-03-09 14:05:07"), QStringLiteral("Preset 12"),
                               QStringLiteral("5"), QStringLiteral("12"), QString(), QString());
        if (++inTurn == perTurn) {
            inTurn = 0;
            QCoreApplication::processEvents();
        }
    }
    QCoreApplication::processEvents();
    monitor.closeEventLog();
    state.SetItemsProcessed(state.iterations());
}
// The argument is the number of entries per turn of the event loop: 1 for a
// quiet network, up to the decoder's lines per tick for a busy one.
BENCHMARK(BM_MonitorAdditemLogged)->Arg(1)->Arg(20)->Arg(200)->UseRealTime()->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    return runBenchmarks<QApplication>(argc, argv, ProgramLog::On);
}
