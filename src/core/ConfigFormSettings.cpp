/*
 * Fills the live settings from the first rows of Config and Comms and from the per-user settings,
 * turning loosely typed database values into numbers, switches and texts. The station's load()
 * calls the plain one, then passes on what others need: the release rate by signal, the USB gap to
 * its timer. Edits go the other way: the release rate is clamped and signalled but not stored
 * here, while the three per-user switches are handed to UserSettings as they are set.
 */
#include "core/ConfigFormSettings.h"

#include "core/NumericText.h"
#include "core/Station.h"
#include "core/TimeZoneInfo.h"
#include "core/UserSettings.h"

#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <algorithm>
#include <cmath>

namespace {

// The first row of a table, by lower-case field name (the stored names are
// matched without regard to case). Empty when the table has no row.
bool firstRow(QSqlDatabase& database, const QString& table, QHash<QString, QVariant>* row, QString* error) {
    QSqlQuery q(database);
    q.setForwardOnly(true);
    // The table name is one of ours, never outside input.
    if (!q.exec(QStringLiteral("SELECT * FROM %1 ORDER BY rowid LIMIT 1").arg(table))) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(table, q.lastError().text());
        return false;
    }
    // Cleared even when no row follows: load() uses one hash for both tables and tells "no row"
    // from its being empty, while a failed read is told by the return value.
    row->clear();
    if (q.next()) {
        const QSqlRecord r = q.record();
        for (int i = 0; i < r.count(); ++i)
            row->insert(r.fieldName(i).toLower(), r.value(i));
    }
    return true;
}

// The text of a number in its shortest decimal form ("31.8", "8"); empty for Null.
QString numberText(const QVariant& v) {
    if (v.isNull())
        return QString();
    // Fifteen significant digits are as many as a double keeps faithfully; with seventeen, 31.8
    // would show as 31.800000000000001.
    return QString::number(leadingNumber(v.toString()), 'g', 15);
}

// How many logged entries the start replays: kept within what the
// configuration page accepts, so a stored value out of range cannot make
// every start replay the whole log.
QString replayCountText(const QVariant& v) {
    if (v.isNull())
        return QString();
    const double n = leadingNumber(v.toString());
    // A stored 25000 becomes "10000" and -5 becomes "0".
    return QString::number(std::clamp(n, 0.0, double(ConfigFormSettings::kMaxLoadFromMonitorLog)), 'g', 15);
}

// Keeps the number itself, cut toward zero, rather than reducing it to 0 or 1; buttonversion is
// read through it as well. Null gives 0.
int flag(const QVariant& v) {
    return v.isNull() ? 0 : int(leadingNumber(v.toString()));
}

// Any number but 0 counts as yes, so a stored -1 gives 1 just as a stored 1 does. Null gives 0.
int yesNo(const QVariant& v) {
    return !v.isNull() && leadingNumber(v.toString()) != 0 ? 1 : 0;
}

} // namespace

int ConfigFormSettings::storedReleaserate(double stored) {
    // Tested before the clamp, which would otherwise turn 0 into 50. Other values go through it:
    // 20 gives 50, 400 gives 300, and 62.5 rounds to 62.
    if (stored == 0)
        return 80;
    // The same range as an edit: a stored 20 would flood the network.
    return int(std::lrint(std::clamp(stored, 50.0, 300.0))); // halves go to the even neighbour
}

