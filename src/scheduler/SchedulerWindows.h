#pragma once

#include <QPointer>
#include <functional>

class ScheduleEngine;
class ShowSchedulesForm;
class Station;

// The scheduler's windows, made on first use: the overview, which owns the
// schedule editor. Closing the overview ends it; the next use makes it anew.
class SchedulerWindows {
public:
    SchedulerWindows(Station& station, ScheduleEngine& engine);
    ~SchedulerWindows();

    // Shows the macro editor; `closed` runs once it has been closed.
    std::function<void(std::function<void()> closed)> showMacroForm;

    // The overview, made when it does not exist.
    ShowSchedulesForm* showSchedulesForm();
    // The overview while it exists, else nullptr.
    ShowSchedulesForm* existingShowSchedulesForm() const { return m_overview; }

private:
    Station& m_station;
    ScheduleEngine& m_engine;
    QPointer<ShowSchedulesForm> m_overview;
};
