/*
 * Plans the next moment of the schedules into ScheduleWorkspace and runs the macros of those due
 * in the present minute. A timer tick decides whether a pass is needed; RunDueSchedules then has
 * the whole plan rebuilt, reads it back with the macros, and notes each planned minute as a cue
 * for later ticks. The rebuild walks a table of rules, each with its own selection and search,
 * inside one transaction. Group dates and daylight answers are cached for a single run, and
 * m_runError carries a database failure out of the search callbacks, which cannot report one
 * themselves.
 */
#include "scheduler/ScheduleEngine.h"

#include "scheduler/ScheduleDescription.h"
#include "scheduler/ScheduleRowReader.h"

#include "core/SqlErrors.h"
#include "core/Station.h"
#include "core/TransactionGuard.h"

#include <QSqlError>
#include <QSqlRecord>
#include <algorithm>
#include <cstdlib>

using namespace schedule;

namespace {

QString lastError(const QSqlQuery& q) {
    return db::sqlErrorText(q.lastError());
}

// A rule whose search needs only the exception test.
template <Search (*search)(const Row&, const QDateTime&, const ExceptionTest&)>
Search withExceptions(const Row& row, const QDateTime& R, const ExceptionTest& isException,
                      const GroupDates&) {
    // The group dates are dropped here, so that searches without that parameter still fit the
    // signature the rule table calls.
    return search(row, R, isException);
}

} // namespace

// With the database not open yet, the sun calculator is set up by the first planning run instead.
ScheduleEngine::ScheduleEngine(Station& station, QObject* parent) : QObject(parent), m_station(station) {
    if (m_station.mainDbOpen())
        configureSunCalculator();
}

namespace {

// A rule's selection: what every rule reads, the rule's own fields and its
// condition, in table order.
QString ruleSelection(const char* own, const char* where) {
    // `own` is glued straight onto the common columns, so it is either empty or starts with a
    // comma. Each ? in `where` takes one of the rule's bindings, in order.
    return QStringLiteral("SELECT Scheduler_ID, StartDate, StartTime, Hours, Before, Sunset, "
                          "ExceptionsGroup_ID") +
           QLatin1String(own) + QStringLiteral(" FROM Scheduler WHERE ") + QLatin1String(where) +
           QStringLiteral(" ORDER BY Scheduler_ID");
}

// COALESCE makes a NULL flag count as 0. The text holds four placeholders, so a rule using it must
// bind four values besides its own.
constexpr const char* kNoRecurrence =
    "COALESCE(RecurringDaily, 0) = ? AND COALESCE(RecurringWeekly, 0) = ? "
    "AND COALESCE(RecurringMonthly, 0) = ? AND COALESCE(RecurringYearly, 0) = ?";

} // namespace

