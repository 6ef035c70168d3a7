/*
 * Takes the station through its start in a fixed order and turns each way the start can end into a
 * result: 0 for a requested stop, 1 for a refusal or failure, no value when the event loop should
 * run. The stop request is one process-wide flag that Main looks at between steps. The restart
 * helpers work apart from that sequence.
 */
#include "core/ProgramStart.h"

#include "core/DatabaseMaintenance.h"
#include "core/Log.h"
#include "core/MessageBox.h"
#include "core/SingleInstance.h"
#include "core/Station.h"
#include "core/Waiter.h"

#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>
#include <atomic>

namespace {

std::atomic<bool> g_stopRequested{false};
// An atomic built on a lock could deadlock if the signal interrupted the thread holding that lock,
// so a platform without a lock-free one does not compile.
static_assert(std::atomic<bool>::is_always_lock_free, "the stop flag is set from a signal handler");

} // namespace

ProgramStart::ProgramStart(Station& station) : m_station(station) {}

// Defined here, where SingleInstance is a complete type; the header only declares it, and the
// unique_ptr cannot delete an incomplete type.
ProgramStart::~ProgramStart() = default;

void ProgramStart::requestStop() {
    g_stopRequested.store(true);
}

bool ProgramStart::stopRequested() {
    return g_stopRequested.load();
}

void ProgramStart::clearStopRequest() {
    g_stopRequested.store(false);
}

bool ProgramStart::restartsItself(const QProcessEnvironment& environment) {
    return !startedByServiceManager(environment);
}

bool ProgramStart::startAgain(const QStringList& arguments) {
    const QString program = QCoreApplication::applicationFilePath();
    qint64 pid = 0;
    if (!QProcess::startDetached(program, arguments, QString(), &pid)) {
        qCWarning(lcDebug).noquote() << "Lumaroth could not start again:" << program;
        return false;
    }
    qCInfo(lcDebug).noquote() << "Lumaroth starts again as process" << pid;
    return true;
}

std::optional<int> ProgramStart::Main(const std::function<bool()>& loadMainWindow) {
    // Nothing has been opened before the main window loads, so a stop asked
    // for until then simply ends the process.
    const auto stopped = [this]() -> bool {
        if (!stopRequested())
            return false;
        m_station.releaseTitleForm();
        return true;
    };

    m_station.showTitleForm();
    Waiter::passBetweenStartSteps();
    if (stopped())
        return 0;

    if (!m_station.folder().ensureExists()) {
        m_station.releaseTitleForm();
        showMessage(
            QStringLiteral("Lumaroth can not create its data folder %1").arg(m_station.folder().root()),
            MessageBox::Critical);
        return 1;
    }

    // The folder must exist by now, since the lock is made for its root. A member holds the object
    // so that it outlives Main; a local would be destroyed on return, while the station still
    // runs.
    m_instance = std::make_unique<SingleInstance>(m_station.folder().root());
    switch (m_instance->tryAcquire()) {
    case SingleInstance::Acquired:
        break;
    case SingleInstance::AlreadyRunning:
        m_station.releaseTitleForm();
        showMessage(SingleInstance::refusalText(), MessageBox::Critical);
        return 1;
    case SingleInstance::FolderNotWritable:
        m_station.releaseTitleForm();
        showMessage(SingleInstance::notWritableText(m_station.folder().root()), MessageBox::Critical);
        return 1;
    }
    // Holding the one-copy lock, a lock beside the settings is a killed copy's leftover.
    m_station.userSettings().removeStaleLock();
    if (stopped())
        return 0;

    m_station.setTitleProgress(QStringLiteral("compacting lumaroth.db"));
    DatabaseMaintenance maintenance(m_station);
    // Must be handed over before CompactAndRepairDatabases runs. The function is empty unless
    // setBeforeBackup was called before Main.
    maintenance.setBeforeBackup(m_beforeBackup);
    maintenance.writeMissingTemplates();
    if (!maintenance.CompactAndRepairDatabases()) {
        m_station.releaseTitleForm();
        return 1;
    }
    if (stopped())
        return 0;

    m_station.setTitleProgress(QStringLiteral("Loading..."));
    Waiter::passBetweenStartSteps();

    if (!loadMainWindow()) {
        m_station.releaseTitleForm();
        return 1;
    }
    return std::nullopt;
}
