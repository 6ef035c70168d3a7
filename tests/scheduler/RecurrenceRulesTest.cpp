/*
 * Checks which day a recurring schedule is planned for next, given its row, a moment R to search
 * from and a predicate that tells excepted days. Small builders fill a Row in memory for one kind
 * of rule, and tables of cases pair such a row with a search function and the wanted date. The
 * results looked for are Planned with a day, Skipped when nothing is to be planned, and Warning
 * with a text. The tests keep the last two apart, since a row that cannot be planned must not pass
 * for one that is merely quiet. Rows, dates and exceptions are literals, so no database is needed
 * here.
 */
#include "scheduler/ScheduleRules.h"

#include <QSet>
#include <gtest/gtest.h>

using namespace schedule;

namespace {

// The time defaults to midnight, and many cases rely on it: R at 00:00 still lets that day be
// planned, while R at 00:01 rules the day out for a row timed by the sun.
QDateTime at(int y, int m, int d, int h = 0, int mi = 0) {
    return wallClock(QDate(y, m, d), QTime(h, mi));
}

using SearchFn = Search (*)(const Row&, const QDateTime&, const ExceptionTest&);

// A row starting at `start`, at a fixed time or (empty) timed by the sun.
Row row(const QDateTime& start, const QString& startTime = QStringLiteral("07:30")) {
    // No recurrence field is set here. The builders below start from this row and add the fields
    // of one rule each.
    Row r;
    // The warning test expects its texts to begin with this number, so the two must change
    // together.
    r.Scheduler_ID = 42;
    r.StartDate = start;
    r.StartTime = startTime;
    r.Hours = QStringLiteral("00:00");
    // Names a group without giving its dates: which days are excepted is decided by the predicate
    // handed to the search.
    r.ExceptionsGroup_ID = 3;
    return r;
}

// The interval and the days go in unchecked, so that a case can ask for -1 weeks or for no ticked
// day at all and expect the warning.
Row weekly(const QDateTime& start, qint64 x, std::initializer_list<int> days,
           const QString& startTime = QStringLiteral("07:30")) {
    Row r = row(start, startTime);
    r.W_EveryXWeeks = x;
    // Days are numbered from Monday = 1 but W_Days is indexed from 0, so {3, 5} sets elements 2
    // and 4 for Wednesday and Friday. Callers must keep to 1 to 7. An empty list leaves the row
    // without a ticked day.
    for (int d : days)
        r.W_Days[d - 1] = true;
    return r;
}

// Both numbers are stored as given, even 40 or -3, because the answer to such values is part of
// what is tested. `start` matters twice: it is the earliest moment, and its month is where the
// counting of months begins.
Row dayOfMonths(const QDateTime& start, qint64 n, qint64 x, const QString& startTime = "07:30") {
    Row r = row(start, startTime);
    r.M1_EveryWhatDay = n;
    r.M1_OfEveryXMonths = x;
    return r;
}

// Ordinal and weekday are kept as words, as the row holds them, not as numbers. That lets a case
// pass a word outside the lists, such as "Fifth" or "Funday", and see how the search answers.
Row ordinalOfMonths(const QDateTime& start, const char* ordinal, const char* weekday, qint64 x,
                    const QString& startTime = "07:30") {
    Row r = row(start, startTime);
    r.M2_TheWhatDay = QString::fromLatin1(ordinal);
    r.M2_OfEveryWhatDay = QString::fromLatin1(weekday);
    r.M2_OfEveryXMonths = x;
    return r;
}

// Shares its name with the function of three numbers called in ListWordsAndMonthEnds; the argument
// types choose between them. This one builds a row, the other one returns a date.
Row dayOfNamedMonth(const QDateTime& start, qint64 n, const char* month, const QString& startTime = "07:30") {
    Row r = row(start, startTime);
    r.Y1_EveryWhatDay = n;
    r.Y1_OfEveryNameofMonth = QString::fromLatin1(month);
    return r;
}

// There is no interval to set, as the rule comes round once a year. When this year's day has
// passed or is excepted, the cases expect the day of the next year.
Row ordinalOfNamedMonth(const QDateTime& start, const char* ordinal, const char* weekday, const char* month,
                        const QString& startTime = "07:30") {
    Row r = row(start, startTime);
    r.Y2_TheFirstSecondThirdFourthLast = QString::fromLatin1(ordinal);
    r.Y2_DayofWeek = QString::fromLatin1(weekday);
    r.Y2_OfEveryNameofMonth = QString::fromLatin1(month);
    return r;
}

// Each case carries its own search function, so one table can mix several rules. `excepted` lists
// single dates, which lets a case knock out the first match and show where the search goes next.
struct Case {
    const char* what;
    SearchFn search;
    Row row;
    QDateTime R;
    QSet<QDate> excepted;
    QDate want; // invalid: nothing planned, without a warning
};

void check(const Case& c) {
    // Turns the set of dates into the predicate the search asks for; with an empty set no day is
    // excepted.
    const Search s = c.search(c.row, c.R, [&](const QDate& d) { return c.excepted.contains(d); });
    // Prints the text of an unexpected warning, which the checks below would not show. A failed
    // ASSERT leaves just this function, so the caller's loop still goes on to the next case.
    ASSERT_NE(s.kind, Search::Kind::Warning) << c.what << ": " << s.warning.toStdString();
    if (c.want.isValid()) {
        EXPECT_EQ(s.kind, Search::Kind::Planned) << c.what;
        EXPECT_EQ(s.day, c.want) << c.what << ": " << s.day.toString(Qt::ISODate).toStdString();
    } else {
        // With no date wanted, a planned day is a failure, and the day is printed to show where
        // the search ended up.
        EXPECT_EQ(s.kind, Search::Kind::Skipped)
            << c.what << ": " << s.day.toString(Qt::ISODate).toStdString();
    }
}

const QString sun; // an empty StartTime: timed by the sun

} // namespace

