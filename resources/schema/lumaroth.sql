-- Blank main database: every table the station reads or writes, already at
-- the level the start-up schema upgrade brings an older database to.
--
-- Conventions: autonumber keys are INTEGER PRIMARY KEY AUTOINCREMENT; Yes/No
-- fields are INTEGER 0/1 (any non-zero reads as true); packet texts (8 raw
-- bytes, byte 0 allowed) are BLOB; dates and times are ISO text
-- "YYYY-MM-DD HH:MM:SS"; names that the station looks up or compares are
-- COLLATE NOCASE, as the old engine compared all text without regard to case.
-- The loader splits this script on semicolons: none may appear in a literal.

-- ---------------------------------------------------------------- macros

CREATE TABLE MacroFolders (
  MacroFolder_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  MacroFolder TEXT COLLATE NOCASE,
  Description TEXT,
  Parent_ID INTEGER DEFAULT 0
);

CREATE TABLE Macros (
  Macro_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  Macro TEXT COLLATE NOCASE NOT NULL UNIQUE CHECK (length(Macro) <= 255),
  Enabled INTEGER DEFAULT 1,
  Description TEXT,
  MacroFolder_ID INTEGER DEFAULT 0,
  SortOrder INTEGER
);
CREATE INDEX Macros_MacroFolder_ID ON Macros (MacroFolder_ID);

-- One row per step, in ascending MacroDetails_ID. Only one step field of a
-- row is set, the others stay Null.
CREATE TABLE MacrosDetails (
  MacroDetails_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  Macro_ID INTEGER,
  Dynalite_ID INTEGER,
  Delay REAL,
  WAVfile_ID INTEGER,
  Rollcall TEXT COLLATE NOCASE,
  CustomCode_ID INTEGER,
  SubMacro TEXT COLLATE NOCASE,
  CancelMacro TEXT COLLATE NOCASE,
  EnableMacro TEXT COLLATE NOCASE,
  DisableMacro TEXT COLLATE NOCASE,
  Email_ID INTEGER,
  StrandelChannelLevel_ID INTEGER,
  TreeView_ID INTEGER,
  Description TEXT
);
CREATE INDEX MacrosDetails_Macro_ID ON MacrosDetails (Macro_ID);

-- The lighting data of one step. Fade is seconds (never below 0.02) for a
-- preset step and the raw fade byte for a channel step.
CREATE TABLE Dynalite (
  Dynalite_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  Area INTEGER,
  Preset INTEGER,
  Channel INTEGER,
  Level INTEGER,
  Fade REAL,
  DynaliteRS232 BLOB
);

CREATE TABLE WAVfiles (
  WAVfile_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  WAVFile TEXT
);

-- ---------------------------------------------------------------- names

CREATE TABLE AreaNames (
  Area_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  Area INTEGER,
  AreaName TEXT COLLATE NOCASE
);
CREATE INDEX AreaNames_Area ON AreaNames (Area);

CREATE TABLE PresetNames (
  Preset_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  Area INTEGER,
  Preset INTEGER,
  PresetName TEXT COLLATE NOCASE
);
CREATE INDEX PresetNames_AreaPreset ON PresetNames (Area, Preset);

CREATE TABLE AreaChannels (
  AreaChannels_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  Area INTEGER,
  Channel INTEGER,
  Channelname TEXT COLLATE NOCASE
);
CREATE INDEX AreaChannels_AreaChannel ON AreaChannels (Area, Channel);

-- ---------------------------------------------------------------- buttons, custom codes, events

CREATE TABLE Buttons (
  Button_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  ButtonIndex INTEGER,
  Buttonlabel TEXT,
  Macro_ID INTEGER,
  Invisible INTEGER DEFAULT 0
);

