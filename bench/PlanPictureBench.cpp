#include "BenchMain.h"
#include "BenchStation.h"
#include "controls/StationServices.h"
#include "core/Station.h"
#include "picturedraw/PictureReading.h"
#include "planview/HostileDrawings.h"
#include "planview/PictureDrawer.h"
#include "planview/PlanItems.h"
#include "planview/PlanView.h"
#include "planview/PlanViewForm.h"
#include "support/ChildProcesses.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>
#include <algorithm>
#include <benchmark/benchmark.h>
#include <cstring>
#include <memory>
#include <sys/resource.h>
#include <unistd.h>

// How long a view takes to show its picture, and a view of 500 indicators
// its icons: drawn by the drawing process as the station does, beside the
// same files read and drawn in the station's own process as it once did.
// And what icons that draw without end cost the good icons behind them: the
// lane time each takes, and how long a good icon waits behind a view of
// them, or behind areas moved through presets of them; and what a view of
// them costs the machine over minutes of preset changes.

namespace {

constexpr int kIconAreas = 250;
constexpr int kIndicatorsPerArea = 2;

bool exec(QSqlQuery& q, const QString& sql, const QVariantList& values = {}) {
    q.prepare(sql);
    for (const QVariant& v : values)
        q.addBindValue(v);
    return q.exec();
}

// A rule of an area's indicators: in `preset`, `colour` or the icon `file`.
bool addRule(QSqlQuery& q, const QVariant& header, int preset, const QString& file, int colour = 0x00FF00) {
    return exec(q,
                QStringLiteral("INSERT INTO PlanPresetColours (PlanAreaColour_ID, Preset, Colour, Icon) "
                               "VALUES (?, ?, ?, ?)"),
                {header, preset, colour, file});
}

// A view of the whole of the picture `wmf` in the tree; its id.
qint64 addWholeView(QSqlQuery& q, const QString& label, const QString& wmf) {
    exec(q,
         QStringLiteral("INSERT INTO TreeView (Label, ChildOf, WMFFile, Left, Width, Top, Height) "
                        "VALUES (?, 0, ?, 0, 1, 0, 1)"),
         {label, wmf});
    return q.lastInsertId().toLongLong();
}

// A plan of a few MB: a PNG photograph-like in parts, and a drawing of lines and rooms.
QString writePng(const QString& folder) {
    QImage image(4000, 3000, QImage::Format_RGB32);
    image.fill(Qt::white);
    QPainter painter(&image);
    painter.setPen(QPen(Qt::black, 3));
    for (int x = 0; x < 4000; x += 200)
        painter.drawLine(x, 0, x, 3000);
    for (int y = 0; y < 3000; y += 200)
        painter.drawLine(0, y, 4000, y);
    painter.end();
    QRandomGenerator noise(7);
    for (int y = 0; y < 600; ++y) {
        auto* row = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < 4000; ++x)
            row[x] = noise.generate() | 0xFF000000;
    }
    const QString path = QDir(folder).filePath(QStringLiteral("plan.png"));
    image.save(path, "PNG");
    return path;
}

QString writeSvg(const QString& folder) {
    QByteArray text = "<svg xmlns='http://www.w3.org/2000/svg' width='4000' height='3000'>";
    QRandomGenerator random(11);
    for (int i = 0; text.size() < (3 << 20); ++i) {
        const int x = int(random.bounded(4000)), y = int(random.bounded(3000));
        if (i % 20 == 0)
            text += QStringLiteral("<text x='%1' y='%2' font-size='14'>Room %3</text>\n")
                        .arg(x)
                        .arg(y)
                        .arg(i)
                        .toUtf8();
        else
            text += QStringLiteral("<line x1='%1' y1='%2' x2='%3' y2='%4' stroke='black'/>\n")
                        .arg(x)
                        .arg(y)
                        .arg(x + int(random.bounded(100)) - 50)
                        .arg(y + int(random.bounded(100)) - 50)
                        .toUtf8();
    }
    text += "</svg>";
    const QString path = QDir(folder).filePath(QStringLiteral("plan.svg"));
    QFile f(path);
    f.open(QIODevice::WriteOnly);
    f.write(text);
    return path;
}

