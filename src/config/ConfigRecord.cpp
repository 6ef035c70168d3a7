/*
 * Turns the window's flags and entries into database rows. The flag tables link each live setting
 * to its check box and its field; configFields walks them and adds the remaining values, giving a
 * list in the form storeFirstRow takes. The Comms row has its own fixed statement in writeComms.
 * Both writers address the row with the lowest rowid and hand back the database's error text on
 * failure. Two helpers check an address and limit the release rate.
 */
#include "config/ConfigRecord.h"

#include "core/NumericText.h"
#include "core/SqlErrors.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringList>

// The order here is the order in which configFields lists the fields. Keep kMenuFlagCount in step:
// a list shorter than the count still compiles, but leaves zeroed entries whose null member
// pointer configFields would follow.
const ConfigFlag kMenuFlags[kMenuFlagCount] = {
    {&ConfigFormSettings::areanames, "AreaNamesCheck", "Area Names", "areanames"},
    {&ConfigFormSettings::lightlevels, "Lightlevelscheck", "Light Level Settings", "lightlevels"},
    {&ConfigFormSettings::events, "EventsCheck", "Events", "events"},
    {&ConfigFormSettings::scheduler, "SchedulerCheck", "Scheduler", "scheduler"},
    {&ConfigFormSettings::email, "emailCheck", "E-Mail", "email"},
    {&ConfigFormSettings::customcode, "CustomCodeCheck", "Custom Code", "customcode"},
    {&ConfigFormSettings::ddeability, "DDECheck", "DDE Ability", "ddeability"},
    {&ConfigFormSettings::strandel, "StrandelCheck", "Strandel Control", "strandel"},
    {&ConfigFormSettings::rollcall, "RollcallCheck", "Rollcall", "rollcall"},
    {&ConfigFormSettings::macros, "MacrosCheck", "Macros", "macros"},
    {&ConfigFormSettings::directcontrol, "DirectControlCheck", "Direct Control", "directcontrol"},
    {&ConfigFormSettings::plan, "PlanCheck", "Plan", "plan"},
    {&ConfigFormSettings::monitor, "MonitorCheck", "Monitor", "monitor"},
    {&ConfigFormSettings::sensorlog, "SensorLogCheck", "Sensor Log", "sensorlog"},
    {&ConfigFormSettings::macrosrunning, "MacrosRunningCheck", "Macros Running", "macrosrunning"},
};

// The captions "E-Mail" and "Strandel Control" also occur in kMenuFlags, so only the box names and
// field names tell such flags apart. The count in the header must match this list too.
const ConfigFlag kComponentFlags[kComponentFlagCount] = {
    {&ConfigFormSettings::macrodynalite, "MacroDynaliteCheck", "Dynalite", "macrodynalite"},
    {&ConfigFormSettings::macrowavfiles, "MacroWAVFilesCheck", "Media Playback", "macrowavfiles"},
    {&ConfigFormSettings::macroemail, "MacroEmailCheck", "E-Mail", "macroemail"},
    {&ConfigFormSettings::macrocustomcodes, "MacroCustomCodesCheck", "Custom Codes", "macrocustomcodes"},
    {&ConfigFormSettings::macrorunmacros, "MacroRunMacrosCheck", "Run Macros", "macrorunmacros"},
    {&ConfigFormSettings::macrocancelmacros, "MacroCancelMacrosCheck", "Cancel Macros", "macrocancelmacros"},
    {&ConfigFormSettings::macrostrandel, "MacroStrandelCheck", "Strandel Control", "macrostrandel"},
    {&ConfigFormSettings::macrorollcall, "MacroRollCallCheck", "RollCall Devices", "macrorollcall"},
    {&ConfigFormSettings::macrodynalitechannels, "MacroDynaliteChannelsCheck", "Dynalite Channels",
     "macrodynalitechannels"},
};

// Stands outside the two tables, so loops over them do not reach it; configFields adds the
// editbuttons field by itself.
const ConfigFlag kEditButtonsFlag = {&ConfigFormSettings::editbuttons, "editbuttonscheck",
                                     "Ability to edit Buttons", "editbuttons"};

namespace {

// %1 is the table's name. In an empty table the subquery gives NULL, which equals no rowid, so an
// update using it changes nothing.
const QString kFirstRow = QStringLiteral("(SELECT rowid FROM %1 ORDER BY rowid LIMIT 1)");

} // namespace

// Tries an update first and inserts only if no row was there. For table T with fields a and b the
// texts are "UPDATE T SET a = ?, b = ? WHERE rowid = ..." and "INSERT INTO T (a, b) VALUES (?,
// ?)". Names go into the statement as they stand and only values are bound, so table and field
// names must be fixed identifiers. The list must not be empty, as SET needs at least one
// assignment.
bool storeFirstRow(const QSqlDatabase& db, const QString& table, const FieldValues& fields, QString* error) {
    QStringList names;
    QStringList assignments;
    QStringList marks;
    for (const auto& f : fields) {
        names << f.first;
        assignments << f.first + QStringLiteral(" = ?");
        marks << QStringLiteral("?");
    }
    QSqlQuery q(db);
    q.prepare(QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") +
              assignments.join(QStringLiteral(", ")) + QStringLiteral(" WHERE rowid = ") +
              kFirstRow.arg(table));
    for (const auto& f : fields)
        q.addBindValue(f.second);
    bool ok = q.exec();
    // A failed update must not lead to an insert, hence the test of ok. Zero affected rows means
    // the table is empty: SQLite counts a matched row even when its values stay the same.
    if (ok && q.numRowsAffected() == 0) {
        q.prepare(QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") +
                  names.join(QStringLiteral(", ")) + QStringLiteral(") VALUES (") +
                  marks.join(QStringLiteral(", ")) + QLatin1Char(')'));
        // Preparing the new statement drops the earlier bindings, so the values are bound again,
        // in the same order as the names.
        for (const auto& f : fields)
            q.addBindValue(f.second);
        ok = q.exec();
    }
    if (!ok)
        *error = db::sqlErrorText(q.lastError());
    return ok;
}

