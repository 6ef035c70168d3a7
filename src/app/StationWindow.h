#pragma once

#include <memory>

class Station;
class Lumaroth;

// Builds the main window and the services around one station.
class StationWindow {
public:
    explicit StationWindow(Station& station);
    ~StationWindow();

    // Loads the main window (its start-up sequence) and shows it.
    bool load();
    Lumaroth* window() const { return m_window.get(); }

private:
    Station& m_station;
    std::unique_ptr<Lumaroth> m_window;
};
