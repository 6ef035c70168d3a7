/*
 * Checks the rules that find a schedule's next day, its moment on that day and the timer interval,
 * with plain values and no database, clock or window. Rows are built in memory and passed with a
 * reference moment R to one of the search functions, and the resulting kind and day are compared
 * with a table. The moment calculation receives its sun times and daylight-saving shift through
 * callbacks, so the tests supply those numbers and see what was asked. The remaining tests cover
 * unreadable rows, the minute key and the stored date texts.
 */
#include "scheduler/ScheduleRules.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace schedule;

namespace {

// The year comes last so that most calls can omit it: at(1, 6, 7, 30) is 6 January 2024 07:30, and
// at(12, 20, 0, 0, 2023) has to spell out the time to reach the year.
QDateTime at(int m, int d, int h = 0, int mi = 0, int y = 2024) {
    return wallClock(QDate(y, m, d), QTime(h, mi));
}

enum class Rule { SpecificDate, EveryXDays, EveryWeekDay, EveryWeekEndDay };

// Gives the four searches one signature so a single table can drive them. The excepted days become
// a callback for the three recurring rules; the one-off search takes none, which is why a one-off
// on an excepted day still runs.
Search run(Rule rule, const Row& row, const QDateTime& R, const QSet<QDate>& excepted) {
    const ExceptionTest test = [&](const QDate& d) { return excepted.contains(d); };
    switch (rule) {
    case Rule::SpecificDate:
        return searchSpecificDate(row, R);
    case Rule::EveryXDays:
        return searchEveryXDays(row, R, test);
    case Rule::EveryWeekDay:
        return searchEveryWeekDay(row, R, test);
    case Rule::EveryWeekEndDay:
        return searchEveryWeekEndDay(row, R, test);
    }
    return {};
}

// Builds a readable row with no recurrence chosen; callers switch on the rule they need. An empty
// startTime makes the row sun-timed, with the zero offset in Hours. Id 7 is the one the warning
// texts are searched for.
Row row(const QDateTime& start, const QString& startTime = QStringLiteral("07:30")) {
    Row r;
    r.Scheduler_ID = 7;
    r.StartDate = start;
    r.StartTime = startTime;
    r.Hours = QStringLiteral("00:00");
    r.ExceptionsGroup_ID = 1;
    return r;
}

} // namespace

