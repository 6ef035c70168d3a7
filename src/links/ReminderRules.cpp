#include "links/ReminderRules.h"

#include <QDate>
#include <algorithm>
#include <array>
#include <bitset>
#include <limits>
#include <numeric>
#include <optional>
#include <vector>

namespace ReminderRules {
namespace {

constexpr qint64 kNever = std::numeric_limits<qint64>::max();

bool isSet(const short* by) {
    return by[0] != ICAL_RECURRENCE_ARRAY_MAX;
}

// A full list has no end mark.
int sizeOf(const short* by, int capacity) {
    int n = 0;
    while (n < capacity && by[n] != ICAL_RECURRENCE_ARRAY_MAX)
        ++n;
    return n;
}

bool followsMonthsOrYears(const icalrecurrencetype& rule) {
    return isSet(rule.by_month) || isSet(rule.by_year_day) || isSet(rule.by_week_no) ||
           isSet(rule.by_month_day);
}

// The length of one period of a rule whose periods all last the same on the
// wall clock; 0 for months and years.
qint64 periodSecs(const icalrecurrencetype& rule) {
    const qint64 interval = std::max<qint64>(1, rule.interval);
    switch (rule.freq) {
    case ICAL_SECONDLY_RECURRENCE:
        return interval;
    case ICAL_MINUTELY_RECURRENCE:
        return interval * 60;
    case ICAL_HOURLY_RECURRENCE:
        return interval * 3600;
    case ICAL_DAILY_RECURRENCE:
        return interval * 86400;
    case ICAL_WEEKLY_RECURRENCE:
        return interval * 7 * 86400;
    default:
        return 0;
    }
}

// The times of day (and, for a weekly rule, the days) libical tries in each
// period: the listed parts finer than the rule's frequency.
qint64 candidatesPerStep(const icalrecurrencetype& rule) {
    qint64 n = 1;
    if (rule.freq > ICAL_SECONDLY_RECURRENCE)
        n *= std::max(1, sizeOf(rule.by_second, ICAL_BY_SECOND_SIZE));
    if (rule.freq > ICAL_MINUTELY_RECURRENCE)
        n *= std::max(1, sizeOf(rule.by_minute, ICAL_BY_MINUTE_SIZE));
    if (rule.freq > ICAL_HOURLY_RECURRENCE)
        n *= std::max(1, sizeOf(rule.by_hour, ICAL_BY_HOUR_SIZE));
    if (rule.freq == ICAL_WEEKLY_RECURRENCE)
        n *= std::max(1, sizeOf(rule.by_day, ICAL_BY_DAY_SIZE));
    return n;
}

// How many periods a rule shorter than a day may pass without an occurrence
// (libical steps through each of them inside one call); kNever for one that
// follows months or years, which can only be walked from its start.
qint64 longestGapPeriods(const icalrecurrencetype& rule) {
    if (followsMonthsOrYears(rule))
        return kNever;
    qint64 cycle = 0;
    if (isSet(rule.by_day))
        cycle = 7 * 86400;
    else if (isSet(rule.by_hour) && rule.freq < ICAL_HOURLY_RECURRENCE)
        cycle = 86400;
    else if (isSet(rule.by_minute) && rule.freq < ICAL_MINUTELY_RECURRENCE)
        cycle = 3600;
    return cycle / std::max<qint64>(1, periodSecs(rule));
}

// --- Monthly and yearly rules -------------------------------------------
//
// libical expands one month or year at a time and goes on to the next while
// the expansion is empty, up to the year 20000 for a rule that never
// matches. Whether a month or year has an occurrence depends only on its
// kind (leap or not, and the weekday it begins on) and the rule's day parts,
// so the rule is tried on each kind, then followed over the 400 years after
// which the Gregorian calendar repeats itself.

int monthLength(int month, bool leap) {
    static constexpr int kLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && leap ? 29 : kLengths[month - 1];
}

// One of the fourteen kinds of year: 7 for a leap year, plus the weekday of
// 1 January (0 = Sunday, as libical counts weekdays).
int kindOfYear(qint64 year) {
    static const std::array<quint8, 400> kinds = [] {
        std::array<quint8, 400> k{};
        for (int i = 0; i < 400; ++i)
            k[size_t(i)] =
                quint8((QDate::isLeapYear(2000 + i) ? 7 : 0) + QDate(2000 + i, 1, 1).dayOfWeek() % 7);
        return k;
    }();
    const qint64 i = ((year - 2000) % 400 + 400) % 400;
    return kinds[size_t(i)];
}

// The day parts of a rule as libical applies them, with the month and day it
// takes from the start when the rule names none.
struct DayFilter {
    bool anyMonth = true;
    std::array<bool, 13> months{};
    bool byMonthDay = false;
    quint64 monthDayFromStart = 0; // bit d: day d of the month
    quint64 monthDayFromEnd = 0;   // bit d: the d-th day counted from the month's end
    bool byYearDay = false;
    std::bitset<400> yearDayFromStart, yearDayFromEnd;
    bool byDay = false;
    bool ordinalsInMonth = true; // "2TU" counts within the month, else within the year
    std::array<bool, 7> everyWeekday{};
    std::array<std::bitset<56>, 7> nthFromStart, nthFromEnd;
    std::vector<int> setPositions;
};

std::optional<DayFilter> dayFilterOf(const icalrecurrencetype& rule, int startMonth, int startDay) {
    const bool monthly = rule.freq == ICAL_MONTHLY_RECURRENCE;
    const bool hasMonth = isSet(rule.by_month);
    const bool hasMonthDay = isSet(rule.by_month_day);
    const bool hasYearDay = isSet(rule.by_year_day);
    const bool hasDay = isSet(rule.by_day);
    // libical's week numbers do not follow the rule; a year day with month
    // parts, or in a monthly rule, is refused or ignored by it.
    if (isSet(rule.by_week_no) || (hasYearDay && (monthly || hasMonth || hasMonthDay)))
        return std::nullopt;
    DayFilter f;
    if (hasMonth) {
        f.anyMonth = false;
        for (int i = 0; i < sizeOf(rule.by_month, ICAL_BY_MONTH_SIZE); ++i) {
            const int m = rule.by_month[i];
            if (m < 1 || m > 12)
                return std::nullopt;
            f.months[size_t(m)] = true;
        }
    } else if (!monthly && !hasYearDay && (hasMonthDay || !hasDay)) {
        f.anyMonth = false;
        f.months[size_t(startMonth)] = true;
    }
    if (hasMonthDay) {
        f.byMonthDay = true;
        for (int i = 0; i < sizeOf(rule.by_month_day, ICAL_BY_MONTHDAY_SIZE); ++i) {
            const int d = rule.by_month_day[i];
            if (d >= 1 && d <= 31)
                f.monthDayFromStart |= quint64(1) << d;
            else if (d <= -1 && d >= -31)
                f.monthDayFromEnd |= quint64(1) << -d;
        }
    } else if (!hasDay && !hasYearDay) {
        f.byMonthDay = true;
        f.monthDayFromStart = quint64(1) << startDay;
    }
    if (hasYearDay) {
        f.byYearDay = true;
        for (int i = 0; i < sizeOf(rule.by_year_day, ICAL_BY_YEARDAY_SIZE); ++i) {
            const int d = rule.by_year_day[i];
            if (d >= 1 && d <= 366)
                f.yearDayFromStart.set(size_t(d));
            else if (d <= -1 && d >= -366)
                f.yearDayFromEnd.set(size_t(-d));
        }
    }
    if (hasDay) {
        f.byDay = true;
        f.ordinalsInMonth = monthly || hasMonth;
        for (int i = 0; i < sizeOf(rule.by_day, ICAL_BY_DAY_SIZE); ++i) {
            const int weekday = int(icalrecurrencetype_day_day_of_week(rule.by_day[i])) - 1;
            const int nth = icalrecurrencetype_day_position(rule.by_day[i]);
            if (weekday < 0 || weekday > 6)
                return std::nullopt;
            if (nth == 0)
                f.everyWeekday[size_t(weekday)] = true;
            else if (nth > 0 && nth <= 53)
                f.nthFromStart[size_t(weekday)].set(size_t(nth));
            else if (nth < 0 && nth >= -53)
                f.nthFromEnd[size_t(weekday)].set(size_t(-nth));
        }
    }
    // libical counts a day listed twice twice when it picks by position.
    auto repeats = [](const short* by, int capacity) {
        const int n = sizeOf(by, capacity);
        for (int i = 0; i < n; ++i)
            for (int j = i + 1; j < n; ++j)
                if (by[i] == by[j])
                    return true;
        return false;
    };
    if (isSet(rule.by_set_pos) &&
        (repeats(rule.by_month, ICAL_BY_MONTH_SIZE) || repeats(rule.by_month_day, ICAL_BY_MONTHDAY_SIZE) ||
         repeats(rule.by_year_day, ICAL_BY_YEARDAY_SIZE) || repeats(rule.by_day, ICAL_BY_DAY_SIZE)))
        return std::nullopt;
    for (int i = 0; i < sizeOf(rule.by_set_pos, ICAL_BY_SETPOS_SIZE); ++i)
        f.setPositions.push_back(rule.by_set_pos[i]);
    return f;
}

// Whether `month` (0: the whole year) of a year of `kind` holds a day of the
// rule. libical picks BYSETPOS among the days, whatever the times of day.
bool hasOccurrence(const DayFilter& f, int kind, int month) {
    const bool leap = kind >= 7;
    const int yearLength = leap ? 366 : 365;
    int count = 0;
    int before = 0;
    for (int m = 1; m <= 12; ++m) {
        const int length = monthLength(m, leap);
        if ((month == 0 || m == month) && (f.anyMonth || f.months[size_t(m)])) {
            for (int d = 1; d <= length; ++d) {
                const int yearDay = before + d;
                if (f.byMonthDay && !((f.monthDayFromStart >> d) & 1) &&
                    !((f.monthDayFromEnd >> (length + 1 - d)) & 1))
                    continue;
                if (f.byYearDay && !f.yearDayFromStart.test(size_t(yearDay)) &&
                    !f.yearDayFromEnd.test(size_t(yearLength + 1 - yearDay)))
                    continue;
                if (f.byDay) {
                    const size_t weekday = size_t((kind % 7 + yearDay - 1) % 7);
                    const int fromStart = f.ordinalsInMonth ? (d - 1) / 7 + 1 : (yearDay - 1) / 7 + 1;
                    const int fromEnd =
                        f.ordinalsInMonth ? (length - d) / 7 + 1 : (yearLength - yearDay) / 7 + 1;
                    if (!f.everyWeekday[weekday] && !f.nthFromStart[weekday].test(size_t(fromStart)) &&
                        !f.nthFromEnd[weekday].test(size_t(fromEnd)))
                        continue;
                }
                ++count;
            }
        }
        before += length;
    }
    if (count == 0)
        return false;
    if (f.setPositions.empty())
        return true;
    return std::any_of(f.setPositions.begin(), f.setPositions.end(),
                       [count](int p) { return (p > 0 && p <= count) || (p < 0 && -p <= count); });
}

// The most periods libical expands in a row before one holds an occurrence,
// over a whole cycle of the calendar; kNever when none ever does. A monthly
// rule expands the months outside its BYMONTH as well.
qint64 longestIdlePeriods(const icalrecurrencetype& rule, const DayFilter& f, int startYear, int startMonth) {
    const qint64 interval = std::max<qint64>(1, rule.interval);
    const bool monthly = rule.freq == ICAL_MONTHLY_RECURRENCE;
    const qint64 cycle = monthly ? 4800 : 400;
    const qint64 visits = cycle / std::gcd(interval, cycle);
    std::array<signed char, 14 * 13> known;
    known.fill(-1);
    std::vector<bool> expanded;
    expanded.reserve(size_t(visits));
    for (qint64 k = 0; k < visits; ++k) {
        qint64 year = startYear + k * interval;
        int month = 0;
        if (monthly) {
            const qint64 index = qint64(startYear) * 12 + (startMonth - 1) + k * interval;
            year = index / 12;
            month = int(index % 12) + 1;
        }
        const int kind = kindOfYear(year);
        signed char& has = known[size_t(kind * 13 + month)];
        if (has < 0)
            has = hasOccurrence(f, kind, month) ? 1 : 0;
        expanded.push_back(has == 1);
    }
    const auto firstHit = std::find(expanded.begin(), expanded.end(), true);
    if (firstHit == expanded.end())
        return kNever;
    // Counted round the cycle from an expansion that has an occurrence.
    const size_t n = expanded.size();
    const size_t start = size_t(firstHit - expanded.begin());
    qint64 longest = 0, run = 0;
    for (size_t i = 1; i <= n; ++i) {
        if (expanded[(start + i) % n]) {
            run = 0;
        } else {
            longest = std::max(longest, ++run);
        }
    }
    return longest + 1;
}

} // namespace

qint64 repeatSecs(const icalrecurrencetype& rule) {
    const qint64 period = periodSecs(rule);
    if (period == 0 || followsMonthsOrYears(rule))
        return 0;
    qint64 cycle = period;
    if (isSet(rule.by_day) && rule.freq <= ICAL_DAILY_RECURRENCE)
        cycle = 7 * 86400;
    else if (isSet(rule.by_hour) && rule.freq <= ICAL_HOURLY_RECURRENCE)
        cycle = 86400;
    else if (isSet(rule.by_minute) && rule.freq <= ICAL_MINUTELY_RECURRENCE)
        cycle = 3600;
    else if (isSet(rule.by_second) && rule.freq == ICAL_SECONDLY_RECURRENCE)
        cycle = 60;
    return std::lcm(period, cycle);
}

void dropFullLimits(icalrecurrencetype& rule) {
    if (rule.interval > 1)
        return;
    // Every value from `lo` to `hi` listed (others may be listed too).
    auto full = [](const short* by, int capacity, int lo, int hi) {
        std::bitset<400> seen;
        for (int i = 0; i < sizeOf(by, capacity); ++i)
            if (by[i] >= lo && by[i] <= hi)
                seen.set(size_t(by[i]));
        for (int v = lo; v <= hi; ++v)
            if (!seen.test(size_t(v)))
                return false;
        return true;
    };
    auto clear = [](short* by) { by[0] = ICAL_RECURRENCE_ARRAY_MAX; };
    // Limits coarser than the frequency only: a rule's own unit is stepped
    // through differently (a minutely rule listing every minute gives its
    // start twice).
    const icalrecurrencetype_frequency f = rule.freq;
    if (f > ICAL_DAILY_RECURRENCE)
        return;
    if (f < ICAL_MINUTELY_RECURRENCE && full(rule.by_minute, ICAL_BY_MINUTE_SIZE, 0, 59))
        clear(rule.by_minute);
    if (f < ICAL_HOURLY_RECURRENCE && full(rule.by_hour, ICAL_BY_HOUR_SIZE, 0, 23))
        clear(rule.by_hour);
    if (f < ICAL_DAILY_RECURRENCE && full(rule.by_year_day, ICAL_BY_YEARDAY_SIZE, 1, 366))
        clear(rule.by_year_day);
    if (f <= ICAL_DAILY_RECURRENCE && full(rule.by_month_day, ICAL_BY_MONTHDAY_SIZE, 1, 31))
        clear(rule.by_month_day);
    if (f <= ICAL_DAILY_RECURRENCE && full(rule.by_month, ICAL_BY_MONTH_SIZE, 1, 12))
        clear(rule.by_month);
    if (f <= ICAL_DAILY_RECURRENCE && isSet(rule.by_day)) {
        std::bitset<8> days;
        for (int i = 0; i < sizeOf(rule.by_day, ICAL_BY_DAY_SIZE); ++i)
            if (icalrecurrencetype_day_position(rule.by_day[i]) == 0)
                days.set(size_t(icalrecurrencetype_day_day_of_week(rule.by_day[i])));
        if (days.count() == 7 && !days.test(0))
            clear(rule.by_day);
    }
}

qint64 latticeSecs(const icalrecurrencetype& rule, const icaltimetype& start) {
    if (rule.freq > ICAL_WEEKLY_RECURRENCE || (start.is_date && rule.freq < ICAL_DAILY_RECURRENCE))
        return 0;
    if (isSet(rule.by_set_pos) || isSet(rule.by_week_no) || isSet(rule.by_year_day) ||
        isSet(rule.by_month_day) || isSet(rule.by_month))
        return 0;
    // A part that adds times or days may name only the start's own; a part
    // that limits them may not be there at all.
    auto onlyStart = [](const short* by, int capacity, int value) {
        return !isSet(by) || (sizeOf(by, capacity) == 1 && by[0] == value);
    };
    if (isSet(rule.by_second) && (rule.freq == ICAL_SECONDLY_RECURRENCE || start.is_date ||
                                  !onlyStart(rule.by_second, ICAL_BY_SECOND_SIZE, start.second)))
        return 0;
    if (isSet(rule.by_minute) && (rule.freq <= ICAL_MINUTELY_RECURRENCE || start.is_date ||
                                  !onlyStart(rule.by_minute, ICAL_BY_MINUTE_SIZE, start.minute)))
        return 0;
    if (isSet(rule.by_hour) && (rule.freq <= ICAL_HOURLY_RECURRENCE || start.is_date ||
                                !onlyStart(rule.by_hour, ICAL_BY_HOUR_SIZE, start.hour)))
        return 0;
    if (isSet(rule.by_day)) {
        if (rule.freq != ICAL_WEEKLY_RECURRENCE || sizeOf(rule.by_day, ICAL_BY_DAY_SIZE) != 1 ||
            icalrecurrencetype_day_position(rule.by_day[0]) != 0 ||
            int(icalrecurrencetype_day_day_of_week(rule.by_day[0])) != icaltime_day_of_week(start))
            return 0;
    }
    return periodSecs(rule);
}

Cost costOf(const icalrecurrencetype& rule, int startYear, int startMonth, int startDay, qint64 maxUnits) {
    Cost c;
    c.perStep = candidatesPerStep(rule);
    // One period's candidates must leave room for the rest of a search.
    if (c.perStep > maxUnits / 4)
        c.tooCostly = true;
    switch (rule.freq) {
    case ICAL_SECONDLY_RECURRENCE:
    case ICAL_MINUTELY_RECURRENCE:
    case ICAL_HOURLY_RECURRENCE: {
        // A check starts such a rule again a whole repeat span before the
        // span it looks at, and libical may pass the longest gap in one call.
        c.stepSecs = periodSecs(rule);
        c.repeatSecs = repeatSecs(rule);
        const qint64 gap = longestGapPeriods(rule);
        if (gap == kNever || c.repeatSecs == 0 || gap > maxUnits / c.perStep ||
            c.repeatSecs / c.stepSecs > maxUnits / c.perStep)
            c.tooCostly = true;
        break;
    }
    case ICAL_DAILY_RECURRENCE:
    case ICAL_WEEKLY_RECURRENCE:
        // A check bounds libical's walk by an end (UNTIL) at the span it
        // looks at, so a long gap costs no more than the span.
        c.stepSecs = periodSecs(rule);
        c.repeatSecs = repeatSecs(rule);
        if (c.repeatSecs / c.stepSecs > maxUnits / c.perStep)
            c.tooCostly = true;
        break;
    case ICAL_MONTHLY_RECURRENCE:
    case ICAL_YEARLY_RECURRENCE: {
        // libical passes empty months and years without looking at an end.
        c.stepMonths =
            int(std::max<qint64>(1, rule.interval)) * (rule.freq == ICAL_YEARLY_RECURRENCE ? 12 : 1);
        const std::optional<DayFilter> filter = dayFilterOf(rule, startMonth, startDay);
        const qint64 idle = filter ? longestIdlePeriods(rule, *filter, startYear, startMonth) : kNever;
        if (idle > maxUnits / 4 / kPeriodUnits)
            c.tooCostly = true;
        else
            c.idlePeriods = idle;
        break;
    }
    default:
        c.tooCostly = true;
    }
    return c;
}

} // namespace ReminderRules
