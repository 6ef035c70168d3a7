#include "core/Station.h"
#include "links/OutlookClass.h"
#include "links/ReminderCalendar.h"
#include "support/MessageRecorder.h"
#include "support/TempStation.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTextStream>
#include <QTimeZone>
#include <QTimer>
#include <gtest/gtest.h>
#include <libical/ical.h>
#include <memory>
#include <vector>

namespace {

const QDateTime kNow(QDate(2026, 12, 14), QTime(9, 0));

QString icalTime(const QDateTime& t) {
    return t.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

// One event whose alarm is due at `due` (ten minutes before its start).
QString event(const QString& uid, const QString& summary, const QDateTime& due,
              const QString& extra = QString()) {
    return QStringLiteral(
               "BEGIN:VEVENT\r\nUID:%1\r\nSUMMARY:%2\r\nDTSTART:%3\r\nDTEND:%4\r\n%5"
               "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:x\r\nTRIGGER:-PT10M\r\nEND:VALARM\r\n"
               "END:VEVENT\r\n")
        .arg(uid, summary, icalTime(due.addSecs(600)), icalTime(due.addSecs(3600)), extra);
}

class ReminderBridgeTest : public ::testing::Test {
protected:
    void SetUp() override {
        ts->clock().setFixed(kNow);
        calendarPath = ts.path(QStringLiteral("calendar.ics"));
        ts->userSettings().setText(QLatin1String(OutlookClass::kCalendarKey), calendarPath);
    }

    void writeCalendar(const QStringList& events) {
        QFile f(calendarPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n");
        f.write(events.join(QString()).toUtf8());
        f.write("END:VCALENDAR\r\n");
    }
    std::unique_ptr<OutlookClass> bridge() {
        return std::make_unique<OutlookClass>(ts.station(), [this](const QString& m) { macros << m; });
    }
    // The calendar is read on a worker; true once its result was handled.
    static bool readDone(OutlookClass& b) {
        return waitUntil([&] { return !b.reading(); }, 30000);
    }
    bool registerAndRead(OutlookClass& b) { return b.Register_Event_Handler() && readDone(b); }
    void check(OutlookClass& b) {
        b.checkReminders();
        ASSERT_TRUE(readDone(b));
    }
    QList<MonitorEntry> warnings() {
        QList<MonitorEntry> out;
        for (const MonitorEntry& e : ts->monitor().entries())
            if (e.Origin == QLatin1String("Warning **"))
                out << e;
        return out;
    }
    QStringList dismissals(OutlookClass& b) {
        QFile f(b.dismissedPath());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        lines.sort();
        return lines;
    }
    QList<MonitorEntry> outlookEntries() {
        QList<MonitorEntry> out;
        for (const MonitorEntry& e : ts->monitor().entries())
            if (e.Origin == QLatin1String("Outlook"))
                out << e;
        return out;
    }

    TempStation ts;
    MessageRecorder boxes;
    QString calendarPath;
    QStringList macros;
};

} // namespace

TEST_F(ReminderBridgeTest, SubjectsNameTheirMacrosAndEveryReminderIsDismissed) {
    writeCalendar({event("a", "lumaroth  Evening Lights ", kNow), event("b", "LUMAROTHNight", kNow),
                   event("c", "LUMAROTH", kNow), event("d", "x LUMAROTH", kNow),
                   event("e", "LUMAROT", kNow)});
    auto b = bridge();
    ASSERT_TRUE(registerAndRead(*b));
    EXPECT_EQ(macros, QStringList({"Evening Lights", "Night", ""}));

    const QList<MonitorEntry> entries = outlookEntries();
    ASSERT_EQ(entries.size(), 3);
    const MonitorEntry& e = entries.first();
    EXPECT_EQ(e.Hexstring, QString());
    EXPECT_EQ(e.Macro, QStringLiteral("Evening Lights"));
    EXPECT_EQ(e.TimeDateStamp, ts->monitor().nowStamp());
    EXPECT_EQ(e.Comments, QStringLiteral("Outlook Scheduled Event"));
    EXPECT_TRUE(e.Area.isEmpty() && e.Preset.isEmpty() && e.Channel.isEmpty() && e.ChannelLevel.isEmpty());

    // All five are dismissed, those without a macro too: none comes again.
    check(*b);
    EXPECT_EQ(macros.size(), 3);
    QFile record(b->dismissedPath());
    ASSERT_TRUE(record.open(QIODevice::ReadOnly));
    EXPECT_EQ(record.readAll().count('\n'), 5);
    EXPECT_TRUE(boxes.shown().isEmpty());
}

// The calendar reader drops a value's leading blanks, so the rule itself is
// shown on the subjects as given.
TEST(ReminderSubjectTest, OnlyAPrefixAtTheStartNamesAMacro) {
    struct Case {
        const char* subject;
        std::optional<QString> macro;
    };
    const Case cases[] = {{"lumaroth  Evening Lights ", QStringLiteral("Evening Lights")},
                          {"LUMAROTHNight", QStringLiteral("Night")},
                          {"LUMAROTH", QStringLiteral("")},
                          {"LuMaRoTh\tTab", QStringLiteral("\tTab")},
                          {" LUMAROTH x", std::nullopt},
                          {"LUMAROT", std::nullopt},
                          {"", std::nullopt}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subject);
        EXPECT_EQ(OutlookClass::macroOfSubject(QString::fromUtf8(c.subject)), c.macro);
    }
}

TEST_F(ReminderBridgeTest, AReminderFiresOnceAlsoAfterARestart) {
    writeCalendar({event("late10", "LUMAROTH Ten", kNow.addSecs(-600)),
                   event("late20", "LUMAROTH Twenty", kNow.addSecs(-1200)),
                   event("soon", "LUMAROTH Soon", kNow.addSecs(60))});
    {
        auto b = bridge();
        ASSERT_TRUE(registerAndRead(*b));
        // At start: due in the last 15 minutes runs, older does not, later waits.
        EXPECT_EQ(macros, QStringList({"Ten"}));
        check(*b);
        EXPECT_EQ(macros, QStringList({"Ten"}));
        ts->clock().advance(90 * 1000);
        check(*b);
        EXPECT_EQ(macros, QStringList({"Ten", "Soon"}));
    }
    ts.restart();
    ts->clock().setFixed(kNow.addSecs(120));
    auto again = bridge();
    ASSERT_TRUE(registerAndRead(*again));
    check(*again);
    EXPECT_EQ(macros, QStringList({"Ten", "Soon"}));
}

TEST_F(ReminderBridgeTest, ADailyEventFiresOnceADay) {
    writeCalendar(
        {event("daily", "LUMAROTH Morning", kNow.addDays(-3), QStringLiteral("RRULE:FREQ=DAILY\r\n")),
         event("x", "LUMAROTH Skipped", kNow,
               QStringLiteral("RRULE:FREQ=DAILY\r\nEXDATE:%1\r\n").arg(icalTime(kNow.addSecs(600))))});
    auto b = bridge();
    ASSERT_TRUE(registerAndRead(*b));
    EXPECT_EQ(macros, QStringList({"Morning"}));
    for (int hour = 1; hour <= 48; ++hour) {
        ts->clock().advance(3600 * 1000);
        check(*b);
    }
    // Today's, tomorrow's and the day after's; the excluded first one of the
    // other event does not run, its later days do.
    EXPECT_EQ(macros.count(QStringLiteral("Morning")), 3);
    EXPECT_EQ(macros.count(QStringLiteral("Skipped")), 2);
}

TEST_F(ReminderBridgeTest, WithoutACalendarSetRegisteringFailsWithATraceOnly) {
    const QString cases[] = {QString(), QStringLiteral("  ")};
    for (const QString& path : cases) {
        SCOPED_TRACE(path.toStdString());
        ts->userSettings().setText(QLatin1String(OutlookClass::kCalendarKey), path);
        const qsizetype traces = ts->debugLog().lines().size();
        const qsizetype entries = ts->monitor().entries().size();
        auto b = bridge();
        EXPECT_FALSE(b->Register_Event_Handler());
        EXPECT_FALSE(b->checkTimer().isActive());
        EXPECT_GT(ts->debugLog().lines().size(), traces);
        EXPECT_EQ(ts->monitor().entries().size(), entries);
    }
    EXPECT_TRUE(boxes.shown().isEmpty());
}

// The check runs on its own timer and reads the calendar again when it changes.
TEST_F(ReminderBridgeTest, TheTimerPicksUpAChangedCalendar) {
    writeCalendar({});
    auto b = bridge();
    ASSERT_TRUE(registerAndRead(*b));
    EXPECT_TRUE(b->checkTimer().isActive());
    EXPECT_EQ(b->checkTimer().interval(), 5000);
    b->checkTimer().setInterval(20);
    writeCalendar({event("new", "LUMAROTH Added", kNow)});
    EXPECT_TRUE(waitUntil([&] { return !macros.isEmpty(); }));
    EXPECT_EQ(macros, QStringList({"Added"}));
}

// 300 events that have repeated every second since 2000: each check looks
// only at its own span, so the station stays responsive and each event gives
// one reminder per check, not the hundreds overdue since start.
TEST_F(ReminderBridgeTest, EventsRepeatingEverySecondForYearsGiveOneReminderEachPerCheck) {
    QStringList events;
    for (int i = 0; i < 300; ++i)
        events << event(QStringLiteral("s%1").arg(i), QStringLiteral("LUMAROTH M%1").arg(i),
                        QDateTime(QDate(2000, 1, 1), QTime(0, 0), QTimeZone::utc()),
                        QStringLiteral("RRULE:FREQ=SECONDLY\r\n"));
    writeCalendar(events);
    int reads = 0;

    // The event loop goes on ticking while the calendar is read and checked.
    QTimer ticker;
    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    int ticks = 0;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        longestGap = std::max(longestGap, sinceTick.restart());
        ++ticks;
    });
    sinceTick.start();
    ticker.start(10);

    auto b = bridge();
    QObject::connect(
        b.get(), &OutlookClass::calendarRead, b.get(), [&] { ++reads; }, Qt::QueuedConnection);
    int checks = 0;
    QObject::connect(b.get(), &OutlookClass::checked, [&] { ++checks; });
    ASSERT_TRUE(b->Register_Event_Handler());
    ASSERT_TRUE(waitUntil([&] { return macros.size() >= 300; }, 30000));
    EXPECT_EQ(macros.size(), 300);
    EXPECT_EQ(macros.count(QStringLiteral("M0")), 1);
    EXPECT_EQ(macros.count(QStringLiteral("M299")), 1);
    // Each event's newest due alarm, the one due now.
    const QStringList firstRecords = dismissals(*b);
    ASSERT_EQ(firstRecords.size(), 300);
    EXPECT_TRUE(firstRecords.first().endsWith(QLatin1Char('\t') + kNow.toUTC().toString(Qt::ISODate)));

    // Checks on the running timer while the clock moves: one more reminder
    // per event per check, and the file is read once only.
    b->checkTimer().setInterval(20);
    for (int step = 1; step <= 3; ++step) {
        const int before = checks;
        ts->clock().advance(5000);
        ASSERT_TRUE(waitUntil([&] { return checks > before; }, 30000));
        EXPECT_EQ(macros.size(), 300 * (step + 1));
    }
    EXPECT_EQ(reads, 1);
    EXPECT_GE(ticks, 3);
    EXPECT_LT(longestGap, 3000);
}

