#include "app/StationWindow.h"
#include "controls/Lumaroth.h"
#include "controls/StationServices.h"
#include "core/LogBounds.h"
#include "core/Station.h"
#include "macros/runtime/MacroRuntime.h"
#include "support/MessageRecorder.h"
#include "support/PtyNode.h"
#include "support/SqlExec.h"
#include "support/TempStation.h"
#include "support/WaitUntil.h"

#include <QFileInfo>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace {

// The size of a database file with its write-ahead log.
qint64 onDisk(const QString& path) {
    return QFileInfo(path).size() + QFileInfo(path + QStringLiteral("-wal")).size();
}

} // namespace

// A script asks 300 times for a macro whose name is 2 MB long. Each "does not
// exist" entry keeps the name's start and says the cut: the monitor log grows
// by less than 10 MB for all of them, and the grid holds kilobytes a row.
TEST(LongNameRows, AMacroNameOfMegabytesAskedFor300TimesGrowsTheMonitorLogByKilobytesARow) {
    PtyNode node;
    ASSERT_TRUE(node.isOpen());
    TempStation ts;
    ASSERT_TRUE(ts.prepareDatabases());
    execBound(ts->MainDb(), QStringLiteral("UPDATE Comms SET comport = ?, useTCP = 0"), {node.devicePath()});
    StationWindow station(ts.station());
    {
        MessageRecorder startBoxes;
        ASSERT_TRUE(station.load());
    }
    MacroRuntime& runtime = station.services()->runtime();
    ASSERT_TRUE(
        waitUntil([&] { return node.received().contains("ZZ") && runtime.MacrosCueListbox().isEmpty(); }));
    ts->config().EnableMonitorLog = 1;
    Monitor& monitor = ts->monitor();
    monitor.commitEventLog();
    const QString path = ts->folder().monitorLogPath();
    const qint64 before = onDisk(path);

    const QString name = QString(2 * 1024 * 1024, u'n');
    const auto refusals = [&] {
        int n = 0;
        for (const MonitorEntry& e : monitor.entries())
            n += e.Comments == QStringLiteral("Attempted to Start but Does not exist !") ? 1 : 0;
        return n;
    };
    for (int i = 0; i < 150; ++i)
        runtime.RunMacro(name);
    // A script's requests alike; no macro has such a name, so none of them
    // waits in the cue with its megabytes.
    ASSERT_TRUE(
        station.window()->runScript(QStringLiteral("function main() { var n = 'n'.repeat(2 * 1024 * 1024); "
                                                   "for (var i = 0; i < 150; ++i) lr.RunMacro(n); }")));
    EXPECT_TRUE(runtime.MacrosCueListbox().isEmpty());
    ASSERT_TRUE(waitUntil([&] { return refusals() == 300; }, 30000)) << refusals();
    monitor.closeEventLog();

    EXPECT_LT(onDisk(path) - before, 10 * 1024 * 1024);
    MonitorEntry last;
    for (const MonitorEntry& e : monitor.entries()) {
        if (e.Comments == QStringLiteral("Attempted to Start but Does not exist !"))
            last = e;
    }
    EXPECT_EQ(last.Macro, logbound::cut(name, logbound::kEntryFieldChars));
    EXPECT_TRUE(last.Macro.startsWith(QStringLiteral("nnnnnnnn")));
    EXPECT_TRUE(last.Macro.endsWith(QStringLiteral(" characters)")));
}
