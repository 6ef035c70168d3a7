/*
 * Builds throwaway databases from the schema resources and checks their structure, starting rows,
 * defaults and constraints through plain SQL. Template is the shared tool: its constructor creates
 * the file and opens a connection, its query helpers look that connection up by name, and its
 * destructor closes it. The main-database tests get a new Template for each test through a
 * fixture, while the roll-call test makes its own. Each test asserts ready() before its first
 * query, since the helpers need an open connection. Rows inserted by one test are therefore not
 * seen by another.
 */
#include "core/Database.h"

#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QStringList>
#include <QTemporaryDir>
#include <QVariant>
#include <gtest/gtest.h>

#include <utility>
#include <vector>

// The blank databases every fresh install starts from: the tables and fields
// that the rest of the station reads and writes must be there, the one-row
// tables must hold their row, and the constraints the editors rely on (unique
// names, cascading group deletes) must refuse and cascade as they expect.

namespace {

// One required column, named by its table. The names are plain literals, converted with fromLatin1
// where they are used, so they have to stay within Latin-1.
struct Field {
    const char* table;
    const char* field;
};

// A fresh database built from one schema resource, opened as the station
// opens it (quick_check passed, foreign keys on).
class Template {
public:
    // Creates first and opens only if that worked, so after a failed creation m_error still holds
    // the reason for it. The constructor itself reports nothing: a caller learns of a failure from
    // ready() and takes the text from error().
    explicit Template(const QString& schema) {
        // The schema name serves both as the file name and as the resource to build from. For
        // "lumaroth" the file is lumaroth.db inside this object's own temporary directory.
        m_path = m_dir.filePath(schema + QStringLiteral(".db"));
        m_created = db::createFromSchema(m_path, schema, &m_error);
        if (m_created)
            m_opened = db::open(m_path, m_connection, &m_error);
    }
    // The connection is closed here, before the members are destroyed, so the file is no longer
    // open through it when m_dir removes the directory. A connection that never opened is not
    // closed.
    ~Template() {
        if (m_opened)
            db::close(m_connection);
    }

    bool ready() const { return m_created && m_opened; }
    QString error() const { return m_error; }
    QString path() const { return m_path; }
    // Fetches the connection by its name on each call, so the object keeps no QSqlDatabase handle
    // that would still be alive when the destructor closes the connection. Calls made one after
    // another reach the same connection, which is why a transaction begun through one returned
    // handle also covers the statements of run().
    QSqlDatabase database() const { return QSqlDatabase::database(m_connection); }

    QStringList fieldsOf(const QString& table) const {
        QStringList out;
        QSqlQuery q(database());
        // The table name is spliced into the text because an identifier cannot be a bound value.
        // The double quotes keep a name that is also an SQL keyword from being read as one, but a
        // name that itself holds a double quote would break the statement.
        q.exec(QStringLiteral("PRAGMA table_info(\"%1\")").arg(table));
        while (q.next())
            out << q.value(1).toString();
        return out;
    }

    bool hasField(const QString& table, const QString& field) const {
        // SQLite treats column names without regard to case, so a difference in case between the
        // schema and the expected name is not a missing field.
        return fieldsOf(table).contains(field, Qt::CaseInsensitive);
    }

    // Returns -1 when the count cannot be taken, for example because the table is missing. An
    // expectation of 0 rows therefore fails for a missing table instead of passing as if it were
    // empty.
    int rowCount(const QString& table) const {
        QSqlQuery q(database());
        if (!q.exec(QStringLiteral("SELECT COUNT(*) FROM \"%1\"").arg(table)) || !q.next())
            return -1;
        return q.value(0).toInt();
    }

    // There is no ORDER BY, so the result is well defined only while the table holds a single row;
    // the tests call it on one-row tables or just after a first insert. A failed query or an empty
    // table gives an invalid QVariant, for which isNull() is true and toInt() gives 0.
    QVariant firstValue(const QString& table, const QString& field) const {
        QSqlQuery q(database());
        if (!q.exec(QStringLiteral("SELECT \"%1\" FROM \"%2\"").arg(field, table)) || !q.next())
            return {};
        return q.value(0);
    }

