#include "core/SchemaUpgrade.h"

#include "core/Station.h"

SchemaUpgrade::SchemaUpgrade(Station& station) : m_station(station) {}

void SchemaUpgrade::BringDatabaseUptoDate() {}
