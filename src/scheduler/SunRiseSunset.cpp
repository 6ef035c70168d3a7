#include "scheduler/SunRiseSunset.h"

#include <QDate>
#include <QTime>
#include <cmath>
#include <numbers>

namespace {

constexpr double kPi = std::numbers::pi;
constexpr double kDeg = kPi / 180.0;
constexpr double kZenith = 90.833;

struct SunAngles {
    double eqTimeMinutes;
    double declination; // radians
};

double rad(double degrees) {
    return degrees * kDeg;
}

// The equation of time and the declination at the given UTC minute of the
// day, from the sun's mean longitude and anomaly in Julian centuries since
// J2000 (NOAA's solar calculator).
SunAngles sunAngles(const QDate& day, double utcMinute) {
    const double jd = double(day.toJulianDay()) - 0.5 + utcMinute / 1440.0;
    const double jc = (jd - 2451545.0) / 36525.0;
    const double l0 = std::fmod(280.46646 + jc * (36000.76983 + jc * 0.0003032), 360.0);
    const double m = 357.52911 + jc * (35999.05029 - 0.0001537 * jc);
    const double e = 0.016708634 - jc * (0.000042037 + 0.0000001267 * jc);
    const double centre = std::sin(rad(m)) * (1.914602 - jc * (0.004817 + 0.000014 * jc)) +
                          std::sin(rad(2 * m)) * (0.019993 - 0.000101 * jc) + std::sin(rad(3 * m)) * 0.000289;
    const double omega = 125.04 - 1934.136 * jc;
    const double apparent = l0 + centre - 0.00569 - 0.00478 * std::sin(rad(omega));
    const double meanObliquity =
        23.0 + (26.0 + (21.448 - jc * (46.815 + jc * (0.00059 - jc * 0.001813))) / 60.0) / 60.0;
    const double obliquity = meanObliquity + 0.00256 * std::cos(rad(omega));
    const double decl = std::asin(std::sin(rad(obliquity)) * std::sin(rad(apparent)));
    const double y = std::pow(std::tan(rad(obliquity / 2.0)), 2);
    const double eq = 4.0 / kDeg *
                      (y * std::sin(2 * rad(l0)) - 2 * e * std::sin(rad(m)) +
                       4 * e * y * std::sin(rad(m)) * std::cos(2 * rad(l0)) -
                       0.5 * y * y * std::sin(4 * rad(l0)) - 1.25 * e * e * std::sin(2 * rad(m)));
    return {eq, decl};
}

QTime fromMinutes(double minutes) {
    double m = std::fmod(minutes, 1440.0);
    if (m < 0)
        m += 1440.0;
    int secs = static_cast<int>(std::floor(m * 60.0));
    if (secs >= 86400)
        secs = 86399;
    return QTime(0, 0).addSecs(secs);
}

} // namespace

QTime SunRiseSunset::GetSunrise(const QDate& day) const {
    return eventTime(day, Event::Rise);
}

QTime SunRiseSunset::GetSunset(const QDate& day) const {
    return eventTime(day, Event::Set);
}

QTime SunRiseSunset::eventTime(const QDate& day, Event event) const {
    if (!day.isValid())
        return QTime(0, 0);
    const double lat = Latitude * kDeg;
    const double toLocal = -UTCOffsetHours * 60.0;
    // Solar noon in UTC minutes; the angles are taken first at noon, then again
    // at the event itself, which keeps high latitudes within the minute.
    double utc = 720.0 + 4.0 * Longitude;
    for (int pass = 0; pass < 2; ++pass) {
        const SunAngles a = sunAngles(day, utc);
        const double noon = 720.0 + 4.0 * Longitude - a.eqTimeMinutes;
        const double cosHa = std::cos(kZenith * kDeg) / (std::cos(lat) * std::cos(a.declination)) -
                             std::tan(lat) * std::tan(a.declination);
        if (cosHa < -1.0) // the sun stays up all day
            return event == Event::Rise ? QTime(0, 0) : QTime(23, 59);
        if (cosHa > 1.0) // the sun stays down all day
            return fromMinutes(noon + toLocal);
        const double haMinutes = 4.0 * std::acos(cosHa) / kDeg;
        utc = event == Event::Rise ? noon - haMinutes : noon + haMinutes;
    }
    return fromMinutes(utc + toLocal);
}