    // Runs one statement with bound values; true when the database took it.
    bool run(const QString& sql, const QVariantList& values = {}) const {
        // Values are bound by position, so their order must follow the question marks in the
        // statement. An empty QVariant binds NULL. False covers both a statement that does not
        // prepare and one that a constraint refuses, so a test that expects a refusal should also
        // show the same SQL succeeding with other values.
        QSqlQuery q(database());
        if (!q.prepare(sql))
            return false;
        for (const QVariant& v : values)
            q.addBindValue(v);
        return q.exec();
    }

private:
    // Declared first and so destroyed last, after the other members. It owns the directory and
    // deletes it along with the database file.
    QTemporaryDir m_dir;
    QString m_path;
    // Qt registers connections by name for the whole process, and adding one under a name already
    // in use replaces the earlier one. A separate name for each object keeps two Templates from
    // disturbing each other.
    QString m_connection = db::uniqueConnectionName(QStringLiteral("schema-test"));
    QString m_error;
    bool m_created = false;
    bool m_opened = false;
};

// True when the owner can read and write the file and no other owner, group or world bit is set.
// On Unix, mode 0600 passes, 0640 fails on ReadGroup and 0700 fails on ExeOwner. A file that does
// not exist has no permission bits and fails as well.
bool isPrivate(const QString& path) {
    const QFileDevice::Permissions p = QFileInfo(path).permissions();
    // The User flags, which Qt can report for the account running the test, are left out of this
    // mask on purpose of the check: they repeat the rights of the current user and would otherwise
    // make a 0600 file look shared.
    const QFileDevice::Permissions others =
        QFileDevice::ExeOwner | QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
        QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther;
    return (p & QFileDevice::ReadOwner) && (p & QFileDevice::WriteOwner) && !(p & others);
}

QString repeated(QChar c, int n) {
    return QString(n, c);
}

} // namespace

// ---- main database ----

class MainTemplate : public ::testing::Test {
protected:
    // GoogleTest constructs a new fixture object for each TEST_F, so this member builds a new
    // database every time and closes it when the test ends. The braces are needed because a
    // default member initializer cannot use parentheses.
    Template t{QStringLiteral("lumaroth")};
};

TEST_F(MainTemplate, IsBuiltSoundAndPrivate) {
    // A fatal assertion, because the checks below would only produce misleading follow-on failures
    // without a database. The streamed error text shows whether creation or opening went wrong.
    ASSERT_TRUE(t.ready()) << t.error().toStdString();
    EXPECT_TRUE(db::isSound(t.path()));
    EXPECT_TRUE(isPrivate(t.path()));
}

