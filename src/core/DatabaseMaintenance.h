#pragma once

#include <QDate>
#include <QString>
#include <functional>

class QSqlDatabase;

class Station;

// Keeps the main and monitor-log databases sound at every start: blank
// templates, compaction, weekday backups and roll-back.
class DatabaseMaintenance {
public:
    explicit DatabaseMaintenance(Station& station);

    // Writes the blank templates and the empty roll-call template that are
    // missing from the data folder, and the empty rights database on the
    // folder's first start only. An existing file is never overwritten.
    void writeMissingTemplates();

    // Returns false when a database can be restored from nothing; the stop
    // message has then been shown and the station must end.
    bool CompactAndRepairDatabases();

    // Work on the main database just before it is compacted and its weekday
    // backup taken, on the compaction's own connection: what it changes is
    // all the backup ever holds of it.
    using BeforeBackup = std::function<void(const QSqlDatabase& database)>;
    void setBeforeBackup(BeforeBackup prepare) { m_beforeBackup = std::move(prepare); }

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
    // Puts a backup or the template in the place of a damaged database, once
    // a copy of it is kept (`keptBefore` when one was taken already).
    void replaceDamaged(const Target& target, const QString& keptBefore);
    // The weekday backup that opens and holds the newest data (by the time
    // its data was last changed, today's included; on equal times yesterday's
    // first and today's name last); k is the number of days back (8 when none).
    QString findBackup(const Target& target, int* k, int* error) const;
    // Copies a database and its logs into the damaged folder; returns where
    // the copy went (relative to the data folder), empty on failure.
    QString keepAside(const Target& target, int* error);
    // Traces where a damaged file was kept, leaving the newest few kept.
    void keptAside(const Target& target, const QString& aside);
    // Removes a copy that keepAside made, once its file has proved sound.
    void discardAside(const QString& aside) const;
    void pruneDamaged(const QString& stem) const;
    bool stop(const Target& target);

    // Damaged files kept of each database, the newest first.
    static constexpr int kDamagedKept = 5;

    Station& m_station;
    BeforeBackup m_beforeBackup;
};
