// Saving and showing again a macro of 1,000 steps: the rewrite every step
// change in the editor runs, followed by the reload of the step pane. Should
// manage well above 50 macros a second.

#include "BenchMain.h"
#include "core/Database.h"
#include "macros/editor/MacroCommandLine.h"
#include "macros/editor/MacroDetailsLoader.h"
#include "macros/editor/MacroStore.h"
#include "macros/editor/PlanViewTreeModel.h"

#include <QCoreApplication>
#include <QDir>
#include <QLoggingCategory>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

namespace {

// Steps of every kind that needs no other row, lighting steps most of all.
MacroSteps thousandSteps() {
    MacroSteps steps;
    for (int i = 0; i < 1000; ++i) {
        QString line;
        // Of the 1,000 steps 400 are preset lines, and 200 each are channel, delay and sub-macro
        // lines. The remainders keep the numbers in range: areas 1 to 255, presets 1 to 96,
        // channels 1 to 64, levels 0 to 100. Step 7 is a channel line for area 8, channel 8, level
        // 7.
        switch (i % 5) {
        case 0:
        case 1:
            line = macroline::presetLine(1 + i % 255, 1 + i % 96, 0.02 * (1 + i % 500));
            break;
        case 2:
            line = macroline::channelLine(1 + i % 255, 1 + i % 64, i % 101, i % 10);
            break;
        case 3:
            line = macroline::delayLine(0.5 * i);
            break;
        default:
            line = macroline::subMacroLine(QStringLiteral("Next macro %1").arg(i));
            break;
        }
        steps.append({QString(), line, QStringLiteral("<no comments>")});
    }
    return steps;
}

// The values are bits: 3 is 1 | 2, so `Both` passes each of the two `part &` tests in the loop.
enum Part { Save = 1, Reload = 2, Both = 3 };

// The library may call this several times per argument while it settles the iteration count. Each
// call therefore makes a fresh database file and must free the connection name "bench" again at
// its end.
void BM_SaveAndReloadMacro(benchmark::State& state) {
    const int part = int(state.range(0));
    QTemporaryDir dir;
    const QString path = QDir(dir.path()).filePath(QStringLiteral("lumaroth.db"));
    QString error;
    if (!db::createFromSchema(path, QStringLiteral("lumaroth"), &error) ||
        !db::open(path, QStringLiteral("bench"), &error)) {
        state.SkipWithError(error.toStdString().c_str());
        return;
    }
    {
        // This block ends before `db::close`, so that no handle to the connection is left when it
        // is closed.
        const QSqlDatabase database = QSqlDatabase::database(QStringLiteral("bench"), false);
        const MacroSteps steps = thousandSteps();
        PlanViewTreeModel picker;
        picker.LoadPlanViewTree(database, dir.path());
        // Written once before the clock starts, so that a reload-only run has a macro to read. Its
        // id goes into the node's key, such as "7Macro/Long Macro" for id 7, and the same node
        // serves every reload, also after later saves.
        const qint64 macroId = writeMacro(database, QStringLiteral("Long Macro"), steps).macroId;
        const SelectedMacroTreeNode node{QStringLiteral("Long Macro"),
                                         QStringLiteral("%1Macro/Long Macro").arg(macroId), true};
        for (auto _ : state) {
            if (part & Save) {
                const SaveMacroResult saved = writeMacro(database, QStringLiteral("Long Macro"), steps);
                // A save that stored fewer steps would look fast, so the count is checked as well.
                // `break` rather than `return` lets the connection be closed below.
                if (!saved.saved || saved.storedSteps != 1000) {
                    state.SkipWithError(saved.error.toStdString().c_str());
                    break;
                }
            }
            if (part & Reload) {
                const MacroDetailsView view = RefreshMacroDetailsTree(database, node, &picker);
                if (view.steps.size() != 1000) {
                    state.SkipWithError("the reload lost steps");
                    break;
                }
                benchmark::DoNotOptimize(view.steps.data());
            }
        }
        state.SetItemsProcessed(state.iterations());
    }
    db::close(QStringLiteral("bench"));
}
// The argument: 1 save only, 2 reload only, 3 both (the editor's round).
BENCHMARK(BM_SaveAndReloadMacro)->Arg(Save)->Arg(Reload)->Arg(Both)->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv) {
    return runBenchmarks(argc, argv, ProgramLog::Off);
}
