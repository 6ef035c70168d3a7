/*
 * Checks the schedule overview through its own widgets: what it lists for the day shown, how it
 * marks each row, and what its buttons do to the stored schedules. The tests put schedules in the
 * database, open the form under a fixed clock, and find a schedule's row by the id in the hidden
 * column 0. Rows can move or vanish when the grid is refilled, so helpers look the row up afresh
 * instead of keeping its number. Schedules are mostly stored before the form opens, as a later one
 * shows only after a refresh.
 */
#include "SchedulerFixture.h"

#include "scheduler/ShowSchedulesForm.h"
#include "support/WaitUntil.h"

#include <QDateEdit>
#include <QGroupBox>
#include <QLayout>
#include <QPlainTextEdit>
#include <QPointer>
#include <QTableWidget>
#include <QTimeEdit>
#include <QToolButton>
#include <iostream>

namespace {

// Takes a colour number with red in the lowest byte, the reverse of Qt's RGB order: 0xC0C0FF gives
// red 255, green 192, blue 192, a light red.
QColor bgr(unsigned v) {
    return QColor(int(v & 0xFF), int((v >> 8) & 0xFF), int((v >> 16) & 0xFF));
}

class ShowSchedulesFormTest : public SchedulerFixture {
public:
    void SetUp() override {
        SchedulerFixture::SetUp();
        // Half a minute into 14:05 on a Saturday, so that 14:05 and 14:06 fall on either side of
        // now.
        temp->clock().setFixed(QDateTime(QDate(2024, 1, 6), QTime(14, 5, 30)));
    }
    // The pointer is null when a test has deleted the form itself, and deleting null does nothing.
    void TearDown() override { delete form.data(); }

    // Replaces the pointer without deleting what it held, so a test that opens a second form must
    // delete the first before.
    ShowSchedulesForm* open() {
        form = new ShowSchedulesForm(temp.station(), *engine);
        form->show();
        return form;
    }
    template <typename T> T* c(const char* name) { return child<T>(form, name); }
    QTableWidget* grid() { return c<QTableWidget>("FlexGrid"); }
    // The texts run in row order, so an index into the list is also a row number. Each cell must
    // have an item, as its text is read unchecked.
    QStringList column(int col) {
        QStringList out;
        for (int r = 0; r < grid()->rowCount(); ++r)
            out << grid()->item(r, col)->text();
        return out;
    }
    // The three values written here replace any of the same name in `more`. For 2024-01-06 and
    // 14:05, StartDate becomes "2024-01-06 14:05:00".
    qint64 oneOff(const QString& day, const QString& hhmm, QVariantMap more = {}, qint64 macro = 0) {
        more.insert(QStringLiteral("StartDate"), day + QLatin1Char(' ') + hhmm + QStringLiteral(":00"));
        more.insert(QStringLiteral("StartTime"), hhmm);
        more.insert(QStringLiteral("Hours"), QStringLiteral("00:00"));
        return schedule(more, macro);
    }
    // -1 when the schedule is not listed, which tests use to prove a row is absent.
    int rowOf(qint64 id) { return column(0).indexOf(QString::number(id)); }
    // A failed ASSERT leaves only this helper; the calling test goes on.
    void select(qint64 id) {
        const int r = rowOf(id);
        ASSERT_GE(r, 0);
        grid()->selectRow(r);
    }

