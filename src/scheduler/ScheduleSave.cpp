/*
 * Checks what the schedule editor holds and stores it as one row of the Scheduler table. save()
 * lets check() look for a reason to refuse, and only entries that pass reach the database. There
 * the old row of an edited schedule is deleted and a new one inserted inside one transaction.
 * Fields and values are gathered in two parallel lists, so the INSERT names just the columns that
 * apply. check() and save() must agree on which recurrence kind counts, because save() converts
 * the typed numbers without testing them again.
 */
#include "scheduler/ScheduleSave.h"

#include "core/SqlErrors.h"
#include "core/Station.h"
#include "core/TransactionGuard.h"
#include "core/ui/WidgetMessageBox.h"
#include "scheduler/ScheduleEngine.h"
#include "scheduler/ScheduleRules.h"

#include <QSqlError>
#include <QSqlQuery>

namespace {

// A whole number the operator typed, within [low, high].
std::optional<int> wholeNumber(const QString& text, int low, int high) {
    // Empty text, letters, "1.5" and numbers too large for an int all leave ok false and end as
    // nullopt; " 12 " passes as 12.
    bool ok = false;
    const int n = text.trimmed().toInt(&ok);
    if (!ok || n < low || n > high)
        return std::nullopt;
    return n;
}

// Gives two digits on a 24-hour clock, so five past seven in the morning is "07:05".
// SchedulerForm::LoadSchedule() parses the stored text with the same pattern, so the two must
// change together.
QString hhmm(const QTime& t) {
    return t.toString(QStringLiteral("HH:mm"));
}

// The limits in these texts repeat those that check() passes to wholeNumber(); change both or the
// message misleads the operator.
const char* const kIntervalDays = "You need to enter a whole number from 1 to 999 for Every X day(s)";
const char* const kIntervalMonths = "You need to enter a whole number from 1 to 999 for Every X month(s)";
const char* const kDayOfMonth = "You need to enter a day of the month from 1 to 31";

} // namespace

// Both references are kept, so the station and the engine must outlive the service.
ScheduleSaveService::ScheduleSaveService(Station& station, ScheduleEngine& engine)
    : m_station(station), m_engine(engine) {}

// False also when the query cannot be prepared or run, so check() then refuses the entries rather
// than let an unconfirmed key be stored.
bool ScheduleSaveService::groupExists(qint64 group) const {
    QSqlQuery q(m_station.MainDb());
    if (!q.prepare(QStringLiteral("SELECT 1 FROM ScheduleGroups WHERE ScheduleGroup_ID = ?")))
        return false;
    q.addBindValue(group);
    return q.exec() && q.next();
}

QString ScheduleSaveService::check(const ScheduleEntries& e, bool* critical) const {
    using Kind = ScheduleEntries::Kind;
    // Reset first, so that the early returns below all report an ordinary refusal; only a missing
    // timing sets it.
    if (critical)
        *critical = false;
    if (!e.Macro_ID)
        return QStringLiteral("You need to select a Macro for this Scheduled Event");
    // The recurrence choices count only when they are going to be stored.
    const Kind kind = e.recurs ? e.kind : Kind::None;
    // With recurs off the kind is None here, so a bad number left in a recurrence field does not
    // stop a one-off schedule.
    if (kind == Kind::Weekly) {
        if (!wholeNumber(e.W_EveryXWeeks, 1, 999))
            return QStringLiteral("You need to enter a number for Every 1 week, or Every 2 weeks etc ");
        if (std::none_of(std::begin(e.weekDays), std::end(e.weekDays), [](bool b) { return b; }))
            return QStringLiteral("You need to select at least one day of the week for this to recur on");
    }
    if (kind == Kind::Daily && e.dailyChoice == 1 && !wholeNumber(e.D1_EveryXDays, 1, 999))
        return QLatin1String(kIntervalDays);
    if (kind == Kind::Monthly && e.monthlyChoice == 1) {
        if (!wholeNumber(e.M1_EveryWhatDay, 1, 31))
            return QLatin1String(kDayOfMonth);
        if (!wholeNumber(e.M1_OfEveryXMonths, 1, 999))
            return QLatin1String(kIntervalMonths);
    }
    if (kind == Kind::Monthly && e.monthlyChoice == 2 && !wholeNumber(e.M2_OfEveryXMonths, 1, 999))
        return QLatin1String(kIntervalMonths);
    if (kind == Kind::Yearly && e.yearlyChoice == 1 && !wholeNumber(e.Y1_EveryWhatDay, 1, 31))
        return QLatin1String(kDayOfMonth);
    if (kind == Kind::Group && !e.Group_ID)
        return QStringLiteral("You need to select a Group of Dates for this Schedule");
    // Tested whatever the kind, because save() stores the exceptions group with any of them, a
    // one-off schedule included.
    if (e.ExceptionsGroup_ID && !groupExists(*e.ExceptionsGroup_ID))
        return QStringLiteral(
            "The Exceptions Group chosen no longer exists, please choose another or <No Exceptions>");
    if (e.timing == ScheduleEntries::Timing::None) {
        if (critical)
            *critical = true;
        return QStringLiteral("Error - Neither Specific Time nor Sunrise was selected.");
    }
    return QString();
}

