#include "core/LocalNetwork.h"
#include "core/TimeZoneInfo.h"
#include "support/MessageRecorder.h"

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
    const Case cases[] = {{"Europe/London", 0.0, -60},
                          {"Australia/Sydney", -10.0, -60},
                          {"Australia/Perth", -8.0, 0},
                          {"Asia/Kolkata", -5.5, 0},
                          {"America/St_Johns", 3.5, -60}};
    for (const Case& c : cases) {
        const TimeZoneInfo tz = zone(c.zone);
        EXPECT_DOUBLE_EQ(tz.GetUTCOffsetHours(), c.hours) << c.zone;
        if (c.hours == 0) {
            EXPECT_FALSE(std::signbit(tz.GetUTCOffsetHours())) << c.zone << " no negative zero";
        }
        EXPECT_EQ(tz.GetDaylightBias(), c.daylightBias) << c.zone;
    }
}

TEST(TimeZoneOffsets, TheMachinesOwnZoneAgreesWithTheSystem) {
    TimeZoneInfo tz;
    const QTimeZone system = QTimeZone::systemTimeZone();
    EXPECT_EQ(tz.zone(), system);
    const QDateTime now = QDateTime::currentDateTimeUtc();
    EXPECT_DOUBLE_EQ(tz.GetUTCOffsetHours() + 0.0, -system.standardTimeOffset(now) / 3600.0 + 0.0);
    if (!tz.observesDaylightSaving())
        return;
    for (int month : {1, 7}) {
        const QDateTime noon(QDate(now.date().year(), month, 15), QTime(12, 0), system);
        const QDateTime wall(noon.date(), noon.time(), Qt::UTC);
        EXPECT_EQ(tz.IsDaylightSaving(wall), system.isDaylightTime(noon)) << month;
    }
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
