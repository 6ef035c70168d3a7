-- Sensor-log database: one row per lux reply while sensor logging is on, the
-- sensors as they were added or saved, and the history of their changes.
-- Every statement may run again on an existing file, which gains what it lacks.
CREATE TABLE IF NOT EXISTS TBLSensorLog (
  TBLSensorLog_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  SensorBoxnumber INTEGER,
  Description TEXT,
  LuxLevel INTEGER,
  CorrectedLuxLevel REAL,
  DateTimeStamp TEXT
);
CREATE INDEX IF NOT EXISTS TBLSensorLog_DateTimeStamp ON TBLSensorLog (DateTimeStamp);

CREATE TABLE IF NOT EXISTS TBLSensors (
  TBLSensors_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  SensorBoxNum INTEGER,
  SensorDesc TEXT,
  Calibration REAL,
  Lastcalibrated TEXT,
  LogthisSensor INTEGER
);

CREATE TABLE IF NOT EXISTS TBLSensorChanged (
  TBLSensorChanged_ID INTEGER PRIMARY KEY AUTOINCREMENT,
  SensorBoxNumber INTEGER,
  DateTimeStamp TEXT,
  Calibration REAL,
  Description TEXT,
  DescriptionChanged INTEGER DEFAULT 0,
  CalibrationChanged INTEGER DEFAULT 0
);
