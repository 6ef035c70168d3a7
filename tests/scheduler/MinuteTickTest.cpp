#include "scheduler/ScheduleEngine.h"

#include "core/Station.h"
#include "support/SqlExec.h"
#include "support/TempStation.h"
#include "support/WaitUntil.h"

#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

QDateTime local(int d, int h, int mi, int s) {
    return QDateTime(QDate(2024, 1, d), QTime(h, mi, s));
}

// The tick and the due-schedule pass on a real main database, the clock
// fixed on Saturday 6 January 2024.
class MinuteTickTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(temp.prepareDatabases());
        temp->timeZone().setZone(QTimeZone(QByteArrayLiteral("UTC")));
        temp->clock().setFixed(local(6, 14, 4, 50));
        engine = std::make_unique<ScheduleEngine>(temp.station());
        engine->runMacro = [this](const QString& m) { queued.append(m); };
    }
    qint64 macro(const QString& name) {
        return insertBound(temp->MainDb(), QStringLiteral("INSERT INTO Macros (Macro) VALUES (?)"), {name});
    }
    qint64 oneOff(const QString& at, qint64 macroId, int disabled = 0) {
        return insertBound(
            temp->MainDb(),
            QStringLiteral("INSERT INTO Scheduler (StartDate, StartTime, Hours, Macro_ID, Disabled) "
                           "VALUES (?, ?, '00:00', ?, ?)"),
            {QStringLiteral("2024-01-06 ") + at + QStringLiteral(":00"), at, macroId, disabled});
    }
    qint64 daily(const QString& at, qint64 macroId) {
        return insertBound(temp->MainDb(),
                           QStringLiteral("INSERT INTO Scheduler (StartDate, StartTime, Hours, Macro_ID, "
                                          "RecurringDaily, D1_EveryXDays) VALUES (?, ?, '00:00', ?, 1, 1)"),
                           {QStringLiteral("2024-01-01 ") + at + QStringLiteral(":00"), at, macroId});
    }
    int started() {
        int n = 0;
        for (const MonitorEntry& e : temp->monitor().entries())
            if (e.Origin == QLatin1String("Scheduler")) {
                EXPECT_EQ(e.Comments, QStringLiteral("Scheduled Event started!"));
                EXPECT_TRUE(e.Hexstring.isEmpty() && e.Macro.isEmpty() && e.Area.isEmpty() &&
                            e.Preset.isEmpty() && e.Channel.isEmpty() && e.ChannelLevel.isEmpty());
                ++n;
            }
        return n;
    }
    void tickAt(const QDateTime& t) {
        temp->clock().setFixed(t);
        engine->CheckforEventsTimer_Timer();
    }
    int interval() { return temp->timers().CheckforEventsTimer.interval(); }

    TempStation temp;
    std::unique_ptr<ScheduleEngine> engine;
    QStringList queued;
};

} // namespace

TEST_F(MinuteTickTest, TheTickAimsTenSecondsIntoTheNextMinuteWithinTheTimersLimit) {
    ASSERT_TRUE(engine->RunDueSchedules());
    struct Case {
        int second;
        int want; // 0: the interval in force stays
    };
    const Case cases[] = {{0, 0}, {4, 0}, {5, 65000}, {10, 60000}, {59, 11000}};
    for (const Case& c : cases) {
        temp->timers().CheckforEventsTimer.setInterval(5000);
        tickAt(local(6, 14, 5, c.second));
        EXPECT_EQ(interval(), c.want ? c.want : 5000) << c.second;
    }
    // The first tick at hh:mm:02 keeps 5,000 ms; the next at hh:mm:07 sets 63,000.
    temp->timers().CheckforEventsTimer.setInterval(5000);
    tickAt(local(6, 14, 6, 2));
    EXPECT_EQ(interval(), 5000);
    tickAt(local(6, 14, 6, 7));
    EXPECT_EQ(interval(), 63000);
}

