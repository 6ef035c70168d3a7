#pragma once

#include <memory>

class Station;
class StationServices;
class Lumaroth;
class SignalRelay;

// Builds the services and the main window around one station.
class StationWindow {
public:
    explicit StationWindow(Station& station);
    ~StationWindow();

    // Loads the main window (its start-up sequence) and shows it.
    bool load();
    Lumaroth* window() const { return m_window.get(); }
    StationServices* services() const { return m_services.get(); }

private:
    Station& m_station;
    std::unique_ptr<StationServices> m_services;
    std::unique_ptr<Lumaroth> m_window;
    std::unique_ptr<SignalRelay> m_signals;
};
