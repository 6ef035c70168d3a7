-- Energy-usage database: the result of the last energy-usage report, one row
-- per logged channel level of the chosen dates. Every report empties the
-- table and fills it again.
-- ID is the monitor-log entry's own ID, copied, never generated here.
-- DateTimeStamp is ISO text "YYYY-MM-DD HH:MM:SS", as the monitor log keeps it.
-- Every statement may run again on an existing file, which gains what it lacks.
-- Large pages: a report writes the whole table anew, often a million rows.
PRAGMA page_size = 16384;
CREATE TABLE IF NOT EXISTS EnergyUsage (
  ID INTEGER PRIMARY KEY,
  DateTimeStamp TEXT,
  Area INTEGER,
  AreaName TEXT,
  Channel INTEGER,
  ChannelName TEXT,
  Level INTEGER,
  PowerUsage REAL
);
