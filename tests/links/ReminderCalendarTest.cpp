#include "links/ReminderCalendar.h"
#include "support/ThreadCpu.h"

#include <QDateTime>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <memory>

namespace {

// One event repeating by `rule` from `dtstart`, its alarm due at each start.
std::shared_ptr<ReminderCalendar> calendarOf(const char* rule, const char* dtstart) {
    return ReminderCalendar::parse(
        QByteArray("BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:u\r\nSUMMARY:s\r\nDTSTART:") + dtstart +
        "\r\nRRULE:" + rule +
        "\r\nBEGIN:VALARM\r\nTRIGGER:PT0S\r\nEND:VALARM\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
}

QDateTime utc(const char* text) {
    QDateTime t = QDateTime::fromString(QString::fromLatin1(text), QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
    t.setTimeZone(QTimeZone::utc());
    return t;
}

} // namespace

// Inside one call for the next occurrence libical steps day by day, or month
// by month, until it meets one: up to the year 2582 (or 20000), a second or
// more, for a rule that never matches. A rule of a day or longer is followed
// within a check's bound, or left out when the calendar is read; the seldom
// ones that are followed still give their occurrences.
TEST(ReminderCalendarTest, RulesOfADayOrLongerThatSeldomOrNeverMatchKeepTheCheckBounded) {
    struct Case {
        const char* rule;
        const char* dtstart;
        bool kept;
        const char* next; // the first occurrence after the checks below
    };
    const Case cases[] = {
        // Never, and followed only as far as each check looks.
        {"FREQ=DAILY;BYMONTH=2;BYMONTHDAY=30", "20200101T090000Z", true, nullptr},
        {"FREQ=DAILY;INTERVAL=7;BYDAY=TU", "20200102T090000Z", true, nullptr},
        // Never, and left out.
        {"FREQ=DAILY;BYMONTH=2;BYMONTHDAY=30;COUNT=3", "20200101T090000Z", false, nullptr},
        {"FREQ=HOURLY;BYMONTH=2;BYMONTHDAY=30;COUNT=5", "20200101T090000Z", false, nullptr},
        {"FREQ=MONTHLY;BYMONTH=2;BYMONTHDAY=30", "20200101T090000Z", false, nullptr},
        {"FREQ=MONTHLY;BYDAY=6FR", "20200101T090000Z", false, nullptr},
        {"FREQ=MONTHLY;BYMONTHDAY=1,2;BYSETPOS=3", "20200101T090000Z", false, nullptr},
        {"FREQ=MONTHLY;BYMONTH=4", "20200131T090000Z", false, nullptr}, // the 31st, from the start
        {"FREQ=YEARLY;BYMONTH=4;BYMONTHDAY=31", "20200101T090000Z", false, nullptr},
        {"FREQ=YEARLY;BYMONTHDAY=31", "20200401T090000Z", false, nullptr}, // April, from the start
        {"FREQ=YEARLY;INTERVAL=4;BYMONTH=2;BYMONTHDAY=29", "20210101T090000Z", false, nullptr},
        // Seldom, and followed.
        {"FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=29", "20200229T090000Z", true, "20280229T090000Z"},
        {"FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=29;BYDAY=MO", "20200101T090000Z", true, "20440229T090000Z"},
        {"FREQ=MONTHLY;BYDAY=5FR", "20200101T090000Z", true, "20270129T090000Z"},
        {"FREQ=MONTHLY;BYMONTHDAY=13;BYDAY=FR", "20200101T090000Z", true, "20270813T090000Z"},
        {"FREQ=MONTHLY;BYMONTHDAY=31", "20200131T090000Z", true, "20261231T090000Z"},
    };
    const QDateTime now(QDate(2026, 12, 14), QTime(9, 0), QTimeZone::utc());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.rule) + " from " + c.dtstart);
        const std::shared_ptr<ReminderCalendar> cal = calendarOf(c.rule, c.dtstart);
        ASSERT_TRUE(cal);
        EXPECT_EQ(cal->eventCount(), c.kept ? 1 : 0);
        EXPECT_EQ(cal->skippedEvents(), c.kept ? 0 : 1);

        // The late span a check looks at first, and a whole day.
        const qint64 cpu = threadCpuMs();
        const ReminderCalendar::Due late = cal->due(now.addSecs(-900), now);
        const ReminderCalendar::Due day = cal->due(now.addDays(-1), now);
        EXPECT_LT(threadCpuMs() - cpu, 50);
        EXPECT_TRUE(late.reminders.isEmpty());
        EXPECT_TRUE(day.reminders.isEmpty());
        EXPECT_FALSE(late.exhausted || day.exhausted);
        if (c.next) {
            const QDateTime next = utc(c.next);
            const ReminderCalendar::Due due = cal->due(next.addSecs(-60), next.addSecs(60));
            ASSERT_EQ(due.reminders.size(), 1);
            EXPECT_EQ(due.reminders.first().due, next);
        }
    }
}

