#include "config/AreasAllowed.h"

#include "core/Database.h"
#include "core/SqlErrors.h"
#include "core/Station.h"

#include <QSqlDatabase>
#include <QSqlQuery>

bool AreasAllowed::store(int area, bool allowed, QString* error) {
    if (!SharedTables::validArea(area)) {
        *error = QStringLiteral("there is no area %1").arg(area);
        return false;
    }
    const QString name = db::uniqueConnectionName(QStringLiteral("rights"));
    // Opened for this one change; its check would read the whole file every time.
    if (!db::open(m_station.folder().rightsPath(), name, error, db::Check::None))
        return false;
    bool ok = false;
    {
        QSqlQuery q(QSqlDatabase::database(name, false));
        if (allowed)
            q.prepare(QStringLiteral("DELETE FROM DoNotSendArea WHERE Area = ?"));
        else
            q.prepare(QStringLiteral("INSERT INTO DoNotSendArea (Area) VALUES (?)"));
        q.addBindValue(area);
        ok = q.exec();
        if (!ok)
            *error = db::sqlErrorText(q.lastError());
    }
    db::close(name);
    if (ok)
        m_station.tables().DoNotSendAreas[area] = !allowed;
    return ok;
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
    if (!m_timer.isActive())
        return;
    m_timer.stop();
    emit finished();
}

void AreaSweep::tick() {
    // Each area gets its full second, measured on a clock that never jumps.
    if (m_elapsed() - m_recalledAt < kGapMs)
        return;
    if (m_next > kLastArea) {
        stop();
        return;
    }
    m_recalledAt = m_elapsed();
    m_recall(m_next++);
}
