#include "core/SchemaUpgrade.h"

#include "core/Database.h"
#include "core/Log.h"
#include "core/MessageBox.h"
#include "core/SqlErrors.h"
#include "core/Station.h"

#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <QSet>
#include <QVariant>

#include <functional>

namespace {

bool isLocked(const QSqlError& e) {
    // SQLITE_BUSY and SQLITE_LOCKED: another connection holds the database.
    const QString code = e.nativeErrorCode();
    if (code == QLatin1String("5") || code == QLatin1String("6"))
        return true;
    const QString text = e.text();
    return text.contains(QLatin1String("database is locked"), Qt::CaseInsensitive) ||
           text.contains(QLatin1String("database table is locked"), Qt::CaseInsensitive) ||
           text.contains(QLatin1String("busy"), Qt::CaseInsensitive);
}

// The work of one step. The first failure is kept and every later call
// does nothing, so a step reads as a straight list of checks and changes.
class Upgrade {
public:
    explicit Upgrade(QSqlDatabase& db) : m_db(db) {}

    bool failed() const { return m_failed; }
    const QSqlError& error() const { return m_error; }

    bool exec(const QString& sql) {
        if (m_failed)
            return false;
        QSqlQuery q(m_db);
        if (!q.exec(sql))
            return fail(q.lastError());
        return true;
    }

    bool execBound(const QString& sql, const QVariantList& values) {
        if (m_failed)
            return false;
        QSqlQuery q(m_db);
        q.prepare(sql);
        for (const QVariant& v : values)
            q.addBindValue(v);
        if (!q.exec())
            return fail(q.lastError());
        return true;
    }

    // The rows of a query of our own, each as its list of values.
    QList<QVariantList> rows(const QString& sql, int columns) {
        QList<QVariantList> result;
        if (m_failed)
            return result;
        QSqlQuery q(m_db);
        if (!q.exec(sql)) {
            fail(q.lastError());
            return result;
        }
        while (q.next()) {
            QVariantList row;
            for (int c = 0; c < columns; ++c)
                row.append(q.value(c));
            result.append(row);
        }
        return result;
    }

    bool objectExists(const char* type, const QString& name) {
        return ask(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = ? AND name = ? COLLATE NOCASE"),
                   {QString::fromLatin1(type), name});
    }
    bool tableExists(const QString& table) { return objectExists("table", table); }
    bool columnExists(const QString& table, const QString& column) {
        return ask(QStringLiteral("SELECT 1 FROM pragma_table_info(?) WHERE name = ? COLLATE NOCASE"),
                   {table, column});
    }

    // Adds a field to a template table when it lacks it. A missing template
    // table is left alone: only the blank template creates those.
    void addColumn(const QString& table, const QString& column, const QString& type) {
        if (!tableExists(table)) {
            if (!m_failed)
                qCWarning(lcDebug).noquote()
                    << "schema upgrade: table" << table << "is missing; no field" << column;
            return;
        }
        if (!columnExists(table, column))
            exec(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3").arg(table, column, type));
    }

    // Gives every row whose sort order is empty its own key.
    void fillSortOrder(const QString& table, const QString& key) {
        if (tableExists(table) && columnExists(table, key) &&
            columnExists(table, QStringLiteral("SortOrder")))
            exec(QStringLiteral("UPDATE %1 SET SortOrder = %2 WHERE SortOrder IS NULL").arg(table, key));
    }

    // A table that exists keeps its own fields.
    void createTable(const QString& table, const QString& definition) {
        if (!tableExists(table) && !m_failed)
            exec(QStringLiteral("CREATE TABLE %1 (%2)").arg(table, definition));
    }

    // A relation with cascade update and cascade delete from
    // primary.key to foreign.foreignKey. SQLite cannot add a foreign key to a
    // table that exists, so the relation is kept by triggers: the cascades on
    // the primary table, and on the foreign table the refusal of a row that
    // names a missing primary row, with the error a foreign key gives. A
    // table made from the template declares the relation itself and gets no
    // refusal triggers.
    void cascadeRelation(const QString& name, const QString& primary, const QString& key,
                         const QString& foreign, const QString& foreignKey) {
        if (!(tableExists(primary) && columnExists(primary, key) && tableExists(foreign) &&
              columnExists(foreign, foreignKey))) {
            if (!m_failed)
                qCWarning(lcDebug).noquote() << "schema upgrade: relation" << name << "lacks its tables";
            return;
        }
        exec(QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1_Delete AFTER DELETE ON %2 FOR EACH ROW BEGIN "
                            "DELETE FROM %4 WHERE %5 = OLD.%3; END")
                 .arg(name, primary, key, foreign, foreignKey));
        exec(QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1_Update AFTER UPDATE OF %3 ON %2 FOR EACH ROW "
                            "WHEN NEW.%3 IS NOT OLD.%3 BEGIN "
                            "UPDATE %4 SET %5 = NEW.%3 WHERE %5 = OLD.%3; END")
                 .arg(name, primary, key, foreign, foreignKey));
        if (declaresForeignKey(foreign, foreignKey, primary))
            return;
        // The text is a literal of ours, quoted for SQL here.
        const QString refuse =
            QStringLiteral("SELECT RAISE(ABORT, '%1')").arg(db::relatedRecordMissingText());
        const QString missingParent =
            QStringLiteral("NEW.%1 IS NOT NULL AND NOT EXISTS (SELECT 1 FROM %2 WHERE %3 = NEW.%1)")
                .arg(foreignKey, primary, key);
        exec(QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1_Insert BEFORE INSERT ON %2 FOR EACH ROW "
                            "WHEN %3 BEGIN %4; END")
                 .arg(name, foreign, missingParent, refuse));
        exec(QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1_Refuse BEFORE UPDATE OF %2 ON %3 FOR EACH ROW "
                            "WHEN %4 BEGIN %5; END")
                 .arg(name, foreignKey, foreign, missingParent, refuse));
    }

    bool declaresForeignKey(const QString& table, const QString& column, const QString& parent) {
        return ask(
            QStringLiteral("SELECT 1 FROM pragma_foreign_key_list(?) WHERE \"from\" = ? COLLATE NOCASE "
                           "AND \"table\" = ? COLLATE NOCASE"),
            {table, column, parent});
    }