// The table is built once, and its order is the order of planning. A slot holds a name, a
// selection, the values for its placeholders and a search; the number of values must match the
// number of ? marks. Rules do not exclude each other: a daily row with both D1_EveryXDays and
// D2_EveryWeekDay set is selected by two slots and can get two planned moments.
const QList<ScheduleEngine::RuleSlot>& ScheduleEngine::ruleSlots() {
    static const QList<RuleSlot> table = {
        // Schedules bound to a group of dates have a rule of their own, last.
        {"CalcNextEvent_SpecificDate",
         ruleSelection("", (QByteArray(kNoRecurrence) + " AND COALESCE(GroupDate, 0) = ?").constData()),
         {0, 0, 0, 0, 0},
         [](const Row& row, const QDateTime& R, const ExceptionTest&, const GroupDates&) {
             // A fixed date is searched without the exception test, so an exceptions group has no
             // effect on it.
             return searchSpecificDate(row, R);
         }},
        {"CalcNextEvent_EveryXDays",
         ruleSelection(", D1_EveryXDays", "COALESCE(RecurringDaily, 0) <> ? AND D1_EveryXDays <> ?"),
         {0, 0},
         withExceptions<searchEveryXDays>},
        {"CalcNextEvent_EveryWeekDay",
         ruleSelection(", D2_EveryWeekDay",
                       "COALESCE(RecurringDaily, 0) <> ? AND COALESCE(D2_EveryWeekDay, 0) <> ?"),
         {0, 0},
         withExceptions<searchEveryWeekDay>},
        {"CalcNextEvent_EveryWeekEndDay",
         ruleSelection(", D3_EveryWeekEndDay",
                       "COALESCE(RecurringDaily, 0) <> ? AND COALESCE(D3_EveryWeekEndDay, 0) <> ?"),
         {0, 0},
         withExceptions<searchEveryWeekEndDay>},
        {"CalcNextEvent_EveryXWeeks",
         ruleSelection(", W_EveryXWeeks, W_Mon, W_Tues, W_Wed, W_Thurs, W_Fri, W_Sat, W_Sun",
                       "COALESCE(RecurringWeekly, 0) <> ? AND W_EveryXWeeks <> ?"),
         {0, 0},
         withExceptions<searchEveryXWeeks>},
        {"CalcNextEvent_EveryWhatDayOfEveryXMonths",
         ruleSelection(
             ", M1_EveryWhatDay, M1_OfEveryXMonths",
             "COALESCE(RecurringMonthly, 0) <> ? AND M1_EveryWhatDay <> ? AND M1_OfEveryXMonths <> ?"),
         {0, 0, 0},
         withExceptions<searchEveryWhatDayOfEveryXMonths>},
        {"CalcNextEvent_TheWhatDayofEveryWhatDayofEveryXMonths",
         ruleSelection(", M2_TheWhatDay, M2_OfEveryWhatDay, M2_OfEveryXMonths",
                       "COALESCE(RecurringMonthly, 0) <> ? AND M2_TheWhatDay IS NOT NULL"),
         {0},
         withExceptions<searchTheWhatDayofEveryWhatDayofEveryXMonths>},
        {"CalcNextEvent_EveryWhatDayofEveryNameofMonth",
         ruleSelection(", Y1_EveryWhatDay, Y1_OfEveryNameofMonth",
                       "COALESCE(RecurringYearly, 0) <> ? AND Y1_EveryWhatDay <> ?"),
         {0, 0},
         withExceptions<searchEveryWhatDayofEveryNameofMonth>},
        {"CalcNextEvent_TheFirstSecondThirdFourthLastDayofWeekOfEveryNameofMonth",
         ruleSelection(", Y2_TheFirstSecondThirdFourthLast, Y2_DayofWeek, Y2_OfEveryNameofMonth",
                       "COALESCE(RecurringYearly, 0) <> ? AND Y2_TheFirstSecondThirdFourthLast IS NOT NULL"),
         {0},
         withExceptions<searchTheFirstSecondThirdFourthLastDayofWeekOfEveryNameofMonth>},
        {"CalcNextEvent_GroupDates",
         ruleSelection(", GroupDate, Group_ID",
                       (QByteArray("COALESCE(GroupDate, 0) <> ? AND ") + kNoRecurrence).constData()),
         {0, 0, 0, 0, 0},
         [](const Row& row, const QDateTime& R, const ExceptionTest& isException, const GroupDates& dates) {
             // A row without a Group_ID is searched with an empty list of dates, and no group is
             // loaded for it.
             return searchGroupDates(row, R, row.Group_ID ? dates(*row.Group_ID) : QList<QDate>(),
                                     isException);
         }},
    };
    return table;
}

void ScheduleEngine::configureSunCalculator() {
    QSqlQuery q(m_station.MainDb());
    if (!q.prepare(QStringLiteral("SELECT latitude, longitude FROM Config ORDER BY Config_ID LIMIT 1")) ||
        !q.exec())
        return;
    // Set as soon as the query has run, even if Config holds no row; the calculator then keeps the
    // values it had. A query that fails leaves the flag unset, and the next planning run tries
    // again.
    m_sunConfigured = true;
    if (!q.next())
        return;
    m_sun.Latitude = q.value(0).toDouble();
    m_sun.Longitude = q.value(1).toDouble();
    m_sun.UTCOffsetHours = m_station.timeZone().GetUTCOffsetHours(m_station.clock().now().toUTC());
}

// Makes sure the dates of a group are in the run's cache. False means that the read failed, with
// the reason in m_runError; a group without dates is a success.
bool ScheduleEngine::loadGroup(qint64 group) {
    if (m_groupDates.contains(group))
        return true;
    QSqlQuery q(m_station.MainDb());
    q.setForwardOnly(true);
    if (!q.prepare(
            QStringLiteral("SELECT d.ScheduleGroupDate FROM ScheduleGroups g INNER JOIN ScheduleGroupDates d "
                           "ON g.ScheduleGroup_ID = d.ScheduleGroup_ID WHERE g.ScheduleGroup_ID = ?"))) {
        m_runError = lastError(q);
        return false;
    }
    q.addBindValue(group);
    if (!q.exec()) {
        m_runError = lastError(q);
        return false;
    }
    // The set answers whether a day is in the group, and the sorted list serves the search through
    // group dates. Going through the set first also removes duplicate days.
    GroupDays days;
    while (q.next()) {
        const QDateTime d = readStoredDateTime(q.value(0));
        // A stored date that does not read is left out without a warning.
        if (d.isValid())
            days.set.insert(d.date());
    }
    days.sorted = days.set.values();
    std::sort(days.sorted.begin(), days.sorted.end());
    // An empty result is stored too, so a group without dates is queried only once in a run.
    m_groupDates.insert(group, days);
    return true;
}