// 2024: 1 January is a Monday. Weekdays: Monday = 1 ... Sunday = 7.
TEST(RecurrenceRules, WeeklyRuleFindsTheFirstTickedDayOfItsCycle) {
    // The cycle counts from the week of the start. From Monday 1 January every 2 weeks, the weeks
    // of 1, 15 and 29 January count: R on 9 January gives the 15th, R on the 23rd gives the 29th,
    // and with the 15th excepted the 9th also leads to the 29th. Within a week the time decides.
    // For a row at 07:30 on Wednesday and Friday, R at 08:00 on Wednesday 10 January gives Friday
    // the 12th. A start later than R wins over R: from Wednesday the 17th, Monday the 15th is
    // passed over for Friday the 19th.
    const Case cases[] = {
        {"every 2 weeks on Monday, R Tue 9 Jan: caught up to 15 Jan",
         searchEveryXWeeks,
         weekly(at(2024, 1, 1, 7, 30), 2, {1}),
         at(2024, 1, 9),
         {},
         QDate(2024, 1, 15)},
        {"every 2 weeks on Monday, R Mon 8 Jan: next window",
         searchEveryXWeeks,
         weekly(at(2024, 1, 1, 7, 30), 2, {1}),
         at(2024, 1, 8),
         {},
         QDate(2024, 1, 15)},
        {"every 2 weeks on Monday, R in an off week",
         searchEveryXWeeks,
         weekly(at(2024, 1, 1, 7, 30), 2, {1}),
         at(2024, 1, 23),
         {},
         QDate(2024, 1, 29)},
        {"every week at 10:00, R Mon 8 Jan 12:00",
         searchEveryXWeeks,
         weekly(at(2024, 1, 1, 10, 0), 1, {1}, "10:00"),
         at(2024, 1, 8, 12),
         {},
         QDate(2024, 1, 15)},
        {"R at midnight plans R's own day",
         searchEveryXWeeks,
         weekly(at(2024, 1, 1, 7, 30), 1, {3}),
         at(2024, 1, 10),
         {},
         QDate(2024, 1, 10)},
        {"R at midnight plans R's own day, timed by the sun",
         searchEveryXWeeks,
         weekly(at(2024, 1, 1, 13, 12), 1, {3}, sun),
         at(2024, 1, 10),
         {},
         QDate(2024, 1, 10)},
        {"R past the time: the next ticked day of the window",
         searchEveryXWeeks,
         weekly(at(2024, 1, 1, 7, 30), 1, {3, 5}),
         at(2024, 1, 10, 8),
         {},
         QDate(2024, 1, 12)},
        {"timed by the sun, R after midnight: R's day never",
         searchEveryXWeeks,
         weekly(at(2024, 1, 1, 13, 12), 1, {3}, sun),
         at(2024, 1, 10, 0, 1),
         {},
         QDate(2024, 1, 17)},
        {"an excepted day: the next one, in a later window",
         searchEveryXWeeks,
         weekly(at(2024, 1, 1, 7, 30), 2, {1}),
         at(2024, 1, 9),
         {QDate(2024, 1, 15)},
         QDate(2024, 1, 29)},
        {"a start after R: its own week, never a day before it",
         searchEveryXWeeks,
         weekly(at(2024, 1, 17, 7, 30), 1, {1, 5}),
         at(2024, 1, 1),
         {},
         QDate(2024, 1, 19)},
        {"a start after R on a ticked day",
         searchEveryXWeeks,
         weekly(at(2024, 1, 17, 7, 30), 2, {1, 3}),
         at(2024, 1, 1),
         {},
         QDate(2024, 1, 17)},
    };
    for (const Case& c : cases)
        check(c);
}