QString iconPath(const QString& folder, int area) {
    return QDir(folder).filePath(QStringLiteral("icon%1.png").arg(area));
}

// Views 1 (the PNG), 2 (the drawing) and 3 (500 indicators of 250 areas,
// each area's preset 1 showing an icon of its own).
bool fillPlan(Station& station, const QString& drawings) {
    QSqlDatabase db = station.MainDb();
    QSqlQuery q(db);
    if (!db.transaction())
        return false;
    bool ok =
        exec(q, QStringLiteral("INSERT INTO TreeView (TreeView_ID, Label, ChildOf, SortOrder, WMFFile, Left, "
                               "Width, Top, Height) VALUES (1, 'Png', 0, 1, 'plan.png', 0, 1, 0, 1), "
                               "(2, 'Svg', 1, 2, 'plan.svg', 0, 1, 0, 1), "
                               "(3, 'Icons', 1, 3, 'small.png', 0, 1, 0, 1)")) &&
        exec(q, QStringLiteral("INSERT INTO WMFFiles (WMFFile) VALUES ('small.png')"));
    const QVariant picture = q.lastInsertId();
    for (int area = 1; ok && area <= kIconAreas; ++area) {
        for (int i = 0; ok && i < kIndicatorsPerArea; ++i) {
            const int index = (area - 1) * kIndicatorsPerArea + i + 1;
            ok = exec(
                q,
                QStringLiteral("INSERT INTO PlanIndicators (\"Index\", IndicatorLEFT, IndicatorTOP, Area, "
                               "WMFFile_ID) VALUES (?, ?, ?, ?, ?)"),
                {index, (index % 25) / 25.0, (index / 25) / 20.0, area, picture});
        }
        ok = ok &&
             exec(q,
                  QStringLiteral(
                      "INSERT INTO PlanAreaColours (Area, WMFFile_ID, DefaultColour) VALUES (?, ?, 255)"),
                  {area, picture});
        const QVariant header = q.lastInsertId();
        ok = ok &&
             exec(q,
                  QStringLiteral("INSERT INTO PlanPresetColours (PlanAreaColour_ID, Preset, Colour, Icon) "
                                 "VALUES (?, 1, 65280, ?)"),
                  {header, iconPath(drawings, area)});
        QImage icon(32, 32, QImage::Format_ARGB32);
        icon.fill(QColor::fromHsv(area, 200, 200));
        ok = ok && icon.save(iconPath(drawings, area), "PNG");
        station.tables().AreaPreset[area] = 1;
    }
    QImage(800, 600, QImage::Format_RGB32).save(QDir(drawings).filePath(QStringLiteral("small.png")));
    return ok && db.commit();
}

// A station with the plan's views and files.
struct Plan {
    QTemporaryDir dir;
    std::unique_ptr<Station> station;
    std::unique_ptr<StationServices> services;
    QString drawings;
    QString png;
    QString svg;

    bool open() {
        station = std::make_unique<Station>(dir.path());
        if (!openBenchMainDb(*station))
            return false;
        drawings = benchDrawingsFolder(dir.path());
        png = writePng(drawings);
        svg = writeSvg(drawings);
        if (!fillPlan(*station, drawings))
            return false;
        services = std::make_unique<StationServices>(*station);
        return true;
    }
};

bool spinUntil(const std::function<bool()>& done, int ms = 30000) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

// The plan lives while the application does: its station's database and
// drawing processes must be closed before Qt's own end, not after it.
std::unique_ptr<Plan>& thePlan() {
    static std::unique_ptr<Plan> p;
    return p;
}

Plan& plan() {
    std::unique_ptr<Plan>& p = thePlan();
    if (!p) {
        p = std::make_unique<Plan>();
        p->open();
        qAddPostRoutine([] { thePlan().reset(); });
    }
    return *p;
}

