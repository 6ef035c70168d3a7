#include "app/StationRun.h"
#include "macros/engine/MacroFixture.h"
#include "support/WaitUntil.h"

#include <QRegularExpression>
#include <QSqlQuery>
#include <csignal>
#include <gtest/gtest.h>

namespace {

// Message n of the long macro: one no other message repeats.
QByteArray step(int n) {
    return macrofix::presetPacket(100 + n);
}

// The monitor-log entries "Origin: Comments", oldest first, read from the
// file of a station that has ended.
QStringList logged(StationRun& run) {
    QStringList rows;
    const QString name = db::uniqueConnectionName(QStringLiteral("eventlog"));
    QString error;
    if (!db::open(run.ts->folder().monitorLogPath(), name, &error, db::Check::None)) {
        ADD_FAILURE() << error.toStdString();
        return rows;
    }
    {
        QSqlQuery q(QSqlDatabase::database(name, false));
        if (!q.exec(QStringLiteral("SELECT Origin, Comments FROM EventLog ORDER BY ID")))
            ADD_FAILURE() << q.lastError().text().toStdString();
        while (q.next())
            rows << q.value(0).toString() + QStringLiteral(": ") + q.value(1).toString();
    }
    db::close(name);
    return rows;
}

// The runs started after the stop's "Shutdown" entry; -1 when there is none.
int startedAfterTheShutdown(const QStringList& rows) {
    const qsizetype at = rows.indexOf(QRegularExpression(QStringLiteral("Shutdown: .*")));
    if (at < 0)
        return -1;
    return int(rows.mid(at).filter(QStringLiteral("System: Macro Started !")).size());
}

// The count of the one entry "<N><what>" after the "Shutdown" entry; -1 for none.
int countSaid(const QStringList& rows, const QString& what) {
    const QRegularExpression re(QStringLiteral("^System: (\\d+)") + QRegularExpression::escape(what) +
                                QLatin1Char('$'));
    int n = -1;
    for (const QString& row : rows)
        if (const QRegularExpressionMatch m = re.match(row); m.hasMatch()) {
            EXPECT_EQ(n, -1) << "said twice";
            n = m.captured(1).toInt();
        }
    return n;
}

void logTheMonitor(const QSqlDatabase& db) {
    execBound(db, QStringLiteral("UPDATE Config SET enablemonitorlog = ?"), {1});
}

} // namespace

// SIGTERM moments after a panel button's 30-step macro began: from the stop on
// no run starts, the messages the macro queued that are not written are not
// sent (said with their count), and the goodbye reaches the node within the
// stop.
TEST(StopOrderProcess, AStopJustAfterALongMacroBeganSendsTheGoodbyeAndNothingMoreOfIt) {
    StationRun run;
    ASSERT_TRUE(run.prepare([](const QSqlDatabase& db) {
        logTheMonitor(db);
        const qint64 scene = macrofix::addMacro(db, QStringLiteral("startup"));
        for (int n = 1; n <= 30; ++n)
            macrofix::addLighting(db, scene, step(n));
    }));
    ASSERT_TRUE(run.start());
    // The third of its messages has reached the node: most of them still wait.
    ASSERT_TRUE(waitUntil([&] { return run.node.countOf(step(3)) > 0; }, 30000))
        << run.errors().right(3000).toStdString();
    ASSERT_NO_FATAL_FAILURE(expectOrderlyStop(run, SIGTERM));

    // After the signal only the message on the wire may still have gone.
    int afterTheStop = 0;
    for (int n = 1; n <= 30; ++n)
        afterTheStop += run.node.countOf(step(n)) > 0 ? 1 : 0;
    EXPECT_LE(afterTheStop, 1) << run.node.received().toHex(' ').toStdString();
    const QStringList rows = logged(run);
    EXPECT_EQ(startedAfterTheShutdown(rows), 0) << rows.join(u'\n').toStdString();
    EXPECT_GE(countSaid(rows, QStringLiteral(" messages of cancelled macros not sent: Lumaroth is closing")),
              10)
        << rows.join(u'\n').toStdString();
}

// SIGTERM while a script's 9,900 runs wait in the cue (the script ended by
// itself, so they are kept): none of them starts after the "Shutdown" entry,
// they are said with their count, and the goodbye reaches the node.
TEST(StopOrderProcess, AStopWithThousandsOfRunsWaitingStartsNoneOfThem) {
    const QByteArray after = macrofix::presetPacket(12);
    StationRun run;
    ASSERT_TRUE(run.prepare([&](const QSqlDatabase& db) {
        logTheMonitor(db);
        macrofix::addLighting(db, macrofix::addMacro(db, QStringLiteral("After")), after);
    }));
    ASSERT_TRUE(run.startWithScript(
        QStringLiteral("function main() { for (var i = 0; i < 9900; ++i) lr.RunMacro('After'); }")));
    // Its runs have begun to go out.
    ASSERT_TRUE(waitUntil([&] { return run.node.countOf(after) >= 3; }, 30000))
        << run.errors().right(3000).toStdString();
    ASSERT_NO_FATAL_FAILURE(expectOrderlyStop(run, SIGTERM));
    const QStringList rows = logged(run);
    EXPECT_EQ(startedAfterTheShutdown(rows), 0) << rows.mid(rows.size() - 50).join(u'\n').toStdString();
    EXPECT_GT(countSaid(rows, QStringLiteral(" waiting macro runs not started: Lumaroth is closing")), 9000);
}
