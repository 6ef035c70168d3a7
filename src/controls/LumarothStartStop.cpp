#include "controls/Lumaroth.h"

#include "controls/StationServices.h"
#include "controls/StationShutdown.h"
#include "controls/StationStartup.h"
#include "core/Packet.h"
#include "core/ProgramStart.h"
#include "core/SchemaUpgrade.h"
#include "core/Station.h"
#include "core/TableLoaders.h"
#include "core/Version.h"
#include "core/Waiter.h"
#include "core/ui/TitleForm.h"
#include "core/ui/WidgetMessageBox.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QDrag>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSystemTrayIcon>

// The station's start-up (the window's load) and its shutdown (the window's unload).

QString Lumaroth::shutdownRefusal() {
    return QStringLiteral("Lumaroth has been configured NOT to shutdown. You may minimise Lumaroth only");
}

void Lumaroth::setProgress(const QString& text) {
    m_station.setTitleProgress(text);
    Waiter::passBetweenStartSteps();
}

bool Lumaroth::Form_Load() {
    Waiter& waiter = m_station.waiter();
    // A stop asked for (SIGTERM) ends the start-up after the step in progress;
    // the caller then runs the shutdown.
    const auto stopped = [] { return ProgramStart::stopRequested(); };

    StationStartup steps(m_station, m_services);

    // The hooks are filled by now; the permissions apply on top of them.
    updateHookedCommands();

    // The main database stays open for the whole run.
    if (!steps.openMainDatabase())
        return false;
    SchemaUpgrade(m_station).BringDatabaseUptoDate();
    steps.readRightsDatabase();
    prepareScriptEngine();
    m_station.repaintTitleForm();
    Waiter::passBetweenStartSteps();

    m_versionlabel->setText(versionText());
    m_station.tables().resetChannelLevels();
    Waiter::passBetweenStartSteps();

    // The configuration's settings become the live settings from here on.
    ConfigFormSettings& config = m_station.config();
    config.load(m_station);
    if (stopped())
        return true;
    setProgress(QStringLiteral("Loading...MonitorLog (") + config.LoadFromMonitorLog +
                QStringLiteral(" max rec)"));
    m_station.monitor().LoadMonitorHistory(m_station.titleProgressBar());
    m_station.monitor().MonitorAdditem(
        QStringLiteral("Start"), QString(), QString(), packet::dateTimeText(m_station.clock().now()),
        QStringLiteral("Lumaroth has started"), QString(), QString(), QString(), QString());
    steps.warnIfRightsDatabaseUnavailable();

    if (stopped())
        return true;
    setProgress(QStringLiteral("Loading...Comms"));
    waiter.Waitfor(20);
    GetCommsMethod();
    m_services.server().PrimaryServerConnected = true;

    if (stopped())
        return true;
    setProgress(QStringLiteral("Loading...Cuerunner"));
    waiter.Waitfor(20);
    m_services.runtime().RunMacro(QStringLiteral("startup"));

    if (stopped())
        return true;
    setProgress(QStringLiteral("Loading...Area and Preset Names"));
    waiter.Waitfor(20);
    TableLoaders::GetAreaPresetNames(m_station);
    Waiter::passBetweenStartSteps();

    if (stopped())
        return true;
    setProgress(QStringLiteral("Loading...Permissions"));
    waiter.Waitfor(20);
    if (SetPermissions) {
        SetPermissions();
    } else {
        setButtonCount(config.buttonversion);
        setCanEditButtons(config.editbuttons == 1);
    }

    if (m_services.net().serverMode())
        m_services.server().sendStatusRequest();

    if (stopped())
        return true;
    setProgress(QStringLiteral("Loading...Button Labels"));
    waiter.Waitfor(20);
    GetButtonLabels();

    if (stopped())
        return true;
    setProgress(QStringLiteral("Loading...Button Changes"));
    waiter.Waitfor(20);
    GetButtonChanges();

    if (stopped())
        return true;
    setProgress(QStringLiteral("Loading...Indicator Changes"));
    waiter.Waitfor(20);
    TableLoaders::GetIndicatorChanges(m_station);
    if (m_services.RunDueSchedules)
        m_services.RunDueSchedules();

    if (stopped())
        return true;
    setProgress(QStringLiteral("Loading...Sensor Log"));
    waiter.Waitfor(20);
    TableLoaders::GetSensorstoLog(m_station);

    if (stopped())
        return true;
    setProgress(QStringLiteral("Loading...Area/Preset Events"));
    waiter.Waitfor(20);
    TableLoaders::GetAreaPresetEvents(m_station);

    if (stopped())
        return true;
    setProgress(QStringLiteral("Loading...Custom Code Events"));
    waiter.Waitfor(20);
    TableLoaders::GetCustomCodeEvents(m_station);

    if (stopped())
        return true;
    steps.ensureFolder(QStringLiteral("Planview Drawings"), true);
    m_station.releaseTitleForm();

    if (m_services.registerReminders)
        m_services.registerReminders();
    m_station.timers().CheckforPCNodeTimer.start();
    steps.checkSmsSetting();
    steps.recordVersion();
    steps.ensureFolder(QStringLiteral("DCache"), false);
    m_startTime = m_station.clock().now();

    m_services.watchdog().startRefresh(config.WatchDog == 1);
    if (const std::optional<QString> name = steps.projectName())
        setWindowTitle(QStringLiteral("Lumaroth - ") + *name);
    m_services.watchdog().startPulses();
    m_tray->show();
    return true;
}

