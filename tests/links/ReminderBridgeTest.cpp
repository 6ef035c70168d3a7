#include "ReminderFixture.h"
#include "SmsPrinters.h"
#include "core/LiteralText.h"
#include "core/Station.h"
#include "fileread/FileReadProtocol.h"
#include "links/OutlookClass.h"
#include "links/ReminderCalendar.h"
#include "support/MessageRecorder.h"
#include "support/OutOfMemoryHook.h"
#include "support/ShownText.h"
#include "support/StandInPrograms.h"
#include "support/TempStation.h"
#include "support/ThreadCpu.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTextStream>
#include <QTimeZone>
#include <QTimer>
#include <algorithm>
#include <atomic>
#include <fcntl.h>
#include <functional>
#include <gtest/gtest.h>
#include <libical/ical.h>
#include <memory>
#include <sys/stat.h>
#include <time.h>
#include <utility>
#include <vector>

using namespace reminderfix;
using ReminderBridgeTest = ReminderFixture;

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
// only at its own span, so the event loop is never held long and each event
// gives one reminder per check, not the hundreds overdue since the one
// before; the dismissals grow to the late span's worth, then stay there.
TEST_F(ReminderBridgeTest, EventsRepeatingEverySecondForYearsGiveOneReminderEachPerCheck) {
    constexpr int kEvents = 300;
    QStringList events;
    for (int i = 0; i < kEvents; ++i)
        events << event(QStringLiteral("s%1").arg(i), QStringLiteral("LUMAROTH M%1").arg(i),
                        QDateTime(QDate(2000, 1, 1), QTime(0, 0), QTimeZone::utc()),
                        QStringLiteral("RRULE:FREQ=SECONDLY\r\n"));
    writeCalendar(events);
    int reads = 0;

    // The event loop goes on ticking while the calendar is read and checked;
    // the main thread's processor time between two ticks is the work of
    // whatever ran on the loop in between (the test's own work between its
    // waits is left out). A check that held the loop would do so at every
    // check; a turn the machine happens to slow (another process, the
    // sanitizers' own bookkeeping) does not, so each check's longest turn is
    // taken at its median over the checks.
    QTimer ticker;
    qint64 lastCpu = threadCpuMs();
    qint64 longestCpu = 0;
    int ticks = 0;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        const qint64 cpu = threadCpuMs();
        longestCpu = std::max(longestCpu, cpu - lastCpu);
        lastCpu = cpu;
        ++ticks;
    });
    auto waitFor = [&](const std::function<bool()>& condition) {
        lastCpu = threadCpuMs();
        return waitUntil(condition, 30000);
    };
    std::vector<qint64> longestPerCheck;
    qint64 longestOfAll = 0;
    ticker.start(5);

    auto b = bridge();
    QObject::connect(
        b.get(), &OutlookClass::calendarRead, b.get(), [&] { ++reads; }, Qt::QueuedConnection);
    int checks = 0;
    QObject::connect(b.get(), &OutlookClass::checked, [&] { ++checks; });
    ASSERT_TRUE(b->Register_Event_Handler());
    ASSERT_TRUE(readDone(*b));
    longestOfAll = longestCpu;
    EXPECT_EQ(macros.size(), kEvents);
    EXPECT_EQ(macros.count(QStringLiteral("M0")), 1);
    EXPECT_EQ(macros.count(QStringLiteral("M299")), 1);
    // Each event's newest due alarm, the one due now.
    const QStringList firstRecords = dismissals(*b);
    ASSERT_EQ(firstRecords.size(), kEvents);
    EXPECT_TRUE(firstRecords.first().endsWith(QLatin1Char('\t') + kNow.toUTC().toString(Qt::ISODate)));

    // A minute between checks on the running timer: one more reminder per
    // event per check. The dismissals kept are those of the last fifteen
    // minutes: sixteen per event from the fifteenth check on.
    b->checkTimer().setInterval(20);
    const int steps = OutlookClass::kLateStartSecs / 60 + 5;
    for (int step = 1; step <= steps; ++step) {
        SCOPED_TRACE(step);
        // The second check to end after the clock moved began after it.
        const int before = checks;
        const int ticksBefore = ticks;
        longestCpu = 0;
        ts->clock().advance(60 * 1000);
        ASSERT_TRUE(waitFor([&] { return checks > before + 1 && ticks > ticksBefore; }));
        ASSERT_EQ(macros.size(), kEvents * (step + 1));
        EXPECT_EQ(macros.count(QStringLiteral("M0")), step + 1);
        EXPECT_EQ(macros.count(QStringLiteral("M299")), step + 1);
        ASSERT_TRUE(waitFor([&] { return !b->savingDismissals(); }));
        longestPerCheck.push_back(longestCpu);
        longestOfAll = std::max(longestOfAll, longestCpu);
        EXPECT_EQ(dismissals(*b).size(), kEvents * std::min(step + 1, OutlookClass::kLateStartSecs / 60 + 1));
    }
    EXPECT_EQ(reads, 1);
    std::nth_element(longestPerCheck.begin(), longestPerCheck.begin() + steps / 2, longestPerCheck.end());
    EXPECT_LT(longestPerCheck[size_t(steps / 2)], 100);
    EXPECT_LT(longestOfAll, 500);
}

