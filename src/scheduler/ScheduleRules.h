#pragma once

#include <QDateTime>
#include <QList>
#include <QString>
#include <QVariant>
#include <array>
#include <functional>
#include <optional>

// The pure parts of planning: a schedule row as the rules read it, each
// rule's day search, the planned moment of a day, and the minute arithmetic
// of the tick. Dates and times here are wall-clock values: a QDateTime is a
// naive container (Qt::UTC) whose date and time are read as they stand, so
// moving by whole days never slips inside a daylight-saving gap.
namespace schedule {

// A naive wall-clock moment.
QDateTime wallClock(const QDate& date, const QTime& time = QTime(0, 0));
QDateTime wallClock(const QDateTime& local);

// Reads a stored date-time ("YYYY-MM-DD HH:MM:SS", or a date alone); invalid
// when empty or unreadable.
QDateTime readStoredDateTime(const QVariant& value);
// The stored text of a moment: "YYYY-MM-DD HH:MM:SS".
QString storedDateTime(const QDateTime& wall);

// Minutes of "HH:MM" (00:00 to 23:59); nothing when it does not read so.
std::optional<int> hhmmMinutes(const QString& text);

// One row of table Scheduler as the rules read it.
struct Row {
    qint64 Scheduler_ID = 0;
    QDateTime StartDate; // invalid when empty or unreadable
    QString StartTime;   // "" when empty: timed by the sun
    QString Hours;
    bool Before = false;
    bool Sunset = false;
    std::optional<qint64> ExceptionsGroup_ID;
    qint64 D1_EveryXDays = 0;
    bool D2_EveryWeekDay = false;
    bool D3_EveryWeekEndDay = false;
    qint64 W_EveryXWeeks = 0;
    std::array<bool, 7> W_Days{}; // W_Mon, W_Tues, ... W_Sun
    qint64 M1_EveryWhatDay = 0;
    qint64 M1_OfEveryXMonths = 0;
    QString M2_TheWhatDay;
    QString M2_OfEveryWhatDay;
    qint64 M2_OfEveryXMonths = 0;
    qint64 Y1_EveryWhatDay = 0;
    QString Y1_OfEveryNameofMonth;
    QString Y2_TheFirstSecondThirdFourthLast;
    QString Y2_DayofWeek;
    QString Y2_OfEveryNameofMonth;
    bool GroupDate = false;
    std::optional<qint64> Group_ID;
    bool RecurringDaily = false;
    bool RecurringWeekly = false;
    bool RecurringMonthly = false;
    bool RecurringYearly = false;
};

// The words the editor's lists store, compared without regard to case and
// never through the locale: Monday = 1 to Sunday = 7, January = 1 to
// December = 12, "First" = 0 to "Last" = 4; 0 (-1 for an ordinal) when the
// text is none of them.
int weekdayNumber(QStringView text);
int monthNumber(QStringView text);
int ordinalNumber(QStringView text);

// The ordinal weekday of a month: the first day of `month` that falls on
// `weekday`, plus 0, 7, 14 or 21 days, or for "Last" 28 when that is still in
// the month, else 21.
QDate ordinalDayOfMonth(int year, int month, int weekday, int ordinal);

// Day `n` of a month of a year, or an invalid date when the month has no such
// day; day 29 of February is the 28th in a year that is not a leap year.
QDate dayOfNamedMonth(int year, int month, qint64 n);

// Whether a day is in the row's exceptions group.
using ExceptionTest = std::function<bool(const QDate&)>;
// The dates of a group, in calendar order.
using GroupDates = std::function<QList<QDate>(qint64 group)>;

// The answer of a day search: the day to plan, nothing (the rule skips the
// row), or a warning that the row could not be planned.
struct Search {
    enum class Kind { Planned, Skipped, Warning } kind = Kind::Skipped;
    QDate day;
    QString warning; // "Schedule <id> ..." for a warning
    static Search planned(const QDate& d) { return {Kind::Planned, d, {}}; }
    static Search skipped() { return {}; }
    static Search warn(qint64 id, const QString& why);
};

// A search that finds no day this many years after where it starts gives up.
constexpr int kSearchYears = 10;

// A row that no rule can read (no start date; an unreadable time; timed by
// the sun without an offset) gives its warning; a readable row gives nothing.
std::optional<Search> unreadable(const Row& row);

// The day searches of the one-off and daily rules, from reference moment R.
Search searchSpecificDate(const Row& row, const QDateTime& R);
Search searchEveryXDays(const Row& row, const QDateTime& R, const ExceptionTest& isException);
Search searchEveryWeekDay(const Row& row, const QDateTime& R, const ExceptionTest& isException);
Search searchEveryWeekEndDay(const Row& row, const QDateTime& R, const ExceptionTest& isException);

// The weekly, monthly and yearly searches. None plans a day before the start
// day, each plans an occurrence whose moment equals R, and a row whose search
// cannot end (no weekday ticked, an interval below 1, a text that is not one
// of the list's words, a day N that never comes) gets a warning.
Search searchEveryXWeeks(const Row& row, const QDateTime& R, const ExceptionTest& isException);
Search searchEveryWhatDayOfEveryXMonths(const Row& row, const QDateTime& R, const ExceptionTest& isException);
Search searchTheWhatDayofEveryWhatDayofEveryXMonths(const Row& row, const QDateTime& R,
                                                    const ExceptionTest& isException);
Search searchEveryWhatDayofEveryNameofMonth(const Row& row, const QDateTime& R,
                                            const ExceptionTest& isException);
Search searchTheFirstSecondThirdFourthLastDayofWeekOfEveryNameofMonth(const Row& row, const QDateTime& R,
                                                                      const ExceptionTest& isException);

// A schedule bound to a group of dates: the first of `dates` (in calendar
// order) that is not before its start day nor, at its time, before R and is
// not an exception; nothing when no date is ahead.
Search searchGroupDates(const Row& row, const QDateTime& R, const QList<QDate>& dates,
                        const ExceptionTest& isException);

// The planned moment of a day: the fixed time, or the sun time plus or minus
// the offset with the daylight-saving shift, always on the day itself (the
// arithmetic wraps round the clock) and to the minute. `sunTime` answers the
// sunset (true) or sunrise (false) of a day; `daylightShift` the minutes to add
// at a moment (0 outside daylight saving). Nothing when a time does not read.
std::optional<QDateTime> eventMoment(const QDate& day, const QString& startTime, const QString& hours,
                                     bool before, bool sunset,
                                     const std::function<QTime(const QDate&, bool sunset)>& sunTime,
                                     const std::function<int(const QDateTime&)>& daylightShift);

// "YYMMDDHHMM" of a moment.
QString minuteKey(const QDateTime& t);

// The tick's next interval for the seconds of the present time, or nothing
// when it is over the timer's limit of 65,535 ms (the interval in force stays).
std::optional<int> tickInterval(int seconds);

} // namespace schedule
