/*
 * Checks the English sentence that describes a schedule, character by character, and the date and
 * time formats it is built with. The first two tests work on values in memory: format strings,
 * then rows handed straight to describeSchedule. The last one stores schedules in a database, lets
 * the engine calculate its plan and asks for descriptions by number. A description there depends
 * on the plan, so the calculation has to come first.
 */
#include "scheduler/ScheduleDescription.h"
#include "core/RegionalFormat.h"
#include "scheduler/ScheduleEngine.h"

#include "core/Station.h"
#include "support/SqlExec.h"
#include "support/TempStation.h"

#include <QTimeZone>
#include <gtest/gtest.h>

using namespace schedule;

namespace {

// Fixed formats make the expected sentences the same on any computer, whatever its regional
// settings.
const RegionalFormat pinned(QStringLiteral("d/MM/yyyy"), QStringLiteral("h:mm:ss AP"));

// With no recurrence flag set this describes a one-off event. An empty `startTime` makes it timed
// by the sun, with Hours as the offset.
Row base(const QDateTime& start, const QString& startTime) {
    Row r;
    r.Scheduler_ID = 1;
    r.StartDate = start;
    r.StartTime = startTime;
    r.Hours = QStringLiteral("00:00");
    return r;
}

QDateTime at(int y, int m, int d, int h = 0, int mi = 0) {
    return wallClock(QDate(y, m, d), QTime(h, mi));
}

} // namespace

