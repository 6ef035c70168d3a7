#include "core/Station.h"
#include "links/OutlookClass.h"
#include "support/MessageRecorder.h"
#include "support/TempStation.h"
#include "support/WaitUntil.h"

#include <QFile>
#include <QTextStream>
#include <gtest/gtest.h>
#include <memory>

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
    ASSERT_TRUE(b->Register_Event_Handler());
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
    b->checkReminders();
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
        ASSERT_TRUE(b->Register_Event_Handler());
        // At start: due in the last 15 minutes runs, older does not, later waits.
        EXPECT_EQ(macros, QStringList({"Ten"}));
        b->checkReminders();
        EXPECT_EQ(macros, QStringList({"Ten"}));
        ts->clock().advance(90 * 1000);
        b->checkReminders();
        EXPECT_EQ(macros, QStringList({"Ten", "Soon"}));
    }
    ts.restart();
    ts->clock().setFixed(kNow.addSecs(120));
    auto again = bridge();
    ASSERT_TRUE(again->Register_Event_Handler());
    again->checkReminders();
    EXPECT_EQ(macros, QStringList({"Ten", "Soon"}));
}

TEST_F(ReminderBridgeTest, ADailyEventFiresOnceADay) {
    writeCalendar(
        {event("daily", "LUMAROTH Morning", kNow.addDays(-3), QStringLiteral("RRULE:FREQ=DAILY\r\n")),
         event("x", "LUMAROTH Skipped", kNow,
               QStringLiteral("RRULE:FREQ=DAILY\r\nEXDATE:%1\r\n").arg(icalTime(kNow.addSecs(600))))});
    auto b = bridge();
    ASSERT_TRUE(b->Register_Event_Handler());
    EXPECT_EQ(macros, QStringList({"Morning"}));
    for (int hour = 1; hour <= 48; ++hour) {
        ts->clock().advance(3600 * 1000);
        b->checkReminders();
    }
    // Today's, tomorrow's and the day after's; the excluded first one of the
    // other event does not run, its later days do.
    EXPECT_EQ(macros.count(QStringLiteral("Morning")), 3);
    EXPECT_EQ(macros.count(QStringLiteral("Skipped")), 2);
}

TEST_F(ReminderBridgeTest, WithoutAReadableCalendarRegisteringFailsWithATraceOnly) {
    const QString cases[] = {QString(), ts.path(QStringLiteral("missing.ics"))};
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
    ASSERT_TRUE(b->Register_Event_Handler());
    EXPECT_TRUE(b->checkTimer().isActive());
    EXPECT_EQ(b->checkTimer().interval(), 5000);
    b->checkTimer().setInterval(20);
    writeCalendar({event("new", "LUMAROTH Added", kNow)});
    EXPECT_TRUE(waitUntil([&] { return !macros.isEmpty(); }));
    EXPECT_EQ(macros, QStringList({"Added"}));
}