TEST_F(MainTemplate, HoldsTheTablesAndFieldsTheStationUses) {
    ASSERT_TRUE(t.ready()) << t.error().toStdString();
    // A column that the station starts to use belongs in this list. Entries are independent of
    // each other and their order has no effect; extra columns in the schema are not reported.
    const Field fields[] = {
        // macros
        {"Macros", "Macro_ID"},
        {"Macros", "Macro"},
        {"Macros", "Enabled"},
        {"Macros", "Description"},
        {"Macros", "MacroFolder_ID"},
        {"Macros", "SortOrder"},
        {"MacroFolders", "MacroFolder_ID"},
        {"MacroFolders", "MacroFolder"},
        {"MacroFolders", "Description"},
        {"MacroFolders", "Parent_ID"},
        {"MacrosDetails", "MacroDetails_ID"},
        {"MacrosDetails", "Macro_ID"},
        {"MacrosDetails", "Dynalite_ID"},
        {"MacrosDetails", "Delay"},
        {"MacrosDetails", "WAVfile_ID"},
        {"MacrosDetails", "Rollcall"},
        {"MacrosDetails", "CustomCode_ID"},
        {"MacrosDetails", "SubMacro"},
        {"MacrosDetails", "CancelMacro"},
        {"MacrosDetails", "EnableMacro"},
        {"MacrosDetails", "DisableMacro"},
        {"MacrosDetails", "Email_ID"},
        {"MacrosDetails", "StrandelChannelLevel_ID"},
        {"MacrosDetails", "TreeView_ID"},
        {"MacrosDetails", "Description"},
        {"Dynalite", "Dynalite_ID"},
        {"Dynalite", "Area"},
        {"Dynalite", "Preset"},
        {"Dynalite", "Channel"},
        {"Dynalite", "Level"},
        {"Dynalite", "Fade"},
        {"Dynalite", "DynaliteRS232"},
        {"WAVfiles", "WAVfile_ID"},
        {"WAVfiles", "WAVFile"},
        // names
        {"AreaNames", "Area_ID"},
        {"AreaNames", "Area"},
        {"AreaNames", "AreaName"},
        {"PresetNames", "Preset_ID"},
        {"PresetNames", "Area"},
        {"PresetNames", "Preset"},
        {"PresetNames", "PresetName"},
        {"AreaChannels", "AreaChannels_ID"},
        {"AreaChannels", "Area"},
        {"AreaChannels", "Channel"},
        {"AreaChannels", "Channelname"},
        // buttons, custom codes, events, e-mails
        {"Buttons", "Button_ID"},
        {"Buttons", "ButtonIndex"},
        {"Buttons", "Buttonlabel"},
        {"Buttons", "Macro_ID"},
        {"Buttons", "Invisible"},
        {"ButtonMultiState", "ButtonMultiState_ID"},
        {"ButtonMultiState", "ButtonIndex"},
        {"ButtonMultiState", "Area"},
        {"ButtonMultiState", "Preset"},
        {"ButtonMultiState", "CustomCode_ID"},
        {"ButtonMultiState", "ButtonLabel"},
        {"ButtonMultiState", "Colour"},
        {"ButtonMultiState", "Macro_ID"},
        {"CustomCodes", "CustomCode_ID"},
        {"CustomCodes", "CustomCodeName"},
        {"CustomCodes", "CustomCode"},
        {"CustomCodes", "CustomCodeRS232"},
        {"Events", "EventName"},
        {"Events", "Area"},
        {"Events", "Preset"},
        {"Events", "Macro_ID"},
        {"Events", "CustomCode_ID"},
        {"Emails", "Email_ID"},
        {"Emails", "EmailName"},
        {"Emails", "Receipients"},
        {"Emails", "Subject"},
        {"Emails", "Message"},
        // scheduler
        {"Scheduler", "Scheduler_ID"},
        {"Scheduler", "TheDateThisScheduleWasAdded"},
        {"Scheduler", "StartDate"},
        {"Scheduler", "StartTime"},
        {"Scheduler", "Hours"},
        {"Scheduler", "Before"},
        {"Scheduler", "Sunset"},
        {"Scheduler", "RecurringDaily"},
        {"Scheduler", "RecurringWeekly"},
        {"Scheduler", "RecurringMonthly"},
        {"Scheduler", "RecurringYearly"},
        {"Scheduler", "D1_EveryXDays"},
        {"Scheduler", "D2_EveryWeekDay"},
        {"Scheduler", "D3_EveryWeekEndDay"},
        {"Scheduler", "W_EveryXWeeks"},
        {"Scheduler", "W_Mon"},
        {"Scheduler", "W_Tues"},
        {"Scheduler", "W_Wed"},
        {"Scheduler", "W_Thurs"},
        {"Scheduler", "W_Fri"},
        {"Scheduler", "W_Sat"},
        {"Scheduler", "W_Sun"},
        {"Scheduler", "M1_EveryWhatDay"},
        {"Scheduler", "M1_OfEveryXMonths"},
        {"Scheduler", "M2_TheWhatDay"},
        {"Scheduler", "M2_OfEveryWhatDay"},
        {"Scheduler", "M2_OfEveryXMonths"},
        {"Scheduler", "Y1_EveryWhatDay"},
        {"Scheduler", "Y1_OfEveryNameofMonth"},
        {"Scheduler", "Y2_TheFirstSecondThirdFourthLast"},
        {"Scheduler", "Y2_DayofWeek"},
        {"Scheduler", "Y2_OfEveryNameofMonth"},
        {"Scheduler", "GroupDate"},
        {"Scheduler", "Group_ID"},
        {"Scheduler", "Macro_ID"},
        {"Scheduler", "ExceptionsGroup_ID"},
        {"Scheduler", "Disabled"},
        {"ScheduleWorkspace", "Scheduler_ID"},
        {"ScheduleWorkspace", "StartDateTime"},
        {"ScheduleWorkspace", "Macro"},
        {"ScheduleGroups", "ScheduleGroup_ID"},
        {"ScheduleGroups", "ScheduleGroup"},
        {"ScheduleGroupDates", "ScheduleGroupDates_ID"},
        {"ScheduleGroupDates", "ScheduleGroup_ID"},
        {"ScheduleGroupDates", "ScheduleGroupDate"},
        // plan view
        {"TreeView", "TreeView_ID"},
        {"TreeView", "Label"},
        {"TreeView", "ChildOf"},
        {"TreeView", "SortOrder"},
        {"TreeView", "WMFFile"},
        {"TreeView", "Left"},
        {"TreeView", "Width"},
        {"TreeView", "Top"},
        {"TreeView", "Height"},
        {"TreeView", "iconsize"},
        {"WMFFiles", "WMFFile_ID"},
        {"WMFFiles", "WMFFile"},
        {"PlanIndicators", "PlanIndicator_ID"},
        {"PlanIndicators", "Index"},
        {"PlanIndicators", "IndicatorLEFT"},
        {"PlanIndicators", "IndicatorTOP"},
        {"PlanIndicators", "Area"},
        {"PlanIndicators", "WMFFile_ID"},
        {"PlanAreaColours", "PlanAreaColour_ID"},
        {"PlanAreaColours", "Area"},
        {"PlanAreaColours", "WMFFile_ID"},
        {"PlanAreaColours", "DefaultColour"},
        {"PlanPresetColours", "PlanAreaColour_ID"},
        {"PlanPresetColours", "Preset"},
        {"PlanPresetColours", "Colour"},
        {"PlanPresetColours", "Icon"},
        {"PlanIndicatorChannels", "PlanIndicator_ID"},
        {"PlanIndicatorChannels", "Channel"},
        {"PlanIndicatorChannels", "Switching"},
        // configuration
        {"Config", "areanames"},
        {"Config", "lightlevels"},
        {"Config", "events"},
        {"Config", "scheduler"},
        {"Config", "email"},
        {"Config", "customcode"},
        {"Config", "ddeability"},
        {"Config", "strandel"},
        {"Config", "rollcall"},
        {"Config", "macros"},
        {"Config", "directcontrol"},
        {"Config", "plan"},
        {"Config", "monitor"},
        {"Config", "sensorlog"},
        {"Config", "macrosrunning"},
        {"Config", "macrodynalite"},
        {"Config", "macrowavfiles"},
        {"Config", "macroemail"},
        {"Config", "macrocustomcodes"},
        {"Config", "macrorunmacros"},
        {"Config", "macrocancelmacros"},
        {"Config", "macrostrandel"},
        {"Config", "macrorollcall"},
        {"Config", "macrodynalitechannels"},
        {"Config", "buttonversion"},
        {"Config", "editbuttons"},
        {"Config", "enablemonitorlog"},
        {"Config", "MonitorLogMaxRecords"},
        {"Config", "LoadFromMonitorLog"},
        {"Config", "enablesensorlog"},
        {"Config", "SensorLogMaxRecords"},
        {"Config", "latitude"},
        {"Config", "longitude"},
        {"Config", "timezone"},
        {"Config", "DayLightSaving"},
        {"Config", "UserCanSaveLightingPresets"},
        {"Config", "UserCanSeekchannels"},
        {"Config", "enableenergyusage"},
        {"Config", "releaserate"},
        {"Config", "DoNotallowShutDown"},
        {"Comms", "useTCP"},
        {"Comms", "comport"},
        {"Comms", "hostname"},
        {"Comms", "secondaryhostname"},
        {"Comms", "USB"},
        {"Comms", "usbdelay"},
        {"Comms", "UseComPortRedirector"},
        {"Comms", "baud1"},
        {"Comms", "databits1"},
        {"Comms", "parity1"},
        {"Comms", "stopbits1"},
        {"Password", "Password"},
        {"ProjectName", "ProjectName_ID"},
        {"ProjectName", "ProjectName"},
        {"VersionHistory", "Version"},
        {"VersionHistory", "Date"},
        // devices
        {"Sensors", "SensorBoxNum"},
        {"Sensors", "SensorDesc"},
        {"Sensors", "Calibration"},
        {"Sensors", "Lastcalibrated"},
        {"Sensors", "LogthisSensor"},
        {"SensorInterval", "SensorInterval"},
        {"DeviceTypes", "Device_ID"},
        {"DeviceTypes", "Device"},
        {"DeviceTypes", "DeviceOpCode"},
        {"DevicesInstalled", "BoxNumber"},
        {"DevicesInstalled", "Description"},
        {"DevicesInstalled", "Device_ID"},
        {"RollCall", "RollCallName"},
        {"RollCall", "Device_ID"},
        {"RollCall", "Boxnumber"},
        {"RollCallActions", "RollCall"},
        {"RollCallActions", "emailRecipients"},
        {"RollCallActions", "MacrotoRun"},
        {"StrandelLightBox", "StrandelLightBox_ID"},
        {"StrandelLightBox", "StrandelBoxNumber"},
        {"StrandelLightBox", "Area"},
        {"StrandelLightBox", "Channel"},
        {"StrandelLightBox", "ChannelDesc"},
        {"StrandelChannelLevels", "StrandelChannelLevel_ID"},
        {"StrandelChannelLevels", "StrandelLightBox_ID"},
        {"StrandelChannelLevels", "ChannelLevel"},
        {"StrandelChannelLevels", "ChannelLevelDesc"},
        {"StrandelChannelLevels", "StrandelRS232"},
        {"LampFittings", "LampFitting_ID"},
        {"LampFittings", "LampDescription"},
        {"LampFittings", "RatedWattage"},
        {"LampFittings", "Losses"},
        {"LampProperties", "LampFitting_ID"},
        {"LampProperties", "PowerPercentage"},
        {"LampProperties", "Load"},
        {"LampInterpolations", "LampInterpolations_ID"},
        {"LampInterpolations", "LampFitting_ID"},
        {"LampInterpolations", "InterpolatedPercentage"},
        {"LampInterpolations", "InterpolatedLevel"},
        {"LampFittingsonChannel", "Area"},
        {"LampFittingsonChannel", "Channel"},
        {"LampFittingsonChannel", "Number"},
        {"LampFittingsonChannel", "LampFitting_ID"},
        // booking link
        {"Docketry_Mapping", "Docketry_ID"},
        {"Docketry_Mapping", "RoomNumber"},
        {"Docketry_Mapping", "Area"},
        {"Docketry_Mapping", "ChanneltoFlash"},
        {"Docketry_Timeshift", "Docketry_Timeshift_ID"},
        {"Docketry_Timeshift", "MinutesBefore"},
        {"Docketry_Timeshift", "MinutesAfter"},
    };
    // EXPECT instead of ASSERT lets the loop run to the end, so a single run names every missing
    // column. A missing table shows up as one failure for each of its listed fields.
    for (const Field& f : fields)
        EXPECT_TRUE(t.hasField(QString::fromLatin1(f.table), QString::fromLatin1(f.field)))
            << f.table << "." << f.field;
}

