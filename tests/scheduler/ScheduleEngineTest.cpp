/*
 * Checks how the engine turns rows of the Scheduler table into a plan of next run times, against a
 * temporary database with the clock and time zone held fixed. A test inserts schedules and date
 * groups through the fixture's helpers, calls CalcNextDateTimeforThisSchedule for a chosen moment,
 * then reads ScheduleWorkspace back as a map from schedule to time. Warnings and errors are looked
 * up in the station's monitor, which still holds the entries of earlier runs in the same test. The
 * last test goes on through RunDueSchedules and the timer handler to the macros that are queued.
 */
#include "scheduler/ScheduleEngine.h"

#include "core/Station.h"
#include "support/SqlExec.h"
#include "support/TempStation.h"

#include <QSqlQuery>
#include <QTimeZone>
#include <gtest/gtest.h>

namespace {

// Gives plain wall-clock figures and names no zone; the station's own zone is set separately with
// setZone.
QDateTime local(int y, int mo, int d, int h = 0, int mi = 0, int s = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

// A station on a temporary data folder with a fixed clock, a fixed zone and
// the engine, whose queued macros are recorded.
class ScheduleEngineTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The tables must exist before macro() below can insert into them, so a failure here ends
        // the set-up at once.
        ASSERT_TRUE(temp.prepareDatabases());
        setZone("UTC");
        // This day is a Saturday, which decides what the weekday and weekend rules give in the
        // tests that keep the date.
        temp->clock().setFixed(local(2024, 1, 6, 0, 0, 10));
        engine = std::make_unique<ScheduleEngine>(temp.station());
        // The engine hands over a due macro by name; here the name is only noted, so a test can
        // compare what would have run.
        engine->runMacro = [this](const QString& m) { queued.append(m); };
        hall = macro("Hall");
    }
    void setZone(const char* id) { temp->timeZone().setZone(QTimeZone(QByteArray(id))); }
    QSqlDatabase db() { return temp->MainDb(); }
    qint64 macro(const QString& name) {
        return insertBound(db(), QStringLiteral("INSERT INTO Macros (Macro) VALUES (?)"), {name});
    }
    // A schedule at a fixed time; extra fields as name/value pairs.
    qint64 schedule(const QString& start, const QString& time, const QVariantList& extra = {},
                    qint64 macroId = -1) {
        // Each row from this helper has these four columns, so a row that must lack a start date
        // or Hours has to be inserted by hand.
        QString fields = QStringLiteral("StartDate, StartTime, Hours, Macro_ID");
        QString marks = QStringLiteral("?, ?, ?, ?");
        // An empty time is stored as NULL, not as an empty string, and a negative macroId falls
        // back to the Hall macro from SetUp.
        QVariantList values{start, time.isEmpty() ? QVariant() : QVariant(time), QStringLiteral("00:00"),
                            macroId < 0 ? hall : macroId};
        // Takes the extras two at a time: {"Disabled", 1} adds the column Disabled, a fifth
        // question mark and the value 1. The names become part of the statement, so they must be
        // real column names. A last name without a value is dropped.
        for (int i = 0; i + 1 < extra.size(); i += 2) {
            fields += QStringLiteral(", ") + extra[i].toString();
            marks += QStringLiteral(", ?");
            values.append(extra[i + 1]);
        }
        return insertBound(db(), QStringLiteral("INSERT INTO Scheduler (%1) VALUES (%2)").arg(fields, marks),
                           values);
    }
    // Stores each date at midnight in the same text form as StartDate, so 2024-01-06 becomes
    // 2024-01-06 00:00:00. An empty list leaves a group that exists but has no dates.
    qint64 group(const QString& name, const QStringList& dates) {
        const qint64 g = insertBound(
            db(), QStringLiteral("INSERT INTO ScheduleGroups (ScheduleGroup) VALUES (?)"), {name});
        for (const QString& d : dates)
            execBound(db(),
                      QStringLiteral("INSERT INTO ScheduleGroupDates (ScheduleGroup_ID, ScheduleGroupDate) "
                                     "VALUES (?, ?)"),
                      {g, d + QStringLiteral(" 00:00:00")});
        return g;
    }
    // The plan: Scheduler_ID -> StartDateTime.
    QMap<qint64, QString> plan() {
        // The map sorts by id, so comparisons do not depend on the order in which rows come back.
        // It would also hide a second row for the same schedule, hence the check before each
        // insert.
        QMap<qint64, QString> out;
        QSqlQuery q(db());
        EXPECT_TRUE(q.exec(QStringLiteral("SELECT Scheduler_ID, StartDateTime FROM ScheduleWorkspace")));
        while (q.next()) {
            EXPECT_FALSE(out.contains(q.value(0).toLongLong())) << "planned twice";
            out.insert(q.value(0).toLongLong(), q.value(1).toString());
        }
        return out;
    }
    QList<MonitorEntry> entries(const QString& origin) {
        QList<MonitorEntry> out;
        for (const MonitorEntry& e : temp->monitor().entries())
            if (e.Origin == origin)
                out.append(e);
        return out;
    }

