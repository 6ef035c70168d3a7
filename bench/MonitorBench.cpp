/*
 * Times `Monitor::MonitorAdditem` with the same entry over and over. The argument sets how many
 * entries are added before the clock starts, 10 or 9,999; the timed entries then come on top of
 * these in the same monitor. The program runs with a `QApplication` on the offscreen platform.
 */
#include "BenchMain.h"
#include "core/Station.h"

#include <QApplication>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

// The cost of one monitor entry with the grid full or nearly empty: the ring
// keeps the newest 9,999 entries, so both should cost the same.

static void BM_MonitorAdditem(benchmark::State& state) {
    // `main` passes `ProgramLog::On`, so `runBenchmarks` sets no filter and the log is switched
    // off here. The rule holds for the whole process.
    QLoggingCategory::setFilterRules(QStringLiteral("lumaroth.*=false"));
    QTemporaryDir dir;
    Station station(dir.path());
    Monitor& monitor = station.monitor();
    const int prefill = int(state.range(0));
    for (int i = 0; i < prefill; ++i)
        monitor.MonitorAdditem(QStringLiteral("Comms"), QStringLiteral("1C 05 32 03 00 01 FF AA "), QString(),
                               QStringLiteral("2026-03-09 14:05:07"), QStringLiteral("Preset 12"),
                               QStringLiteral("5"), QStringLiteral("12"), QString(), QString());
    for (auto _ : state)
        monitor.MonitorAdditem(QStringLiteral("Comms"), QStringLiteral("1C 05 32 03 00 01 FF AA "), QString(),
                               QStringLiteral("2026-03-09 14:05:07"), QStringLiteral("Preset 12"),
                               QStringLiteral("5"), QStringLiteral("12"), QString(), QString());
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_MonitorAdditem)->Arg(10)->Arg(9999);

int main(int argc, char** argv) {
    return runBenchmarks<QApplication>(argc, argv, ProgramLog::On);
}