-- Colour is a colour value as the forms runtime took it (red in the low
-- byte), values from 0x80000000 up name system colours.
CREATE TABLE ButtonMultiState (
  ButtonMultiState_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  ButtonIndex INTEGER,
  Area INTEGER,
  Preset INTEGER,
  CustomCode_ID INTEGER,
  ButtonLabel TEXT,
  Colour INTEGER,
  Macro_ID INTEGER
);
-- A button listens for one trigger once: a second rule for the same area and
-- preset, or the same custom code, is refused. Empty parts count as equal.
CREATE UNIQUE INDEX ButtonMultiState_Rule ON ButtonMultiState (
  ButtonIndex, ifnull(Area, -1), ifnull(Preset, -1), ifnull(CustomCode_ID, -1)
);

-- CustomCode is the hex text "1C 01 68 07 00 00 42 32" under which heard
-- messages are matched, CustomCodeRS232 the same 8 bytes raw.
CREATE TABLE CustomCodes (
  CustomCode_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  CustomCodeName TEXT COLLATE NOCASE UNIQUE,
  CustomCode TEXT COLLATE NOCASE UNIQUE,
  CustomCodeRS232 BLOB
);

CREATE TABLE Events (
  Event_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  EventName TEXT COLLATE NOCASE,
  Area INTEGER,
  Preset INTEGER,
  Macro_ID INTEGER,
  CustomCode_ID INTEGER
);

CREATE TABLE Emails (
  Email_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  EmailName TEXT COLLATE NOCASE,
  Receipients TEXT,
  Subject TEXT,
  Message TEXT
);
CREATE UNIQUE INDEX Emails_EmailName ON Emails (EmailName COLLATE NOCASE);

-- ---------------------------------------------------------------- scheduler

CREATE TABLE ScheduleGroups (
  ScheduleGroup_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  ScheduleGroup TEXT COLLATE NOCASE NOT NULL CHECK (ScheduleGroup <> '')
);
CREATE UNIQUE INDEX ScheduleGroup ON ScheduleGroups (ScheduleGroup);

CREATE TABLE ScheduleGroupDates (
  ScheduleGroupDates_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  ScheduleGroup_ID INTEGER NOT NULL DEFAULT 0
    CONSTRAINT GroupDatesToGroups REFERENCES ScheduleGroups (ScheduleGroup_ID)
    ON UPDATE CASCADE ON DELETE CASCADE,
  ScheduleGroupDate TEXT NOT NULL
);
CREATE UNIQUE INDEX DateInGroup ON ScheduleGroupDates (ScheduleGroup_ID, ScheduleGroupDate);

-- Fields a schedule's kind does not use stay Null (Yes/No fields 0): the
-- planning rules select rows by the fields that are set. StartTime and Hours
-- are "HH:MM"; the ordinal, weekday and month fields hold the English words.
CREATE TABLE Scheduler (
  Scheduler_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  TheDateThisScheduleWasAdded TEXT,
  StartDate TEXT,
  StartTime TEXT,
  Hours TEXT,
  Before INTEGER DEFAULT 0,
  Sunset INTEGER DEFAULT 0,
  RecurringDaily INTEGER DEFAULT 0,
  RecurringWeekly INTEGER DEFAULT 0,
  RecurringMonthly INTEGER DEFAULT 0,
  RecurringYearly INTEGER DEFAULT 0,
  D1_EveryXDays INTEGER,
  D2_EveryWeekDay INTEGER DEFAULT 0,
  D3_EveryWeekEndDay INTEGER DEFAULT 0,
  W_EveryXWeeks INTEGER,
  W_Mon INTEGER DEFAULT 0,
  W_Tues INTEGER DEFAULT 0,
  W_Wed INTEGER DEFAULT 0,
  W_Thurs INTEGER DEFAULT 0,
  W_Fri INTEGER DEFAULT 0,
  W_Sat INTEGER DEFAULT 0,
  W_Sun INTEGER DEFAULT 0,
  M1_EveryWhatDay INTEGER,
  M1_OfEveryXMonths INTEGER,
  M2_TheWhatDay TEXT COLLATE NOCASE,
  M2_OfEveryWhatDay TEXT COLLATE NOCASE,
  M2_OfEveryXMonths INTEGER,
  Y1_EveryWhatDay INTEGER,
  Y1_OfEveryNameofMonth TEXT COLLATE NOCASE,
  Y2_TheFirstSecondThirdFourthLast TEXT COLLATE NOCASE,
  Y2_DayofWeek TEXT COLLATE NOCASE,
  Y2_OfEveryNameofMonth TEXT COLLATE NOCASE,
  GroupDate INTEGER DEFAULT 0,
  Group_ID INTEGER,
  Macro_ID INTEGER,
  ExceptionsGroup_ID INTEGER
    CONSTRAINT ExceptionsRelation REFERENCES ScheduleGroups (ScheduleGroup_ID)
    ON UPDATE CASCADE ON DELETE CASCADE,
  Disabled INTEGER DEFAULT 0
);