// 2024: 1 January is a Monday; schedules at 07:30 unless timed by the sun.
TEST(ScheduleRules, OneOffAndDailyRulesFindTheirDay) {
    Row oneOff = row(at(1, 6, 7, 30));
    // Sun-timed, so the 13:12 in the start is no event time. The table expects this row to be
    // compared from midnight: R at 00:00 finds the day and R at 00:01 does not.
    Row sunOneOff = row(at(1, 6, 13, 12), QString());
    Row every3 = row(at(1, 1, 7, 30));
    every3.D1_EveryXDays = 3;
    Row weekdays = row(at(1, 6, 7, 30));
    weekdays.D2_EveryWeekDay = true;
    Row weekdaysLater = row(at(1, 10, 7, 30));
    weekdaysLater.D2_EveryWeekDay = true;
    // 1 December 2023 is a Friday, so this rule starts before its first weekend, unlike
    // weekendFromSat, whose start is itself a Saturday.
    Row weekend = row(at(12, 1, 7, 30, 2023));
    weekend.D3_EveryWeekEndDay = true;
    Row weekendFromSat = row(at(1, 6, 7, 30));
    weekendFromSat.D3_EveryWeekEndDay = true;
    const QDate none;

    struct Case {
        const char* what;
        Rule rule;
        // Held by reference, so the rows above must stay alive and unchanged while the table is in
        // use.
        const Row& row;
        QDateTime R;
        QSet<QDate> excepted;
        QDate want; // invalid: nothing planned
    };
    // The three-day rule counts from its start, giving 1, 4 and 7 January. R on the 5th gives the
    // 7th, and so does R at noon on the 4th, because 07:30 has passed. An excepted day moves the
    // three-day rule a whole interval on, from the 4th to the 7th, but moves the weekday rule only
    // to the next weekday, from Friday the 12th to Monday the 15th.
    const Case cases[] = {
        {"one-off, R that day 00:00", Rule::SpecificDate, oneOff, at(1, 6), {}, QDate(2024, 1, 6)},
        {"one-off, R after its time", Rule::SpecificDate, oneOff, at(1, 6, 8), {}, none},
        {"one-off in its exceptions runs",
         Rule::SpecificDate,
         oneOff,
         at(1, 6),
         {QDate(2024, 1, 6)},
         QDate(2024, 1, 6)},
        {"sun one-off, R 00:00", Rule::SpecificDate, sunOneOff, at(1, 6), {}, QDate(2024, 1, 6)},
        {"sun one-off, R 00:01", Rule::SpecificDate, sunOneOff, at(1, 6, 0, 1), {}, none},
        {"every 3 days, R 4 Jan", Rule::EveryXDays, every3, at(1, 4), {}, QDate(2024, 1, 4)},
        {"every 3 days, R 5 Jan", Rule::EveryXDays, every3, at(1, 5), {}, QDate(2024, 1, 7)},
        {"every 3 days, R 4 Jan 12:00", Rule::EveryXDays, every3, at(1, 4, 12), {}, QDate(2024, 1, 7)},
        {"every 3 days, R start day 12:00", Rule::EveryXDays, every3, at(1, 1, 12), {}, QDate(2024, 1, 1)},
        {"every 3 days, 4 Jan excepted",
         Rule::EveryXDays,
         every3,
         at(1, 4),
         {QDate(2024, 1, 4)},
         QDate(2024, 1, 7)},
        {"every 3 days, start after R",
         Rule::EveryXDays,
         every3,
         at(12, 20, 0, 0, 2023),
         {},
         QDate(2024, 1, 1)},
        {"weekdays, R Saturday", Rule::EveryWeekDay, weekdays, at(1, 6), {}, QDate(2024, 1, 8)},
        {"weekdays, Monday excepted",
         Rule::EveryWeekDay,
         weekdays,
         at(1, 6),
         {QDate(2024, 1, 8)},
         QDate(2024, 1, 9)},
        {"weekdays, start 10 Jan, R 8 Jan",
         Rule::EveryWeekDay,
         weekdaysLater,
         at(1, 8),
         {},
         QDate(2024, 1, 10)},
        {"weekdays, Friday excepted steps over the weekend",
         Rule::EveryWeekDay,
         weekdaysLater,
         at(1, 12),
         {QDate(2024, 1, 12)},
         QDate(2024, 1, 15)},
        {"weekend from 1 Dec, R Wed 3 Jan", Rule::EveryWeekEndDay, weekend, at(1, 3), {}, QDate(2024, 1, 6)},
        {"weekend, Saturday excepted",
         Rule::EveryWeekEndDay,
         weekend,
         at(1, 3),
         {QDate(2024, 1, 6)},
         QDate(2024, 1, 7)},
        {"weekend, both excepted",
         Rule::EveryWeekEndDay,
         weekend,
         at(1, 3),
         {QDate(2024, 1, 6), QDate(2024, 1, 7)},
         QDate(2024, 1, 13)},
        {"weekend from Saturday, R that day", Rule::EveryWeekEndDay, weekendFromSat, at(1, 6), {}, none},
        {"weekend from Saturday, R earlier", Rule::EveryWeekEndDay, weekendFromSat, at(1, 2), {}, none},
        {"weekend from Saturday, R Sunday",
         Rule::EveryWeekEndDay,
         weekendFromSat,
         at(1, 7),
         {},
         QDate(2024, 1, 7)},
    };
    for (const Case& c : cases) {
        const Search s = run(c.rule, c.row, c.R, c.excepted);
        // A warning is never an expected outcome in this table, and it ends the test at once, with
        // the warning text in the output.
        ASSERT_NE(s.kind, Search::Kind::Warning) << c.what << ": " << s.warning.toStdString();
        if (c.want.isValid()) {
            EXPECT_EQ(s.kind, Search::Kind::Planned) << c.what;
            EXPECT_EQ(s.day, c.want) << c.what << ": " << s.day.toString().toStdString();
        } else {
            EXPECT_EQ(s.kind, Search::Kind::Skipped) << c.what << ": " << s.day.toString().toStdString();
        }
    }
}

