#include "app/StationWindow.h"

#include "app/SignalRelay.h"
#include "controls/Lumaroth.h"
#include "controls/StationServices.h"
#include "core/Station.h"
#include "macros/editor/MacroCopy.h"

#include <QApplication>
#include <QPushButton>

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
    // The main window's hidden button that copies macros to another database; nothing shows it.
    auto* command2 = new QPushButton(QStringLiteral("Command2"), m_window.get());
    command2->setObjectName(QStringLiteral("Command2"));
    command2->hide();
    QObject::connect(command2, &QPushButton::clicked, m_window.get(), [this] { Command2_Click(m_station); });
    // SIGTERM and SIGINT shut down in the same order as closing the window.
    m_signals = std::make_unique<SignalRelay>([this](int) { m_window->requestClose(Lumaroth::SessionEnd); });
    if (!m_window->Form_Load())
        return false;
    m_window->show();
    return true;
}
