#pragma once

#include <QDate>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <optional>

class Station;

// The writes and reads of the holiday-groups window on tables ScheduleGroups
// and ScheduleGroupDates. A refusal of the unique indexes comes back as a
// duplicate; any other failure with its reason, so the window can say so.
class ScheduleGroupsService {
public:
    explicit ScheduleGroupsService(Station& station);

    struct Group {
        qint64 ScheduleGroup_ID = 0;
        QString ScheduleGroup;
    };
    struct GroupDate {
        qint64 ScheduleGroupDates_ID = 0;
        QDate ScheduleGroupDate;
    };
    struct Write {
        enum class Result { Done, Duplicate, Failed } result = Result::Done;
        QString error; // the reason of a failure
        bool done() const { return result == Result::Done; }
    };

    // The groups in table order; the dates of a group in calendar order.
    QList<Group> groups(QString* error = nullptr) const;
    QList<GroupDate> dates(qint64 group, QString* error = nullptr) const;
    // A group's name, or nothing when the group no longer exists.
    std::optional<QString> groupName(qint64 group) const;
    // A date row's date, or nothing when the row no longer exists.
    std::optional<QDate> date(qint64 ScheduleGroupDates_ID) const;

    Write addGroup(const QString& name);
    Write renameGroup(qint64 group, const QString& name);
    // Deletes, in one transaction, the schedules that run on the group's
    // dates, then empties the exceptions of the schedules that skip them (so
    // the cascade of the exceptions relation cannot take those schedules as
    // well), then the group, whose dates go with it.
    Write deleteGroup(qint64 group);
    Write addDate(qint64 group, const QDate& date);
    Write removeDate(qint64 ScheduleGroupDates_ID);

    // A date as the table keeps it: the calendar day at 00:00.
    static QString storedDate(const QDate& date);

private:
    QSqlDatabase db() const;

    Station& m_station;
};
