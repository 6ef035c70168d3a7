#pragma once

#include <QString>
#include <QStringList>

class QObject;
class Station;

// The log page's work beyond its switches: the start-up history count kept
// within range, and the two resets that empty the monitor log and the sensor
// log. A reset asks first and changes nothing unless every table of its log
// can be emptied; a file that is missing or locked is named in the message.
class LogResets {
public:
    // `owner`: the window whose button asked, which its boxes open over.
    explicit LogResets(Station& station, QObject* owner = nullptr) : m_station(station), m_owner(owner) {}

    // The count box's text when it loses the focus: below 0 becomes "0", above
    // 10000 "10000", anything else stands.
    static QString startupCountText(const QString& text);

    // Each asks, and on Yes empties its log and says so; true when the rows
    // were deleted.
    bool ResetMonitorLogButton_Click();
    bool ResetSensorLogButton_Click();

    // Gives an existing sensor-log file the tables it lacks (files of older
    // stations hold only the readings); a missing file is left to be created
    // whole on first use.
    static bool ensureSensorLogTables(const QString& path, QString* error = nullptr);

private:
    bool reset(const QString& logName, const QString& path, const QStringList& tables, const QString& done);

    Station& m_station;
    QObject* m_owner;
};
