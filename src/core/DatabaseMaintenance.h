#pragma once

#include <QDate>
#include <QString>

class Station;

// Keeps the main and monitor-log databases sound at every start: blank
// templates, compaction, weekday backups and roll-back.
class DatabaseMaintenance {
public:
    explicit DatabaseMaintenance(Station& station);

    // Writes the blank templates (and the empty roll-call and rights
    // databases) that are missing from the data folder. An existing file is
    // never overwritten.
    void writeMissingTemplates();

    // Returns false when a database can be restored from nothing; the stop
    // message has then been shown and the station must end.
    bool CompactAndRepairDatabases();

    // The weekday text of backup names: fixed English "Sun" to "Sat", so that
    // writing and searching agree whatever the locale.
    static QString dayText(const QDate& date);

    // One of the two databases kept here, with the names and trace texts of
    // its run of the maintenance.
    struct Target;

private:
    bool maintain(const Target& target);
    bool compactAndSwap(const Target& target, const QString& day);
    bool rollBackMissing(const Target& target);
    void replaceDamaged(const Target& target);
    // The newest weekday backup that opens, searching yesterday first and
    // today's weekday name last; k is the number of days back (8 when none).
    QString findBackup(const Target& target, int* k, int* error) const;
    bool stop(const Target& target);

    Station& m_station;
};
