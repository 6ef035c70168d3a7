#pragma once

#include "scheduler/ScheduleRules.h"

#include <QSqlDatabase>
#include <QString>

class RegionalFormat;

namespace schedule {

// The one-line English sentence of a schedule for the overview: its
// recurrence, its exceptions group (`ScheduleGroup`, "" for none), its time of
// day and its start. Empty when the row's kind fits no sentence or a time of it
// does not read.
QString describeSchedule(const Row& row, const QString& ScheduleGroup, const RegionalFormat& format);

// The sentence of a schedule that the last planning run planned, read with its
// exceptions group's name; empty when the plan holds no row of it. A failing
// read gives empty text and its reason in `error`.
QString GetScheduleDescription(const QSqlDatabase& db, qint64 Scheduler_ID, const RegionalFormat& format,
                               QString* error = nullptr);

} // namespace schedule
