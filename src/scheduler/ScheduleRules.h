#pragma once

#include <QDateTime>
#include <QString>
#include <QVariant>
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
};

// Whether a day is in the row's exceptions group.
using ExceptionTest = std::function<bool(const QDate&)>;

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
