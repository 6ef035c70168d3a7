#pragma once

#include <QDateTime>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <optional>

class QDate;

// The rows behind the list of planned schedules: what is planned, which
// holiday groups a day belongs to, and the list's own changes to a schedule.
// No widgets; every statement bound.
namespace schedulelist {

// One planned run, in the order of its start.
struct Planned {
    qint64 id = 0;
    QDateTime when;
    bool disabled = false;
    QDateTime added;
    QString macro;
};
// The runs the engine last planned into ScheduleWorkspace, with their
// schedule's macro; a schedule whose macro is gone is left out.
QList<Planned> planned(const QSqlDatabase& db);

// The names of the holiday groups that hold `day`.
QStringList groupsOfDate(const QSqlDatabase& db, const QDate& day);

// Whether the schedule is disabled; nothing when it, or its macro, is gone.
std::optional<bool> isDisabled(const QSqlDatabase& db, qint64 id);

void deleteSchedule(const QSqlDatabase& db, qint64 id);
// Disables an enabled schedule and enables a disabled one, while its macro exists.
void toggleDisabled(const QSqlDatabase& db, qint64 id);

} // namespace schedulelist