// The default Result, with saved false, is what a refusal or a failure returns. Only `saved` tells
// that the row is stored: the key is filled in before the commit.
ScheduleSaveService::Result ScheduleSaveService::save(const ScheduleEntries& e, QObject* owner) {
    using Kind = ScheduleEntries::Kind;
    Result result;
    bool critical = false;
    const QString refusal = check(e, &critical);
    if (!refusal.isEmpty()) {
        showMessage(owner, refusal, critical ? QMessageBox::Critical : QMessageBox::Information);
        return result;
    }

    // A QSqlDatabase copy stands for the same connection, so the queries made on it below take
    // part in the guard's transaction.
    QSqlDatabase db = m_station.MainDb();
    QString failure;
    {
        // The guard writes its message into `failure` through this reference; the string is
        // therefore declared outside the block and outlives the guard.
        TransactionGuard guard(db, QStringLiteral("Saving a schedule"),
                               [&failure](const QString& text) { failure = text; });
        if (!guard.isOpen()) {
            showMessage(owner, failure);
            return result;
        }
        bool ok = true;
        // An empty ID converts to 0, which means a new schedule with nothing to delete. An edited
        // one gets a new key, as Scheduler_ID is not among the inserted fields. A DELETE that
        // finds no row is no error, so a schedule already gone is simply inserted again.
        const qint64 oldId = e.Scheduler_ID.trimmed().toLongLong();
        if (oldId != 0) {
            QSqlQuery del(db);
            ok = del.prepare(QStringLiteral("DELETE FROM Scheduler WHERE Scheduler_ID = ?"));
            del.addBindValue(oldId);
            ok = ok && del.exec();
            if (!ok)
                guard.setFailure(del.lastError());
        }

        QStringList fields;
        QVariantList values;
        // Appends to both lists at once, which keeps the n-th value beside the n-th field. Field
        // names go into the SQL text as they are, so pass only names written in the code; values
        // are bound.
        auto set = [&](const char* field, const QVariant& value) {
            fields << QLatin1String(field);
            values << value;
        };
        set("TheDateThisScheduleWasAdded", schedule::storedDateTime(m_station.clock().now()));
        const QDate day = e.startDate.date();
        // LoadSchedule() tells the two timings apart by whether StartTime is empty, so only the
        // first branch may set it. That branch also drops the seconds: 14:05:37 is stored as
        // 14:05:00 on the chosen day. Using UTC keeps the clock figures as entered, with no
        // daylight-saving shift.
        if (e.timing == ScheduleEntries::Timing::SpecificTime) {
            set("StartTime", hhmm(e.specificTime));
            set("StartDate", schedule::storedDateTime(QDateTime(
                                 day, QTime(e.specificTime.hour(), e.specificTime.minute()), Qt::UTC)));
            set("Hours", QStringLiteral("00:00"));
        } else {
            set("Hours", hhmm(e.hoursOffset));
            set("Before", e.beforeAfter == QLatin1String("Before") ? 1 : 0);
            set("Sunset", e.sunriseSunset == QLatin1String("Sunset") ? 1 : 0);
            set("StartDate", schedule::storedDateTime(QDateTime(day, e.startDate.time(), Qt::UTC)));
        }
        const Kind kind = e.recurs ? e.kind : Kind::None;
        // Needs no error test because check() has already accepted the number fields of the chosen
        // kind.
        auto number = [](const QString& text) { return text.trimmed().toInt(); };
        switch (kind) {
        case Kind::Daily:
            set("RecurringDaily", 1);
            if (e.dailyChoice == 1)
                set("D1_EveryXDays", number(e.D1_EveryXDays));
            else if (e.dailyChoice == 2)
                set("D2_EveryWeekDay", 1);
            else if (e.dailyChoice == 3)
                set("D3_EveryWeekEndDay", 1);
            break;
        case Kind::Weekly: {
            set("RecurringWeekly", 1);
            set("W_EveryXWeeks", number(e.W_EveryXWeeks));
            // Monday first, in step with weekDays; all seven columns are written, 1 or 0.
            const char* days[] = {"W_Mon", "W_Tues", "W_Wed", "W_Thurs", "W_Fri", "W_Sat", "W_Sun"};
            for (int i = 0; i < 7; ++i)
                set(days[i], e.weekDays[i] ? 1 : 0);
            break;
        }
        case Kind::Monthly:
            set("RecurringMonthly", 1);
            if (e.monthlyChoice == 1) {
                set("M1_EveryWhatDay", number(e.M1_EveryWhatDay));
                set("M1_OfEveryXMonths", number(e.M1_OfEveryXMonths));
            } else if (e.monthlyChoice == 2) {
                set("M2_TheWhatDay", e.M2_TheWhatDay);
                set("M2_OfEveryWhatDay", e.M2_OfEveryWhatDay);
                set("M2_OfEveryXMonths", number(e.M2_OfEveryXMonths));
            }
            break;
        case Kind::Yearly:
            set("RecurringYearly", 1);
            if (e.yearlyChoice == 1) {
                set("Y1_EveryWhatDay", number(e.Y1_EveryWhatDay));
                set("Y1_OfEveryNameofMonth", e.Y1_OfEveryNameofMonth);
            } else if (e.yearlyChoice == 2) {
                set("Y2_TheFirstSecondThirdFourthLast", e.Y2_TheFirstSecondThirdFourthLast);
                set("Y2_DayofWeek", e.Y2_DayofWeek);
                set("Y2_OfEveryNameofMonth", e.Y2_OfEveryNameofMonth);
            }
            break;
        case Kind::Group:
            set("GroupDate", 1);
            set("Group_ID", *e.Group_ID);
            break;
        case Kind::None:
            break;
        }
        set("Macro_ID", *e.Macro_ID);
        if (e.ExceptionsGroup_ID)
            set("ExceptionsGroup_ID", *e.ExceptionsGroup_ID);

        if (ok) {
            QStringList marks;
            for (int i = 0; i < fields.size(); ++i)
                marks << QStringLiteral("?");
            QSqlQuery ins(db);
            // One mark per field: three fields give "VALUES (?, ?, ?)", and the values are then
            // bound in the order they were set.
            ok = ins.prepare(QStringLiteral("INSERT INTO Scheduler (") + fields.join(QStringLiteral(", ")) +
                             QStringLiteral(") VALUES (") + marks.join(QStringLiteral(", ")) +
                             QStringLiteral(")"));
            for (const QVariant& v : values)
                ins.addBindValue(v);
            ok = ok && ins.exec();
            if (ok)
                result.Scheduler_ID = ins.lastInsertId().toLongLong();
            else
                guard.setFailure(ins.lastError());
        }
        if (ok)
            ok = guard.commit();
        else
            guard.rollback();
        if (!ok) {
            showMessage(owner, failure);
            return result;
        }
    }
    result.saved = true;
    // Stands outside the guard's block, so the engine starts only after the commit, when the guard
    // is gone.
    m_engine.RunDueSchedules();
    return result;
}
