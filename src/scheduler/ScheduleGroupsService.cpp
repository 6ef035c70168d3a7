/*
 * Reads and writes schedule groups and their dates through bound statements on the station's main
 * database. Reads return plain rows and, on failure, an empty result. Single-statement writes go
 * through write(), which turns a refused statement into a Write result, while deleting a group
 * needs several statements and runs them in one transaction. Dates go in through storedDate and
 * come back through readStoredDateTime, so they keep one stored form.
 */
#include "scheduler/ScheduleGroupsService.h"

#include "core/BoundQuery.h"
#include "core/SqlErrors.h"
#include "core/Station.h"
#include "core/TransactionGuard.h"
#include "scheduler/ScheduleRules.h"

#include <QSqlError>
#include <QSqlQuery>

namespace {

// The one place where a failed write becomes a duplicate or a failure.
ScheduleGroupsService::Write outcome(const QSqlQuery& q) {
    using Result = ScheduleGroupsService::Write::Result;
    // A duplicate carries no error text, since the result alone tells the window what to say;
    // other errors come back with their text.
    if (db::sqlErrorNumber(q.lastError()) == db::kDuplicateValue)
        return {Result::Duplicate, {}};
    return {Result::Failed, db::sqlErrorText(q.lastError())};
}

// Runs one statement; a default Write means Done. Done says that the statement ran, not that it
// changed a row: an UPDATE or DELETE whose ID no longer exists is Done too.
ScheduleGroupsService::Write write(const QSqlDatabase& db, const QString& sql, const QVariantList& values) {
    QSqlQuery q(db);
    return db::runBound(q, sql, values) ? ScheduleGroupsService::Write{} : outcome(q);
}

} // namespace

ScheduleGroupsService::ScheduleGroupsService(Station& station) : m_station(station) {}

QSqlDatabase ScheduleGroupsService::db() const {
    return m_station.MainDb();
}

// Inserts and lookups by day must both use this form, because schedulelist::groupsOfDate compares
// the stored value for equality.
QString ScheduleGroupsService::storedDate(const QDate& date) {
    return schedule::storedDateTime(schedule::wallClock(date));
}

// The error string is written only on failure, so the caller has to pass it in empty to tell a
// failed read from a table without groups.
QList<ScheduleGroupsService::Group> ScheduleGroupsService::groups(QString* error) const {
    QList<Group> out;
    QSqlQuery q(db());
    if (!db::runBound(q,
                      QStringLiteral("SELECT ScheduleGroup, ScheduleGroup_ID FROM ScheduleGroups ORDER BY "
                                     "ScheduleGroup_ID"),
                      {})) {
        if (error)
            *error = db::sqlErrorText(q.lastError());
        return out;
    }
    // The name is selected first and the ID second, the reverse of the order of Group's fields.
    while (q.next())
        out.append({q.value(1).toLongLong(), q.value(0).toString()});
    return out;
}

// The join limits the result to dates whose group still exists; for an unknown group the list is
// empty without an error.
QList<ScheduleGroupsService::GroupDate> ScheduleGroupsService::dates(qint64 group, QString* error) const {
    QList<GroupDate> out;
    QSqlQuery q(db());
    if (!db::runBound(
            q,
            QStringLiteral("SELECT d.ScheduleGroupDate, g.ScheduleGroup_ID, d.ScheduleGroupDates_ID FROM "
                           "ScheduleGroupDates d INNER JOIN ScheduleGroups g ON d.ScheduleGroup_ID = "
                           "g.ScheduleGroup_ID WHERE g.ScheduleGroup_ID = ? ORDER BY d.ScheduleGroupDate"),
            {group})) {
        if (error)
            *error = db::sqlErrorText(q.lastError());
        return out;
    }
    while (q.next())
        out.append({q.value(2).toLongLong(), schedule::readStoredDateTime(q.value(0)).date()});
    return out;
}

// A failed query and a missing row give the same empty answer, so callers cannot tell them apart.
std::optional<QString> ScheduleGroupsService::groupName(qint64 group) const {
    QSqlQuery q(db());
    if (!db::runBound(q,
                      QStringLiteral("SELECT ScheduleGroup FROM ScheduleGroups WHERE ScheduleGroup_ID = ?"),
                      {group}) ||
        !q.next())
        return std::nullopt;
    return q.value(0).toString();
}

std::optional<QDate> ScheduleGroupsService::date(qint64 ScheduleGroupDates_ID) const {
    QSqlQuery q(db());
    if (!db::runBound(q,
                      QStringLiteral(
                          "SELECT ScheduleGroupDate FROM ScheduleGroupDates WHERE ScheduleGroupDates_ID = ?"),
                      {ScheduleGroupDates_ID}) ||
        !q.next())
        return std::nullopt;
    return schedule::readStoredDateTime(q.value(0)).date();
}

ScheduleGroupsService::Write ScheduleGroupsService::addGroup(const QString& name) {
    return write(db(), QStringLiteral("INSERT INTO ScheduleGroups (ScheduleGroup) VALUES (?)"), {name});
}

ScheduleGroupsService::Write ScheduleGroupsService::renameGroup(qint64 group, const QString& name) {
    return write(db(),
                 QStringLiteral("UPDATE ScheduleGroups SET ScheduleGroup = ? WHERE ScheduleGroup_ID = ?"),
                 {name, group});
}

// For group 5, a schedule with Group_ID 5 is deleted, while one that only has ExceptionsGroup_ID 5
// stays and gets NULL there. A failure is reported as Failed, never as Duplicate.
ScheduleGroupsService::Write ScheduleGroupsService::deleteGroup(qint64 group) {
    // Declared before the guard because the guard's callback writes to it; locals are destroyed in
    // reverse order, so it outlives the guard.
    QString reported;
    TransactionGuard tx(db(), QStringLiteral("Deleting the schedule group"),
                        [&reported](const QString& text) { reported = text; });
    if (!tx.isOpen())
        return {Write::Result::Failed, reported};
    // Each statement takes the group ID as its single parameter, which lets one loop bind them
    // all. A step added here must do the same and keep its place in the order.
    const QString steps[] = {
        QStringLiteral("DELETE FROM Scheduler WHERE Group_ID = ?"),
        QStringLiteral("UPDATE Scheduler SET ExceptionsGroup_ID = NULL WHERE ExceptionsGroup_ID = ?"),
        QStringLiteral("DELETE FROM ScheduleGroups WHERE ScheduleGroup_ID = ?"),
    };
    for (const QString& sql : steps) {
        QSqlQuery q(db());
        if (!db::runBound(q, sql, {group})) {
            // The query's error is given to the guard before the rollback; the text returned is
            // the one the guard passes to the callback.
            tx.setFailure(q.lastError());
            tx.rollback();
            return {Write::Result::Failed, reported};
        }
    }
    if (!tx.commit())
        return {Write::Result::Failed, reported};
    return {};
}

// The date is not looked up beforehand; a day the group already holds is refused by the table's
// index and comes back as Duplicate.
ScheduleGroupsService::Write ScheduleGroupsService::addDate(qint64 group, const QDate& date) {
    return write(
        db(),
        QStringLiteral("INSERT INTO ScheduleGroupDates (ScheduleGroup_ID, ScheduleGroupDate) VALUES (?, ?)"),
        {group, storedDate(date)});
}

ScheduleGroupsService::Write ScheduleGroupsService::removeDate(qint64 ScheduleGroupDates_ID) {
    return write(db(), QStringLiteral("DELETE FROM ScheduleGroupDates WHERE ScheduleGroupDates_ID = ?"),
                 {ScheduleGroupDates_ID});
}