void Lumaroth::GetCommsMethod() {
    CommsSetup& setup = m_services.net().commsSetup();
    setup.StationIdentity = StationIdentity;
    m_services.net().GetCommsMethod();
}

QString Lumaroth::upTimeText(qint64 seconds) {
    return StationShutdown::upTimeText(seconds);
}

void Lumaroth::requestClose(int unloadMode) {
    if (m_shuttingDown || m_unloadPending)
        return;
    if (Form_QueryUnload(unloadMode))
        unloadAtTopLevel();
}

void Lumaroth::unloadAtTopLevel() {
    if (m_shuttingDown)
        return;
    if (m_station.waiter().atTopLevel()) {
        m_unloadPending = false;
        m_unloadTimer.stop();
        Form_Unload();
        return;
    }
    m_unloadPending = true;
    ProgramStart::requestStop();
    // Nobody is asked anything more: a box raised by the code below a loop as
    // it unwinds gives its default answer at once.
    setNobodyToAnswer(true);
    // Again on every look: a loop may have begun since (a dialog opened by
    // the code that a closed box returned to).
    endNestedLoops();
    m_unloadTimer.start();
}

void Lumaroth::endNestedLoops() {
    stopScripts();
    m_station.waiter().endWaits();
    closeOpenMessages();
    // Popup menus and drags run loops of their own.
    for (int i = 0; i < 8; ++i) {
        QWidget* popup = QApplication::activePopupWidget();
        if (!popup)
            break;
        popup->close();
    }
    QDrag::cancel();
    // A dialog in exec (a static file or colour dialog too) is modal; one
    // only shown modal is closed by the shutdown anyway, so it goes now as well.
    QList<QPointer<QDialog>> dialogs;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible() && dialog->isModal())
            dialogs << dialog;
    }
    // Each answer runs the dialog's own handlers, which may close others.
    for (const QPointer<QDialog>& dialog : dialogs) {
        if (!dialog || !dialog->isVisible())
            continue;
        auto* box = qobject_cast<QMessageBox*>(dialog.data());
        if (QPushButton* byDefault = box ? box->defaultButton() : nullptr)
            byDefault->click();
        else
            dialog->reject();
    }
}

void Lumaroth::closeEvent(QCloseEvent* event) {
    if (m_closeAllowed) {
        event->accept();
        return;
    }
    // The shutdown runs its own waits; the window closes at its end.
    event->ignore();
    requestClose(event->spontaneous() ? UserClose : ProgramClose);
}

bool Lumaroth::Form_QueryUnload(int unloadMode) {
    const bool forcedByTheSystem =
        unloadMode == ProgramClose || unloadMode == SessionEnd || unloadMode == TaskManager;
    if (!SystemShutdown && m_station.config().DoNotAllowShutDown == 1 && !forcedByTheSystem) {
        showMessage(this, shutdownRefusal(), QMessageBox::Information);
        return false;
    }
    savePlacement();
    return true;
}

void Lumaroth::Form_Unload() {
    if (m_shuttingDown)
        return;
    m_shuttingDown = true;
    stopScripts();
    // The shutdown's own waits wait as long as they say: the goodbye and what
    // the outbox still holds go out during the first of them. A stop during
    // them runs no second shutdown (m_shuttingDown).
    m_station.waiter().waitAgain();
    StationShutdown steps(m_station, m_services);

    // The shutdown adds no turn of the event loop of its own between its steps:
    // the waits of its steps (the goodbye sent, the links closed) are all the
    // loop gets, and the cursor and caption show from the first of them.
    QApplication::setOverrideCursor(Qt::WaitCursor);
    setWindowTitle(QStringLiteral("--- please wait, closing ---"));

    steps.announce(m_startTime);
    steps.closeLinks();
    m_tray->hide();

    steps.endMacrosAndCloseDatabases();
    QApplication::restoreOverrideCursor();
    m_closeAllowed = true;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        if (w != this)
            w->close();
    }
    close();
    emit shutdownFinished(0);
}