TEST_F(MainTemplate, OneRowTablesHoldTheirRowWithUsableDefaults) {
    ASSERT_TRUE(t.ready()) << t.error().toStdString();
    // Exactly one row: 0 would leave nothing to load, and a second row would make firstValue()
    // depend on which one SQLite returns first.
    for (const char* table : {"Config", "Comms", "SensorInterval"})
        EXPECT_EQ(t.rowCount(QString::fromLatin1(table)), 1) << table;

    // The configuration selects the stored text in each of its lists; a text
    // outside the list would silently select the list's last entry.
    const std::pair<const char*, QStringList> lists[] = {
        {"baud1", {"115200", "57600", "38400", "19200", "9600", "4800", "2400", "1200", "300", "110"}},
        {"databits1", {"8", "7", "6", "5", "4"}},
        {"parity1", {"even", "odd", "none", "mark", "space"}},
        {"stopbits1", {"1", "1.5", "2"}},
    };
    // The comparison is on text and case-sensitive, so a stored "None" would not match "none".
    // toString() makes the check independent of the column's type: 9600 stored as a number still
    // matches the entry "9600".
    for (const auto& [field, entries] : lists)
        EXPECT_TRUE(entries.contains(t.firstValue("Comms", QString::fromLatin1(field)).toString()))
            << field << " = " << t.firstValue("Comms", QString::fromLatin1(field)).toString().toStdString();
    EXPECT_EQ(t.firstValue("Comms", "useTCP").toInt(), 0);
    EXPECT_EQ(t.firstValue("Comms", "usbdelay").toInt(), 25);
    EXPECT_FALSE(t.firstValue("Comms", "hostname").isNull());

    EXPECT_EQ(t.firstValue("Config", "releaserate").toInt(), 0); // 0 loads as 80 ms
    // A fresh station shows the full panel; the administrator takes away from there.
    EXPECT_EQ(t.firstValue("Config", "buttonversion").toInt(), 24);
    for (const char* granted :
         {"areanames", "plan", "macrosrunning", "macrodynalite", "macrodynalitechannels", "editbuttons"})
        EXPECT_EQ(t.firstValue("Config", granted).toInt(), 1) << granted;
    EXPECT_EQ(t.firstValue("SensorInterval", "SensorInterval").toInt(), 1);

    // These start empty. Since rowCount() gives -1 for a missing table, the comparison with 0 also
    // proves that each table exists.
    for (const char* table : {"Password", "ProjectName", "Macros", "TreeView", "Scheduler"})
        EXPECT_EQ(t.rowCount(QString::fromLatin1(table)), 0) << table;
}

