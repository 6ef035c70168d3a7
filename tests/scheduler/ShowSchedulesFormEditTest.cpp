/*
 * Runs the schedule overview together with the editor that it opens, against schedules and groups
 * stored beforehand. A test stores its rows, calls open(), and then edit() selects a row by id and
 * presses the edit button. The editor's widgets are read through e(), which asks the overview for
 * its current editor each time. Storing comes before open() because the grid is not refilled by
 * edit(); rows changed later need RefreshGrid().
 */
#include "SchedulerFixture.h"

#include "scheduler/ShowSchedulesForm.h"
#include "support/WaitUntil.h"

#include <QGroupBox>
#include <QPointer>
#include <QTableWidget>
#include <QTimeEdit>

namespace {

// Creating and editing schedules from the overview.
class ShowSchedulesFormEditTest : public SchedulerFixture {
public:
    // The base has to run first, as the clock belongs to the station it sets up. The fixed day
    // lies before the March dates used below, so those schedules are still to come.
    void SetUp() override {
        SchedulerFixture::SetUp();
        temp->clock().setFixed(QDateTime(QDate(2024, 2, 20), QTime(9, 30, 0)));
    }
    // The editor is a child of the overview and is destroyed with it.
    void TearDown() override { delete form.data(); }

    void open() {
        form = new ShowSchedulesForm(temp.station(), *engine);
        form->show();
    }
    // Looks the editor up at each call, because a cancelled editor is destroyed and the next one
    // is a different object.
    template <typename T> T* e(const char* name) { return child<T>(form->schedulerForm(), name); }
    QTableWidget* grid() { return child<QTableWidget>(form, "FlexGrid"); }
    // Column 0 holds the id as text. If no row matches, the selection stays as it was and the
    // first ASSERT reports it. A failed ASSERT leaves only this helper, and the calling test runs
    // on.
    void edit(qint64 id) {
        for (int r = 0; r < grid()->rowCount(); ++r) {
            if (grid()->item(r, 0)->text() == QString::number(id))
                grid()->selectRow(r);
        }
        ASSERT_EQ(form->selectedSchedule(), id);
        child<QPushButton>(form, "EditExistingScheduleButton")->click();
        ASSERT_NE(form->schedulerForm(), nullptr);
        ASSERT_TRUE(form->schedulerForm()->isVisible());
    }
    // Fields of a schedule at a set time: at("07:30") gives a StartDate of "2024-03-01 07:30:00",
    // a StartTime of "07:30" and an offset of "00:00".
    QVariantMap at(const char* hhmm, const char* day = "2024-03-01") {
        return {{QStringLiteral("StartDate"),
                 QStringLiteral("%1 %2:00").arg(QLatin1String(day), QLatin1String(hhmm))},
                {QStringLiteral("StartTime"), QLatin1String(hhmm)},
                {QStringLiteral("Hours"), QStringLiteral("00:00")}};
    }