// The window of a check finds the same newest occurrence as a walk over
// every occurrence from the event's start does.
TEST(ReminderCalendarTest, ACheckFindsTheNewestOccurrenceAWalkFromTheStartFinds) {
    struct Case {
        const char* rule;
        const char* dtstart;
        qint64 step; // between the checked windows
    };
    const Case cases[] = {
        {"FREQ=SECONDLY;INTERVAL=7", "20261213T000003Z", 997},
        {"FREQ=MINUTELY;INTERVAL=13", "20261210T100000Z", 1901},
        {"FREQ=MINUTELY", "20261212T100000Z", 1901},
        {"FREQ=HOURLY;INTERVAL=5;BYMINUTE=7,9", "20261201T100000Z", 7919},
        {"FREQ=MINUTELY;BYHOUR=9", "20261201T000000Z", 1201},
        {"FREQ=MINUTELY;BYHOUR=9", "20261201T000000Z", 1800},
        {"FREQ=MINUTELY;INTERVAL=7;BYHOUR=9,10", "20261201T001300Z", 1800},
        {"FREQ=SECONDLY;BYMINUTE=0", "20261213T000000Z", 1800},
        {"FREQ=HOURLY;BYDAY=MO", "20261201T103000Z", 1800},
        {"FREQ=HOURLY;INTERVAL=5;BYDAY=MO,TU", "20261201T103000Z", 3600},
        {"FREQ=DAILY;BYDAY=MO,FR", "20241001T090000Z", 1800},
        {"FREQ=DAILY;BYMONTHDAY=14,15", "20241001T093000Z", 1800},
        {"FREQ=WEEKLY;BYMONTH=12", "20241001T093000Z", 3600},
        {"FREQ=DAILY;INTERVAL=3", "20240101T100000Z", 20011},
        {"FREQ=DAILY;INTERVAL=3", "20240101T100000", 20011},
        {"FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE", "20240103T100000Z", 20011},
        {"FREQ=MONTHLY;BYDAY=2TU", "20200101T100000Z", 86413},
        {"FREQ=YEARLY;BYMONTH=12;BYMONTHDAY=14,15", "20100101T083000Z", 3607},
        {"FREQ=DAILY;COUNT=400", "20251201T090000Z", 20011},
        {"FREQ=HOURLY;UNTIL=20261214T060000Z", "20261201T000000Z", 3607},
        {"FREQ=DAILY", "20240101", 20011},
    };
    const QDateTime base(QDate(2026, 12, 14), QTime(0, 0), QTimeZone::utc());
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.rule) + " from " + c.dtstart);
        const QByteArray text =
            QByteArray("BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nUID:u\r\nSUMMARY:s\r\nDTSTART:") + c.dtstart +
            "\r\nRRULE:" + c.rule +
            "\r\nBEGIN:VALARM\r\nTRIGGER:-PT10M\r\nEND:VALARM\r\nEND:VEVENT\r\nEND:VCALENDAR\r\n";
        const std::shared_ptr<ReminderCalendar> cal = ReminderCalendar::parse(text);
        ASSERT_TRUE(cal);
        ASSERT_EQ(cal->eventCount(), 1);

        // Every occurrence up to the last window, walked from the start
        // (seconds since the epoch, in order).
        std::vector<qint64> starts;
        icalrecur_iterator* it =
            icalrecur_iterator_new(icalrecurrencetype_from_string(c.rule), icaltime_from_string(c.dtstart));
        ASSERT_TRUE(it);
        const qint64 end = base.addSecs(40 * c.step + 3600).toSecsSinceEpoch();
        for (icaltimetype t = icalrecur_iterator_next(it); !icaltime_is_null_time(t);
             t = icalrecur_iterator_next(it)) {
            const qint64 start = icaltime_is_utc(t)
                                     ? qint64(icaltime_as_timet(t))
                                     : QDateTime(QDate(t.year, t.month, t.day),
                                                 t.is_date ? QTime(0, 0) : QTime(t.hour, t.minute, t.second))
                                           .toSecsSinceEpoch();
            if (start > end)
                break;
            starts.push_back(start);
        }
        icalrecur_iterator_free(it);

        int found = 0;
        for (int k = 0; k < 40; ++k) {
            const QDateTime to = base.addSecs(k * c.step);
            // Long windows that together cover everything, and short ones.
            const QDateTime from =
                to.addSecs(-(k % 2 == 0 ? 2 * c.step : std::min<qint64>(c.step, 5 + k * 97)));
            // The newest start whose alarm (ten minutes before) is due by `to`.
            std::optional<QDateTime> expected;
            const auto after = std::upper_bound(starts.begin(), starts.end(), to.toSecsSinceEpoch() + 600);
            if (after != starts.begin() && *(after - 1) - 600 > from.toSecsSinceEpoch())
                expected = QDateTime::fromSecsSinceEpoch(*(after - 1) - 600, QTimeZone::utc());
            const ReminderCalendar::Due due = cal->due(from, to);
            SCOPED_TRACE(to.toString(Qt::ISODate).toStdString());
            EXPECT_FALSE(due.exhausted);
            if (!expected) {
                EXPECT_TRUE(due.reminders.isEmpty());
                continue;
            }
            ++found;
            ASSERT_EQ(due.reminders.size(), 1);
            EXPECT_EQ(due.reminders.first().due, *expected);
        }
        EXPECT_GT(found, 0);
    }
}

