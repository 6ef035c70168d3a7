#include "SchedulerFixture.h"

#include "scheduler/ShowSchedulesForm.h"
#include "support/HalfShownRow.h"

#include <QPointer>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

// The schedule overview pressed on the last row in sight, which shows only
// its upper half: the schedule the row lists is the one chosen, the button
// that disables it speaks of it, and deleting deletes it.
class ShowSchedulesFormPressTest : public SchedulerFixture {
public:
    void TearDown() override { delete form.data(); }

    QPointer<ShowSchedulesForm> form;
};

TEST_F(ShowSchedulesFormPressTest, APressOnTheHalfShownRowChoosesItsScheduleForTheButtons) {
    QList<qint64> ids;
    for (int i = 0; i < 40; ++i) {
        const QString hhmm = QTime(10, 0).addSecs(60 * i).toString(QStringLiteral("HH:mm"));
        ids << schedule({{QStringLiteral("StartDate"), QStringLiteral("2024-03-01 %1:00").arg(hhmm)},
                         {QStringLiteral("StartTime"), hhmm},
                         {QStringLiteral("Hours"), QStringLiteral("00:00")},
                         {QStringLiteral("Disabled"), i % 2}},
                        i % 2 ? hall : stair);
    }
    form = new ShowSchedulesForm(temp.station(), *engine);
    form->show();
    ASSERT_TRUE(waitUntil([&] { return form->isVisible(); }));
    // The first refresh has come: none falls between the press and the checks.
    auto* tick = form->findChild<QTimer*>(QStringLiteral("CheckforTimeDateChange"));
    ASSERT_TRUE(waitUntil([&] { return tick->interval() > 100; }));
    auto* grid = child<QTableWidget>(form, "FlexGrid");
    ASSERT_EQ(grid->rowCount(), 40);
    const QModelIndex cut = halfShownRow(grid, form);
    ASSERT_TRUE(cut.isValid());
    const QPoint at = visiblePart(grid, cut);
    const qint64 id = grid->item(cut.row(), 0)->text().toLongLong();
    const bool disabled = field(id, "Disabled").toInt() != 0;

    // Held until the grid has brought the row into sight, then let go over
    // the row now under the pointer.
    QTest::mousePress(grid->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    ASSERT_TRUE(waitUntil([&] { return wholeInSight(grid, cut); }, 5000));
    QTest::mouseRelease(grid->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    EXPECT_EQ(form->selectedSchedule(), id);
    EXPECT_EQ(child<QPushButton>(form, "DisableEnableSchedulebutton")->text(),
              disabled ? QStringLiteral("Enable this Schedule") : QStringLiteral("Disable this Schedule"));

    boxes.setAnswer(QMessageBox::Yes);
    child<QPushButton>(form, "DeleteScheduleButton")->click();
    EXPECT_FALSE(field(id, "Scheduler_ID").isValid());
    EXPECT_EQ(dump().size(), 39);
}