private:
    bool fail(const QSqlError& e) {
        m_failed = true;
        m_error = e;
        return false;
    }

    bool ask(const QString& sql, const QStringList& values) {
        if (m_failed)
            return false;
        QSqlQuery q(m_db);
        q.prepare(sql);
        for (const QString& v : values)
            q.addBindValue(v);
        if (!q.exec())
            return fail(q.lastError());
        return q.next();
    }

    QSqlDatabase& m_db;
    bool m_failed = false;
    QSqlError m_error;
};

} // namespace

SchemaUpgrade::SchemaUpgrade(Station& station) : m_station(station) {}

void SchemaUpgrade::BringDatabaseUptoDate() {
    QSqlDatabase db = m_station.MainDb();
    if (!db.isOpen()) {
        qCWarning(lcDebug).noquote() << "schema upgrade: the main database is not open";
        return;
    }

    // Each step is its own transaction: a step cut short leaves nothing half
    // done, and the steps done so far stay for the next start to build on.
    // Only the steps that build indexes and relations tell the operator about
    // a lock; a field that cannot be added now is added at the next start.
    enum Report { Quiet, ReportLock };
    const auto step = [&db](const char* name, Report report, const std::function<void(Upgrade&)>& work) {
        QSqlError error;
        if (!db.transaction()) {
            error = db.lastError();
        } else {
            Upgrade upgrade(db);
            work(upgrade);
            if (upgrade.failed()) {
                error = upgrade.error();
                db.rollback();
            } else if (!db.commit()) {
                error = db.lastError();
                db.rollback();
            } else {
                return;
            }
        }
        qCWarning(lcDebug).noquote() << "schema upgrade step" << name << "failed:" << error.text();
        if (report == ReportLock && isLocked(error))
            showMessage(lockedText(), MessageBox::Critical, MessageBox::Ok);
    };

    const QString Long = QStringLiteral("INTEGER");
    const QString YesNo = QStringLiteral("INTEGER");
    const QString Date = QStringLiteral("TEXT");

    step("Macros.SortOrder", Quiet, [&](Upgrade& u) {
        u.addColumn(QStringLiteral("Macros"), QStringLiteral("SortOrder"), Long);
        u.fillSortOrder(QStringLiteral("Macros"), QStringLiteral("Macro_ID"));
    });
    // Macros.Macro would be widened to 255 characters here; SQLite text has no
    // width, so every macro name already fits.
    step("TreeView.SortOrder", Quiet, [&](Upgrade& u) {
        u.addColumn(QStringLiteral("TreeView"), QStringLiteral("SortOrder"), Long);
        u.fillSortOrder(QStringLiteral("TreeView"), QStringLiteral("TreeView_ID"));
    });
    step("ProjectName", ReportLock, [&](Upgrade& u) {
        u.createTable(QStringLiteral("ProjectName"),
                      QStringLiteral("ProjectName_ID INTEGER PRIMARY KEY AUTOINCREMENT, ProjectName TEXT"));
    });
    step("Docketry_Mapping", ReportLock, [&](Upgrade& u) {
        u.createTable(QStringLiteral("Docketry_Mapping"),
                      QStringLiteral("Docketry_ID INTEGER PRIMARY KEY AUTOINCREMENT, "
                                     "RoomNumber TEXT COLLATE NOCASE, Area INTEGER, ChanneltoFlash INTEGER"));
        // The booking link reads the channel to flash; tables made by older
        // releases lack it.
        u.addColumn(QStringLiteral("Docketry_Mapping"), QStringLiteral("ChanneltoFlash"), Long);
    });
    step("Docketry_Timeshift", ReportLock, [&](Upgrade& u) {
        u.createTable(QStringLiteral("Docketry_Timeshift"),
                      QStringLiteral("Docketry_Timeshift_ID INTEGER PRIMARY KEY AUTOINCREMENT, "
                                     "MinutesBefore INTEGER DEFAULT 0, MinutesAfter INTEGER DEFAULT 0"));
    });
    step("ScheduleGroupDates", ReportLock, [&](Upgrade& u) {
        u.createTable(
            QStringLiteral("ScheduleGroupDates"),
            QStringLiteral("ScheduleGroupDates_ID INTEGER PRIMARY KEY AUTOINCREMENT, "
                           "ScheduleGroup_ID INTEGER NOT NULL DEFAULT 0, ScheduleGroupDate TEXT NOT NULL"));
        u.exec(QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS DateInGroup "
                              "ON ScheduleGroupDates (ScheduleGroup_ID, ScheduleGroupDate)"));
    });
    step("ScheduleGroups", ReportLock, [&](Upgrade& u) {
        u.createTable(
            QStringLiteral("ScheduleGroups"),
            QStringLiteral("ScheduleGroup_ID INTEGER PRIMARY KEY AUTOINCREMENT, "
                           "ScheduleGroup TEXT NOT NULL COLLATE NOCASE CHECK (ScheduleGroup <> '')"));
        u.exec(QStringLiteral("CREATE UNIQUE INDEX IF NOT EXISTS ScheduleGroup "
                              "ON ScheduleGroups (ScheduleGroup COLLATE NOCASE)"));
    });
    step("Scheduler", Quiet, [&](Upgrade& u) {
        const QString table = QStringLiteral("Scheduler");
        u.addColumn(table, QStringLiteral("ExceptionsGroup_ID"), Long);
        u.addColumn(table, QStringLiteral("GroupDate"), YesNo);
        u.addColumn(table, QStringLiteral("Group_ID"), Long);
        u.addColumn(table, QStringLiteral("TheDateThisScheduleWasAdded"), Date);
    });
    step("GroupDatesToGroups", ReportLock, [&](Upgrade& u) {
        u.cascadeRelation(QStringLiteral("GroupDatesToGroups"), QStringLiteral("ScheduleGroups"),
                          QStringLiteral("ScheduleGroup_ID"), QStringLiteral("ScheduleGroupDates"),
                          QStringLiteral("ScheduleGroup_ID"));
    });
    step("ExceptionsRelation", ReportLock, [&](Upgrade& u) {
        u.cascadeRelation(QStringLiteral("ExceptionsRelation"), QStringLiteral("ScheduleGroups"),
                          QStringLiteral("ScheduleGroup_ID"), QStringLiteral("Scheduler"),
                          QStringLiteral("ExceptionsGroup_ID"));
    });
    step("Comms.UseComPortRedirector", Quiet, [&](Upgrade& u) {
        u.addColumn(QStringLiteral("Comms"), QStringLiteral("UseComPortRedirector"), YesNo);
    });
    // Macro steps name their e-mail, so a name may stand for one e-mail only.
    // Older databases may hold a name twice: the later rows are renamed
    // "<name> 2", "<name> 3" before the index can exist.
    QStringList renamedEmails;
    step("Emails.EmailName", ReportLock, [&](Upgrade& u) {
        renamedEmails.clear();
        if (!u.tableExists(QStringLiteral("Emails")) ||
            u.objectExists("index", QStringLiteral("Emails_EmailName")))
            return;
        const QList<QVariantList> rows = u.rows(
            QStringLiteral(
                "SELECT Email_ID, EmailName FROM Emails WHERE EmailName IS NOT NULL ORDER BY Email_ID"),
            2);
        QSet<QString> taken;
        for (const QVariantList& row : rows)
            taken.insert(row.at(1).toString().toLower());
        QSet<QString> seen;
        for (const QVariantList& row : rows) {
            const QString name = row.at(1).toString();
            if (!seen.contains(name.toLower())) {
                seen.insert(name.toLower());
                continue;
            }
            int n = 2;
            QString renamed;
            do
                renamed = name + QLatin1Char(' ') + QString::number(n++);
            while (taken.contains(renamed.toLower()));
            taken.insert(renamed.toLower());
            seen.insert(renamed.toLower());
            u.execBound(QStringLiteral("UPDATE Emails SET EmailName = ? WHERE Email_ID = ?"),
                        {renamed, row.at(0)});
            renamedEmails.append(name + QStringLiteral(" -> ") + renamed);
        }
        u.exec(QStringLiteral(
            "CREATE UNIQUE INDEX IF NOT EXISTS Emails_EmailName ON Emails (EmailName COLLATE NOCASE)"));
        if (u.failed())
            renamedEmails.clear();
    });
    if (!renamedEmails.isEmpty()) {
        Monitor& monitor = m_station.monitor();
        monitor.MonitorAdditem(QStringLiteral("Warning **"), QString(), QString(), monitor.nowStamp(),
                               QStringLiteral("E-mails sharing a name were renamed: ") +
                                   renamedEmails.join(QStringLiteral(", ")),
                               QString(), QString(), QString(), QString());
    }
}