-- The planned occurrences of the last planning run. Macro is never written.
CREATE TABLE ScheduleWorkspace (
  Scheduler_ID INTEGER,
  StartDateTime TEXT,
  Macro TEXT COLLATE NOCASE
);

-- ---------------------------------------------------------------- plan view

-- Left, Top, Width and Height are fractions of the viewport. iconsize 0 is
-- the large indicator.
CREATE TABLE TreeView (
  TreeView_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  Label TEXT,
  ChildOf INTEGER DEFAULT 0,
  SortOrder INTEGER,
  WMFFile TEXT COLLATE NOCASE,
  Left REAL,
  Width REAL,
  Top REAL,
  Height REAL,
  iconsize INTEGER DEFAULT 0
);

CREATE TABLE WMFFiles (
  WMFFile_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  WMFFile TEXT COLLATE NOCASE
);
CREATE INDEX WMFFiles_WMFFile ON WMFFiles (WMFFile);

-- "Index" is a keyword of SQL and must be quoted in statements.
CREATE TABLE PlanIndicators (
  PlanIndicator_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  "Index" INTEGER,
  IndicatorLEFT REAL,
  IndicatorTOP REAL,
  Area INTEGER DEFAULT 0,
  WMFFile_ID INTEGER
);
CREATE INDEX PlanIndicators_WMFFile_ID ON PlanIndicators (WMFFile_ID);

CREATE TABLE PlanAreaColours (
  PlanAreaColour_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  Area INTEGER,
  WMFFile_ID INTEGER,
  DefaultColour INTEGER DEFAULT 0
);

CREATE TABLE PlanPresetColours (
  PlanPresetColour_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  PlanAreaColour_ID INTEGER,
  Preset INTEGER,
  Colour INTEGER,
  Icon TEXT
);
CREATE INDEX PlanPresetColours_PlanAreaColour_ID ON PlanPresetColours (PlanAreaColour_ID);

CREATE TABLE PlanIndicatorChannels (
  PlanIndicatorChannel_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  PlanIndicator_ID INTEGER,
  Channel INTEGER,
  Switching INTEGER DEFAULT 0
);

-- ---------------------------------------------------------------- configuration