// Above the size bound a calendar is refused unread, with one warning that
// names it, however often it is checked; at the bound it is read.
TEST_F(ReminderBridgeTest, ACalendarAboveTheSizeBoundIsRefusedWithOneWarning) {
    struct Case {
        qint64 size;
        bool read;
    };
    const Case cases[] = {{ReminderCalendar::kMaxFileBytes + 1, false},
                          {ReminderCalendar::kMaxFileBytes, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.size);
        macros.clear();
        ts->monitor().clear();
        QFile::remove(ts.path(QStringLiteral("ReminderDismissals.txt")));
        {
            QFile f(calendarPath);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n");
            f.write(event("big", "LUMAROTH Big", kNow).toUtf8());
            // Padding in a property of no use to reminders, up to the size.
            const QByteArray head = "X-PADDING:";
            const qint64 pad = c.size - f.pos() - head.size() - 2 - qint64(strlen("END:VCALENDAR\r\n"));
            f.write(head);
            f.write(QByteArray(pad, 'x'));
            f.write("\r\nEND:VCALENDAR\r\n");
            ASSERT_EQ(f.size(), c.size);
        }
        auto b = bridge();
        ASSERT_TRUE(registerAndRead(*b));
        for (int i = 0; i < 3; ++i) {
            ts->clock().advance(1000);
            check(*b);
        }
        EXPECT_EQ(macros, c.read ? QStringList({"Big"}) : QStringList());
        const QList<MonitorEntry> w = warnings();
        ASSERT_EQ(w.size(), c.read ? 0 : 1);
        if (!c.read) {
            EXPECT_TRUE(w.first().Comments.contains(calendarPath)) << w.first().Comments.toStdString();
            EXPECT_TRUE(w.first().Comments.contains(QStringLiteral("16 MB")));
            // A smaller calendar in its place is read at the next check.
            writeCalendar({event("small", "LUMAROTH Small", kNow)});
            check(*b);
            EXPECT_EQ(macros, QStringList({"Small"}));
        }
        ts->clock().setFixed(kNow);
    }
}

