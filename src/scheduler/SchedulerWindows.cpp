/*
 * Keeps one schedules window alive between calls and passes its macro editor requests on to the
 * owner's handler.
 */
#include "scheduler/SchedulerWindows.h"

#include "scheduler/ShowSchedulesForm.h"

SchedulerWindows::SchedulerWindows(Station& station, ScheduleEngine& engine)
    : m_station(station), m_engine(engine) {}

SchedulerWindows::~SchedulerWindows() {
    // Made without a parent, so deleted here; the pointer is null once closing has deleted it.
    delete m_overview.data();
}

ShowSchedulesForm* SchedulerWindows::showSchedulesForm() {
    if (!m_overview) {
        m_overview = new ShowSchedulesForm(m_station, m_engine);
        m_overview->showMacroForm = [this](std::function<void()> closed) {
            if (showMacroForm)
                showMacroForm(std::move(closed));
            else if (closed)
                closed();
        };
    }
    return m_overview;
}
