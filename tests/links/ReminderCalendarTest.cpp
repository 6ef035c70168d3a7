#include "links/ReminderCalendar.h"
#include "SmsPrinters.h"
#include "links/ReminderSchedule.h"
#include "support/ThreadCpu.h"

#include <QDateTime>
#include <QSet>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <memory>
#include <vector>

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

// However costly its rules, a check does no more than its bound of work, and
// no event more than its share at a time: the events it did not reach are
// moved on by the next checks, from where they got to. What falls due is run
// all the same: an alarm that fell due waits for no event's turn.
TEST(ReminderCalendarTest, ACheckDoesNoMoreThanItsBoundAndWhatFellDueRunsAllTheSame) {
    // Every second but the last minute of each hour: libical starts it again
    // at the hour, so late in the hour one look walks thousands of seconds.
    QByteArray minutes;
    for (int m = 0; m < 59; ++m)
        minutes += (m ? "," : "") + QByteArray::number(m);
    QByteArray text = "BEGIN:VCALENDAR\r\n";
    auto add = [&](const QByteArray& uid, const QByteArray& start, const QByteArray& rule) {
        text += "BEGIN:VEVENT\r\nUID:" + uid + "\r\nSUMMARY:s\r\nDTSTART:" + start + "\r\nRRULE:" + rule +
                "\r\nBEGIN:VALARM\r\nTRIGGER:PT0S\r\nEND:VALARM\r\nEND:VEVENT\r\n";
    };
    constexpr int kBusy = 12;
    for (int i = 0; i < kBusy; ++i)
        add("busy" + QByteArray::number(i), "20261201T000000Z", "FREQ=SECONDLY;BYMINUTE=" + minutes);
    add("daily", "20261201T095200Z", "FREQ=DAILY;BYHOUR=9;BYMINUTE=52");
    text += "END:VCALENDAR\r\n";
    const std::shared_ptr<ReminderCalendar> cal = ReminderCalendar::parse(text);
    ASSERT_TRUE(cal);
    ASSERT_EQ(cal->eventCount(), kBusy + 1);

    // A check's work is enough for a couple of looks late in the hour.
    constexpr qint64 kBudget = 10000;
    const QDateTime start(QDate(2026, 12, 14), QTime(9, 50), QTimeZone::utc());
    ReminderSchedule schedule(cal, start.addSecs(-900), ReminderCalendar::kMaxOccurrencesPerRead);
    QSet<QString> served;
    QStringList daily;
    int behind = 0;
    for (QDateTime now = start; now <= start.addSecs(180); now = now.addSecs(5)) {
        SCOPED_TRACE(now.toString(Qt::ISODate).toStdString());
        const qint64 cpu = threadCpuMs();
        const ReminderSchedule::Result r = schedule.check(now, now.addSecs(-900), 1000, kBudget);
        EXPECT_LT(threadCpuMs() - cpu, 200);
        // Past the bound by at most one step of libical.
        EXPECT_LE(r.spent, kBudget + ReminderRules::kIteratorUnits);
        behind += r.behind > 0 ? 1 : 0;
        for (const ReminderItem& rem : r.reminders) {
            served << rem.uid;
            if (rem.uid == QLatin1String("daily"))
                daily << rem.trigger + QLatin1Char('@') + now.toUTC().toString(Qt::ISODate);
        }
    }
    // The work bound was reached, and every busy event still had its turns.
    EXPECT_GT(behind, 3);
    EXPECT_EQ(served.size(), kBusy + 1);
    // The daily alarm ran at the first check at or after 09:52.
    EXPECT_EQ(daily, QStringList({QStringLiteral("2026-12-14T09:52:00Z@2026-12-14T09:52:00Z")}));
}