    // Declared before the engine so that it is destroyed after it; the engine is built on this
    // station.
    TempStation temp;
    std::unique_ptr<ScheduleEngine> engine;
    QStringList queued;
    qint64 hall = 0;
};

} // namespace

TEST_F(ScheduleEngineTest, PlansEveryKindFromTheDatabaseWithItsExceptions) {
    const qint64 holidays = group(QStringLiteral("Holidays"), {"2024-01-06", "2024-01-08"});
    // The 6th is one of its exception dates, yet the row is expected on that day: exceptions do
    // not hold back a one-off schedule.
    const qint64 oneOff = schedule("2024-01-06 07:30:00", "07:30", {"ExceptionsGroup_ID", holidays});
    const qint64 past = schedule("2024-01-05 07:30:00", "07:30");
    // Every third day from 1 January gives the 1st, 4th and 7th, and the 7th is the first that is
    // not before the moment of the run.
    const qint64 every3 = schedule("2024-01-01 07:30:00", "07:30", {"RecurringDaily", 1, "D1_EveryXDays", 3});
    // The first weekday after Saturday the 6th is Monday the 8th, a holiday, so Tuesday the 9th is
    // expected.
    const qint64 weekdays =
        schedule("2024-01-01 07:30:00", "07:30",
                 {"RecurringDaily", 1, "D2_EveryWeekDay", 1, "ExceptionsGroup_ID", holidays});
    // Saturday the 6th is a holiday, which leaves Sunday the 7th.
    const qint64 weekend =
        schedule("2023-12-01 07:30:00", "07:30",
                 {"RecurringDaily", 1, "D3_EveryWeekEndDay", 1, "ExceptionsGroup_ID", holidays});
    // Being disabled does not keep a row out of the plan; it still gets its time.
    const qint64 disabled = schedule("2024-01-06 09:00:00", "09:00", {"Disabled", 1});
    // Bound to the holidays as its group of dates: the first one from its start.
    const qint64 groupKind = schedule("2024-01-07 10:15:00", "10:15", {"GroupDate", 1, "Group_ID", holidays});
    // Daily, but with none of the daily choices filled in, so there is no rule to follow. Such a
    // row is left out without a warning.
    const qint64 noChoice = schedule("2024-01-01 07:30:00", "07:30", {"RecurringDaily", 1});
    // No macro with this id was inserted. The row is still planned and gives no warning, so
    // planning does not depend on the macro being there.
    const qint64 noMacro = schedule("2024-01-07 07:00:00", "07:00", {}, 999);

    ASSERT_TRUE(engine->CalcNextDateTimeforThisSchedule(local(2024, 1, 6)));
    const QMap<qint64, QString> want{
        {oneOff, "2024-01-06 07:30:00"},   {every3, "2024-01-07 07:30:00"},
        {weekdays, "2024-01-09 07:30:00"}, {weekend, "2024-01-07 07:30:00"},
        {disabled, "2024-01-06 09:00:00"}, {groupKind, "2024-01-08 10:15:00"},
        {noMacro, "2024-01-07 07:00:00"},
    };
    EXPECT_EQ(plan(), want);
    EXPECT_FALSE(plan().contains(past));
    EXPECT_FALSE(plan().contains(noChoice));
    EXPECT_TRUE(entries(QStringLiteral("Warning **")).isEmpty());

    // A run replaces the plan whole; an edited schedule's old identity goes.
    execBound(db(), QStringLiteral("DELETE FROM Scheduler WHERE Scheduler_ID = ?"), {oneOff});
    // An edit is played out as a delete and an insert, which gives the schedule a new id.
    const qint64 edited = schedule("2024-01-06 08:00:00", "08:00");
    ASSERT_TRUE(engine->CalcNextDateTimeforThisSchedule(local(2024, 1, 6)));
    EXPECT_FALSE(plan().contains(oneOff));
    EXPECT_EQ(plan().value(edited), QStringLiteral("2024-01-06 08:00:00"));
}

