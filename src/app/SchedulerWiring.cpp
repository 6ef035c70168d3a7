/*
 * Creates the schedule engine and its windows and returns them together. Ticks come in through the
 * services' hooks, and the engine hands a macro's name to the run-time through runMacro. The hooks
 * hold plain pointers into the returned pair.
 */
#include "app/SchedulerWiring.h"

#include "controls/Lumaroth.h"
#include "controls/StationServices.h"
#include "macros/editor/MacroEditor.h"
#include "macros/runtime/MacroRuntime.h"
#include "scheduler/ScheduleEngine.h"
#include "scheduler/SchedulerWindows.h"
#include "scheduler/ShowSchedulesForm.h"

// These are defaulted here, where both classes are complete, because a unique_ptr needs the full
// type to delete what it owns and the header only declares the names.
SchedulerWiring::SchedulerWiring() = default;
SchedulerWiring::~SchedulerWiring() = default;
SchedulerWiring::SchedulerWiring(SchedulerWiring&&) noexcept = default;
SchedulerWiring& SchedulerWiring::operator=(SchedulerWiring&&) noexcept = default;

SchedulerWiring wireScheduler(Station& station, StationServices& services, Lumaroth& window,
                              MacroEditor* macroEditor) {
    SchedulerWiring w;
    w.engine = std::make_unique<ScheduleEngine>(station);
    ScheduleEngine* s = w.engine.get();
    s->runMacro = [rt = &services.runtime()](const QString& macro) { rt->RunMacro(macro); };
    services.RunDueSchedules = [s] { s->RunDueSchedules(); };
    services.checkforEvents = [s] { s->CheckforEventsTimer_Timer(); };
    // The windows take the engine by reference, so it is built first; as the later member of the
    // struct they are also destroyed first.
    w.windows = std::make_unique<SchedulerWindows>(station, *s);
    SchedulerWindows* windows = w.windows.get();
    // Without a macro editor the hook stays unset.
    if (macroEditor)
        windows->showMacroForm = [macroEditor](std::function<void()> closed) { macroEditor->showModal(std::move(closed)); };
    window.hooks.ShowSchedulesForm = [windows]() -> QWidget* { return windows->showSchedulesForm(); };
    return w;
}
