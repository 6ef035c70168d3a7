// The reminder calendar under the calendars that once held a due reminder up:
// reading each (with every event's next alarm found), and one check of each
// at a moment when thousands of its alarms fall due. A check takes what fell
// due only: it should cost milliseconds beside 20,000 hourly events none of
// which is due, and stay well under a second (on its worker thread) when
// 3,000 events fire every second or 100,000 alarms fall due at once.
// Reading many rows of one UID with many moves of the series costs what the
// file holds: milliseconds, where the product of rows and moves once took
// seconds and gigabytes (9 s and 480 MB for 1,000 by 1,000, 94 s and 4.2 GB
// for 3,000 by 3,000, 6 s and 410 MB for a megabyte of single moves). A
// daily reminder due with 60,000 one-offs runs at the first check at or after
// its time, on the bridge's own timer.

#include "BenchMain.h"
#include "core/Station.h"
#include "core/UserSettings.h"
#include "links/OutlookClass.h"
#include "links/ReminderCalendar.h"
#include "links/ReminderSchedule.h"

#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimeZone>
#include <QTimer>
#include <atomic>
#include <functional>

namespace {

const QDateTime kNow(QDate(2026, 12, 14), QTime(9, 30), QTimeZone::utc());

QByteArray icalTime(const QDateTime& t) {
    return t.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'")).toLatin1();
}

QByteArray event(const QByteArray& uid, const QByteArray& start, const QByteArray& extra) {
    return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nSUMMARY:LUMAROTH " + uid + "\r\nDTSTART:" + start + "\r\n" +
           extra + "BEGIN:VALARM\r\nTRIGGER:PT0S\r\nEND:VALARM\r\nEND:VEVENT\r\n";
}

QByteArray everyMinute() {
    QByteArray m;
    for (int i = 0; i < 60; ++i)
        m += (i ? "," : "") + QByteArray::number(i);
    return m;
}

// The calendars, by the benchmark's argument.
QByteArray calendar(int shape) {
    QByteArray text = "BEGIN:VCALENDAR\r\n";
    switch (shape) {
    case 0: { // 20,000 hourly events since 2000, due at 40 past
        const QByteArray start = icalTime(QDateTime(QDate(2000, 1, 1), QTime(0, 40), QTimeZone::utc()));
        for (int i = 0; i < 20000; ++i)
            text += event("h" + QByteArray::number(i), start, "RRULE:FREQ=HOURLY\r\n");
        break;
    }
    case 1: { // 3,000 events every second
        const QByteArray start = icalTime(kNow.addSecs(-3600));
        const QByteArray rule = "RRULE:FREQ=SECONDLY;BYMINUTE=" + everyMinute() + "\r\n";
        for (int i = 0; i < 3000; ++i)
            text += event("s" + QByteArray::number(i), start, rule);
        break;
    }
    case 2: { // 100,000 one-offs due at once
        const QByteArray start = icalTime(kNow);
        for (int i = 0; i < 100000; ++i)
            text += event("o" + QByteArray::number(i), start, {});
        break;
    }
    case 3: { // 3,000 weekly meetings that libical follows
        const QByteArray start = icalTime(QDateTime(QDate(2020, 1, 6), QTime(9, 30), QTimeZone::utc()));
        for (int i = 0; i < 3000; ++i)
            text += event("w" + QByteArray::number(i), start, "RRULE:FREQ=WEEKLY;BYDAY=MO,WE,FR\r\n");
        break;
    }
    case 4:   // 3,000 rows of one daily series, moved a minute later from each of 3,000 days on
    case 5: { // 4,000 rows of one daily series, 4,000 of its days moved a minute (a megabyte)
        const int n = shape == 4 ? 3000 : 4000;
        const QDateTime first(QDate(2026, 12, 10), QTime(9, 0), QTimeZone::utc());
        for (int i = 0; i < n; ++i)
            text += event("u", icalTime(first), "RRULE:FREQ=DAILY\r\n");
        for (int d = 1; d <= n; ++d)
            text += "BEGIN:VEVENT\r\nUID:u\r\nRECURRENCE-ID" +
                    QByteArray(shape == 4 ? ";RANGE=THISANDFUTURE" : "") + ":" + icalTime(first.addDays(d)) +
                    "\r\nDTSTART:" + icalTime(first.addDays(d).addSecs(60)) + "\r\nEND:VEVENT\r\n";
        break;
    }
    case 6: { // 60,000 one-offs due at once, and a daily event due with them
        const QByteArray start = icalTime(kNow);
        for (int i = 0; i < 60000; ++i)
            text += event("o" + QByteArray::number(i), start, {});
        text += event("daily", icalTime(kNow.addDays(-3)), "RRULE:FREQ=DAILY\r\n");
        break;
    }
    }
    return text + "END:VCALENDAR\r\n";
}

const char* const kShapes[] = {"20k hourly since 2000",   "3k every second",    "100k due at once",
                               "3k weekly by libical",    "3k rows x 3k moves", "4k rows x 4k single moves",
                               "60k one-offs and a daily"};

void BM_ReadCalendar(benchmark::State& state) {
    const QString path = QStringLiteral("calendar.ics");
    const QByteArray bytes = calendar(int(state.range(0)));
    state.SetLabel(kShapes[state.range(0)]);
    std::atomic_bool stop{false};
    for (auto _ : state) {
        const ReminderCalendar::ReadResult r =
            ReminderCalendar::read(path, bytes, FileService::Stamp(), stop, kNow.addSecs(-900));
        benchmark::DoNotOptimize(r.schedule.get());
    }
}
BENCHMARK(BM_ReadCalendar)->DenseRange(0, 6)->Unit(benchmark::kMillisecond)->Iterations(1);

// One check at 09:30, when the alarms of the shape fall due (for the hourly
// events, ten minutes before theirs).
void BM_CheckWhenDue(benchmark::State& state) {
    const QString path = QStringLiteral("calendar.ics");
    const QByteArray bytes = calendar(int(state.range(0)));
    state.SetLabel(kShapes[state.range(0)]);
    std::atomic_bool stop{false};
    const ReminderCalendar::ReadResult r = ReminderCalendar::read(path, bytes, FileService::Stamp(), stop);
    for (auto _ : state) {
        state.PauseTiming();
        ReminderSchedule schedule(r.calendar, kNow.addSecs(-5), ReminderCalendar::kMaxOccurrencesPerRead);
        state.ResumeTiming();
        const ReminderSchedule::Result due =
            schedule.check(kNow, kNow.addSecs(-900), 500, ReminderCalendar::kMaxOccurrencesPerCheck);
        benchmark::DoNotOptimize(due.reminders.size());
    }
}
BENCHMARK(BM_CheckWhenDue)->DenseRange(0, 3)->Arg(6)->Unit(benchmark::kMillisecond);

// The bridge on its own check timer and the real clock, as a station runs
// it: 60,000 one-offs and a daily reminder all due at one moment some 15 s
// after the start, the daily one written before them (0) or after them (1).
// How many seconds after its time the daily reminder runs (late_s), the
// phase of the 5-second checks included: it runs at the first check at or
// after its time, within 5 s and the check's own time. Written after them it
// once waited for them, some 120 checks (ten minutes).
void BM_DailyBesideOneOffsOnTheTimer(benchmark::State& state) {
    constexpr int kOneOffs = 60000;
    for (auto _ : state) {
        QTemporaryDir dir;
        Station station(dir.path());
        const QString path = dir.filePath(QStringLiteral("calendar.ics"));
        station.userSettings().setText(QLatin1String(OutlookClass::kCalendarKey), path);
        const QDateTime now = QDateTime::currentDateTimeUtc();
        const QDateTime due = QDateTime::fromSecsSinceEpoch(now.toSecsSinceEpoch() + 15, QTimeZone::utc());
        QByteArray text = "BEGIN:VCALENDAR\r\n";
        text.reserve(kOneOffs * 110);
        const QByteArray at = icalTime(due);
        const QByteArray daily = event("daily", icalTime(due.addDays(-3)), "RRULE:FREQ=DAILY\r\n");
        if (state.range(0) == 0)
            text += daily;
        for (int i = 0; i < kOneOffs; ++i)
            text += event("o" + QByteArray::number(i), at, {});
        if (state.range(0) == 1)
            text += daily;
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(text + "END:VCALENDAR\r\n");
        f.close();
        QEventLoop loop;
        QDateTime ran;
        OutlookClass bridge(station, [&](const QString& macro) {
            if (macro == QLatin1String("daily")) {
                ran = QDateTime::currentDateTimeUtc();
                loop.quit();
            }
        });
        QTimer::singleShot(120000, &loop, &QEventLoop::quit);
        bridge.Register_Event_Handler();
        loop.exec();
        state.counters["late_s"] = ran.isValid() ? due.msecsTo(ran) / 1000.0 : -1;
    }
}
BENCHMARK(BM_DailyBesideOneOffsOnTheTimer)->DenseRange(0, 1)->Unit(benchmark::kSecond)->Iterations(1);

} // namespace

int main(int argc, char** argv) {
    return runBenchmarks(argc, argv, ProgramLog::Off);
}
