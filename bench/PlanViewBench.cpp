#include "BenchMain.h"
#include "BenchStation.h"
#include "controls/StationServices.h"
#include "core/Station.h"
#include "planview/PlanItems.h"
#include "planview/PlanView.h"
#include "planview/PlanViewForm.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QImage>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <benchmark/benchmark.h>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <functional>
#include <sys/resource.h>
#include <vector>

// The plan window following preset reports: one area whose 2,500 indicators
// all change their look on every report, alternating between two presets with
// colour rules; and a full-screen plan of 500 indicators, two for each of 250
// areas, whose reports flip each area between an icon all of them share and
// a colour, at a 9600-baud line's 120 reports a second, with the window
// painted as it goes; and views of 2,000 indicators placed in slices, with
// the longest the event loop waits meanwhile.

namespace {

// Processor time of the calling thread, in nanoseconds.
qint64 threadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1000000000 + t.tv_nsec;
}

constexpr int kIndicators = 2500;

// Indicators 1 to `count` on `picture`, indicator i at place(i) =
// {left, top, area}.
struct IndicatorPlace {
    double left;
    double top;
    int area;
};
bool addIndicators(QSqlQuery& q, const QVariant& picture, int count,
                   const std::function<IndicatorPlace(int)>& place) {
    q.prepare(QStringLiteral(
        "INSERT INTO PlanIndicators (\"Index\", IndicatorLEFT, IndicatorTOP, Area, WMFFile_ID) "
        "VALUES (?, ?, ?, ?, ?)"));
    for (int i = 1; i <= count; ++i) {
        const IndicatorPlace at = place(i);
        q.addBindValue(i);
        q.addBindValue(at.left);
        q.addBindValue(at.top);
        q.addBindValue(at.area);
        q.addBindValue(picture);
        if (!q.exec())
            return false;
    }
    return true;
}

// Area `area` on `picture` with its default colour, and a rule for each of
// `rules`: a preset, its colour and its icon (none when empty).
struct PresetRule {
    int preset;
    int colour;
    QString icon;
};
bool addAreaRules(QSqlQuery& q, const QVariant& picture, int area, const QList<PresetRule>& rules) {
    q.prepare(
        QStringLiteral("INSERT INTO PlanAreaColours (Area, WMFFile_ID, DefaultColour) VALUES (?, ?, 255)"));
    q.addBindValue(area);
    q.addBindValue(picture);
    if (!q.exec())
        return false;
    const QVariant header = q.lastInsertId();
    for (const PresetRule& rule : rules) {
        q.prepare(QStringLiteral(
            "INSERT INTO PlanPresetColours (PlanAreaColour_ID, Preset, Colour, Icon) VALUES (?, ?, ?, ?)"));
        q.addBindValue(header);
        q.addBindValue(rule.preset);
        q.addBindValue(rule.colour);
        q.addBindValue(rule.icon.isEmpty() ? QVariant() : QVariant(rule.icon));
        if (!q.exec())
            return false;
    }
    return true;
}

bool fillPicture(QSqlDatabase db) {
    QSqlQuery q(db);
    if (!db.transaction())
        return false;
    q.prepare(QStringLiteral("INSERT INTO WMFFiles (WMFFile) VALUES (?)"));
    q.addBindValue(QStringLiteral("plan.png"));
    if (!q.exec())
        return false;
    const QVariant picture = q.lastInsertId();
    if (!addIndicators(q, picture, kIndicators,
                       [](int i) {
                           return IndicatorPlace{(i % 50) / 50.0, (i / 50) / 50.0, 5};
                       }) ||
        !addAreaRules(q, picture, 5, {{1, 0x00FF00, {}}, {2, 0xFF0000, {}}}))
        return false;
    q.prepare(
        QStringLiteral("INSERT INTO TreeView (Label, ChildOf, WMFFile, Left, Width, Top, Height, iconsize) "
                       "VALUES ('Plan', 0, 'plan.png', 0, 1, 0, 1, 2)"));
    return q.exec() && db.commit();
}