// False can also mean that the group could not be read. The planning loop therefore looks at
// m_runError after each search, before it uses the day found.
bool ScheduleEngine::CheckIsThisDateAnException(qint64 group, const QDate& day) {
    if (!loadGroup(group))
        return false;
    const auto days = m_groupDates.constFind(group);
    return days != m_groupDates.cend() && days->set.contains(day);
}

bool ScheduleEngine::isDaylightSaving(TimeZoneInfo& zone, const QDateTime& m) {
    // A day that starts and ends on the same side of a change answers the
    // same at every moment, so it is asked once per run.
    const auto known = m_daylightDays.constFind(m.date());
    if (known != m_daylightDays.cend())
        return *known;
    // On a day when the clocks change, the answers for 00:00 and 23:59 differ. The exact moment is
    // then asked each time and not cached, since one answer would not hold for the whole day.
    const bool first = zone.IsDaylightSaving(wallClock(m.date(), QTime(0, 0)));
    const bool last = zone.IsDaylightSaving(wallClock(m.date(), QTime(23, 59)));
    if (first == last) {
        m_daylightDays.insert(m.date(), first);
        return first;
    }
    return zone.IsDaylightSaving(m);
}

// Turns the day a search found into a moment and stores it through the prepared insert of the run.
// `error` is written without a null check, so the caller must pass a string.
bool ScheduleEngine::AddEventtoDB(QSqlQuery& insert, qint64 SchedulerID, const QDate& Day,
                                  const QString& StartTime, const QString& Hours, bool Before, bool Sunset,
                                  QString* error) {
    TimeZoneInfo& zone = m_station.timeZone();
    const int bias = m_daylightBias;
    // eventMoment gets the sun times and the daylight shift as callbacks. With a bias of 0 the
    // shift is 0 at once, and the zone is not asked.
    const auto moment = eventMoment(
        Day, StartTime, Hours, Before, Sunset,
        [this](const QDate& d, bool sunset) { return sunset ? m_sun.GetSunset(d) : m_sun.GetSunrise(d); },
        [&](const QDateTime& m) { return bias && isDaylightSaving(zone, m) ? bias : 0; });
    if (!moment) {
        *error = QStringLiteral("Schedule %1 has no readable time").arg(SchedulerID);
        return false;
    }
    // The positions follow the column list of the insert prepared by the planning run:
    // Scheduler_ID, then StartDateTime.
    insert.bindValue(0, SchedulerID);
    insert.bindValue(1, storedDateTime(*moment));
    if (!insert.exec()) {
        *error = lastError(insert);
        return false;
    }
    return true;
}

void ScheduleEngine::addMonitor(const QString& origin, const QString& comments) {
    Monitor& monitor = m_station.monitor();
    monitor.MonitorAdditem(origin, QString(), QString(), monitor.nowStamp(), comments, QString(), QString(),
                           QString(), QString());
}

