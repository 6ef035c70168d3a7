#include "scheduler/ScheduleEngine.h"

#include "core/Database.h"
#include "core/Packet.h"
#include "macros/runtime/RuntimeFixture.h"
#include "support/PtyNode.h"
#include "support/SqlExec.h"

#include <QSqlQuery>
#include <QTimeZone>

namespace {

QDateTime at(int h, int mi, int s) {
    return QDateTime(QDate(2024, 1, 6), QTime(h, mi, s));
}

} // namespace

// From the schedule table to the wire: the start-up pass and the real tick
// timer queue each due macro once, and the PC node receives its packet once.
class ScheduledRunTest : public RuntimeTest {
protected:
    int logged(const QString& comments) {
        QCoreApplication::processEvents();
        ts->monitor().commitEventLog();
        int n = 0;
        const QString name = db::uniqueConnectionName(QStringLiteral("eventlog"));
        {
            QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            d.setDatabaseName(ts->folder().monitorLogPath());
            EXPECT_TRUE(d.open());
            QSqlQuery q(d);
            EXPECT_TRUE(
                q.prepare(QStringLiteral("SELECT COUNT(*) FROM EventLog WHERE Origin = ? AND Comments = ?")));
            q.addBindValue(QStringLiteral("Scheduler"));
            q.addBindValue(comments);
            EXPECT_TRUE(q.exec() && q.next());
            n = q.value(0).toInt();
        }
        QSqlDatabase::removeDatabase(name);
        return n;
    }
};

TEST_F(ScheduledRunTest, OneOffsAtTheStartUpMinuteAndTheNextEachSendTheirPacketOnce) {
    PtyNode node;
    ASSERT_TRUE(node.isOpen());
    ts->config().comport = node.devicePath();
    ts->config().EnableMonitorLog = 1;
    net->Comm1().setPortName(node.devicePath());
    ASSERT_TRUE(net->Comm1().open(QIODevice::ReadWrite)) << net->Comm1().errorString().toStdString();
    emit ts->config().releaserateChanged(40);
    ts->timeZone().setZone(QTimeZone(QByteArrayLiteral("UTC")));

    const QByteArray hallPacket = macrofix::presetPacket(3);
    const QByteArray stairPacket = macrofix::presetPacket(5);
    const qint64 hall = macrofix::addMacro(db(), QStringLiteral("Hall"));
    macrofix::addLighting(db(), hall, hallPacket);
    const qint64 stair = macrofix::addMacro(db(), QStringLiteral("Stair"));
    macrofix::addLighting(db(), stair, stairPacket);
    for (const auto& [time, macro] : {std::pair{"14:05", hall}, std::pair{"14:06", stair}})
        execBound(
            db(),
            QStringLiteral("INSERT INTO Scheduler (StartDate, StartTime, Hours, Macro_ID) VALUES (?, ?, "
                           "'00:00', ?)"),
            {QStringLiteral("2024-01-06 %1:00").arg(QLatin1String(time)), QLatin1String(time), macro});

    ScheduleEngine engine(ts.station());
    engine.runMacro = [this](const QString& m) { rt->RunMacro(m); };
    QTimer& tick = ts->timers().CheckforEventsTimer;
    QObject::connect(&tick, &QTimer::timeout, &engine, [&engine] { engine.CheckforEventsTimer_Timer(); });
    ts->timers().MacroCueTimer.start();

    // Start-up at 14:05:03: the pass queues Hall; the first ticks in the same
    // minute keep their short interval (the computed one is over the limit)
    // and queue nothing again.
    ts->clock().setFixed(at(14, 5, 3));
    ASSERT_TRUE(engine.RunDueSchedules());
    tick.start(30);
    ASSERT_TRUE(waitUntil([&] { return node.countOf(hallPacket) >= 1; }, 10000));
    spinFor(300);
    // Once queued, once started; the link may repeat a message whose echo is
    // late, so the wire is checked for its arrival and the run for its count.
    EXPECT_EQ(started(QStringLiteral("Hall")), 1);
    EXPECT_EQ(tick.interval(), 30);

    // 14:06:10: the tick serves the next minute and aims at the one after.
    ts->clock().setFixed(at(14, 6, 10));
    ASSERT_TRUE(waitUntil([&] { return node.countOf(stairPacket) >= 1; }, 10000));
    EXPECT_EQ(tick.interval(), 60000);
    tick.stop();
    ASSERT_TRUE(waitIdle());
    spinFor(200);
    EXPECT_EQ(started(QStringLiteral("Stair")), 1);
    EXPECT_EQ(started(QStringLiteral("Hall")), 1);
    EXPECT_GE(logged(QStringLiteral("Scheduled Event started!")), 2);
}
