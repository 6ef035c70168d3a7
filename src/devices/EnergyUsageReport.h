#pragma once

#include <QString>

class QDate;
class Station;

// The energy-usage report: the channel levels logged in the monitor log over
// a range of days become table EnergyUsage of the energy-usage database, each
// with the watts the lamps on its channel draw at that level. The whole table
// is made by a few statements over the attached main, monitor-log and
// energy-usage files in one transaction, so a report is either complete or
// not made at all.
class EnergyUsageReport {
public:
    struct Result {
        bool ok = false;
        // The rows of EnergyUsage after the report.
        qint64 records = 0;
        // Why no report was made (the operator's message).
        QString error;
    };

    explicit EnergyUsageReport(Station& station) : m_station(station) {}

    // Replaces the table with the entries of `start` to `end`, both days
    // whole. An end before the start makes no report and leaves the table.
    Result build(const QDate& start, const QDate& end);

    // The message that closes a report.
    static QString completionText(qint64 records, const QString& path);
    static const QString kEndBeforeStart;

private:
    Result run(const QString& connection, const QDate& start, const QDate& end);

    Station& m_station;
};