// A calendar that cannot be read is tried again at every check, with one
// warning for each time it goes missing.
TEST_F(ReminderBridgeTest, AnUnreadableCalendarIsTriedAgainAtEveryCheckWithOneWarningPerOutage) {
    enum class Block { Missing, Folder };
    for (Block block : {Block::Missing, Block::Folder}) {
        SCOPED_TRACE(int(block));
        macros.clear();
        ts->monitor().clear();
        QFile::remove(ts.path(QStringLiteral("ReminderDismissals.txt")));
        QFile::remove(calendarPath);
        QDir(calendarPath).removeRecursively();
        if (block == Block::Folder) {
            ASSERT_TRUE(QDir().mkpath(calendarPath));
        }
        auto b = bridge();
        ASSERT_TRUE(registerAndRead(*b));
        for (int i = 0; i < 3; ++i) {
            ts->clock().advance(1000);
            check(*b);
        }
        ASSERT_EQ(warnings().size(), 1);
        EXPECT_TRUE(warnings().first().Comments.contains(calendarPath));
        EXPECT_TRUE(macros.isEmpty());

        QDir(calendarPath).removeRecursively();
        writeCalendar({event("back", "LUMAROTH Back", ts->clock().now())});
        check(*b);
        EXPECT_EQ(macros, QStringList({"Back"}));

        // Gone again: a second outage, warned once more.
        QFile::remove(calendarPath);
        for (int i = 0; i < 3; ++i) {
            ts->clock().advance(1000);
            check(*b);
        }
        EXPECT_EQ(warnings().size(), 2);
        ts->clock().setFixed(kNow);
    }
}

