#include "controls/Lumaroth.h"

#include "controls/AboutForm.h"
#include "controls/AreaNameForm.h"
#include "controls/CustomCodeForm.h"
#include "controls/HelpForm.h"
#include "controls/PresetForm.h"
#include "controls/StationServices.h"
#include "core/Station.h"
#include "core/ui/CoreWindows.h"
#include "core/ui/MonitorListViewForm.h"
#include "core/ui/WidgetMessageBox.h"
#include "core/ui/WindowFit.h"
#include "macros/runtime/ThreadsForm.h"
#include "netlink/DirectControlForm.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMenu>

// The commands of the menus, the toolbar and the tray: each shows its window,
// the main window's own or one that a hook brings from another subsystem.

void Lumaroth::showWindow(QWidget* window, Owner owner, QWidget* opener) {
    if (!window)
        return;
    // The owner is settled at each showing, as the command that shows it says.
    if (owner == Owner::MainWindow && window->parentWidget() != this)
        window->setParent(this, window->windowFlags() | Qt::Window);
    else if (owner == Owner::None && window->parentWidget())
        window->setParent(nullptr, window->windowFlags() | Qt::Window);
    // Opened from here, it opens over this window, as a dialog would.
    WindowFit::showOver(window, opener ? opener : this);
}

void Lumaroth::showHooked(const std::function<QWidget*()>& hook, Owner owner) {
    if (hook)
        showWindow(hook(), owner);
}

void Lumaroth::reopenDirectControl(Owner owner) {
    // Unloaded first, so it always opens with its lists filled afresh.
    // Collected first: deleting one takes its own child windows (list popups) with it.
    QList<QPointer<DirectControlForm>> loaded;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* form = qobject_cast<DirectControlForm*>(w))
            loaded << form;
    }
    for (const QPointer<DirectControlForm>& form : loaded)
        delete form.data();
    showWindow(m_services.directControlForm(), owner);
}

void Lumaroth::Config_Click() {
    showHooked(hooks.ConfigForm, Owner::MainWindow);
}

void Lumaroth::Exit_Click() {
    if (m_station.config().DoNotAllowShutDown == 1) {
        showMessage(this, shutdownRefusal(), QMessageBox::Information);
        return;
    }
    // The program closes itself: no further refusal applies.
    requestClose(ProgramClose);
}

void Lumaroth::AreaName_Click() {
    AreaNameForm* form = m_services.areaNameForm();
    if (form->parentWidget() != this)
        form->setParent(this, form->windowFlags() | Qt::Dialog);
    form->exec();
}

void Lumaroth::LightLevel_Click() {
    // Its load fills the area and preset lists, which can take a while.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    showWindow(m_services.presetForm(), Owner::None);
    QApplication::restoreOverrideCursor();
}

void Lumaroth::Events_Click() {
    showHooked(hooks.EventsForm, Owner::MainWindow);
}

void Lumaroth::Scheduler_Click() {
    showHooked(hooks.ShowSchedulesForm, Owner::None);
}

void Lumaroth::email_Click() {
    showHooked(hooks.emailForm, Owner::MainWindow);
}

void Lumaroth::Captures_Click() {
    showWindow(m_services.customCodeForm(), Owner::MainWindow);
}

void Lumaroth::DDE2_Click() {
    m_dde2->trigger();
}

void Lumaroth::DDE_Click() {
    showHooked(hooks.DDEform, Owner::None);
}

void Lumaroth::Strandel_Click() {
    showHooked(hooks.StrandelLightBoxForm, Owner::MainWindow);
}

void Lumaroth::RollCall_Click() {
    showHooked(hooks.RollCallForm, Owner::None);
}

void Lumaroth::Macros_Click() {
    showHooked(hooks.MacroForm, Owner::MainWindow);
}

void Lumaroth::DirectControl_Click() {
    reopenDirectControl(Owner::MainWindow);
}

void Lumaroth::Plan_Click() {
    showHooked(hooks.PlanViewForm, Owner::None);
}

void Lumaroth::Monitor_Click() {
    showWindow(CoreWindows::of(m_station).monitorListViewForm(), Owner::None);
}

void Lumaroth::Sensor_Click() {
    showHooked(hooks.SensorForm, Owner::None);
}

void Lumaroth::MacrosRunning_Click() {
    showWindow(m_services.runtime().threadsForm(), Owner::None);
}

void Lumaroth::EneryUsage_Click() {
    showHooked(hooks.EnergyUsageForm, Owner::None);
}

void Lumaroth::About_Click() {
    AboutForm box(this);
    box.exec();
}

void Lumaroth::Contents_Click() {
    // As if the operator had pressed F1: the help opens once this command has ended.
    QMetaObject::invokeMethod(
        this, [this] { openHelp(); }, Qt::QueuedConnection);
}

HelpForm* Lumaroth::openHelp(QWidget* from) {
    if (!m_help)
        m_help = new HelpForm;
    // F1 in a window opens that window's page; Contents and the main window the contents.
    if (from && from != this && from != m_help)
        m_help->showPage(HelpForm::pageFor(from->objectName()));
    else if (from != m_help)
        m_help->showContents();
    // Over the window whose F1 asked for it.
    showWindow(m_help, Owner::None, from != m_help ? from : nullptr);
    return m_help;
}

bool Lumaroth::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const auto* key = static_cast<QKeyEvent*>(event);
        // The key reaches the window system's window before the widget that has
        // the focus: only a widget tells which station window it is in.
        auto* widget = qobject_cast<QWidget*>(watched);
        if (widget && key->key() == Qt::Key_F1 && key->modifiers() == Qt::NoModifier) {
            openHelp(widget->window());
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void Lumaroth::HideShow_Click() {
    // The caption is the one record of whether the window is hidden.
    if (m_hideShow->text() == QLatin1String("Hide Lumaroth")) {
        m_hideShow->setText(QStringLiteral("Show Lumaroth"));
        hide();
    } else {
        m_hideShow->setText(QStringLiteral("Hide Lumaroth"));
        showNormal();
    }
}

void Lumaroth::Toolbar1_ButtonClick(const QString& key) {
    // The toolbar's windows have no owner, and no hourglass.
    if (key == QLatin1String("Macros"))
        showHooked(hooks.MacroForm, Owner::None);
    else if (key == QLatin1String("LightLevels"))
        showWindow(m_services.presetForm(), Owner::None);
    else if (key == QLatin1String("Monitor"))
        showWindow(CoreWindows::of(m_station).monitorListViewForm(), Owner::None);
    else if (key == QLatin1String("Scheduler"))
        showHooked(hooks.ShowSchedulesForm, Owner::None);
    else if (key == QLatin1String("PlanView"))
        showHooked(hooks.PlanViewForm, Owner::None);
    else if (key == QLatin1String("DirectControl"))
        reopenDirectControl(Owner::None);
}

void Lumaroth::cSysTray1_MouseEvent() {
    m_getpopupmenutimer.start();
}

void Lumaroth::getpopupmenutimer_Timer() {
    m_getpopupmenutimer.stop();
    m_miniPanel->popup(QCursor::pos());
}
