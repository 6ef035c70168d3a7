-- Sensor-log database: one row per lux reply while sensor logging is on.
CREATE TABLE TBLSensorLog (
  TBLSensorLog_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  SensorBoxnumber INTEGER,
  Description TEXT,
  LuxLevel INTEGER,
  CorrectedLuxLevel REAL,
  DateTimeStamp TEXT
);
CREATE INDEX TBLSensorLog_DateTimeStamp ON TBLSensorLog (DateTimeStamp);
