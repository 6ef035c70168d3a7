-- Monitor-log database: one row per monitor entry while monitor logging is on.
CREATE TABLE EventLog (
  EventLog_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  Origin TEXT,
  Hexstring TEXT,
  Macro TEXT COLLATE NOCASE,
  TimeDateStamp TEXT,
  Comments TEXT,
  Area INTEGER,
  Preset INTEGER,
  Channel INTEGER,
  ChannelLevel INTEGER
);
CREATE INDEX EventLog_TimeDateStamp ON EventLog (TimeDateStamp);
