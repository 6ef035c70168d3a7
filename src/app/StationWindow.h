#pragma once

#include <memory>

class Station;
class StationServices;
class Lumaroth;
class Configuration;
class ScheduleEngine;
class MacroEditor;
class PlanView;
class Devices;
class ExternalLinks;
class SchedulerWindows;
class WindowFit;

// Builds the services and the main window around one station.
class StationWindow {
public:
    explicit StationWindow(Station& station);
    ~StationWindow();

    // Loads the main window (its start-up sequence) and shows it. When a stop
    // was asked for during the start-up, the window is not shown and the
    // ordered shutdown follows on the event loop.
    bool load();

    // Runs the station's event loop until the shutdown has ended; returns the
    // exit code. A loop running inside it is a nested one.
    int exec();

    // A stop request (SIGTERM, SIGINT, SIGHUP): no box waits for an answer
    // any more, an open one is closed with its default answer, every other
    // loop nested in the station's own ends (waits, dialogs, a script stops,
    // a drag ends), and the
    // shutdown follows once they have unwound, at the top level. During the
    // start-up the sequence itself stops after its current step. A stop
    // during the shutdown changes nothing of it.
    void stop();

    Lumaroth* window() const { return m_window.get(); }
    StationServices* services() const { return m_services.get(); }
    Configuration* configuration() const { return m_configuration.get(); }
    ScheduleEngine* scheduler() const { return m_scheduler.get(); }
    MacroEditor* macroEditor() const { return m_macroEditor.get(); }
    PlanView* planView() const { return m_planView.get(); }
    Devices* devices() const { return m_devices.get(); }
    ExternalLinks* externalLinks() const { return m_externalLinks.get(); }
    SchedulerWindows* schedulerWindows() const { return m_schedulerWindows.get(); }
    // What keeps the station's windows on the screen.
    const WindowFit& windowFit() const { return *m_windowFit; }

private:
    void queueShutdown(bool windowShown);

    Station& m_station;
    // Keeps every window it opens on the screen, from the first to the last.
    std::unique_ptr<WindowFit> m_windowFit;
    std::unique_ptr<StationServices> m_services;
    std::unique_ptr<Lumaroth> m_window;
    bool m_up = false;
    bool m_shutdownQueued = false;
    std::unique_ptr<Configuration> m_configuration;
    std::unique_ptr<ScheduleEngine> m_scheduler;
    std::unique_ptr<MacroEditor> m_macroEditor;
    std::unique_ptr<PlanView> m_planView;
    std::unique_ptr<ExternalLinks> m_externalLinks;
    std::unique_ptr<Devices> m_devices;
    std::unique_ptr<SchedulerWindows> m_schedulerWindows;
};