TEST_F(MainTemplate, NewRowsTakeTheDefaultsTheEditorsLeaveTo) {
    ASSERT_TRUE(t.ready()) << t.error().toStdString();
    // The macro tree stores only a name: the new macro must be runnable and
    // sit at the root.
    ASSERT_TRUE(t.run("INSERT INTO Macros (Macro) VALUES (?)", {"new Macro "}));
    // Macros starts without rows, so firstValue() reads the row just inserted. The insert names
    // only the Macro column, which means the values checked here come from the schema's defaults.
    EXPECT_EQ(t.firstValue("Macros", "Enabled").toInt(), 1);
    EXPECT_EQ(t.firstValue("Macros", "MacroFolder_ID").toInt(), 0);

    ASSERT_TRUE(t.run("INSERT INTO Scheduler (Macro_ID) VALUES (?)", {1}));
    // Of the columns in this table, the insert sets only Macro_ID, so these flags show what a
    // schedule gets when an editor leaves them out: no recurrence chosen and not disabled.
    for (const char* flag : {"Before", "Sunset", "RecurringDaily", "RecurringWeekly", "RecurringMonthly",
                             "RecurringYearly", "W_Mon", "GroupDate", "Disabled"})
        EXPECT_EQ(t.firstValue("Scheduler", QString::fromLatin1(flag)), QVariant(0)) << flag;
    EXPECT_TRUE(t.firstValue("Scheduler", "D1_EveryXDays").isNull());
    // NULL is what marks a schedule without exceptions. The column refers to ScheduleGroups and
    // foreign keys are on, so a default of 0 would need a group numbered 0 to exist, while NULL is
    // exempt from that check.
    EXPECT_TRUE(t.firstValue("Scheduler", "ExceptionsGroup_ID").isNull());

    ASSERT_TRUE(t.run("INSERT INTO Docketry_Timeshift DEFAULT VALUES"));
    EXPECT_EQ(t.firstValue("Docketry_Timeshift", "MinutesBefore").toInt(), 0);
    EXPECT_EQ(t.firstValue("Docketry_Timeshift", "MinutesAfter").toInt(), 0);
}

