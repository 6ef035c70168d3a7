#include "BenchMain.h"
#include "core/DatabaseMaintenance.h"
#include "core/Station.h"
#include "devices/RollCallProgressForm.h"

#include <QApplication>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

// A roll call of 500 devices, half of them answering, with the ticks driven
// directly rather than by the 300 ms timer: the time of a whole run, and of
// one tick that sends a request together with the reply it writes to the
// results file. Both must stay far below the tick itself.

namespace {

constexpr int kDevices = 500;

struct RollCallStation {
    QTemporaryDir dir;
    Station station{dir.path()};
    bool ok = false;

    RollCallStation() {
        {
            DatabaseMaintenance maintenance(station);
            maintenance.writeMissingTemplates();
            if (!maintenance.CompactAndRepairDatabases())
                return;
        }
        if (!station.openMainDb())
            return;
        QSqlDatabase db = station.MainDb();
        db.transaction();
        QSqlQuery q(db);
        q.exec(QStringLiteral(
            "INSERT INTO DeviceTypes (Device_ID, Device, DeviceOpCode) VALUES (2, 'Dimmer', '0A')"));
        for (int box = 1; box <= kDevices; ++box) {
            q.prepare(QStringLiteral(
                "INSERT INTO DevicesInstalled (Device_ID, BoxNumber, Description) VALUES (2, ?, ?)"));
            q.addBindValue(box);
            q.addBindValue(QStringLiteral("Box %1").arg(box));
            q.exec();
            q.prepare(QStringLiteral(
                "INSERT INTO RollCall (RollCallName, Device_ID, Boxnumber) VALUES ('Big', 2, ?)"));
            q.addBindValue(box);
            q.exec();
        }
        ok = db.commit();
    }
};

RollCallRunHooks quietHooks() {
    RollCallRunHooks hooks;
    hooks.sendCustomCode = [](const QString&) { return true; };
    hooks.sendMail = [](const QString&, const QString&, const QString&, QString*) { return true; };
    hooks.runMacro = [](const QString&) {};
    return hooks;
}

} // namespace

static void BM_RollCallRun500HalfAnswering(benchmark::State& state) {
    RollCallStation s;
    if (!s.ok) {
        state.SkipWithError("the station could not be made");
        return;
    }
    for (auto _ : state) {
        auto* form = new RollCallProgressForm(s.station, quietHooks());
        form->RollcallTimer().stop();
        form->RollCall(QStringLiteral("Big"));
        form->RollcallTimer().stop();
        int ticks = 0;
        while (!form->ended()) {
            form->RollcallTimer_Timer();
            // Every even box answers at its first request.
            if (ticks < kDevices && (ticks + 1) % 2 == 0)
                form->Response(0x0A, ticks + 1, 1, 0);
            form->RollcallTimer().stop();
            ++ticks;
        }
        delete form;
    }
}
BENCHMARK(BM_RollCallRun500HalfAnswering)->Unit(benchmark::kMillisecond);

static void BM_RollCallTickWithReply(benchmark::State& state) {
    RollCallStation s;
    if (!s.ok) {
        state.SkipWithError("the station could not be made");
        return;
    }
    RollCallProgressForm* form = nullptr;
    int ticks = 0;
    for (auto _ : state) {
        // A fresh run long before the requests run out, so every tick sends.
        if (!form || ticks == kDevices) {
            state.PauseTiming();
            delete form;
            form = new RollCallProgressForm(s.station, quietHooks());
            form->RollCall(QStringLiteral("Big"));
            form->RollcallTimer().stop();
            ticks = 0;
            state.ResumeTiming();
        }
        form->RollcallTimer_Timer();
        // Box 1 answers again and again: each reply is a write to the results file.
        form->Response(0x0A, 1, 1, 0);
        form->RollcallTimer().stop();
        ++ticks;
    }
    delete form;
}
BENCHMARK(BM_RollCallTickWithReply)->Unit(benchmark::kMicrosecond);

int main(int argc, char** argv) {
    return runBenchmarks<QApplication>(argc, argv, ProgramLog::Off);
}
