#pragma once

#include <QDateTime>
#include <QTimeZone>

// A daylight-saving rule as the time-zone settings give it: the change happens
// on week `day` (1-4, 5 = last) of `month` on `dayOfWeek` (0 = Sunday) at
// hour:minute of the clock in force before the change. Month 0 = no rule.
struct DaylightRule {
    int month = 0;
    int day = 0;
    int dayOfWeek = 0;
    int hour = 0;
    int minute = 0;
};

// Time-zone answers for the scheduler and the configuration: the offset from
// UTC, the daylight bias, the daylight-saving start and end of a year, and
// whether a moment lies in daylight-saving time. The zone is the machine's
// own unless set (tests fix it).
//
// Dates and times here are wall-clock times of the zone: a QDateTime's date()
// and time() are read as they stand, and the results carry Qt::UTC only as a
// plain container, so a moment that the clock skips still compares exactly.
//
// The answers follow the clocks, not the zone database's daylight flag: the
// database may describe winter time as the negative shift (Europe/Dublin, and
// Africa/Casablanca's hour back in Ramadan), while the scheduler expects a
// standard time below a summer time, as most clocks keep. So the standard offset
// is always the smaller of the zone's two offsets, the daylight bias the step
// up to the larger one, and daylight saving the period of the larger offset.
class TimeZoneInfo {
public:
    TimeZoneInfo() : m_zone(QTimeZone::systemTimeZone()) {}
    explicit TimeZoneInfo(const QTimeZone& zone) : m_zone(zone) {}

    void setZone(const QTimeZone& zone) { m_zone = zone; }
    const QTimeZone& zone() const { return m_zone; }

    // Bias / 60: the hours to add to local standard time to get UTC, so a zone
    // ten hours ahead of UTC gives -10. Taken at the moment given (now unless
    // told), since zones change their rules.
    double GetUTCOffsetHours(const QDateTime& atUtc = QDateTime::currentDateTimeUtc()) const;
    // DaylightBias: minutes added to the bias while daylight saving is in
    // force (-60 for a one-hour shift), 0 for a zone without it.
    int GetDaylightBias(const QDateTime& atUtc = QDateTime::currentDateTimeUtc()) const;
    // Sets DaylightStart and DaylightEnd for the year.
    void GetDSTDates(int year);
    // Also sets NextDaylightChange.
    bool IsDaylightSaving(const QDateTime& when);
    // Whether the zone changes its clocks now: a change to or from daylight
    // saving within a year either side of the moment (a zone that gave up
    // daylight saving long ago does not count).
    bool observesDaylightSaving(const QDateTime& atUtc = QDateTime::currentDateTimeUtc()) const;

    // The rules of a year, from the zone's own transitions in it.
    DaylightRule daylightRule(int year) const;
    DaylightRule standardRule(int year) const;
    // The moment of a rule in a year (week 5 = the last such weekday).
    static QDateTime ruleMoment(int year, const DaylightRule& rule);

    // The name the configuration shows: the standard or daylight name in
    // force, or "Not set to use Daylight Savings".
    QString daylightName(const QDateTime& atUtc = QDateTime::currentDateTimeUtc()) const;

    QDateTime DaylightStart;
    QDateTime DaylightEnd;
    QDateTime NextDaylightChange;

private:
    // The zone's two offsets (seconds east of UTC) around a moment: winter is
    // the smaller, summer the larger; equal when the zone does not change
    // its clocks within a year either side.
    struct Offsets {
        int winter = 0;
        int summer = 0;
        bool changes() const { return summer != winter; }
    };
    Offsets offsetsAround(const QDateTime& atUtc) const;
    // Whether the clock change at a transition is one of daylight saving (the
    // zone's daylight flag differs from zero on one side of it), as opposed
    // to a change of the zone's base offset.
    bool isDaylightChange(const QTimeZone::OffsetData& t) const;
    DaylightRule rule(int year, bool toDaylight) const;

    QTimeZone m_zone;
};
