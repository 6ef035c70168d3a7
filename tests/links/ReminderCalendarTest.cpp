#include "links/ReminderCalendar.h"
#include "HeapPeak.h"
#include "SmsPrinters.h"
#include "links/ReminderSchedule.h"
#include "support/PeakMemory.h"
#include "support/ThreadCpu.h"

#include <QDateTime>
#include <QSet>
#include <QTimeZone>
#include <cstdio>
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

namespace {

// A calendar of the events given, each with an alarm at its start unless it
// brings its own.
std::shared_ptr<ReminderCalendar> calendarOfEvents(const QList<QByteArray>& events) {
    QByteArray text = "BEGIN:VCALENDAR\r\n";
    for (const QByteArray& e : events)
        text += "BEGIN:VEVENT\r\nUID:u\r\n" + e +
                (e.contains("BEGIN:VALARM") ? QByteArray()
                                            : QByteArray("BEGIN:VALARM\r\nTRIGGER:PT0S\r\nEND:VALARM\r\n")) +
                "END:VEVENT\r\n";
    return ReminderCalendar::parse(text + "END:VCALENDAR\r\n");
}

// Every reminder from `from` to `to`, checked every ten minutes, as
// "subject@trigger"; none may be left out.
QStringList remindersOf(const std::shared_ptr<ReminderCalendar>& cal, const QDateTime& from,
                        const QDateTime& to) {
    ReminderSchedule schedule(cal, from, ReminderCalendar::kMaxOccurrencesPerRead);
    QStringList got;
    for (QDateTime now = from.addSecs(600); now <= to; now = now.addSecs(600)) {
        const ReminderSchedule::Result r =
            schedule.check(now, now.addSecs(-900), 100, ReminderCalendar::kMaxOccurrencesPerCheck);
        EXPECT_EQ(r.replaced + r.late, 0) << now.toString(Qt::ISODate).toStdString();
        for (const ReminderItem& i : r.reminders)
            got << i.subject + QLatin1Char('@') + i.trigger;
    }
    return got;
}

QString at(const char* subject, const QDateTime& t) {
    return QLatin1String(subject) + QLatin1Char('@') + t.toUTC().toString(Qt::ISODate);
}

// The station's own midnight of a date, where an all-day occurrence begins.
QDateTime midnight(int y, int m, int d) {
    return QDateTime(QDate(y, m, d), QTime(0, 0));
}

} // namespace