TEST_F(MainTemplate, PacketTextsKeepEveryByteIncludingZero) {
    ASSERT_TRUE(t.ready()) << t.error().toStdString();
    // Eight bytes with four zeros in the middle and two values above 0x7f at the end. Storage that
    // stopped at the first zero would return just 1c 05, and a conversion through UTF-8 text would
    // alter ff e0; comparing the whole array catches both.
    const QByteArray packet = QByteArray::fromHex("1c0500000000ffe0");
    const std::pair<const char*, const char*> columns[] = {
        {"Dynalite", "DynaliteRS232"},
        {"CustomCodes", "CustomCodeRS232"},
        {"StrandelChannelLevels", "StrandelRS232"},
    };
    for (const auto& [table, field] : columns) {
        // Table and column names are spliced in because they cannot be bound, while the packet
        // itself is bound as a QByteArray so that its bytes never pass through SQL text. Each
        // table gets one row, which firstValue() then reads back.
        ASSERT_TRUE(t.run(QStringLiteral("INSERT INTO %1 (%2) VALUES (?)").arg(table, field), {packet}))
            << table;
        EXPECT_EQ(t.firstValue(QString::fromLatin1(table), QString::fromLatin1(field)).toByteArray(), packet)
            << table;
    }
}

TEST_F(MainTemplate, RefusesWhatTheEditorsReportAsDuplicates) {
    ASSERT_TRUE(t.ready()) << t.error().toStdString();
    // Two rows put through the same INSERT. The first must be accepted; refused tells whether the
    // second must then be turned away. Cases with refused set to false mark the limits of a
    // constraint, so that it does not become stricter than the editors expect.
    struct Case {
        const char* what;
        const char* insert;
        QVariantList first;
        QVariantList second;
        bool refused;
    };
    // The pairs change one thing at a time. Macro names of 254 and 255 characters are both
    // accepted, and 256 is refused; different letters keep these from being duplicates. On
    // buttons, index 3 with area 5 and preset 2 collides even under another label, but index 4 may
    // repeat the rule. In a light box, level 128 collides by value and "half" collides with "Half"
    // by name although the levels differ, while box 2 may reuse both.
    const std::vector<Case> cases = {
        {"macro name, other case", "INSERT INTO Macros (Macro) VALUES (?)", {"Lobby On"}, {"LOBBY ON"}, true},
        {"macro name of 255 characters",
         "INSERT INTO Macros (Macro) VALUES (?)",
         {repeated('a', 254)},
         {repeated('b', 255)},
         false},
        {"macro name of 256 characters",
         "INSERT INTO Macros (Macro) VALUES (?)",
         {repeated('c', 10)},
         {repeated('d', 256)},
         true},
        {"folder names may repeat",
         "INSERT INTO MacroFolders (MacroFolder) VALUES (?)",
         {"new Folder "},
         {"new Folder "},
         false},
        {"custom code name",
         "INSERT INTO CustomCodes (CustomCodeName, CustomCode) VALUES (?, ?)",
         {"Door", "1C 01 68 07 00 00 42 32"},
         {"door", "1C 01 68 07 00 00 42 33"},
         true},
        {"custom code text",
         "INSERT INTO CustomCodes (CustomCodeName, CustomCode) VALUES (?, ?)",
         {"Door", "1C 01 68 07 00 00 42 32"},
         {"Gate", "1C 01 68 07 00 00 42 32"},
         true},
        {"same area rule on a button",
         "INSERT INTO ButtonMultiState (ButtonIndex, Area, Preset, ButtonLabel) VALUES (?, ?, ?, ?)",
         {3, 5, 2, "On"},
         {3, 5, 2, "Still on"},
         true},
        {"same area rule on another button",
         "INSERT INTO ButtonMultiState (ButtonIndex, Area, Preset, ButtonLabel) VALUES (?, ?, ?, ?)",
         {3, 5, 2, "On"},
         {4, 5, 2, "On"},
         false},
        {"same custom-code rule on a button",
         "INSERT INTO ButtonMultiState (ButtonIndex, CustomCode_ID, ButtonLabel) VALUES (?, ?, ?)",
         {7, 1, "A"},
         {7, 1, "B"},
         true},
        {"sensor box number",
         "INSERT INTO Sensors (SensorBoxNum, SensorDesc) VALUES (?, ?)",
         {10, "Box 10"},
         {10, "Foyer"},
         true},
        {"lamp description",
         "INSERT INTO LampFittings (LampDescription) VALUES (?)",
         {"Halogen 50W"},
         {"HALOGEN 50W"},
         true},
        {"light-box level value",
         "INSERT INTO StrandelChannelLevels (StrandelLightBox_ID, ChannelLevel, ChannelLevelDesc) "
         "VALUES (?, ?, ?)",
         {1, 128, "Half"},
         {1, 128, "Middle"},
         true},
        {"light-box level name",
         "INSERT INTO StrandelChannelLevels (StrandelLightBox_ID, ChannelLevel, ChannelLevelDesc) "
         "VALUES (?, ?, ?)",
         {1, 128, "Half"},
         {1, 127, "half"},
         true},
        {"light-box level on another channel",
         "INSERT INTO StrandelChannelLevels (StrandelLightBox_ID, ChannelLevel, ChannelLevelDesc) "
         "VALUES (?, ?, ?)",
         {1, 128, "Half"},
         {2, 128, "Half"},
         false},
        {"installed device",
         "INSERT INTO DevicesInstalled (Device_ID, BoxNumber) VALUES (?, ?)",
         {1, 4},
         {1, 4},
         true},
        {"group name",
         "INSERT INTO ScheduleGroups (ScheduleGroup) VALUES (?)",
         {"Holidays"},
         {"holidays"},
         true},
        {"empty group name", "INSERT INTO ScheduleGroups (ScheduleGroup) VALUES (?)", {"Term"}, {""}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case runs in its own transaction and is undone afterwards, because several cases
        // reuse the same values: "Door" is inserted by both custom-code cases and would otherwise
        // collide with itself.
        ASSERT_TRUE(t.database().transaction());
        // Accepting the first row shows that the statement and its columns are valid, so a refusal
        // of the second row comes from its values and not from faulty SQL.
        EXPECT_TRUE(t.run(QString::fromLatin1(c.insert), c.first));
        EXPECT_EQ(t.run(QString::fromLatin1(c.insert), c.second), !c.refused);
        // A refused insert must leave the transaction open, or this rollback would fail. SQLite's
        // default conflict handling undoes just the failed statement and keeps the transaction
        // active.
        ASSERT_TRUE(t.database().rollback());
    }
}

TEST_F(MainTemplate, DeletingOrRenumberingAGroupCarriesItsDatesAndExceptions) {
    ASSERT_TRUE(t.ready()) << t.error().toStdString();
    // The group numbers are given explicitly, so that the dates and schedules below can refer to 1
    // and 2 and the later steps can renumber and delete known groups.
    ASSERT_TRUE(
        t.run("INSERT INTO ScheduleGroups (ScheduleGroup_ID, ScheduleGroup) VALUES (?, ?)", {1, "Holidays"}));
    ASSERT_TRUE(
        t.run("INSERT INTO ScheduleGroups (ScheduleGroup_ID, ScheduleGroup) VALUES (?, ?)", {2, "Term"}));
    const QString addDate =
        QStringLiteral("INSERT INTO ScheduleGroupDates (ScheduleGroup_ID, ScheduleGroupDate) "
                       "VALUES (?, ?)");
    ASSERT_TRUE(t.run(addDate, {1, "2024-12-25 00:00:00"}));
    ASSERT_TRUE(t.run(addDate, {2, "2024-12-25 00:00:00"}));
    // The same date was accepted for groups 1 and 2 just above, so uniqueness applies to the pair
    // of group and date, not to the date alone.
    EXPECT_FALSE(t.run(addDate, {1, "2024-12-25 00:00:00"})) << "same date twice in one group";
    // No group 9 exists, so the foreign key refuses the row. This depends on foreign keys being
    // switched on for the connection, which SQLite does per connection and not in the file.
    EXPECT_FALSE(t.run(addDate, {9, "2024-12-26 00:00:00"})) << "date of no group";

    const QString addSchedule =
        QStringLiteral("INSERT INTO Scheduler (Macro_ID, ExceptionsGroup_ID) VALUES (?, ?)");
    // Macro_ID doubles as a label for the row: schedule 1 uses group 1, schedule 2 uses group 2
    // and schedule 3 has none. The queries below identify the surviving rows by it.
    ASSERT_TRUE(t.run(addSchedule, {1, 1}));
    ASSERT_TRUE(t.run(addSchedule, {2, 2}));
    ASSERT_TRUE(t.run(addSchedule, {3, QVariant()})) << "no exceptions";
    EXPECT_FALSE(t.run(addSchedule, {4, 9})) << "exceptions of no group";

    // Renumbers group 2 to 5 while a date and a schedule still point to it. Without an update
    // cascade the statement would be refused; with it, the one date and the schedule of macro 2
    // are found under 5.
    ASSERT_TRUE(t.run("UPDATE ScheduleGroups SET ScheduleGroup_ID = ? WHERE ScheduleGroup_ID = ?", {5, 2}));
    QSqlQuery q(t.database());
    ASSERT_TRUE(q.exec("SELECT COUNT(*) FROM ScheduleGroupDates WHERE ScheduleGroup_ID = 5"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 1);
    ASSERT_TRUE(q.exec("SELECT Macro_ID FROM Scheduler WHERE ExceptionsGroup_ID = 5"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 2);

    // Group 1 takes its date and also the whole schedule of macro 1 with it; the schedule is not
    // kept with an emptied exceptions field. What remains is the date of group 5 and the schedules
    // of macros 2 and 3, the latter untouched because its group is NULL.
    ASSERT_TRUE(t.run("DELETE FROM ScheduleGroups WHERE ScheduleGroup_ID = ?", {1}));
    ASSERT_TRUE(q.exec("SELECT ScheduleGroup_ID FROM ScheduleGroupDates ORDER BY 1"));
    QList<int> groups;
    // Collecting the rows into a list checks both which ones survive and how many, so a leftover
    // or a wrongly deleted row fails the comparison.
    while (q.next())
        groups << q.value(0).toInt();
    EXPECT_EQ(groups, QList<int>({5}));
    ASSERT_TRUE(q.exec("SELECT Macro_ID FROM Scheduler ORDER BY 1"));
    QList<int> macros;
    while (q.next())
        macros << q.value(0).toInt();
    EXPECT_EQ(macros, QList<int>({2, 3}));
}

// ---- roll-call results template ----

TEST(RollCallTemplate, IsBuiltSoundAndPrivateWithItsResultsTable) {
    // A local object instead of a fixture, as this schema has a single test. The same rule holds
    // as for the fixture: no query before ready() has been asserted.
    Template t(QStringLiteral("rollcalltemplate"));
    ASSERT_TRUE(t.ready()) << t.error().toStdString();
    EXPECT_TRUE(db::isSound(t.path()));
    EXPECT_TRUE(isPrivate(t.path()));
    for (const char* field : {"RollCallName", "Device", "DeviceOpcode", "BoxNumber", "Description",
                              "VersionReturned", "Responded", "TimeStamp"})
        EXPECT_TRUE(t.hasField("RollCallResults", QString::fromLatin1(field))) << field;
    EXPECT_EQ(t.rowCount("RollCallResults"), 0);

    // Replies find their row by device code and box number compared as text.
    ASSERT_TRUE(t.run("INSERT INTO RollCallResults (RollCallName, DeviceOpcode, BoxNumber, "
                      "VersionReturned) VALUES (?, ?, ?, ?)",
                      {"Night", "A5", "7", " "}));
    // Responded is not part of the insert, so a new row counts as unanswered through the column's
    // default.
    EXPECT_EQ(t.firstValue("RollCallResults", "Responded").toInt(), 0);
    // Declared after t and therefore destroyed before it, which releases the statement before
    // Template closes the connection.
    QSqlQuery q(t.database());
    ASSERT_TRUE(q.prepare("SELECT COUNT(*) FROM RollCallResults WHERE DeviceOpcode = ? AND "
                          "BoxNumber = ?"));
    // The row was stored with "A5" and is looked up with "a5", so the count of 1 requires the
    // device code column to compare without regard to case. The box number is bound as text too,
    // matching the way it was inserted.
    q.addBindValue("a5");
    q.addBindValue("7");
    ASSERT_TRUE(q.exec() && q.next());
    EXPECT_EQ(q.value(0).toInt(), 1);
}
