#pragma once

#include <memory>

class Lumaroth;
class MacroEditor;
class ScheduleEngine;
class SchedulerWindows;
class StationServices;
class Station;

// The schedule engine joined to the station: due macros go to the macro
// run-time, the main window's minute tick and start-up reach the engine, and
// the "Scheduler" command shows the overview, whose editor opens the macro
// editor for a new macro.
struct SchedulerWiring {
    std::unique_ptr<ScheduleEngine> engine;
    std::unique_ptr<SchedulerWindows> windows;
    SchedulerWiring();
    ~SchedulerWiring();
    SchedulerWiring(SchedulerWiring&&) noexcept;
    SchedulerWiring& operator=(SchedulerWiring&&) noexcept;
};

SchedulerWiring wireScheduler(Station& station, StationServices& services, Lumaroth& window,
                              MacroEditor* macroEditor);