// Replans from the moment Rin. Emptying and refilling the workspace share one transaction, so a
// failure on the way rolls both back. A row that cannot be read, or whose search warns, does not
// fail the run. Disabled schedules are planned as well; RunDueSchedules filters them out when it
// reads the plan.
bool ScheduleEngine::CalcNextDateTimeforThisSchedule(const QDateTime& Rin, QString* error) {
    const QDateTime R = wallClock(Rin);
    if (!m_sunConfigured)
        configureSunCalculator();
    // Groups and zone settings may have changed since the last run, so nothing cached is carried
    // over. An old m_runError would fail the first row searched.
    m_groupDates.clear();
    m_daylightDays.clear();
    m_runError.clear();
    // Whether the zone keeps daylight saving, and its shift, as they stand now.
    const QDateTime nowUtc = m_station.clock().now().toUTC();
    TimeZoneInfo& zone = m_station.timeZone();
    // Only the size of the shift is kept: a bias of -60 becomes 60. In a zone without daylight
    // saving it is 0, which turns the daylight test off for the run.
    m_daylightBias = zone.observesDaylightSaving(nowUtc) ? std::abs(zone.GetDaylightBias(nowUtc)) : 0;
    QStringList warnings;
    // An empty list may come from a failed load; m_runError tells the two apart.
    const GroupDates groupDates = [this](qint64 group) {
        return loadGroup(group) ? m_groupDates.value(group).sorted : QList<QDate>();
    };
    QSqlDatabase database = m_station.MainDb();
    // Declared outside the block because the guard's callback holds a reference to it, and the
    // failure report reads it.
    QString reported;
    {
        TransactionGuard tx(database, QStringLiteral("Planning the schedules"),
                            [&reported](const QString& text) { reported = text; });
        // Rolls back and hands the reason to the caller, preferring the guard's own text when it
        // has one. It always returns false, so a step can write ok = fail(...).
        auto fail = [&](const QString& why) {
            tx.rollback(why);
            if (error)
                *error = tx.reported().isEmpty() ? why : tx.reported();
            return false;
        };
        // If the transaction did not open, the steps below are all skipped and the run ends in the
        // failure report.
        bool ok = tx.isOpen();
        if (ok) {
            QSqlQuery empty(database);
            if (!empty.exec(QStringLiteral("DELETE FROM ScheduleWorkspace")))
                ok = fail(lastError(empty));
        }
        // Prepared once and executed again for each planned row of every rule.
        QSqlQuery insert(database);
        if (ok &&
            !insert.prepare(QStringLiteral("INSERT INTO ScheduleWorkspace (Scheduler_ID, StartDateTime) "
                                           "VALUES (?, ?)")))
            ok = fail(lastError(insert));
        for (const RuleSlot& slot : ruleSlots()) {
            if (!ok)
                break;
            QSqlQuery select(database);
            select.setForwardOnly(true);
            if (!select.prepare(slot.selection)) {
                ok = fail(lastError(select));
                break;
            }
            for (const QVariant& v : slot.bindings)
                select.addBindValue(v);
            if (!select.exec()) {
                ok = fail(lastError(select));
                break;
            }
            // The rows are drawn into memory and the select is finished before any search or
            // insert. Both use the same connection, and the searches may run queries of their own
            // for groups.
            QList<Row> rows;
            const RowReader reader(select.record());
            while (select.next())
                rows.append(reader.read(select));
            select.finish();
            for (const Row& row : rows) {
                Search found;
                // unreadable gives a ready result in place of a search, so such a row passes
                // through the same checks on its kind as the others.
                if (auto bad = unreadable(row)) {
                    found = *bad;
                } else {
                    // A row without an exceptions group asks for group 0, which is looked up and
                    // cached like any other number.
                    const qint64 group = row.ExceptionsGroup_ID.value_or(0);
                    found = slot.search(
                        row, R,
                        [this, group](const QDate& d) { return CheckIsThisDateAnException(group, d); },
                        groupDates);
                }
                // This must come before `found` is used. If the exceptions group could not be
                // read, the test answered "no exception" for each day, and the search may have
                // settled on a day that is excluded.
                if (!m_runError.isEmpty()) {
                    ok = fail(m_runError);
                    break;
                }
                // Only this row goes without a planned moment. Its warning is held back until the
                // plan is committed.
                if (found.kind == Search::Kind::Warning) {
                    warnings.append(found.warning);
                    continue;
                }
                if (found.kind == Search::Kind::Skipped)
                    continue;
                QString why;
                // Unlike a warning, a failure here ends the whole run: the break leaves this
                // rule's rows, and the check of ok at the top of the outer loop stops the
                // remaining rules.
                if (!AddEventtoDB(insert, row.Scheduler_ID, found.day, row.StartTime, row.Hours, row.Before,
                                  row.Sunset, &why)) {
                    ok = fail(why);
                    break;
                }
            }
        }
        if (ok && !tx.commit()) {
            ok = false;
            if (error)
                *error = tx.reported();
        }
        if (!ok) {
            m_groupDates.clear();
            // The report is made once the transaction is closed.
            addMonitor(QStringLiteral("ERROR ***"),
                       reported.isEmpty() ? QStringLiteral("Planning the schedules failed") : reported);
            return false;
        }
    }
    m_groupDates.clear();
    // Reached only after a commit. A failed run has returned by now, so its warnings are dropped
    // and the monitor gets just the one error.
    for (const QString& w : warnings)
        addMonitor(QStringLiteral("Warning **"), w);
    return true;
}