TEST_F(ScheduleEngineTest, RowsThatCannotBePlannedWarnOnceEachAndTheOthersArePlanned) {
    // An interval of -2 days never leads forward from the start date. It is reported, unlike a
    // missing choice, which is passed over silently.
    const qint64 backwards =
        schedule("2024-01-01 07:30:00", "07:30", {"RecurringDaily", 1, "D1_EveryXDays", -2});
    // Written by hand because schedule() always fills in StartDate.
    const qint64 noStart = insertBound(db(),
                                       QStringLiteral("INSERT INTO Scheduler (StartTime, Hours, Macro_ID) "
                                                      "VALUES ('07:30', '00:00', ?)"),
                                       {hall});
    // A sun-timed row takes Hours as its distance from sunset. When it is missing the row is
    // refused; no offset of zero is assumed.
    const qint64 sunNoOffset = insertBound(
        db(),
        QStringLiteral(
            "INSERT INTO Scheduler (StartDate, Sunset, Macro_ID) VALUES ('2024-01-06 12:00:00', 1, ?)"),
        {hall});
    const qint64 good = schedule("2024-01-06 07:30:00", "07:30");

    ASSERT_TRUE(engine->CalcNextDateTimeforThisSchedule(local(2024, 1, 6)));
    EXPECT_EQ(plan().keys(), QList<qint64>{good});
    const QList<MonitorEntry> warnings = entries(QStringLiteral("Warning **"));
    // Three entries here and three different ids below together mean exactly one warning for each
    // bad row.
    ASSERT_EQ(warnings.size(), 3);
    QSet<qint64> warned;
    for (const MonitorEntry& w : warnings)
        for (qint64 id : {backwards, noStart, sunNoOffset})
            if (w.Comments.startsWith(QStringLiteral("Schedule %1 ").arg(id)))
                warned.insert(id);
    EXPECT_EQ(warned, (QSet<qint64>{backwards, noStart, sunNoOffset}));
}