// However costly its rules, a check does no more than its bound of work,
// and no event more than its share, so a costly rule does not keep the
// others from their turn: they are reached at a later check, from where
// they got to.
TEST(ReminderCalendarTest, ACheckDoesNoMoreThanItsBoundAndNoEventMoreThanItsShare) {
    // Every second of every minute: started again at the hour, late in the
    // hour it walks thousands of seconds.
    QByteArray minutes;
    for (int m = 0; m < 60; ++m)
        minutes += (m ? "," : "") + QByteArray::number(m);
    QByteArray text = "BEGIN:VCALENDAR\r\n";
    auto add = [&](const QByteArray& uid, const QByteArray& rule) {
        text += "BEGIN:VEVENT\r\nUID:" + uid + "\r\nSUMMARY:s\r\nDTSTART:20261201T000000Z\r\nRRULE:" + rule +
                "\r\nBEGIN:VALARM\r\nTRIGGER:PT0S\r\nEND:VALARM\r\nEND:VEVENT\r\n";
    };
    const int busy =
        3 * ReminderCalendar::kMaxOccurrencesPerCheck / ReminderCalendar::kMaxOccurrencesPerEvent;
    for (int i = 0; i < busy; ++i)
        add("busy" + QByteArray::number(i), "FREQ=SECONDLY;BYMINUTE=" + minutes);
    add("daily", "FREQ=DAILY;BYHOUR=9;BYMINUTE=49");
    text += "END:VCALENDAR\r\n";
    const std::shared_ptr<ReminderCalendar> cal = ReminderCalendar::parse(text);
    ASSERT_TRUE(cal);
    ASSERT_EQ(cal->eventCount(), busy + 1);

    const QDateTime start(QDate(2026, 12, 14), QTime(9, 50), QTimeZone::utc());
    ReminderCalendar::Progress progress;
    QStringList daily;
    int checks = 0;
    for (QDateTime to = start; checks < 2 * busy && daily.isEmpty(); to = to.addSecs(5), ++checks) {
        const qint64 cpu = threadCpuMs();
        const ReminderCalendar::Due due =
            cal->due(start.addSecs(-900), to, ReminderCalendar::kMaxOccurrencesPerCheck, &progress);
        EXPECT_LT(threadCpuMs() - cpu, 100);
        EXPECT_TRUE(due.exhausted);
        // Past the bound by at most what one step of libical costs.
        EXPECT_LE(due.spent, ReminderCalendar::kMaxOccurrencesPerCheck + ReminderRules::kIteratorUnits);
        for (const ReminderItem& r : due.reminders) {
            EXPECT_EQ(r.uid, QStringLiteral("daily"));
            daily << r.trigger;
        }
    }
    // Reached after the busy events' turns, each check going on at least
    // one of them, with its alarm of 09:49, which the later checks' own
    // spans no longer held.
    EXPECT_EQ(daily, QStringList({QStringLiteral("2026-12-14T09:49:00Z")}));
    EXPECT_GT(checks, 1);
    EXPECT_LE(checks, busy + 1);
}

// Reading follows rules with a COUNT to their end at most so far in all:
// past it the rules that need following are left out.
TEST(ReminderCalendarTest, ReadingFollowsCountsOnlySoFarInAll) {
    // Each walked day by day from its start over ten Januaries: between 3000
    // and 4000 steps and occurrences.
    QByteArray text = "BEGIN:VCALENDAR\r\n";
    const int events = int(ReminderCalendar::kMaxOccurrencesPerRead / 3000) + 5;
    for (int i = 0; i < events; ++i)
        text += "BEGIN:VEVENT\r\nUID:c" + QByteArray::number(i) +
                "\r\nSUMMARY:s\r\nDTSTART:20000101T090000Z\r\nRRULE:FREQ=DAILY;BYMONTH=1;COUNT=300\r\n"
                "BEGIN:VALARM\r\nTRIGGER:PT0S\r\nEND:VALARM\r\nEND:VEVENT\r\n";
    text += "END:VCALENDAR\r\n";
    const std::shared_ptr<ReminderCalendar> cal = ReminderCalendar::parse(text);
    ASSERT_TRUE(cal);
    EXPECT_EQ(cal->eventCount() + cal->skippedEvents(), events);
    EXPECT_GE(cal->eventCount(), ReminderCalendar::kMaxOccurrencesPerRead / 4000);
    EXPECT_LE(cal->eventCount(), ReminderCalendar::kMaxOccurrencesPerRead / 3000);
    // Those followed end with their count: the 300th is 10 January 2009.
    const QDateTime last(QDate(2009, 1, 10), QTime(9, 0), QTimeZone::utc());
    EXPECT_EQ(cal->due(last.addSecs(-60), last).reminders.size(), cal->eventCount());
    EXPECT_TRUE(cal->due(last.addDays(355), last.addDays(365)).reminders.isEmpty());
}