// A series moved from one occurrence on (RANGE=THISANDFUTURE) moves every
// later occurrence as that one moved, on the series' own clock, with what
// the moved one changes (subject, alarm, end), and none stays at its old
// time. Cuts apply in the order of the occurrences they name, wherever they
// stand in the file, and a single occurrence moved after a cut starts from
// what the cut made of it.
TEST(ReminderCalendarTest, ASeriesMovedFromOneOccurrenceOnMovesEveryLaterOne) {
    const QDateTime d10(QDate(2026, 12, 10), QTime(9, 0), QTimeZone::utc());
    auto day = [&](int d, int h, int m = 0, int s = 0) {
        return QDateTime(QDate(2026, 12, d), QTime(h, m, s), QTimeZone::utc());
    };
    struct Case {
        const char* name;
        QList<QByteArray> events;
        QDateTime from, to;
        QStringList expected;
    };
    const QByteArray daily = "SUMMARY:A\r\nDTSTART:20261210T090000Z\r\nRRULE:FREQ=DAILY\r\n";
    const QList<Case> cases = {
        {"moved 20 s later from yesterday on",
         {daily, "RECURRENCE-ID;RANGE=THISANDFUTURE:20261213T090000Z\r\nDTSTART:20261213T090020Z\r\n"},
         day(12, 0),
         day(16, 0),
         {at("A", day(12, 9)), at("A", day(13, 9, 0, 20)), at("A", day(14, 9, 0, 20)),
          at("A", day(15, 9, 0, 20))}},
        {"with a subject and an alarm of its own",
         {daily, "RECURRENCE-ID;RANGE=THISANDFUTURE:20261213T090000Z\r\nDTSTART:20261213T093000Z\r\n"
                 "SUMMARY:B\r\nBEGIN:VALARM\r\nTRIGGER:-PT5M\r\nEND:VALARM\r\n"},
         day(12, 0),
         day(15, 0),
         {at("A", day(12, 9)), at("B", day(13, 9, 25)), at("B", day(14, 9, 25))}},
        {"cancelled from an occurrence on",
         {daily, "RECURRENCE-ID;RANGE=THISANDFUTURE:20261213T090000Z\r\nDTSTART:20261213T090000Z\r\n"
                 "STATUS:CANCELLED\r\n"},
         day(11, 0),
         day(16, 0),
         {at("A", day(11, 9)), at("A", day(12, 9))}},
        {"a later cut listed first, taking the subject of the one before it",
         {"RECURRENCE-ID;RANGE=THISANDFUTURE:20261214T090000Z\r\nDTSTART:20261214T100000Z\r\n",
          "RECURRENCE-ID;RANGE=THISANDFUTURE:20261212T090000Z\r\nDTSTART:20261212T093000Z\r\nSUMMARY:B\r\n",
          daily},
         day(11, 0),
         day(16, 0),
         {at("A", day(11, 9)), at("B", day(12, 9, 30)), at("B", day(13, 9, 30)), at("B", day(14, 10)),
          at("B", day(15, 10))}},
        {"a single occurrence moved after a cut",
         {"RECURRENCE-ID:20261213T090000Z\r\nDTSTART:20261213T113000Z\r\n",
          "RECURRENCE-ID;RANGE=THISANDFUTURE:20261212T090000Z\r\nDTSTART:20261212T093000Z\r\nSUMMARY:B\r\n",
          daily},
         day(11, 0),
         day(15, 0),
         {at("A", day(11, 9)), at("B", day(12, 9, 30)), at("B", day(13, 11, 30)), at("B", day(14, 9, 30))}},
        {"a counted series keeps its count",
         {"SUMMARY:A\r\nDTSTART:20261210T090000Z\r\nRRULE:FREQ=DAILY;COUNT=5\r\n",
          "RECURRENCE-ID;RANGE=THISANDFUTURE:20261212T090000Z\r\nDTSTART:20261212T100000Z\r\n"},
         day(9, 0),
         day(17, 0),
         {at("A", d10), at("A", day(11, 9)), at("A", day(12, 10)), at("A", day(13, 10)),
          at("A", day(14, 10))}},
        {"added dates",
         {"SUMMARY:A\r\nDTSTART:20261210T090000Z\r\nRDATE:20261212T090000Z,20261214T090000Z\r\n",
          "RECURRENCE-ID;RANGE=THISANDFUTURE:20261212T090000Z\r\nDTSTART:20261212T094500Z\r\n"},
         day(9, 0),
         day(16, 0),
         {at("A", d10), at("A", day(12, 9, 45)), at("A", day(14, 9, 45))}},
        // Saturdays at 09:00 in Berlin become Sundays at 10:00 there,
        // before and after the clocks go forward on 28 March.
        {"in a zone, a day and an hour later across a daylight-saving change",
         {"SUMMARY:A\r\nDTSTART;TZID=Europe/Berlin:20270306T090000\r\nRRULE:FREQ=WEEKLY\r\n",
          "RECURRENCE-ID;TZID=Europe/Berlin;RANGE=THISANDFUTURE:20270320T090000\r\n"
          "DTSTART;TZID=Europe/Berlin:20270321T100000\r\n"},
         QDateTime(QDate(2027, 3, 10), QTime(0, 0), QTimeZone::utc()),
         QDateTime(QDate(2027, 4, 6), QTime(0, 0), QTimeZone::utc()),
         {at("A", QDateTime(QDate(2027, 3, 13), QTime(8, 0), QTimeZone::utc())),
          at("A", QDateTime(QDate(2027, 3, 21), QTime(9, 0), QTimeZone::utc())),
          at("A", QDateTime(QDate(2027, 3, 28), QTime(8, 0), QTimeZone::utc())),
          at("A", QDateTime(QDate(2027, 4, 4), QTime(8, 0), QTimeZone::utc()))}},
        // Mondays and Thursdays become Tuesdays and Fridays.
        {"all day, a day later",
         {"SUMMARY:A\r\nDTSTART;VALUE=DATE:20261207\r\nRRULE:FREQ=WEEKLY;BYDAY=MO,TH\r\n",
          "RECURRENCE-ID;VALUE=DATE;RANGE=THISANDFUTURE:20261214\r\nDTSTART;VALUE=DATE:20261215\r\n"},
         midnight(2026, 12, 6),
         midnight(2026, 12, 26),
         {at("A", midnight(2026, 12, 7)), at("A", midnight(2026, 12, 10)), at("A", midnight(2026, 12, 15)),
          at("A", midnight(2026, 12, 18)), at("A", midnight(2026, 12, 22)), at("A", midnight(2026, 12, 25))}},
        {"all day, then at a time of day",
         {"SUMMARY:A\r\nDTSTART;VALUE=DATE:20261210\r\nRRULE:FREQ=DAILY\r\n",
          "RECURRENCE-ID;VALUE=DATE;RANGE=THISANDFUTURE:20261212\r\nDTSTART:20261212T080000\r\n"},
         midnight(2026, 12, 10),
         midnight(2026, 12, 14),
         {at("A", midnight(2026, 12, 11)), at("A", midnight(2026, 12, 12).addSecs(8 * 3600)),
          at("A", midnight(2026, 12, 13).addSecs(8 * 3600))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<ReminderCalendar> cal = calendarOfEvents(c.events);
        ASSERT_TRUE(cal);
        EXPECT_EQ(remindersOf(cal, c.from, c.to), c.expected);
    }
}

// EXDATE of a date takes out whatever starts on that day of the series' own
// clock, however the series is followed, and only that day.
TEST(ReminderCalendarTest, AnExcludedDateTakesOutThatDaysOccurrenceOfATimedSeries) {
    auto utcAt = [](int d, int h, int m = 0) {
        return QDateTime(QDate(2026, 12, d), QTime(h, m), QTimeZone::utc());
    };
    struct Case {
        const char* name;
        QByteArray event;
        QDateTime from, to;
        QStringList expected;
    };
    QStringList hourly;
    for (QDateTime t = utcAt(11, 21); t <= utcAt(13, 2); t = t.addSecs(3600))
        if (t.date() != QDate(2026, 12, 12))
            hourly << at("A", t);
    const QList<Case> cases = {
        {"daily in UTC",
         "SUMMARY:A\r\nDTSTART:20261210T090000Z\r\nRRULE:FREQ=DAILY\r\nEXDATE;VALUE=DATE:20261212\r\n",
         utcAt(10, 0),
         utcAt(14, 0),
         {at("A", utcAt(10, 9)), at("A", utcAt(11, 9)), at("A", utcAt(13, 9))}},
        // 23:00 in New York is 04:00 the next day in UTC: the day is New
        // York's.
        {"late in the evening in a zone",
         "SUMMARY:A\r\nDTSTART;TZID=America/New_York:20261210T230000\r\nRRULE:FREQ=DAILY\r\n"
         "EXDATE;VALUE=DATE:20261212\r\n",
         utcAt(11, 0),
         utcAt(15, 0),
         {at("A", utcAt(11, 4)), at("A", utcAt(12, 4)), at("A", utcAt(14, 4))}},
        {"floating, on the station's clock",
         "SUMMARY:A\r\nDTSTART:20261210T090000\r\nRRULE:FREQ=DAILY\r\nEXDATE;VALUE=DATE:20261212\r\n",
         midnight(2026, 12, 10),
         midnight(2026, 12, 14),
         {at("A", midnight(2026, 12, 10).addSecs(9 * 3600)),
          at("A", midnight(2026, 12, 11).addSecs(9 * 3600)),
          at("A", midnight(2026, 12, 13).addSecs(9 * 3600))}},
        {"every hour: the whole day",
         "SUMMARY:A\r\nDTSTART:20261210T000000Z\r\nRRULE:FREQ=HOURLY\r\nEXDATE;VALUE=DATE:20261212\r\n",
         utcAt(11, 20, 30), utcAt(13, 2, 30), hourly},
        {"two days on one line, and a time beside them",
         "SUMMARY:A\r\nDTSTART:20261210T090000Z\r\nRRULE:FREQ=DAILY\r\n"
         "EXDATE;VALUE=DATE:20261211,20261213\r\nEXDATE:20261214T090000Z\r\n",
         utcAt(10, 0),
         utcAt(16, 0),
         {at("A", utcAt(10, 9)), at("A", utcAt(12, 9)), at("A", utcAt(15, 9))}},
        {"walked by libical",
         "SUMMARY:A\r\nDTSTART:20261207T090000Z\r\nRRULE:FREQ=WEEKLY;BYDAY=MO,WE\r\n"
         "EXDATE;VALUE=DATE:20261209\r\n",
         utcAt(6, 0),
         utcAt(17, 0),
         {at("A", utcAt(7, 9)), at("A", utcAt(14, 9)), at("A", utcAt(16, 9))}},
        {"added dates",
         "SUMMARY:A\r\nDTSTART:20261210T090000Z\r\nRDATE:20261211T090000Z,20261212T090000Z\r\n"
         "EXDATE;VALUE=DATE:20261211\r\n",
         utcAt(10, 0),
         utcAt(13, 0),
         {at("A", utcAt(10, 9)), at("A", utcAt(12, 9))}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<ReminderCalendar> cal = calendarOfEvents({c.event});
        ASSERT_TRUE(cal);
        EXPECT_EQ(remindersOf(cal, c.from, c.to), c.expected);
    }

    // One check across a day taken out of a series every minute counts only
    // the alarms of the other days, and the next alarm after it is the first
    // of the day after.
    const std::shared_ptr<ReminderCalendar> cal = calendarOfEvents(
        {"SUMMARY:A\r\nDTSTART:20261210T000000Z\r\nRRULE:FREQ=MINUTELY\r\nEXDATE;VALUE=DATE:20261212\r\n"});
    ASSERT_TRUE(cal);
    ReminderSchedule schedule(cal, utcAt(11, 23), ReminderCalendar::kMaxOccurrencesPerRead);
    ReminderSchedule::Result r =
        schedule.check(utcAt(12, 23, 59), utcAt(11, 23), 10, ReminderCalendar::kMaxOccurrencesPerCheck);
    ASSERT_EQ(r.reminders.size(), 1);
    EXPECT_EQ(r.reminders.first().due, utcAt(11, 23, 59));
    EXPECT_EQ(r.replaced, 58);
    r = schedule.check(utcAt(13, 0, 0), utcAt(12, 23, 45), 10, ReminderCalendar::kMaxOccurrencesPerCheck);
    ASSERT_EQ(r.reminders.size(), 1);
    EXPECT_EQ(r.reminders.first().due, utcAt(13, 0, 0));
    EXPECT_EQ(r.replaced + r.late, 0);
}

// A series cut at each of thousands of occurrences, with tens of thousands of
// days and times taken out: each part keeps only what falls in its own
// stretch, so reading it costs what the file holds, not the product of the
// two (more than half a gigabyte here).
TEST(ReminderCalendarTest, ManyCutsOfASeriesWithManyExclusionsCostWhatTheFileHolds) {
    constexpr int kCuts = 2000;
    constexpr int kExcluded = 24000;
    const QDate first(2000, 1, 1);
    auto stamp = [&](int day, const char* time) {
        return first.addDays(day).toString(QStringLiteral("yyyyMMdd")).toLatin1() + time;
    };
    QByteArray master = "SUMMARY:A\r\nDTSTART:" + stamp(0, "T090000Z") + "\r\nRRULE:FREQ=DAILY\r\n";
    // Every third day taken out as a date, every third as a time.
    for (int d = 1; d <= kExcluded / 2 * 3; ++d)
        if (d % 3 == 1)
            master += "EXDATE;VALUE=DATE:" + stamp(d, "") + "\r\n";
        else if (d % 3 == 2)
            master += "EXDATE:" + stamp(d, "T090000Z") + "\r\n";
    QList<QByteArray> events = {master};
    for (int d = 1; d <= kCuts; ++d)
        events << "RECURRENCE-ID;RANGE=THISANDFUTURE:" + stamp(d, "T090000Z") +
                      "\r\nDTSTART:" + stamp(d, "T090100Z") + "\r\n";
    ASSERT_TRUE(resetPeakResident());
    const qint64 before = peakResident();
    const qint64 cpu = threadCpuMs();
    const std::shared_ptr<ReminderCalendar> cal = calendarOfEvents(events);
    EXPECT_LT(threadCpuMs() - cpu, 5000);
    // Room for what the sanitizer keeps of memory freed, not for the product.
    EXPECT_LT(peakResident() - before, 400 * 1024 * 1024);
    ASSERT_TRUE(cal);

    // Each day a minute late, but those taken out; past them, every day.
    for (const int d : {1000, 1001, 1002, kCuts - 1, kCuts, kCuts + 1, 20000, 40000}) {
        SCOPED_TRACE(d);
        const QDateTime moved(first.addDays(d), QTime(9, 1), QTimeZone::utc());
        const ReminderCalendar::Due due = cal->due(moved.addSecs(-3600), moved.addSecs(3600));
        if (d % 3 == 0 || d > kExcluded / 2 * 3) {
            ASSERT_EQ(due.reminders.size(), 1);
            EXPECT_EQ(due.reminders.first().due, moved);
        } else {
            EXPECT_TRUE(due.reminders.isEmpty());
        }
    }
}

namespace {

const QByteArray kAlarm = "BEGIN:VALARM\r\nTRIGGER:PT0S\r\nEND:VALARM\r\n";

// A calendar of the events given whole (UID and alarm included).
QByteArray calendarTextOfRows(const QList<QByteArray>& rows) {
    QByteArray text = "BEGIN:VCALENDAR\r\n";
    for (const QByteArray& r : rows)
        text += "BEGIN:VEVENT\r\n" + r + "END:VEVENT\r\n";
    return text + "END:VCALENDAR\r\n";
}

std::shared_ptr<ReminderCalendar> calendarOfRows(const QList<QByteArray>& rows) {
    return ReminderCalendar::parse(calendarTextOfRows(rows));
}

// A daily series from 10 December 2026 at `time` (UTC).
QByteArray dailyRow(const QByteArray& uid, const QByteArray& summary, const QByteArray& time,
                    const QByteArray& extra = QByteArray(), bool alarm = true) {
    return (uid.isEmpty() ? QByteArray() : "UID:" + uid + "\r\n") + "SUMMARY:" + summary +
           "\r\nDTSTART:20261210T" + time + "Z\r\nRRULE:FREQ=DAILY\r\n" + extra +
           (alarm ? kAlarm : QByteArray());
}

QDateTime dec(int d, int h, int m = 0) {
    return QDateTime(QDate(2026, 12, d), QTime(h, m), QTimeZone::utc());
}

QByteArray stampOf(const QDateTime& t) {
    return t.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1();
}

} // namespace

namespace {

// A calendar's UIDs with rows left out, as "uid: kept | left out, ...", a
// row without an alarm as "-".
QString namedSeriesOf(const ReminderCalendar& cal) {
    auto row = [](const std::optional<QString>& summary) { return summary ? *summary : QStringLiteral("-"); };
    QStringList out;
    for (const ReminderCalendar::SeriesRows& series : cal.leftOut().namedSeries) {
        QStringList leftOut;
        for (const std::optional<QString>& summary : series.leftOut)
            leftOut << row(summary);
        out << series.uid + QStringLiteral(": ") + row(series.kept) + QStringLiteral(" | ") +
                   leftOut.join(QStringLiteral(", "));
    }
    return out.join(QStringLiteral("; "));
}

} // namespace

// Rows of one UID without a RECURRENCE-ID are revisions of one event: the one
// with the highest SEQUENCE gives the reminders, the first of equals, and the
// others are counted as left out, each named beside the row its UID keeps. A
// moved occurrence moves an occurrence of the row kept. A row without a UID
// is an event of its own.
TEST(ReminderCalendarTest, OfTheRowsOfOneUidTheOneWithTheHighestSequenceReminds) {
    struct Case {
        const char* name;
        QList<QByteArray> rows;
        QStringList expected;
        qsizetype leftOut;
        QString named;
    };
    const QByteArray movedTo12 =
        "UID:u\r\nSUMMARY:M\r\nRECURRENCE-ID:20261212T100000Z\r\nDTSTART:20261212T120000Z\r\n" + kAlarm;
    const QList<Case> cases = {
        {"the highest, wherever it stands",
         {dailyRow("u", "A", "090000", "SEQUENCE:1\r\n"), dailyRow("u", "B", "100000", "SEQUENCE:3\r\n"),
          dailyRow("u", "C", "110000", "SEQUENCE:2\r\n")},
         {at("B", dec(11, 10)), at("B", dec(12, 10))},
         2,
         QStringLiteral("u: B | A, C")},
        {"the first of equals",
         {dailyRow("u", "A", "090000", "SEQUENCE:2\r\n"), dailyRow("u", "B", "100000", "SEQUENCE:2\r\n"),
          dailyRow("u", "C", "110000", "SEQUENCE:1\r\n")},
         {at("A", dec(11, 9)), at("A", dec(12, 9))},
         2,
         QStringLiteral("u: A | B, C")},
        {"no sequence is 0",
         {dailyRow("u", "A", "090000"), dailyRow("u", "B", "100000", "SEQUENCE:0\r\n")},
         {at("A", dec(11, 9)), at("A", dec(12, 9))},
         1,
         QStringLiteral("u: A | B")},
        {"a moved occurrence moves one of the row kept",
         {dailyRow("u", "A", "090000"), movedTo12, dailyRow("u", "B", "100000", "SEQUENCE:1\r\n")},
         {at("B", dec(11, 10)), at("M", dec(12, 12))},
         1,
         QStringLiteral("u: B | A")},
        // The newest revision has no alarm: the event reminds no more, but
        // an occurrence moved with an alarm of its own still does.
        {"the row kept has no alarm",
         {dailyRow("u", "A", "090000"), dailyRow("u", "B", "100000", "SEQUENCE:1\r\n", false), movedTo12},
         {at("M", dec(12, 12))},
         1,
         QStringLiteral("u: - | A")},
        {"rows without a UID",
         {dailyRow("", "A", "090000"), dailyRow("", "B", "100000")},
         {at("A", dec(11, 9)), at("B", dec(11, 10)), at("A", dec(12, 9)), at("B", dec(12, 10))},
         0,
         QString()},
        {"other UIDs",
         {dailyRow("u", "A", "090000"), dailyRow("v", "B", "100000")},
         {at("A", dec(11, 9)), at("B", dec(11, 10)), at("A", dec(12, 9)), at("B", dec(12, 10))},
         0,
         QString()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::shared_ptr<ReminderCalendar> cal = calendarOfRows(c.rows);
        ASSERT_TRUE(cal);
        EXPECT_EQ(remindersOf(cal, dec(11, 0), dec(13, 0)), c.expected);
        EXPECT_EQ(cal->leftOut().seriesRows, c.leftOut);
        EXPECT_EQ(namedSeriesOf(*cal), c.named);
    }
}

namespace {

// `rows` rows of one daily series of UID u, then a move of it for each of
// the `moves` days after its start: from that day on a minute later, or
// (single) that day alone.
QByteArray movedSeries(int rows, int moves, bool single) {
    QByteArray text = "BEGIN:VCALENDAR\r\n";
    for (int i = 0; i < rows; ++i)
        text += "BEGIN:VEVENT\r\n" + dailyRow("u", "A", "090000") + "END:VEVENT\r\n";
    for (int d = 1; d <= moves; ++d) {
        const QDateTime from = dec(10, 9).addDays(d);
        text += "BEGIN:VEVENT\r\nUID:u\r\nRECURRENCE-ID" + QByteArray(single ? "" : ";RANGE=THISANDFUTURE") +
                ":" + stampOf(from) + "\r\nDTSTART:" + stampOf(from.addSecs(60)) + "\r\nEND:VEVENT\r\n";
    }
    return text + "END:VCALENDAR\r\n";
}

// A parse of `text` with the peak of its heap (see HeapPeak for how it is
// counted) and the processor time it took.
struct MeasuredParse {
    std::shared_ptr<ReminderCalendar> cal;
    bool counted = false;
    qint64 heap = 0;
    qint64 cpuMs = 0;
};

MeasuredParse measuredParse(const QByteArray& text) {
    MeasuredParse m;
    const qint64 cpu = threadCpuMs();
    {
        HeapPeak peak;
        m.counted = peak.ready();
        m.cal = ReminderCalendar::parse(text);
        m.heap = peak.bytes();
    }
    m.cpuMs = threadCpuMs() - cpu;
    return m;
}

} // namespace

// A thousand rows of one UID with a thousand moves from one occurrence on
// once made a copy of the series for every row and move (half a gigabyte and
// nine seconds), and single moves a record for every pair: one series is
// kept, and each move costs what it holds. Peak heap and processor time stay
// small (see HeapPeak for how the heap is counted).
TEST(ReminderCalendarTest, ManyRowsOfOneUidWithManyMovesReadWithinAMemoryBound) {
    struct Case {
        const char* name;
        int rows;
        int moves;
        bool single;
        qsizetype events; // kept: the series, and each part or moved occurrence
    };
    const Case cases[] = {
        {"moves from one occurrence on", 1000, 1000, false, 1001},
        // About a megabyte.
        {"single moves", 4000, 4000, true, 4001},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MeasuredParse m = measuredParse(movedSeries(c.rows, c.moves, c.single));
        ASSERT_TRUE(m.counted);
        const std::shared_ptr<ReminderCalendar>& cal = m.cal;
        EXPECT_LT(m.cpuMs, 10000);
        EXPECT_LT(m.heap, 32 * 1024 * 1024);
        ASSERT_TRUE(cal);
        EXPECT_EQ(cal->eventCount(), c.events);
        EXPECT_EQ(cal->leftOut().seriesRows, c.rows - 1);
        // Day 500 is a minute late; day 0 as it was.
        const QDateTime moved = dec(10, 9, 1).addDays(500);
        ASSERT_EQ(cal->due(moved.addSecs(-600), moved.addSecs(600)).reminders.size(), 1);
        EXPECT_EQ(cal->due(moved.addSecs(-600), moved.addSecs(600)).reminders.first().due, moved);
        EXPECT_EQ(cal->due(dec(10, 8), dec(10, 10)).reminders.size(), 1);
    }
}

// Moves of a series from one occurrence on cost the read's work like the
// occurrences they give: once rules with a COUNT have taken it all, no more
// parts are made, and the series ends where the first move not made begins,
// rather than remind at times the calendar no longer holds.
TEST(ReminderCalendarTest, MovesPastTheReadsWorkEndTheirSeriesAndAreCounted) {
    QByteArray text = "BEGIN:VCALENDAR\r\n";
    const int counted = int(ReminderCalendar::kMaxOccurrencesPerRead / 3000) + 5;
    for (int i = 0; i < counted; ++i)
        text += "BEGIN:VEVENT\r\nUID:c" + QByteArray::number(i) +
                "\r\nSUMMARY:s\r\nDTSTART:20000101T090000Z\r\nRRULE:FREQ=DAILY;BYMONTH=1;COUNT=300\r\n" +
                kAlarm + "END:VEVENT\r\n";
    constexpr int kMoves = 50;
    text += "BEGIN:VEVENT\r\n" + dailyRow("u", "A", "090000") + "END:VEVENT\r\n";
    for (int d = 1; d <= kMoves; ++d) {
        const QDateTime from = dec(10, 9).addDays(d);
        text += "BEGIN:VEVENT\r\nUID:u\r\nRECURRENCE-ID;RANGE=THISANDFUTURE:" + stampOf(from) +
                "\r\nDTSTART:" + stampOf(from.addSecs(60)) + "\r\nEND:VEVENT\r\n";
    }
    const std::shared_ptr<ReminderCalendar> cal = ReminderCalendar::parse(text + "END:VCALENDAR\r\n");
    ASSERT_TRUE(cal);
    const qsizetype left = cal->leftOut().cuts;
    ASSERT_GT(left, 0);
    ASSERT_LE(left, kMoves);
    const int made = kMoves - int(left);
    QStringList expected = {at("A", dec(10, 9))};
    for (int d = 1; d <= made; ++d)
        expected << at("A", dec(10, 9, 1).addDays(d));
    // A look gives the newest alarm of each event: look day by day.
    QStringList got;
    for (int d = 0; d <= kMoves + 3; ++d)
        for (const ReminderItem& i : cal->due(dec(10, 0).addDays(d), dec(10, 0).addDays(d + 1)).reminders)
            if (i.subject == QLatin1String("A"))
                got << i.subject + QLatin1Char('@') + i.trigger;
    EXPECT_EQ(got, expected);
}

// One event of ever longer lists (excluded dates one a line or all on one
// line, added dates, alarms, other components, a summary of megabytes): what
// the parser is handed, and what is kept, stays within bounds, and what
// matters is still found at the far end of each list.
TEST(ReminderCalendarTest, AnEventOfHugeListsCostsWhatItKeeps) {
    constexpr int kValues = 12000; // about half a megabyte of text in each case
    auto day = [](int d) { return dec(11, 9).addDays(d); };
    QByteArray exLines, exList, exDays, rdates, alarms, nested;
    for (int d = 0; d < kValues; ++d) {
        int y = 0, m = 0, dd = 0;
        day(0).date().addDays(d).getDate(&y, &m, &dd);
        char date[16];
        std::snprintf(date, sizeof date, "%04d%02d%02d", y, m, dd);
        exLines += QByteArray("EXDATE:") + date + "T090000Z\r\n";
        exList += (d ? "," : "") + QByteArray(date) + "T090000Z";
        exDays += (d ? "," : "") + QByteArray(date);
        rdates += QByteArray("RDATE:") + date + "T100000Z\r\n";
        alarms += "BEGIN:VALARM\r\nTRIGGER:-PT" + QByteArray::number(d + 1) + "M\r\nEND:VALARM\r\n";
        nested += "BEGIN:X-PART\r\nX-A:1\r\nEND:X-PART\r\n";
    }
    const QDateTime after = day(kValues);
    struct Case {
        const char* name;
        QByteArray row;
        // The reminders from the day before the last value to the day after.
        QStringList expected;
        qsizetype alarmsLeftOut;
    };
    const QList<Case> cases = {
        {"excluded one a line", dailyRow("u", "A", "090000", exLines), {at("A", after)}, 0},
        {"excluded on one line",
         dailyRow("u", "A", "090000", "EXDATE:" + exList + "\r\n"),
         {at("A", after)},
         0},
        {"excluded days on one line",
         dailyRow("u", "A", "090000", "EXDATE;VALUE=DATE:" + exDays + "\r\n"),
         {at("A", after)},
         0},
        {"added",
         "UID:u\r\nSUMMARY:A\r\nDTSTART:20261210T090000Z\r\n" + rdates + kAlarm,
         {at("A", day(kValues - 1).addSecs(3600))},
         0},
        {"alarms",
         "UID:u\r\nSUMMARY:A\r\nDTSTART:" + stampOf(after) + "\r\n" + alarms,
         {at("A", after.addSecs(-60))},
         kValues - ReminderCalendar::kMaxAlarmsPerEvent},
        {"other components",
         dailyRow("u", "A", "090000", nested),
         {at("A", day(kValues - 1)), at("A", after)},
         0},
        {"a summary of megabytes",
         dailyRow("u", "A" + QByteArray(512 * 1024, 'x'), "090000"),
         {at(("A" + QByteArray(ReminderCalendar::kMaxSubjectChars - 1, 'x')).constData(), day(kValues - 1)),
          at(("A" + QByteArray(ReminderCalendar::kMaxSubjectChars - 1, 'x')).constData(), after)},
         0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const MeasuredParse m = measuredParse(calendarTextOfRows({c.row}));
        ASSERT_TRUE(m.counted);
        const std::shared_ptr<ReminderCalendar>& cal = m.cal;
        EXPECT_LT(m.cpuMs, 10000);
        // The text itself is half a megabyte; the parser once took fifteen
        // times that for a list of one a line, or of alarms.
        EXPECT_LT(m.heap, 4 * 1024 * 1024);
        ASSERT_TRUE(cal);
        EXPECT_EQ(cal->leftOut().alarms, c.alarmsLeftOut);
        EXPECT_LE(cal->streams().size(), size_t(ReminderCalendar::kMaxAlarmsPerEvent));
        QStringList got;
        for (QDateTime d = day(kValues - 1).addSecs(-6 * 3600); d < after.addSecs(12 * 3600);
             d = d.addSecs(6 * 3600))
            for (const ReminderItem& i : cal->due(d, d.addSecs(6 * 3600)).reminders)
                got << i.subject + QLatin1Char('@') + i.trigger;
        EXPECT_EQ(got, c.expected);
    }
}

// The alarms followed are bounded in all: a series of many alarms with many
// occurrences moved, each taking the series' alarms, would otherwise follow
// their product. The events past the bound are left out and counted.
TEST(ReminderCalendarTest, TheAlarmsFollowedAreBoundedInAllAndWhatIsLeftOutIsCounted) {
    constexpr int kAlarms = ReminderCalendar::kMaxAlarmsPerEvent;
    const int moves = int(ReminderCalendar::kMaxAlarmStreams / kAlarms) + 10;
    QByteArray alarms;
    for (int a = 0; a < kAlarms; ++a)
        alarms += "BEGIN:VALARM\r\nTRIGGER:-PT" + QByteArray::number(a + 1) + "M\r\nEND:VALARM\r\n";
    QByteArray text = "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\n" + dailyRow("u", "A", "090000", alarms, false) +
                      "END:VEVENT\r\n";
    for (int d = 1; d <= moves; ++d) {
        const QDateTime from = dec(10, 9).addDays(d);
        text += "BEGIN:VEVENT\r\nUID:u\r\nRECURRENCE-ID:" + stampOf(from) +
                "\r\nDTSTART:" + stampOf(from.addSecs(60)) + "\r\nEND:VEVENT\r\n";
    }
    const std::shared_ptr<ReminderCalendar> cal = ReminderCalendar::parse(text + "END:VCALENDAR\r\n");
    ASSERT_TRUE(cal);
    EXPECT_LE(cal->streams().size(), size_t(ReminderCalendar::kMaxAlarmStreams));
    EXPECT_EQ(cal->eventCount(), ReminderCalendar::kMaxAlarmStreams / kAlarms);
    EXPECT_EQ(cal->leftOut().events, moves + 1 - ReminderCalendar::kMaxAlarmStreams / kAlarms);
    // The first moves remind, each with every alarm of the series.
    const QDateTime moved = dec(11, 9, 1);
    EXPECT_EQ(cal->due(moved.addSecs(-kAlarms * 60 - 1), moved.addSecs(-60)).reminders.size(), 1);
}

// A daily event whose alarm falls due with far more one-offs than a check
// runs: a calendar can gain any number of new events at once, and the event
// it already had is served at the first check, wherever it stands in the file
// and whether or not it was served the day before. Due a check after them, it
// goes before what is left of them. The one-offs have their turns at the
// following checks, each served once.
TEST(ReminderCalendarTest, ADailyEventDueWithAFloodOfOneOffsIsServedAtTheFirstCheck) {
    constexpr int kMax = 10;
    constexpr int kOneOffs = 4 * kMax;
    const QDateTime t(QDate(2026, 12, 14), QTime(9, 30), QTimeZone::utc());
    struct Case {
        const char* name;
        bool dailyFirst;      // written before the one-offs
        bool servedYesterday; // the schedule served it the day before
        int dailyAfter;       // seconds after the one-offs its alarm is due
    };
    const Case cases[] = {
        {"written after them", false, false, 0},
        {"written before them", true, false, 0},
        {"served the day before", false, true, 0},
        {"due a check after them", false, false, 5},
        {"served the day before, due a check after them", false, true, 5},
    };
    auto event = [](const QByteArray& uid, const QDateTime& start, const QByteArray& extra) {
        return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nSUMMARY:s\r\nDTSTART:" + stampOf(start) + "\r\n" + extra +
               "BEGIN:VALARM\r\nTRIGGER:PT0S\r\nEND:VALARM\r\nEND:VEVENT\r\n";
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QDateTime dailyDue = t.addSecs(c.dailyAfter);
        const QByteArray daily = event("daily", dailyDue.addDays(-3), "RRULE:FREQ=DAILY\r\n");
        QByteArray text = "BEGIN:VCALENDAR\r\n" + (c.dailyFirst ? daily : QByteArray());
        for (int i = 0; i < kOneOffs; ++i)
            text += event("o" + QByteArray::number(i), t, {});
        text += (c.dailyFirst ? QByteArray() : daily) + "END:VCALENDAR\r\n";
        const std::shared_ptr<ReminderCalendar> cal = ReminderCalendar::parse(text);
        ASSERT_TRUE(cal);
        const QDateTime from = c.servedYesterday ? dailyDue.addDays(-1).addSecs(-60) : t.addSecs(-60);
        ReminderSchedule schedule(cal, from, ReminderCalendar::kMaxOccurrencesPerRead);
        auto check = [&](const QDateTime& now) {
            return schedule.check(now, now.addSecs(-900), kMax, ReminderCalendar::kMaxOccurrencesPerCheck);
        };
        if (c.servedYesterday) {
            const ReminderSchedule::Result r = check(dailyDue.addDays(-1));
            ASSERT_EQ(r.reminders.size(), 1);
            EXPECT_EQ(r.reminders.first().uid, QStringLiteral("daily"));
        }
        QStringList served;
        QDateTime dailyServed;
        qint64 leftOut = 0;
        for (QDateTime now = t; now <= t.addSecs(5 * (kOneOffs / kMax + 1)); now = now.addSecs(5)) {
            const ReminderSchedule::Result r = check(now);
            EXPECT_EQ(r.reminders.size(), std::min<qsizetype>(kMax, kOneOffs + 1 - served.size()));
            leftOut += r.late + r.replaced;
            for (const ReminderItem& i : r.reminders) {
                served << i.uid;
                if (i.uid == QLatin1String("daily"))
                    dailyServed = now;
            }
        }
        EXPECT_EQ(dailyServed, dailyDue);
        EXPECT_EQ(served.size(), kOneOffs + 1);
        EXPECT_EQ(QSet<QString>(served.begin(), served.end()).size(), kOneOffs + 1);
        EXPECT_EQ(leftOut, 0);
    }
}
