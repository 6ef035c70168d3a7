#include "app/StationWindow.h"

#include "app/ConfigWiring.h"
#include "app/ControlsWiring.h"
#include "app/DevicesWiring.h"
#include "app/ExternalLinksWiring.h"
#include "app/MacroEditorWiring.h"
#include "app/PlanViewWiring.h"
#include "app/SchedulerWiring.h"
#include "config/Configuration.h"
#include "controls/Lumaroth.h"
#include "controls/StationServices.h"
#include "core/MessageBox.h"
#include "core/ProgramStart.h"
#include "core/Station.h"
#include "core/ui/WindowFit.h"
#include "devices/Devices.h"
#include "links/ExternalLinks.h"
#include "macros/editor/AreaPresetMacros.h"
#include "macros/editor/MacroCopy.h"
#include "macros/editor/MacroEditor.h"
#include "planview/PlanView.h"
#include "planview/PlanViewForm.h"
#include "scheduler/ScheduleEngine.h"
#include "scheduler/SchedulerWindows.h"
#include "scheduler/ShowSchedulesForm.h"

#include <QApplication>
#include <QPushButton>
#include <QThread>
#include <QTimer>

StationWindow::StationWindow(Station& station)
    : m_station(station), m_windowFit(std::make_unique<WindowFit>()) {}

StationWindow::~StationWindow() {
    // The subsystems beside the main window go first: they hold on to the
    // services and the window, never the other way round.
    m_schedulerWindows.reset();
    m_planView.reset();
    m_macroEditor.reset();
    if (m_services) {
        m_services->emailthis = {};
        m_services->endMail = {};
        m_services->dropMailAskedBy = {};
        m_services->takeMailRefused = {};
    }
    m_devices.reset();
    m_externalLinks.reset();
    m_configuration.reset();
    m_window.reset();
    m_services.reset();
    m_scheduler.reset();
}

bool StationWindow::load() {
    m_services = std::make_unique<StationServices>(m_station);
    m_window = std::make_unique<Lumaroth>(m_station, *m_services);
    wireControls(*m_services, *m_window);
    m_services->GenerateAreaPresetMacros = [this] { ::GenerateAreaPresetMacros(m_station.MainDb()); };
    m_externalLinks = wireExternalLinks(m_station, *m_services, *m_window);
    m_devices = wireDevices(m_station, *m_services, &m_externalLinks->mail(), *m_window);
    QObject::connect(m_window.get(), &Lumaroth::shutdownFinished, qApp, &QCoreApplication::exit);
    // The main window's hidden button that copies macros to another database; nothing shows it.
    auto* command2 = new QPushButton(QStringLiteral("Command2"), m_window.get());
    command2->setObjectName(QStringLiteral("Command2"));
    command2->hide();
    QObject::connect(command2, &QPushButton::clicked, m_window.get(), [this] { Command2_Click(m_station); });
    m_planView = wirePlanView(m_station, *m_services);
    m_window->hooks.PlanViewForm = [p = m_planView.get()]() -> QWidget* { return p->planViewForm(); };
    m_configuration = wireConfiguration(m_station, m_services->decoder().ddeStatusItems(), *m_window);
    wireDevicesToConfiguration(*m_configuration, *m_devices, m_window.get());
    wireExternalLinksToConfiguration(*m_configuration, *m_externalLinks);
    m_window->SetPermissions = [this] { m_configuration->SetPermissions(); };
    m_macroEditor = wireMacroEditor(m_station, *m_services, *m_configuration, *m_window);
    SchedulerWiring scheduler = wireScheduler(m_station, *m_services, *m_window, m_macroEditor.get());
    m_scheduler = std::move(scheduler.engine);
    m_schedulerWindows = std::move(scheduler.windows);
    if (!m_window->Form_Load())
        return false;
    m_up = true;
    if (ProgramStart::stopRequested()) {
        m_station.releaseTitleForm();
        queueShutdown(false);
        return true;
    }
    m_externalLinks->loadBookingLink();
    m_window->show();
    return true;
}

int StationWindow::exec() {
    // Anything running at a deeper level runs in a loop nested in this one.
    m_station.waiter().setMainLoopLevel(QThread::currentThread()->loopLevel() + 1);
    return QApplication::exec();
}

void StationWindow::stop() {
    ProgramStart::requestStop();
    setNobodyToAnswer(true);
    closeOpenMessages();
    // A stop during the shutdown: it is already running its course, its own
    // waits included, and nothing runs a second one.
    if (!m_window || m_window->shutdownStarted())
        return;
    // The code below each nested loop comes back at once, sees the stop and
    // goes no further; during the start-up the sequence stops after its step.
    m_window->endNestedLoops();
    if (m_up)
        queueShutdown(true);
}

void StationWindow::queueShutdown(bool windowShown) {
    if (m_shutdownQueued)
        return;
    m_shutdownQueued = true;
    // Queued, so the handler that was running (perhaps inside the box just
    // closed) ends before the shutdown begins; the shutdown itself waits
    // until no loop is nested in the station's own.
    Lumaroth* window = m_window.get();
    QTimer::singleShot(0, window, [window, windowShown] {
        if (windowShown)
            window->requestClose(Lumaroth::SessionEnd);
        else
            // A window that was never shown has no position worth saving.
            window->unloadAtTopLevel();
    });
}