// The four rules differ in ways that are easy to level out by mistake. Day N of every X months
// counts from the month after the start, the ordinal weekday from the start month itself. The
// first still plans R's own day when its time has passed, as 10 April at 09:00 with R at 15:00
// shows; the yearly rule for a day moves on a year when R is one minute late.
TEST(RecurrenceRules, MonthlyAndYearlyRulesFindTheirDay) {
    // An invalid date, which check() reads as "expect Skipped".
    const QDate none;
    // Day 10 of every 3 months from 15 January falls in February, May and so on, so R on 1 March
    // gives 10 May. Day 31 with R on 1 April passes over April, which has 30 days, and gives 31
    // May. The second Tuesday of every 2 months from January falls in March and May: R on 13 March
    // is a day late for the 12th and gives 14 May. R in an off month is different: for the first
    // Monday, 5 February plans nothing and does not look ahead to March.
    const Case cases[] = {
        // Day N of every X months: the 1st, (1 + X)th, ... month after the start month.
        {"day 10 of every 3 months from 15 Jan, R 1 Mar",
         searchEveryWhatDayOfEveryXMonths,
         dayOfMonths(at(2024, 1, 15, 7, 30), 10, 3),
         at(2024, 3, 1),
         {},
         QDate(2024, 5, 10)},
        {"day 31 of every month, R 1 Apr",
         searchEveryWhatDayOfEveryXMonths,
         dayOfMonths(at(2024, 1, 1, 7, 30), 31, 1),
         at(2024, 4, 1),
         {},
         QDate(2024, 5, 31)},
        {"day 10, R at 15:00 on it, time 09:00",
         searchEveryWhatDayOfEveryXMonths,
         dayOfMonths(at(2024, 1, 1, 9, 0), 10, 1, "09:00"),
         at(2024, 4, 10, 15),
         {},
         QDate(2024, 4, 10)},
        {"day 10 of every 2 months, May excepted",
         searchEveryWhatDayOfEveryXMonths,
         dayOfMonths(at(2024, 1, 15, 7, 30), 10, 2),
         at(2024, 3, 1),
         {QDate(2024, 4, 10)},
         QDate(2024, 6, 10)},
        {"day 5 of every month, a start after R",
         searchEveryWhatDayOfEveryXMonths,
         dayOfMonths(at(2024, 3, 20, 7, 30), 5, 1),
         at(2024, 1, 1),
         {},
         QDate(2024, 4, 5)},
        // The ordinal weekday of every X months.
        {"last Friday of every month, R 1 Mar",
         searchTheWhatDayofEveryWhatDayofEveryXMonths,
         ordinalOfMonths(at(2024, 1, 10, 18, 0), "Last", "Friday", 1, "18:00"),
         at(2024, 3, 1),
         {},
         QDate(2024, 3, 29)},
        {"first Monday of every 2 months, R in an off month",
         searchTheWhatDayofEveryWhatDayofEveryXMonths,
         ordinalOfMonths(at(2024, 1, 1, 7, 30), "First", "Monday", 2),
         at(2024, 2, 5),
         {},
         none},
        {"second Tuesday of every 2 months, R 12 Mar 10:00",
         searchTheWhatDayofEveryWhatDayofEveryXMonths,
         ordinalOfMonths(at(2024, 1, 1, 18, 0), "Second", "Tuesday", 2, "18:00"),
         at(2024, 3, 12, 10),
         {},
         QDate(2024, 3, 12)},
        {"second Tuesday of every 2 months, R 13 Mar",
         searchTheWhatDayofEveryWhatDayofEveryXMonths,
         ordinalOfMonths(at(2024, 1, 1, 18, 0), "Second", "Tuesday", 2, "18:00"),
         at(2024, 3, 13),
         {},
         QDate(2024, 5, 14)},
        {"second Tuesday, R its very moment",
         searchTheWhatDayofEveryWhatDayofEveryXMonths,
         ordinalOfMonths(at(2024, 1, 1, 18, 0), "Second", "Tuesday", 2, "18:00"),
         at(2024, 3, 12, 18),
         {},
         QDate(2024, 3, 12)},
        {"first Monday, start 20 Jan, R 5 Jan: never before the start",
         searchTheWhatDayofEveryWhatDayofEveryXMonths,
         ordinalOfMonths(at(2024, 1, 20, 7, 30), "First", "Monday", 1),
         at(2024, 1, 5),
         {},
         QDate(2024, 2, 5)},
        {"fourth Thursday excepted: X months later",
         searchTheWhatDayofEveryWhatDayofEveryXMonths,
         ordinalOfMonths(at(2024, 1, 1, 7, 30), "Fourth", "Thursday", 1),
         at(2024, 11, 1),
         {QDate(2024, 11, 28)},
         QDate(2024, 12, 26)},
        // Day N of a named month, every year.
        {"29 February, R 1 Mar 2024",
         searchEveryWhatDayofEveryNameofMonth,
         dayOfNamedMonth(at(2024, 1, 1, 7, 30), 29, "February"),
         at(2024, 3, 1),
         {},
         QDate(2025, 2, 28)},
        {"29 February, R 1 Jan 2025",
         searchEveryWhatDayofEveryNameofMonth,
         dayOfNamedMonth(at(2024, 1, 1, 7, 30), 29, "February"),
         at(2025, 1, 1),
         {},
         QDate(2025, 2, 28)},
        {"29 February, three years excepted: the next leap year's 29th",
         searchEveryWhatDayofEveryNameofMonth,
         dayOfNamedMonth(at(2024, 1, 1, 7, 30), 29, "February"),
         at(2025, 1, 1),
         {QDate(2025, 2, 28), QDate(2026, 2, 28), QDate(2027, 2, 28)},
         QDate(2028, 2, 29)},
        {"30 February: never, and silently",
         searchEveryWhatDayofEveryNameofMonth,
         dayOfNamedMonth(at(2024, 1, 1, 7, 30), 30, "February"),
         at(2024, 1, 1),
         {},
         none},
        {"a month text that names no month: silently",
         searchEveryWhatDayofEveryNameofMonth,
         dayOfNamedMonth(at(2024, 1, 1, 7, 30), 3, "Smarch"),
         at(2024, 1, 1),
         {},
         none},
        {"10 June from R",
         searchEveryWhatDayofEveryNameofMonth,
         dayOfNamedMonth(at(2024, 1, 1, 7, 30), 10, "June"),
         at(2024, 3, 1),
         {},
         QDate(2024, 6, 10)},
        {"10 June, starting after this year's",
         searchEveryWhatDayofEveryNameofMonth,
         dayOfNamedMonth(at(2024, 7, 1, 7, 30), 10, "June"),
         at(2024, 3, 1),
         {},
         QDate(2025, 6, 10)},
        {"25 December timed by the sun, R that day 00:00",
         searchEveryWhatDayofEveryNameofMonth,
         dayOfNamedMonth(at(2024, 1, 1, 12, 0), 25, "December", sun),
         at(2024, 12, 25),
         {},
         QDate(2024, 12, 25)},
        {"25 December 08:00, R its very moment",
         searchEveryWhatDayofEveryNameofMonth,
         dayOfNamedMonth(at(2024, 1, 1, 8, 0), 25, "December", "08:00"),
         at(2024, 12, 25, 8),
         {},
         QDate(2024, 12, 25)},
        {"25 December 08:00, R a minute later",
         searchEveryWhatDayofEveryNameofMonth,
         dayOfNamedMonth(at(2024, 1, 1, 8, 0), 25, "December", "08:00"),
         at(2024, 12, 25, 8, 1),
         {},
         QDate(2025, 12, 25)},
        // The ordinal weekday of a named month, every year.
        {"last Monday of May, R in January",
         searchTheFirstSecondThirdFourthLastDayofWeekOfEveryNameofMonth,
         ordinalOfNamedMonth(at(2024, 1, 1, 7, 30), "Last", "Monday", "May"),
         at(2024, 1, 15),
         {},
         QDate(2024, 5, 27)},
        {"first Monday of March from R",
         searchTheFirstSecondThirdFourthLastDayofWeekOfEveryNameofMonth,
         ordinalOfNamedMonth(at(2024, 1, 1, 7, 30), "First", "Monday", "March"),
         at(2024, 2, 1),
         {},
         QDate(2024, 3, 4)},
        {"first Monday of March, starting after this year's",
         searchTheFirstSecondThirdFourthLastDayofWeekOfEveryNameofMonth,
         ordinalOfNamedMonth(at(2024, 3, 10, 7, 30), "First", "Monday", "March"),
         at(2024, 2, 1),
         {},
         QDate(2025, 3, 3)},
        {"first Monday of January timed by the sun, R that day 00:00",
         searchTheFirstSecondThirdFourthLastDayofWeekOfEveryNameofMonth,
         ordinalOfNamedMonth(at(2023, 6, 1, 12, 0), "First", "Monday", "January", sun),
         at(2024, 1, 1),
         {},
         QDate(2024, 1, 1)},
        {"third Sunday of June excepted: next year",
         searchTheFirstSecondThirdFourthLastDayofWeekOfEveryNameofMonth,
         ordinalOfNamedMonth(at(2024, 1, 1, 7, 30), "Third", "Sunday", "June"),
         at(2024, 1, 1),
         {QDate(2024, 6, 16)},
         QDate(2025, 6, 15)},
    };
    for (const Case& c : cases)
        check(c);
}