// The same on the bridge's own five-second timer.
TEST_F(ReminderBridgeTest, TheCheckTimerReadsACalendarThatAppearsLater) {
    auto b = bridge();
    ASSERT_TRUE(registerAndRead(*b));
    EXPECT_EQ(b->checkTimer().interval(), OutlookClass::kCheckIntervalMs);
    EXPECT_EQ(warnings().size(), 1);
    writeCalendar({event("later", "LUMAROTH Later", kNow)});
    EXPECT_TRUE(waitUntil([&] { return !macros.isEmpty(); }, 4 * OutlookClass::kCheckIntervalMs));
    EXPECT_EQ(macros, QStringList({"Later"}));
}

// An event due every minute gives its newest reminder at each check, and the
// dismissals keep only what can still come again (the late span).
TEST_F(ReminderBridgeTest, DismissalsKeepOnlyWhatCanStillFire) {
    writeCalendar(
        {event("min", "LUMAROTH Minute", QDateTime(QDate(2000, 1, 1), QTime(0, 0), QTimeZone::utc()),
               QStringLiteral("RRULE:FREQ=MINUTELY\r\n")),
         event("once", "LUMAROTH Once", kNow.addSecs(-60))});
    auto b = bridge();
    ASSERT_TRUE(registerAndRead(*b));
    // Fifteen minutes of overdue alarms at start: only the newest runs.
    EXPECT_EQ(macros, QStringList({"Once", "Minute"}));
    auto record = [](const char* uid, const QDateTime& due) {
        return QStringLiteral("%1\t%2\t%3")
            .arg(QLatin1String(uid),
                 uid == QByteArray("min") ? due.addSecs(600).toUTC().toString(Qt::ISODate) : QString(),
                 due.toUTC().toString(Qt::ISODate));
    };
    EXPECT_EQ(dismissals(*b), QStringList({record("min", kNow), record("once", kNow.addSecs(-60))}));

    for (int step = 1; step <= 4; ++step) {
        ts->clock().advance(5 * 60 * 1000);
        check(*b);
    }
    EXPECT_EQ(macros.count(QStringLiteral("Minute")), 5);
    // Now 09:20: what fell due before 09:05 is gone from the file.
    QStringList expected;
    for (int m = 5; m <= 20; m += 5)
        expected << record("min", kNow.addSecs(m * 60));
    expected.sort();
    EXPECT_EQ(dismissals(*b), expected);
}