TEST(ScheduleRules, ARowWithoutADayOrUnreadableWarnsWithItsId) {
    Row backwards = row(at(1, 1, 7, 30));
    // A negative interval can never step forward to a day, so the expected result is a warning and
    // not a skipped schedule.
    backwards.D1_EveryXDays = -2;
    const Search s = searchEveryXDays(backwards, at(1, 4), {});
    EXPECT_EQ(s.kind, Search::Kind::Warning);
    EXPECT_TRUE(s.warning.startsWith(QStringLiteral("Schedule 7 "))) << s.warning.toStdString();

    // Every day excepted: the search gives up after ten years instead of
    // running on.
    Row daily = row(at(1, 1, 7, 30));
    daily.D1_EveryXDays = 1;
    const Search all = searchEveryXDays(daily, at(1, 4), [](const QDate&) { return true; });
    EXPECT_EQ(all.kind, Search::Kind::Warning);
    Row weekdays = row(at(1, 1, 7, 30));
    EXPECT_EQ(searchEveryWeekDay(weekdays, at(1, 4), [](const QDate&) { return true; }).kind,
              Search::Kind::Warning);

    // Each of the three rows lacks one thing needed to work out a moment: a start date, an offset
    // for a sun-timed row, or a time that can be parsed.
    Row noStart = row(QDateTime());
    Row sunNoOffset = row(at(1, 1), QString());
    sunNoOffset.Hours.clear();
    Row badTime = row(at(1, 1), QStringLiteral("7h30"));
    for (const Row* r : {&noStart, &sunNoOffset, &badTime}) {
        const auto bad = unreadable(*r);
        ASSERT_TRUE(bad.has_value());
        EXPECT_TRUE(bad->warning.startsWith(QStringLiteral("Schedule 7 "))) << bad->warning.toStdString();
    }
    // The same helper row with nothing removed must pass, which shows that the refusals above come
    // from the altered fields.
    EXPECT_FALSE(unreadable(row(at(1, 1))).has_value());
}

TEST(ScheduleRules, EventMomentWrapsOntoThePlannedDayAndShiftsOnlySunTimes) {
    const QDate day(2024, 6, 1);
    struct Case {
        const char* what;
        QString startTime, hours;
        bool before, sunset;
        QTime sun;
        int shift; // minutes the zone adds while daylight saving is in force
        QTime want;
    };
    // Times wrap within the planned day: 21:40 plus 3:00 gives 00:40 and 00:20 minus 1:00 gives
    // 23:20, both still on 1 June. A fixed time ignores the offset, its direction and the shift,
    // so 06:00 stays 06:00. For a sun time the shift comes last: 06:12 plus 0:30 is 06:42, and 60
    // minutes more make 07:42.
    const Case cases[] = {
        {"sunset 21:40 + 3 h", "", "03:00", false, true, QTime(21, 40), 0, QTime(0, 40)},
        {"sunrise 00:20 - 1 h", "", "01:00", true, false, QTime(0, 20), 0, QTime(23, 20)},
        {"seconds cut", "", "00:00", false, false, QTime(6, 12, 59), 0, QTime(6, 12)},
        {"fixed time under daylight saving", "06:00", "02:00", true, true, QTime(21, 40), 60, QTime(6, 0)},
        {"sunrise 06:12 + 0:30 under daylight saving", "", "00:30", false, false, QTime(6, 12), 60,
         QTime(7, 42)},
        {"a zone without daylight saving", "", "00:30", false, false, QTime(6, 12), 0, QTime(6, 42)},
    };
    for (const Case& c : cases) {
        // Stays invalid unless the shift callback is called, which is how a fixed time is shown
        // never to ask for a shift.
        QDateTime shiftAsked;
        const auto m = eventMoment(
            day, c.startTime, c.hours, c.before, c.sunset,
            [&](const QDate& d, bool sunset) {
                EXPECT_EQ(d, day);
                EXPECT_EQ(sunset, c.sunset) << c.what;
                return c.sun;
            },
            [&](const QDateTime& at) {
                shiftAsked = at;
                return c.shift;
            });
        ASSERT_TRUE(m.has_value()) << c.what;
        EXPECT_EQ(m->date(), day) << c.what;
        EXPECT_EQ(m->time(), c.want) << c.what << ": " << m->time().toString().toStdString();
        // Taking the shift off the wanted time gives the moment the callback must have received,
        // for example 07:42 less 60 minutes is 06:42.
        if (c.startTime.isEmpty()) // the test of daylight saving is at the time before the shift
            EXPECT_EQ(shiftAsked.time(), QTime(c.want.addSecs(-c.shift * 60))) << c.what;
        else
            EXPECT_FALSE(shiftAsked.isValid()) << c.what;
    }
}

