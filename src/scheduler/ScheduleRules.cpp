/*
 * Works out, for one schedule row and a reference moment R, the next day on which the row is due,
 * and turns such a day into an exact minute. A row has to pass unreadable() first, because the
 * searches take its start date as valid and count a time that does not parse as 00:00. Apart from
 * searchSpecificDate, the searches walk forward through candidate days, pass over excepted ones
 * and answer with a day, a silent skip or a warning. No state is kept between calls: R, the
 * group's dates, the exception test and the sun times all arrive as arguments.
 */
#include "scheduler/ScheduleRules.h"

#include <algorithm>

namespace schedule {

QDateTime wallClock(const QDate& date, const QTime& time) {
    return QDateTime(date, time, Qt::UTC);
}

QDateTime wallClock(const QDateTime& local) {
    // Copies the date and time as they read, without converting between zones: 14:30 local stays
    // 14:30.
    return wallClock(local.date(), local.time());
}

namespace {

// The number of `n` digits at `at`, or -1.
int digits(const QString& text, qsizetype at, int n) {
    // This bounds check also serves the callers: once a field has been read, the characters before
    // it can be indexed.
    if (at + n > text.size())
        return -1;
    int v = 0;
    for (int i = 0; i < n; ++i) {
        const QChar c = text.at(at + i);
        if (!c.isDigit())
            return -1;
        v = v * 10 + c.digitValue();
    }
    return v;
}

void append2(QString& out, int v) {
    // Keeps the last two digits only and pads with a zero: 7 gives "07", 2024 would give "24".
    out += QLatin1Char(char('0' + v / 10 % 10));
    out += QLatin1Char(char('0' + v % 10));
}

} // namespace

// Read by hand: the plan reads thousands of these, and Qt's parser goes
// through the local time zone for every one.
QDateTime readStoredDateTime(const QVariant& value) {
    if (value.isNull())
        return {};
    const QString text = value.toString().trimmed();
    const int y = digits(text, 0, 4), mo = digits(text, 5, 2), d = digits(text, 8, 2);
    // The digit tests come first because a day read at position 8 proves that the text has at
    // least 10 characters, so positions 4 and 7 exist.
    if (y < 0 || mo < 0 || d < 0 || text.at(4) != QLatin1Char('-') || text.at(7) != QLatin1Char('-'))
        return {};
    const QDate date(y, mo, d);
    if (!date.isValid())
        return {};
    if (text.size() == 10)
        return wallClock(date);
    const QChar sep = text.at(10);
    const int h = digits(text, 11, 2), mi = digits(text, 14, 2);
    if ((sep != QLatin1Char(' ') && sep != QLatin1Char('T')) || h < 0 || mi < 0 || text.size() < 16 ||
        text.at(13) != QLatin1Char(':'))
        return {};
    int sec = 0;
    // Seconds are optional and anything after them is ignored: "2024-03-05 14:07" reads as
    // 14:07:00 and "2024-03-05 14:07:09.500" as 14:07:09. Seconds that are not digits give -1,
    // which makes the whole value invalid below.
    if (text.size() >= 19 && text.at(16) == QLatin1Char(':'))
        sec = digits(text, 17, 2);
    const QTime time(h, mi, std::max(sec, 0));
    return time.isValid() && sec >= 0 ? wallClock(date, time) : QDateTime();
}

QString storedDateTime(const QDateTime& wall) {
    const QDate d = wall.date();
    const QTime t = wall.time();
    // Every field has a fixed width, so for years of four digits the order of the texts is the
    // order of the moments.
    QString out = QString::number(d.year()).rightJustified(4, QLatin1Char('0'));
    out.reserve(19);
    out += QLatin1Char('-');
    append2(out, d.month());
    out += QLatin1Char('-');
    append2(out, d.day());
    out += QLatin1Char(' ');
    append2(out, t.hour());
    out += QLatin1Char(':');
    append2(out, t.minute());
    out += QLatin1Char(':');
    append2(out, t.second());
    return out;
}

// Read by hand for the same reason: every planned row reads its time.
std::optional<int> hhmmMinutes(const QString& text) {
    const QString t = text.trimmed();
    const qsizetype colon = t.indexOf(QLatin1Char(':'));
    // One or two digits are allowed on either side of the colon: "7:5" gives 7 * 60 + 5 = 425,
    // while ":30" and "7:" give nothing.
    if (colon < 1 || colon > 2 || t.size() - colon - 1 < 1 || t.size() - colon - 1 > 2)
        return std::nullopt;
    const int h = digits(t, 0, int(colon));
    const int m = digits(t, colon + 1, int(t.size() - colon - 1));
    if (h < 0 || m < 0 || h > 23 || m > 59)
        return std::nullopt;
    return h * 60 + m;
}

Search Search::warn(qint64 id, const QString& why) {
    // The reason is inserted last, so a percent sign in text quoted from the row is not taken for
    // a placeholder.
    return {Kind::Warning, {}, QStringLiteral("Schedule %1 %2").arg(id).arg(why)};
}

std::optional<Search> unreadable(const Row& row) {
    if (!row.StartDate.isValid())
        return Search::warn(row.Scheduler_ID,
                            QStringLiteral("has no readable start date and is not planned"));
    if (!row.StartTime.isEmpty() && !hhmmMinutes(row.StartTime))
        return Search::warn(
            row.Scheduler_ID,
            QStringLiteral("has an unreadable start time \"%1\" and is not planned").arg(row.StartTime));
    // An empty start time means the sun sets the time, so the offset must parse even when it is
    // nil, as "0:00" does.
    if (row.StartTime.isEmpty() && !hhmmMinutes(row.Hours))
        return Search::warn(row.Scheduler_ID,
                            QStringLiteral("is timed by the sun without a readable offset and is "
                                           "not planned"));
    return std::nullopt;
}

namespace {

Search noDayFound(const Row& row) {
    return Search::warn(row.Scheduler_ID,
                        QStringLiteral("finds no day within %1 years and is not planned").arg(kSearchYears));
}

// The last day a search may reach: ten years after R or the start date,
// whichever is later.
QDate searchLimit(const Row& row, const QDateTime& R) {
    return std::max(R.date(), row.StartDate.date()).addYears(kSearchYears);
}

bool excepted(const Row& row, const ExceptionTest& isException, const QDate& d) {
    // The group is checked first, so a row without one is never excepted, and an empty test
    // function is never called.
    return row.ExceptionsGroup_ID && isException && isException(d);
}

} // namespace

Search searchSpecificDate(const Row& row, const QDateTime& R) {
    // Only the day of StartDate counts here, with the time taken from StartTime. For 5 March at
    // "14:30" the moment is 870 minutes after midnight: R at 14:30 still plans it, R at 14:31
    // skips it. Exceptions are not consulted.
    const int minutes = row.StartTime.isEmpty() ? 0 : hhmmMinutes(row.StartTime).value_or(0);
    const QDateTime m = wallClock(row.StartDate.date()).addSecs(qint64(minutes) * 60);
    return m >= R ? Search::planned(row.StartDate.date()) : Search::skipped();
}

Search searchEveryXDays(const Row& row, const QDateTime& R, const ExceptionTest& isException) {
    const qint64 x = row.D1_EveryXDays;
    if (x <= 0) // a negative interval would search backwards for ever
        return noDayFound(row);
    const QDate limit = searchLimit(row, R);
    const qint64 step = x * 86400;
    QDateTime d = R;
    for (;;) {
        // When R falls on the start date, that day is taken as it is, whatever the time of day.
        if (d.date() != row.StartDate.date()) {
            // The first grid day StartDate + k*X whose full value is not
            // earlier than D (the start date itself when it lies after D).
            QDateTime s = row.StartDate;
            // Rounds up to whole steps in seconds. With a start of 1 March 00:00, X = 3 and R on 5
            // March 10:00, behind is 381600 and step 259200, so k = 2 and the day is 7 March. R on
            // 4 March 10:00 also gives 7 March, as 4 March 00:00 is already behind it.
            const qint64 behind = s.secsTo(d);
            if (behind > 0)
                s = s.addDays(((behind + step - 1) / step) * x);
            d = s;
        }
        if (d.date() > limit)
            return noDayFound(row);
        if (!excepted(row, isException, d.date()))
            return Search::planned(d.date());
        // One day is enough to leave an excepted grid day, because the next turn rounds up again:
        // from 7 March to 8 March, then to 10 March.
        d = d.addDays(1);
    }
}

Search searchEveryWeekDay(const Row& row, const QDateTime& R, const ExceptionTest& isException) {
    const QDate limit = searchLimit(row, R);
    QDateTime d = R;
    for (;;) {
        // Moving up to the start day comes before the weekend test, since the start day may itself
        // be a weekend day. With a start on Saturday the 6th, R on Thursday the 4th goes to the
        // 6th and then to Monday the 8th.
        const qint64 diff = row.StartDate.date().daysTo(d.date());
        if (diff < 0)
            d = d.addDays(-diff);
        const int w = d.date().dayOfWeek();
        if (w == 6)
            d = d.addDays(2);
        else if (w == 7)
            d = d.addDays(1);
        if (d.date() > limit)
            return noDayFound(row);
        if (!excepted(row, isException, d.date()))
            return Search::planned(d.date());
        d = d.addDays(1);
    }
}

Search searchEveryWeekEndDay(const Row& row, const QDateTime& R, const ExceptionTest& isException) {
    const QDate limit = searchLimit(row, R);
    QDateTime d = R;
    for (;;) {
        const qint64 diff = row.StartDate.date().daysTo(d.date());
        if (diff < 0)
            d = d.addDays(-diff);
        // Monday to Friday move on to Saturday, for example Wednesday (3) by 3 days; Saturday and
        // Sunday stay. The check that follows can only fail on the first turn, as later turns move
        // d forward.
        const int w = d.date().dayOfWeek();
        if (w <= 5)
            d = d.addDays(6 - w);
        // Strictly after the stored start, its time of day included.
        if (!(d > row.StartDate))
            return Search::skipped();
        if (d.date() > limit)
            return noDayFound(row);
        if (!excepted(row, isException, d.date()))
            return Search::planned(d.date());
        d = d.addDays(1);
    }
}

namespace {

// The order of these lists carries meaning: position plus 1 is Qt's number for the weekday or
// month, and an ordinal's position is the number of weeks to add.
constexpr const char* kWeekdays[] = {"Monday", "Tuesday",  "Wednesday", "Thursday",
                                     "Friday", "Saturday", "Sunday"};
constexpr const char* kMonths[] = {"January", "February", "March",     "April",   "May",      "June",
                                   "July",    "August",   "September", "October", "November", "December"};
constexpr const char* kOrdinals[] = {"First", "Second", "Third", "Fourth", "Last"};

// The whole text must match a word, case aside. The -1 for no match becomes the 0 of weekdayNumber
// and monthNumber once they add 1.
template <std::size_t N> int indexIn(const char* const (&words)[N], QStringView text) {
    for (std::size_t i = 0; i < N; ++i)
        if (text.compare(QLatin1String(words[i]), Qt::CaseInsensitive) == 0)
            return int(i);
    return -1;
}

// Minutes of the row's fixed time, 0 for a schedule timed by the sun: the
// moment of a day that the searches hold against R.
int startMinutes(const Row& row) {
    return row.StartTime.isEmpty() ? 0 : hhmmMinutes(row.StartTime).value_or(0);
}

QDateTime momentOf(const QDate& day, int minutes) {
    // Takes minutes from 0 to 1439, the range hhmmMinutes yields.
    return wallClock(day, QTime(minutes / 60, minutes % 60));
}

// R, moved on to the start day (its time of day kept) when the schedule
// starts later.
QDateTime startBound(const Row& row, const QDateTime& R) {
    const QDate start = row.StartDate.date();
    return start > R.date() ? wallClock(start, R.time()) : R;
}

Search badText(const Row& row, const char* what, const QString& text) {
    return Search::warn(row.Scheduler_ID,
                        QStringLiteral("has the %1 \"%2\", which is not one of the list's words, and is not "
                                       "planned")
                            .arg(QLatin1String(what), text));
}

Search badInterval(const Row& row, const char* what) {
    return Search::warn(
        row.Scheduler_ID,
        QStringLiteral("has %1 interval below 1 and is not planned").arg(QLatin1String(what)));
}

// An interval past the ten years searched behaves like one of just over ten
// years, and stays clear of the date arithmetic's limits.
int boundedStep(qint64 step, qint64 cap) {
    // The cap must exceed the searched span, so that one capped step leaves it, and fit an int.
    // The weekly cap is 7 * 53 * 11 = 4081 days, still a multiple of 7, so a capped step keeps
    // landing on Mondays.
    return int(std::min(step, cap));
}

} // namespace

int weekdayNumber(QStringView text) {
    return indexIn(kWeekdays, text) + 1;
}

int monthNumber(QStringView text) {
    return indexIn(kMonths, text) + 1;
}

int ordinalNumber(QStringView text) {
    return indexIn(kOrdinals, text);
}

QDate ordinalDayOfMonth(int year, int month, int weekday, int ordinal) {
    const QDate first(year, month, 1);
    // Adding 7 keeps the remainder from going negative. In a month that begins on a Friday (5),
    // the first Monday (1) is (1 - 5 + 7) % 7 = 3 days on, the 4th; "Third" (2) adds 14 and gives
    // the 18th. Callers must rule out an unknown weekday or ordinal beforehand.
    const QDate d = first.addDays((weekday - first.dayOfWeek() + 7) % 7);
    if (ordinal < 4)
        return d.addDays(7 * ordinal);
    // With the first Monday on the 4th, 28 days more leave the month, so "Last" is the 25th; with
    // a first Friday on the 1st it is the 29th if the month has one.
    return d.addDays(28).month() == month ? d.addDays(28) : d.addDays(21);
}

QDate dayOfNamedMonth(int year, int month, qint64 n) {
    // Checking n as a 64-bit number first keeps the casts to int below from cutting off a large
    // value.
    if (month < 1 || month > 12 || n < 1 || n > 31)
        return {};
    if (month == 2 && n == 29 && !QDate::isLeapYear(year))
        return QDate(year, 2, 28);
    return QDate::isValid(year, month, int(n)) ? QDate(year, month, int(n)) : QDate();
}

Search searchEveryXWeeks(const Row& row, const QDateTime& R, const ExceptionTest& isException) {
    const qint64 x = row.W_EveryXWeeks;
    if (x < 1)
        return badInterval(row, "a week");
    if (std::none_of(row.W_Days.begin(), row.W_Days.end(), [](bool b) { return b; }))
        return Search::warn(row.Scheduler_ID, QStringLiteral("has no weekday ticked and is not planned"));
    const QDate start = row.StartDate.date();
    const QDate limit = searchLimit(row, R);
    const int step = boundedStep(7 * x, 7 * 53 * (kSearchYears + 1));
    const int minutes = startMinutes(row);
    // Catch up in whole cycles until the start lies no more than a week
    // before R's day.
    QDate s = start;
    // With a start on Wednesday 3 January, X = 2 and R 30 days later on 2 February, (30 - 7 + 13)
    // / 14 = 2 cycles lead to 31 January. The cycles passed over lie wholly before R's day: each
    // began at least 8 days before it, and its week ends at most 6 days after that.
    const qint64 behind = s.daysTo(R.date());
    if (behind > 7)
        s = s.addDays(((behind - 7 + step - 1) / step) * step);
    // Back to the Monday of that week, so that i below matches the order of W_Days. This can reach
    // before the start day, which is why the loop tests day < start.
    s = s.addDays(1 - s.dayOfWeek());
    for (; s.isValid() && s <= limit; s = s.addDays(step)) {
        for (int i = 0; i < 7; ++i) {
            const QDate day = s.addDays(i);
            if (!row.W_Days[i] || momentOf(day, minutes) < R || day < start)
                continue;
            if (!excepted(row, isException, day))
                return Search::planned(day);
        }
    }
    return noDayFound(row);
}

Search searchEveryWhatDayOfEveryXMonths(const Row& row, const QDateTime& R,
                                        const ExceptionTest& isException) {
    const qint64 n = row.M1_EveryWhatDay;
    const qint64 x = row.M1_OfEveryXMonths;
    const QDate start = row.StartDate.date();
    // Only the date is kept, so an occurrence on R's own day counts whatever its time.
    const QDate from = (R > row.StartDate ? R : row.StartDate).date();
    const QDate limit = searchLimit(row, R);
    // Zero must be turned away here, because it is the divisor of the remainder below.
    if (n < 1 || n > 31 || x == 0)
        return noDayFound(row);
    // Goes month by month and not X at a time, testing each month for length and turn. Day 30 with
    // X = 12 and a start in January meets only Februaries, so the search ends at the limit with a
    // warning.
    for (QDate month(from.year(), from.month(), 1); month.isValid() && month <= limit;
         month = month.addMonths(1)) {
        if (n > month.daysInMonth())
            continue;
        const QDate day(month.year(), month.month(), int(n));
        if (day < from)
            continue;
        // The months that count are the 1st, (1 + X)th, ... after the start
        // month; the remainder keeps the sign of M - 1.
        const qint64 m = 12 * qint64(month.year() - start.year()) + month.month() - start.month();
        if ((m - 1) % x != 0)
            continue;
        if (day > limit)
            break;
        if (!excepted(row, isException, day))
            return Search::planned(day);
    }
    return noDayFound(row);
}

Search searchTheWhatDayofEveryWhatDayofEveryXMonths(const Row& row, const QDateTime& R,
                                                    const ExceptionTest& isException) {
    const int ordinal = ordinalNumber(row.M2_TheWhatDay);
    if (ordinal < 0)
        return badText(row, "ordinal", row.M2_TheWhatDay);
    const int weekday = weekdayNumber(row.M2_OfEveryWhatDay);
    if (weekday == 0)
        return badText(row, "weekday", row.M2_OfEveryWhatDay);
    if (row.M2_OfEveryXMonths < 1)
        return badInterval(row, "a month");
    const int step = boundedStep(row.M2_OfEveryXMonths, 12 * (kSearchYears + 1));
    const QDate start = row.StartDate.date();
    const QDate D = R.date();
    QDate month(start.year(), start.month(), 1);
    // Rounds up to the first scheduled month not before R's. With a start in January and X = 3, R
    // in March gives (2 + 2) / 3 = 1 step to April, so the row is skipped; R in April also gives
    // April, and the search goes on.
    const qint64 behind = 12 * qint64(D.year() - month.year()) + D.month() - month.month();
    if (behind > 0)
        month = month.addMonths(int(((behind + step - 1) / step) * step));
    // Planned only in a run whose R falls in one of the schedule's months.
    if (month.year() != D.year() || month.month() != D.month())
        return Search::skipped();
    const QDate limit = searchLimit(row, R);
    // The first month's occurrence is held at the start's time of day, a
    // later month's at 00:00, which is after R in any case.
    QTime time = row.StartDate.time();
    // If the occurrence in R's month is past or excepted, the search carries on with later
    // scheduled months, and the day it plans may lie months ahead.
    for (; month.isValid() && month <= limit; month = month.addMonths(step), time = QTime(0, 0)) {
        const QDate day = ordinalDayOfMonth(month.year(), month.month(), weekday, ordinal);
        if (wallClock(day, time) >= R && day >= start && !excepted(row, isException, day))
            return Search::planned(day);
    }
    return noDayFound(row);
}

Search searchEveryWhatDayofEveryNameofMonth(const Row& row, const QDateTime& R,
                                            const ExceptionTest& isException) {
    // With a start of 10 May 2025 and R on 1 February 2024 at 09:00, the bound is 10 May 2025
    // 09:00, so a yearly 1 March is first planned for 2026.
    const QDateTime Rs = startBound(row, R);
    const int month = monthNumber(row.Y1_OfEveryNameofMonth);
    // A date that cannot be made (30 February, a month text that names no
    // month) passes the row over in silence.
    if (!dayOfNamedMonth(Rs.date().year(), month, row.Y1_EveryWhatDay).isValid())
        return Search::skipped();
    const QDate limit = searchLimit(row, R);
    const int minutes = startMinutes(row);
    // The limit is held by year, so each candidate of the limit's own year is still tried.
    for (int year = Rs.date().year(); year <= limit.year(); ++year) {
        const QDate d = dayOfNamedMonth(year, month, row.Y1_EveryWhatDay);
        if (d.isValid() && momentOf(d, minutes) >= Rs && !excepted(row, isException, d))
            return Search::planned(d);
    }
    return noDayFound(row);
}

Search searchTheFirstSecondThirdFourthLastDayofWeekOfEveryNameofMonth(const Row& row, const QDateTime& R,
                                                                      const ExceptionTest& isException) {
    const int ordinal = ordinalNumber(row.Y2_TheFirstSecondThirdFourthLast);
    // All three words are checked before any date is built, as ordinalDayOfMonth needs real
    // numbers. Unlike the yearly rule with a fixed day, an unknown month gives a warning here.
    if (ordinal < 0)
        return badText(row, "ordinal", row.Y2_TheFirstSecondThirdFourthLast);
    const int weekday = weekdayNumber(row.Y2_DayofWeek);
    if (weekday == 0)
        return badText(row, "weekday", row.Y2_DayofWeek);
    const int month = monthNumber(row.Y2_OfEveryNameofMonth);
    if (month == 0)
        return badText(row, "month", row.Y2_OfEveryNameofMonth);
    const QDateTime Rs = startBound(row, R);
    const QDate limit = searchLimit(row, R);
    const int minutes = startMinutes(row);
    // Each year has such a day, so the search comes up empty only when exceptions rule out all the
    // candidates.
    for (int year = Rs.date().year(); year <= limit.year(); ++year) {
        const QDate d = ordinalDayOfMonth(year, month, weekday, ordinal);
        if (momentOf(d, minutes) >= Rs && !excepted(row, isException, d))
            return Search::planned(d);
    }
    return noDayFound(row);
}

Search searchGroupDates(const Row& row, const QDateTime& R, const QList<QDate>& dates,
                        const ExceptionTest& isException) {
    if (!row.Group_ID)
        return Search::warn(row.Scheduler_ID, QStringLiteral("names no group of dates and is not planned"));
    const int minutes = startMinutes(row);
    // The binary search needs the dates in ascending order. The moment test then matters only for
    // R's own day: with dates 5 and 9 May, a start time of 08:00 and R on 5 May 10:00, the 9th is
    // planned.
    auto it = std::lower_bound(dates.cbegin(), dates.cend(), std::max(row.StartDate.date(), R.date()));
    for (; it != dates.cend(); ++it)
        if (momentOf(*it, minutes) >= R && !excepted(row, isException, *it))
            return Search::planned(*it);
    return Search::skipped();
}

std::optional<QDateTime> eventMoment(const QDate& day, const QString& startTime, const QString& hours,
                                     bool before, bool sunset,
                                     const std::function<QTime(const QDate&, bool sunset)>& sunTime,
                                     const std::function<int(const QDateTime&)>& daylightShift) {
    if (!startTime.isEmpty()) {
        const auto t = hhmmMinutes(startTime);
        if (!t)
            return std::nullopt;
        return wallClock(day, QTime(*t / 60, *t % 60));
    }
    const auto offset = hhmmMinutes(hours);
    // sunTime is called without a test and must be set, while daylightShift may be empty and then
    // counts as 0.
    const QTime sun = sunTime(day, sunset);
    if (!offset || !sun.isValid())
        return std::nullopt;
    // The remainder is taken twice because in C++ it keeps a minus sign: 00:20 less 45 minutes is
    // -25, which wraps to 1415, or 23:35 of the same day.
    auto wrap = [](int m) { return ((m % 1440) + 1440) % 1440; };
    int t = wrap(sun.hour() * 60 + sun.minute() + (before ? -*offset : *offset));
    // The shift is asked for at the unshifted moment and added after. Sunset at 20:30 with 0:45
    // before gives 1185 minutes, 19:45; a shift of 60 makes it 20:45.
    const int shift = daylightShift ? daylightShift(wallClock(day, QTime(t / 60, t % 60))) : 0;
    t = wrap(t + shift);
    return wallClock(day, QTime(t / 60, t % 60));
}

QString minuteKey(const QDateTime& t) {
    const QDate d = t.date();
    const QTime tm = t.time();
    QString out;
    out.reserve(10);
    // 5 March 2024 14:07 gives "2403051407". The century is dropped, so keys sort by time only
    // within one century.
    append2(out, d.year() % 100);
    append2(out, d.month());
    append2(out, d.day());
    append2(out, tm.hour());
    append2(out, tm.minute());
    return out;
}

std::optional<int> tickInterval(int seconds) {
    // Aims at ten seconds past the next full minute. At second 30 the wait is 40000 ms, at second
    // 5 it is 65000; seconds 0 to 4 would need 66000 or more and give nothing.
    const int ms = (60 - seconds) * 1000 + 10000;
    if (ms > 65535)
        return std::nullopt;
    return ms;
}

} // namespace schedule
