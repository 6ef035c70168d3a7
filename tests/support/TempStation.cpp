#include "support/TempStation.h"

#include "core/DatabaseMaintenance.h"
#include "core/SchemaUpgrade.h"

#include <QDir>

TempStation::TempStation() : m_station(std::make_unique<Station>(m_dir.path())) {}

TempStation::~TempStation() {
    m_station.reset();
}

QString TempStation::path(const QString& relative) const {
    return QDir(m_dir.path()).filePath(relative);
}

bool TempStation::prepareDatabases() {
    DatabaseMaintenance maintenance(*m_station);
    maintenance.writeMissingTemplates();
    if (!maintenance.CompactAndRepairDatabases())
        return false;
    if (!m_station->openMainDb())
        return false;
    SchemaUpgrade(*m_station).BringDatabaseUptoDate();
    return true;
}

void TempStation::restart() {
    m_station.reset();
    m_station = std::make_unique<Station>(m_dir.path());
}
