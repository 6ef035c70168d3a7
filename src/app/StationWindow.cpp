#include "app/StationWindow.h"

#include "controls/Lumaroth.h"
#include "core/Station.h"

#include <QApplication>

StationWindow::StationWindow(Station& station) : m_station(station) {}

StationWindow::~StationWindow() = default;

bool StationWindow::load() {
    m_window = std::make_unique<Lumaroth>(m_station);
    if (!m_window->Form_Load())
        return false;
    m_window->show();
    QApplication::setQuitOnLastWindowClosed(true);
    return true;
}
