#pragma once

class QDate;
class QTime;

// Sunrise and sunset of a place from NOAA's solar calculator equations (Julian
// centuries, zenith 90.833 degrees for refraction and the sun's radius). Answers
// are in standard time for UTCOffsetHours; daylight saving is the caller's.
//
// Signs as the configuration stores them: Latitude north positive, Longitude
// west positive, UTCOffsetHours the hours to add to local standard time to
// reach UTC (New York 5, Sydney -10).
//
// Every date gets a time, since planning needs one: on a day the sun stays up
// sunrise is 00:00 and sunset 23:59; on a day it stays down both are solar
// noon.
class SunRiseSunset {
public:
    double Latitude = 0;
    double Longitude = 0;
    double UTCOffsetHours = 0;

    QTime GetSunrise(const QDate& day) const;
    QTime GetSunset(const QDate& day) const;

private:
    enum class Event { Rise, Set };
    QTime eventTime(const QDate& day, Event event) const;
};