// When more is due than a check runs, the events that needed nothing for
// longest before their alarm go first (served or due least recently) and,
// among those, the newest alarm: an event that fires rarely is not starved
// by frequent ones, and what is due now does not wait behind what is stale. A
// newer alarm of an event takes the place of its older one, and what waits
// too long is dropped; both are counted.
TEST(ReminderCalendarTest, AFullCheckServesRareEventsAndNewAlarmsFirstAndCountsWhatItLeavesOut) {
    QByteArray text = "BEGIN:VCALENDAR\r\n";
    auto add = [&](const QByteArray& uid, const QByteArray& start, const QByteArray& rule) {
        text += "BEGIN:VEVENT\r\nUID:" + uid + "\r\nSUMMARY:s\r\nDTSTART:" + start +
                (rule.isEmpty() ? QByteArray() : "\r\nRRULE:" + rule) +
                "\r\nBEGIN:VALARM\r\nTRIGGER:PT0S\r\nEND:VALARM\r\nEND:VEVENT\r\n";
    };
    // Three events every second, six stale one-offs due between 08:47 and
    // 08:57, and one due at 09:00:20.
    for (int i = 0; i < 3; ++i)
        add("second" + QByteArray::number(i), "20261214T085900Z", "FREQ=SECONDLY");
    for (int i = 0; i < 6; ++i)
        add("stale" + QByteArray::number(i), "20261214T08" + QByteArray::number(47 + 2 * i) + "00Z", {});
    add("now", "20261214T090020Z", {});
    text += "END:VCALENDAR\r\n";
    const std::shared_ptr<ReminderCalendar> cal = ReminderCalendar::parse(text);
    ASSERT_TRUE(cal);

    const QDateTime t0(QDate(2026, 12, 14), QTime(9, 0), QTimeZone::utc());
    ReminderSchedule schedule(cal, t0.addSecs(-900), ReminderCalendar::kMaxOccurrencesPerCheck);
    auto check = [&](int secs, int max) {
        return schedule.check(t0.addSecs(secs), t0.addSecs(secs - 900), max,
                              ReminderCalendar::kMaxOccurrencesPerCheck);
    };
    auto uids = [](const ReminderSchedule::Result& r) {
        QStringList out;
        for (const ReminderItem& i : r.reminders)
            out << i.uid;
        out.sort();
        return out;
    };
    // 09:00, two of nine: the one-offs, which never fell due before, go
    // before the secondly events, newest first. Each secondly event's
    // alarm of 09:00 replaced its sixty older ones.
    ReminderSchedule::Result r = check(0, 2);
    EXPECT_EQ(uids(r), QStringList({"stale4", "stale5"}));
    EXPECT_EQ(r.replaced, 3 * 60);
    EXPECT_EQ(r.late, 0);
    EXPECT_EQ(r.waiting, 7);
    // Five seconds on, five more alarms of each secondly event replace the
    // one waiting.
    r = check(5, 2);
    EXPECT_EQ(uids(r), QStringList({"stale2", "stale3"}));
    EXPECT_EQ(r.replaced, 3 * 5);
    // The one-off due now goes before the stale ones.
    r = check(20, 2);
    EXPECT_EQ(uids(r), QStringList({"now", "stale1"}));
    EXPECT_EQ(r.late, 0);
    // At 09:04:10 the one-off of 08:47 has waited more than fifteen minutes:
    // dropped and counted. The secondly events have their turn.
    r = check(250, 2);
    EXPECT_EQ(r.late, 1);
    EXPECT_EQ(uids(r), QStringList({"second0", "second1"}));
    EXPECT_EQ(r.waiting, 1);
    r = check(255, 10);
    EXPECT_EQ(uids(r), QStringList({"second0", "second1", "second2"}));
    EXPECT_EQ(r.waiting, 0);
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

// An event in a zone with daylight saving: its alarms follow its own clock
// through the hour the clock goes back (a time in it is the first of the two)
// and the day it skips an hour (a time in the skipped hour keeps the offset
// from before), each once, in order.
TEST(ReminderCalendarTest, AlarmsFollowTheEventsClockAcrossDaylightSavingChanges) {
    struct Case {
        const char* start; // in New York
        const char* rule;
        const char* from; // UTC
        const char* to;
        std::vector<const char*> expected;
    };
    const Case cases[] = {
        {"20261031T233000",
         "FREQ=HOURLY",
         "20261101T030000Z",
         "20261101T100000Z",
         {"2026-11-01T03:30:00Z", "2026-11-01T04:30:00Z", "2026-11-01T05:30:00Z", "2026-11-01T07:30:00Z",
          "2026-11-01T08:30:00Z", "2026-11-01T09:30:00Z"}},
        {"20270312T023000",
         "FREQ=DAILY",
         "20270313T040000Z",
         "20270315T090000Z",
         {"2027-03-13T07:30:00Z", "2027-03-14T07:30:00Z", "2027-03-15T06:30:00Z"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rule);
        const std::shared_ptr<ReminderCalendar> cal = ReminderCalendar::parse(
            QByteArray(
                "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:u\r\nSUMMARY:s\r\nDTSTART;TZID=America/New_York:") +
            c.start + "\r\nRRULE:" + c.rule +
            "\r\nBEGIN:VALARM\r\nTRIGGER:PT0S\r\nEND:VALARM\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n");
        ASSERT_TRUE(cal);
        const QDateTime from = utc(c.from), to = utc(c.to);
        ReminderSchedule schedule(cal, from, ReminderCalendar::kMaxOccurrencesPerRead);
        QStringList got;
        for (QDateTime now = from.addSecs(60); now <= to; now = now.addSecs(60)) {
            const ReminderSchedule::Result r =
                schedule.check(now, now.addSecs(-900), 10, ReminderCalendar::kMaxOccurrencesPerCheck);
            EXPECT_EQ(r.replaced + r.late, 0);
            for (const ReminderItem& i : r.reminders) {
                EXPECT_GT(i.due, now.addSecs(-60));
                EXPECT_LE(i.due, now);
                got << i.trigger;
            }
        }
        QStringList expected;
        for (const char* e : c.expected)
            expected << QString::fromLatin1(e);
        EXPECT_EQ(got, expected);
    }
}
