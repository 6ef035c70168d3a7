#include "support/TempStation.h"

#include "core/DatabaseMaintenance.h"
#include "core/MessageBox.h"
#include "core/ProgramStart.h"
#include "core/SchemaUpgrade.h"
#include "core/ui/CoreWindows.h"

#include <QCoreApplication>
#include <QDir>
#include <QSqlQuery>
#include <QEventLoop>
#include <QTimer>

namespace {

// True once QCoreApplication::exit has been called outside the application's
// own loop: a new event loop then ends before it begins.
bool applicationHasEnded() {
    QEventLoop probe;
    QTimer::singleShot(0, &probe, [&probe] { probe.exit(0); });
    return probe.exec() == -1;
}

} // namespace

void clearEarlierStop() {
    ProgramStart::clearStopRequest();
    setNobodyToAnswer(false);
    if (!applicationHasEnded())
        return;
    // Only the application's own loop forgets its end, when it starts and
    // when it returns.
    QTimer::singleShot(0, qApp, [] { QCoreApplication::exit(0); });
    QCoreApplication::exec();
}

TempStation::TempStation() : m_station(std::make_unique<Station>(m_dir.path())) {
    // With its windows, as the process entry builds it: a start shows its title window.
    CoreWindows::of(*m_station);
    clearEarlierStop();
}

CoreWindows& TempStation::windows() {
    return CoreWindows::of(*m_station);
}

TempStation::~TempStation() {
    m_station.reset();
    clearEarlierStop();
}

QString TempStation::path(const QString& relative) const {
    return QDir(m_dir.path()).filePath(relative);
}

bool TempStation::prepareDatabases() {
    DatabaseMaintenance maintenance(*m_station);
    maintenance.writeMissingTemplates();
    if (!maintenance.CompactAndRepairDatabases())
        return false;
    if (!m_station->openMainDb())
        return false;
    SchemaUpgrade(*m_station).BringDatabaseUptoDate();
    return true;
}

bool TempStation::prepareDatabasesOnPort(const QString& port) {
    if (!prepareDatabases())
        return false;
    QSqlQuery q(m_station->MainDb());
    q.prepare(QStringLiteral("UPDATE Comms SET comport = ?, useTCP = 0"));
    q.addBindValue(port);
    return q.exec() && q.numRowsAffected() == 1;
}

void TempStation::restart() {
    m_station.reset();
    clearEarlierStop();
    m_station = std::make_unique<Station>(m_dir.path());
    CoreWindows::of(*m_station);
}
