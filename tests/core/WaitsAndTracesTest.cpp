/*
 * Runs waits, a debug trace and a set of timers against Qt's event loop and clock. The wait tests
 * queue zero or short timers first and then block in a wait, so the callbacks run only if that
 * wait keeps handling events, and nested waits arise from callbacks that wait in their turn. The
 * trace and timer tests run no loop: they find the timers by object name and check only their
 * settings and whether they are active.
 */
#include "core/DebugLog.h"
#include "core/StationTimers.h"
#include "core/Waiter.h"
#include "support/WaitUntil.h"

#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>
#include <gtest/gtest.h>
#include <optional>

TEST(Waitfor, ReturnsAfterItsIntervalWhileTimersKeepFiring) {
    Waiter waiter;
    int ticks = 0;
    QTimer timer;
    timer.setInterval(2);
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start();
    QElapsedTimer clock;
    clock.start();
    waiter.Waitfor(40);
    // One millisecond of slack, because elapsed() counts whole milliseconds.
    EXPECT_GE(clock.elapsed(), 39);
    EXPECT_GT(ticks, 0);
    EXPECT_TRUE(waiter.WaitTimeisup);
}

TEST(Waitfor, ZeroOrLessReturnsAtOnce) {
    Waiter waiter;
    for (int ms : {0, -5}) {
        QElapsedTimer clock;
        clock.start();
        waiter.Waitfor(ms);
        EXPECT_LT(clock.elapsed(), 1000) << ms; // no wait at all, on however busy a machine
    }
}

TEST(Waitfor, NestedWaitDoesNotCutTheOuterWaitShort) {
    Waiter waiter;
    // Fires about 5 ms into the outer wait and ends about 25 ms in. If both waits shared one
    // deadline or one finished flag, the outer would return then instead of at 300 ms.
    QTimer::singleShot(5, [&] { waiter.Waitfor(20); });
    QElapsedTimer clock;
    clock.start();
    waiter.Waitfor(300);
    EXPECT_GE(clock.elapsed(), 299);
}

TEST(Waitfor, WaitWhileEndsWhenTheConditionClearsOrAtTheDeadline) {
    Waiter waiter;
    bool busy = true;
    QTimer::singleShot(30, [&] { busy = false; });
    // True means the condition cleared, here after about 30 ms; false, as below, means the
    // deadline passed first.
    EXPECT_TRUE(waiter.waitWhile([&] { return busy; }, 2000));

    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(waiter.waitWhile([] { return true; }, 100));
    EXPECT_GE(clock.elapsed(), 99);
    EXPECT_TRUE(waiter.WaitTimeisup);
}

// A stop ends every wait in progress, nested ones too, and the waits begun
// after it return at once until the shutdown's own waits are let wait again.
TEST(Waitfor, EndingTheWaitsEndsEveryWaitInProgressAndTheLaterOnesAtOnce) {
    Waiter waiter;
    EXPECT_TRUE(waiter.atTopLevel());
    bool innerReturned = false;
    bool nestedSeen = false;
    // Runs once the outer Waitfor handles events. The inner timer has to be queued before
    // waitWhile, which blocks this callback until endWaits() is called from inside it. Both waits
    // are set for ten minutes, so only endWaits() can explain an early return.
    QTimer::singleShot(0, [&] {
        // Inside the outer wait: a second wait nested in it, ended from within.
        QTimer::singleShot(0, [&] {
            nestedSeen = !waiter.atTopLevel();
            waiter.endWaits();
        });
        EXPECT_FALSE(waiter.waitWhile([] { return true; }, 600000));
        innerReturned = true;
    });
    QElapsedTimer clock;
    clock.start();
    waiter.Waitfor(600000);
    EXPECT_TRUE(innerReturned);
    EXPECT_TRUE(nestedSeen);
    EXPECT_TRUE(waiter.WaitTimeisup);
    EXPECT_TRUE(waiter.atTopLevel());

    // Ended, a wait does not begin.
    EXPECT_TRUE(waiter.waitsEnded());
    waiter.Waitfor(600000);
    EXPECT_FALSE(waiter.waitWhile([] { return true; }, 600000));
    // The clock has run since before the first wait, so this one minute covers all four ten-minute
    // waits.
    EXPECT_LT(clock.elapsed(), 60000);

    waiter.waitAgain();
    bool timedOut = false;
    // Stays false unless the callback runs inside the wait, which shows that waiting works again
    // after waitAgain().
    QTimer::singleShot(0, [&] { timedOut = !waiter.atTopLevel(); });
    waiter.Waitfor(20);
    EXPECT_TRUE(timedOut);
}

