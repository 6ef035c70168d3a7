#include "core/DatabaseMaintenance.h"

#include "core/Station.h"

DatabaseMaintenance::DatabaseMaintenance(Station& station) : m_station(station) {}

void DatabaseMaintenance::writeMissingTemplates() {}

bool DatabaseMaintenance::CompactAndRepairDatabases() {
    return true;
}