// Fixes the small conversions that the word-based rules depend on, including their answers for
// words and days that do not exist.
TEST(RecurrenceRules, ListWordsAndMonthEnds) {
    EXPECT_EQ(weekdayNumber(u"Monday"), 1);
    // Lower case is accepted, but the word must be complete: the short form below is not
    // recognised.
    EXPECT_EQ(weekdayNumber(u"sunday"), 7);
    EXPECT_EQ(weekdayNumber(u"Mon"), 0);
    EXPECT_EQ(monthNumber(u"December"), 12);
    EXPECT_EQ(monthNumber(u""), 0);
    EXPECT_EQ(ordinalNumber(u"Last"), 4);
    // An unknown ordinal gives -1, where unknown weekdays and months give 0. Code that tests for a
    // failed lookup has to use the right one of the two.
    EXPECT_EQ(ordinalNumber(u"Fifth"), -1);
    // "Last" is the fifth occurrence when the month has one, else the fourth.
    EXPECT_EQ(ordinalDayOfMonth(2024, 5, 1, 4), QDate(2024, 5, 27));
    // Mondays in April 2024 fall on 1, 8, 15, 22 and 29, so the fifth is taken. May 2024, above,
    // has four, the last on the 27th.
    EXPECT_EQ(ordinalDayOfMonth(2024, 4, 1, 4), QDate(2024, 4, 29));
    EXPECT_EQ(ordinalDayOfMonth(2024, 2, 4, 4), QDate(2024, 2, 29));
    // Thursdays in February 2023 fall on 2, 9, 16 and 23, so there is no fifth and the fourth is
    // taken.
    EXPECT_EQ(ordinalDayOfMonth(2023, 2, 4, 4), QDate(2023, 2, 23));
    EXPECT_EQ(dayOfNamedMonth(2024, 2, 29), QDate(2024, 2, 29));
    // 2100 is divisible by 100 but not by 400, so it is no leap year and the 29th becomes the
    // 28th.
    EXPECT_EQ(dayOfNamedMonth(2100, 2, 29), QDate(2100, 2, 28));
    // Moving back to the month's last day is for 29 February alone. Other days a month lacks, such
    // as 30 February or 31 April, and months outside 1 to 12 give an invalid date.
    for (const auto& [m, n] : {std::pair{2, 30}, std::pair{4, 31}, std::pair{1, 32}, std::pair{1, 0},
                               std::pair{13, 1}, std::pair{0, 1}})
        EXPECT_FALSE(dayOfNamedMonth(2024, m, n).isValid()) << m << " " << n;
}

