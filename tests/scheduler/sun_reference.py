#!/usr/bin/env python3
"""Reference sunrise and sunset times for the calculator's tests.

Worked independently of the station's code from NOAA's solar calculator
spreadsheet equations (Julian centuries, apparent longitude, obliquity
correction), each event found by iterating the sun's position at the event
itself.  Zenith 90.833 degrees.  Output: local standard time, "HH:MM:SS".
Signs: latitude north positive, longitude west positive, offset = hours to add
to local standard time to reach UTC.
"""
import math
from datetime import date

def julian_day(d, utc_minutes):
    a = (14 - d.month) // 12
    y = d.year + 4800 - a
    m = d.month + 12 * a - 3
    jdn = d.day + (153 * m + 2) // 5 + 365 * y + y // 4 - y // 100 + y // 400 - 32045
    return jdn - 0.5 + utc_minutes / 1440.0

def sun(jd):
    jc = (jd - 2451545.0) / 36525.0
    l0 = (280.46646 + jc * (36000.76983 + jc * 0.0003032)) % 360
    m = 357.52911 + jc * (35999.05029 - 0.0001537 * jc)
    e = 0.016708634 - jc * (0.000042037 + 0.0000001267 * jc)
    c = (math.sin(math.radians(m)) * (1.914602 - jc * (0.004817 + 0.000014 * jc))
         + math.sin(math.radians(2 * m)) * (0.019993 - 0.000101 * jc)
         + math.sin(math.radians(3 * m)) * 0.000289)
    true_long = l0 + c
    omega = 125.04 - 1934.136 * jc
    app_long = true_long - 0.00569 - 0.00478 * math.sin(math.radians(omega))
    mean_obliq = 23 + (26 + (21.448 - jc * (46.815 + jc * (0.00059 - jc * 0.001813))) / 60) / 60
    obliq = mean_obliq + 0.00256 * math.cos(math.radians(omega))
    decl = math.asin(math.sin(math.radians(obliq)) * math.sin(math.radians(app_long)))
    y = math.tan(math.radians(obliq / 2)) ** 2
    l0r, mr = math.radians(l0), math.radians(m)
    eqt = 4 * math.degrees(y * math.sin(2 * l0r) - 2 * e * math.sin(mr)
                           + 4 * e * y * math.sin(mr) * math.cos(2 * l0r)
                           - 0.5 * y * y * math.sin(4 * l0r) - 1.25 * e * e * math.sin(2 * mr))
    return decl, eqt

def event(d, lat, lon_west, offset, rise):
    utc = 720 + 4 * lon_west
    for _ in range(6):
        decl, eqt = sun(julian_day(d, utc))
        noon = 720 + 4 * lon_west - eqt
        cos_ha = (math.cos(math.radians(90.833)) / (math.cos(math.radians(lat)) * math.cos(decl))
                  - math.tan(math.radians(lat)) * math.tan(decl))
        if cos_ha < -1:
            return "00:00:00" if rise else "23:59:00"
        if cos_ha > 1:
            utc = noon
            break
        ha = 4 * math.degrees(math.acos(cos_ha))
        utc = noon - ha if rise else noon + ha
    local = (utc - offset * 60) % 1440
    s = int(local * 60)
    return "%02d:%02d:%02d" % (s // 3600, s // 60 % 60, s % 60)

CASES = [
    # name, lat, lon (west +), offset, date
    ("London", 51.5074, 0.1278, 0, date(2024, 6, 21)),
    ("London", 51.5074, 0.1278, 0, date(2024, 12, 21)),
    ("New York", 40.7128, 74.0060, 5, date(2024, 3, 20)),
    ("Sydney", -33.8688, -151.2093, -10, date(2024, 1, 15)),
    ("Singapore", 1.3521, -103.8198, -8, date(2024, 9, 1)),
    ("Quito", -0.1807, 78.4678, 5, date(2024, 2, 29)),
    ("Perth", -31.8, -115.95, -8, date(2024, 7, 1)),
    ("Reykjavik", 64.1466, 21.9426, 0, date(2024, 12, 21)),
    ("Tromso", 69.6496, -18.9560, -1, date(2024, 6, 21)),
    ("Tromso", 69.6496, -18.9560, -1, date(2024, 12, 21)),
    ("McMurdo", -77.846, -166.676, -12, date(2024, 12, 21)),
    ("Honolulu", 21.3069, 157.8583, 10, date(2024, 11, 3)),
]

if __name__ == "__main__":
    for name, lat, lon, off, d in CASES:
        print('{"%s", %.4f, %.4f, %g, QDate(%d, %d, %d), "%s", "%s"},'
              % (name, lat, lon, off, d.year, d.month, d.day,
                 event(d, lat, lon, off, True), event(d, lat, lon, off, False)))