-- One row. Flags are 0/1 check box states, Yes/No fields 0/1, the rest
-- numbers. latitude is north positive, longitude west positive.
-- releaserate 0 means the default of 80 ms.
CREATE TABLE Config (
  Config_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  areanames INTEGER DEFAULT 0,
  lightlevels INTEGER DEFAULT 0,
  events INTEGER DEFAULT 0,
  scheduler INTEGER DEFAULT 0,
  email INTEGER DEFAULT 0,
  customcode INTEGER DEFAULT 0,
  ddeability INTEGER DEFAULT 0,
  strandel INTEGER DEFAULT 0,
  rollcall INTEGER DEFAULT 0,
  macros INTEGER DEFAULT 0,
  directcontrol INTEGER DEFAULT 0,
  plan INTEGER DEFAULT 0,
  monitor INTEGER DEFAULT 0,
  sensorlog INTEGER DEFAULT 0,
  macrosrunning INTEGER DEFAULT 0,
  macrodynalite INTEGER DEFAULT 0,
  macrowavfiles INTEGER DEFAULT 0,
  macroemail INTEGER DEFAULT 0,
  macrocustomcodes INTEGER DEFAULT 0,
  macrorunmacros INTEGER DEFAULT 0,
  macrocancelmacros INTEGER DEFAULT 0,
  macrostrandel INTEGER DEFAULT 0,
  macrorollcall INTEGER DEFAULT 0,
  macrodynalitechannels INTEGER DEFAULT 0,
  buttonversion INTEGER DEFAULT 8,
  editbuttons INTEGER DEFAULT 0,
  enablemonitorlog INTEGER DEFAULT 1,
  MonitorLogMaxRecords REAL DEFAULT 0,
  LoadFromMonitorLog REAL DEFAULT 0,
  enablesensorlog INTEGER DEFAULT 1,
  SensorLogMaxRecords REAL DEFAULT 0,
  latitude REAL DEFAULT -31.8,
  longitude REAL DEFAULT -115.95,
  timezone REAL DEFAULT 8,
  DayLightSaving INTEGER DEFAULT 0,
  UserCanSaveLightingPresets INTEGER DEFAULT 1,
  UserCanSeekchannels INTEGER DEFAULT 1,
  enableenergyusage INTEGER DEFAULT 0,
  releaserate REAL DEFAULT 0,
  DoNotallowShutDown INTEGER DEFAULT 0
);
-- A fresh station offers everything: every menu entry and step kind, button
-- editing and the full panel of 24 buttons with its toolbar. The administrator
-- takes away from there. The column defaults stay as they were, so a field
-- added to an older database does not grant anything on its own.
INSERT INTO Config (Config_ID, areanames, lightlevels, events, scheduler, email, customcode,
                    ddeability, strandel, rollcall, macros, directcontrol, plan, monitor,
                    sensorlog, macrosrunning, macrodynalite, macrowavfiles, macroemail,
                    macrocustomcodes, macrorunmacros, macrocancelmacros, macrostrandel,
                    macrorollcall, macrodynalitechannels, buttonversion, editbuttons)
  VALUES (1, 1, 1, 1, 1, 1, 1,
          1, 1, 1, 1, 1, 1, 1,
          1, 1, 1, 1, 1,
          1, 1, 1, 1,
          1, 1, 24, 1);

-- One row, never added or deleted by the station. comport is a port number
-- (N stands for /dev/ttyS N-1) or a device path. The four list fields hold
-- entries of the configuration's lists.
CREATE TABLE Comms (
  Comms_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  useTCP INTEGER DEFAULT 0,
  comport TEXT DEFAULT '1',
  hostname TEXT DEFAULT '',
  secondaryhostname TEXT DEFAULT '',
  USB INTEGER DEFAULT 0,
  usbdelay INTEGER DEFAULT 25,
  UseComPortRedirector INTEGER DEFAULT 0,
  baud1 TEXT DEFAULT '9600',
  databits1 TEXT DEFAULT '8',
  parity1 TEXT DEFAULT 'none',
  stopbits1 TEXT DEFAULT '1'
);
INSERT INTO Comms (Comms_ID) VALUES (1);

-- The configuration password, kept as a salted hash. Empty table: no
-- password is asked.
CREATE TABLE Password (
  Password TEXT
);

CREATE TABLE ProjectName (
  ProjectName_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  ProjectName TEXT
);

CREATE TABLE VersionHistory (
  VersionHistory_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  Version TEXT,
  Date TEXT
);

-- ---------------------------------------------------------------- sensors

CREATE TABLE Sensors (
  Sensor_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  SensorBoxNum INTEGER NOT NULL UNIQUE,
  SensorDesc TEXT,
  Calibration REAL DEFAULT 1,
  Lastcalibrated TEXT,
  LogthisSensor INTEGER DEFAULT 1
);