    QPointer<ShowSchedulesForm> form;
};

TEST_F(ShowSchedulesFormEditTest, EditLoadsTheStoredChoices) {
    QVariantMap weekday = at("07:30");
    weekday.insert(QStringLiteral("RecurringDaily"), 1);
    weekday.insert(QStringLiteral("D2_EveryWeekDay"), 1);
    const qint64 a = schedule(weekday, stair);
    // Half an hour before sunset: the offset is in Hours, and no StartTime is given. No macro is
    // named either, so the fixture's default, Hall, is expected below.
    const qint64 b = schedule({{QStringLiteral("StartDate"), QStringLiteral("2024-03-01 09:30:00")},
                               {QStringLiteral("Hours"), QStringLiteral("00:30")},
                               {QStringLiteral("Before"), 1},
                               {QStringLiteral("Sunset"), 1}});
    open();

    edit(a);
    EXPECT_EQ(e<QLabel>("Scheduler_IDLabel")->text(), QString::number(a));
    EXPECT_TRUE(e<QRadioButton>("SpecificTimeOption")->isChecked());
    EXPECT_EQ(e<QTimeEdit>("SpecificTimeDTPicker")->time(), QTime(7, 30));
    EXPECT_EQ(e<QDateTimeEdit>("StartDateDTPicker")->date(), QDate(2024, 3, 1));
    EXPECT_TRUE(e<QCheckBox>("ScheduleRecursCheckBox")->isChecked());
    EXPECT_TRUE(e<QRadioButton>("DailyOption")->isChecked());
    EXPECT_TRUE(e<QRadioButton>("D2_EveryWeekDayOption")->isChecked());
    EXPECT_EQ(e<QComboBox>("MacroCombo")->currentText(), QStringLiteral("Stair"));
    // No exceptions group is stored, which shows as no choice at all and not as the "<No
    // Exceptions>" row.
    EXPECT_EQ(e<QComboBox>("ExceptionsListCombo")->currentIndex(), -1);

    // Laid over the open editor: nothing of the first stays.
    edit(b);
    EXPECT_EQ(e<QLabel>("Scheduler_IDLabel")->text(), QString::number(b));
    EXPECT_TRUE(e<QRadioButton>("SunRiseSunSetOption")->isChecked());
    EXPECT_FALSE(e<QRadioButton>("SpecificTimeOption")->isChecked());
    EXPECT_EQ(e<QTimeEdit>("HoursBeforeAfterDTPicker")->time(), QTime(0, 30));
    EXPECT_EQ(e<QComboBox>("BeforeAfterCombo")->currentText(), QStringLiteral("Before"));
    EXPECT_EQ(e<QComboBox>("SunriseSunsetCombo")->currentText(), QStringLiteral("Sunset"));
    // The first schedule recurred daily, so a box still ticked here would be left over from it.
    EXPECT_FALSE(e<QCheckBox>("ScheduleRecursCheckBox")->isChecked());
    EXPECT_FALSE(e<QGroupBox>("RecurrenceFrame")->isVisible());
    EXPECT_EQ(e<QComboBox>("MacroCombo")->currentText(), QStringLiteral("Hall"));
}

// A schedule bound to a group of dates opens as one: the box ticked, "Group"
// selected and its group chosen.
TEST_F(ShowSchedulesFormEditTest, AGroupScheduleOpensAsAGroupSchedule) {
    // A second group that sorts ahead of the wanted one, so a list that merely fell on its first
    // row would show the wrong name.
    group(QStringLiteral("Holidays"), {QStringLiteral("2024-03-01")});
    const qint64 term = group(QStringLiteral("Term Days"), {QStringLiteral("2024-03-04")});
    QVariantMap fields = at("08:00");
    fields.insert(QStringLiteral("GroupDate"), 1);
    fields.insert(QStringLiteral("Group_ID"), term);
    const qint64 id = schedule(fields);
    open();
    edit(id);
    EXPECT_TRUE(e<QCheckBox>("ScheduleRecursCheckBox")->isChecked());
    EXPECT_TRUE(e<QRadioButton>("GroupOption")->isChecked());
    EXPECT_TRUE(e<QGroupBox>("GroupFrame")->isVisible());
    EXPECT_EQ(e<QComboBox>("GroupdatesCombo")->currentText(), QStringLiteral("Term Days"));
    // Saved unchanged, it stays a group schedule.
    e<QPushButton>("SaveButton")->click();
    // Saving an edited schedule gives it a new id, so the stored fields must be read under that
    // one and not under the old id.
    const qint64 saved = lastScheduleId();
    EXPECT_NE(saved, id);
    EXPECT_EQ(field(saved, "GroupDate").toInt(), 1);
    EXPECT_EQ(field(saved, "Group_ID").toLongLong(), term);
}

// Lists are refilled at every opening; a deleted exceptions group leaves no
// choice.
TEST_F(ShowSchedulesFormEditTest, ExceptionListsAreRefilledAtEveryOpening) {
    const qint64 old = group(QStringLiteral("Holidays"));
    QVariantMap fields = at("08:00");
    fields.insert(QStringLiteral("ExceptionsGroup_ID"), old);
    const qint64 id = schedule(fields);
    open();
    edit(id);
    EXPECT_EQ(e<QComboBox>("ExceptionsListCombo")->currentText(), QStringLiteral("Holidays"));
    e<QPushButton>("CancelButton")->click();
    // Lets events posted by the cancel run before the tables change underneath.
    QCoreApplication::processEvents();
    // The reference is cleared before the groups are deleted, so the schedule never points to a
    // missing group.
    execBound(db(), QStringLiteral("UPDATE Scheduler SET ExceptionsGroup_ID = NULL"));
    execBound(db(), QStringLiteral("DELETE FROM ScheduleGroups"));
    group(QStringLiteral("Shutdown"));
    form->RefreshGrid();
    edit(id);
    EXPECT_EQ(e<QComboBox>("ExceptionsListCombo")->currentIndex(), -1);
    // Row 0 is the "<No Exceptions>" entry, so the only group left is at row 1.
    EXPECT_EQ(e<QComboBox>("ExceptionsListCombo")->itemText(1), QStringLiteral("Shutdown"));
}

// Create opens the editor at its defaults each time it is not on the screen,
// and its save lists the schedule at once.
TEST_F(ShowSchedulesFormEditTest, CreateStartsFromTheDefaultsAndTheSaveRefreshes) {
    open();
    auto* create = child<QPushButton>(form, "CreateNewScheduleButton");
    create->click();
    QPointer<SchedulerForm> f = form->schedulerForm();
    ASSERT_TRUE(f);
    EXPECT_EQ(f->parentWidget(), form.data());
    // Moves the editor away from its defaults, so that the second opening would reveal anything
    // carried over.
    e<QCheckBox>("ScheduleRecursCheckBox")->setChecked(true);
    e<QRadioButton>("WeeklyOption")->setChecked(true);
    e<QPushButton>("CancelButton")->click();
    // The cancelled editor is destroyed through the event loop; waiting for it makes sure that the
    // next click builds a new one.
    EXPECT_TRUE(waitUntil([&] { return f.isNull(); }, 2000));

    create->click();
    EXPECT_FALSE(e<QCheckBox>("ScheduleRecursCheckBox")->isChecked());
    EXPECT_TRUE(e<QRadioButton>("DailyOption")->isChecked());
    EXPECT_EQ(e<QLabel>("Scheduler_IDLabel")->text(), QString());
    // Row 1 is the first stored macro; row 0 would open the macro editor instead.
    e<QComboBox>("MacroCombo")->setCurrentIndex(1);
    e<QRadioButton>("SpecificTimeOption")->setChecked(true);
    e<QTimeEdit>("SpecificTimeDTPicker")->setTime(QTime(18, 0));
    e<QPushButton>("SaveButton")->click();
    // Checked right after the click, without RefreshGrid() or a wait, so the save itself must have
    // refilled the grid.
    ASSERT_EQ(grid()->rowCount(), 1);
    EXPECT_EQ(grid()->item(0, 3)->text(), QStringLiteral("18:00"));
    EXPECT_EQ(grid()->item(0, 1)->background().color(), QColor(0xC0, 0xC0, 0xFF));
    // Edit without a chosen row opens the editor for a new schedule.
    child<QPushButton>(form, "EditExistingScheduleButton")->click();
    EXPECT_EQ(e<QLabel>("Scheduler_IDLabel")->text(), QString());
}

} // namespace
