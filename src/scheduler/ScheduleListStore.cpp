/*
 * Supplies the list of planned schedules from the database and carries out its changes to single
 * schedules. The functions share no state: each prepares its own statement on the connection
 * passed in. A read that fails looks like one that finds nothing, an empty list or no value.
 */
#include "scheduler/ScheduleListStore.h"

#include "scheduler/ScheduleGroupsService.h"
#include "scheduler/ScheduleRules.h"

#include <QDate>
#include <QSqlQuery>
#include <QVariant>

namespace schedulelist {

namespace {

// NULL counts as no and a number other than 0 as yes, which matches the COALESCE in
// toggleDisabled.
bool yes(const QVariant& v) {
    return !v.isNull() && v.toLongLong() != 0;
}

} // namespace

QList<Planned> planned(const QSqlDatabase& db) {
    QSqlQuery q(db);
    // The rows are read once from first to last, so the driver need not keep earlier ones.
    q.setForwardOnly(true);
    QList<Planned> planned;
    if (q.prepare(QStringLiteral(
            "SELECT w.Scheduler_ID, w.StartDateTime, s.Disabled, s.TheDateThisScheduleWasAdded, m.Macro "
            "FROM (ScheduleWorkspace w INNER JOIN Scheduler s ON w.Scheduler_ID = s.Scheduler_ID) "
            "INNER JOIN Macros m ON s.Macro_ID = m.Macro_ID ORDER BY w.StartDateTime")) &&
        q.exec()) {
        while (q.next())
            planned.append({q.value(0).toLongLong(), schedule::readStoredDateTime(q.value(1)),
                            yes(q.value(2)), schedule::readStoredDateTime(q.value(3)),
                            q.value(4).toString()});
    }
    return planned;
}

QStringList groupsOfDate(const QSqlDatabase& db, const QDate& day) {
    QStringList groups;
    QSqlQuery q(db);
    q.setForwardOnly(true);
    if (q.prepare(
            QStringLiteral("SELECT g.ScheduleGroup FROM ScheduleGroups g INNER JOIN ScheduleGroupDates d "
                           "ON g.ScheduleGroup_ID = d.ScheduleGroup_ID WHERE d.ScheduleGroupDate = ?"))) {
        // The column is compared for equality, so the day must be bound in the form in which the
        // service stores it.
        q.addBindValue(ScheduleGroupsService::storedDate(day));
        if (q.exec()) {
            while (q.next())
                groups << q.value(0).toString();
        }
    }
    return groups;
}

// The answer has three states: test that there is a value before using it, as false means enabled,
// not missing.
std::optional<bool> isDisabled(const QSqlDatabase& db, qint64 id) {
    QSqlQuery q(db);
    if (!q.prepare(QStringLiteral("SELECT s.Disabled FROM Scheduler s INNER JOIN Macros m ON s.Macro_ID = "
                                  "m.Macro_ID WHERE s.Scheduler_ID = ?")))
        return std::nullopt;
    q.addBindValue(id);
    if (!q.exec() || !q.next())
        return std::nullopt;
    return yes(q.value(0));
}

void deleteSchedule(const QSqlDatabase& db, qint64 id) {
    QSqlQuery q(db);
    if (q.prepare(QStringLiteral("DELETE FROM Scheduler WHERE Scheduler_ID = ?"))) {
        q.addBindValue(id);
        q.exec();
    }
}

// The new value is worked out inside the UPDATE, so no earlier read can be out of date. NULL or 0
// becomes 1; 1 or another number becomes 0.
void toggleDisabled(const QSqlDatabase& db, qint64 id) {
    QSqlQuery q(db);
    if (q.prepare(QStringLiteral(
            "UPDATE Scheduler SET Disabled = CASE WHEN COALESCE(Disabled, 0) <> 0 THEN 0 ELSE 1 END "
            "WHERE Scheduler_ID = ? AND Macro_ID IN (SELECT Macro_ID FROM Macros)"))) {
        q.addBindValue(id);
        q.exec();
    }
}

} // namespace schedulelist
