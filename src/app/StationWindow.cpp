#include "app/StationWindow.h"

#include "app/SignalRelay.h"
#include "controls/Lumaroth.h"
#include "controls/StationServices.h"
#include "core/Station.h"

#include <QApplication>

StationWindow::StationWindow(Station& station) : m_station(station) {}

StationWindow::~StationWindow() {
    m_signals.reset();
    m_window.reset();
    m_services.reset();
}

bool StationWindow::load() {
    m_services = std::make_unique<StationServices>(m_station);
    m_window = std::make_unique<Lumaroth>(m_station, *m_services);
    QObject::connect(m_window.get(), &Lumaroth::shutdownFinished, qApp, &QCoreApplication::exit);
    // SIGTERM and SIGINT shut down in the same order as closing the window.
    m_signals = std::make_unique<SignalRelay>([this](int) { m_window->requestClose(Lumaroth::SessionEnd); });
    if (!m_window->Form_Load())
        return false;
    m_window->show();
    return true;
}
