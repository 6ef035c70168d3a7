#include "BenchMain.h"
#include "core/Station.h"
#include "links/DdeTopicServer.h"
#include "macros/runtime/MacroRuntime.h"
#include "netlink/DdeStatusItems.h"
#include "netlink/NetLink.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDeadlineTimer>
#include <QProcess>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

// Pokes of set items through the session bus, measured until each preset
// message stands in the outgoing queue, one at a time and in bursts: the whole road of an outside
// program's command (bus daemon, dispatch, poke action, packet builder,
// sendRS232). Runs on a private dbus-daemon.

namespace {

QString startBus(QProcess& daemon) {
    daemon.start(QStringLiteral("dbus-daemon"), {QStringLiteral("--session"), QStringLiteral("--nofork"),
                                                 QStringLiteral("--print-address=1")});
    QByteArray out;
    QDeadlineTimer deadline(5000);
    while (!out.contains('\n') && daemon.waitForReadyRead(int(deadline.remainingTime())))
        out += daemon.readAllStandardOutput();
    return QString::fromUtf8(out).section(QLatin1Char('\n'), 0, 0).trimmed();
}

void BM_PokeSetAreaOverTheBus(benchmark::State& state) {
    QProcess daemon;
    const QString address = startBus(daemon);
    if (address.isEmpty()) {
        state.SkipWithError("no dbus-daemon");
        return;
    }
    {
        QTemporaryDir dir;
        Station station(dir.path());
        NetLink net(station);
        MacroRuntime runtime(station, net);
        DdeStatusItems status;
        QDBusConnection serverBus = QDBusConnection::connectToBus(address, QStringLiteral("bench-server"));
        QDBusConnection clientBus = QDBusConnection::connectToBus(address, QStringLiteral("bench-client"));
        {
            DDEForm2 server(station, net, runtime, status);
            server.Form_Load(serverBus);
            CommsOutbox& outbox = net.outbox();
            // Nothing is sent: the queue only grows, so its length counts the pokes.
            station.timers().RS232outboxTimer.blockSignals(true);
            // A client that pokes a burst of areas, as a control program
            // sweeping the building would; the burst counts as done when all
            // its messages are queued.
            const int burst = int(state.range(0));
            int area = 0;
            for (auto _ : state) {
                const int expected = outbox.count() + burst;
                for (int i = 0; i < burst; ++i) {
                    area = area % 255 + 1;
                    QDBusMessage poke = QDBusMessage::createMethodCall(
                        QLatin1String(ddetopic::kService), QLatin1String(ddetopic::kPath),
                        QLatin1String(ddetopic::kInterface), QStringLiteral("Poke"));
                    poke << QStringLiteral("SetArea%1").arg(area) << QStringLiteral("5");
                    clientBus.call(poke, QDBus::NoBlock);
                }
                while (outbox.count() < expected)
                    QCoreApplication::processEvents(QEventLoop::AllEvents);
            }
            state.SetItemsProcessed(state.iterations() * state.range(0));
            server.Form_Unload();
        }
    }
    QDBusConnection::disconnectFromBus(QStringLiteral("bench-client"));
    QDBusConnection::disconnectFromBus(QStringLiteral("bench-server"));
    daemon.terminate();
    daemon.waitForFinished(3000);
}
BENCHMARK(BM_PokeSetAreaOverTheBus)->Arg(1)->Arg(50)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    return runBenchmarks<QApplication>(argc, argv, ProgramLog::Off);
}