TEST_F(ScheduleEngineTest, AFailingRunKeepsThePreviousPlanAndReportsOnce) {
    const qint64 first = schedule("2024-01-06 07:30:00", "07:30");
    ASSERT_TRUE(engine->CalcNextDateTimeforThisSchedule(local(2024, 1, 6)));
    const auto before = plan();
    const qint64 broken = schedule("2024-01-06 08:30:00", "08:30");
    // Makes the database refuse the new row alone. The first schedule could still be written, so
    // an unchanged plan shows that the run is undone as a whole and not row by row.
    execBound(db(), QStringLiteral(
                        "CREATE TRIGGER refuse BEFORE INSERT ON ScheduleWorkspace WHEN NEW.Scheduler_ID = "
                        "%1 BEGIN SELECT RAISE(ABORT, 'refused'); END")
                        .arg(broken));

    QString error;
    EXPECT_FALSE(engine->CalcNextDateTimeforThisSchedule(local(2024, 1, 6), &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(plan(), before);
    EXPECT_EQ(plan().value(first), QStringLiteral("2024-01-06 07:30:00"));
    // Counted before RunDueSchedules is called below, since that call meets the same trigger and
    // fails too.
    EXPECT_EQ(entries(QStringLiteral("ERROR ***")).size(), 1);
    EXPECT_FALSE(engine->RunDueSchedules(&error)); // the start-up and the save get the failure
    // The connection is free again: no transaction was left open.
    EXPECT_TRUE(db().transaction());
    db().rollback();
}

TEST_F(ScheduleEngineTest, SunTimedRowsTakeTheCalculatorsTimeAndTheZonesDaylightShift) {
    execBound(db(), QStringLiteral("UPDATE Config SET latitude = ?, longitude = ?"), {51.5074, 0.1278});
    QSqlQuery count(db());
    ASSERT_TRUE(count.exec(QStringLiteral("SELECT COUNT(*) FROM Config")) && count.next());
    // An UPDATE changes nothing in an empty table, so the position is inserted if Config has no
    // row yet.
    if (count.value(0).toInt() == 0)
        execBound(db(), QStringLiteral("INSERT INTO Config (latitude, longitude) VALUES (?, ?)"),
                  {51.5074, 0.1278});
    // Before 0 and Sunset 0 make this half an hour after sunrise.
    const qint64 sun =
        insertBound(db(),
                    QStringLiteral("INSERT INTO Scheduler (StartDate, Hours, Before, Sunset, Macro_ID) "
                                   "VALUES ('2024-06-21 00:00:00', '00:30', 0, 0, ?)"),
                    {hall});
    // The control row: its 06:00 must come out unchanged in each zone, because the daylight shift
    // applies to sun-timed rows and not to fixed times.
    const qint64 fixed = schedule("2024-06-21 06:00:00", "06:00");
    // offsetHours is what is added to the zone's standard time to reach UTC, so Sydney is -10 in
    // summer and winter alike. The daylight saving is kept apart from it, in minutes, as shift.
    struct Case {
        const char* zone;
        QDate day;
        double offsetHours;
        int shift;
    };
    const Case cases[] = {
        {"Europe/London", QDate(2024, 6, 21), 0, 60},
        {"UTC", QDate(2024, 6, 21), 0, 0},
        {"Australia/Sydney", QDate(2024, 1, 15), -10, 60}, // summer there
        {"Australia/Sydney", QDate(2024, 6, 21), -10, 0},
    };
    for (const Case& c : cases) {
        setZone(c.zone);
        const QString day = c.day.toString(Qt::ISODate);
        // Both rows are one-off, so they have to move to the day of the case to be planned on it.
        // substr from the 11th character keeps the space and the time: 2024-06-21 06:00:00 becomes
        // 2024-01-15 06:00:00.
        execBound(db(), QStringLiteral("UPDATE Scheduler SET StartDate = ? || substr(StartDate, 11)"), {day});
        temp->clock().setFixed(QDateTime(c.day, QTime(0, 0, 10)));
        // Must follow the change of zone and come before the sunrise is read, so that the expected
        // time and the plan rest on the same settings.
        engine->configureSunCalculator();
        EXPECT_EQ(engine->sunCalculator().UTCOffsetHours, c.offsetHours) << c.zone;
        EXPECT_NEAR(engine->sunCalculator().Latitude, 51.5074, 1e-4);
        const QTime sunrise = engine->sunCalculator().GetSunrise(c.day);
        ASSERT_TRUE(engine->CalcNextDateTimeforThisSchedule(QDateTime(c.day, QTime(0, 0))));
        // The seconds of the sunrise are dropped before anything is added. With a shift of 60, a
        // sunrise of 03:43:20 would give 03:43 plus 90 minutes, 05:13:00.
        const QTime want = QTime(sunrise.hour(), sunrise.minute()).addSecs((30 + c.shift) * 60);
        EXPECT_EQ(plan().value(sun), day + QLatin1Char(' ') + want.toString(QStringLiteral("HH:mm:ss")))
            << c.zone << " " << day.toStdString();
        EXPECT_EQ(plan().value(fixed), day + QStringLiteral(" 06:00:00")) << c.zone;
    }
}

TEST_F(ScheduleEngineTest, OnTheDayOfAClockChangeEachMomentIsTestedForItself) {
    execBound(db(), QStringLiteral("UPDATE Config SET latitude = ?, longitude = ?"), {51.5074, 0.1278});
    setZone("Europe/London"); // clocks go forward at 01:00 GMT on 31 March 2024
    temp->clock().setFixed(local(2024, 3, 31, 0, 0, 10));
    engine->configureSunCalculator();
    const QDate day(2024, 3, 31);
    const QTime sunrise = engine->sunCalculator().GetSunrise(day);
    const QTime sunset = engine->sunCalculator().GetSunset(day);
    // Builds a sun-timed row from its offset, its direction and its event: "18:00", true, true
    // means eighteen hours before sunset.
    auto sunRow = [&](const char* hours, bool before, bool sunsetRow) {
        return insertBound(
            db(),
            QStringLiteral("INSERT INTO Scheduler (StartDate, Hours, Before, Sunset, Macro_ID) "
                           "VALUES ('2024-03-31 00:00:00', ?, ?, ?, ?)"),
            {QString::fromLatin1(hours), before ? 1 : 0, sunsetRow ? 1 : 0, hall});
    };
    const qint64 morning = sunRow("00:00", false, false);
    // Sunset less 18:00 falls just after midnight, before the change: no shift.
    const qint64 night = sunRow("18:00", true, true);
    ASSERT_TRUE(engine->CalcNextDateTimeforThisSchedule(local(2024, 3, 31)));
    // A sunset of 18:30 would give 00:30 here, with no daylight hour added.
    const QTime earlyNight = QTime(sunset.hour(), sunset.minute()).addSecs(-18 * 3600);
    // Guards the example itself: at 01:00 or later this row would no longer lie before the clock
    // change and would prove nothing.
    ASSERT_LT(earlyNight, QTime(1, 0));
    EXPECT_EQ(plan().value(night),
              QStringLiteral("2024-03-31 ") + earlyNight.toString(QStringLiteral("HH:mm:ss")));
    // Sunrise comes after the change, so it gets the extra hour: 05:40 would be planned as 06:40.
    // One shift looked up for the whole day would get one of the two rows wrong.
    EXPECT_EQ(plan().value(morning),
              QStringLiteral("2024-03-31 ") +
                  QTime(sunrise.hour(), sunrise.minute()).addSecs(3600).toString(QStringLiteral("HH:mm:ss")));
}

TEST_F(ScheduleEngineTest, WeeklyMonthlyYearlyAndGroupRowsAreSelectedAndUnplannableOnesWarnEachRun) {
    // Counted in twos from the week of 1 January, the weeks that apply include those of 26
    // February and 11 March. The Monday and Wednesday of the first lie before 1 March, which
    // leaves Monday 11 March.
    const qint64 weekly = schedule("2024-01-01 07:30:00", "07:30",
                                   {"RecurringWeekly", 1, "W_EveryXWeeks", 2, "W_Mon", 1, "W_Wed", 1});
    // The day of the month comes from M1_EveryWhatDay and not from the start date, hence 10 March
    // and not the 15th.
    const qint64 monthlyDay =
        schedule("2024-01-15 07:30:00", "07:30",
                 {"RecurringMonthly", 1, "M1_EveryWhatDay", 10, "M1_OfEveryXMonths", 1});
    // The Tuesdays of March 2024 begin with the 5th and the 12th, so the second is the 12th.
    const qint64 monthlyOrdinal = schedule("2024-01-01 18:00:00", "18:00",
                                           {"RecurringMonthly", 1, "M2_TheWhatDay", "Second",
                                            "M2_OfEveryWhatDay", "Tuesday", "M2_OfEveryXMonths", 1});
    const qint64 yearlyDay =
        schedule("2024-01-01 08:00:00", "08:00",
                 {"RecurringYearly", 1, "Y1_EveryWhatDay", 25, "Y1_OfEveryNameofMonth", "December"});
    // The Mondays of May 2024 are the 6th, 13th, 20th and 27th, so the last is the 27th.
    const qint64 yearlyOrdinal = schedule("2024-01-01 07:00:00", "07:00",
                                          {"RecurringYearly", 1, "Y2_TheFirstSecondThirdFourthLast", "Last",
                                           "Y2_DayofWeek", "Monday", "Y2_OfEveryNameofMonth", "May"});
    // Not selected: an interval or a day of 0, or no ordinal.
    const qint64 weeklyZero =
        schedule("2024-01-01 07:30:00", "07:30", {"RecurringWeekly", 1, "W_EveryXWeeks", 0, "W_Mon", 1});
    const qint64 monthlyNoChoice = schedule("2024-01-01 07:30:00", "07:30", {"RecurringMonthly", 1});
    const qint64 yearlyNoChoice = schedule("2024-01-01 07:30:00", "07:30", {"RecurringYearly", 1});
    // Cannot be planned: one warning each per run.
    const qint64 noDay = schedule("2024-01-01 07:30:00", "07:30", {"RecurringWeekly", 1, "W_EveryXWeeks", 1});
    // A choice that is filled in but cannot be understood gives a warning; a choice left empty
    // does not.
    const qint64 badWeekday = schedule("2024-01-01 07:30:00", "07:30",
                                       {"RecurringMonthly", 1, "M2_TheWhatDay", "First", "M2_OfEveryWhatDay",
                                        "Funday", "M2_OfEveryXMonths", 1});
    // No month has a day 40, so this counts as a bad entry and not as a date that some months
    // lack.
    const qint64 day40 = schedule("2024-01-01 07:30:00", "07:30",
                                  {"RecurringMonthly", 1, "M1_EveryWhatDay", 40, "M1_OfEveryXMonths", 1});
    // 30 February is passed over in silence.
    const qint64 feb30 =
        schedule("2024-01-01 07:30:00", "07:30",
                 {"RecurringYearly", 1, "Y1_EveryWhatDay", 30, "Y1_OfEveryNameofMonth", "February"});

    // The second pass shows that a repeated run leaves the same plan and warns again. Entries stay
    // in the monitor, so each bad row has one warning after the first run and two after the
    // second.
    for (int run = 1; run <= 2; ++run) {
        // The clock still stands at 6 January; planning starts from the moment passed in.
        ASSERT_TRUE(engine->CalcNextDateTimeforThisSchedule(local(2024, 3, 1)));
        const QMap<qint64, QString> want{
            {weekly, "2024-03-11 07:30:00"},         {monthlyDay, "2024-03-10 07:30:00"},
            {monthlyOrdinal, "2024-03-12 18:00:00"}, {yearlyDay, "2024-12-25 08:00:00"},
            {yearlyOrdinal, "2024-05-27 07:00:00"},
        };
        EXPECT_EQ(plan(), want);
        QMap<qint64, int> warned;
        for (const MonitorEntry& w : entries(QStringLiteral("Warning **")))
            for (qint64 id : {noDay, badWeekday, day40, weeklyZero, monthlyNoChoice, yearlyNoChoice, feb30})
                if (w.Comments.startsWith(QStringLiteral("Schedule %1 ").arg(id)))
                    ++warned[id];
        // Comparing the whole map also proves that the silent rows, which are searched for above
        // as well, have no warning at all.
        EXPECT_EQ(warned, (QMap<qint64, int>{{noDay, run}, {badWeekday, run}, {day40, run}})) << run;
    }
}

TEST_F(ScheduleEngineTest, AGroupKindScheduleRunsOnItsGroupsDates) {
    const qint64 dates = group(QStringLiteral("Concerts"), {"2024-01-10", "2024-01-20", "2024-01-30"});
    const qint64 holidays = group(QStringLiteral("Holidays"), {"2024-01-20"});
    const qint64 concerts = schedule("2024-01-02 19:00:00", "19:00", {"GroupDate", 1, "Group_ID", dates});
    const qint64 excepting = schedule("2024-01-02 19:00:00", "19:00",
                                      {"GroupDate", 1, "Group_ID", dates, "ExceptionsGroup_ID", holidays});
    const qint64 emptyGroup = group(QStringLiteral("Nothing yet"), {});
    // A group without dates is an ordinary state: the schedule is not planned, and no warning is
    // given.
    const qint64 waiting = schedule("2024-01-02 19:00:00", "19:00", {"GroupDate", 1, "Group_ID", emptyGroup});
    struct Case {
        QDateTime R;
        const char* concertsAt;  // "" for none
        const char* exceptingAt; // "" for none
    };
    // At 20:00 on the 10th that day's 19:00 has gone, so the next date is the 20th. The second
    // schedule has the 20th as an exception and goes on to the 30th. After the last date neither
    // is planned.
    const Case cases[] = {
        {local(2024, 1, 6), "2024-01-10 19:00:00", "2024-01-10 19:00:00"},
        {local(2024, 1, 10, 20, 0), "2024-01-20 19:00:00", "2024-01-30 19:00:00"},
        {local(2024, 1, 31), "", ""},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(engine->CalcNextDateTimeforThisSchedule(c.R));
        const auto p = plan();
        // value() gives an empty string for a schedule that is not in the plan, which matches the
        // "" of the table.
        EXPECT_EQ(p.value(concerts), QString::fromLatin1(c.concertsAt)) << c.R.toString().toStdString();
        EXPECT_EQ(p.value(excepting), QString::fromLatin1(c.exceptingAt)) << c.R.toString().toStdString();
        EXPECT_FALSE(p.contains(waiting));
    }
    EXPECT_TRUE(entries(QStringLiteral("Warning **")).isEmpty());
}

// Whit Monday 2024, 27 May: the last Monday of May. The start-up pass plans
// each kind on the day its rule gives and steps over a holiday.
TEST_F(ScheduleEngineTest, TheStartUpPassPlansTodaysWeeklyMonthlyAndYearlySchedules) {
    temp->clock().setFixed(local(2024, 5, 27, 6, 0, 10));
    const qint64 holidays = group(QStringLiteral("Public Holidays"), {"2024-05-27"});
    // Gives each schedule a macro named after it, so the queue tells which schedules ran.
    auto named = [this](const char* name, const QVariantList& fields, const QString& start = "2024-01-01") {
        return schedule(start + QStringLiteral(" 07:00:00"), "07:00", fields,
                        macro(QString::fromLatin1(name)));
    };
    named("Weekly", {"RecurringWeekly", 1, "W_EveryXWeeks", 1, "W_Mon", 1});
    named("Monthly day", {"RecurringMonthly", 1, "M1_EveryWhatDay", 27, "M1_OfEveryXMonths", 1});
    named("Monthly last Monday", {"RecurringMonthly", 1, "M2_TheWhatDay", "Last", "M2_OfEveryWhatDay",
                                  "Monday", "M2_OfEveryXMonths", 1});
    named("Yearly day", {"RecurringYearly", 1, "Y1_EveryWhatDay", 27, "Y1_OfEveryNameofMonth", "May"});
    named("Yearly last Monday", {"RecurringYearly", 1, "Y2_TheFirstSecondThirdFourthLast", "Last",
                                 "Y2_DayofWeek", "Monday", "Y2_OfEveryNameofMonth", "May"});
    // Due today by its rule, but today is a holiday: the weekly row moves on a week to 3 June, and
    // the yearly one below a full year to 27 May 2025.
    const qint64 office = named(
        "Office", {"RecurringWeekly", 1, "W_EveryXWeeks", 1, "W_Mon", 1, "ExceptionsGroup_ID", holidays});
    const qint64 anniversary =
        named("Anniversary", {"RecurringYearly", 1, "Y1_EveryWhatDay", 27, "Y1_OfEveryNameofMonth", "May",
                              "ExceptionsGroup_ID", holidays});

    // It is just after 06:00 and the schedules are set for 07:00, so this pass fills the plan and
    // queues nothing.
    ASSERT_TRUE(engine->RunDueSchedules());
    EXPECT_EQ(plan().value(office), QStringLiteral("2024-06-03 07:00:00"));
    EXPECT_EQ(plan().value(anniversary), QStringLiteral("2025-05-27 07:00:00"));
    EXPECT_TRUE(queued.isEmpty());

    // Moves the clock into the minute of 07:00 and calls the timer's handler directly, so the test
    // does not wait for a real timer.
    temp->clock().setFixed(local(2024, 5, 27, 7, 0, 10));
    engine->CheckforEventsTimer_Timer();
    // Several macros fall due together, and the order among them is not part of what is tested.
    queued.sort();
    EXPECT_EQ(queued, (QStringList{"Monthly day", "Monthly last Monday", "Weekly", "Yearly day",
                                   "Yearly last Monday"}));
}
