/*
 * Carries out the start-up steps on databases, folders and settings, each step a separate call.
 * openMainDatabase has to succeed before recordVersion and projectName, which query that
 * connection. readRightsDatabase leaves its outcome in the shared tables and in m_rightsProblem,
 * and warnIfRightsDatabaseUnavailable turns a failure into a monitor line, so it must come after
 * the read. A main database that does not open is told in a message box and by the return value,
 * while failed queries on it become monitor lines.
 */
#include "controls/StationStartup.h"

#include "controls/StationServices.h"
#include "core/Database.h"
#include "core/Packet.h"
#include "core/Station.h"
#include "core/Version.h"
#include "core/ui/WidgetMessageBox.h"

#include <QDir>
#include <QSqlError>
#include <QSqlQuery>

StationStartup::StationStartup(Station& station, StationServices& services)
    : m_station(station), m_services(services) {}

void StationStartup::addMonitor(const QString& origin, const QString& comments) {
    m_station.monitor().MonitorAdditem(origin, QString(), QString(),
                                       packet::dateTimeText(m_station.clock().now()), comments, QString(),
                                       QString(), QString(), QString());
}

bool StationStartup::openMainDatabase() {
    QString error;
    if (m_station.openMainDb(&error))
        return true;
    // The error's wording picks the message: "Database is locked" matches in any letter case and
    // is told as a file held by another user, while other errors are shown with their own text.
    const QString lower = error.toLower();
    if (lower.contains(QLatin1String("locked")) || lower.contains(QLatin1String("busy"))) {
        showMessage(QStringLiteral("The Microsoft Jet database engine cannot open the file ") +
                        m_station.PathtoDB() +
                        QStringLiteral(".  It is already opened exclusively by another user, or you need "
                                       "permission to view its data."),
                    QMessageBox::Critical);
    } else {
        showMessage(QStringLiteral("Lumaroth can not open its main database ") + m_station.PathtoDB() +
                        QStringLiteral(" (") + error + QStringLiteral("). Lumaroth will now close."),
                    QMessageBox::Critical);
    }
    return false;
}

// Starts from no blocks and no problem, so a repeated call forgets the earlier result. A failed
// open and a failed query end alike: the flag is set, the reason is kept and no area is blocked.
void StationStartup::readRightsDatabase() {
    SharedTables& tables = m_station.tables();
    tables.DoNotSendAreas.fill(false);
    tables.RightsDbUnavailable = false;
    m_rightsProblem.clear();
    const QString name = db::uniqueConnectionName(QStringLiteral("rights"));
    QString error;
    if (!db::open(m_station.folder().rightsPath(), name, &error)) {
        tables.RightsDbUnavailable = true;
        m_rightsProblem = error;
        return;
    }
    {
        // The inner block ends the query and the database handle before db::close, since Qt wants
        // neither left in use when a connection is removed. The `false` keeps database() from
        // trying to open the connection itself.
        QSqlQuery q(QSqlDatabase::database(name, false));
        if (q.exec(QStringLiteral("SELECT Area FROM DoNotSendArea"))) {
            while (q.next()) {
                bool ok = false;
                const int area = q.value(0).toInt(&ok);
                // Rows that are not a number or fail validArea are skipped, so only a checked
                // value is used as an index.
                if (ok && SharedTables::validArea(area))
                    tables.DoNotSendAreas[area] = true;
            }
        } else {
            tables.RightsDbUnavailable = true;
            m_rightsProblem = q.lastError().text();
        }
    }
    db::close(name);
}

void StationStartup::warnIfRightsDatabaseUnavailable() {
    // Without the rights database every area may be addressed: the operator
    // must learn that the blocks are lifted, not find out on the network.
    if (!m_station.tables().RightsDbUnavailable)
        return;
    addMonitor(QStringLiteral("Warning **"), QStringLiteral("The rights database ") +
                                                 QDir::toNativeSeparators(m_station.folder().rightsPath()) +
                                                 QStringLiteral(" could not be read (") + m_rightsProblem +
                                                 QStringLiteral("): no area is blocked"));
}

// mkpath also creates missing parent folders. The trace is written only when the folder was really
// made in this call and the caller asked for it.
void StationStartup::ensureFolder(const QString& name, bool traceCreation) {
    QDir root(m_station.folder().root());
    if (root.exists(name))
        return;
    if (root.mkpath(name) && traceCreation)
        m_station.AddDebug(QStringLiteral("Create \\") + name + QStringLiteral(" Folder"));
}

// The setting is read as text, with "0" as the fallback, so that the warning can quote what was
// entered. " 1 " and "1.0" both convert to 1 and open the window, "2" does nothing, and "yes"
// gives the warning.
void StationStartup::checkSmsSetting() {
    const QString raw = m_station.userSettings().text(QStringLiteral("EnableSMS"), QStringLiteral("0"));
    bool ok = false;
    const double value = raw.trimmed().toDouble(&ok);
    if (!ok) {
        m_station.monitor().MonitorAdditem(QStringLiteral("Warning **"), QString(), QString(),
                                           packet::dateTimeText(m_station.clock().now()),
                                           QStringLiteral("The setting EnableSMS is not a number (") + raw +
                                               QStringLiteral("): the SMS window stays closed"),
                                           QString(), QString(), QString(), QString());
        return;
    }
    // The hook is empty when the station has no SMS subsystem; the setting then has no effect.
    if (value == 1 && m_services.showSmsWindow)
        m_services.showSmsWindow();
}

// Adds a new row on every call, without looking for an earlier one of the same version. A failure
// is only reported, so the start-up goes on.
void StationStartup::recordVersion() {
    QSqlQuery q(m_station.MainDb());
    q.prepare(QStringLiteral("INSERT INTO VersionHistory (Version, Date) VALUES (:version, :date)"));
    q.bindValue(QStringLiteral(":version"), versionText());
    q.bindValue(QStringLiteral(":date"), packet::dateTimeText(m_station.clock().now()));
    if (!q.exec())
        addMonitor(QStringLiteral("ERROR ***"),
                   QStringLiteral("The version could not be recorded: ") + q.lastError().text());
}

// The row with the lowest ProjectName_ID wins when there are several. An empty table and a failed
// read both give nullopt, but only the failed read leaves a monitor line.
std::optional<QString> StationStartup::projectName() {
    QSqlQuery q(m_station.MainDb());
    if (!q.exec(QStringLiteral("SELECT ProjectName FROM ProjectName ORDER BY ProjectName_ID"))) {
        addMonitor(QStringLiteral("ERROR ***"),
                   QStringLiteral("The project name could not be read: ") + q.lastError().text());
        return std::nullopt;
    }
    if (q.next())
        return q.value(0).toString();
    return std::nullopt;
}