// Gives 15 menu fields, 9 component fields and 14 others, 38 in all, or 39 when a button version
// is chosen. Table flags and editbuttons keep their number, so the 2 of a third state is stored as
// 2; the other switches are reduced to 0 or 1. Number boxes arrive as text and go through
// leadingNumber.
FieldValues configFields(const ConfigFormSettings& settings, const ConfigEntries& entries) {
    FieldValues fields;
    for (const ConfigFlag& f : kMenuFlags)
        fields.append({QString::fromLatin1(f.field), settings.*(f.flag)});
    for (const ConfigFlag& f : kComponentFlags)
        fields.append({QString::fromLatin1(f.field), settings.*(f.flag)});
    // Leaving the field out, rather than writing 0, is what keeps the stored version during an
    // update.
    if (entries.buttonversion != 0)
        fields.append({QStringLiteral("buttonversion"), entries.buttonversion});
    fields.append({QStringLiteral("editbuttons"), settings.editbuttons});
    fields.append({QStringLiteral("enablemonitorlog"), entries.enableMonitorLog ? 1 : 0});
    fields.append({QStringLiteral("MonitorLogMaxRecords"), leadingNumber(entries.monitorLogMaxRecords)});
    fields.append({QStringLiteral("LoadFromMonitorLog"), leadingNumber(entries.loadFromMonitorLog)});
    fields.append({QStringLiteral("enablesensorlog"), entries.enableSensorLog ? 1 : 0});
    fields.append({QStringLiteral("SensorLogMaxRecords"), leadingNumber(entries.sensorLogMaxRecords)});
    fields.append({QStringLiteral("latitude"), settings.latitude});
    fields.append({QStringLiteral("longitude"), settings.longitude});
    fields.append({QStringLiteral("timezone"), entries.timezone});
    fields.append(
        {QStringLiteral("UserCanSaveLightingPresets"), settings.UserCanSaveLightingPresets ? 1 : 0});
    fields.append({QStringLiteral("UserCanSeekchannels"), settings.UserCanSeekchannels ? 1 : 0});
    fields.append({QStringLiteral("enableenergyusage"), settings.ActivateEnergyUsage ? 1 : 0});
    fields.append({QStringLiteral("releaserate"), leadingNumber(entries.releaserate)});
    fields.append({QStringLiteral("DoNotallowShutDown"), settings.DoNotAllowShutDown ? 1 : 0});
    return fields;
}

// Only updates, unlike storeFirstRow: an empty Comms table gets no row. True means that the
// statement ran.
bool writeComms(const QSqlDatabase& db, const CommsEntries& entries, QString* failure) {
    QSqlQuery q(db);
    q.prepare(
        QStringLiteral("UPDATE Comms SET comport = ?, baud1 = ?, databits1 = ?, parity1 = ?, stopbits1 = ?, "
                       "useTCP = ?, hostname = ?, secondaryhostname = ?, USB = ?, "
                       "UseComPortRedirector = ?, usbdelay = ? WHERE rowid = ") +
        kFirstRow.arg(QStringLiteral("Comms")));
    // A numbered port is stored as its number, any other device as its path.
    q.addBindValue(entries.comport.isEmpty() ? QStringLiteral("0") : entries.comport);
    // Values are bound by position, so these calls must keep the order of the question marks in
    // the statement above.
    q.addBindValue(entries.baud1);
    q.addBindValue(entries.databits1);
    q.addBindValue(entries.parity1);
    q.addBindValue(entries.stopbits1);
    q.addBindValue(entries.useTCP ? 1 : 0);
    q.addBindValue(entries.hostname);
    q.addBindValue(entries.secondaryhostname);
    q.addBindValue(entries.usb ? 1 : 0);
    q.addBindValue(entries.redirector ? 1 : 0);
    q.addBindValue(leadingNumber(entries.usbdelay));
    if (!q.exec()) {
        *failure = QStringLiteral("Comms: ") + db::sqlErrorText(q.lastError());
        return false;
    }
    return true;
}

// Missing parts count as 0, so "10.0.0" fails on its last part, which must be at least 1, and an
// empty text fails the same way. A last part of 255 is refused too.
bool isValidIPQuad(const QString& ip) {
    const QStringList parts = ip.split(QLatin1Char('.'));
    auto part = [&](int n) { return n < parts.size() ? leadingNumber(parts[n]) : 0.0; };
    const double a = part(0), b = part(1), c = part(2), d = part(3);
    return a >= 1 && a <= 254 && b >= 0 && b <= 254 && c >= 0 && c <= 254 && d >= 1 && d <= 254;
}

// 301 becomes "300" and 49 becomes "50". The limits themselves are allowed, and a text within them
// comes back exactly as typed.
QString releaseRateWithinBounds(const QString& text) {
    const double value = leadingNumber(text);
    if (value > 300)
        return QStringLiteral("300");
    if (value < 50)
        return QStringLiteral("50");
    return text;
}
