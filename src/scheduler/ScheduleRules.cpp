#include "scheduler/ScheduleRules.h"

#include <algorithm>

namespace schedule {

QDateTime wallClock(const QDate& date, const QTime& time) {
    return QDateTime(date, time, Qt::UTC);
}

QDateTime wallClock(const QDateTime& local) {
    return wallClock(local.date(), local.time());
}

namespace {

// The number of `n` digits at `at`, or -1.
int digits(const QString& text, qsizetype at, int n) {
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
    if (text.size() >= 19 && text.at(16) == QLatin1Char(':'))
        sec = digits(text, 17, 2);
    const QTime time(h, mi, std::max(sec, 0));
    return time.isValid() && sec >= 0 ? wallClock(date, time) : QDateTime();
}

QString storedDateTime(const QDateTime& wall) {
    const QDate d = wall.date();
    const QTime t = wall.time();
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

std::optional<int> hhmmMinutes(const QString& text) {
    const QTime t = QTime::fromString(text.trimmed(), QStringLiteral("HH:mm"));
    if (!t.isValid())
        return std::nullopt;
    return t.hour() * 60 + t.minute();
}

Search Search::warn(qint64 id, const QString& why) {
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
    return row.ExceptionsGroup_ID && isException && isException(d);
}

} // namespace

Search searchSpecificDate(const Row& row, const QDateTime& R) {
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
        if (d.date() != row.StartDate.date()) {
            // The first grid day StartDate + k*X whose full value is not
            // earlier than D (the start date itself when it lies after D).
            QDateTime s = row.StartDate;
            const qint64 behind = s.secsTo(d);
            if (behind > 0)
                s = s.addDays(((behind + step - 1) / step) * x);
            d = s;
        }
        if (d.date() > limit)
            return noDayFound(row);
        if (!excepted(row, isException, d.date()))
            return Search::planned(d.date());
        d = d.addDays(1);
    }
}

Search searchEveryWeekDay(const Row& row, const QDateTime& R, const ExceptionTest& isException) {
    const QDate limit = searchLimit(row, R);
    QDateTime d = R;
    for (;;) {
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
    const QTime sun = sunTime(day, sunset);
    if (!offset || !sun.isValid())
        return std::nullopt;
    auto wrap = [](int m) { return ((m % 1440) + 1440) % 1440; };
    int t = wrap(sun.hour() * 60 + sun.minute() + (before ? -*offset : *offset));
    const int shift = daylightShift ? daylightShift(wallClock(day, QTime(t / 60, t % 60))) : 0;
    t = wrap(t + shift);
    return wallClock(day, QTime(t / 60, t % 60));
}

QString minuteKey(const QDateTime& t) {
    const QDate d = t.date();
    const QTime tm = t.time();
    QString out;
    out.reserve(10);
    append2(out, d.year() % 100);
    append2(out, d.month());
    append2(out, d.day());
    append2(out, tm.hour());
    append2(out, tm.minute());
    return out;
}

std::optional<int> tickInterval(int seconds) {
    const int ms = (60 - seconds) * 1000 + 10000;
    if (ms > 65535)
        return std::nullopt;
    return ms;
}

} // namespace schedule
