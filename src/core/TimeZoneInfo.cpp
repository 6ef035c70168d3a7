/*
 * Answers daylight-saving questions from the transitions Qt's time-zone data lists for the zone.
 * offsetsAround() finds the smaller and larger offset near a moment, and the offset, bias and name
 * answers rest on it. For a year's dates, rule() turns a transition into a month, week and weekday
 * rule, and ruleMoment() turns that back into a wall-clock moment. IsDaylightSaving() compares
 * against those moments and overwrites the public date members as it goes.
 */
#include "core/TimeZoneInfo.h"

namespace {

// A date the way a date is built from year, month and day numbers that may lie
// outside their ranges: they carry into the neighbouring months and years.
QDate serialDate(int year, int month, int day) {
    // Starts from January 1 because the first exists in every month, so addMonths() has no day to
    // shorten. Month 0 of 2024 gives December 2023.
    return QDate(year, 1, 1).addMonths(month - 1).addDays(day - 1);
}

// Relabels the date and time as UTC without converting them, so comparisons with the rule moments
// go by the clock reading alone.
QDateTime wallClock(const QDateTime& t) {
    return QDateTime(t.date(), t.time(), Qt::UTC);
}

} // namespace

bool TimeZoneInfo::isDaylightChange(const QTimeZone::OffsetData& t) const {
    const QDateTime before = t.atUtc.addSecs(-1);
    // A transition may change only the abbreviation or the daylight flag; if the clock does not
    // move, it does not count.
    if (m_zone.offsetFromUtc(before) == t.offsetFromUtc)
        return false;
    return t.daylightTimeOffset != 0 || m_zone.daylightTimeOffset(before) != 0;
}

TimeZoneInfo::Offsets TimeZoneInfo::offsetsAround(const QDateTime& atUtc) const {
    Offsets o;
    // Both start equal, so a zone with no daylight change in the window reports changes() as
    // false.
    o.winter = o.summer = m_zone.standardTimeOffset(atUtc);
    if (!m_zone.hasTransitions())
        return o;
    // The change nearest the moment speaks for the zone's present rules.
    qint64 nearest = -1;
    for (const QTimeZone::OffsetData& t : m_zone.transitions(atUtc.addYears(-1), atUtc.addYears(1))) {
        if (!isDaylightChange(t))
            continue;
        const qint64 distance = qAbs(t.atUtc.secsTo(atUtc));
        // -1 means none found yet. At equal distance the earlier transition is kept.
        if (nearest >= 0 && distance >= nearest)
            continue;
        nearest = distance;
        const int before = m_zone.offsetFromUtc(t.atUtc.addSecs(-1));
        // Ordered by size, not by flag: a step between 0 and 3600 seconds gives winter 0 and
        // summer 3600 in either direction.
        o.winter = qMin(before, t.offsetFromUtc);
        o.summer = qMax(before, t.offsetFromUtc);
    }
    return o;
}

double TimeZoneInfo::GetUTCOffsetHours(const QDateTime& atUtc) const {
    const double hours = -offsetsAround(atUtc).winter / 3600.0;
    return hours == 0 ? 0.0 : hours;
}

bool TimeZoneInfo::observesDaylightSaving(const QDateTime& atUtc) const {
    return offsetsAround(atUtc).changes();
}

int TimeZoneInfo::GetDaylightBias(const QDateTime& atUtc) const {
    const Offsets o = offsetsAround(atUtc);
    return -(o.summer - o.winter) / 60;
}

