#pragma once

class Station;

// Keeps the main and monitor-log databases sound at every start: blank
// templates, compaction, weekday backups and roll-back.
class DatabaseMaintenance {
public:
    explicit DatabaseMaintenance(Station& station);

    // Writes the blank templates (and the empty roll-call and rights
    // databases) that are missing from the data folder.
    void writeMissingTemplates();

    // Returns false when a database can be restored from nothing; the stop
    // message has then been shown and the station must end.
    bool CompactAndRepairDatabases();

private:
    Station& m_station;
};
