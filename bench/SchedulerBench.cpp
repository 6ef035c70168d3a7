// The due-schedule pass over 10,000 schedules of mixed kinds on a real main
// database (should plan well above 100,000 schedules a second), and the
// sunrise and sunset calculator (well above 1,000,000 answers a second).

#include "BenchMain.h"
#include "BenchStation.h"
#include "core/Station.h"
#include "scheduler/ScheduleEngine.h"
#include "scheduler/SunRiseSunset.h"

#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimeZone>

namespace {

// The station and its 10,000 rows are built once, ahead of the timed loop, so only RunDueSchedules
// is measured.
void BM_RunDueSchedules(benchmark::State& state) {
    QTemporaryDir dir;
    Station station(dir.path());
    if (!openBenchMainDb(station)) {
        state.SkipWithError("no main database");
        return;
    }
    station.timeZone().setZone(QTimeZone(QByteArrayLiteral("Europe/London")));
    // The clock stands still, so every pass plans for the same moment however long the run takes.
    // 1 June 2024 is a Saturday, so the weekend-day rows are tried on a weekend day.
    station.clock().setFixed(QDateTime(QDate(2024, 6, 1), QTime(9, 30, 10)));
    QSqlDatabase db = station.MainDb();
    // One transaction around all the inserts spares a separate commit for each of the 10,000 rows.
    db.transaction();
    QSqlQuery q(db);
    q.prepare(QStringLiteral("INSERT INTO Macros (Macro) VALUES ('Hall')"));
    q.exec();
    q.prepare(QStringLiteral("INSERT INTO ScheduleGroups (ScheduleGroup) VALUES ('Holidays')"));
    q.exec();
    q.prepare(
        QStringLiteral("INSERT INTO ScheduleGroupDates (ScheduleGroup_ID, ScheduleGroupDate) VALUES (1, ?)"));
    // Twenty dates three days apart, from 1 June to 28 July, so the fixed day itself is in the
    // group.
    for (int d = 0; d < 20; ++d) {
        q.addBindValue(QDate(2024, 6, 1).addDays(d * 3).toString(Qt::ISODate) + QStringLiteral(" 00:00:00"));
        q.exec();
    }
    // Values are bound by position: the 26 addBindValue calls for each row must keep the order of
    // these columns. Hours and Macro_ID are literals and take none.
    q.prepare(QStringLiteral(
        "INSERT INTO Scheduler (StartDate, StartTime, Hours, Sunset, RecurringDaily, D1_EveryXDays, "
        "D2_EveryWeekDay, D3_EveryWeekEndDay, RecurringWeekly, W_EveryXWeeks, W_Mon, W_Thurs, "
        "RecurringMonthly, M1_EveryWhatDay, M1_OfEveryXMonths, M2_TheWhatDay, M2_OfEveryWhatDay, "
        "M2_OfEveryXMonths, RecurringYearly, Y1_EveryWhatDay, Y1_OfEveryNameofMonth, "
        "Y2_TheFirstSecondThirdFourthLast, Y2_DayofWeek, Y2_OfEveryNameofMonth, GroupDate, Group_ID, "
        "ExceptionsGroup_ID, Macro_ID) "
        "VALUES (?, ?, '00:30', ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?, 1)"));
    const char* ordinals[] = {"First", "Second", "Third", "Fourth", "Last"};
    const char* weekdays[] = {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"};
    const char* months[] = {"January", "February", "March",     "April",   "May",      "June",
                            "July",    "August",   "September", "October", "November", "December"};
    const QVariant null;
    for (int i = 0; i < 10000; ++i) {
        // one-off, every X days, weekdays, weekend days, weekly, day N of X
        // months, ordinal of X months, day N of a month, ordinal of a month,
        // group of dates
        const int kind = i % 10;
        // Every third row has no StartTime. As 3 shares no factor with 10, such rows turn up in
        // all ten kinds, with Sunset 0 (row 0) as well as 1 (row 3).
        const bool sun = i % 3 == 0;
        // Gives the value to rows of kind k and NULL to the others, so a row fills only the
        // pattern columns of its own kind.
        auto when = [kind](int k, const QVariant& v) { return kind == k ? v : QVariant(); };
        // Start dates run from 1 January to 26 October 2024; rows with i % 300 above 152 start
        // after the fixed day.
        q.addBindValue(QDate(2024, 1, 1).addDays(i % 300).toString(Qt::ISODate) +
                       QStringLiteral(" 07:30:00"));
        q.addBindValue(sun ? null : QVariant(QStringLiteral("07:30")));
        q.addBindValue(i % 2);
        q.addBindValue(kind >= 1 && kind <= 3 ? 1 : 0);
        q.addBindValue(when(1, 1 + i % 9));
        q.addBindValue(kind == 2 ? 1 : 0);
        q.addBindValue(kind == 3 ? 1 : 0);
        q.addBindValue(kind == 4 ? 1 : 0);
        q.addBindValue(when(4, 1 + i % 4));
        // Row 4 gets Monday alone, every week; row 14 gets Monday and Thursday, every 3 weeks.
        q.addBindValue(kind == 4 && i % 4 != 3 ? 1 : 0);
        q.addBindValue(kind == 4 && i % 4 != 0 ? 1 : 0);
        q.addBindValue(kind == 5 || kind == 6 ? 1 : 0);
        q.addBindValue(when(5, 1 + i % 31));
        q.addBindValue(when(5, 1 + i % 6));
        // Row 6 becomes the second Sunday of every month, row 16 the second Wednesday of every 2
        // months.
        q.addBindValue(when(6, QString::fromLatin1(ordinals[i % 5])));
        q.addBindValue(when(6, QString::fromLatin1(weekdays[i % 7])));
        q.addBindValue(when(6, 1 + i % 3));
        q.addBindValue(kind == 7 || kind == 8 ? 1 : 0);
        // The day stays within 1 to 28, so it exists in every month: row 7 falls on 8 August.
        q.addBindValue(when(7, 1 + i % 28));
        q.addBindValue(when(7, QString::fromLatin1(months[i % 12])));
        q.addBindValue(when(8, QString::fromLatin1(ordinals[i % 5])));
        q.addBindValue(when(8, QString::fromLatin1(weekdays[i % 7])));
        q.addBindValue(when(8, QString::fromLatin1(months[i % 12])));
        q.addBindValue(kind == 9 ? 1 : 0);
        q.addBindValue(when(9, 1));
        // Rows of kinds 0 and 5 name the same group as their exceptions, and that group holds the
        // fixed day.
        q.addBindValue(i % 5 == 0 ? QVariant(1) : null);
        q.exec();
    }
    db.commit();
    ScheduleEngine engine(station);
    int queued = 0;
    // The hook only counts, so no macro's own work enters the timing.
    engine.runMacro = [&queued](const QString&) { ++queued; };
    for (auto _ : state) {
        if (!engine.RunDueSchedules()) {
            state.SkipWithError("the pass failed");
            return;
        }
    }
    // Must match the number of rows inserted above, or the rate comes out wrong.
    state.SetItemsProcessed(state.iterations() * 10000);
}
BENCHMARK(BM_RunDueSchedules)->Unit(benchmark::kMillisecond);

void BM_SunriseSunset(benchmark::State& state) {
    SunRiseSunset sun;
    sun.Latitude = 51.5;
    sun.Longitude = 0.12;
    QDate day(2024, 1, 1);
    for (auto _ : state) {
        benchmark::DoNotOptimize(sun.GetSunrise(day));
        benchmark::DoNotOptimize(sun.GetSunset(day));
        // Moving on a day each time gives the calculator a new date for every pair of answers.
        day = day.addDays(1);
    }
    state.SetItemsProcessed(state.iterations() * 2);
}
BENCHMARK(BM_SunriseSunset);

} // namespace

int main(int argc, char** argv) {
    return runBenchmarks(argc, argv, ProgramLog::Off);
}
