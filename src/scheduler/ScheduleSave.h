#pragma once

#include <QDateTime>
#include <QString>
#include <functional>
#include <optional>

class QObject;
class Station;
class ScheduleEngine;

// What the schedule editor holds when "Ok" is pressed, without its widgets.
struct ScheduleEntries {
    QString Scheduler_ID; // "" for a new schedule
    enum class Timing { None, SpecificTime, SunRiseSunSet } timing = Timing::None;
    QDateTime startDate; // the date picker's whole value
    QTime specificTime;
    QTime hoursOffset;
    QString beforeAfter;   // typed or chosen: "Before" counts as before
    QString sunriseSunset; // "Sunset" counts as sunset
    bool recurs = false;
    enum class Kind { None, Daily, Weekly, Monthly, Yearly, Group } kind = Kind::None;
    int dailyChoice = 0; // 1 every X days, 2 weekdays, 3 weekend days, 0 none
    QString D1_EveryXDays;
    QString W_EveryXWeeks;
    bool weekDays[7] = {}; // Monday first
    int monthlyChoice = 0; // 1 day N, 2 ordinal weekday
    QString M1_EveryWhatDay, M1_OfEveryXMonths;
    QString M2_TheWhatDay, M2_OfEveryWhatDay, M2_OfEveryXMonths;
    int yearlyChoice = 0; // 1 day N of a month, 2 ordinal weekday of a month
    QString Y1_EveryWhatDay, Y1_OfEveryNameofMonth;
    QString Y2_TheFirstSecondThirdFourthLast, Y2_DayofWeek, Y2_OfEveryNameofMonth;
    std::optional<qint64> Group_ID;           // the chosen group of dates
    std::optional<qint64> Macro_ID;           // nothing when no macro is chosen
    std::optional<qint64> ExceptionsGroup_ID; // nothing for "<No Exceptions>" or no choice
};

// Turns the editor's entries into one Scheduler row: checks first, then, in
// one transaction, the edited schedule's old row goes and the new one comes.
// Then today is planned again.
class ScheduleSaveService {
public:
    ScheduleSaveService(Station& station, ScheduleEngine& engine);

    struct Result {
        bool saved = false;
        qint64 Scheduler_ID = 0; // the new row's key
    };
    // Every refusal and failure has been shown as a message box, over
    // `owner`'s window (the editor that saves), when this returns; the stored
    // schedules are then as they were.
    Result save(const ScheduleEntries& entries, QObject* owner = nullptr);

    // The refusal of entries that may not be stored, or "" when they may.
    // The icon of the refusal goes to `critical`.
    QString check(const ScheduleEntries& entries, bool* critical = nullptr) const;

private:
    bool groupExists(qint64 group) const;

    Station& m_station;
    ScheduleEngine& m_engine;
};
