#include "core/LocalNetwork.h"
#include "core/TimeZoneInfo.h"
#include "support/MessageRecorder.h"

#include <array>
#include <cmath>
#include <gtest/gtest.h>

namespace {

QDateTime at(int y, int mo, int d, int h = 0, int mi = 0) {
    return QDateTime(QDate(y, mo, d), QTime(h, mi), Qt::UTC);
}

TimeZoneInfo zone(const char* id) {
    const QTimeZone z{QByteArray(id)};
    EXPECT_TRUE(z.isValid()) << id;
    return TimeZoneInfo(z);
}

TEST(TimeZoneRules, WeekFiveIsTheLastSuchWeekdayOfTheMonth) {
    struct Case {
        int year, month, week, dayOfWeek;
        QDate want;
    };
    const Case cases[] = {
        {2024, 3, 5, 0, QDate(2024, 3, 31)}, // five Sundays: the fifth
        {2023, 2, 5, 0, QDate(2023, 2, 26)}, // four Sundays: First + 21
        {2024, 10, 1, 0, QDate(2024, 10, 6)}, {2024, 4, 1, 0, QDate(2024, 4, 7)},
        {2024, 9, 2, 1, QDate(2024, 9, 9)}, // second Monday; the month starts on a Sunday
        {2024, 6, 1, 6, QDate(2024, 6, 1)}, // a Saturday that is the first day
    };
    for (const Case& c : cases) {
        const QDateTime m = TimeZoneInfo::ruleMoment(c.year, {c.month, c.week, c.dayOfWeek, 2, 30});
        EXPECT_EQ(m.date(), c.want) << c.year << "-" << c.month;
        EXPECT_EQ(m.time(), QTime(2, 30));
    }
}

TEST(TimeZoneRules, RulesComeFromTheZonesOwnChanges) {
    TimeZoneInfo london = zone("Europe/London");
    const DaylightRule start = london.daylightRule(2024);
    EXPECT_EQ(start.month, 3);
    EXPECT_EQ(start.day, 5);
    EXPECT_EQ(start.dayOfWeek, 0);
    EXPECT_EQ(start.hour, 1);
    const DaylightRule end = london.standardRule(2024);
    EXPECT_EQ(end.month, 10);
    EXPECT_EQ(end.day, 5);
    EXPECT_EQ(end.hour, 2);
    london.GetDSTDates(2024);
    EXPECT_EQ(london.DaylightStart, at(2024, 3, 31, 1));
    EXPECT_EQ(london.DaylightEnd, at(2024, 10, 27, 2));

    // Dublin's zone data calls the winter hour the (negative) daylight shift;
    // its rules still read like London's.
    TimeZoneInfo dublin = zone("Europe/Dublin");
    for (int year : {2024, 2025}) {
        const DaylightRule s = dublin.daylightRule(year);
        const DaylightRule e = dublin.standardRule(year);
        EXPECT_EQ((std::array{s.month, s.day, s.dayOfWeek, s.hour}), (std::array{3, 5, 0, 1})) << year;
        EXPECT_EQ((std::array{e.month, e.day, e.dayOfWeek, e.hour}), (std::array{10, 5, 0, 2})) << year;
    }

    TimeZoneInfo sydney = zone("Australia/Sydney");
    sydney.GetDSTDates(2024);
    EXPECT_EQ(sydney.DaylightStart, at(2024, 10, 6, 2));
    EXPECT_EQ(sydney.DaylightEnd, at(2024, 4, 7, 3));
}

TEST(TimeZoneRules, DaylightSavingAnswersAndNextChange) {
    struct Case {
        const char* zone;
        QDateTime when;
        bool answer;
        QDateTime next;
    };
    const Case cases[] = {
        {"Europe/London", at(2024, 7, 1, 12), true, at(2024, 10, 27, 2)},
        {"Europe/London", at(2024, 12, 1, 12), false, at(2025, 3, 30, 1)},
        {"Europe/London", at(2024, 2, 1, 12), false, at(2024, 3, 31, 1)},
        {"Europe/London", at(2024, 3, 31, 1), false, at(2025, 3, 30, 1)}, // the exact start
        {"Europe/London", at(2024, 10, 27, 2), false, at(2025, 3, 30, 1)},
        {"Australia/Sydney", at(2024, 1, 15, 12), true, at(2024, 4, 7, 3)},
        {"Australia/Sydney", at(2024, 6, 15, 12), false, at(2024, 10, 6, 2)},
        {"Australia/Sydney", at(2024, 12, 15, 12), true, at(2025, 4, 6, 3)},
        // Winter time described as a negative shift: daylight saving is still summer.
        {"Europe/Dublin", at(2024, 1, 15, 12), false, at(2024, 3, 31, 1)},
        {"Europe/Dublin", at(2024, 7, 1, 12), true, at(2024, 10, 27, 2)},
        {"Europe/Dublin", at(2024, 11, 15, 12), false, at(2025, 3, 30, 1)},
        // A half-hour shift in the southern hemisphere.
        {"Australia/Lord_Howe", at(2024, 1, 15, 12), true, at(2024, 4, 7, 2)},
        {"Australia/Lord_Howe", at(2024, 7, 15, 12), false, at(2024, 10, 6, 2)},
        // Casablanca keeps +01 except for the hour back in Ramadan (in 2025
        // from 23 February to 6 April): the +01 months are its daylight saving.
        {"Africa/Casablanca", at(2025, 1, 15, 12), true, at(2025, 2, 23, 3)},
        {"Africa/Casablanca", at(2025, 3, 10, 12), false, at(2025, 4, 6, 2)},
        {"Africa/Casablanca", at(2025, 7, 15, 12), true, at(2026, 2, 15, 3)},
    };
    for (const Case& c : cases) {
        TimeZoneInfo tz = zone(c.zone);
        EXPECT_EQ(tz.IsDaylightSaving(c.when), c.answer) << c.zone << " " << c.when.toString().toStdString();
        EXPECT_EQ(tz.NextDaylightChange, c.next) << c.zone << " " << c.when.toString().toStdString();
    }
}

TEST(TimeZoneRules, ZoneWithoutDaylightSaving) {
    TimeZoneInfo perth = zone("Australia/Perth");
    EXPECT_FALSE(perth.observesDaylightSaving());
    EXPECT_EQ(perth.daylightRule(2024).month, 0);
    perth.GetDSTDates(2024);
    EXPECT_EQ(perth.DaylightStart, perth.DaylightEnd);
    for (int month : {1, 6, 12})
        EXPECT_TRUE(perth.IsDaylightSaving(at(2024, month, 10))) << month;
    EXPECT_EQ(perth.GetDaylightBias(), 0);
    EXPECT_EQ(perth.daylightName(), QStringLiteral("Not set to use Daylight Savings"));
}

TEST(TimeZoneOffsets, BiasInHoursAndDaylightBias) {
    struct Case {
        const char* zone;
        double hours;
        int daylightBias;
    };
    // The standard offset is the winter (smaller) one, whichever of its two
    // offsets the zone data calls standard.
    const Case cases[] = {{"Europe/London", 0.0, -60},     {"Australia/Sydney", -10.0, -60},
                          {"Australia/Perth", -8.0, 0},    {"Asia/Kolkata", -5.5, 0},
                          {"America/St_Johns", 3.5, -60},  {"Europe/Dublin", 0.0, -60},
                          {"Africa/Casablanca", 0.0, -60}, {"Australia/Lord_Howe", -10.5, -30}};
    // Taken at fixed moments of a past year, in winter and in summer, so
    // that later changes of a zone's rules do not change the answers.
    for (const Case& c : cases) {
        const TimeZoneInfo tz = zone(c.zone);
        for (const QDateTime& when : {at(2025, 1, 15, 12), at(2025, 7, 15, 12)}) {
            const std::string label = std::string(c.zone) + " " + when.toString().toStdString();
            EXPECT_DOUBLE_EQ(tz.GetUTCOffsetHours(when), c.hours) << label;
            EXPECT_FALSE(std::signbit(tz.GetUTCOffsetHours(when)) && c.hours == 0)
                << label << " negative zero";
            EXPECT_EQ(tz.GetDaylightBias(when), c.daylightBias) << label;
            EXPECT_EQ(tz.observesDaylightSaving(when), c.daylightBias != 0) << label;
        }
    }
}

TEST(TimeZoneOffsets, TheNameInForceFollowsTheClocks) {
    struct Case {
        const char* zone;
        QDateTime when;
        bool daylight;
    };
    const Case cases[] = {
        {"Europe/London", at(2025, 1, 15, 12), false},     {"Europe/London", at(2025, 7, 15, 12), true},
        {"Europe/Dublin", at(2025, 1, 15, 12), false},     {"Europe/Dublin", at(2025, 7, 15, 12), true},
        {"Africa/Casablanca", at(2025, 3, 10, 12), false}, {"Africa/Casablanca", at(2025, 7, 15, 12), true},
    };
    for (const Case& c : cases) {
        const TimeZoneInfo tz = zone(c.zone);
        EXPECT_EQ(tz.daylightName(c.when),
                  tz.zone().displayName(c.daylight ? QTimeZone::DaylightTime : QTimeZone::StandardTime))
            << c.zone << " " << c.when.toString().toStdString();
    }
}

// Casablanca's Ramadan hour moves by about eleven days a year and is only
// foreseen by the zone data installed: whatever it says for this year and the
// next, the +01 months are daylight saving and the Ramadan weeks are not.
TEST(TimeZoneRules, CasablancaFollowsTheInstalledZoneData) {
    TimeZoneInfo tz = zone("Africa/Casablanca");
    const QTimeZone& z = tz.zone();
    const int thisYear = QDate::currentDate().year();
    for (int year = thisYear; year <= thisYear + 1; ++year) {
        const QDateTime from(QDate(year, 1, 1), QTime(0, 0), Qt::UTC);
        const QList<QTimeZone::OffsetData> changes = z.transitions(from, from.addYears(1).addSecs(-1));
        // One hour back and one forward inside the year is the case the
        // yearly rules describe; years with none or more are not.
        if (changes.size() != 2)
            continue;
        const int larger = qMax(changes[0].offsetFromUtc, changes[1].offsetFromUtc);
        const int smaller = qMin(changes[0].offsetFromUtc, changes[1].offsetFromUtc);
        EXPECT_DOUBLE_EQ(tz.GetUTCOffsetHours(changes[0].atUtc), -smaller / 3600.0) << year;
        EXPECT_EQ(tz.GetDaylightBias(changes[0].atUtc), -(larger - smaller) / 60) << year;
        // The middle of each of the three stretches of the year.
        const QDateTime bounds[] = {from, changes[0].atUtc, changes[1].atUtc, from.addYears(1)};
        for (int i = 0; i < 3; ++i) {
            const QDateTime middleUtc = bounds[i].addSecs(bounds[i].secsTo(bounds[i + 1]) / 2);
            const QDateTime local = middleUtc.toTimeZone(z);
            const QDateTime wall(local.date(), local.time(), Qt::UTC);
            EXPECT_EQ(tz.IsDaylightSaving(wall), z.offsetFromUtc(middleUtc) == larger)
                << year << " " << wall.toString().toStdString();
        }
    }
}

TEST(TimeZoneOffsets, TheMachinesOwnZoneAgreesWithTheSystem) {
    TimeZoneInfo tz;
    const QTimeZone system = QTimeZone::systemTimeZone();
    EXPECT_EQ(tz.zone(), system);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    if (!tz.observesDaylightSaving()) {
        EXPECT_DOUBLE_EQ(tz.GetUTCOffsetHours() + 0.0, -system.standardTimeOffset(now) / 3600.0 + 0.0);
        return;
    }
    // Daylight saving is the time of the larger offset, the offset the smaller.
    int offsets[2];
    for (int month : {1, 7}) {
        const QDateTime noon(QDate(now.date().year(), month, 15), QTime(12, 0), system);
        offsets[month / 7] = system.offsetFromUtc(noon);
        const QDateTime wall(noon.date(), noon.time(), Qt::UTC);
        EXPECT_EQ(tz.IsDaylightSaving(wall), system.offsetFromUtc(noon) > -tz.GetUTCOffsetHours() * 3600)
            << month;
    }
    // (Both can be the larger one, as in Casablanca, whose smaller comes in Ramadan.)
    EXPECT_LE(-tz.GetUTCOffsetHours() * 3600, qMin(offsets[0], offsets[1]));
}

TEST(LocalAddresses, LocalhostResolvesAndNothingGivesNothing) {
    EXPECT_TRUE(
        LocalNetwork::GetAllIPAddresses(QStringLiteral("localhost")).contains(QStringLiteral("127.0.0.1")));
    EXPECT_TRUE(LocalNetwork::GetAllIPAddresses(QString()).isEmpty());
    // A name no resolver knows (the reserved .invalid domain) is no fault: nothing, and no message.
    MessageRecorder messages;
    EXPECT_TRUE(LocalNetwork::GetAllIPAddresses(QStringLiteral("no-such-host.invalid")).isEmpty());
    EXPECT_TRUE(messages.shown().isEmpty());
    EXPECT_FALSE(LocalNetwork::localHostName().isEmpty());
    EXPECT_FALSE(LocalNetwork::LocalIP().isEmpty());
}

} // namespace
