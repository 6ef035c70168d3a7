-- Roll-call results: each run of a roll call copies this blank database to
-- its own results file. One row per device asked for its version.
-- DeviceOpcode (two hex digits) and BoxNumber (decimal digits) are text:
-- replies find their rows by comparing both as text.
CREATE TABLE RollCallResults (
  RollCallResult_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  RollCallName TEXT COLLATE NOCASE,
  Device TEXT,
  DeviceOpcode TEXT COLLATE NOCASE,
  BoxNumber TEXT,
  Description TEXT,
  VersionReturned TEXT,
  Responded INTEGER DEFAULT 0,
  TimeStamp TEXT
);
CREATE INDEX RollCallResults_DeviceBox ON RollCallResults (DeviceOpcode, BoxNumber);
