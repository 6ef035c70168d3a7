#include "ReminderFixture.h"
#include "SmsPrinters.h"
#include "links/OutlookClass.h"
#include "support/WaitUntil.h"

#include <QDateTime>
#include <QElapsedTimer>
#include <QSet>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <vector>

// A daily reminder beside calendars that hold a great deal else: it runs
// within ten seconds of its time, checked every five, however many other
// events there are, however old their rules and however often they fire.
// What cannot run is counted in the monitor's warnings.

using namespace reminderfix;
using ReminderLoadTest = ReminderFixture;

namespace {

constexpr qint64 kOnTimeSecs = 10;

QByteArray allMinutes() {
    QByteArray minutes;
    for (int m = 0; m < 60; ++m)
        minutes += (m ? "," : "") + QByteArray::number(m);
    return minutes;
}

// A daily event whose alarm is due every day at `due`.
QString daily(const QString& uid, const QString& macro, const QDateTime& due) {
    return event(uid, QStringLiteral("LUMAROTH ") + macro, due.addDays(-3),
                 QStringLiteral("RRULE:FREQ=DAILY\r\n"));
}

} // namespace

// Twenty thousand events repeating every hour since 2000 (4 MB), none due in
// the minutes watched.
TEST_F(ReminderLoadTest, ADailyReminderRunsOnTimeBesideTwentyThousandHourlyEventsSince2000) {
    QStringList events;
    const QDateTime since(QDate(2000, 1, 1), QTime(0, 40), QTimeZone::utc());
    for (int i = 0; i < 20000; ++i)
        events << event(QStringLiteral("hourly%1").arg(i), QStringLiteral("LUMAROTH Hourly"), since,
                        QStringLiteral("RRULE:FREQ=HOURLY\r\n"));
    const QDateTime due = kNow.addSecs(5 * 60);
    events << daily(QStringLiteral("daily"), QStringLiteral("Daily"), due);
    writeCalendar(events);
    auto b = bridge();
    ASSERT_TRUE(registerAndRead(*b, 120000));
    tickUntil(*b, due.addSecs(3 * kOnTimeSecs));
    EXPECT_EQ(macros, QStringList({"Daily"}));
    ASSERT_TRUE(firstRun(QStringLiteral("Daily")).isValid());
    EXPECT_LE(due.secsTo(firstRun(QStringLiteral("Daily"))), kOnTimeSecs);
    EXPECT_TRUE(warnings().isEmpty());
}

