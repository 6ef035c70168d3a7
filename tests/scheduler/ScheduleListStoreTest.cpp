// The rows behind the list of planned schedules, read and changed without the window.
#include "scheduler/ScheduleListStore.h"
#include "SchedulerFixture.h"

namespace {

class ScheduleListStore : public SchedulerFixture {
protected:
    // Writes the planned run straight into ScheduleWorkspace, so a test chooses the insertion
    // order and start times itself, with no engine pass involved.
    void plan(qint64 id, const QString& start) {
        execBound(db(),
                  QStringLiteral("INSERT INTO ScheduleWorkspace (Scheduler_ID, StartDateTime) VALUES (?, ?)"),
                  {id, start});
    }
    // A schedule whose macro is no longer stored.
    qint64 orphan() {
        const qint64 id = schedule({});
        // The sum is above either macro id, so it matches no macro: ids 1 and 2, for example, give
        // 103. The row is inserted with a valid macro first and redirected afterwards.
        execBound(db(), QStringLiteral("UPDATE Scheduler SET Macro_ID = ? WHERE Scheduler_ID = ?"),
                  {hall + stair + 100, id});
        return id;
    }
};

TEST_F(ScheduleListStore, PlannedRunsComeInStartOrderWithTheirMacroAndState) {
    // Four runs are planned out of time order, and the one at 12:00 belongs to the schedule
    // without a macro. Three rows are expected: that run is left out, and the morning schedule
    // appears once for each of its two runs.
    const qint64 morning =
        schedule({{"Disabled", 1}, {"TheDateThisScheduleWasAdded", "2024-02-29 08:00:00"}});
    const qint64 evening = schedule({}, stair);
    const qint64 gone = orphan();
    plan(evening, "2024-03-01 18:00:00");
    plan(gone, "2024-03-01 12:00:00");
    plan(morning, "2024-03-01 07:15:00");
    plan(morning, "2024-03-02 07:15:00");

    QStringList rows;
    for (const schedulelist::Planned& p : schedulelist::planned(db()))
        rows << QStringLiteral("%1 %2 %3 %4 %5")
                    .arg(p.id)
                    .arg(p.when.toString(QStringLiteral("yyyy-MM-dd HH:mm")), p.macro)
                    .arg(p.disabled)
                    .arg(p.added.isValid() ? p.added.toString(QStringLiteral("yyyy-MM-dd HH:mm"))
                                           : QStringLiteral("-"));
    EXPECT_EQ(rows.join('\n'),
              (QStringList{
                   QStringLiteral("%1 2024-03-01 07:15 Hall 1 2024-02-29 08:00").arg(morning),
                   QStringLiteral("%1 2024-03-01 18:00 Stair 0 -").arg(evening),
                   QStringLiteral("%1 2024-03-02 07:15 Hall 1 2024-02-29 08:00").arg(morning),
               })
                  .join('\n'));
}

TEST_F(ScheduleListStore, ADayIsNamedByEveryGroupThatHoldsIt) {
    group(QStringLiteral("Holidays"), {QStringLiteral("2024-12-25"), QStringLiteral("2024-12-26")});
    group(QStringLiteral("Closed"), {QStringLiteral("2024-12-25")});
    const struct {
        QDate day;
        QStringList groups;
    } cases[] = {
        {QDate(2024, 12, 25), {QStringLiteral("Holidays"), QStringLiteral("Closed")}},
        {QDate(2024, 12, 26), {QStringLiteral("Holidays")}},
        {QDate(2024, 12, 27), {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.day.toString(Qt::ISODate).toStdString());
        QStringList groups = schedulelist::groupsOfDate(db(), c.day);
        // Both lists are sorted before they are compared, so the order in which the store returns
        // the groups is not part of what is checked.
        groups.sort();
        QStringList expected = c.groups;
        expected.sort();
        EXPECT_EQ(groups, expected);
    }
}

TEST_F(ScheduleListStore, TogglingAndDeletingChangeOnlyTheChosenScheduleWhileItsMacroExists) {
    // An invalid QVariant binds NULL, which differs from leaving the column out and taking its
    // default. Toggling must turn NULL into 1, where a bare SQL NOT would leave it NULL.
    const qint64 unset = schedule({{"Disabled", QVariant()}});
    const qint64 other = schedule({{"Disabled", 0}});
    const qint64 gone = orphan();
    // An empty state counts as enabled.
    EXPECT_EQ(schedulelist::isDisabled(db(), unset), false);
    schedulelist::toggleDisabled(db(), unset);
    EXPECT_EQ(schedulelist::isDisabled(db(), unset), true);
    schedulelist::toggleDisabled(db(), unset);
    EXPECT_EQ(schedulelist::isDisabled(db(), unset), false);
    EXPECT_EQ(schedulelist::isDisabled(db(), other), false);

    // Without its macro a schedule has no state to show and is not toggled.
    EXPECT_EQ(schedulelist::isDisabled(db(), gone), std::nullopt);
    schedulelist::toggleDisabled(db(), gone);
    // The column is read directly because isDisabled has no answer for this row. A stored NULL
    // would also read as 0 here.
    EXPECT_EQ(field(gone, "Disabled").toInt(), 0);

    schedulelist::deleteSchedule(db(), unset);
    EXPECT_EQ(schedulelist::isDisabled(db(), unset), std::nullopt);
    // An empty isDisabled alone would not prove the deletion, since a schedule without its macro
    // gives the same answer. The key is therefore read from the row itself.
    EXPECT_TRUE(field(unset, "Scheduler_ID").isNull());
    EXPECT_EQ(field(other, "Scheduler_ID").toLongLong(), other);
}

} // namespace