TEST_F(MinuteTickTest, DueSchedulesStartOnceAtTheirMinuteInRowOrder) {
    const qint64 hall = macro(QStringLiteral("Hall"));
    const qint64 stair = macro(QStringLiteral("Stair"));
    const qint64 porch = macro(QStringLiteral("Porch"));
    oneOff(QStringLiteral("14:05"), hall);
    oneOff(QStringLiteral("14:05"), stair);
    oneOff(QStringLiteral("14:07"), porch, 1); // disabled
    const qint64 gone = oneOff(QStringLiteral("14:08"), porch);
    oneOff(QStringLiteral("14:09"), 999); // its macro no longer exists

    ASSERT_TRUE(engine->RunDueSchedules()); // the start-up pass at 14:04:50
    EXPECT_TRUE(queued.isEmpty());
    EXPECT_TRUE(engine->ScheduleCues().contains(QStringLiteral("2401061405")));
    EXPECT_FALSE(engine->ScheduleCues().contains(QStringLiteral("2401061407")));
    EXPECT_FALSE(engine->ScheduleCues().contains(QStringLiteral("2401061409")));
    EXPECT_TRUE(engine->ScheduleCues().contains(QStringLiteral("2401061408")));

    tickAt(local(6, 14, 5, 10));
    EXPECT_EQ(queued, (QStringList{"Hall", "Stair"}));
    EXPECT_EQ(started(), 1);

    // Two more passes in the same minute (a second tick, a save) queue nothing again.
    tickAt(local(6, 14, 5, 40));
    ASSERT_TRUE(engine->RunDueSchedules());
    EXPECT_EQ(queued, (QStringList{"Hall", "Stair"}));

    tickAt(local(6, 14, 6, 10)); // nothing planned: no entry
    tickAt(local(6, 14, 7, 10)); // only the disabled one
    EXPECT_EQ(started(), 2);
    EXPECT_EQ(queued.size(), 2);

    // Deleted after its minute was noted: the entry is made, nothing queued.
    execBound(temp->MainDb(), QStringLiteral("DELETE FROM Scheduler WHERE Scheduler_ID = ?"), {gone});
    tickAt(local(6, 14, 8, 10));
    EXPECT_EQ(started(), 3);
    EXPECT_EQ(queued.size(), 2);
    // The cues only grow.
    EXPECT_TRUE(engine->ScheduleCues().contains(QStringLiteral("2401061408")));
}

TEST_F(MinuteTickTest, ANewDayIsPlannedAtItsFirstTickEvenWithoutTheMidnightTick) {
    const qint64 night = macro(QStringLiteral("Night"));
    const qint64 early = macro(QStringLiteral("Early"));
    daily(QStringLiteral("00:00"), night);
    daily(QStringLiteral("00:01"), early);
    ASSERT_TRUE(engine->RunDueSchedules());

    // The midnight tick plans the day and starts what is due at 00:00, with
    // no monitor entry.
    tickAt(local(7, 0, 0, 10));
    EXPECT_EQ(queued, QStringList{"Night"});
    EXPECT_EQ(started(), 0);
    tickAt(local(7, 0, 1, 10));
    EXPECT_EQ(queued, (QStringList{"Night", "Early"}));

    // The next midnight tick does not come: the first tick of 8 January plans
    // that day all the same and starts what is due in its minute.
    tickAt(local(8, 0, 1, 10));
    EXPECT_EQ(queued, (QStringList{"Night", "Early", "Early"}));
    EXPECT_TRUE(engine->ScheduleCues().contains(QStringLiteral("2401080001")));
    // A missed minute is not served later.
    EXPECT_EQ(queued.count(QStringLiteral("Night")), 1);
}

TEST_F(MinuteTickTest, AFailingPassLetsTheTickGoOn) {
    const qint64 hall = macro(QStringLiteral("Hall"));
    oneOff(QStringLiteral("14:05"), hall);
    ASSERT_TRUE(engine->RunDueSchedules());
    execBound(temp->MainDb(),
              QStringLiteral("CREATE TRIGGER refuse BEFORE DELETE ON ScheduleWorkspace BEGIN SELECT "
                             "RAISE(ABORT, 'refused'); END"));
    tickAt(local(6, 14, 5, 10));
    EXPECT_EQ(interval(), 60000);
    EXPECT_TRUE(queued.isEmpty());
    execBound(temp->MainDb(), QStringLiteral("DROP TRIGGER refuse"));
    tickAt(local(6, 14, 5, 20));
    EXPECT_EQ(queued, QStringList{"Hall"});
}

TEST_F(MinuteTickTest, TheRealTimerServesTheMinuteOnce) {
    const qint64 hall = macro(QStringLiteral("Hall"));
    const qint64 stair = macro(QStringLiteral("Stair"));
    oneOff(QStringLiteral("14:05"), hall);
    oneOff(QStringLiteral("14:06"), stair);
    temp->clock().setFixed(local(6, 14, 5, 1));
    ASSERT_TRUE(engine->RunDueSchedules()); // start-up pass in the due minute
    EXPECT_EQ(queued, QStringList{"Hall"});

    QTimer& timer = temp->timers().CheckforEventsTimer;
    QObject::connect(&timer, &QTimer::timeout, engine.get(), [this] { engine->CheckforEventsTimer_Timer(); });
    int ticks = 0;
    QObject::connect(&timer, &QTimer::timeout, engine.get(), [&ticks] { ++ticks; });
    // At :02 the computed interval is over the limit, so a short one stays
    // and the timer keeps firing within the minute.
    temp->clock().setFixed(local(6, 14, 5, 2));
    timer.start(20);
    ASSERT_TRUE(waitUntil([&] { return ticks >= 3; }));
    EXPECT_EQ(queued, QStringList{"Hall"}); // not a second time
    EXPECT_EQ(timer.interval(), 20);

    temp->clock().setFixed(local(6, 14, 6, 2));
    ASSERT_TRUE(waitUntil([&] { return queued.size() == 2; }));
    EXPECT_EQ(queued, (QStringList{"Hall", "Stair"}));
    const int now = ticks;
    ASSERT_TRUE(waitUntil([&] { return ticks >= now + 3; }));
    EXPECT_EQ(queued.size(), 2);
    timer.stop();
}
