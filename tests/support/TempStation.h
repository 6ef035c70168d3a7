#pragma once

#include "core/Station.h"

#include <QTemporaryDir>
#include <memory>

// A station on a fresh temporary data folder, removed afterwards.
class TempStation {
public:
    TempStation();
    ~TempStation();

    Station& station() { return *m_station; }
    Station* operator->() { return m_station.get(); }
    QString root() const { return m_dir.path(); }
    QString path(const QString& relative) const;

    // Writes the blank templates and runs the start-up maintenance, then opens
    // the main database: the state a station has when its main window loads.
    bool prepareDatabases();

    // Builds a new Station object on the same folder (a restart).
    void restart();

private:
    QTemporaryDir m_dir;
    std::unique_ptr<Station> m_station;
};
