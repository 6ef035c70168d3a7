/*
 * Stores changes to the areas the station may address and runs the timed sweep over them. A stored
 * change goes through the range check, the database and then the shared flag, and returns early at
 * the first failure. In the sweep, start() recalls the first area itself, tick() recalls the later
 * ones and ends through stop(), which emits finished().
 */
#include "config/AreasAllowed.h"

#include "core/Database.h"
#include "core/SqlErrors.h"
#include "core/Station.h"

#include <QSqlDatabase>
#include <QSqlQuery>

AreasAllowed::~AreasAllowed() {
    if (!m_connection.isEmpty())
        db::close(m_connection);
}

bool AreasAllowed::store(int area, bool allowed, QString* error) {
    if (!SharedTables::validArea(area)) {
        *error = QStringLiteral("there is no area %1").arg(area);
        return false;
    }
    if (m_connection.isEmpty()) {
        const QString name = db::uniqueConnectionName(QStringLiteral("rights"));
        // Opened for these changes only; its check would read the whole file.
        if (!db::open(m_station.folder().rightsPath(), name, error, db::Check::None))
            return false;
        // Kept only once the open succeeded, so a failed open is tried again by the next change.
        m_connection = name;
    }
    QSqlQuery q(QSqlDatabase::database(m_connection, false));
    if (allowed)
        q.prepare(QStringLiteral("DELETE FROM DoNotSendArea WHERE Area = ?"));
    else
        q.prepare(QStringLiteral("INSERT INTO DoNotSendArea (Area) VALUES (?)"));
    q.addBindValue(area);
    if (!q.exec()) {
        *error = db::sqlErrorText(q.lastError());
        return false;
    }
    m_station.tables().DoNotSendAreas[size_t(area)] = !allowed;
    return true;
}

AreaSweep::AreaSweep(Recall recall, QObject* parent) : QObject(parent), m_recall(std::move(recall)) {
    m_timer.setObjectName(QStringLiteral("AreaSweepTimer"));
    m_timer.setInterval(kTickMs);
    connect(&m_timer, &QTimer::timeout, this, &AreaSweep::tick);
    m_monotonic.start();
    m_elapsed = [this] { return m_monotonic.elapsed(); };
}

void AreaSweep::start() {
    m_timer.stop();
    m_next = kFirstArea;
    m_timer.start();
    m_recalledAt = m_elapsed();
    m_recall(m_next++);
}

void AreaSweep::stop() {
    // An idle sweep emits nothing, so finished() comes once per run.
    if (!m_timer.isActive())
        return;
    m_timer.stop();
    emit finished();
}

void AreaSweep::tick() {
    // Each area gets its full second, measured on a clock that never jumps.
    if (m_elapsed() - m_recalledAt < kGapMs)
        return;
    // Tested after the gap: when 255 has been recalled m_next is 256, and the last area still gets
    // its second.
    if (m_next > kLastArea) {
        stop();
        return;
    }
    m_recalledAt = m_elapsed();
    m_recall(m_next++);
}