// Reports a plan that could not be read back, and returns false so that callers can return its
// result directly. Failures of the planning itself do not come here, because the planning run has
// already put them on the monitor.
bool ScheduleEngine::failPass(const QString& why, QString* error) {
    addMonitor(QStringLiteral("ERROR ***"), QStringLiteral("Reading the planned schedules failed: ") + why);
    if (error)
        *error = why;
    return false;
}

// Rebuilds the plan, then runs the macro of each enabled schedule whose planned minute is the
// present one. The timer calls it without `error`; failures still reach the monitor.
bool ScheduleEngine::RunDueSchedules(QString* error) {
    const QDateTime today = wallClock(m_station.clock().today());
    if (!CalcNextDateTimeforThisSchedule(today, error))
        return false;
    // Set only after planning has succeeded. When it fails on a new day, the date still differs at
    // the next tick, and the timer starts another pass.
    m_lastPassDate = today.date();
    QSqlQuery q(m_station.MainDb());
    q.setForwardOnly(true);
    // The inner joins leave out schedules whose macro does not exist. A NULL in Disabled counts as
    // enabled.
    if (!q.prepare(
            QStringLiteral("SELECT w.Scheduler_ID, w.StartDateTime, m.Macro FROM (ScheduleWorkspace w INNER "
                           "JOIN Scheduler s ON w.Scheduler_ID = s.Scheduler_ID) INNER JOIN Macros m ON "
                           "s.Macro_ID = m.Macro_ID WHERE COALESCE(s.Disabled, 0) = ? ORDER BY "
                           "w.StartDateTime"))) {
        return failPass(lastError(q), error);
    }
    q.addBindValue(0);
    if (!q.exec())
        return failPass(lastError(q), error);
    struct Due {
        qint64 id;
        QString key;
        QString macro;
    };
    // The plan is copied and the query finished first, so no result set is open while macros run.
    QList<Due> rows;
    while (q.next())
        rows.append(
            {q.value(0).toLongLong(), minuteKey(readStoredDateTime(q.value(1))), q.value(2).toString()});
    q.finish();
    for (const Due& row : rows) {
        // Noted before the minute is compared, so later moments of the plan become cues as well;
        // they are what makes a coming tick start a pass.
        m_cues.insert(row.key);
        // The clock is read again for each row, as a macro may take time. If the first one runs
        // from 06:30 into 06:31, the next row is compared with 06:31.
        const QString present = minuteKey(m_station.clock().now());
        if (present != row.key)
            continue;
        // m_served holds the schedules of one minute only; the first due row of another minute
        // empties it.
        if (m_servedMinute != present) {
            m_servedMinute = present;
            m_served.clear();
        }
        // A second pass in the same minute does not queue a schedule again.
        if (m_served.contains(row.id))
            continue;
        // Marked before the macro starts, so a pass that begins while it runs finds the schedule
        // already served in this minute. It is marked even when no runMacro is set.
        m_served.insert(row.id);
        if (runMacro)
            runMacro(row.macro);
    }
    return true;
}

// Starts a pass for one of three reasons: it is 00:00, the minute is a cue of an earlier plan, or
// the date differs from that of the last planned pass. At most one pass is started per tick.
void ScheduleEngine::CheckforEventsTimer_Timer() {
    const QDateTime now = m_station.clock().now();
    // The interval is adjusted from the second at which this tick came, and left as it is when
    // tickInterval gives no value.
    if (const auto interval = tickInterval(now.time().second()))
        m_station.timers().CheckforEventsTimer.setInterval(*interval);
    // Several ticks may fall into this minute, and each one replans; m_served keeps a schedule due
    // at 00:00 from running twice. Returning here also keeps a cue for 00:00 from starting a
    // second pass.
    if (now.toString(QStringLiteral("HH:mm")) == QLatin1String("00:00")) {
        RunDueSchedules();
        return;
    }
    // A cue says only that something was planned for this minute. The pass replans and decides
    // afresh what is due, so a schedule disabled in the meantime does not run.
    if (m_cues.contains(minuteKey(now))) {
        addMonitor(QStringLiteral("Scheduler"), QStringLiteral("Scheduled Event started!"));
        RunDueSchedules();
    } else if (now.date() != m_lastPassDate) {
        // A new day is planned at its first tick, also when the tick at 00:00
        // itself did not come.
        RunDueSchedules();
    }
}

QString ScheduleEngine::GetScheduleDescription(qint64 Scheduler_ID, QString* error) {
    // The namespace is needed because this method hides the free function of the same name. The
    // text comes from the rows of the workspace, so a schedule that the last run did not plan
    // gives an empty one.
    return schedule::GetScheduleDescription(m_station.MainDb(), Scheduler_ID, m_format, error);
}
