#pragma once

// The entry of the benchmark programs: the application object the measured
// code needs, then Google Benchmark's own run.

#include <QApplication>
#include <QLoggingCategory>
#include <benchmark/benchmark.h>
#include <type_traits>

enum class ProgramLog {
    On, // measured as in a real run, where every entry also goes to the log
    Off // the log would measure the terminal, not the code
};

template <class Application = QCoreApplication> int runBenchmarks(int argc, char** argv, ProgramLog log) {
    if constexpr (std::is_same_v<Application, QApplication>)
        qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    if (log == ProgramLog::Off)
        QLoggingCategory::setFilterRules(QStringLiteral("lumaroth.*=false"));
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