// Three thousand events that fire every second: each check finds thousands
// of reminders due and runs a bounded number, yet the daily ones run on time,
// and every alarm of the busy events either ran or was counted.
TEST_F(ReminderLoadTest, DailyRemindersRunOnTimeBesideThreeThousandEventsFiringEverySecond) {
    const QDateTime start(kNow.date(), QTime(9, 19));
    const QDateTime busyFrom(kNow.date(), QTime(9, 0));
    const QDateTime busyUntil(kNow.date(), QTime(9, 36));
    constexpr int kBusy = 3000;
    QByteArray text;
    const QByteArray rule =
        "RRULE:FREQ=SECONDLY;BYMINUTE=" + allMinutes() + ";UNTIL=" + icalTime(busyUntil).toLatin1() + "\r\n";
    const QDateTime busyFromUtc = busyFrom.toUTC();
    for (int i = 0; i < kBusy; ++i)
        text += shortEvent("busy" + QByteArray::number(i), "LUMAROTH B" + QByteArray::number(i), busyFromUtc,
                           rule);
    const QDateTime first(kNow.date(), QTime(9, 20)), second(kNow.date(), QTime(9, 35));
    text += daily(QStringLiteral("d1"), QStringLiteral("Daily1"), first).toUtf8();
    text += daily(QStringLiteral("d2"), QStringLiteral("Daily2"), second).toUtf8();
    ts->clock().setFixed(start);
    writeCalendarText(text);
    auto b = bridge();
    ASSERT_TRUE(registerAndRead(*b, 120000));

    tickUntil(*b, first.addSecs(3 * kOnTimeSecs));
    ASSERT_TRUE(firstRun(QStringLiteral("Daily1")).isValid());
    EXPECT_LE(first.secsTo(firstRun(QStringLiteral("Daily1"))), kOnTimeSecs);
    // Later, after a pause of thirteen minutes between two checks.
    ts->clock().setFixed(second.addSecs(-30));
    check(*b);
    tickUntil(*b, second.addSecs(3 * kOnTimeSecs));
    ASSERT_TRUE(firstRun(QStringLiteral("Daily2")).isValid());
    EXPECT_LE(second.secsTo(firstRun(QStringLiteral("Daily2"))), kOnTimeSecs);
    // Each check ran its share of the busy reminders.
    const qsizetype busyRun = macros.size() - 2;
    EXPECT_GT(busyRun, 10 * OutlookClass::kMaxRemindersPerCheck);

    // Once the busy events end and what waited has run, every one of their
    // alarms since the start ran or was counted as left out, once, and so was
    // the newest of each from the minutes before the start; the older ones of
    // those minutes are not counted.
    tickUntil(*b, busyUntil.addSecs(60));
    const qint64 alarms = qint64(kBusy) * (start.secsTo(busyUntil) + 1);
    EXPECT_EQ(macros.size() - 2 + leftOutSaid(), alarms);
    EXPECT_EQ(macros.count(QStringLiteral("Daily1")) + macros.count(QStringLiteral("Daily2")), 2);
}

// Twenty thousand one-off alarms that fell due in the fourteen minutes before
// the start: the one due now runs at once, not behind the stale ones, which
// run newest first until they are too late, then are counted.
TEST_F(ReminderLoadTest, AReminderDueNowRunsBeforeTwentyThousandStaleOnes) {
    constexpr int kStale = 20000;
    QByteArray text;
    // Spread over the fourteen minutes, a few to the second.
    const QDateTime from = kNow.addSecs(-14 * 60).toUTC();
    for (int i = 0; i < kStale; ++i)
        text += shortEvent("o" + QByteArray::number(i), "LUMAROTH O" + QByteArray::number(i),
                           from.addSecs(qint64(i) * 14 * 60 / kStale));
    text += daily(QStringLiteral("now"), QStringLiteral("Now"), kNow).toUtf8();
    writeCalendarText(text);
    auto b = bridge();
    ASSERT_TRUE(registerAndRead(*b, 120000));
    tickUntil(*b, kNow.addSecs(kOnTimeSecs));
    ASSERT_TRUE(firstRun(QStringLiteral("Now")).isValid());
    EXPECT_LE(kNow.secsTo(firstRun(QStringLiteral("Now"))), kOnTimeSecs);

    // Fifteen minutes on, what has not run is too late: counted, with what
    // ran, all of them.
    ts->clock().setFixed(kNow.addSecs(OutlookClass::kLateStartSecs));
    check(*b);
    tickUntil(*b, kNow.addSecs(OutlookClass::kLateStartSecs + 30));
    EXPECT_EQ(macros.count(QStringLiteral("Now")), 1);
    EXPECT_EQ(macros.size() - 1 + leftOutSaid(), kStale);
    EXPECT_GT(leftOutSaid(), 0);
}

