/*
 * Turns the rows of a Scheduler query into schedule::Row values. The constructor looks up each
 * column's position by name once, and read() then fetches by position for every row, which spares
 * a name search per field. A reader therefore fits only queries with the same column order as the
 * record it was built from, and the query must stand on a row when read() is called.
 */
#pragma once

#include "scheduler/ScheduleRules.h"

#include <QSqlQuery>
#include <QSqlRecord>

namespace schedule {

// Reads the fields of Scheduler rows by their positions, found once per query.
class RowReader {
public:
    explicit RowReader(const QSqlRecord& r) {
        // indexOf gives -1 for a column the query does not select; read() relies on that value to
        // tell such columns apart.
        auto at = [&r](const char* name) { return r.indexOf(QLatin1String(name)); };
        m_id = at("Scheduler_ID");
        m_start = at("StartDate");
        m_time = at("StartTime");
        m_hours = at("Hours");
        m_before = at("Before");
        m_sunset = at("Sunset");
        m_group = at("ExceptionsGroup_ID");
        m_x = at("D1_EveryXDays");
        m_weekDay = at("D2_EveryWeekDay");
        m_weekEnd = at("D3_EveryWeekEndDay");
        m_weeks = at("W_EveryXWeeks");
        // Monday comes first because searchEveryXWeeks uses the index as the number of days after
        // a Monday.
        const char* days[] = {"W_Mon", "W_Tues", "W_Wed", "W_Thurs", "W_Fri", "W_Sat", "W_Sun"};
        for (int i = 0; i < 7; ++i)
            m_days[i] = at(days[i]);
        m_m1Day = at("M1_EveryWhatDay");
        m_m1X = at("M1_OfEveryXMonths");
        m_m2Ordinal = at("M2_TheWhatDay");
        m_m2Weekday = at("M2_OfEveryWhatDay");
        m_m2X = at("M2_OfEveryXMonths");
        m_y1Day = at("Y1_EveryWhatDay");
        m_y1Month = at("Y1_OfEveryNameofMonth");
        m_y2Ordinal = at("Y2_TheFirstSecondThirdFourthLast");
        m_y2Weekday = at("Y2_DayofWeek");
        m_y2Month = at("Y2_OfEveryNameofMonth");
        m_groupDate = at("GroupDate");
        m_groupId = at("Group_ID");
        m_daily = at("RecurringDaily");
        m_weekly = at("RecurringWeekly");
        m_monthly = at("RecurringMonthly");
        m_yearly = at("RecurringYearly");
    }

    // Only the columns a rule selects are read; the others keep their defaults.
    Row read(const QSqlQuery& q) const {
        // A column that was not selected reads as a null value, which the conversions below turn
        // into 0, false, empty text or an invalid date, just like a NULL in the database.
        auto value = [&q](int at) { return at < 0 ? QVariant() : q.value(at); };
        Row row;
        row.Scheduler_ID = value(m_id).toLongLong();
        row.StartDate = readStoredDateTime(value(m_start));
        // Trimming matters: a start time of blanks becomes empty, and an empty one marks the
        // schedule as timed by the sun.
        row.StartTime = value(m_time).toString().trimmed();
        row.Hours = value(m_hours).toString().trimmed();
        row.Before = yes(value(m_before));
        row.Sunset = yes(value(m_sunset));
        // NULL has to stay distinct from a number here: without a group no exception test is made,
        // while a stored 0 would count as a group.
        const QVariant g = value(m_group);
        if (!g.isNull())
            row.ExceptionsGroup_ID = g.toLongLong();
        row.D1_EveryXDays = value(m_x).toLongLong();
        row.D2_EveryWeekDay = yes(value(m_weekDay));
        row.D3_EveryWeekEndDay = yes(value(m_weekEnd));
        row.W_EveryXWeeks = value(m_weeks).toLongLong();
        for (int i = 0; i < 7; ++i)
            row.W_Days[i] = yes(value(m_days[i]));
        row.M1_EveryWhatDay = value(m_m1Day).toLongLong();
        row.M1_OfEveryXMonths = value(m_m1X).toLongLong();
        row.M2_TheWhatDay = value(m_m2Ordinal).toString();
        row.M2_OfEveryWhatDay = value(m_m2Weekday).toString();
        row.M2_OfEveryXMonths = value(m_m2X).toLongLong();
        row.Y1_EveryWhatDay = value(m_y1Day).toLongLong();
        row.Y1_OfEveryNameofMonth = value(m_y1Month).toString();
        row.Y2_TheFirstSecondThirdFourthLast = value(m_y2Ordinal).toString();
        row.Y2_DayofWeek = value(m_y2Weekday).toString();
        row.Y2_OfEveryNameofMonth = value(m_y2Month).toString();
        row.GroupDate = yes(value(m_groupDate));
        row.RecurringDaily = yes(value(m_daily));
        row.RecurringWeekly = yes(value(m_weekly));
        row.RecurringMonthly = yes(value(m_monthly));
        row.RecurringYearly = yes(value(m_yearly));
        // Kept unset for NULL, since searchGroupDates answers an unset group with a warning.
        const QVariant gid = value(m_groupId);
        if (!gid.isNull())
            row.Group_ID = gid.toLongLong();
        return row;
    }

private:
    int m_id, m_start, m_time, m_hours, m_before, m_sunset, m_group, m_x, m_weekDay, m_weekEnd, m_weeks;
    int m_days[7];
    int m_m1Day, m_m1X, m_m2Ordinal, m_m2Weekday, m_m2X, m_y1Day, m_y1Month, m_y2Ordinal, m_y2Weekday,
        m_y2Month, m_groupDate, m_groupId, m_daily, m_weekly, m_monthly, m_yearly;

    // Any number other than 0 is true, so a flag stored as -1 reads the same as one stored as 1.
    static bool yes(const QVariant& v) { return !v.isNull() && v.toLongLong() != 0; }
};

} // namespace schedule