-- One row: whole seconds between two polls, 0 = polling off.
CREATE TABLE SensorInterval (
  SensorInterval INTEGER DEFAULT 1
);
INSERT INTO SensorInterval (SensorInterval) VALUES (1);

-- ---------------------------------------------------------------- roll calls

-- Device types are data shipped with the database. The one code the
-- station itself knows is the light sensor's.
CREATE TABLE DeviceTypes (
  Device_ID INTEGER PRIMARY KEY CHECK (Device_ID <> 0),
  Device TEXT COLLATE NOCASE,
  DeviceOpCode TEXT COLLATE NOCASE
);
INSERT INTO DeviceTypes (Device_ID, Device, DeviceOpCode) VALUES (1, 'Light Sensor', 'A5');

CREATE TABLE DevicesInstalled (
  DeviceInstalled_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  BoxNumber INTEGER,
  Description TEXT,
  Device_ID INTEGER
);
CREATE UNIQUE INDEX DevicesInstalled_DeviceBox ON DevicesInstalled (Device_ID, BoxNumber);

-- A roll call exists while it has at least one row here.
CREATE TABLE RollCall (
  RollCall_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  RollCallName TEXT COLLATE NOCASE,
  Device_ID INTEGER,
  Boxnumber INTEGER
);
CREATE INDEX RollCall_RollCallName ON RollCall (RollCallName);

CREATE TABLE RollCallActions (
  RollCallAction_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  RollCall TEXT COLLATE NOCASE,
  emailRecipients TEXT,
  MacrotoRun TEXT COLLATE NOCASE
);

-- ---------------------------------------------------------------- light boxes

-- A box is three rows: channels c, c+1 and c+2 of one area.
CREATE TABLE StrandelLightBox (
  StrandelLightBox_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  StrandelBoxNumber INTEGER,
  Area INTEGER,
  Channel INTEGER,
  ChannelDesc TEXT
);

-- ChannelLevel 0 to 255, 255 full. StrandelRS232 is the ready message.
CREATE TABLE StrandelChannelLevels (
  StrandelChannelLevel_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  StrandelLightBox_ID INTEGER,
  ChannelLevel INTEGER,
  ChannelLevelDesc TEXT COLLATE NOCASE,
  StrandelRS232 BLOB
);
CREATE UNIQUE INDEX StrandelChannelLevels_Level ON StrandelChannelLevels (StrandelLightBox_ID, ChannelLevel);
CREATE UNIQUE INDEX StrandelChannelLevels_Desc ON StrandelChannelLevels (StrandelLightBox_ID, ChannelLevelDesc);

-- ---------------------------------------------------------------- lamps and energy

CREATE TABLE LampFittings (
  LampFitting_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  LampDescription TEXT COLLATE NOCASE UNIQUE,
  RatedWattage REAL,
  Losses REAL DEFAULT 0
);

CREATE TABLE LampProperties (
  LampProperty_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  LampFitting_ID INTEGER,
  PowerPercentage REAL,
  Load REAL
);

CREATE TABLE LampInterpolations (
  LampInterpolations_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  LampFitting_ID INTEGER,
  InterpolatedPercentage INTEGER,
  InterpolatedLevel REAL
);
CREATE INDEX LampInterpolations_LampFitting_ID ON LampInterpolations (LampFitting_ID);

CREATE TABLE LampFittingsonChannel (
  LampFittingsonChannel_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  Area INTEGER,
  Channel INTEGER,
  Number INTEGER,
  LampFitting_ID INTEGER
);
CREATE INDEX LampFittingsonChannel_AreaChannel ON LampFittingsonChannel (Area, Channel);

-- ---------------------------------------------------------------- booking link

CREATE TABLE Docketry_Mapping (
  Docketry_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  RoomNumber TEXT COLLATE NOCASE,
  Area INTEGER,
  ChanneltoFlash INTEGER
);

CREATE TABLE Docketry_Timeshift (
  Docketry_Timeshift_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  MinutesBefore INTEGER DEFAULT 0,
  MinutesAfter INTEGER DEFAULT 0
);
