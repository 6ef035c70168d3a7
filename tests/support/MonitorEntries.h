#pragma once

#include "core/Monitor.h"
#include "core/MonitorEntry.h"

#include <QLatin1String>
#include <QList>

// The monitor's entries of one origin ("ERROR ***", "Warning **", "Outlook"),
// oldest first.
inline QList<MonitorEntry> entriesFrom(const Monitor& monitor, QLatin1String origin) {
    QList<MonitorEntry> out;
    for (const MonitorEntry& e : monitor.entries())
        if (e.Origin == origin)
            out << e;
    return out;
}