    QPointer<ShowSchedulesForm> form;
};

TEST_F(ShowSchedulesFormTest, PickerColumnsAndMinimumSize) {
    form = new ShowSchedulesForm(temp.station(), *engine);
    EXPECT_EQ(c<QDateEdit>("ShowSchedulesforThisDateDTPicker")->text(),
              QStringLiteral("Saturday,  6/Jan/2024"));
    EXPECT_EQ(form->columnTwips(), (std::array<int, 5>{1344, 1344, 1222, 4886, 3420}));
    EXPECT_TRUE(grid()->isColumnHidden(0));
    form->show();
    form->resize(100, 100);
    QCoreApplication::processEvents();
    // The form was asked to be 100 pixels wide, 1620 twips by this sum, and must have stayed at
    // its minimum. A pixel is 15 twips, so one pixel is allowed for rounding.
    EXPECT_GE(form->width() * 15 + 120, ShowSchedulesForm::kMinWidthTwips - 15);
    EXPECT_EQ(form->columnTwips(), (std::array<int, 5>{1348, 1348, 1225, 4900, 3430}));
    // The twips list leaves out the hidden id column, hence col - 1. The first width, 1348 twips,
    // is 89.87 pixels and must be set as 90.
    for (int col = 1; col <= 5; ++col)
        EXPECT_EQ(grid()->columnWidth(col), int(std::nearbyint(form->columnTwips()[col - 1] / 15.0)));
}

// The day's sun times and daylight-saving state in three zones.
TEST_F(ShowSchedulesFormTest, DaylightSavingOfTheShownDay) {
    // A null text means that only the opening words are checked. The shift is what daylight saving
    // adds to the sun times: 30 minutes on Lord Howe, not the usual hour.
    struct Case {
        const char* zone;
        QDate day;
        const char* state;
        const char* text;
        int shiftMinutes;
    } cases[] = {
        {"UTC", QDate(2026, 9, 15), "Not Used Here", "(This TimeZone does not use Daylight Savings)", 0},
        {"Australia/Sydney", QDate(2026, 9, 15), "Not Active",
         "Daylight Saving Time begins on Sunday, 04 October 2026 at 2:00 am", 0},
        {"Australia/Lord_Howe", QDate(2026, 1, 15), "Active", nullptr, 30},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.zone);
        temp->timeZone().setZone(QTimeZone(QByteArray(k.zone)));
        temp->clock().setFixed(QDateTime(k.day, QTime(12, 0)));
        open();
        // East and zones ahead of UTC are negative here. All three cases use the same position,
        // since the expected times below come from this same calculator.
        engine->sunCalculator().Latitude = -33.87;
        engine->sunCalculator().Longitude = -151.21;
        engine->sunCalculator().UTCOffsetHours = -10;
        // The position was set after the window opened, so the handler is called directly to work
        // out the labels again.
        form->ShowSchedulesforThisDateDTPicker_Change();
        EXPECT_EQ(c<QLabel>("DayLightSavingsLabel")->text(), QLatin1String(k.state));
        if (k.text)
            EXPECT_EQ(c<QPlainTextEdit>("DayLightSavingsTextBox")->toPlainText(), QLatin1String(k.text));
        else
            EXPECT_TRUE(c<QPlainTextEdit>("DayLightSavingsTextBox")
                            ->toPlainText()
                            .startsWith(QStringLiteral("Daylight Saving Time ends on ")));
        QTime rise = engine->sunCalculator().GetSunrise(k.day);
        QTime set = engine->sunCalculator().GetSunset(k.day);
        // The seconds are cut off before the shift, not rounded: 05:59:40 with 30 minutes added is
        // expected as 06:29.
        rise = QTime(rise.hour(), rise.minute()).addSecs(k.shiftMinutes * 60);
        set = QTime(set.hour(), set.minute()).addSecs(k.shiftMinutes * 60);
        EXPECT_EQ(c<QLabel>("SunriseLabel")->text(), rise.toString(QStringLiteral("HH:mm")));
        EXPECT_EQ(c<QLabel>("SunSetLabel")->text(), set.toString(QStringLiteral("HH:mm")));
        // Deleted within the loop, because the next open() would lose hold of this form.
        delete form.data();
    }
}