// A hundred thousand one-off alarms due at 09:30: a check runs a bounded
// number of them, and the daily reminder of 09:35 does not wait behind them.
// Those that waited too long are counted.
TEST_F(ReminderLoadTest, ADailyReminderDoesNotWaitBehindAHundredThousandAlarmsDueAtOnce) {
    constexpr int kOnce = 100000;
    const QDateTime at(kNow.date(), QTime(9, 30)), due(kNow.date(), QTime(9, 35));
    QByteArray text;
    text.reserve(kOnce * 120);
    const QDateTime atUtc = at.toUTC();
    for (int i = 0; i < kOnce; ++i)
        text += shortEvent("o" + QByteArray::number(i), "LUMAROTH O" + QByteArray::number(i), atUtc);
    text += daily(QStringLiteral("daily"), QStringLiteral("Daily"), due).toUtf8();
    ts->clock().setFixed(at.addSecs(-5));
    writeCalendarText(text);
    auto b = bridge();
    ASSERT_TRUE(registerAndRead(*b, 120000));
    // A few checks from 09:30, each running its bounded share; then the
    // minutes up to 09:35 in one step, with most of them still waiting.
    tickUntil(*b, at.addSecs(10));
    EXPECT_EQ(macros.size(), 3 * OutlookClass::kMaxRemindersPerCheck);
    ts->clock().setFixed(due.addSecs(-10));
    check(*b);
    tickUntil(*b, due.addSecs(3 * kOnTimeSecs));
    ASSERT_TRUE(firstRun(QStringLiteral("Daily")).isValid());
    EXPECT_LE(due.secsTo(firstRun(QStringLiteral("Daily"))), kOnTimeSecs);

    ts->clock().setFixed(at.addSecs(OutlookClass::kLateStartSecs + 60));
    check(*b);
    check(*b);
    EXPECT_EQ(macros.size() - 1 + leftOutSaid(), kOnce);
    EXPECT_GT(leftOutSaid(), 0);
}

// Sixty thousand one-offs fall due at once with a daily reminder that ran
// the day before, written after them: the first check at its time runs it,
// within its bounded share, and the one-offs run at the following checks in
// their turn.
TEST_F(ReminderLoadTest, ADailyReminderDueWithSixtyThousandOneOffsRunsAtTheFirstCheck) {
    constexpr int kOnce = 60000;
    const QDateTime due(kNow.date(), QTime(9, 30));
    QByteArray text;
    text.reserve(kOnce * 120);
    const QDateTime dueUtc = due.toUTC();
    for (int i = 0; i < kOnce; ++i)
        text += shortEvent("o" + QByteArray::number(i), "LUMAROTH O" + QByteArray::number(i), dueUtc);
    text += daily(QStringLiteral("daily"), QStringLiteral("Daily"), due).toUtf8();
    ts->clock().setFixed(due.addDays(-1).addSecs(-5));
    writeCalendarText(text);
    auto b = bridge();
    ASSERT_TRUE(registerAndRead(*b, 120000));
    tickUntil(*b, due.addDays(-1));
    EXPECT_EQ(macros, QStringList({"Daily"}));

    ts->clock().setFixed(due.addSecs(-5));
    check(*b);
    tickUntil(*b, due);
    EXPECT_EQ(macros.count(QStringLiteral("Daily")), 2);
    EXPECT_EQ(ranAt.at(macros.lastIndexOf(QStringLiteral("Daily"))), due);
    EXPECT_EQ(macros.size(), 1 + OutlookClass::kMaxRemindersPerCheck);
    tickUntil(*b, due.addSecs(10));
    EXPECT_EQ(macros.size(), 1 + 3 * OutlookClass::kMaxRemindersPerCheck);
    EXPECT_EQ(macros.count(QStringLiteral("Daily")), 2);
}