// A search steps on until a day fits, so a row for which none ever fits has to end in a warning
// instead of an endless loop. The reasons covered are an interval that does not advance, a day or
// word outside its range, and exceptions that leave no day over.
TEST(RecurrenceRules, SearchesThatCannotEndWarnWithTheirRow) {
    Row allExcepted = dayOfNamedMonth(at(2024, 1, 1, 7, 30), 25, "December");
    struct Bad {
        const char* what;
        SearchFn search;
        Row row;
        // False unless given, so most cases fail by their row alone; the others have a valid row
        // and fail because each day is excepted.
        bool everyDayExcepted = false;
    };
    // The case counting Aprils has plain-looking values: from 15 March the first month counted is
    // April, and steps of 12 months land on April again each year, which has no day 31. Also note
    // that an unknown month warns in the ordinal yearly rule ("Mai"), while the rule for day N of
    // a named month skips it silently ("Smarch").
    const Bad cases[] = {
        {"weekly without a ticked day", searchEveryXWeeks, weekly(at(2024, 1, 1, 7, 30), 1, {})},
        {"weekly every -1 weeks", searchEveryXWeeks, weekly(at(2024, 1, 1, 7, 30), -1, {1})},
        {"weekly, every ticked day excepted", searchEveryXWeeks, weekly(at(2024, 1, 1, 7, 30), 1, {1, 2}),
         true},
        {"day 40 of every month", searchEveryWhatDayOfEveryXMonths, dayOfMonths(at(2024, 1, 1), 40, 1)},
        {"day -3 of every month", searchEveryWhatDayOfEveryXMonths, dayOfMonths(at(2024, 1, 1), -3, 1)},
        {"day 31 of every 12 months counting Aprils", searchEveryWhatDayOfEveryXMonths,
         dayOfMonths(at(2024, 3, 15), 31, 12)},
        {"ordinal weekday every 0 months", searchTheWhatDayofEveryWhatDayofEveryXMonths,
         ordinalOfMonths(at(2024, 1, 1), "First", "Monday", 0)},
        {"ordinal weekday every -2 months", searchTheWhatDayofEveryWhatDayofEveryXMonths,
         ordinalOfMonths(at(2024, 1, 1), "First", "Monday", -2)},
        {"monthly weekday outside the list", searchTheWhatDayofEveryWhatDayofEveryXMonths,
         ordinalOfMonths(at(2024, 1, 1), "First", "Funday", 1)},
        {"monthly ordinal outside the list", searchTheWhatDayofEveryWhatDayofEveryXMonths,
         ordinalOfMonths(at(2024, 1, 1), "Fifth", "Monday", 1)},
        {"monthly ordinal empty", searchTheWhatDayofEveryWhatDayofEveryXMonths,
         ordinalOfMonths(at(2024, 1, 1), "", "Monday", 1)},
        {"yearly ordinal outside the list", searchTheFirstSecondThirdFourthLastDayofWeekOfEveryNameofMonth,
         ordinalOfNamedMonth(at(2024, 1, 1), "Penultimate", "Monday", "May")},
        {"yearly weekday outside the list", searchTheFirstSecondThirdFourthLastDayofWeekOfEveryNameofMonth,
         ordinalOfNamedMonth(at(2024, 1, 1), "Last", "Mon", "May")},
        {"yearly month outside the list", searchTheFirstSecondThirdFourthLastDayofWeekOfEveryNameofMonth,
         ordinalOfNamedMonth(at(2024, 1, 1), "Last", "Monday", "Mai")},
        {"yearly day, every year excepted", searchEveryWhatDayofEveryNameofMonth, allExcepted, true},
        {"yearly weekday, every year excepted",
         searchTheFirstSecondThirdFourthLastDayofWeekOfEveryNameofMonth,
         ordinalOfNamedMonth(at(2024, 1, 1), "Last", "Monday", "May"), true},
    };
    for (const Bad& c : cases) {
        // The predicate ignores the date and gives one answer for the whole search, so no later
        // day can end it.
        const Search s = c.search(c.row, at(2024, 1, 1), [&c](const QDate&) { return c.everyDayExcepted; });
        EXPECT_EQ(s.kind, Search::Kind::Warning) << c.what;
        // The number comes from row(). The space after it makes sure the whole number is matched,
        // not the beginning of a longer one.
        EXPECT_TRUE(s.warning.startsWith(QStringLiteral("Schedule 42 "))) << c.what;
    }
}

