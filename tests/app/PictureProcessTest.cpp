#include "app/StationRun.h"
#include "core/Packet.h"
#include "core/PacketBuilders.h"
#include "planview/HostileDrawings.h"
#include "support/SqlExec.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <csignal>
#include <gtest/gtest.h>

namespace {

// The station's drawing process, found among its children by name; 0 when
// it has none.
qint64 drawingProcessOf(qint64 station) {
    const QStringList pids = QDir(QStringLiteral("/proc")).entryList(QDir::Dirs | QDir::NoDotAndDotDot);
    for (const QString& pid : pids) {
        bool number = false;
        const qint64 id = pid.toLongLong(&number);
        if (!number)
            continue;
        QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
        if (!stat.open(QIODevice::ReadOnly))
            continue;
        // pid (comm) state ppid ...: the name may hold blanks, so read from its end.
        const QByteArray text = stat.readAll();
        const qsizetype close = text.lastIndexOf(')');
        const qsizetype open = text.indexOf('(');
        if (open < 0 || close < 0)
            continue;
        const QList<QByteArray> rest = text.mid(close + 2).split(' ');
        if (rest.size() < 2 || rest.at(0) == "Z" || rest.at(1).toLongLong() != station)
            continue;
        if (text.mid(open + 1, close - open - 1).startsWith("lumaroth-pictur"))
            return id;
    }
    return 0;
}

bool processRuns(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (pid <= 0 || !stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray text = stat.readAll();
    return text.mid(text.lastIndexOf(')') + 2, 1) != "Z";
}

} // namespace

// The station's start-up macro shows a plan view whose picture draws
// without end. The station goes on meanwhile: a report that starts an
// event's macro has it written to the PC node within a second, and SIGTERM
// ends the station, and its drawing process, within 5 s.
TEST(PictureProcess, APictureDrawnWithoutEndHoldsUpNeitherEventsNorShutdown) {
    StationRun run;
    const QByteArray evening = packet::make(0x1C, 9, 0x01, 0x20, 0, 0, 0xFF);
    ASSERT_TRUE(run.prepare([&](const QSqlDatabase& db) {
        const QString drawings = run.ts.path(QStringLiteral("Planview Drawings"));
        ASSERT_TRUE(QDir().mkpath(drawings));
        QFile picture(QDir(drawings).filePath(QStringLiteral("hostile.svgz")));
        ASSERT_TRUE(picture.open(QIODevice::WriteOnly));
        picture.write(hostile::endlessFill());
        picture.close();
        execBound(
            db, QStringLiteral("INSERT INTO TreeView (TreeView_ID, Label, ChildOf, SortOrder, WMFFile, Left, "
                               "Width, Top, Height) VALUES (1, 'Plan', 0, 1, 'hostile.svgz', 0, 1, 0, 1)"));
        auto addMacro = [&](const QString& name, const QString& column, const QVariant& value) {
            const qint64 macro = insertBound(
                db, QStringLiteral("INSERT INTO Macros (Macro, Enabled, MacroFolder_ID) VALUES (?, 1, 0)"),
                {name});
            execBound(db,
                      QStringLiteral("INSERT INTO MacrosDetails (Macro_ID, %1) VALUES (?, ?)").arg(column),
                      {macro, value});
            return macro;
        };
        addMacro(QStringLiteral("startup"), QStringLiteral("TreeView_ID"), 1);
        const qint64 dynalite = insertBound(
            db,
            QStringLiteral("INSERT INTO Dynalite (Area, Preset, Fade, DynaliteRS232) VALUES (9, 2, 1, ?)"),
            {evening});
        const qint64 macro = addMacro(QStringLiteral("Evening"), QStringLiteral("Dynalite_ID"), dynalite);
        execBound(
            db, QStringLiteral("INSERT INTO Events (EventName, Area, Preset, Macro_ID) VALUES (?, 5, 1, ?)"),
            {QStringLiteral("Evening comes"), macro});
    }));
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(waitUntil([&] { return run.node.received().contains("ZZ"); }, 30000))
        << run.errors().toStdString();

    // The start-up macro's plan-view step has the picture drawn.
    qint64 drawing = 0;
    waitUntil([&] { return (drawing = drawingProcessOf(run.process.processId())) != 0; }, 15000);
    spinFor(500); // well into the drawing

    run.node.clearReceived();
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(run.node.send(*packet::BuildPresetPacket(5, 1, 1))); // area 5 goes to preset 1
    waitUntil([&] { return run.node.countOf(evening) >= 1; }, 5000);
    EXPECT_GE(run.node.countOf(evening), 1);
    EXPECT_LT(clock.elapsed(), 1000) << "the event's macro came after " << clock.elapsed() << " ms";

    EXPECT_NE(drawing, 0) << "no drawing process";
    EXPECT_TRUE(processRuns(drawing)) << "the drawing ended before the station was stopped";
    QElapsedTimer stopping;
    stopping.start();
    run.process.terminate();
    ASSERT_TRUE(run.waitForEnd(15000)) << run.errors().right(3000).toStdString();
    EXPECT_LT(stopping.elapsed(), 5000);
    run.expectCleanExit();
    EXPECT_TRUE(waitUntil([&] { return !processRuns(drawing); }, 2000));
}
