#pragma once

#include <QString>
#include <QVariant>

class Station;

// The loaders of the shared in-memory tables. Each erases its table and
// refills it from the main database; a row that does not fit its table (a
// number out of range, a duplicate or dangling reference, a missing value)
// is skipped with one "Warning **" monitor entry and the rest still loads.
// Each returns false when the database could not be read (also reported on
// the monitor).
namespace TableLoaders {

// One bad row of `table`: "Warning **" with the table's name and `text`.
void warn(Station& station, const QString& table, const QString& text);
// Reads a whole number that `valid` accepts from a column. Anything else is
// warned about once, naming the table and the value, and the row is skipped.
bool readIndex(Station& station, const QString& table, const char* what, const QVariant& value,
               bool (*valid)(int), int* out);

bool GetAreaPresetNames(Station& station);
bool GetAreaPresetEvents(Station& station);
bool GetCustomCodeEvents(Station& station);
bool GetIndicatorChanges(Station& station);
// Also sets the sensor poll interval and SensorloggingTimer.
bool GetSensorstoLog(Station& station);
// The current preset of an area (0 before any report).
int GetPresetforArea(Station& station, int Area);

} // namespace TableLoaders
