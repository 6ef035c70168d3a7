/*
 * Builds the English sentence for a schedule from its stored row. GetScheduleDescription joins the
 * planned rows of one schedule with its definition and the name of its exceptions group, and
 * passes each through RowReader to describeSchedule. That function gets the time wording from
 * timePiece, then takes the first recurrence flag set, in the order daily, weekly, monthly,
 * yearly, and falls back to a single date. An empty string means no sentence could be made, so a
 * caller must look at the error text to tell that from a failed read.
 */
#include "scheduler/ScheduleDescription.h"

#include "core/RegionalFormat.h"
#include "core/SqlErrors.h"
#include "scheduler/ScheduleRowReader.h"

#include <QSqlError>
#include <QSqlQuery>
#include <optional>

namespace schedule {

namespace {

// The width of 2 is a minimum: 5 gives "05", while 120 stays "120".
QString twoDigits(int v) {
    return QStringLiteral("%1").arg(v, 2, 10, QLatin1Char('0'));
}

// The time piece: the fixed time in the long time form, or the offset and
// the sun event, which ends in a blank.
std::optional<QString> timePiece(const Row& row, const RegionalFormat& format) {
    // A fixed time wins: the offset in Hours and the sun flags count only while StartTime is
    // empty.
    if (!row.StartTime.isEmpty()) {
        const auto t = hhmmMinutes(row.StartTime);
        if (!t)
            return std::nullopt;
        // Minutes since midnight are split again here: 390 gives 6 and 30.
        return format.longTime(QTime(*t / 60, *t % 60));
    }
    const auto offset = hhmmMinutes(row.Hours);
    if (!offset)
        return std::nullopt;
    // The minutes are named only when there are some: an offset of 90 reads "01hrs & 30mins", one
    // of 60 just "01hrs".
    QString o = twoDigits(*offset / 60) + QStringLiteral("hrs");
    if (*offset % 60 != 0)
        o += QStringLiteral(" & ") + twoDigits(*offset % 60) + QStringLiteral("mins");
    const char* event = row.Sunset ? (row.Before ? " before sunset " : " after sunset ")
                                   : (row.Before ? " before sunrise " : " after sunrise ");
    return o + QLatin1String(event);
}

} // namespace

QString describeSchedule(const Row& row, const QString& ScheduleGroup, const RegionalFormat& format) {
    // Each sentence below uses both the time and the start date, so either one missing ends it
    // here.
    const auto t = timePiece(row, format);
    if (!t || !row.StartDate.isValid())
        return {};
    // The exception brings its own commas, so it fits between the recurrence and the time: "Every
    // day" + ", except Holidays," + " at ". Without a group it adds nothing.
    const QString E = ScheduleGroup.isEmpty() ? QString() : QStringLiteral(", except ") + ScheduleGroup + ',';
    const QString& T = *t;
    const QString S = format.generalDate(row.StartDate);
    const QString daily = E + QStringLiteral(" at ") + T + QStringLiteral("- effective ") + S;
    const QString other = E + QStringLiteral(" at ") + T + QStringLiteral(", effective ") + S;
    auto n = [](qint64 v) { return QString::number(v); };

    if (row.RecurringDaily) {
        if (row.D1_EveryXDays == 1)
            return QStringLiteral("Every day") + daily;
        // A count of 0 means this form is not the one in use, and the weekday and weekend flags
        // are tried next.
        if (row.D1_EveryXDays != 0)
            return QStringLiteral("Every ") + n(row.D1_EveryXDays) + QStringLiteral(" days") + daily;
        if (row.D2_EveryWeekDay)
            return QStringLiteral("Every weekday") + daily;
        if (row.D3_EveryWeekEndDay)
            return QStringLiteral("Every Saturday and Sunday") + daily;
        // A daily row with none of the three forms gets no sentence, rather than falling through
        // to "Once only" at the end.
        return {};
    }
    if (row.RecurringWeekly) {
        static const char* const names[] = {"Monday ", "Tuesday ",  "Wednesday ", "Thursday ",
                                            "Friday ", "Saturday ", "Sunday "};
        QString days;
        // W_Days runs from Monday at index 0 to Sunday at 6, and the names must keep that order.
        // Each name carries the blank that parts it from the next.
        for (int i = 0; i < 7; ++i)
            if (row.W_Days[i])
                days += QLatin1String(names[i]);
        return QStringLiteral("Every ") + n(row.W_EveryXWeeks) + QStringLiteral(" week(s)") + E +
               QStringLiteral(" on ") + days + QStringLiteral(" at ") + T + QStringLiteral(", effective ") +
               S;
    }
    if (row.RecurringMonthly) {
        // A day number other than 0 selects the "Day 15 of every 2 months" form, even when the
        // weekday fields are filled too.
        if (row.M1_EveryWhatDay != 0)
            return QStringLiteral("Day ") + n(row.M1_EveryWhatDay) + QStringLiteral(" of every ") +
                   n(row.M1_OfEveryXMonths) + QStringLiteral(" months") + other;
        if (!row.M2_OfEveryWhatDay.isEmpty())
            return QStringLiteral("The ") + row.M2_TheWhatDay + ' ' + row.M2_OfEveryWhatDay +
                   QStringLiteral(" of every ") + n(row.M2_OfEveryXMonths) + QStringLiteral(" months") +
                   other;
        return {};
    }
    if (row.RecurringYearly) {
        if (row.Y1_EveryWhatDay != 0)
            return QStringLiteral("Every ") + row.Y1_OfEveryNameofMonth + ' ' + n(row.Y1_EveryWhatDay) +
                   other;
        if (!row.Y2_DayofWeek.isEmpty())
            return QStringLiteral("The ") + row.Y2_TheFirstSecondThirdFourthLast + ' ' + row.Y2_DayofWeek +
                   QStringLiteral(" of ") + row.Y2_OfEveryNameofMonth + other;
        return {};
    }
    // With no recurrence flag set, the start date is the day itself, and the exceptions group is
    // left out.
    return QStringLiteral("Once only on ") + S + QStringLiteral(" at ") + T;
}

QString GetScheduleDescription(const QSqlDatabase& db, qint64 Scheduler_ID, const RegionalFormat& format,
                               QString* error) {
    QSqlQuery q(db);
    q.setForwardOnly(true);
    // The LEFT JOIN keeps schedules that have no exceptions group. Binding and executing stand
    // behind &&, so they run only after a successful prepare, and the comma operator makes exec's
    // result the value of ok.
    const bool ok = q.prepare(QStringLiteral(
                        "SELECT w.Scheduler_ID, w.StartDateTime, w.Macro, s.*, g.ScheduleGroup FROM "
                        "(ScheduleWorkspace w INNER JOIN Scheduler s ON w.Scheduler_ID = s.Scheduler_ID) "
                        "LEFT JOIN ScheduleGroups g ON g.ScheduleGroup_ID = s.ExceptionsGroup_ID "
                        "WHERE w.Scheduler_ID = ? ORDER BY w.StartDateTime")) &&
                    (q.addBindValue(Scheduler_ID), q.exec());
    if (!ok) {
        if (error)
            *error = db::sqlErrorText(q.lastError());
        return {};
    }
    const RowReader reader(q.record());
    // s.* makes the column's position depend on the Scheduler table, so it is looked up by name.
    const int group = q.record().indexOf(QStringLiteral("ScheduleGroup"));
    QString sentence;
    while (q.next()) {
        const QString made = describeSchedule(reader.read(q), q.value(group).toString(), format);
        // Rows come in order of their planned moment, and the last one that yields text wins; an
        // empty result does not wipe an earlier sentence.
        if (!made.isEmpty())
            sentence = made;
    }
    return sentence;
}

} // namespace schedule