// A zone mark is dropped together with the space that sets it apart, wherever it stands. Quoted
// text must survive: the t in 'at' is a letter of the word, not a mark.
TEST(RegionalFormat, LongTimeFormatsLoseTheirTimeZoneNames) {
    const struct {
        const char* qt;
        const char* want;
    } cases[] = {
        {"h:mm:ss AP t", "h:mm:ss AP"},   {"HH:mm:ss t", "HH:mm:ss"},
        {"t HH:mm:ss", "HH:mm:ss"},       {"HH:mm:ss tttt", "HH:mm:ss"},
        {"H 'h' mm t ss", "H 'h' mm ss"}, {"h:mm:ss 'at' AP", "h:mm:ss 'at' AP"},
        {"h:mm:ss AP", "h:mm:ss AP"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(RegionalFormat::withoutTimeZone(QString::fromLatin1(c.qt)), QString::fromLatin1(c.want))
            << c.qt;
    // The computer's own forms carry no zone either.
    const RegionalFormat system = RegionalFormat::system();
    // The system format differs between computers, so these two lines check properties and not
    // exact texts.
    EXPECT_FALSE(system.longTime(QTime(7, 0)).contains(QLatin1String("UTC")));
    EXPECT_FALSE(system.shortDate(QDate(2024, 6, 3)).isEmpty());

    EXPECT_EQ(pinned.generalDate(at(2024, 6, 3, 7, 0)), QStringLiteral("3/06/2024 7:00:00 AM"));
    // At midnight the general date leaves out its time. This is why the schedule starting on 3
    // June at 00:00 is "effective 3/06/2024" further down.
    EXPECT_EQ(pinned.generalDate(at(2024, 6, 3)), QStringLiteral("3/06/2024"));
    EXPECT_EQ(pinned.longTime(QTime(18, 0)), QStringLiteral("6:00:00 PM"));
}

// Spaces and punctuation are part of what is expected, including the double space after the ticked
// days and the missing space in "AM- effective". Tidying the wording in the code breaks these
// cases.
TEST(ScheduleDescription, SentencesOfEachKindToTheCharacter) {
    Row weekday = base(at(2024, 6, 3, 7, 0), QStringLiteral("07:00"));
    weekday.RecurringDaily = true;
    weekday.D2_EveryWeekDay = true;
    Row weekly = base(at(2024, 6, 3, 7, 0), QString());
    weekly.RecurringWeekly = true;
    weekly.W_EveryXWeeks = 2;
    weekly.W_Days = {true, false, true, false, false, false, false};
    weekly.Hours = QStringLiteral("01:30");
    weekly.Before = true;
    weekly.Sunset = true;
    Row lastFriday = base(at(2024, 1, 10, 18, 0), QStringLiteral("18:00"));
    lastFriday.RecurringMonthly = true;
    lastFriday.M2_TheWhatDay = QStringLiteral("Last");
    lastFriday.M2_OfEveryWhatDay = QStringLiteral("Friday");
    lastFriday.M2_OfEveryXMonths = 1;
    // Neither Before nor Sunset is set, which reads as "after sunrise".
    Row sunrise = base(at(2024, 6, 3, 7, 0), QString());
    sunrise.Hours = QStringLiteral("00:45");
    Row noDays = weekly;
    noDays.W_EveryXWeeks = 1;
    noDays.W_Days = {};
    noDays.StartTime = QStringLiteral("07:00");
    Row noDailyChoice = base(at(2024, 6, 3, 7, 0), QStringLiteral("07:00"));
    noDailyChoice.RecurringDaily = true;
    // Both flags are set on purpose: the daily sentence wins and the weekly fields leave no trace
    // in it.
    Row dailyAndWeekly = weekday;
    dailyAndWeekly.RecurringWeekly = true;
    dailyAndWeekly.W_EveryXWeeks = 1;
    Row every3 = base(at(2024, 6, 3), QStringLiteral("00:00"));
    every3.RecurringDaily = true;
    every3.D1_EveryXDays = 3;
    Row day10 = base(at(2024, 6, 3, 7, 0), QStringLiteral("07:00"));
    day10.RecurringMonthly = true;
    day10.M1_EveryWhatDay = 10;
    day10.M1_OfEveryXMonths = 3;
    Row lastMondayMay = base(at(2024, 1, 1, 7, 0), QString());
    // With zero minutes the offset is written as "02hrs" alone, without the minutes part.
    lastMondayMay.Hours = QStringLiteral("02:00");
    lastMondayMay.RecurringYearly = true;
    lastMondayMay.Y2_TheFirstSecondThirdFourthLast = QStringLiteral("Last");
    lastMondayMay.Y2_DayofWeek = QStringLiteral("Monday");
    lastMondayMay.Y2_OfEveryNameofMonth = QStringLiteral("May");
    // With neither a time nor an offset there is nothing to say when it starts, and the whole
    // sentence is empty.
    Row sunNoOffset = sunrise;
    sunNoOffset.Hours.clear();

    // The cases refer to the rows above without copying them, so the rows must stay in scope until
    // the loop is done.
    const struct {
        const Row& row;
        const char* group;
        const char* want;
    } cases[] = {
        {weekday, "Public Holidays",
         "Every weekday, except Public Holidays, at 7:00:00 AM- effective 3/06/2024 7:00:00 AM"},
        {weekly, "",
         "Every 2 week(s) on Monday Wednesday  at 01hrs & 30mins before sunset , effective 3/06/2024 7:00:00 "
         "AM"},
        {lastFriday, "", "The Last Friday of every 1 months at 6:00:00 PM, effective 10/01/2024 6:00:00 PM"},
        {sunrise, "", "Once only on 3/06/2024 7:00:00 AM at 00hrs & 45mins after sunrise "},
        {noDays, "", "Every 1 week(s) on  at 7:00:00 AM, effective 3/06/2024 7:00:00 AM"},
        {noDailyChoice, "", ""},
        {dailyAndWeekly, "", "Every weekday at 7:00:00 AM- effective 3/06/2024 7:00:00 AM"},
        {every3, "", "Every 3 days at 12:00:00 AM- effective 3/06/2024"},
        {day10, "Public Holidays",
         "Day 10 of every 3 months, except Public Holidays, at 7:00:00 AM, effective 3/06/2024 7:00:00 AM"},
        {lastMondayMay, "", "The Last Monday of May at 02hrs after sunrise , effective 1/01/2024 7:00:00 AM"},
        {sunNoOffset, "", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(describeSchedule(c.row, QString::fromLatin1(c.group), pinned), QString::fromLatin1(c.want))
            << c.want;
}

// Descriptions read from the plan, with the exceptions group's name joined.
TEST(ScheduleDescription, ReadsTheScheduleFromThePlan) {
    TempStation temp;
    ASSERT_TRUE(temp.prepareDatabases());
    temp->timeZone().setZone(QTimeZone(QByteArrayLiteral("UTC")));
    temp->clock().setFixed(QDateTime(QDate(2024, 1, 6), QTime(0, 0, 10)));
    QSqlDatabase db = temp->MainDb();
    const qint64 holidays = insertBound(
        db, QStringLiteral("INSERT INTO ScheduleGroups (ScheduleGroup) VALUES (?)"), {"Public Holidays"});
    // Writes one question mark for each value, so `fields` must name as many columns as there are
    // values, in the same order. Hours and the macro number are the same for each row.
    auto add = [&](const QString& fields, const QVariantList& values) {
        QStringList marks;
        for (int i = 0; i < values.size(); ++i)
            marks << QStringLiteral("?");
        return insertBound(
            db,
            QStringLiteral("INSERT INTO Scheduler (Hours, Macro_ID, %1) VALUES ('00:00', 1, %2)")
                .arg(fields, marks.join(QStringLiteral(", "))),
            values);
    };
    const qint64 oneOff = add(QStringLiteral("StartDate, StartTime"), {"2024-01-06 07:30:00", "07:30"});
    const qint64 christmas =
        add(QStringLiteral("StartDate, StartTime, RecurringYearly, Y1_EveryWhatDay, Y1_OfEveryNameofMonth, "
                           "ExceptionsGroup_ID"),
            {"2024-01-01 08:00:00", "08:00", 1, 25, "December", holidays});
    // The day before the fixed clock, so this one-off has no next occurrence to plan.
    const qint64 passed = add(QStringLiteral("StartDate, StartTime"), {"2024-01-05 07:30:00", "07:30"});

    ScheduleEngine engine(temp.station());
    engine.setRegionalFormat(pinned);
    // Fills the plan that the descriptions are read from. It starts at midnight on 6 January, so
    // the event at 07:30 that day is still ahead.
    ASSERT_TRUE(engine.CalcNextDateTimeforThisSchedule(QDateTime(QDate(2024, 1, 6), QTime(0, 0))));
    EXPECT_EQ(engine.GetScheduleDescription(oneOff),
              QStringLiteral("Once only on 6/01/2024 7:30:00 AM at 7:30:00 AM"));
    EXPECT_EQ(
        engine.GetScheduleDescription(christmas),
        QStringLiteral(
            "Every December 25, except Public Holidays, at 8:00:00 AM, effective 1/01/2024 8:00:00 AM"));
    // Not in the plan: empty.
    EXPECT_EQ(engine.GetScheduleDescription(passed), QString());
    // A number that was never stored gets the same empty answer as a schedule that has passed.
    EXPECT_EQ(engine.GetScheduleDescription(999), QString());
}
