#include "core/Station.h"

#include "core/Database.h"
#include "core/DebugForm.h"
#include "core/MonitorListViewForm.h"
#include "core/TitleForm.h"

Station::Station(const QString& dataFolder, QObject* parent)
    : QObject(parent), m_folder(dataFolder),
      m_mainConnection(db::uniqueConnectionName(QStringLiteral("MainDb"))) {
    m_timers.setParent(this);
    m_monitor.bind(&m_folder, &m_tables, &m_config, &m_clock);
    connect(&m_config, &ConfigFormSettings::releaserateChanged, this,
            [this](int ms) { m_timers.RS232outboxTimer.setInterval(ms); });
}

Station::~Station() {
    closeMainDb();
    delete m_titleForm.data();
    delete m_debugForm.data();
    delete m_monitorForm.data();
}

bool Station::openMainDb(QString* error) {
    if (mainDbOpen())
        return true;
    if (!db::open(PathtoDB(), m_mainConnection, error))
        return false;
    // An empty or foreign SQLite file opens and passes its check, but it is
    // not the station's database: every later read would fail on it.
    const QStringList missing = db::missingTables(MainDb(), db::mainDbTables());
    if (missing.isEmpty())
        return true;
    closeMainDb();
    if (error)
        *error = QStringLiteral("the tables %1 are missing").arg(missing.join(QStringLiteral(", ")));
    return false;
}

void Station::closeMainDb() {
    if (QSqlDatabase::contains(m_mainConnection))
        db::close(m_mainConnection);
}

bool Station::mainDbOpen() const {
    return QSqlDatabase::contains(m_mainConnection) &&
           QSqlDatabase::database(m_mainConnection, false).isOpen();
}

QSqlDatabase Station::MainDb() const {
    return QSqlDatabase::database(m_mainConnection, false);
}

TitleForm* Station::titleForm() {
    if (!m_titleForm)
        m_titleForm = new TitleForm;
    return m_titleForm;
}

void Station::releaseTitleForm() {
    if (m_titleForm) {
        m_titleForm->hide();
        m_titleForm->deleteLater();
        m_titleForm = nullptr;
    }
}

DebugForm* Station::debugForm() {
    if (!m_debugForm)
        m_debugForm = new DebugForm(m_debugLog);
    return m_debugForm;
}

MonitorListViewForm* Station::monitorListViewForm() {
    if (!m_monitorForm)
        m_monitorForm = new MonitorListViewForm(m_monitor, m_clock);
    return m_monitorForm;
}