// Works in three stages without undoing earlier ones: when Config cannot be read nothing changes,
// but when Comms cannot be read the Config values are already in place and the per-user settings
// are not yet read.
bool ConfigFormSettings::load(QSqlDatabase database, const UserSettings& user, QString* error) {
    QHash<QString, QVariant> row;
    if (!firstRow(database, QStringLiteral("Config"), &row, error))
        return false;
    m_hasConfigRow = !row.isEmpty();
    if (m_hasConfigRow) {
        // Pairs a field name with the member it fills. The names must be in lower case, because
        // firstRow() stores its keys that way. A field the table lacks yields a null value and so
        // sets its member to 0.
        struct Flag {
            const char* field;
            int ConfigFormSettings::*member;
        };
        static const Flag kFlags[] = {
            {"areanames", &ConfigFormSettings::areanames},
            {"lightlevels", &ConfigFormSettings::lightlevels},
            {"events", &ConfigFormSettings::events},
            {"scheduler", &ConfigFormSettings::scheduler},
            {"email", &ConfigFormSettings::email},
            {"customcode", &ConfigFormSettings::customcode},
            {"ddeability", &ConfigFormSettings::ddeability},
            {"strandel", &ConfigFormSettings::strandel},
            {"rollcall", &ConfigFormSettings::rollcall},
            {"macros", &ConfigFormSettings::macros},
            {"directcontrol", &ConfigFormSettings::directcontrol},
            {"plan", &ConfigFormSettings::plan},
            {"monitor", &ConfigFormSettings::monitor},
            {"sensorlog", &ConfigFormSettings::sensorlog},
            {"macrosrunning", &ConfigFormSettings::macrosrunning},
            {"macrodynalite", &ConfigFormSettings::macrodynalite},
            {"macrowavfiles", &ConfigFormSettings::macrowavfiles},
            {"macroemail", &ConfigFormSettings::macroemail},
            {"macrocustomcodes", &ConfigFormSettings::macrocustomcodes},
            {"macrorunmacros", &ConfigFormSettings::macrorunmacros},
            {"macrocancelmacros", &ConfigFormSettings::macrocancelmacros},
            {"macrostrandel", &ConfigFormSettings::macrostrandel},
            {"macrorollcall", &ConfigFormSettings::macrorollcall},
            {"macrodynalitechannels", &ConfigFormSettings::macrodynalitechannels},
            {"editbuttons", &ConfigFormSettings::editbuttons},
        };
        for (const Flag& f : kFlags)
            this->*(f.member) = flag(row.value(QString::fromLatin1(f.field)));

        const int version = flag(row.value(QStringLiteral("buttonversion")));
        // Anything but the listed layouts falls back to 8, so a stored 10, a 0 or a Null all give
        // 8.
        buttonversion = (version == 4 || version == 12 || version == 18 || version == 24) ? version : 8;
        EnableMonitorLog = yesNo(row.value(QStringLiteral("enablemonitorlog")));
        MonitorLogMaxRecords = numberText(row.value(QStringLiteral("monitorlogmaxrecords")));
        LoadFromMonitorLog = replayCountText(row.value(QStringLiteral("loadfrommonitorlog")));
        EnableSensorLog = yesNo(row.value(QStringLiteral("enablesensorlog")));
        SensorLogMaxRecords = numberText(row.value(QStringLiteral("sensorlogmaxrecords")));
        latitude = leadingNumber(row.value(QStringLiteral("latitude")).toString());
        longitude = leadingNumber(row.value(QStringLiteral("longitude")).toString());
        // Cleared only when stored False: a Null leaves the box ticked.
        const QVariant save = row.value(QStringLiteral("usercansavelightingpresets"));
        UserCanSaveLightingPresets = !save.isNull() && yesNo(save) == 0 ? 0 : 1;
        const QVariant seek = row.value(QStringLiteral("usercanseekchannels"));
        // As above: Null gives 1, a stored 0 gives 0, any other number gives 1.
        UserCanSeekchannels = !seek.isNull() && yesNo(seek) == 0 ? 0 : 1;
        ActivateEnergyUsage = yesNo(row.value(QStringLiteral("enableenergyusage")));
        releaserate = storedReleaserate(leadingNumber(row.value(QStringLiteral("releaserate")).toString()));
        DoNotAllowShutDown = yesNo(row.value(QStringLiteral("donotallowshutdown")));
    } else {
        // The window's design state.
        EnableMonitorLog = 1;
        EnableSensorLog = 1;
        MonitorLogMaxRecords.clear();
        SensorLogMaxRecords.clear();
        LoadFromMonitorLog.clear();
        // With north and west positive, this is 31.8 south and 115.95 east.
        latitude = -31.8;
        longitude = -115.95;
        UserCanSaveLightingPresets = 1;
        UserCanSeekchannels = 1;
        ActivateEnergyUsage = 0;
        DoNotAllowShutDown = 0;
        // The menu, macro and editbuttons flags are not assigned in this branch, so they keep what
        // they held before, as the release rate does.
        buttonversion = 8;
    }

    if (!firstRow(database, QStringLiteral("Comms"), &row, error))
        return false;
    // Without a Comms row the connection settings keep their present values, which on a first load
    // are the initial ones from the class.
    if (!row.isEmpty()) {
        useTCP = yesNo(row.value(QStringLiteral("usetcp")));
        comport = row.value(QStringLiteral("comport")).toString().trimmed();
        hostname = row.value(QStringLiteral("hostname")).toString();
        secondaryhostname = row.value(QStringLiteral("secondaryhostname")).toString();
        USB = yesNo(row.value(QStringLiteral("usb")));
        const QVariant delay = row.value(QStringLiteral("usbdelay"));
        // A Null leaves the present gap standing, 25 on a first load; a stored 0 does replace it.
        if (!delay.isNull())
            usbdelay = int(leadingNumber(delay.toString()));
        UseComPortRedirector = yesNo(row.value(QStringLiteral("usecomportredirector")));
        // Overwrites a member unless the field is Null, so that the serial defaults (9600, N, 8,
        // 1) survive a row that leaves them out. An empty text that is not Null does replace them.
        // The host names above are assigned directly and become empty on Null.
        auto text = [&](const char* field, QString& member) {
            const QVariant v = row.value(QString::fromLatin1(field));
            if (!v.isNull())
                member = v.toString();
        };
        text("baud1", baud1);
        text("databits1", databits1);
        text("parity1", parity1);
        text("stopbits1", stopbits1);
    }

    // The second arguments repeat the initial values of the members in the class; keep the two in
    // step.
    EnableSMS = user.number(QStringLiteral("EnableSMS"), 0);
    WatchDog = user.number(QStringLiteral("useWatchDog"), 1);
    LockPlanview = user.number(QStringLiteral("LockPlanview"), 1);
    LRTCPIPLocalIP = user.text(QStringLiteral("LRTCPIPLocalIP"));
    return true;
}