// Closing the station while a large calendar is being read does not wait
// for the read to end.
TEST_F(ReminderBridgeTest, ClosingDuringAReadDoesNotWaitForIt) {
    {
        QFile f(calendarPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\n");
        const QByteArray one = event("u", "LUMAROTH Many", kNow.addDays(1)).toUtf8();
        QByteArray chunk;
        while (chunk.size() < 1024 * 1024)
            chunk += one;
        while (f.size() + chunk.size() < ReminderCalendar::kMaxFileBytes - 1024)
            f.write(chunk);
        f.write("END:VCALENDAR\r\n");
    }
    auto b = bridge();
    ASSERT_TRUE(b->Register_Event_Handler());
    EXPECT_TRUE(b->reading());
    QElapsedTimer closing;
    closing.start();
    b.reset();
    EXPECT_LT(closing.elapsed(), 2000);
    EXPECT_TRUE(macros.isEmpty());
}

// A check expands no more than its budget, and a rule that may go a very
// long way without an occurrence is left out when the calendar is read.
TEST(ReminderCalendarTest, ACheckKeepsToItsBudgetAndCostlyRulesAreLeftOut) {
    QByteArray text = "BEGIN:VCALENDAR\r\n";
    auto add = [&](const QByteArray& uid, const QByteArray& rule) {
        text += "BEGIN:VEVENT\r\nUID:" + uid + "\r\nSUMMARY:s\r\nDTSTART:20000101T000000Z\r\nRRULE:" + rule +
                "\r\nBEGIN:VALARM\r\nTRIGGER:PT0S\r\nEND:VALARM\r\nEND:VEVENT\r\n";
    };
    for (int i = 0; i < 50; ++i)
        add("s" + QByteArray::number(i), "FREQ=SECONDLY");
    add("jan-seconds", "FREQ=SECONDLY;BYMONTH=1");
    add("jan-minutes", "FREQ=MINUTELY;BYMONTH=1");
    add("nine-seconds", "FREQ=SECONDLY;BYHOUR=9");
    add("jan-hours", "FREQ=HOURLY;BYMONTH=1");
    add("first-hours", "FREQ=HOURLY;BYMONTHDAY=1");
    add("nine-minutes", "FREQ=MINUTELY;BYHOUR=9");
    text += "END:VCALENDAR\r\n";
    const std::shared_ptr<ReminderCalendar> cal = ReminderCalendar::parse(text);
    ASSERT_TRUE(cal);
    EXPECT_EQ(cal->eventCount(), 51);
    EXPECT_EQ(cal->skippedEvents(), 5);

    const QDateTime now(QDate(2026, 12, 14), QTime(9, 0), QTimeZone::utc());
    const ReminderCalendar::Due all = cal->due(now.addSecs(-900), now);
    EXPECT_FALSE(all.exhausted);
    EXPECT_EQ(all.reminders.size(), 51); // the 50 and the one of nine o'clock
    const ReminderCalendar::Due cut = cal->due(now.addSecs(-900), now, 40);
    EXPECT_TRUE(cut.exhausted);
    ASSERT_FALSE(cut.reminders.isEmpty());
    EXPECT_LT(cut.reminders.size(), 40);
    // The next check begins where this one stopped: other events get their turn.
    const ReminderCalendar::Due next = cal->due(now.addSecs(-900), now, 40, cut.resumeAt);
    ASSERT_FALSE(next.reminders.isEmpty());
    for (const ReminderItem& r : next.reminders)
        for (const ReminderItem& c : cut.reminders)
            EXPECT_NE(r.uid, c.uid);
}