// A daily meeting of which one occurrence is moved (a second event with its
// RECURRENCE-ID), and one added (RDATE), one taken out (EXDATE): one reminder
// per occurrence, at its own time, wherever the moved one stands in the file.
TEST_F(ReminderLoadTest, AMovedOccurrenceRemindsOnceAtItsNewTimeAndAnAddedOneReminds) {
    const QDate day = kNow.date();
    auto at = [&](int days, int hour, int minute = 0) {
        return QDateTime(day.addDays(days), QTime(hour, minute));
    };
    // Alarms at the start.
    auto vevent = [](const QString& body, bool alarm = true) {
        return QStringLiteral("BEGIN:VEVENT\r\nUID:meeting\r\n") + body +
               (alarm ? QStringLiteral("BEGIN:VALARM\r\nTRIGGER:PT0S\r\nEND:VALARM\r\n") : QString()) +
               QStringLiteral("END:VEVENT\r\n");
    };
    const QString master =
        vevent(QStringLiteral("SUMMARY:LUMAROTH Meeting\r\nDTSTART:%1\r\nRRULE:FREQ=DAILY\r\n"
                              "RDATE:%2\r\nEXDATE:%3\r\n")
                   .arg(icalTime(at(-4, 9)), icalTime(at(0, 12)), icalTime(at(3, 9))));
    auto moved = [&](const QDateTime& to, const QString& extra = QStringLiteral("SUMMARY:LUMAROTH Moved\r\n"),
                     bool alarm = true) {
        return vevent(QStringLiteral("RECURRENCE-ID:%1\r\nDTSTART:%2\r\n%3")
                          .arg(icalTime(at(0, 9)), icalTime(to), extra),
                      alarm);
    };
    struct Case {
        const char* name;
        QStringList events;
        QStringList expected; // macro@when
    };
    auto ran = [&](const char* macro, const QDateTime& when) {
        return QLatin1String(macro) + QLatin1Char('@') + when.toUTC().toString(Qt::ISODate);
    };
    const QList<Case> cases = {
        {"moved after its series",
         {master, moved(at(0, 10))},
         {ran("Moved", at(0, 10)), ran("Meeting", at(0, 12)), ran("Meeting", at(1, 9)),
          ran("Meeting", at(2, 9)), ran("Meeting", at(4, 9))}},
        {"moved before its series",
         {moved(at(0, 10)), master},
         {ran("Moved", at(0, 10)), ran("Meeting", at(0, 12)), ran("Meeting", at(1, 9)),
          ran("Meeting", at(2, 9)), ran("Meeting", at(4, 9))}},
        {"moved to the next day",
         {master, moved(at(1, 11))},
         {ran("Meeting", at(0, 12)), ran("Meeting", at(1, 9)), ran("Moved", at(1, 11)),
          ran("Meeting", at(2, 9)), ran("Meeting", at(4, 9))}},
        {"moved with the series' subject and alarm",
         {master, moved(at(0, 10), QString(), false)},
         {ran("Meeting", at(0, 10)), ran("Meeting", at(0, 12)), ran("Meeting", at(1, 9)),
          ran("Meeting", at(2, 9)), ran("Meeting", at(4, 9))}},
        {"cancelled",
         {master, moved(at(0, 9), QStringLiteral("STATUS:CANCELLED\r\n"))},
         {ran("Meeting", at(0, 12)), ran("Meeting", at(1, 9)), ran("Meeting", at(2, 9)),
          ran("Meeting", at(4, 9))}},
    };
    // The moments of every occurrence there was or might have been.
    const QList<QDateTime> moments = {at(0, 9),  at(0, 10), at(0, 12), at(1, 9),
                                      at(1, 11), at(2, 9),  at(3, 9),  at(4, 9)};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        macros.clear();
        ranAt.clear();
        QFile::remove(ts.path(QStringLiteral("ReminderDismissals.txt")));
        ts->clock().setFixed(at(0, 8, 59));
        writeCalendar(c.events);
        auto b = bridge();
        ASSERT_TRUE(registerAndRead(*b));
        // Checks every five seconds around each of them, one check across
        // each stretch between.
        for (const QDateTime& m : moments) {
            ts->clock().setFixed(m.addSecs(-10));
            check(*b);
            tickUntil(*b, m.addSecs(3 * kOnTimeSecs));
        }
        QStringList got;
        for (qsizetype i = 0; i < macros.size(); ++i) {
            // When it fell due: the moment it was checked for.
            QDateTime when;
            for (const QDateTime& m : moments)
                if (m <= ranAt.at(i) && m.secsTo(ranAt.at(i)) <= kOnTimeSecs)
                    when = m;
            got << QStringLiteral("%1@%2").arg(
                macros.at(i), when.isValid() ? when.toUTC().toString(Qt::ISODate) : QStringLiteral("late"));
        }
        EXPECT_EQ(got, c.expected);
    }
}