TEST_F(ShowSchedulesFormTest, RowsAreMarkedByDayStateAndAge) {
    const qint64 passed = oneOff(QStringLiteral("2024-01-06"), QStringLiteral("14:05"));
    const qint64 coming = oneOff(QStringLiteral("2024-01-06"), QStringLiteral("14:06"));
    // Same minute as `coming` but another macro: both must keep a row of their own.
    const qint64 twin = oneOff(QStringLiteral("2024-01-06"), QStringLiteral("14:06"), {}, stair);
    const qint64 later = oneOff(QStringLiteral("2024-01-07"), QStringLiteral("09:00"));
    const qint64 off =
        oneOff(QStringLiteral("2024-01-06"), QStringLiteral("20:00"),
               {{QStringLiteral("Disabled"), 1},
                {QStringLiteral("TheDateThisScheduleWasAdded"), QStringLiteral("2024-01-06 13:00:00")}});
    // Added 9 minutes 59 seconds before the clock's 14:05:30, just recent enough to be marked as
    // new.
    const qint64 fresh =
        oneOff(QStringLiteral("2024-01-06"), QStringLiteral("21:00"),
               {{QStringLiteral("TheDateThisScheduleWasAdded"), QStringLiteral("2024-01-06 13:55:31")}});
    // Added exactly ten minutes before, which is already too old for the mark.
    const qint64 stale =
        oneOff(QStringLiteral("2024-01-06"), QStringLiteral("22:00"),
               {{QStringLiteral("TheDateThisScheduleWasAdded"), QStringLiteral("2024-01-06 13:55:30")}});
    oneOff(QStringLiteral("2024-01-05"), QStringLiteral("09:00")); // gone by: not listed
    // No macro is made with the id 9999, and a schedule without its macro is not listed.
    const qint64 orphan = oneOff(QStringLiteral("2024-01-06"), QStringLiteral("23:00"), {}, 9999);
    open();
    // Nine were stored; the one gone by and the orphan are left out.
    EXPECT_EQ(column(0).size(), 7);
    EXPECT_EQ(rowOf(orphan), -1);
    EXPECT_EQ(column(5)[rowOf(twin)], QStringLiteral("Stair"));
    EXPECT_EQ(column(1)[rowOf(later)], QStringLiteral("Sunday"));
    EXPECT_EQ(column(2)[rowOf(later)], QStringLiteral("7/01/2024"));
    EXPECT_EQ(column(3)[rowOf(coming)], QStringLiteral("14:06"));
    EXPECT_TRUE(column(4)[rowOf(passed)].startsWith(QStringLiteral("Once only on ")));
    // Both lambdas find the row at each call, so they still hold after the day is changed. The
    // schedule must be listed, as row -1 has no item.
    auto bg = [this](qint64 id, int col) { return grid()->item(rowOf(id), col)->background().color(); };
    auto struck = [this](qint64 id) { return grid()->item(rowOf(id), 4)->font().strikeOut(); };
    // A schedule counts as passed during its own minute: 14:05 is struck at 14:05:30.
    EXPECT_TRUE(struck(passed));
    EXPECT_FALSE(struck(coming));
    EXPECT_FALSE(struck(later));
    // Rows of the day shown are pale yellow, those of other days full yellow, and disabled ones
    // light red whatever their day.
    EXPECT_EQ(bg(coming, 4), bgr(0xC0FFFF));
    EXPECT_EQ(bg(later, 4), bgr(0x00FFFF));
    EXPECT_EQ(bg(off, 4), bgr(0xC0C0FF));
    EXPECT_EQ(bg(off, 1), bgr(0xC0C0FF));
    EXPECT_EQ(bg(fresh, 1), bgr(0xFFC0C0));
    // The mark for a new schedule covers the id and day cells; the date cell beside them keeps the
    // day's colour.
    EXPECT_EQ(bg(fresh, 0), bgr(0xFFC0C0));
    EXPECT_EQ(bg(fresh, 2), bgr(0xC0FFFF));
    EXPECT_EQ(bg(stale, 1), bgr(0xC0FFFF));

    // Tomorrow shown: nothing struck, tomorrow's rows in the day's colour.
    c<QToolButton>("UpDown1Up")->click();
    // Its 09:00 is earlier than the clock's 14:05, but on a later date, so the time of day alone
    // must not strike it.
    EXPECT_FALSE(struck(later));
    EXPECT_EQ(bg(later, 4), bgr(0xC0FFFF));
    EXPECT_EQ(rowOf(passed), -1);
}

TEST_F(ShowSchedulesFormTest, DayChangesShowTheNoteAndTheDaysGroups) {
    // The last day of a year, so that one step up also changes month and year.
    temp->clock().setFixed(QDateTime(QDate(2024, 12, 31), QTime(10, 0)));
    group(QStringLiteral("Public Holidays"), {QStringLiteral("2025-01-01")});
    group(QStringLiteral("Shutdown"), {QStringLiteral("2024-12-30"), QStringLiteral("2025-01-01")});
    open();
    auto* picker = c<QDateEdit>("ShowSchedulesforThisDateDTPicker");
    EXPECT_FALSE(c<QPushButton>("TodayButton")->isVisible());
    EXPECT_FALSE(c<QLabel>("NoteLabel")->isVisible());
    EXPECT_FALSE(c<QPlainTextEdit>("MemberofGroupTextBox")->isVisible());
    c<QToolButton>("UpDown1Up")->click();
    EXPECT_EQ(picker->date(), QDate(2025, 1, 1));
    EXPECT_TRUE(c<QPushButton>("TodayButton")->isVisible());
    EXPECT_TRUE(c<QLabel>("NoteLabel")->isVisible());
    EXPECT_TRUE(c<QLabel>("MemberofGroupLabel")->isVisible());
    EXPECT_EQ(c<QPlainTextEdit>("MemberofGroupTextBox")->toPlainText(),
              QStringLiteral("This date is a member of Public Holidays, Shutdown"));
    // Two steps down from 1 January pass the clock's own day and end on 30 December, which is in
    // one group only.
    c<QToolButton>("UpDown1Down")->click();
    c<QToolButton>("UpDown1Down")->click();
    EXPECT_EQ(picker->date(), QDate(2024, 12, 30));
    EXPECT_EQ(c<QPlainTextEdit>("MemberofGroupTextBox")->toPlainText(),
              QStringLiteral("This date is a member of Shutdown"));
    c<QPushButton>("TodayButton")->click();
    EXPECT_EQ(picker->date(), QDate(2024, 12, 31));
    EXPECT_FALSE(c<QPushButton>("TodayButton")->isVisible());
    // 31 December is in neither group, so the label must go away again.
    EXPECT_FALSE(c<QLabel>("MemberofGroupLabel")->isVisible());
}

