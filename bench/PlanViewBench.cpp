#include "BenchMain.h"
#include "BenchStation.h"
#include "controls/StationServices.h"
#include "core/Station.h"
#include "planview/PlanView.h"
#include "planview/PlanViewForm.h"

#include <QDir>
#include <QImage>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <cstdio>

// The plan window following preset reports: one area whose 2,500 indicators
// all change their look on every report, alternating between two presets with
// colour rules.

namespace {

constexpr int kIndicators = 2500;

bool fillPicture(QSqlDatabase db) {
    QSqlQuery q(db);
    if (!db.transaction())
        return false;
    q.prepare(QStringLiteral("INSERT INTO WMFFiles (WMFFile) VALUES (?)"));
    q.addBindValue(QStringLiteral("plan.png"));
    if (!q.exec())
        return false;
    const QVariant picture = q.lastInsertId();
    q.prepare(QStringLiteral(
        "INSERT INTO PlanIndicators (\"Index\", IndicatorLEFT, IndicatorTOP, Area, WMFFile_ID) "
        "VALUES (?, ?, ?, 5, ?)"));
    for (int i = 1; i <= kIndicators; ++i) {
        q.addBindValue(i);
        q.addBindValue((i % 50) / 50.0);
        q.addBindValue((i / 50) / 50.0);
        q.addBindValue(picture);
        if (!q.exec())
            return false;
    }
    q.prepare(
        QStringLiteral("INSERT INTO PlanAreaColours (Area, WMFFile_ID, DefaultColour) VALUES (5, ?, 255)"));
    q.addBindValue(picture);
    if (!q.exec())
        return false;
    const QVariant header = q.lastInsertId();
    for (int preset : {1, 2}) {
        q.prepare(QStringLiteral(
            "INSERT INTO PlanPresetColours (PlanAreaColour_ID, Preset, Colour) VALUES (?, ?, ?)"));
        q.addBindValue(header);
        q.addBindValue(preset);
        q.addBindValue(preset == 1 ? 0x00FF00 : 0xFF0000);
        if (!q.exec())
            return false;
    }
    q.prepare(
        QStringLiteral("INSERT INTO TreeView (Label, ChildOf, WMFFile, Left, Width, Top, Height, iconsize) "
                       "VALUES ('Plan', 0, 'plan.png', 0, 1, 0, 1, 2)"));
    return q.exec() && db.commit();
}

void BM_IndicatorChangeOfALargeArea(benchmark::State& state) {
    QTemporaryDir dir;
    Station station(dir.path());
    if (!openBenchMainDb(station)) {
        state.SkipWithError("the main database did not open");
        return;
    }
    QDir().mkpath(dir.filePath(QStringLiteral("Planview Drawings")));
    QImage(400, 300, QImage::Format_RGB32).save(dir.filePath(QStringLiteral("Planview Drawings/plan.png")));
    if (!fillPicture(station.MainDb())) {
        state.SkipWithError("the plan could not be stored");
        return;
    }
    StationServices services(station);
    PlanView plan(station, services.net());
    PlanViewForm* form = plan.planViewForm();
    form->showView(1);
    if (form->indicatorIndexes().size() != kIndicators) {
        state.SkipWithError("the indicators were not placed");
        return;
    }
    int preset = 1;
    for (auto _ : state) {
        form->IndicatorChange(5, preset);
        preset = 3 - preset;
    }
    state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_IndicatorChangeOfALargeArea)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return runBenchmarks<QApplication>(argc, argv, ProgramLog::Off);
}