// A view shown by a plan window of its own (a drawing process of its own,
// started for it), until its picture is in.
void BM_ViewPictureDrawnApart(benchmark::State& state) {
    Plan& p = plan();
    const qint32 view = qint32(state.range(0));
    for (auto _ : state) {
        state.PauseTiming();
        auto planView = std::make_unique<PlanView>(*p.station, p.services->net());
        PlanViewForm* form = planView->planViewForm();
        state.ResumeTiming();
        form->showView(view);
        if (!spinUntil([&] { return !form->pictureDrawing(); }) || form->CADImage()->picture().isNull()) {
            state.SkipWithError("the picture was not drawn");
            return;
        }
        state.PauseTiming();
        planView.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ViewPictureDrawnApart)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same files read and drawn here.
void BM_ViewPictureDrawnInTheStation(benchmark::State& state) {
    Plan& p = plan();
    const QString path = state.range(0) == 1 ? p.png : p.svg;
    for (auto _ : state) {
        planpicture::Read d = planpicture::draw(path, planpicture::kPictureLimits);
        if (!d.ok()) {
            state.SkipWithError("the picture was not drawn");
            return;
        }
        benchmark::DoNotOptimize(d.image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
}
BENCHMARK(BM_ViewPictureDrawnInTheStation)->Arg(1)->Arg(2)->Unit(benchmark::kMillisecond)->UseRealTime();

// A view of 500 indicators, 250 icons: until every indicator shows its icon.
void BM_ViewIconsDrawnApart(benchmark::State& state) {
    Plan& p = plan();
    for (auto _ : state) {
        state.PauseTiming();
        auto planView = std::make_unique<PlanView>(*p.station, p.services->net());
        PlanViewForm* form = planView->planViewForm();
        state.ResumeTiming();
        form->showView(3);
        const bool shown = spinUntil([&] {
            if (form->pictureDrawing() || form->iconsDrawing() > 0)
                return false;
            for (int n = 1; n <= kIconAreas * kIndicatorsPerArea; ++n) {
                const IndicatorImageItem* i = form->Indicator(n);
                if (!i || !i->hasIcon())
                    return false;
            }
            return true;
        });
        if (!shown) {
            state.SkipWithError("the icons were not all shown");
            return;
        }
        state.PauseTiming();
        planView.reset();
        state.ResumeTiming();
    }
}
BENCHMARK(BM_ViewIconsDrawnApart)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same icons read and drawn here, one after another.
void BM_ViewIconsDrawnInTheStation(benchmark::State& state) {
    Plan& p = plan();
    for (auto _ : state) {
        for (int area = 1; area <= kIconAreas; ++area) {
            planpicture::Read d = planpicture::draw(iconPath(p.drawings, area), planpicture::kIconLimits);
            if (!d.ok()) {
                state.SkipWithError("an icon was not drawn");
                return;
            }
            QPixmap pixmap(d.naturalSize.toSize());
            pixmap.fill(Qt::transparent);
            QPainter painter(&pixmap);
            painter.drawImage(QRectF(QPointF(0, 0), d.naturalSize), d.image);
            painter.end();
            benchmark::DoNotOptimize(pixmap);
        }
    }
}
BENCHMARK(BM_ViewIconsDrawnInTheStation)->Unit(benchmark::kMillisecond)->UseRealTime();

// A gzipped SVG drawing that draws without end: a billion dashes over a
// small square. `n` makes each file's bytes its own.
QByteArray endlessIcon(int n) {
    return hostile::gzip(hostile::svg("width='200' height='150' viewBox='0 0 2 1.5'",
                                      "<!-- " + QByteArray::number(n) + " --><path d='M0 0" +
                                          QByteArray(" l1 0 l-1 0").repeated(50000) +
                                          "' stroke='black' stroke-dasharray='0.0001' fill='none'/>"));
}

// A gzipped SVG icon, within every bound of an icon (1.6 MB of text, a
// 2000 x 1500 image), that a drawing process fills without end and in little
// memory: one path of 400,000 segments, each crossing every row of the image.
// `n` makes each file's bytes its own.
QByteArray endlessFillIcon(int n) {
    return hostile::gzip(hostile::svg("width='2000' height='1500' viewBox='0 0 400000 9'",
                                      "<!-- " + QByteArray::number(n) + " --><path d='M0 0l" +
                                          QByteArray("1 9 1-9 ").repeated(200000) + "z' fill='black'/>"));
}

// Icons that draw without end, one after another on the icon processes,
// measured by when the good icon asked after them is drawn: the time each
// costs the icon processes together, and the time one process spends on one
// (its first try, ending the process and starting the next).
void BM_LaneTimeOfAnEndlessIcon(benchmark::State& state) {
    const int endless = int(state.range(0));
    QTemporaryDir dir;
    QStringList files;
    for (int i = 0; i < endless; ++i) {
        files << dir.filePath(QStringLiteral("endless%1.svgz").arg(i));
        QFile f(files.back());
        f.open(QIODevice::WriteOnly);
        f.write(endlessIcon(i));
    }
    const QString good = dir.filePath(QStringLiteral("good.png"));
    QImage icon(32, 32, QImage::Format_ARGB32);
    icon.fill(Qt::green);
    icon.save(good, "PNG");
    QObject asker;
    double eachMs = 0;
    for (auto _ : state) {
        PictureDrawer drawer;
        // The processes are ready, as they are once a view has been shown.
        int warm = 0;
        for (int i = 0; i < picturedraw::kDrawingProcesses - 1; ++i)
            drawer.draw(good, planpicture::Kind::Icon, PictureDrawer::Turn::ViewIcon, &asker,
                        [&](const planpicture::Read&) { ++warm; });
        spinUntil([&] { return warm == picturedraw::kDrawingProcesses - 1; });
        QElapsedTimer clock;
        clock.start();
        for (const QString& f : std::as_const(files))
            drawer.draw(f, planpicture::Kind::Icon, PictureDrawer::Turn::ViewIcon, &asker,
                        [](const planpicture::Read&) {});
        bool drawn = false;
        drawer.draw(good, planpicture::Kind::Icon, PictureDrawer::Turn::ViewIcon, &asker,
                    [&](const planpicture::Read& r) { drawn = r.ok(); });
        if (!spinUntil([&] { return drawn; }, 300000)) {
            state.SkipWithError("the good icon was not drawn");
            return;
        }
        eachMs = double(clock.elapsed()) / endless;
        drawer.dropAll(&asker);
    }
    state.counters["ms_each"] = eachMs;
    state.counters["ms_of_one_process_each"] = eachMs * (picturedraw::kDrawingProcesses - 1);
}
BENCHMARK(BM_LaneTimeOfAnEndlessIcon)->Arg(60)->Iterations(1)->Unit(benchmark::kSecond)->UseRealTime();

// A view of `areas` areas in preset 1, each area's rules for presets 1 to 4
// showing icons of their own that draw without end, and area `areas` + 1
// whose preset 2 shows a good icon.
qint64 endlessView(Station& station, const QString& drawings, int areas) {
    QSqlDatabase db = station.MainDb();
    QSqlQuery q(db);
    db.transaction();
    exec(q, QStringLiteral("INSERT INTO WMFFiles (WMFFile) VALUES ('endless.png')"));
    const QVariant picture = q.lastInsertId();
    QImage(800, 600, QImage::Format_RGB32).save(QDir(drawings).filePath(QStringLiteral("endless.png")));
    const QString good = QDir(drawings).filePath(QStringLiteral("good.png"));
    QImage icon(32, 32, QImage::Format_ARGB32);
    icon.fill(Qt::green);
    icon.save(good, "PNG");
    for (int area = 1; area <= areas + 1; ++area) {
        exec(q,
             QStringLiteral(
                 "INSERT INTO PlanIndicators (\"Index\", IndicatorLEFT, IndicatorTOP, Area, WMFFile_ID) "
                 "VALUES (?, ?, ?, ?, ?)"),
             {area, (area % 16) / 16.0, (area / 16) / 17.0, area, picture});
        exec(q,
             QStringLiteral(
                 "INSERT INTO PlanAreaColours (Area, WMFFile_ID, DefaultColour) VALUES (?, ?, 255)"),
             {area, picture});
        const QVariant header = q.lastInsertId();
        for (int preset = 1; preset <= 4; ++preset) {
            QString file = good;
            if (area <= areas) {
                file = QDir(drawings).filePath(QStringLiteral("endless-%1-%2.svgz").arg(area).arg(preset));
                QFile f(file);
                f.open(QIODevice::WriteOnly);
                f.write(endlessIcon(area * 4 + preset));
            }
            addRule(q, header, preset, file);
        }
        // The good icon's area reports its preset later.
        station.tables().AreaPreset[area] = area <= areas ? 1 : 0;
    }
    const qint64 view = addWholeView(q, QStringLiteral("Endless"), QStringLiteral("endless.png"));
    db.commit();
    return view;
}

// A view of 250 or 255 areas whose icons draw without end. With 250, the
// areas move 1 -> 2 -> 3 -> 4 at 120 reports a second (a 9600-baud line's
// rate), each move asking for a new endless icon; then area 251 moves to a
// good icon. With 255, the good icon is asked once the view is shown. The
// time the good icon waits from when it is needed to when it is shown.
void BM_GoodIconBehindEndlessIcons(benchmark::State& state) {
    const bool moves = state.range(0) == 250;
    const int areas = int(state.range(0));
    PlanBenchStation bench;
    if (!bench.open(state))
        return;
    Station& station = bench.station;
    const QString& drawings = bench.drawings;
    const qint64 view = endlessView(station, drawings, areas);
    StationServices services(station);
    double waitedS = 0;
    for (auto _ : state) {
        PlanView planView(station, services.net());
        PlanViewForm* form = planView.planViewForm();
        form->showView(qint32(view));
        // The indicators are placed in slices from the window's timer.
        if (!spinUntil([&] { return !form->placingIndicators(); })) {
            state.SkipWithError("the indicators were not placed");
            return;
        }
        if (moves) {
            for (int preset = 2; preset <= 4; ++preset) {
                for (int area = 1; area <= areas; ++area) {
                    QDeadlineTimer next(1000 / 120);
                    station.tables().AreaPreset[area] = preset;
                    form->IndicatorChange(area, preset);
                    spinUntil([&] { return next.hasExpired(); });
                }
            }
        }
        QElapsedTimer clock;
        clock.start();
        station.tables().AreaPreset[areas + 1] = 2;
        form->IndicatorChange(areas + 1, 2);
        if (!spinUntil([&] { return form->Indicator(areas + 1)->hasIcon(); }, 600000)) {
            state.SkipWithError("the good icon was not shown");
            return;
        }
        waitedS = clock.elapsed() / 1000.0;
    }
    state.counters["good_icon_after_s"] = waitedS;
}
BENCHMARK(BM_GoodIconBehindEndlessIcons)
    ->Arg(255)
    ->Arg(250)
    ->Iterations(1)
    ->Unit(benchmark::kSecond)
    ->UseRealTime();

// The processor time, user and system, of the drawing processes this program
// has started: those ended and reaped, and those that run or wait to be
// reaped as the kernel counts them now.
double drawingProcessorSeconds() {
    rusage reaped{};
    ::getrusage(RUSAGE_CHILDREN, &reaped);
    double seconds = double(reaped.ru_utime.tv_sec + reaped.ru_stime.tv_sec) +
                     double(reaped.ru_utime.tv_usec + reaped.ru_stime.tv_usec) / 1e6;
    const double tick = double(::sysconf(_SC_CLK_TCK));
    for (const qint64 pid : childPids()) {
        const QList<QByteArray> fields = statAfterName(pid);
        if (fields.size() > 12)
            seconds += (fields.at(11).toDouble() + fields.at(12).toDouble()) / tick;
    }
    return seconds;
}

// Whether a drawing process of this program is still there (running, or
// ended and not yet reaped).
bool drawingProcessesLeft() {
    return !childPids().isEmpty();
}

// How long the view of endless icons runs under preset changes, in seconds:
// the program's --endless_duration_s, 5 minutes unless given.
int g_endlessDurationS = 300;

constexpr int kEndlessAreas = 250;
// The good area moves to a preset of a good icon never drawn before this often.
constexpr int kGoodEveryS = 30;
// Each endless area reports a preset change this often.
constexpr int kEndlessAreaEveryS = 10;

// A view of 250 areas, each showing an icon of its own that draws without
// end, and so is refused for its time, not for its memory, in both of its presets (1 and 2, with colours of
// their own), and area 251, whose presets 1, 2, ... each show a good icon of their own.
qint64 endlessIconsView(Station& station, const QString& drawings, int goodPresets) {
    QSqlDatabase db = station.MainDb();
    QSqlQuery q(db);
    db.transaction();
    exec(q, QStringLiteral("INSERT INTO WMFFiles (WMFFile) VALUES ('floor.png')"));
    const QVariant picture = q.lastInsertId();
    QImage floor(1600, 1000, QImage::Format_RGB32);
    floor.fill(Qt::white);
    floor.save(QDir(drawings).filePath(QStringLiteral("floor.png")));
    for (int area = 1; area <= kEndlessAreas + 1; ++area) {
        exec(q,
             QStringLiteral(
                 "INSERT INTO PlanIndicators (\"Index\", IndicatorLEFT, IndicatorTOP, Area, WMFFile_ID) "
                 "VALUES (?, ?, ?, ?, ?)"),
             {area, ((area - 1) % 20) / 20.0, ((area - 1) / 20) / 13.0, area, picture});
        exec(q,
             QStringLiteral(
                 "INSERT INTO PlanAreaColours (Area, WMFFile_ID, DefaultColour) VALUES (?, ?, 255)"),
             {area, picture});
        const QVariant header = q.lastInsertId();
        if (area <= kEndlessAreas) {
            const QString file = QDir(drawings).filePath(QStringLiteral("endless-%1.svgz").arg(area));
            QFile f(file);
            f.open(QIODevice::WriteOnly);
            f.write(endlessFillIcon(area));
            for (int preset : {1, 2})
                addRule(q, header, preset, file, preset == 1 ? 0x00FF00 : 0xFFFF00);
        } else {
            for (int preset = 1; preset <= goodPresets; ++preset) {
                const QString file = QDir(drawings).filePath(QStringLiteral("good-%1.png").arg(preset));
                QImage icon(32, 32, QImage::Format_ARGB32);
                icon.fill(QColor::fromHsv(preset * 37 % 360, 200, 220));
                icon.save(file, "PNG");
                addRule(q, header, preset, file);
            }
        }
        station.tables().AreaPreset[area] = 1;
    }
    const qint64 view = addWholeView(q, QStringLiteral("Floor"), QStringLiteral("floor.png"));
    db.commit();
    return view;
}

// A view of 250 icons that draw without end and one good icon, followed for
// the duration (--endless_duration_s, 5 minutes by default) while each
// endless area reports a preset change every 10 s (25 reports a second, the
// icon shown the same in both presets) and every 30 s the good area moves to
// a preset whose good icon was never drawn. Reported: the processor time of
// the drawing processes in all and in the last minute, the processes
// started, and how soon the good icon shows: at the view's load, and on
// average and at most after each move.
void BM_EndlessIconsUnderPresetChanges(benchmark::State& state) {
    const int durationS = int(state.range(0));
    const int goodPresets = durationS / kGoodEveryS + 2;
    PlanBenchStation bench;
    if (!bench.open(state))
        return;
    Station& station = bench.station;
    const QString& drawings = bench.drawings;
    const qint64 view = endlessIconsView(station, drawings, goodPresets);
    StationServices services(station);
    constexpr int kGood = kEndlessAreas + 1;
    double cpuAll = 0;
    double cpuLastMinute = 0;
    double goodAtLoad = 0;
    double goodMean = 0;
    double goodMost = 0;
    int started = 0;
    for (auto _ : state) {
        const double cpuBefore = drawingProcessorSeconds();
        auto planView = std::make_unique<PlanView>(station, services.net());
        PlanViewForm* form = planView->planViewForm();
        form->setGeometry(0, 0, 1600, 1000);
        form->show();
        QElapsedTimer clock;
        clock.start();
        form->showView(qint32(view));

        // Reports come on a 100 ms tick; the good icon is looked for every 5 ms.
        QEventLoop loop;
        QTimer tick;
        tick.setTimerType(Qt::PreciseTimer);
        tick.setInterval(100);
        std::vector<int> presets(kEndlessAreas + 1, 1);
        int nextArea = 1;
        int goodPreset = 1;
        qint64 goodAskedMs = 0;
        bool goodWaiting = true;
        QList<double> waits;
        double minuteCpu = cpuBefore;
        qint64 minuteStartMs = 0;
        const qint64 endMs = qint64(durationS) * 1000;
        int reportsDue = 0;
        QObject::connect(&tick, &QTimer::timeout, [&] {
            const qint64 now = clock.elapsed();
            if (now >= endMs) {
                loop.quit();
                return;
            }
            if (endMs - now <= 60000 && minuteStartMs == 0) {
                minuteStartMs = now;
                minuteCpu = drawingProcessorSeconds();
            }
            // 25 reports a second: each endless area every 10 s.
            const int due = int(now * kEndlessAreas / (kEndlessAreaEveryS * 1000));
            for (; reportsDue < due; ++reportsDue) {
                const int area = nextArea;
                nextArea = nextArea % kEndlessAreas + 1;
                presets[area] = 3 - presets[area];
                station.tables().AreaPreset[area] = qint16(presets[area]);
                form->IndicatorChange(area, presets[area]);
            }
            if (!goodWaiting && now >= qint64(goodPreset) * kGoodEveryS * 1000 &&
                goodPreset + 1 <= goodPresets) {
                ++goodPreset;
                goodAskedMs = now;
                goodWaiting = true;
                station.tables().AreaPreset[kGood] = qint16(goodPreset);
                form->IndicatorChange(kGood, goodPreset);
            }
        });
        QTimer look;
        look.setInterval(5);
        QObject::connect(&look, &QTimer::timeout, &loop, [&] {
            if (goodWaiting && form->Indicator(kGood) && form->Indicator(kGood)->hasIcon()) {
                goodWaiting = false;
                const double waited = (clock.elapsed() - goodAskedMs) / 1000.0;
                if (goodPreset == 1)
                    goodAtLoad = waited;
                else
                    waits.append(waited);
            }
        });
        tick.start();
        look.start();
        loop.exec();
        const double cpuAtEnd = drawingProcessorSeconds();
        cpuLastMinute = cpuAtEnd - minuteCpu;
        started = planView->pictureDrawer().processesStarted();
        if (goodWaiting)
            waits.append((clock.elapsed() - goodAskedMs) / 1000.0); // still waiting at the end
        // Every drawing process ends with the view, and is reaped: the
        // kernel then counts all of its time.
        planView.reset();
        spinUntil([] { return !drawingProcessesLeft(); }, 30000);
        cpuAll = drawingProcessorSeconds() - cpuBefore;
        goodMean = 0;
        goodMost = 0;
        for (double w : std::as_const(waits)) {
            goodMean += w / waits.size();
            goodMost = std::max(goodMost, w);
        }
    }
    state.counters["duration_s"] = durationS;
    state.counters["drawing_cpu_s"] = cpuAll;
    state.counters["drawing_cpu_s_last_min"] = cpuLastMinute;
    state.counters["processes_started"] = started;
    state.counters["good_at_load_s"] = goodAtLoad;
    state.counters["good_mean_s"] = goodMean;
    state.counters["good_most_s"] = goodMost;
}

} // namespace

int main(int argc, char** argv) {
    // --endless_duration_s=N: how long the endless icons' view runs.
    const char* flag = "--endless_duration_s=";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], flag, std::strlen(flag)) != 0)
            continue;
        g_endlessDurationS = std::max(1, std::atoi(argv[i] + std::strlen(flag)));
        std::copy(argv + i + 1, argv + argc + 1, argv + i);
        --argc;
        break;
    }
    benchmark::RegisterBenchmark("BM_EndlessIconsUnderPresetChanges", BM_EndlessIconsUnderPresetChanges)
        ->Arg(g_endlessDurationS)
        ->Iterations(1)
        ->Unit(benchmark::kSecond)
        ->UseRealTime();
    return runBenchmarks<QApplication>(argc, argv, ProgramLog::Off);
}