// On the bridge's own check timer and the real clock: a daily reminder due a
// few seconds after the start runs on time beside three thousand events that
// fire every second.
TEST_F(ReminderLoadTest, OnTheCheckTimerADailyReminderRunsOnTimeBesideEventsFiringEverySecond) {
    ts->clock().setFixed(QDateTime());
    const QDateTime now = QDateTime::currentDateTime();
    const QByteArray rule = "RRULE:FREQ=SECONDLY;BYMINUTE=" + allMinutes() + "\r\n";
    QByteArray text;
    const QDateTime busyFrom = now.addSecs(-3600).toUTC();
    for (int i = 0; i < 3000; ++i)
        text += shortEvent("busy" + QByteArray::number(i), "busy", busyFrom, rule);
    const QDateTime due = QDateTime::fromSecsSinceEpoch(now.toSecsSinceEpoch() + 15);
    text += daily(QStringLiteral("daily"), QStringLiteral("Daily"), due).toUtf8();
    writeCalendarText(text);
    auto b = bridge();
    ASSERT_TRUE(b->Register_Event_Handler());
    EXPECT_EQ(b->checkTimer().interval(), OutlookClass::kCheckIntervalMs);
    ASSERT_TRUE(waitUntil([&] { return macros.contains(QStringLiteral("Daily")); }, 40000));
    EXPECT_LE(due.secsTo(firstRun(QStringLiteral("Daily"))), kOnTimeSecs);
    EXPECT_GE(due.secsTo(firstRun(QStringLiteral("Daily"))), 0);
}

// A thousand events firing every five seconds for half a minute after the
// start: more fall due each time than a check runs. Every
// alarm due after the start runs or is counted in a warning, once, and so is
// each event's newest alarm of the minutes before it; the older ones of those
// minutes are not counted. Reading the calendar again meanwhile counts and
// runs nothing again.
TEST_F(ReminderLoadTest, EachAlarmLeftOutIsCountedOnceAlsoWhenTheCalendarIsReadAgain) {
    constexpr int kEvents = 2 * OutlookClass::kMaxRemindersPerCheck;
    constexpr int kTimes = 6;
    const QDateTime start = kNow.addSecs(2);
    const QDateTime until = kNow.addSecs(kTimes * 5);
    const QByteArray rule = "RRULE:FREQ=SECONDLY;INTERVAL=5;UNTIL=" + icalTime(until).toLatin1() + "\r\n";
    const QDateTime since = kNow.addSecs(-2 * 3600).toUTC();
    QByteArray text;
    for (int i = 0; i < kEvents; ++i)
        text += shortEvent("m" + QByteArray::number(i), "LUMAROTH M" + QByteArray::number(i), since, rule);
    ts->clock().setFixed(start);
    writeCalendarText(text);
    auto b = bridge();
    ASSERT_TRUE(registerAndRead(*b, 120000));
    for (const int readAgainAt : {11, 21}) {
        tickUntil(*b, kNow.addSecs(readAgainAt));
        // The same events; the file's size changes, so it is read again.
        writeCalendarText(text + "X-READ:" + QByteArray::number(readAgainAt) + "\r\n");
        check(*b);
    }
    // Until what waited has run.
    tickUntil(*b, until.addSecs(60));
    EXPECT_GT(leftOutSaid(), 0);
    EXPECT_EQ(QSet<QString>(macros.begin(), macros.end()).size(), kEvents);
    EXPECT_EQ(macros.size() + leftOutSaid(), qint64(kEvents) * (kTimes + 1));
}