DaylightRule TimeZoneInfo::rule(int year, bool toDaylight) const {
    DaylightRule r;
    if (!m_zone.hasTransitions())
        return r;
    const QDateTime from(QDate(year, 1, 1), QTime(0, 0), Qt::UTC);
    const QDateTime to(QDate(year + 1, 1, 1), QTime(0, 0), Qt::UTC);
    // Transitions are listed in UTC but the year is judged by the local clock, so the window is a
    // day wider at both ends and the year test below drops the excess.
    for (const QTimeZone::OffsetData& t : m_zone.transitions(from.addDays(-1), to.addDays(1))) {
        if (!isDaylightChange(t))
            continue;
        // The clock before the change: the offset just before the transition.
        const int before = m_zone.offsetFromUtc(t.atUtc.addSecs(-1));
        // Daylight saving begins where the clock goes forward, whichever
        // side the zone database calls standard.
        if ((t.offsetFromUtc > before) != toDaylight)
            continue;
        // With an old offset of 3600, a change at 01:00 UTC is recorded as 02:00.
        const QDateTime local = t.atUtc.addSecs(before);
        if (local.date().year() != year)
            continue;
        const QDate d = local.date();
        r.month = d.month();
        // A day with no same weekday after it in the month is week 5. In March, the 31st gives 5,
        // and the 10th gives 9 / 7 + 1 = 2.
        r.day = d.day() + 7 > d.daysInMonth() ? 5 : (d.day() - 1) / 7 + 1;
        // Qt numbers Monday 1 to Sunday 7; the remainder turns Sunday into 0.
        r.dayOfWeek = d.dayOfWeek() % 7;
        r.hour = local.time().hour();
        r.minute = local.time().minute();
        return r;
    }
    return r;
}

DaylightRule TimeZoneInfo::daylightRule(int year) const {
    return rule(year, true);
}

DaylightRule TimeZoneInfo::standardRule(int year) const {
    return rule(year, false);
}

QDateTime TimeZoneInfo::ruleMoment(int year, const DaylightRule& rule) {
    const QDate firstOfMonth = serialDate(year, rule.month, 1);
    const int w = firstOfMonth.dayOfWeek() % 7; // 0 = Sunday
    int first = 1;
    // Finds the first such weekday of the month. March 2024 begins on a Friday (5), so for Sunday
    // (0) it is 8 - 5 + 0 = 3.
    if (rule.dayOfWeek < w)
        first = 8 - w + rule.dayOfWeek;
    else if (rule.dayOfWeek > w)
        first = rule.dayOfWeek - w + 1;
    int day = (rule.day - 1) * 7 + first;
    if (rule.day >= 5) {
        // Week 5 is the last such weekday, whether the month has four or five.
        if (serialDate(year, rule.month, day).month() != firstOfMonth.month())
            day = first + 21;
    }
    return QDateTime(serialDate(year, rule.month, day), QTime(rule.hour, rule.minute), Qt::UTC);
}

void TimeZoneInfo::GetDSTDates(int year) {
    DaylightStart = ruleMoment(year, daylightRule(year));
    DaylightEnd = ruleMoment(year, standardRule(year));
}

bool TimeZoneInfo::IsDaylightSaving(const QDateTime& when) {
    const QDateTime w = wallClock(when);
    const int year = w.date().year();
    // GetDSTDates() writes to the members, so this year's dates are copied before the call for the
    // next year. Afterwards DaylightStart and DaylightEnd hold the following year's dates.
    GetDSTDates(year);
    const QDateTime s = DaylightStart;
    const QDateTime e = DaylightEnd;
    GetDSTDates(year + 1);
    const QDateTime s1 = DaylightStart;
    const QDateTime e1 = DaylightEnd;

    bool answer;
    if (s < e) {
        if (w < s) {
            answer = false;
            NextDaylightChange = s;
        } else if (w > s && w < e) {
            answer = true;
            NextDaylightChange = e;
        } else {
            answer = false;
            NextDaylightChange = s1;
        }
    } else {
        // Daylight saving spans the new year, as in the southern hemisphere: the year opens in it,
        // leaves at e and returns at s, and its next end is then e1.
        if (w < e) {
            answer = true;
            NextDaylightChange = e;
        } else if (w > e && w < s) {
            answer = false;
            NextDaylightChange = s;
        } else {
            answer = true;
            NextDaylightChange = e1;
        }
    }
    return answer;
}

QString TimeZoneInfo::daylightName(const QDateTime& atUtc) const {
    const Offsets o = offsetsAround(atUtc);
    if (!o.changes())
        return QStringLiteral("Not set to use Daylight Savings");
    // Chosen by comparing the offset in force with the larger one, not by the zone's daylight
    // flag.
    return m_zone.offsetFromUtc(atUtc) == o.summer ? m_zone.displayName(QTimeZone::DaylightTime)
                                                   : m_zone.displayName(QTimeZone::StandardTime);
}
