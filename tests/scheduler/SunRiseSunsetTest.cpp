#include "scheduler/SunRiseSunset.h"

#include <QDate>
#include <QTime>
#include <gtest/gtest.h>

#include <cstdlib>

namespace {

// Reference times from sun_reference.py (kept beside this file with its
// output, sun_reference.txt): NOAA's solar calculator equations, written
// apart from the calculator and iterated at each event until it settles. The
// temperate cases agree with published almanac times to the minute (London at
// midsummer 03:43 and 20:21 GMT, New York at the equinox 06:58 EDT, Sydney in
// January 05:59 AEDT, Reykjavik at midwinter 11:22 and 15:29).
struct Place {
    const char* name;
    double latitude, longitude, offset;
    QDate day;
    const char* sunrise;
    const char* sunset;
};

const Place kPlaces[] = {
    {"London", 51.5074, 0.1278, 0, QDate(2024, 6, 21), "03:43:11", "20:21:39"},
    {"London", 51.5074, 0.1278, 0, QDate(2024, 12, 21), "08:04:00", "15:53:39"},
    {"New York", 40.7128, 74.0060, 5, QDate(2024, 3, 20), "05:58:29", "18:08:42"},
    {"Sydney", -33.8688, -151.2093, -10, QDate(2024, 1, 15), "04:59:00", "19:09:07"},
    {"Singapore", 1.3521, -103.8198, -8, QDate(2024, 9, 1), "07:00:36", "19:08:43"},
    {"Quito", -0.1807, 78.4678, 5, QDate(2024, 2, 29), "06:22:49", "18:29:38"},
    {"Perth", -31.8000, -115.9500, -8, QDate(2024, 7, 1), "07:16:59", "17:23:21"},
    {"Reykjavik", 64.1466, 21.9426, 0, QDate(2024, 12, 21), "11:22:36", "15:29:38"},
    {"Tromso", 69.6496, -18.9560, -1, QDate(2024, 6, 21), "00:00:00", "23:59:00"},
    {"Tromso", 69.6496, -18.9560, -1, QDate(2024, 12, 21), "11:42:28", "11:42:28"},
    {"McMurdo", -77.8460, -166.6760, -12, QDate(2024, 12, 21), "00:00:00", "23:59:00"},
    {"Honolulu", 21.3069, 157.8583, 10, QDate(2024, 11, 3), "06:35:49", "17:53:50"},
};

SunRiseSunset at(const Place& p) {
    SunRiseSunset s;
    s.Latitude = p.latitude;
    s.Longitude = p.longitude;
    s.UTCOffsetHours = p.offset;
    return s;
}

int secondsApart(const QTime& a, const QTime& b) {
    const int d = std::abs(a.secsTo(b));
    return std::min(d, 86400 - d);
}

} // namespace

TEST(SunRiseSunset, AgreesWithTheReferenceTableWithinAMinute) {
    for (const Place& p : kPlaces) {
        const SunRiseSunset s = at(p);
        const QTime rise = QTime::fromString(QString::fromLatin1(p.sunrise), QStringLiteral("HH:mm:ss"));
        const QTime set = QTime::fromString(QString::fromLatin1(p.sunset), QStringLiteral("HH:mm:ss"));
        EXPECT_LE(secondsApart(s.GetSunrise(p.day), rise), 60)
            << p.name << " " << p.day.toString().toStdString() << " sunrise "
            << s.GetSunrise(p.day).toString().toStdString();
        EXPECT_LE(secondsApart(s.GetSunset(p.day), set), 60)
            << p.name << " " << p.day.toString().toStdString() << " sunset "
            << s.GetSunset(p.day).toString().toStdString();
    }
}

TEST(SunRiseSunset, PolarDayAndNightAnswerFixedTimes) {
    SunRiseSunset tromso = at(kPlaces[8]);
    EXPECT_EQ(tromso.GetSunrise(QDate(2024, 6, 21)), QTime(0, 0));
    EXPECT_EQ(tromso.GetSunset(QDate(2024, 6, 21)), QTime(23, 59));
    // Polar night: both at solar noon, the same time.
    EXPECT_EQ(tromso.GetSunrise(QDate(2024, 12, 21)), tromso.GetSunset(QDate(2024, 12, 21)));
}

TEST(SunRiseSunset, EveryDateOfAYearGetsAValidTimeAtEveryLatitude) {
    for (double lat : {-89.9, -66.0, -30.0, 0.0, 45.0, 66.5, 78.0, 89.9}) {
        SunRiseSunset s;
        s.Latitude = lat;
        s.Longitude = -100;
        s.UTCOffsetHours = -7;
        for (QDate d(2024, 1, 1); d.year() == 2024; d = d.addDays(1)) {
            const QTime rise = s.GetSunrise(d);
            const QTime set = s.GetSunset(d);
            ASSERT_TRUE(rise.isValid() && set.isValid()) << lat << " " << d.toString().toStdString();
        }
    }
}

TEST(SunRiseSunset, StandardTimeIsNeverShiftedForDaylightSaving) {
    // London on either side of the clock change answers GMT on both days: the
    // sunrise moves by about two minutes a day, never by an hour.
    SunRiseSunset london = at(kPlaces[0]);
    const QTime before = london.GetSunrise(QDate(2024, 3, 30));
    const QTime after = london.GetSunrise(QDate(2024, 3, 31));
    EXPECT_LT(std::abs(after.secsTo(before)), 5 * 60);
    EXPECT_EQ(before.hour(), 5);
}
