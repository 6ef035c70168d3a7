#pragma once

#include <memory>

class Station;
class StationServices;
class Lumaroth;
class Configuration;
class ScheduleEngine;
class MacroEditor;
class PlanView;
class MailSystem;
class Sensors;
struct DeviceWindows;
class InteropLinks;
class SchedulerWindows;
class SmsAndBookingLinks;

// Builds the services and the main window around one station.
class StationWindow {
public:
    explicit StationWindow(Station& station);
    ~StationWindow();

    // Loads the main window (its start-up sequence) and shows it. When a stop
    // was asked for during the start-up, the window is not shown and the
    // ordered shutdown follows on the event loop.
    bool load();

    // A stop request (SIGTERM, SIGINT): no box waits for an answer any more, an
    // open one is closed with its default answer, and the shutdown follows as
    // soon as the work in progress ends. During the start-up the sequence
    // itself stops after its current step.
    void stop();

    Lumaroth* window() const { return m_window.get(); }
    StationServices* services() const { return m_services.get(); }
    Configuration* configuration() const { return m_configuration.get(); }
    ScheduleEngine* scheduler() const { return m_scheduler.get(); }
    MacroEditor* macroEditor() const { return m_macroEditor.get(); }
    PlanView* planView() const { return m_planView.get(); }
    MailSystem* mail() const { return m_mail.get(); }
    Sensors* sensors() const { return m_sensors.get(); }
    InteropLinks* interop() const { return m_interop.get(); }
    SchedulerWindows* schedulerWindows() const { return m_schedulerWindows.get(); }
    SmsAndBookingLinks* links() const { return m_links.get(); }

private:
    void queueShutdown(bool windowShown);

    Station& m_station;
    std::unique_ptr<StationServices> m_services;
    std::unique_ptr<Lumaroth> m_window;
    bool m_up = false;
    bool m_shutdownQueued = false;
    std::unique_ptr<Configuration> m_configuration;
    std::unique_ptr<ScheduleEngine> m_scheduler;
    std::unique_ptr<MacroEditor> m_macroEditor;
    std::unique_ptr<PlanView> m_planView;
    std::unique_ptr<MailSystem> m_mail;
    std::unique_ptr<Sensors> m_sensors;
    std::unique_ptr<DeviceWindows> m_devices;
    std::unique_ptr<InteropLinks> m_interop;
    std::unique_ptr<SchedulerWindows> m_schedulerWindows;
    std::unique_ptr<SmsAndBookingLinks> m_links;
};