// A failed read is reported on the monitor but does not end the work: the time zone and USB gap
// are still applied from the values held, and the settings count as loaded even though false is
// returned.
bool ConfigFormSettings::load(Station& station) {
    QString error;
    const bool ok = load(station.MainDb(), station.userSettings(), &error);
    if (!ok)
        station.monitor().MonitorAdditem(QStringLiteral("ERROR ***"), QString(), QString(),
                                         station.monitor().nowStamp(),
                                         QStringLiteral("Settings could not be read: ") + error, QString(),
                                         QString(), QString(), QString());
    // The sign is turned because timezone counts hours east of UTC: an offset of -8 gives 8.
    timezone = -station.timeZone().GetUTCOffsetHours();
    // Without a Config row the rate has not changed, so there is nothing to announce.
    if (ok && m_hasConfigRow)
        emit releaserateChanged(releaserate);
    // A gap of zero or less leaves the timer's interval as it was.
    if (usbdelay > 0)
        station.timers().USBDelayTimer.setInterval(usbdelay);
    markLoaded();
    return ok;
}

// Unlike storedReleaserate(), this gives 0 no special meaning: an entered 0 becomes 50, not 80.
// The signal goes out even when the rate comes out the same.
void ConfigFormSettings::setEditedReleaserate(const QString& text) {
    double v = leadingNumber(text);
    if (v > 300)
        v = 300;
    else if (v < 50)
        v = 50;
    releaserate = int(std::lrint(v));
    emit releaserateChanged(releaserate);
}

void ConfigFormSettings::setWatchDog(UserSettings& user, bool on) {
    WatchDog = on ? 1 : 0;
    // The key must stay the one load() reads, where the "0" or "1" written here is fetched as a
    // number.
    user.setText(QStringLiteral("useWatchDog"), QString::number(WatchDog));
}

void ConfigFormSettings::setEnableSMS(UserSettings& user, bool on) {
    EnableSMS = on ? 1 : 0;
    user.setText(QStringLiteral("EnableSMS"), QString::number(EnableSMS));
}

void ConfigFormSettings::setLockPlanview(UserSettings& user, bool on) {
    LockPlanview = on ? 1 : 0;
    user.setText(QStringLiteral("LockPlanview"), QString::number(LockPlanview));
}