void BM_IndicatorChangeOfALargeArea(benchmark::State& state) {
    PlanBenchStation bench;
    if (!bench.open(state))
        return;
    Station& station = bench.station;
    QImage(400, 300, QImage::Format_RGB32).save(QDir(bench.drawings).filePath(QStringLiteral("plan.png")));
    if (!fillPicture(station.MainDb())) {
        state.SkipWithError("the plan could not be stored");
        return;
    }
    StationServices services(station);
    PlanView plan(station, services.net());
    PlanViewForm* form = plan.planViewForm();
    form->showView(1);
    // The indicators are placed in slices from the window's timer.
    const QDeadlineTimer placing(60000);
    while (form->placingIndicators() && !placing.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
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

constexpr int kPlacedIndicators = 2000;
constexpr int kPlacedAreas = 200;

// Two views of kPlacedIndicators indicators each, on pictures of their own,
// indicator i of area 1 + i % kPlacedAreas, every area with a default colour
// and a rule for preset 3.
bool fillLargeViews(QSqlDatabase db) {
    QSqlQuery q(db);
    if (!db.transaction())
        return false;
    for (const QString& name : {QStringLiteral("first"), QStringLiteral("second")}) {
        const QString file = name + QStringLiteral(".png");
        q.prepare(QStringLiteral("INSERT INTO WMFFiles (WMFFile) VALUES (?)"));
        q.addBindValue(file);
        if (!q.exec())
            return false;
        const QVariant picture = q.lastInsertId();
        if (!addIndicators(q, picture, kPlacedIndicators, [](int i) {
                return IndicatorPlace{(i % 50) / 50.0, (i / 50) / 50.0, 1 + i % kPlacedAreas};
            }))
            return false;
        for (int area = 1; area <= kPlacedAreas; ++area) {
            if (!addAreaRules(q, picture, area, {{3, 65280, {}}}))
                return false;
        }
        q.prepare(QStringLiteral(
            "INSERT INTO TreeView (Label, ChildOf, WMFFile, Left, Width, Top, Height, iconsize) "
            "VALUES (?, 0, ?, 0, 1, 0, 1, 1)"));
        q.addBindValue(name);
        q.addBindValue(file);
        if (!q.exec())
            return false;
    }
    return db.commit();
}

// Showing in turn two views of 2,000 indicators each, whose indicators are
// placed in slices from the plan window's timer. Reported besides the time
// of a whole showing: how long the event loop was held at most between two
// of its turns (the showing's own call, which removes the view before from
// the arrays and takes the first slice, and the longest slice), by the
// clock and in processor time of the station's thread. Neither should come
// near 100 ms.
void BM_PlacingALargeView(benchmark::State& state) {
    PlanBenchStation bench;
    if (!bench.open(state))
        return;
    Station& station = bench.station;
    for (const char* name : {"first.png", "second.png"})
        QImage(400, 300, QImage::Format_RGB32).save(QDir(bench.drawings).filePath(QLatin1String(name)));
    if (!fillLargeViews(station.MainDb())) {
        state.SkipWithError("the views could not be stored");
        return;
    }
    for (int area = 1; area <= kPlacedAreas; ++area)
        station.tables().AreaPreset[area] = qint16(area % 2 == 0 ? 3 : 1);
    StationServices services(station);
    PlanView plan(station, services.net());
    PlanViewForm* form = plan.planViewForm();
    QElapsedTimer clock;
    qint64 lastWall = 0;
    qint64 lastCpu = 0;
    double showingMs = 0;
    double longestMs = 0;
    double longestCpuMs = 0;
    auto hold = [&] {
        const qint64 wall = clock.nsecsElapsed();
        const qint64 cpu = threadCpuNs();
        longestMs = std::max(longestMs, double(wall - lastWall) / 1e6);
        longestCpuMs = std::max(longestCpuMs, double(cpu - lastCpu) / 1e6);
        lastWall = wall;
        lastCpu = cpu;
    };
    QTimer turns;
    QObject::connect(&turns, &QTimer::timeout, hold);
    turns.start(0);
    qint32 view = 2;
    for (auto _ : state) {
        view = 3 - view;
        clock.start();
        lastWall = 0;
        lastCpu = threadCpuNs();
        form->showView(view);
        hold();
        showingMs = std::max(showingMs, double(clock.nsecsElapsed()) / 1e6);
        const QDeadlineTimer placing(60000);
        while (form->placingIndicators() && !placing.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (form->indicatorIndexes().size() != kPlacedIndicators) {
            state.SkipWithError("the indicators were not placed");
            return;
        }
    }
    state.counters["showing_call_ms"] = showingMs;
    state.counters["longest_hold_ms"] = longestMs;
    state.counters["longest_hold_cpu_ms"] = longestCpuMs;
}
BENCHMARK(BM_PlacingALargeView)->Unit(benchmark::kMillisecond)->UseRealTime();

constexpr int kAreas = 250;
constexpr int kAreaIndicators = 2 * kAreas;

// 500 indicators on a 25 x 20 grid over the picture, two for each area;
// preset 1 shows the icon, preset 2 a colour.
bool fillIconPlan(QSqlDatabase db, const QString& icon) {
    QSqlQuery q(db);
    if (!db.transaction())
        return false;
    q.prepare(QStringLiteral("INSERT INTO WMFFiles (WMFFile) VALUES ('plan.png')"));
    if (!q.exec())
        return false;
    const QVariant picture = q.lastInsertId();
    if (!addIndicators(q, picture, kAreaIndicators, [](int n) {
            return IndicatorPlace{((n - 1) % 25) / 25.0, ((n - 1) / 25) / 20.0, (n - 1) % kAreas + 1};
        }))
        return false;
    for (int area = 1; area <= kAreas; ++area) {
        if (!addAreaRules(q, picture, area, {{1, 0x00FF00, icon}, {2, 0xFF0000, {}}}))
            return false;
    }
    q.prepare(
        QStringLiteral("INSERT INTO TreeView (Label, ChildOf, WMFFile, Left, Width, Top, Height, iconsize) "
                       "VALUES ('Plan', 0, 'plan.png', 0, 1, 0, 1, 0)"));
    return q.exec() && db.commit();
}

double processorSeconds() {
    rusage usage{};
    ::getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

void spinFor(int ms) {
    QDeadlineTimer deadline(ms);
    while (!deadline.hasExpired())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// The icon's side is the argument. Reported: the view's first load (until
// every icon is shown and painted), and over 5 s of reports how late the
// latest one was taken, on average and at most, and the processor time the
// station took for each second.
void BM_ReportsOnAFullScreenPlan(benchmark::State& state) {
    const int side = int(state.range(0));
    PlanBenchStation bench;
    if (!bench.open(state))
        return;
    Station& station = bench.station;
    const QString& drawings = bench.drawings;
    QImage plan(1920, 1080, QImage::Format_RGB32);
    plan.fill(Qt::white);
    plan.save(QDir(drawings).filePath(QStringLiteral("plan.png")));
    QImage icon(side, side, QImage::Format_ARGB32);
    for (int y = 0; y < side; ++y)
        for (int x = 0; x < side; ++x)
            icon.setPixelColor(x, y, QColor::fromHsv((x + y) % 360, 200, 200, (x * 7 + y) % 256));
    const QString iconFile = QDir(drawings).filePath(QStringLiteral("icon.png"));
    icon.save(iconFile, "PNG");
    if (!fillIconPlan(station.MainDb(), iconFile)) {
        state.SkipWithError("the plan could not be stored");
        return;
    }
    for (int area = 1; area <= kAreas; ++area)
        station.tables().AreaPreset[area] = 1;
    StationServices services(station);
    double loadCpu = 0;
    double loadWall = 0;
    double lateMean = 0;
    double lateMost = 0;
    double cpuPerSecond = 0;
    for (auto _ : state) {
        PlanView planView(station, services.net());
        PlanViewForm* form = planView.planViewForm();
        form->setGeometry(0, 0, 1920, 1080);
        form->show();
        QElapsedTimer clock;
        clock.start();
        double cpu = processorSeconds();
        form->showView(1);
        const QDeadlineTimer deadline(120000);
        auto allShown = [&] {
            if (form->pictureDrawing() || form->iconsDrawing() > 0)
                return false;
            for (int n = 1; n <= kAreaIndicators; ++n)
                if (!form->Indicator(n) || !form->Indicator(n)->hasIcon())
                    return false;
            return true;
        };
        while (!allShown() && !deadline.hasExpired())
            QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        if (!allShown()) {
            state.SkipWithError("the icons were not all shown");
            return;
        }
        spinFor(200); // painted
        loadCpu = processorSeconds() - cpu;
        loadWall = clock.elapsed() / 1000.0;

        // Reports at 120 a second, each flipping the next area.
        constexpr int kReports = 600;
        constexpr double kEveryMs = 1000.0 / 120;
        std::vector<int> presets(kAreas + 1, 1);
        double lateSum = 0;
        lateMost = 0;
        cpu = processorSeconds();
        clock.restart();
        // Each report is taken when the event loop comes to it: late when
        // the loop was held, by painting among others.
        QEventLoop loop;
        QTimer due;
        due.setSingleShot(true);
        due.setTimerType(Qt::PreciseTimer);
        int k = 0;
        QObject::connect(&due, &QTimer::timeout, [&] {
            const double now = double(clock.nsecsElapsed()) / 1e6;
            while (k < kReports && k * kEveryMs <= now) {
                const double late = now - k * kEveryMs;
                lateSum += late;
                lateMost = std::max(lateMost, late);
                const int area = k % kAreas + 1;
                presets[area] = 3 - presets[area];
                station.tables().AreaPreset[area] = presets[area];
                form->IndicatorChange(area, presets[area]);
                ++k;
            }
            if (k == kReports) {
                loop.quit();
                return;
            }
            due.start(std::max(0, int(std::ceil(k * kEveryMs - double(clock.nsecsElapsed()) / 1e6))));
        });
        due.start(0);
        loop.exec();
        spinFor(100);
        const double wall = clock.elapsed() / 1000.0;
        cpuPerSecond = (processorSeconds() - cpu) / wall;
        lateMean = lateSum / kReports / 1000.0;
        lateMost /= 1000.0;
    }
    state.counters["load_cpu_s"] = loadCpu;
    state.counters["load_s"] = loadWall;
    state.counters["late_mean_s"] = lateMean;
    state.counters["late_most_s"] = lateMost;
    state.counters["cpu_s_per_s"] = cpuPerSecond;
}
BENCHMARK(BM_ReportsOnAFullScreenPlan)
    ->Arg(64)
    ->Arg(2048)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return runBenchmarks<QApplication>(argc, argv, ProgramLog::Off);
}
