-- Monitor-log database: one row per monitor entry while monitor logging is on.
-- ID increases with every entry, so the newest rows are a range of the key.
-- TimeDateStamp is ISO text "YYYY-MM-DD HH:MM:SS", so date ranges compare as text.
-- Empty numbers are stored as NULL.
CREATE TABLE EventLog (
  ID INTEGER PRIMARY KEY AUTOINCREMENT,
  Origin TEXT,
  Hexstring TEXT,
  TimeDateStamp TEXT,
  Macro TEXT COLLATE NOCASE,
  Comments TEXT,
  Area INTEGER,
  Preset INTEGER,
  AreaName TEXT,
  PresetName TEXT,
  Channel INTEGER,
  ChannelName TEXT,
  ChannelLevel INTEGER
);
CREATE INDEX EventLog_TimeDateStamp ON EventLog (TimeDateStamp);