TEST(ScheduleRules, TickIntervalAndMinuteKey) {
    struct Case {
        int seconds;
        std::optional<int> want;
    };
    // The accepted values aim at second 10 of the next minute, (70 - seconds) * 1000: at second 59
    // that is 11000 ms and at second 5 it is 65000 ms. Below second 5 no interval is returned.
    for (const Case& c : {Case{0, std::nullopt}, Case{4, std::nullopt}, Case{5, 65000}, Case{10, 60000},
                          Case{59, 11000}, Case{2, std::nullopt}, Case{7, 63000}})
        EXPECT_EQ(tickInterval(c.seconds), c.want) << c.seconds;
    // The key is yyMMddHHmm without seconds, so every moment within one minute has the same key.
    EXPECT_EQ(minuteKey(wallClock(QDate(2024, 1, 6), QTime(14, 5, 42))), QStringLiteral("2401061405"));
}

TEST(ScheduleRules, StoredDateTimesReadBack) {
    // The time may be missing, which reads as midnight, may lack seconds, or may follow a T
    // instead of a space.
    EXPECT_EQ(readStoredDateTime(QStringLiteral("2024-01-06 07:30:00")), at(1, 6, 7, 30));
    EXPECT_EQ(readStoredDateTime(QStringLiteral("2024-01-06")), at(1, 6));
    EXPECT_EQ(readStoredDateTime(QStringLiteral("2024-01-06T07:30:15")), at(1, 6, 7, 30).addSecs(15));
    EXPECT_EQ(readStoredDateTime(QStringLiteral("2024-01-06 07:30")), at(1, 6, 7, 30));
    // Dates and times that do not exist must come back invalid and not roll over: 30 February does
    // not become 1 March. An hour without minutes and a two-digit year are refused as well.
    for (const char* bad :
         {"2024-13-01", "2024-02-30 07:30:00", "2024-01-06 25:00:00", "2024-01-06 07", "24-1-6"})
        EXPECT_FALSE(readStoredDateTime(QString::fromLatin1(bad)).isValid()) << bad;
    EXPECT_FALSE(readStoredDateTime(QVariant()).isValid());
    EXPECT_FALSE(readStoredDateTime(QStringLiteral("")).isValid());
    EXPECT_FALSE(readStoredDateTime(QStringLiteral("6 January")).isValid());
    EXPECT_EQ(storedDateTime(at(1, 6, 7, 30)), QStringLiteral("2024-01-06 07:30:00"));
    // A year below 10 keeps its leading zero, so the key always has ten digits.
    EXPECT_EQ(minuteKey(wallClock(QDate(2009, 12, 31), QTime(23, 59))), QStringLiteral("0912312359"));
}
