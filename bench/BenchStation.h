#pragma once

// A station for a benchmark: its main database brought up in the station's
// data folder as a start-up does (templates, compaction, open, schema).

#include "core/DatabaseMaintenance.h"
#include "core/SchemaUpgrade.h"
#include "core/Station.h"
#include "planview/PlanPicture.h"

#include <QDir>
#include <QTemporaryDir>
#include <benchmark/benchmark.h>

inline bool openBenchMainDb(Station& station) {
    DatabaseMaintenance maintenance(station);
    maintenance.writeMissingTemplates();
    if (!maintenance.CompactAndRepairDatabases() || !station.openMainDb())
        return false;
    SchemaUpgrade(station).BringDatabaseUptoDate();
    return true;
}

// The station's folder of plan drawings, made if missing.
inline QString benchDrawingsFolder(const QString& stationFolder) {
    const QString drawings = planpicture::drawingsFolder(stationFolder);
    QDir().mkpath(drawings);
    return drawings;
}

// A plan bench's station in a folder of its own: its main database brought
// up and its drawings folder made.
struct PlanBenchStation {
    QTemporaryDir dir;
    Station station{dir.path()};
    QString drawings;

    // False, with the benchmark skipped, when the database did not come up.
    bool open(benchmark::State& state) {
        if (!openBenchMainDb(station)) {
            state.SkipWithError("the main database did not open");
            return false;
        }
        drawings = benchDrawingsFolder(dir.path());
        return true;
    }
};
