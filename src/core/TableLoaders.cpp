/*
 * Fills the shared in-memory tables from the main database, one query per table or part of a
 * table. Each loader erases its target first, then run() executes the read and readIndex() vets
 * the numbers that will serve as array indexes, so a bad row costs a warning and not the load.
 * Failures and skipped rows both reach the monitor through report(). After a failed read the table
 * stays erased, and the old contents are not brought back. GetSensorstoLog() goes further and sets
 * the logging timer from what it has loaded.
 */
#include "core/TableLoaders.h"

#include "core/Station.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <cmath>

namespace TableLoaders {

namespace {

// Gives the monitor entry only an origin, the current stamp and the text; the remaining columns
// are passed as empty strings.
void report(Station& station, const QString& origin, const QString& text) {
    Monitor& m = station.monitor();
    m.MonitorAdditem(origin, QString(), QString(), m.nowStamp(), text, QString(), QString(), QString(),
                     QString());
}

// Runs a read on the main database; a failure is reported and ends the load.
bool run(Station& station, QSqlQuery& q, const QString& table, const QString& sql) {
    // Has to be set before exec(). The loaders step through the rows once with next(), so the
    // driver need not keep earlier rows for going back.
    q.setForwardOnly(true);
    if (q.exec(sql))
        return true;
    // The error text is taken from the query itself, so it must be read before the query is used
    // again.
    report(station, QStringLiteral("ERROR ***"),
           QStringLiteral("%1 could not be read: %2").arg(table, q.lastError().text()));
    return false;
}

// A whole number of a row, or false when it is Null or not a whole number.
bool wholeNumber(const QVariant& v, int* out) {
    // Tested first because a Null may convert to 0 and then pass for a real number.
    if (v.isNull())
        return false;
    bool ok = false;
    const double d = v.toDouble(&ok);
    // Going through double catches fractions: 3.0 is accepted as 3, while 2.5 differs from its
    // floor of 2 and is refused. The limit of 1e9 keeps the cast to int in range and also turns
    // away infinity.
    if (!ok || d != std::floor(d) || std::abs(d) > 1e9)
        return false;
    *out = int(d);
    return true;
}

// A Null would print as an empty string, so it is spelled out to keep the warning readable.
QString shown(const QVariant& v) {
    return v.isNull() ? QStringLiteral("Null") : v.toString();
}

// Channel names have their own area check. Its range matches the loop in GetAreaPresetNames() that
// adds the "All Channels" entries.
bool validNamedChannelArea(int area) {
    return area >= 1 && area <= 255;
}

} // namespace

// The words "row skipped" are added here, so a caller must really leave the row out after calling
// this.
void warn(Station& station, const QString& table, const QString& text) {
    report(station, QStringLiteral("Warning **"), QStringLiteral("%1: %2, row skipped").arg(table, text));
}

// Converts first and checks the range second, so `valid` sees only whole numbers. When the range
// check refuses, *out already holds the refused number; callers must go by the return value and
// not use it.
bool readIndex(Station& station, const QString& table, const char* what, const QVariant& value,
               bool (*valid)(int), int* out) {
    if (wholeNumber(value, out) && valid(*out))
        return true;
    warn(station, table, QStringLiteral("%1 %2 out of range").arg(QLatin1String(what), shown(value)));
    return false;
}

// Runs three independent reads. When one fails, its table stays erased and the result becomes
// false, but the other two are still loaded. Each query lives in its own block, so it is finished
// before the next begins.
bool GetAreaPresetNames(Station& station) {
    SharedTables& t = station.tables();
    QSqlDatabase database = station.MainDb();
    bool ok = true;

    t.eraseAreaNames();
    {
        QSqlQuery q(database);
        if (run(station, q, QStringLiteral("AreaNames"),
                QStringLiteral("SELECT Area, AreaName FROM AreaNames"))) {
            while (q.next()) {
                int area = 0;
                if (!readIndex(station, QStringLiteral("AreaNames"), "area", q.value(0),
                               SharedTables::validArea, &area))
                    continue;
                // The query has no ordering and a later row overwrites an earlier one, so with
                // duplicate areas the last row delivered wins. A Null name is stored as an empty
                // string.
                t.AreaNamesArray[area] = q.value(1).toString();
            }
        } else {
            ok = false;
        }
    }

    t.erasePresetNames();
    {
        QSqlQuery q(database);
        if (run(station, q, QStringLiteral("PresetNames"),
                QStringLiteral("SELECT Area, Preset, PresetName FROM PresetNames"))) {
            while (q.next()) {
                int area = 0;
                int preset = 0;
                if (!readIndex(station, QStringLiteral("PresetNames"), "area", q.value(0),
                               SharedTables::validArea, &area))
                    continue;
                // Both indexes must pass before the two-dimensional table is touched; a row with a
                // bad area is dropped before its preset is looked at, so it gives one warning and
                // not two.
                if (!readIndex(station, QStringLiteral("PresetNames"), "preset", q.value(1),
                               SharedTables::validNamedPreset, &preset))
                    continue;
                t.PresetNamesArray(area, preset) = q.value(2).toString();
            }
        } else {
            ok = false;
        }
    }

    t.eraseChannelNames();
    {
        QSqlQuery q(database);
        if (run(station, q, QStringLiteral("AreaChannels"),
                QStringLiteral("SELECT Area, Channel, Channelname FROM AreaChannels"))) {
            while (q.next()) {
                int area = 0;
                int channel = 0;
                if (!readIndex(station, QStringLiteral("AreaChannels"), "area", q.value(0),
                               validNamedChannelArea, &area))
                    continue;
                if (!readIndex(station, QStringLiteral("AreaChannels"), "channel", q.value(1),
                               SharedTables::validChannel, &channel))
                    continue;
                t.ChannelNamesArray(area, channel) = q.value(2).toString();
            }
        } else {
            ok = false;
        }
    }
    // Runs after the rows and even when the read failed, so areas 1 to 255 have this entry at
    // channel 256 whatever the database held.
    for (int area = 1; area <= 255; ++area)
        t.ChannelNamesArray(area, 256) = QStringLiteral("All Channels");
    return ok;
}

bool GetAreaPresetEvents(Station& station) {
    SharedTables& t = station.tables();
    t.eraseAreaPresetEvents();
    QSqlQuery q(station.MainDb());
    // The inner join delivers only events whose macro exists, and the WHERE clause keeps out
    // events not tied to an area and preset, which would otherwise be warned about as Null.
    if (!run(station, q, QStringLiteral("Events"),
             QStringLiteral("SELECT Events.EventName, Events.Area, Events.Preset, Macros.Macro"
                            " FROM Macros INNER JOIN Events ON Macros.Macro_ID = Events.Macro_ID"
                            " WHERE Events.Area IS NOT NULL AND Events.Preset IS NOT NULL")))
        return false;
    while (q.next()) {
        int area = 0;
        int preset = 0;
        // Column 0, the event name, is not read here, so the indexes start at 1.
        if (!readIndex(station, QStringLiteral("Events"), "area", q.value(1), SharedTables::validArea, &area))
            continue;
        if (!readIndex(station, QStringLiteral("Events"), "preset", q.value(2),
                       SharedTables::validEventPreset, &preset))
            continue;
        t.AreaPresetEvents(area, preset) = q.value(3).toString();
    }
    return true;
}

bool GetCustomCodeEvents(Station& station) {
    SharedTables& t = station.tables();
    t.CustomCodeEvents.clear();
    QSqlQuery q(station.MainDb());
    // Every event on a custom code, also one whose macro is gone. One macro per
    // code: the oldest event keeps it whatever order the planner would choose.
    if (!run(station, q, QStringLiteral("Events"),
             QStringLiteral(
                 "SELECT Macros.Macro, CustomCodes.CustomCode, Events.EventName"
                 " FROM Events INNER JOIN CustomCodes ON Events.CustomCode_ID = CustomCodes.CustomCode_ID"
                 " LEFT JOIN Macros ON Macros.Macro_ID = Events.Macro_ID"
                 " ORDER BY Events.Event_ID")))
        return false;
    // Remembers which event took each code, only so that the warning about a duplicate can name
    // it.
    QHash<QString, QString> eventOfCode;
    while (q.next()) {
        // Duplicates are judged by the key from customCodeKey(), not by the raw text, and the
        // table is filled under that same key.
        const QString key = customCodeKey(q.value(1).toString());
        if (key.isEmpty()) {
            warn(station, QStringLiteral("CustomCodes"), QStringLiteral("custom code Null"));
            continue;
        }
        // The LEFT JOIN yields a Null macro when the event's macro is gone. This comes before the
        // duplicate test so that such an event does not claim the code: if event 3 has no macro
        // and event 7 shares its code, event 7 gets it.
        if (q.value(0).isNull()) {
            warn(station, QStringLiteral("Events"), QStringLiteral("custom code %1 has no macro").arg(key));
            continue;
        }
        // Rows arrive in Event_ID order, so the entry already present belongs to the older event
        // and is kept.
        if (t.CustomCodeEvents.contains(key)) {
            warn(station, QStringLiteral("Events"),
                 QStringLiteral("custom code %1 of event %2 is already used by event %3")
                     .arg(key, q.value(2).toString(), eventOfCode.value(key)));
            continue;
        }
        t.CustomCodeEvents.insert(key, q.value(0).toString());
        eventOfCode.insert(key, q.value(2).toString());
    }
    return true;
}

bool GetIndicatorChanges(Station& station) {
    SharedTables& t = station.tables();
    t.eraseAreaHasPlanColours();
    QSqlQuery q(station.MainDb());
    // Grouping gives one row per area, so an invalid area number is warned about once, however
    // many colours it has.
    if (!run(station, q, QStringLiteral("PlanAreaColours"),
             QStringLiteral("SELECT Area FROM PlanAreaColours GROUP BY Area")))
        return false;
    while (q.next()) {
        int area = 0;
        if (!readIndex(station, QStringLiteral("PlanAreaColours"), "area", q.value(0),
                       SharedTables::validArea, &area))
            continue;
        t.AreaHasPlanColours[area] = true;
    }
    return true;
}

bool GetSensorstoLog(Station& station) {
    SharedTables& t = station.tables();
    QSqlDatabase database = station.MainDb();
    bool ok = true;

    t.eraseSensorsToLog();
    {
        QSqlQuery q(database);
        if (run(station, q, QStringLiteral("Sensors"),
                QStringLiteral(
                    "SELECT SensorBoxNum FROM Sensors WHERE LogthisSensor <> 0 ORDER BY SensorBoxNum"))) {
            while (q.next()) {
                int box = 0;
                if (!readIndex(station, QStringLiteral("Sensors"), "sensor box", q.value(0),
                               SharedTables::validSensorBox, &box))
                    continue;
                // Checked before the increment, so the highest slot written is kSensorBoxes - 1.
                // Slots are filled from 1 because the count is raised before it is used as index.
                if (t.SensorstoLogCount >= SharedTables::kSensorBoxes - 1) {
                    warn(station, QStringLiteral("Sensors"),
                         QStringLiteral("sensor box %1 beyond 255 logged sensors").arg(box));
                    continue;
                }
                t.SensorstoLog[++t.SensorstoLogCount] = qint16(box);
            }
        } else {
            ok = false;
        }
    }

    t.eraseSensorDescriptions();
    {
        QSqlQuery q(database);
        // Reads every sensor, not just the logged ones, so descriptions and calibrations are also
        // there for boxes outside the logging list.
        if (run(station, q, QStringLiteral("Sensors"),
                QStringLiteral("SELECT SensorBoxNum, SensorDesc, Calibration FROM Sensors"))) {
            while (q.next()) {
                int box = 0;
                if (!readIndex(station, QStringLiteral("Sensors"), "sensor box", q.value(0),
                               SharedTables::validSensorBox, &box))
                    continue;
                // Description and calibration are both checked before either is stored, so a
                // skipped box never ends up with only one of them.
                if (q.value(1).isNull()) {
                    warn(station, QStringLiteral("Sensors"),
                         QStringLiteral("sensor box %1 description Null").arg(box));
                    continue;
                }
                bool number = false;
                const double calibration = q.value(2).toDouble(&number);
                // Null is tested separately because its conversion to 0 could count as a valid
                // number.
                if (q.value(2).isNull() || !number) {
                    warn(station, QStringLiteral("Sensors"),
                         QStringLiteral("sensor box %1 calibration %2").arg(box).arg(shown(q.value(2))));
                    continue;
                }
                t.SensorDescriptions[box] = q.value(1).toString();
                // Rounds to four decimals: 1.23456 becomes 12345.6, rounds to 12346 and is stored
                // as 1.2346.
                t.SensorCalibration[box] = std::round(calibration * 10000.0) / 10000.0;
            }
        } else {
            ok = false;
        }
    }

    QTimer& timer = station.timers().SensorloggingTimer;
    // Stays 0 when the read fails or the table is empty, which leaves the timer off below.
    int interval = 0;
    {
        QSqlQuery q(database);
        if (run(station, q, QStringLiteral("SensorInterval"),
                QStringLiteral("SELECT SensorInterval FROM SensorInterval"))) {
            if (q.next()) {
                // Only the first row counts. A value that is Null or not a number becomes 0 and so
                // also switches logging off.
                const int seconds = q.value(0).toInt();
                // Above a minute the timer ticks every 60000 ms and the interval is kept as
                // minutes and seconds: 150 gives 2 minutes, 30 seconds. A shorter one is timed
                // directly: 45 gives 0 minutes, 45 seconds and a 45000 ms tick.
                if (seconds > 60) {
                    t.sensorPoll.LogIntervalMinutes = seconds / 60;
                    t.sensorPoll.LogIntervalSeconds = qint16(seconds % 60);
                    interval = 60000;
                } else {
                    t.sensorPoll.LogIntervalMinutes = 0;
                    t.sensorPoll.LogIntervalSeconds = qint16(seconds % 60);
                    interval = seconds * 1000;
                }
            }
        } else {
            ok = false;
        }
    }
    // A negative setting is raised to 0 here, while the test below still sees the negative value
    // and keeps the timer stopped.
    timer.setInterval(qMax(0, interval));
    // A timer of no interval would fire without pause; it stays off.
    if (t.SensorstoLogCount >= 1 && interval > 0)
        timer.start();
    else
        timer.stop();
    return ok;
}

int GetPresetforArea(Station& station, int Area) {
    return station.tables().GetPresetforArea(Area);
}

} // namespace TableLoaders