// The top level is the loop the station runs in: a loop of anyone's nested
// in it (a dialog's, a box's) is not.
TEST(Waitfor, OnlyTheStationsOwnLoopIsTheTopLevel) {
    Waiter waiter;
    // Optional, so that a callback that never ran is told apart from an answer of false.
    std::optional<bool> inMain;
    std::optional<bool> inNested;
    QEventLoop main;
    QTimer::singleShot(0, &main, [&] {
        inMain = waiter.atTopLevel();
        QEventLoop nested;
        QTimer::singleShot(0, &nested, [&] {
            inNested = waiter.atTopLevel();
            nested.quit();
        });
        nested.exec();
        main.quit();
    });
    // Set before exec(), since the callbacks ask during it: main is the first loop on this thread,
    // level 1, and nested runs at level 2.
    waiter.setMainLoopLevel(1);
    main.exec();
    ASSERT_TRUE(inMain && inNested);
    EXPECT_TRUE(*inMain);
    EXPECT_FALSE(*inNested);
}

TEST(DebugTrace, KeepsLinesInOrderUntilItsLifetimeEnds) {
    // The timer's slot is called by hand below, so the test need not wait out the lifetime.
    DebugLog log;
    log.AddDebug(QStringLiteral("one"));
    log.AddDebug(QStringLiteral("two"));
    EXPECT_EQ(log.lines(), (QStringList{QStringLiteral("one"), QStringLiteral("two")}));

    // The lifetime timer's tick drops the trace; the next line starts afresh.
    log.Timer1_Timer();
    EXPECT_TRUE(log.lines().isEmpty());
    log.AddDebug(QStringLiteral("three"));
    EXPECT_EQ(log.lines(), QStringList{QStringLiteral("three")});
}

TEST(DebugTrace, LifetimeTimerRunsSixtySecondsFromTheFirstLine) {
    DebugLog log;
    auto* timer = log.findChild<QTimer*>(QStringLiteral("Timer1"));
    ASSERT_NE(timer, nullptr);
    // Creating the log must not start the timer; the first line does.
    EXPECT_FALSE(timer->isActive());
    log.AddDebug(QStringLiteral("x"));
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 60000);
}

TEST(StationTimers, HaveTheirIntervalsAndStartAsAtCreation) {
    StationTimers timers;
    struct Row {
        const char* name;
        int interval;
        bool on;
    };
    // Intervals are in milliseconds; `on` tells whether start() sets the timer going.
    const Row rows[] = {
        {"MacroCueTimer", 10, true},          {"RS232outboxTimer", 40, true},
        {"CommsTimeoutTimer", 5000, false},   {"USBDelayTimer", 15, false},
        {"RS232inboxTimer", 50, false},       {"CheckforPCNodeTimer", 500, true},
        {"PollTimer", 5000, false},           {"WaitForOKfromServerTimer", 250, false},
        {"pulseServerLightTimer", 1000, false}, {"PulseSecondaryServerLightTimer", 1005, false},
        {"WatchDogRefresh", 25000, true},     {"WatchDogPeriodTimer", 10000, false},
        {"WatchDogRTSTickTimer", 200, false}, {"DTRPulseTimer", 1000, false},
        {"ChannelRequestsTimer", 200, true},  {"FindAllAreasTimer", 100, false},
        {"HeartBeatTimer", 60000, true},      {"SensorloggingTimer", 0, false},
        {"CheckforEventsTimer", 5000, true},  {"getpopupmenutimer", 50, false},
    };
    for (const Row& row : rows) {
        auto* t = timers.findChild<QTimer*>(QString::fromLatin1(row.name));
        ASSERT_NE(t, nullptr) << row.name;
        EXPECT_EQ(t->interval(), row.interval) << row.name;
        // Before start() even the timers marked `on` must be idle.
        EXPECT_FALSE(t->isActive()) << row.name;
    }
    timers.start();
    // Pointers need no check here, as the ASSERT in the first loop has already found every name.
    for (const Row& row : rows)
        EXPECT_EQ(timers.findChild<QTimer*>(QString::fromLatin1(row.name))->isActive(), row.on) << row.name;
    timers.stopAll();
}
