#include "core/TimeZoneInfo.h"

namespace {

// A date the way a date is built from year, month and day numbers that may lie
// outside their ranges: they carry into the neighbouring months and years.
QDate serialDate(int year, int month, int day) {
    return QDate(year, 1, 1).addMonths(month - 1).addDays(day - 1);
}

QDateTime wallClock(const QDateTime& t) {
    return QDateTime(t.date(), t.time(), Qt::UTC);
}

} // namespace

double TimeZoneInfo::GetUTCOffsetHours() const {
    const int seconds = m_zone.standardTimeOffset(QDateTime::currentDateTimeUtc());
    const double hours = -seconds / 3600.0;
    return hours == 0 ? 0.0 : hours;
}

bool TimeZoneInfo::observesDaylightSaving(const QDateTime& atUtc) const {
    if (!m_zone.hasDaylightTime() || !m_zone.hasTransitions())
        return false;
    for (const QTimeZone::OffsetData& t : m_zone.transitions(atUtc.addYears(-1), atUtc.addYears(1))) {
        if (t.daylightTimeOffset > 0)
            return true;
    }
    return false;
}

int TimeZoneInfo::GetDaylightBias() const {
    if (!observesDaylightSaving())
        return 0;
    const QDateTime now = QDateTime::currentDateTimeUtc();
    for (const QTimeZone::OffsetData& t : m_zone.transitions(now.addYears(-1), now.addYears(1))) {
        if (t.daylightTimeOffset > 0)
            return -t.daylightTimeOffset / 60;
    }
    return 0;
}

DaylightRule TimeZoneInfo::rule(int year, bool toDaylight) const {
    DaylightRule r;
    if (!m_zone.hasTransitions())
        return r;
    const QDateTime from(QDate(year, 1, 1), QTime(0, 0), Qt::UTC);
    const QDateTime to(QDate(year + 1, 1, 1), QTime(0, 0), Qt::UTC);
    for (const QTimeZone::OffsetData& t : m_zone.transitions(from.addDays(-1), to.addDays(1))) {
        if ((t.daylightTimeOffset > 0) != toDaylight)
            continue;
        // The clock before the change: the offset just before the transition.
        const int before = m_zone.offsetFromUtc(t.atUtc.addSecs(-1));
        const QDateTime local = t.atUtc.addSecs(before);
        if (local.date().year() != year)
            continue;
        const QDate d = local.date();
        r.month = d.month();
        r.day = d.day() + 7 > d.daysInMonth() ? 5 : (d.day() - 1) / 7 + 1;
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
    if (!observesDaylightSaving(atUtc))
        return QStringLiteral("Not set to use Daylight Savings");
    return m_zone.isDaylightTime(atUtc) ? m_zone.displayName(QTimeZone::DaylightTime)
                                        : m_zone.displayName(QTimeZone::StandardTime);
}