// Delete, Edit and the toggle act on the operator's choice only, which a
// refresh keeps.
TEST_F(ShowSchedulesFormTest, CommandsActOnlyOnAChosenSchedule) {
    const qint64 first = oneOff(QStringLiteral("2024-01-06"), QStringLiteral("18:00"));
    const qint64 last =
        oneOff(QStringLiteral("2024-01-06"), QStringLiteral("19:00"), {{QStringLiteral("Disabled"), 1}});
    open();
    // Opening chooses nothing, although two rows are listed.
    EXPECT_FALSE(form->selectedSchedule());
    EXPECT_TRUE(grid()->selectedItems().isEmpty());
    const QStringList before = dump();

    boxes.setAnswer(QMessageBox::Yes);
    // The question comes even with nothing chosen, and answering Yes must still leave the database
    // as it was.
    c<QPushButton>("DeleteScheduleButton")->click();
    ASSERT_EQ(boxes.shown().size(), 1);
    EXPECT_EQ(boxes.shown()[0].title, QStringLiteral("Delete Scheduled Event?"));
    EXPECT_EQ(boxes.shown()[0].icon, QMessageBox::Question);
    EXPECT_EQ(boxes.shown()[0].text,
              QStringLiteral("Are you sure that you wish to delete the Schedule that you have highlighted?"));
    EXPECT_EQ(dump(), before);

    auto* toggle = c<QPushButton>("DisableEnableSchedulebutton");
    EXPECT_EQ(toggle->text(), QStringLiteral("Enable/Disable"));
    toggle->click();
    EXPECT_EQ(dump(), before);

    select(last);
    EXPECT_EQ(toggle->text(), QStringLiteral("Enable this Schedule"));
    EXPECT_EQ(toggle->palette().color(QPalette::Button), bgr(0xC0FFC0));
    form->RefreshGrid();
    EXPECT_EQ(form->selectedSchedule(), last);
    EXPECT_EQ(grid()->selectedItems().first()->row(), rowOf(last));
    // A refresh keeps the choice but puts the button back to its neutral text.
    EXPECT_EQ(toggle->text(), QStringLiteral("Enable/Disable"));
    // Selecting a row that is already selected changes nothing in Qt and sends no signal; going by
    // way of another row makes the choice of `last` a real change.
    select(first);
    select(last);
    toggle->click();
    EXPECT_EQ(field(last, "Disabled").toInt(), 0);
    EXPECT_EQ(toggle->text(), QStringLiteral("Enable/Disable"));

    boxes.setAnswer(QMessageBox::No);
    // `last` is not selected again: the choice has outlived the toggle, and No must keep both
    // schedules.
    c<QPushButton>("DeleteScheduleButton")->click();
    EXPECT_EQ(dump().size(), 2);
    boxes.setAnswer(QMessageBox::Yes);
    c<QPushButton>("DeleteScheduleButton")->click();
    EXPECT_TRUE(field(last, "Scheduler_ID").isNull());
    EXPECT_FALSE(field(first, "Scheduler_ID").isNull());
    EXPECT_FALSE(form->selectedSchedule());

    // A click on the background lets go of the choice.
    select(first);
    // The answer is still Yes, so only the dropped choice keeps `first` from being deleted.
    form->Form_Click();
    c<QPushButton>("DeleteScheduleButton")->click();
    EXPECT_FALSE(field(first, "Scheduler_ID").isNull());
}

// The minute refresh runs on its own timer, the first tick soon after opening.
TEST_F(ShowSchedulesFormTest, TheTimerRefreshesTheGrid) {
    open();
    EXPECT_EQ(grid()->rowCount(), 0);
    // Stored behind the form's back with no call to refresh, so the row can only come from the
    // timer.
    oneOff(QStringLiteral("2024-01-06"), QStringLiteral("18:00"));
    // Three seconds is far below the regular 30, so waiting for a regular tick would fail here.
    EXPECT_TRUE(waitUntil([&] { return grid()->rowCount() == 1; }, 3000));
    auto* timer = form->findChild<QTimer*>(QStringLiteral("CheckforTimeDateChange"));
    ASSERT_NE(timer, nullptr);
    // Read after the first tick, when the short opening interval has given way to the regular one.
    EXPECT_EQ(timer->interval(), 30000);
}

} // namespace
