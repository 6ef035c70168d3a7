/*
 * Times `EnergyUsageReport::build` on a station made in a temporary folder. The set-up runs once
 * per call, outside the timed loop: the main database is opened, `fillMainDb` gives it lamps,
 * areas and channels, and `fillMonitorLog` writes the log through a connection of its own. The
 * order matters, since `fillMainDb` writes through the connection that `openBenchMainDb` opens. A
 * step that fails skips the benchmark.
 */
#include "BenchMain.h"
#include "BenchStation.h"
#include "core/Database.h"
#include "core/Station.h"
#include "devices/EnergyUsageReport.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

// The energy-usage report over a monitor log of a busy installation: a
// million logged entries over ten days, most of them level replies of the
// 1,000 lamp channels (ten areas of 100 channels, two lamp types each), the
// rest level replies of channels without lamps and entries that carry no
// level. Every run replaces the whole report. Rows of the monitor log are
// the items; rates are by the wall clock.

namespace {

constexpr int kEntries = 1'000'000;
constexpr int kAreas = 10;
constexpr int kChannelsPerArea = 100;
constexpr int kDays = 10;

// All rows go in as one transaction, which spares a commit per row. After the first failed insert
// `ok` stays false and no later statement runs; the commit still follows, but the caller gets
// false and gives up.
bool fillMainDb(Station& station) {
    QSqlDatabase db = station.MainDb();
    if (!db.transaction())
        return false;
    QSqlQuery q(db);
    bool ok = true;
    const double watts[] = {50, 75, 100, 150, 2000};
    for (int t = 0; t < 5; ++t) {
        q.prepare(QStringLiteral("INSERT INTO LampFittings (LampDescription, RatedWattage) VALUES (?, ?)"));
        q.addBindValue(QStringLiteral("Type %1").arg(t + 1));
        q.addBindValue(watts[t]);
        ok = ok && q.exec();
    }
    for (int area = 1; area <= kAreas; ++area) {
        q.prepare(QStringLiteral("INSERT INTO AreaNames (Area, AreaName) VALUES (?, ?)"));
        q.addBindValue(area);
        q.addBindValue(QStringLiteral("Floor %1").arg(area));
        ok = ok && q.exec();
        for (int channel = 1; channel <= kChannelsPerArea; ++channel) {
            q.prepare(
                QStringLiteral("INSERT INTO AreaChannels (Area, Channel, Channelname) VALUES (?, ?, ?)"));
            q.addBindValue(area);
            q.addBindValue(channel);
            q.addBindValue(QStringLiteral("Circuit %1").arg(channel));
            ok = ok && q.exec();
            for (int lamp = 0; lamp < 2; ++lamp) {
                q.prepare(QStringLiteral(
                    "INSERT INTO LampFittingsonChannel (Area, Channel, Number, LampFitting_ID) "
                    "VALUES (?, ?, ?, ?)"));
                q.addBindValue(area);
                q.addBindValue(channel);
                q.addBindValue(1 + (channel + lamp) % 12);
                // Lamp ids run from 1 to 5, so the fittings inserted above must have received
                // those ids. Channel 4 gets 5 of fitting 5 and 6 of fitting 2; the offset of 2
                // keeps a channel's two fittings different.
                q.addBindValue(1 + (channel + 2 * lamp) % 5);
                ok = ok && q.exec();
            }
        }
    }
    return db.commit() && ok;
}

bool fillMonitorLog(const QString& path) {
    const QString name = db::uniqueConnectionName(QStringLiteral("bench-monitorlog"));
    if (!db::open(path, name, nullptr, db::Check::None))
        return false;
    bool ok = true;
    {
        // The handle and the query live in this block so that both are gone before the connection
        // is closed by name below.
        QSqlDatabase db = QSqlDatabase::database(name, false);
        ok = db.transaction();
        QSqlQuery q(db);
        q.prepare(
            QStringLiteral("INSERT INTO EventLog (Origin, Hexstring, TimeDateStamp, Comments, Area, Preset, "
                           "Channel, ChannelLevel) VALUES ('Comms', ?, ?, ?, ?, 0, ?, ?)"));
        const QDateTime first(QDate(2026, 5, 1), QTime(0, 0));
        // Whole seconds between entries: 864,000 / 1,000,000 truncates to 0, and the added 1 makes
        // it one second. Without it every entry would carry the same time.
        const qint64 step = qint64(kDays) * 86400 / kEntries + 1;
        for (int i = 0; ok && i < kEntries; ++i) {
            const int area = 1 + i % kAreas;
            // One entry in ten is of a channel without lamps, one in twenty carries no level.
            const int channel =
                i % 10 == 9 ? kChannelsPerArea + 1 + i % 50 : 1 + (i / kAreas) % kChannelsPerArea;
            // Values bind by position, in the order of the six question marks; origin and preset
            // are fixed in the statement. Entry 25 is area 6, channel 3, level 25; entry 19 is
            // area 10, channel 120, with no level.
            q.addBindValue(QStringLiteral("1C 05 02 60 80 00 FF FE "));
            q.addBindValue(first.addSecs(i * step).toString(QStringLiteral("yyyy-MM-dd HH:mm:ss")));
            q.addBindValue(QStringLiteral("Area %1 Channel %2 is at 50%").arg(area).arg(channel));
            q.addBindValue(area);
            q.addBindValue(channel);
            // A null variant of type int is stored as SQL NULL, which is not the same as level 0.
            q.addBindValue(i % 20 == 19 ? QVariant(QMetaType::fromType<int>()) : QVariant(i % 101));
            ok = q.exec();
        }
        // After a failed insert the commit is left out, and the connection is still closed below.
        ok = ok && db.commit();
    }
    db::close(name);
    return ok;
}

} // namespace

static void BM_EnergyUsageReport(benchmark::State& state) {
    QTemporaryDir dir;
    Station station(dir.path());
    if (!openBenchMainDb(station) || !fillMainDb(station) ||
        !fillMonitorLog(station.folder().monitorLogPath())) {
        state.SkipWithError("the station's databases could not be filled");
        return;
    }
    for (auto _ : state) {
        // Both dates are given as days, hence `kDays - 1`: 1 May to 10 May.
        const EnergyUsageReport::Result r =
            EnergyUsageReport(station).build(QDate(2026, 5, 1), QDate(2026, 5, 1).addDays(kDays - 1));
        if (!r.ok) {
            state.SkipWithError(qPrintable(r.error));
            return;
        }
        benchmark::DoNotOptimize(r.records);
    }
    state.SetItemsProcessed(state.iterations() * kEntries);
}
BENCHMARK(BM_EnergyUsageReport)->UseRealTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    return runBenchmarks(argc, argv, ProgramLog::Off);
}
