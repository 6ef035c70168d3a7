#pragma once

#include "core/RegionalFormat.h"
#include "scheduler/ScheduleRules.h"
#include "scheduler/SunRiseSunset.h"

#include <QHash>
#include <QObject>
#include <QSet>
#include <functional>

class QSqlQuery;
class Station;
class TimeZoneInfo;

// The station's one schedule engine, held without a window: the planning run
// with its rules in their fixed order, the sunrise and sunset calculator, the
// due-schedule pass and the minute tick. The schedule editor and overview use
// it; the composition hands due macros on through runMacro.
class ScheduleEngine : public QObject {
    Q_OBJECT
public:
    explicit ScheduleEngine(Station& station, QObject* parent = nullptr);

    // Queues a macro by name (the macro run-time's RunMacro).
    std::function<void(const QString& macro)> runMacro;

    SunRiseSunset& sunCalculator() { return m_sun; }
    // Sets the calculator from the first row of Config and the zone's offset;
    // with no Config row nothing is set. Done at the first planning run and
    // whenever the schedule editor opens.
    void configureSunCalculator();

    // Empties ScheduleWorkspace and plans every schedule's next occurrence at
    // or after R, all in one transaction. A row that cannot be planned gets a
    // "Warning **" entry and the others are planned; a failure rolls back,
    // keeps the previous plan, writes one "ERROR ***" entry and answers false.
    bool CalcNextDateTimeforThisSchedule(const QDateTime& R, QString* error = nullptr);

    // Whether a day is one of a group's dates; each group's dates are read
    // once per planning run.
    bool CheckIsThisDateAnException(qint64 group, const QDate& day);

    // Plans for today, notes every planned minute in ScheduleCues and queues
    // the macros of the enabled schedules due in the present minute, each
    // schedule at most once a minute however many passes run in it.
    bool RunDueSchedules(QString* error = nullptr);

    // The tick of CheckforEventsTimer.
    void CheckforEventsTimer_Timer();

    // The sentence that describes a schedule the last planning run planned;
    // empty when it is not in the plan.
    QString GetScheduleDescription(qint64 Scheduler_ID, QString* error = nullptr);

    // The date and time forms in which schedules are shown.
    const RegionalFormat& regionalFormat() const { return m_format; }
    void setRegionalFormat(const RegionalFormat& format) { m_format = format; }

    // The minutes ("YYMMDDHHMM") for which something was planned since start.
    const QSet<QString>& ScheduleCues() const { return m_cues; }

    // The rules in the order the planning run calls them, the schedules bound
    // to a group of dates last.
    struct RuleSlot {
        const char* name;
        QString selection; // bound values: bindings
        QVariantList bindings;
        std::function<schedule::Search(const schedule::Row&, const QDateTime& R,
                                       const schedule::ExceptionTest&, const schedule::GroupDates&)>
            search;
    };
    static const QList<RuleSlot>& ruleSlots();

private:
    // Appends one planned row through the run's prepared insert.
    bool AddEventtoDB(QSqlQuery& insert, qint64 SchedulerID, const QDate& Day, const QString& StartTime,
                      const QString& Hours, bool Before, bool Sunset, QString* error);
    bool loadGroup(qint64 group);
    bool isDaylightSaving(TimeZoneInfo& zone, const QDateTime& m);
    void addMonitor(const QString& origin, const QString& comments);
    bool failPass(const QString& why, QString* error);

    Station& m_station;
    RegionalFormat m_format = RegionalFormat::system();
    SunRiseSunset m_sun;
    bool m_sunConfigured = false;
    struct GroupDays {
        QSet<QDate> set;
        QList<QDate> sorted;
    };
    QHash<qint64, GroupDays> m_groupDates; // of the current run
    QString m_runError;
    int m_daylightBias = 0;            // minutes, 0 for a zone without daylight saving
    QHash<QDate, bool> m_daylightDays; // days of the current run wholly on one side
    QSet<QString> m_cues;
    QString m_servedMinute;
    QSet<qint64> m_served; // Scheduler_IDs already queued in m_servedMinute
    QDate m_lastPassDate;
};
