/*
 * Wires the core services together and fronts two things that may be absent: the main database
 * connection and the attached windows. The database is looked up by connection name in Qt's
 * registry, so openMainDb() must succeed before MainDb() is of use. The title calls are passed on
 * to the attached windows and do nothing without them.
 */
#include "core/Station.h"

#include "core/Database.h"
#include "core/LiteralText.h"
#include "core/WindowsSeam.h"

Station::Station(const QString& dataFolder, QObject* parent)
    : QObject(parent), m_folder(dataFolder), m_files(&m_reaper),
      m_mainConnection(db::uniqueConnectionName(QStringLiteral("MainDb"))) {
    // Not deleted twice: members are destroyed before the QObject base, and m_timers leaves the
    // child list then.
    m_timers.setParent(this);
    m_monitor.bind(&m_folder, &m_tables, &m_config, &m_clock);
    connect(&m_config, &ConfigFormSettings::releaserateChanged, this,
            [this](int ms) { m_timers.RS232outboxTimer.setInterval(ms); });
    // Each told once, on the event loop.
    connect(&m_reaper, &ProcessReaper::letGoOf, this,
            [this](const QString& what, const QString& path, const QString& mount) {
                AddDebug(QStringLiteral("%1 is held on %2: the process reading %3 did not end when killed, "
                                        "and is let go of")
                             .arg(what, literal::shownPath(mount), literal::shownPath(path)));
            });
    connect(&m_reaper, &ProcessReaper::recovered, this, [this](const QString& mount) {
        AddDebug(QStringLiteral("%1 answers again: every process it held has ended")
                     .arg(literal::shownPath(mount)));
    });
}

Station::~Station() {
    // Both steps run in the body, while every member is still alive; the windows go after the
    // database is closed.
    closeMainDb();
    m_windows.reset();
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
    // Without this close, mainDbOpen() would stay true and the next openMainDb() would report
    // success on the wrong file.
    closeMainDb();
    if (error)
        *error = QStringLiteral("the tables %1 are missing").arg(missing.join(QStringLiteral(", ")));
    return false;
}

void Station::closeMainDb() {
    // The destructor comes here even when nothing was opened, so an unregistered name is passed
    // over.
    if (QSqlDatabase::contains(m_mainConnection))
        db::close(m_mainConnection);
}

bool Station::mainDbOpen() const {
    // The false keeps Qt from opening a closed connection, which would make the question change
    // its own answer.
    return QSqlDatabase::contains(m_mainConnection) &&
           QSqlDatabase::database(m_mainConnection, false).isOpen();
}

QSqlDatabase Station::MainDb() const {
    return QSqlDatabase::database(m_mainConnection, false);
}

void Station::attachWindows(std::unique_ptr<WindowsSeam> windows) {
    m_windows = std::move(windows);
}

void Station::showTitleForm() {
    if (m_windows)
        m_windows->showTitle();
}

bool Station::hasTitleForm() const {
    return m_windows && m_windows->hasTitle();
}

void Station::releaseTitleForm() {
    if (m_windows)
        m_windows->releaseTitle();
}

void Station::setTitleProgress(const QString& text) {
    if (hasTitleForm())
        m_windows->setTitleProgress(text);
}

void Station::repaintTitleForm() {
    if (hasTitleForm())
        m_windows->repaintTitle();
}

Monitor::ReplayProgress Station::titleProgressBar() {
    if (!hasTitleForm())
        return {};
    // Looks at m_windows again on each call, as the windows may be replaced after the callback is
    // handed out. It captures this, so it must not outlive the station.
    return [this](int percent) {
        if (m_windows)
            m_windows->setTitleBar(percent);
    };
}
