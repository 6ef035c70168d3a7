#pragma once

#include "core/Monitor.h"
#include "core/Station.h"
#include "links/OutlookClass.h"
#include "support/MessageRecorder.h"
#include "support/MonitorEntries.h"
#include "support/TempStation.h"
#include "support/WaitUntil.h"

#include <QDateTime>
#include <QFile>
#include <QList>
#include <QRegularExpression>
#include <QStringList>
#include <QTimeZone>
#include <gtest/gtest.h>
#include <memory>

namespace reminderfix {

inline const QDateTime kNow(QDate(2026, 12, 14), QTime(9, 0));

inline QString icalTime(const QDateTime& t) {
    return t.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

// One event whose alarm is due at `due` (ten minutes before its start).
inline QString event(const QString& uid, const QString& summary, const QDateTime& due,
                     const QString& extra = QString()) {
    return QStringLiteral(
               "BEGIN:VEVENT\r\nUID:%1\r\nSUMMARY:%2\r\nDTSTART:%3\r\nDTEND:%4\r\n%5"
               "BEGIN:VALARM\r\nACTION:DISPLAY\r\nDESCRIPTION:x\r\nTRIGGER:-PT10M\r\nEND:VALARM\r\n"
               "END:VEVENT\r\n")
        .arg(uid, summary, icalTime(due.addSecs(600)), icalTime(due.addSecs(3600)), extra);
}

// The shortest event with an alarm at its start, for calendars of very many.
inline QByteArray shortEvent(const QByteArray& uid, const QByteArray& summary, const QDateTime& start,
                             const QByteArray& extra = QByteArray()) {
    return "BEGIN:VEVENT\r\nUID:" + uid + "\r\nSUMMARY:" + summary +
           "\r\nDTSTART:" + icalTime(start).toLatin1() + "\r\n" + extra +
           "BEGIN:VALARM\r\nTRIGGER:PT0S\r\nEND:VALARM\r\nEND:VEVENT\r\n";
}

} // namespace reminderfix

// A station whose clock the test sets, its reminder calendar in the data
// folder, and the macros the bridge queues, with the time each was queued.
class ReminderFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ts->clock().setFixed(reminderfix::kNow);
        calendarPath = ts.path(QStringLiteral("calendar.ics"));
        ts->userSettings().setText(QLatin1String(OutlookClass::kCalendarKey), calendarPath);
        // Every warning, also those the monitor's rows no longer hold.
        QObject::connect(&ts->monitor(), &Monitor::entryAdded, [this](const MonitorEntry& e) {
            if (e.Origin == QLatin1String("Warning **"))
                warningTexts << e.Comments;
        });
    }

    void writeCalendar(const QStringList& events) { writeCalendarText(events.join(QString()).toUtf8()); }
    void writeCalendarText(const QByteArray& events) {
        QFile f(calendarPath);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n");
        f.write(events);
        f.write("END:VCALENDAR\r\n");
    }
    std::unique_ptr<OutlookClass> bridge() {
        return std::make_unique<OutlookClass>(ts.station(), [this](const QString& m) {
            macros << m;
            ranAt << ts->clock().now();
        });
    }
    // The calendar is read, the due alarms looked for, and a large record
    // of the dismissals written, on workers; true once all that was handled.
    static bool readDone(OutlookClass& b, int timeoutMs = 30000) {
        return waitUntil([&] { return !b.reading() && !b.checking() && !b.savingDismissals(); }, timeoutMs);
    }
    bool registerAndRead(OutlookClass& b, int timeoutMs = 30000) {
        return b.Register_Event_Handler() && readDone(b, timeoutMs);
    }
    void check(OutlookClass& b) {
        b.checkReminders();
        ASSERT_TRUE(readDone(b));
    }
    // The checks every check interval, from now until `until`, as the check
    // timer would make them on this clock. They stand for the timer, which
    // is stopped: on a slow machine it would add checks of its own between
    // them, and the counts per check would depend on the machine's speed.
    void tickUntil(OutlookClass& b, const QDateTime& until) {
        b.checkTimer().stop();
        while (ts->clock().now() < until) {
            ts->clock().advance(OutlookClass::kCheckIntervalMs);
            check(b);
            if (::testing::Test::HasFatalFailure())
                return;
        }
    }
    QList<MonitorEntry> warnings() { return entriesFrom(ts->monitor(), QLatin1String("Warning **")); }
    // The reminders the monitor said were left out, in all its warnings.
    qint64 leftOutSaid() {
        static const QRegularExpression counted(
            QStringLiteral("(\\d+) reminder\\(s\\) of the calendar .* were left out"));
        qint64 n = 0;
        for (const QString& w : warningTexts)
            if (const QRegularExpressionMatch m = counted.match(w); m.hasMatch())
                n += m.captured(1).toLongLong();
        return n;
    }
    // When the macro was queued, or an invalid time when it was not.
    QDateTime firstRun(const QString& macro) const {
        const qsizetype i = macros.indexOf(macro);
        return i < 0 ? QDateTime() : ranAt.at(i);
    }
    QStringList dismissals(OutlookClass& b) {
        QFile f(b.dismissedPath());
        if (!f.open(QIODevice::ReadOnly))
            return {};
        QStringList lines = QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        lines.sort();
        return lines;
    }
    QList<MonitorEntry> outlookEntries() { return entriesFrom(ts->monitor(), QLatin1String("Outlook")); }

    TempStation ts;
    MessageRecorder boxes;
    QString calendarPath;
    QStringList macros;
    QList<QDateTime> ranAt;
    QStringList warningTexts;
};
