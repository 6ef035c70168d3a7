#include "BenchMain.h"
#include "BenchStation.h"
#include "controls/StationServices.h"
#include "core/Station.h"
#include "picturedraw/PictureReading.h"
#include "planview/PictureDrawer.h"
#include "planview/PlanItems.h"
#include "planview/PlanView.h"
#include "planview/PlanViewForm.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QImage>
#include <QPainter>
#include <QRandomGenerator>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <benchmark/benchmark.h>
#include <memory>

// How long a view takes to show its picture, and a view of 500 indicators
// its icons: drawn by the drawing process as the station does, beside the
// same files read and drawn in the station's own process as it once did.

namespace {

constexpr int kIconAreas = 250;
constexpr int kIndicatorsPerArea = 2;

bool exec(QSqlQuery& q, const QString& sql, const QVariantList& values = {}) {
    q.prepare(sql);
    for (const QVariant& v : values)
        q.addBindValue(v);
    return q.exec();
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
        drawings = QDir(dir.path()).filePath(QStringLiteral("Planview Drawings"));
        QDir().mkpath(drawings);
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

} // namespace

int main(int argc, char** argv) {
    return runBenchmarks<QApplication>(argc, argv, ProgramLog::Off);
}