// Here the candidates are a given list of dates instead of a computed cycle. A date must lie
// neither before the row's start nor before R, with the row's time of day counted in.
TEST(RecurrenceRules, GroupDatesPlanTheNextDateFromStartAndR) {
    Row r = row(at(2024, 1, 5, 9, 0), QStringLiteral("09:00"));
    r.GroupDate = true;
    r.Group_ID = 8;
    // In ascending order, with the first date before the row's start on 5 January, so that the
    // lower bound is tested too.
    const QList<QDate> dates{QDate(2024, 1, 1), QDate(2024, 1, 10), QDate(2024, 1, 20), QDate(2024, 1, 30)};
    const ExceptionTest noneExcepted = [](const QDate&) { return false; };
    struct C {
        QDateTime R;
        QSet<QDate> excepted;
        QDate want;
    };
    const C cases[] = {
        {at(2023, 12, 1), {}, QDate(2024, 1, 10)},     // 1 Jan lies before the start
        {at(2024, 1, 10, 9), {}, QDate(2024, 1, 10)},  // at its very moment
        {at(2024, 1, 10, 12), {}, QDate(2024, 1, 20)}, // after it passed
        {at(2024, 1, 11), {QDate(2024, 1, 20)}, QDate(2024, 1, 30)},
        {at(2024, 1, 31), {}, QDate()}, // all passed
    };
    for (const C& c : cases) {
        // On 11 January with the 20th excepted, the 10th has passed and the 20th is refused, which
        // leaves the 30th.
        const Search s =
            searchGroupDates(r, c.R, dates, [&c](const QDate& d) { return c.excepted.contains(d); });
        if (c.want.isValid()) {
            EXPECT_EQ(s.kind, Search::Kind::Planned) << c.R.toString().toStdString();
            EXPECT_EQ(s.day, c.want) << c.R.toString().toStdString();
        } else {
            EXPECT_EQ(s.kind, Search::Kind::Skipped) << c.R.toString().toStdString();
        }
    }
    // Timed by the sun: its day counts from 00:00.
    Row sunRow = r;
    // Without a time the day stands for its midnight: R at 00:00 on 10 January still gives the
    // 10th, R at 00:01 gives the 20th.
    sunRow.StartTime.clear();
    EXPECT_EQ(searchGroupDates(sunRow, at(2024, 1, 10), dates, noneExcepted).day, QDate(2024, 1, 10));
    EXPECT_EQ(searchGroupDates(sunRow, at(2024, 1, 10, 0, 1), dates, noneExcepted).day, QDate(2024, 1, 20));
    // A group without dates is an ordinary state and is skipped quietly.
    EXPECT_EQ(searchGroupDates(r, at(2024, 1, 1), {}, noneExcepted).kind, Search::Kind::Skipped);
    Row noGroup = r;
    // A row marked as a group date but naming no group is an error in the row, so it warns even
    // though dates are passed in.
    noGroup.Group_ID.reset();
    EXPECT_EQ(searchGroupDates(noGroup, at(2024, 1, 1), dates, noneExcepted).kind, Search::Kind::Warning);
}