// The window of a check finds the same newest occurrence as a walk over
// every occurrence from the event's start does.
TEST(ReminderCalendarTest, ACheckFindsTheNewestOccurrenceAWalkFromTheStartFinds) {
    struct Case {
        const char* rule;
        const char* dtstart;
        qint64 step; // between the checked windows
    };
    auto list = [](int from, int to) {
        std::string out;
        for (int v = from; v <= to; ++v)
            out += (v > from ? "," : "") + std::to_string(v);
        return out;
    };
    const std::string everyMinute = "FREQ=SECONDLY;BYMINUTE=" + list(0, 59);
    const std::string everyMinuteAndHour = everyMinute + ";BYHOUR=" + list(0, 23);
    const std::string everyDayAndMonth = "FREQ=HOURLY;BYDAY=SU,MO,TU,WE,TH,FR,SA;BYMONTH=" + list(1, 12);
    const std::string everyMonthDay = "FREQ=DAILY;BYMONTHDAY=" + list(1, 31);
    const std::string everyMinuteEverySeventh = "FREQ=SECONDLY;INTERVAL=7;BYMINUTE=" + list(0, 59);
    const std::string minutelyEveryMinute = "FREQ=MINUTELY;BYMINUTE=" + list(0, 59);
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
        // A COUNT is followed to its end, wherever the check looks.
        {"FREQ=HOURLY;COUNT=100000", "20231214T000000Z", 3607},
        {"FREQ=HOURLY;COUNT=26305", "20231214T200000Z", 3607},
        {"FREQ=SECONDLY;INTERVAL=7;COUNT=15200", "20261213T000003Z", 997},
        {"FREQ=MINUTELY;BYHOUR=9;COUNT=811", "20261201T000000Z", 1201},
        {"FREQ=WEEKLY;INTERVAL=2;BYDAY=MO,WE;COUNT=154", "20240103T100000Z", 20011},
        {"FREQ=DAILY;BYMONTHDAY=14,15;COUNT=54", "20241001T093000Z", 20011},
        {"FREQ=MONTHLY;BYDAY=2TU;COUNT=85", "20200101T100000Z", 86413},
        {"FREQ=YEARLY;BYMONTH=12;BYMONTHDAY=14,15;COUNT=33", "20100101T083000Z", 3607},
        // Parts that list every value, or only the start's own, change
        // nothing: such rules are counted rather than walked.
        {everyMinute.c_str(), "20261213T000003Z", 997},
        {everyMinuteAndHour.c_str(), "20261213T000003Z", 1800},
        {everyDayAndMonth.c_str(), "20261201T103000Z", 3607},
        {everyMonthDay.c_str(), "20240101T100000Z", 20011},
        {"FREQ=HOURLY;BYMINUTE=13;BYSECOND=30", "20261201T001330Z", 3607},
        {"FREQ=WEEKLY;INTERVAL=2;BYDAY=TU", "20241001T093000Z", 86413},
        {"FREQ=DAILY;BYHOUR=9;BYMINUTE=0;BYSECOND=0", "20240101T090000Z", 20011},
        {"FREQ=DAILY;BYHOUR=9;BYMINUTE=0;COUNT=1100", "20240101T090000Z", 20011},
        // Where libical reads them otherwise, they are walked as written.
        {everyMinuteEverySeventh.c_str(), "20261213T000003Z", 997},
        {minutelyEveryMinute.c_str(), "20261213T000003Z", 997},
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
// warning for each time it goes missing. A FIFO in its place is never
// opened, so nothing waits for a writer.
TEST_F(ReminderBridgeTest, AnUnreadableCalendarIsTriedAgainAtEveryCheckWithOneWarningPerOutage) {
    enum class Block { Missing, Folder, Fifo };
    for (Block block : {Block::Missing, Block::Folder, Block::Fifo}) {
        SCOPED_TRACE(int(block));
        macros.clear();
        ts->monitor().clear();
        QFile::remove(ts.path(QStringLiteral("ReminderDismissals.txt")));
        QFile::remove(calendarPath);
        QDir(calendarPath).removeRecursively();
        if (block == Block::Folder) {
            ASSERT_TRUE(QDir().mkpath(calendarPath));
        }
        if (block == Block::Fifo) {
            ASSERT_EQ(::mkfifo(QFile::encodeName(calendarPath).constData(), 0600), 0);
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
        QFile::remove(calendarPath);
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

// A calendar named past what the reader takes: the warning names the
// beginning and the end of the name, not thousands of characters.
TEST_F(ReminderBridgeTest, ACalendarNamedPastEveryBoundIsWarnedOfWithItsNameCut) {
    const QString far = ts.path(QStringLiteral("deep/").repeated(3400) + QStringLiteral("calendar.ics"));
    ts->userSettings().setText(QLatin1String(OutlookClass::kCalendarKey), far);
    auto b = bridge();
    ASSERT_TRUE(registerAndRead(*b));
    ASSERT_EQ(warnings().size(), 1);
    const QString said = warnings().first().Comments;
    EXPECT_TRUE(said.startsWith(QStringLiteral("The reminder calendar ") + literal::shownPath(far) +
                                QStringLiteral(" cannot be read: ")))
        << said.toStdString();
    EXPECT_LT(said.size(), 1000);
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
    // Read, and being parsed.
    ASSERT_TRUE(waitUntil([&] { return ts->files().pending() == 0; }, 30000));
    EXPECT_TRUE(b->reading());
    QElapsedTimer closing;
    closing.start();
    b.reset();
    EXPECT_LT(closing.elapsed(), 2000);
    EXPECT_TRUE(macros.isEmpty());
}

// A rule that may go a very long way without an occurrence is left out when
// the calendar is read; the others give their alarms.
TEST(ReminderCalendarTest, CostlyRulesAreLeftOutAndTheOthersFollowed) {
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
}

// A rule with a COUNT begun years ago is followed from where the check
// looks, like any other: it neither takes the check's whole work nor keeps
// the events after it from their turn.
TEST_F(ReminderBridgeTest, ACountedRuleBegunYearsAgoDoesNotStarveTheEventsAfterIt) {
    writeCalendar({event("hourly", "LUMAROTH Hourly", kNow.addYears(-3),
                         QStringLiteral("RRULE:FREQ=HOURLY;COUNT=100000\r\n")),
                   event("daily", "LUMAROTH Daily", kNow.addDays(-3).addSecs(3),
                         QStringLiteral("RRULE:FREQ=DAILY\r\n"))});
    auto b = bridge();
    ASSERT_TRUE(registerAndRead(*b));
    // The counted rule's alarm due now runs at once; the daily one is due in
    // three seconds, and runs on the check timer.
    EXPECT_EQ(macros, QStringList({"Hourly"}));
    b->checkTimer().setInterval(20);
    ts->clock().advance(5000);
    EXPECT_TRUE(waitUntil([&] { return macros.contains(QStringLiteral("Daily")); }));
    EXPECT_EQ(macros, QStringList({"Hourly", "Daily"}));
    ts->clock().advance(3600 * 1000);
    EXPECT_TRUE(waitUntil([&] { return macros.size() == 3; }));
    EXPECT_EQ(macros, QStringList({"Hourly", "Daily", "Hourly"}));
    EXPECT_TRUE(warnings().isEmpty());
}

// Events that cost more to move on than a check may do: the checks move them
// on in turn, from where each got to, with one warning about the work. An
// alarm that falls due meanwhile runs at the first check after it, whatever
// is still waiting to be moved on.
TEST_F(ReminderBridgeTest, EventsBeyondACheckWorkWaitTheirTurnWhileDueAlarmsRunAtOnce) {
    // Every second but the last minute of each hour: libical starts it again
    // at the hour, so late in the hour a look walks thousands of seconds.
    QByteArray minutes;
    for (int m = 0; m < 59; ++m)
        minutes += (m ? "," : "") + QByteArray::number(m);
    const QDateTime t0(QDate(2026, 12, 14), QTime(9, 40), QTimeZone::utc());
    ts->clock().setFixed(t0);
    QStringList events;
    const int busy = 3 * ReminderCalendar::kMaxOccurrencesPerCheck / 5000;
    for (int i = 0; i < busy; ++i)
        events << event(QStringLiteral("busy%1").arg(i), QStringLiteral("busy"),
                        QDateTime(t0.date().addDays(-1), QTime(8, 50), QTimeZone::utc()),
                        QStringLiteral("RRULE:FREQ=SECONDLY;BYMINUTE=%1\r\n").arg(QLatin1String(minutes)));
    // Due three seconds after the first check.
    events << event("late", "LUMAROTH Late", t0.addDays(-2).addSecs(3),
                    QStringLiteral("RRULE:FREQ=DAILY\r\n"));
    writeCalendar(events);
    auto b = bridge();
    ASSERT_TRUE(registerAndRead(*b));
    tickUntil(*b, t0.addSecs(30));
    EXPECT_EQ(macros, QStringList({"Late"}));
    EXPECT_EQ(firstRun(QStringLiteral("Late")), t0.addSecs(5));
    // One warning said that some events wait for a later check.
    int work = 0;
    for (const MonitorEntry& w : warnings())
        work += w.Comments.contains(QStringLiteral("more to look at than one check does")) ? 1 : 0;
    EXPECT_EQ(work, 1);
}

// More reminders due at once than a check runs: the rest run at the next
// check, with one warning.
TEST_F(ReminderBridgeTest, RemindersBeyondWhatACheckRunsWaitForTheNextOneWithOneWarning) {
    const int count = OutlookClass::kMaxRemindersPerCheck + 50;
    QStringList events;
    for (int i = 0; i < count; ++i)
        events << event(QStringLiteral("u%1").arg(i), QStringLiteral("LUMAROTH M%1").arg(i),
                        kNow.addSecs(-60));
    writeCalendar(events);
    auto b = bridge();
    ASSERT_TRUE(registerAndRead(*b));
    EXPECT_EQ(macros.size(), OutlookClass::kMaxRemindersPerCheck);
    ASSERT_EQ(warnings().size(), 1);
    EXPECT_TRUE(warnings().first().Comments.contains(QString::number(OutlookClass::kMaxRemindersPerCheck)));
    for (int i = 0; i < 3; ++i) {
        ts->clock().advance(5000);
        check(*b);
    }
    ASSERT_EQ(macros.size(), count);
    macros.removeDuplicates();
    EXPECT_EQ(macros.size(), count);
    EXPECT_EQ(warnings().size(), 1);
    EXPECT_EQ(dismissals(*b).size(), count);
}

// Reminders that fall due faster than the late span lets their dismissals
// go: past the bound the oldest are forgotten, with one warning, and the
// record stays within the bound.
TEST_F(ReminderBridgeTest, TheDismissalsKeptAreBoundedWithOneWarning) {
    constexpr int kEvents = 300;
    QStringList events;
    // Subjects that name no macro: dismissed all the same.
    for (int i = 0; i < kEvents; ++i)
        events << event(QStringLiteral("s%1").arg(i), QStringLiteral("quiet %1").arg(i),
                        QDateTime(QDate(2000, 1, 1), QTime(0, 0), QTimeZone::utc()),
                        QStringLiteral("RRULE:FREQ=SECONDLY\r\n"));
    writeCalendar(events);
    auto b = bridge();
    ASSERT_TRUE(registerAndRead(*b));
    // Twenty seconds apart, the late span would keep 46 per event: the bound
    // is reached within it, and the record stays under it after.
    const int checks = OutlookClass::kMaxDismissals / kEvents + 5;
    for (int i = 1; i <= checks; ++i) {
        SCOPED_TRACE(i);
        ts->clock().advance(20 * 1000);
        check(*b);
        QFile record(b->dismissedPath());
        ASSERT_TRUE(record.open(QIODevice::ReadOnly));
        ASSERT_LE(record.readAll().count('\n'), OutlookClass::kMaxDismissals);
    }
    // The newest are kept.
    const QStringList kept = dismissals(*b);
    const QString now = QLatin1Char('\t') + ts->clock().now().toUTC().toString(Qt::ISODate);
    EXPECT_EQ(std::count_if(kept.begin(), kept.end(), [&](const QString& k) { return k.endsWith(now); }),
              kEvents);
    // One warning says so; the others count the alarms of each event that a
    // newer one replaced between two checks.
    QStringList forgotten;
    for (const MonitorEntry& w : warnings())
        if (w.Comments.contains(QStringLiteral("no longer remembered as dismissed")))
            forgotten << w.Comments;
    ASSERT_EQ(forgotten.size(), 1);
    EXPECT_TRUE(forgotten.first().contains(QString::number(OutlookClass::kMaxDismissals)));
}

// The record of the dismissals is written when a dismissal is added, not
// when one only grows too old to matter: reading it skips those.
TEST_F(ReminderBridgeTest, TheDismissalsRecordIsWrittenOnlyWhenADismissalIsAdded) {
    writeCalendar(
        {event("first", "LUMAROTH First", kNow), event("second", "LUMAROTH Second", kNow.addSecs(17 * 60))});
    auto b = bridge();
    ASSERT_TRUE(registerAndRead(*b));
    ASSERT_EQ(macros, QStringList({"First"}));
    auto written = [&] {
        struct stat st {};
        if (::stat(QFile::encodeName(b->dismissedPath()).constData(), &st) != 0)
            return std::pair<qint64, qint64>(-1, -1);
        return std::pair<qint64, qint64>(qint64(st.st_ino),
                                         qint64(st.st_mtim.tv_sec) * 1000000000 + st.st_mtim.tv_nsec);
    };
    const auto once = written();
    ASSERT_NE(once.first, -1);
    // Past 09:15 the first dismissal is too old to matter.
    for (int minutes = 1; minutes <= 16; ++minutes) {
        ts->clock().advance(60 * 1000);
        check(*b);
    }
    EXPECT_EQ(macros, QStringList({"First"}));
    EXPECT_EQ(written(), once);
    // The second one is added: the record is written, without the first.
    ts->clock().advance(60 * 1000);
    check(*b);
    EXPECT_EQ(macros, QStringList({"First", "Second"}));
    EXPECT_NE(written(), once);
    ASSERT_EQ(dismissals(*b).size(), 1);
    EXPECT_TRUE(dismissals(*b).first().startsWith(QStringLiteral("second\t")));
}

// A large record of the dismissals is written on a worker thread; closing
// the station does not wait for that write, which leaves the record whole.
TEST_F(ReminderBridgeTest, ALargeDismissalsRecordIsWrittenOffTheEventLoop) {
    // Long UIDs, so that a few hundred dismissals make a large record, and
    // one event that adds a dismissal at every check.
    const QString tail(200, QLatin1Char('x'));
    constexpr int kEvents = 400;
    QStringList events;
    for (int i = 0; i < kEvents; ++i)
        events << event(QStringLiteral("u%1-%2").arg(i).arg(tail), QStringLiteral("quiet"), kNow);
    events << event("tick", "quiet", kNow.addDays(-1), QStringLiteral("RRULE:FREQ=SECONDLY\r\n"));
    writeCalendar(events);
    auto b = bridge();
    bool savingAtCheck = false;
    QObject::connect(b.get(), &OutlookClass::checked,
                     [&] { savingAtCheck = savingAtCheck || b->savingDismissals(); });
    ASSERT_TRUE(registerAndRead(*b));
    EXPECT_TRUE(savingAtCheck);
    ASSERT_EQ(dismissals(*b).size(), kEvents + 1);
    EXPECT_GT(QFileInfo(b->dismissedPath()).size(), OutlookClass::kDismissalsBytesOnLoop);

    // The next check starts another write; closing right after it goes on
    // at once.
    savingAtCheck = false;
    ts->clock().advance(5000);
    b->checkReminders();
    ASSERT_TRUE(waitUntil([&] { return savingAtCheck; }, 30000));
    QElapsedTimer closing;
    closing.start();
    b.reset();
    EXPECT_LT(closing.elapsed(), 2000);
    // The record is whole: the new one once the write has ended.
    const QString path = ts.path(QStringLiteral("ReminderDismissals.txt"));
    ASSERT_TRUE(waitUntil(
        [&] {
            QFile f(path);
            return f.open(QIODevice::ReadOnly) && f.readAll().count('\n') == kEvents + 2;
        },
        30000));
}

// An event's UID and subject may be as long as the calendar allows: what a
// reminder keeps of them is bounded, and it still fires once, also after a
// restart.
TEST_F(ReminderBridgeTest, AnEventOfHugeTextsKeepsLittleAndFiresOnce) {
    const QString uid(100 * 1000, QLatin1Char('u'));
    const QString name(100 * 1000, QLatin1Char('n'));
    writeCalendar({event(uid, QStringLiteral("LUMAROTH ") + name, kNow)});
    {
        auto b = bridge();
        ASSERT_TRUE(registerAndRead(*b));
        ASSERT_EQ(macros.size(), 1);
        EXPECT_LT(macros.first().size(), ReminderCalendar::kMaxSubjectChars);
        EXPECT_TRUE(macros.first().startsWith(QStringLiteral("nnn")));
        const QStringList kept = dismissals(*b);
        ASSERT_EQ(kept.size(), 1);
        EXPECT_LT(kept.first().size(), 400);
    }
    ts.restart();
    ts->clock().setFixed(kNow.addSecs(5));
    auto again = bridge();
    ASSERT_TRUE(registerAndRead(*again));
    EXPECT_EQ(macros.size(), 1);
}

namespace {

// A daily series whose alarm is due at `due` each day, moved `secs` later
// from the day before `due` on (RANGE=THISANDFUTURE); its subject names
// `macro`.
QString seriesMovedLater(const QString& macro, const QDateTime& due, int secs) {
    const QString alarm = QStringLiteral("BEGIN:VALARM\r\nTRIGGER:PT0S\r\nEND:VALARM\r\n");
    return QStringLiteral("BEGIN:VEVENT\r\nUID:moved\r\nSUMMARY:LUMAROTH %1\r\nDTSTART:%2\r\n"
                          "RRULE:FREQ=DAILY\r\n%3END:VEVENT\r\n"
                          "BEGIN:VEVENT\r\nUID:moved\r\nRECURRENCE-ID;RANGE=THISANDFUTURE:%4\r\n"
                          "DTSTART:%5\r\nSUMMARY:LUMAROTH %1\r\n%3END:VEVENT\r\n")
        .arg(macro, icalTime(due.addDays(-3)), alarm, icalTime(due.addDays(-1)),
             icalTime(due.addDays(-1).addSecs(secs)));
}

} // namespace

// A daily series moved 20 s later from yesterday on: today's reminder runs
// once, at the new time, and so does tomorrow's; none at the old time.
TEST_F(ReminderBridgeTest, ADailySeriesMovedLaterFromYesterdayOnRemindsOnceADayAtTheNewTime) {
    const QDateTime old(kNow.date(), QTime(10, 0));
    writeCalendar({seriesMovedLater(QStringLiteral("Lights"), old, 20)});
    ts->clock().setFixed(old.addSecs(-30));
    auto b = bridge();
    ASSERT_TRUE(registerAndRead(*b));
    for (int day = 0; day < 2; ++day) {
        SCOPED_TRACE(day);
        const QDateTime moved = old.addDays(day).addSecs(20);
        ts->clock().setFixed(old.addDays(day).addSecs(-30));
        check(*b);
        // Checks every five seconds: one at the old time, one at the new.
        tickUntil(*b, moved.addSecs(60));
        ASSERT_EQ(macros.size(), day + 1);
        EXPECT_EQ(ranAt.last(), moved);
    }
    EXPECT_EQ(macros, QStringList({"Lights", "Lights"}));
}

// The same on the bridge's own check timer and the real clock, the series
// moved a little more than a check's interval later.
TEST_F(ReminderBridgeTest, OnTheCheckTimerASeriesMovedFromYesterdayOnRemindsOnceAtItsNewTime) {
    ts->clock().setFixed(QDateTime());
    const QDateTime old = QDateTime::fromSecsSinceEpoch(QDateTime::currentSecsSinceEpoch() + 3);
    constexpr int kLater = 8;
    writeCalendar({seriesMovedLater(QStringLiteral("Lights"), old, kLater)});
    auto b = bridge();
    ASSERT_TRUE(b->Register_Event_Handler());
    ASSERT_TRUE(waitUntil([&] { return !macros.isEmpty(); }, 40000));
    // The old time came and went before the new one.
    EXPECT_EQ(macros, QStringList({"Lights"}));
    EXPECT_GE(old.secsTo(ranAt.first()), kLater);
    EXPECT_LE(old.secsTo(ranAt.first()), kLater + 10);
}

// Reminders left out since the last warning that counted them are said when
// the bridge stops, not lost with it; and alarms that fell due before the
// start are not counted but for the newest, which runs.
TEST_F(ReminderBridgeTest, WhatWasLeftOutIsSaidOnceAlsoWhenTheBridgeStops) {
    QByteArray text = shortEvent("busy", "LUMAROTH Busy", kNow.addSecs(-60), "RRULE:FREQ=SECONDLY\r\n");
    writeCalendarText(text);
    {
        auto b = bridge();
        ASSERT_TRUE(registerAndRead(*b));
        EXPECT_EQ(macros.size(), 1);
        EXPECT_EQ(leftOutSaid(), 0);
        // Five alarms a check: the newest runs, four are counted, said at
        // once the first time, then held for the next warning.
        tickUntil(*b, kNow.addSecs(10));
        EXPECT_EQ(macros.size(), 3);
        EXPECT_EQ(leftOutSaid(), 4);
    }
    EXPECT_EQ(leftOutSaid(), 8);
    EXPECT_EQ(macros.size() + leftOutSaid(), 1 + 10);
}

// What a reading leaves out is said once, with its count, however often the
// calendar is checked: of the rows of one UID only the one with the highest
// SEQUENCE reminds, and an event keeps its first alarms.
TEST_F(ReminderBridgeTest, WhatAReadingLeavesOutIsSaidOnceWithItsCount) {
    // With the event's own, three more than it keeps.
    QString alarms;
    for (int a = 0; a < ReminderCalendar::kMaxAlarmsPerEvent + 2; ++a)
        alarms += QStringLiteral("BEGIN:VALARM\r\nTRIGGER:PT%1S\r\nEND:VALARM\r\n").arg(a + 1);
    writeCalendar({event("u", "LUMAROTH Old", kNow, QStringLiteral("SEQUENCE:1\r\n")),
                   event("u", "LUMAROTH New", kNow, QStringLiteral("SEQUENCE:2\r\n")),
                   event("u", "LUMAROTH Oldest", kNow),
                   event("many", "LUMAROTH Many", kNow.addSecs(3600), alarms)});
    auto b = bridge();
    ASSERT_TRUE(registerAndRead(*b));
    for (int i = 0; i < 3; ++i) {
        ts->clock().advance(1000);
        check(*b);
    }
    EXPECT_EQ(macros, QStringList({"New"}));
    ASSERT_EQ(warningTexts.size(), 2) << warningTexts.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(warningTexts.at(0).contains(calendarPath));
    EXPECT_TRUE(warningTexts.at(0).contains(QStringLiteral("has 2 event row(s) left out")))
        << warningTexts.at(0).toStdString();
    EXPECT_TRUE(warningTexts.at(0).contains(QStringLiteral("highest SEQUENCE")));
    EXPECT_TRUE(warningTexts.at(1).contains(QStringLiteral("has 3 alarm(s) left out")))
        << warningTexts.at(1).toStdString();
}

// A feed that reuses UIDs for different events: the warning names the first
// rows left out by their summaries (one without an alarm says so), each UID
// with the row it keeps beside them, and counts the rest, so that an operator
// can tell which macros will run and which will not. A summary is shown as
// the text it is: markup stays markup, a line break does not break the
// entry's line, and a long one is cut, never inside a character.
TEST_F(ReminderBridgeTest, TheWarningForRowsOfOneUidNamesTheRowKeptBesideTheFirstLeftOut) {
    const QString markup = QStringLiteral("LUMAROTH <img src=\"x.png\"><b>Hall</b> Off");
    const QString mask = QString::fromUtf8("\xF0\x9F\x8E\xAD"); // one character, two UTF-16 units
    const QString longSummary =
        QStringLiteral("LUMAROTH ") + QString(70, QLatin1Char('x')) + mask + QStringLiteral("yyyy");
    const QString noAlarm = QStringLiteral("BEGIN:VEVENT\r\nUID:foyer\r\nSUMMARY:LUMAROTH Quiet\r\n"
                                           "DTSTART:%1\r\nEND:VEVENT\r\n")
                                .arg(icalTime(kNow.addSecs(600)));
    writeCalendar({event("hall", "LUMAROTH Hall On", kNow, QStringLiteral("SEQUENCE:2\r\n")),
                   event("hall", markup, kNow, QStringLiteral("SEQUENCE:1\r\n")),
                   event("foyer", "LUMAROTH Foyer", kNow),
                   event("foyer", "LUMAROTH Foyer Late", kNow, QStringLiteral("SEQUENCE:1\r\n")),
                   event("hall", longSummary, kNow), event("hall", "LUMAROTH Stage\\nLeft", kNow), noAlarm,
                   event("hall", "LUMAROTH Extra", kNow), event("foyer", "LUMAROTH Extra", kNow)});
    auto b = bridge();
    ASSERT_TRUE(registerAndRead(*b));
    check(*b);
    macros.sort();
    EXPECT_EQ(macros, QStringList({"Foyer Late", "Hall On"}));

    ASSERT_EQ(warningTexts.size(), 1) << warningTexts.join(QLatin1Char('\n')).toStdString();
    const QString expected =
        QStringLiteral(
            "The reminder calendar %1 has 7 event row(s) left out: each repeats the UID of another "
            "without a RECURRENCE-ID, and of those only the one with the highest SEQUENCE (the "
            "first of equals) gives reminders. UID \"hall\" keeps \"LUMAROTH Hall On\" and leaves out "
            "\"%2\", \"%3\" and \"LUMAROTH Stage Left\"; UID \"foyer\" keeps \"LUMAROTH Foyer Late\" "
            "and leaves out \"LUMAROTH Foyer\" and a row without an alarm; 2 more row(s) are left out.")
            .arg(calendarPath, markup, longSummary.left(OutlookClass::kNamedTextChars + 1) + QChar(0x2026));
    EXPECT_EQ(warningTexts.first(), expected);
    // On hover the monitor shows it as it stands.
    const MonitorModel& model = ts->monitor().model();
    bool shown = false;
    for (int row = 0; row < model.rowCount(); ++row) {
        const QModelIndex i = model.index(row, MonitorModel::Command);
        if (model.data(i, Qt::DisplayRole).toString() == expected)
            shown = shownTip(model.data(i, Qt::ToolTipRole).toString()) == expected;
    }
    EXPECT_TRUE(shown);
}

using OutOfMemoryOnReading = OutOfMemoryOn<&ReminderCalendar::setReadingHook>;

// A reading that fails (here it runs out of memory) is said once in the
// monitor and ends nothing: the reminders of the last good reading stay in
// force, the calendar is not read again until it changes, and then it is.
TEST_F(ReminderBridgeTest, AReadingThatFailsKeepsTheLastGoodReadingAndSaysSo) {
    const QDateTime due = kNow.addSecs(120);
    writeCalendar({event("first", "LUMAROTH First", due)});
    auto b = bridge();
    ASSERT_TRUE(registerAndRead(*b));
    {
        const OutOfMemoryOnReading failing("calendar.ics", true);
        writeCalendar({event("first", "LUMAROTH First", due), event("second", "LUMAROTH Second", due)});
        check(*b);
        for (int i = 0; i < 3; ++i) {
            ts->clock().advance(1000);
            check(*b);
        }
    }
    ASSERT_EQ(warningTexts.size(), 1);
    EXPECT_TRUE(warningTexts.first().contains(calendarPath));
    EXPECT_TRUE(warningTexts.first().contains(QStringLiteral("could not be read: it ran out of memory")))
        << warningTexts.first().toStdString();
    EXPECT_TRUE(
        warningTexts.first().contains(QStringLiteral("The reminders of its last reading stay in force")));
    // Unchanged, it is not read again, though it could be read now.
    tickUntil(*b, due.addSecs(30));
    EXPECT_EQ(macros, QStringList({"First"}));

    writeCalendar({event("third", "LUMAROTH Third", ts->clock().now().addSecs(30))});
    tickUntil(*b, ts->clock().now().addSecs(60));
    EXPECT_EQ(macros, QStringList({"First", "Third"}));
    EXPECT_EQ(warningTexts.size(), 1);
}

// The first reading failing leaves no reminders, and says only that.
TEST_F(ReminderBridgeTest, AFirstReadingThatFailsIsSaidAndTriedAgainWhenTheFileChanges) {
    writeCalendar({event("first", "LUMAROTH First", kNow)});
    auto b = bridge();
    {
        const OutOfMemoryOnReading failing("calendar.ics", true);
        ASSERT_TRUE(registerAndRead(*b));
    }
    check(*b);
    EXPECT_TRUE(macros.isEmpty());
    ASSERT_EQ(warningTexts.size(), 1);
    EXPECT_TRUE(warningTexts.first().contains(QStringLiteral("could not be read: it ran out of memory")));
    EXPECT_FALSE(warningTexts.first().contains(QStringLiteral("stay in force")));
    writeCalendar({event("first", "LUMAROTH First", kNow), event("again", "LUMAROTH Again", kNow)});
    check(*b);
    macros.sort();
    EXPECT_EQ(macros, QStringList({"Again", "First"}));
}

namespace {

// Counts the calendars parsed, through the reading hook, while it is held.
class ParsedCount {
public:
    ParsedCount() {
        s_count = 0;
        ReminderCalendar::setReadingHook([](const QString&) { ++s_count; });
    }
    ~ParsedCount() { ReminderCalendar::setReadingHook(nullptr); }
    ParsedCount(const ParsedCount&) = delete;
    ParsedCount& operator=(const ParsedCount&) = delete;
    int operator()() const { return s_count.load(); }

private:
    static inline std::atomic_int s_count{0};
};

// A file-reading program that holds every request, as a process reading a
// share that has stopped answering, while the file "hold" is in `dir`, and
// otherwise hands it to the real program.
QString holdingFileReader(const QTemporaryDir& dir) {
    const QByteArray hold = QFile::encodeName(dir.filePath(QStringLiteral("hold")));
    const QByteArray script = "if [ -e '" + hold +
                              "' ]; then\n"
                              "  while :; do sleep 1 >/dev/null 2>&1; done\n"
                              "fi\n"
                              "exec '" +
                              QFile::encodeName(FileService::defaultProgram()) + "' \"$@\"\n";
    return writeShellProgram(dir.path(), QLatin1String(fileread::kProgramName), script);
}

} // namespace

// A calendar on a share that answers its name and holds its reads, on the
// bridge's own timer: the reminders of the last reading run on time
// meanwhile, the reading is given up after its time and said once however
// often it is tried again, and once the share answers the calendar is read.
TEST_F(ReminderBridgeTest, ACalendarWhoseReadingIsHeldIsSaidOnceAndTheLastReadingRemindsOnTime) {
    QTemporaryDir programDir;
    ASSERT_TRUE(programDir.isValid());
    const QString program = holdingFileReader(programDir);
    ASSERT_FALSE(program.isEmpty());
    ts->files().setProgram(program);
    const QDateTime due = kNow.addSecs(60);
    writeCalendar({event("held", "LUMAROTH Held", due)});
    auto b = bridge();
    ASSERT_TRUE(registerAndRead(*b));
    EXPECT_TRUE(macros.isEmpty());
    b->setReadTimeLimitMs(500);

    QFile hold(programDir.filePath(QStringLiteral("hold")));
    ASSERT_TRUE(hold.open(QIODevice::WriteOnly));
    hold.close();
    writeCalendar({event("held", "LUMAROTH Held", due), event("later", "LUMAROTH Later", due)});
    b->checkTimer().setInterval(20);
    ASSERT_TRUE(waitUntil([&] { return ts->files().running() == 1; }));
    ts->clock().setFixed(due);
    ASSERT_TRUE(waitUntil([&] { return !macros.isEmpty(); }));
    EXPECT_EQ(macros, QStringList({"Held"}));
    EXPECT_EQ(firstRun(QStringLiteral("Held")), due);

    // Given up, tried again at later checks, and given up again: one warning.
    ASSERT_TRUE(waitUntil([&] { return !warningTexts.isEmpty(); }, 20000));
    const int started = ts->files().processesStarted();
    ASSERT_TRUE(waitUntil([&] { return ts->files().processesStarted() >= started + 2; }, 20000));
    ASSERT_TRUE(waitUntil([&] { return ts->files().processesStarted() > started + 2; }, 20000));
    ASSERT_EQ(warningTexts.size(), 1) << warningTexts.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(warningTexts.first(),
              QStringLiteral("The reminder calendar %1 cannot be read: took longer than 0.5 s. It is tried "
                             "again at every check.")
                  .arg(calendarPath));
    EXPECT_EQ(macros, QStringList({"Held"}));

    ASSERT_TRUE(QFile::remove(hold.fileName()));
    ASSERT_TRUE(waitUntil([&] { return macros.size() == 2; }, 20000));
    EXPECT_EQ(macros, QStringList({"Held", "Later"}));
    spinFor(100);
    EXPECT_EQ(warningTexts.size(), 1);
}

// A calendar as it was is not read again at the checks, whose reminders go
// on; once it changes it is read, once.
TEST_F(ReminderBridgeTest, ACalendarThatDidNotChangeIsNotReadAgain) {
    const ParsedCount parsed;
    writeCalendar(
        {event("min", "LUMAROTH Minute", kNow.addSecs(-3600), QStringLiteral("RRULE:FREQ=MINUTELY\r\n"))});
    auto b = bridge();
    ASSERT_TRUE(registerAndRead(*b));
    ASSERT_EQ(parsed(), 1);
    ASSERT_EQ(macros.size(), 1);
    const int started = ts->files().processesStarted();
    tickUntil(*b, kNow.addSecs(180));
    EXPECT_EQ(macros.size(), 4);
    // Each check asked, and was answered that nothing changed.
    EXPECT_EQ(ts->files().processesStarted() - started, 180 * 1000 / OutlookClass::kCheckIntervalMs);
    EXPECT_EQ(parsed(), 1);

    writeCalendar(
        {event("min", "LUMAROTH Minute", kNow.addSecs(-3600), QStringLiteral("RRULE:FREQ=MINUTELY\r\n")),
         event("new", "LUMAROTH New", ts->clock().now().addSecs(5))});
    tickUntil(*b, ts->clock().now().addSecs(60));
    EXPECT_EQ(parsed(), 2);
    EXPECT_EQ(macros.count(QStringLiteral("New")), 1);
    EXPECT_EQ(macros.count(QStringLiteral("Minute")), 5);
    EXPECT_TRUE(warningTexts.isEmpty());
}

// A calendar replaced by another of the same size and written time (renamed
// over it, as a copy that keeps the time is put in place) is read: its new
// reminder runs at its time, and the old one, no longer in the file, does not.
TEST_F(ReminderBridgeTest, ACalendarReplacedByOneOfTheSameSizeAndTimeIsRead) {
    const QDateTime due = kNow.addSecs(60);
    writeCalendar({event("e1", "LUMAROTH Old", due)});
    auto b = bridge();
    ASSERT_TRUE(registerAndRead(*b));
    const QByteArray calendar = QFile::encodeName(calendarPath);
    struct stat before {};
    ASSERT_EQ(::stat(calendar.constData(), &before), 0);

    // The new file, written beside it with the same size and time, then renamed over it.
    const QString old = calendarPath;
    calendarPath = ts.path(QStringLiteral("calendar.new"));
    writeCalendar({event("e1", "LUMAROTH New", due)});
    const QByteArray replacement = QFile::encodeName(calendarPath);
    calendarPath = old;
    const struct timespec times[2] = {before.st_atim, before.st_mtim};
    ASSERT_EQ(::utimensat(AT_FDCWD, replacement.constData(), times, 0), 0);
    struct stat beside {};
    ASSERT_EQ(::stat(replacement.constData(), &beside), 0);
    ASSERT_EQ(beside.st_size, before.st_size);
    ASSERT_EQ(::rename(replacement.constData(), calendar.constData()), 0);

    tickUntil(*b, due.addSecs(30));
    EXPECT_EQ(macros, QStringList{QStringLiteral("New")});
}

namespace {

// A file-reading program that finds `file` with a new stamp at every look,
// as on a share that makes up inode numbers and change times: before each
// read a copy of the file, its size and written time kept, is renamed over
// it. Then the real program reads it.
QString restampingFileReader(const QTemporaryDir& dir, const QString& file) {
    const QByteArray path = QFile::encodeName(file);
    const QByteArray script = "cp -p '" + path + "' '" + path + ".look' && mv -f '" + path + ".look' '" +
                              path +
                              "'\n"
                              "exec '" +
                              QFile::encodeName(FileService::defaultProgram()) + "' \"$@\"\n";
    return writeShellProgram(dir.path(), QLatin1String(fileread::kProgramName), script);
}

} // namespace

// A calendar whose stamp moves at every look, on the bridge's own timer: it
// is read at most once per check, and its bytes are parsed and what they
// leave out or why they are refused said once, however often they are read
// again. Bytes changed in earnest are parsed, and say it again, also when
// they leave out the same rows; bytes of the calendar in force leave it in
// force, and bytes refused before are refused again.
TEST_F(ReminderBridgeTest, ACalendarWhoseStampMovesAtEveryLookSaysWhatItsBytesLeaveOutOnce) {
    QTemporaryDir programDir;
    ASSERT_TRUE(programDir.isValid());
    const QString program = restampingFileReader(programDir, calendarPath);
    ASSERT_FALSE(program.isEmpty());
    ts->files().setProgram(program);
    const QString hall =
        event("hall", "LUMAROTH Hall On", kNow.addSecs(3600), QStringLiteral("SEQUENCE:2\r\n")) +
        event("hall", "LUMAROTH Hall Old", kNow.addSecs(3600));
    const QByteArray first = hall.toUtf8();
    const QByteArray changed = (hall + event("stage", "LUMAROTH Stage", kNow)).toUtf8();
    const QString leftOut = QStringLiteral("has 1 event row(s) left out");
    const QString notCalendar = QStringLiteral("is not an iCalendar file");

    auto b = bridge();
    int parsed = 0;
    QObject::connect(b.get(), &OutlookClass::calendarRead, b.get(), [&] { ++parsed; });
    int ticks = 0;
    QObject::connect(&b->checkTimer(), &QTimer::timeout, [&] { ++ticks; });
    writeCalendarText(first);
    ASSERT_TRUE(registerAndRead(*b));
    b->checkTimer().stop();
    ASSERT_TRUE(readDone(*b));
    ASSERT_EQ(parsed, 1);

    struct Phase {
        const char* what;
        QByteArray text; // between the calendar's lines; none for garbage
        int parsed;      // in all, from the start
        int leftOut;
        int notCalendar;
        QStringList macros;
    };
    const Phase phases[] = {
        {"read again as it was", first, 1, 1, 0, {}},
        {"changed, the same rows left out", changed, 2, 2, 0, {"Stage"}},
        {"not a calendar", QByteArray(), 3, 2, 1, {"Stage"}},
        {"back to the calendar in force", changed, 3, 2, 1, {"Stage"}},
        {"not a calendar again", QByteArray(), 3, 2, 2, {"Stage"}},
    };
    for (const Phase& phase : phases) {
        SCOPED_TRACE(phase.what);
        // Written while no reading is under way, and read at several checks
        // of the running timer, each finding another file in its place.
        if (phase.text.isNull()) {
            QFile f(calendarPath);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write("This is no calendar\r\n");
        } else {
            writeCalendarText(phase.text);
        }
        struct stat before {};
        ASSERT_EQ(::stat(QFile::encodeName(calendarPath).constData(), &before), 0);
        const int started = ts->files().processesStarted();
        ticks = 0;
        b->checkTimer().setInterval(50);
        b->checkTimer().start();
        ASSERT_TRUE(waitUntil([&] { return ts->files().processesStarted() >= started + 6; }, 60000));
        const int reads = ts->files().processesStarted() - started;
        EXPECT_LE(reads, ticks);
        b->checkTimer().stop();
        ASSERT_TRUE(readDone(*b));
        struct stat after {};
        ASSERT_EQ(::stat(QFile::encodeName(calendarPath).constData(), &after), 0);
        // Another file each time (whose inode may be one freed before).
        EXPECT_NE(std::pair(after.st_ctim.tv_sec, after.st_ctim.tv_nsec),
                  std::pair(before.st_ctim.tv_sec, before.st_ctim.tv_nsec));
        EXPECT_EQ(after.st_size, before.st_size);
        EXPECT_EQ(after.st_mtim.tv_sec, before.st_mtim.tv_sec);
        EXPECT_EQ(after.st_mtim.tv_nsec, before.st_mtim.tv_nsec);

        EXPECT_EQ(parsed, phase.parsed);
        EXPECT_EQ(warningTexts.filter(leftOut).size(), phase.leftOut)
            << warningTexts.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(warningTexts.filter(notCalendar).size(), phase.notCalendar)
            << warningTexts.join(QLatin1Char('\n')).toStdString();
        EXPECT_EQ(warningTexts.size(), phase.leftOut + phase.notCalendar);
        EXPECT_EQ(macros, phase.macros);
    }
}

// A calendar that goes missing and comes back as it was goes on as it was:
// its outage is said, its reminders run once, what it leaves out is not said
// again, and the next outage is said again.
TEST_F(ReminderBridgeTest, ACalendarBackAsItWasKeepsItsReadingAndWarnsOfEachOutage) {
    const ParsedCount parsed;
    const QDateTime due = kNow.addSecs(60);
    writeCalendar({event("hall", "LUMAROTH Hall On", due, QStringLiteral("SEQUENCE:2\r\n")),
                   event("hall", "LUMAROTH Hall Old", due)});
    QFile original(calendarPath);
    ASSERT_TRUE(original.open(QIODevice::ReadOnly));
    const QByteArray bytes = original.readAll();
    original.close();
    auto b = bridge();
    ASSERT_TRUE(registerAndRead(*b));
    ASSERT_EQ(warningTexts.size(), 1);
    const QString cannot = QStringLiteral("cannot be read");
    for (int outage = 1; outage <= 2; ++outage) {
        SCOPED_TRACE(outage);
        ASSERT_TRUE(QFile::remove(calendarPath));
        tickUntil(*b, ts->clock().now().addSecs(15));
        EXPECT_EQ(warningTexts.filter(cannot).size(), outage);
        QFile back(calendarPath);
        ASSERT_TRUE(back.open(QIODevice::WriteOnly));
        ASSERT_EQ(back.write(bytes), bytes.size());
        back.close();
        tickUntil(*b, ts->clock().now().addSecs(30));
    }
    EXPECT_EQ(parsed(), 1);
    EXPECT_EQ(macros, QStringList({"Hall On"}));
    EXPECT_EQ(warningTexts.size(), 3) << warningTexts.join(QLatin1Char('\n')).toStdString();
    EXPECT_EQ(warningTexts.filter(QStringLiteral("left out")).size(), 1);
}
