#include "core/DatabaseMaintenance.h"

#include "core/Database.h"
#include "core/Log.h"
#include "core/MessageBox.h"
#include "core/Station.h"
#include "core/Waiter.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <unistd.h>

// The trace texts name the files by the names they have in the data folder,
// so that an operator who reads of one finds it there.
struct DatabaseMaintenance::Target {
    QString path;        // the database file in master
    QString compactPath; // the compaction copy beside it
    QString backupStem;  // systembackup/<stem><day>.db
    QString templatePath;
    QStringList tables; // the tables that make a file this database
    QString T1, T2, T3, T4, T5, T6, T7, T8, T9, T10, T11, T12, T13, T14, T15, T16, T17, T18;
    QString renameFailed; // the compaction copy could not replace the database
    QString backupFailed; // the weekday backup could not be written
    QString keptSound;    // compaction failed on a file that is still sound
    QString keptDamaged;  // a copy of the damaged file was kept, followed by where
    QString notKept;      // no copy of it could be kept, so it stays in place
    QString newerBackup;  // today's backup holds newer data than the database
    QString stopSentence;
};

namespace {

// File errors are traced with the numbers the operators know from the old
// station: 53 file not found, 58 already exists, 70 permission denied, 75 any
// other access error.
int errorNumber(int err) {
    switch (err) {
    case 0:
        return 0;
    case ENOENT:
        return 53;
    case EEXIST:
        return 58;
    case EACCES:
    case EPERM:
    case EBUSY:
    case EROFS:
        return 70;
    default:
        return 75;
    }
}

// Removes a file; 0 when it is gone or was never there (53 is reported so the
// caller can tell).
int removeFile(const QString& path) {
    if (::unlink(QFile::encodeName(path).constData()) == 0)
        return 0;
    return errorNumber(errno);
}

// Atomically puts `from` in the place of `to`, replacing what is there.
int renameOver(const QString& from, const QString& to) {
    if (std::rename(QFile::encodeName(from).constData(), QFile::encodeName(to).constData()) == 0)
        return 0;
    return errorNumber(errno);
}

QDateTime modifiedTime(const QString& path) {
    return QFileInfo(path).lastModified();
}

// A copy or a compacted file carries the time its data was last changed, so
// that backups can be told apart by the age of what they hold.
void setModifiedTime(const QString& path, const QDateTime& time) {
    if (!time.isValid())
        return;
    QFile f(path);
    if (f.open(QIODevice::ReadWrite))
        f.setFileTime(time, QFileDevice::FileModificationTime);
}

// Copies `from` over `to` through a temporary file that is synced and then
// renamed into place, so `to` is at every moment either its old self or a
// complete copy. The copy is private to the user and keeps the time of `from`.
int copyOver(const QString& from, const QString& to) {
    QFile in(from);
    if (!in.open(QIODevice::ReadOnly))
        return QFileInfo::exists(from) ? 70 : 53;
    QSaveFile out(to);
    if (!out.open(QIODevice::WriteOnly))
        return out.error() == QFileDevice::PermissionsError ? 70 : 75;
    out.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    while (!in.atEnd()) {
        const QByteArray chunk = in.read(1 << 20);
        if (chunk.isEmpty() && in.error() != QFileDevice::NoError) {
            out.cancelWriting();
            return 75;
        }
        if (out.write(chunk) != chunk.size()) {
            out.cancelWriting();
            return 75;
        }
    }
    if (!out.commit())
        return 75;
    db::makePrivate(to);
    setModifiedTime(to, modifiedTime(from));
    return 0;
}

void syncFile(const QString& path) {
    QFile f(path);
    if (f.open(QIODevice::ReadWrite))
        ::fsync(f.handle());
}

// SQLite's companion files of a database. Another program using the file
// keeps them; a crash leaves them behind.
bool hasSidecars(const QString& path) {
    return QFileInfo::exists(path + QStringLiteral("-wal")) ||
           QFileInfo::exists(path + QStringLiteral("-journal"));
}

// The logs that hold data of the file they belong to; -shm is only an index
// of the -wal and is rebuilt from it.
const char* const kLogSuffixes[] = {"-wal", "-journal"};

bool isBusyText(const QString& error) {
    return error.contains(QLatin1String("locked"), Qt::CaseInsensitive) ||
           error.contains(QLatin1String("busy"), Qt::CaseInsensitive);
}

enum class Health { Sound, Busy, Damaged };

Health healthOf(const QString& path, const QStringList& tables) {
    const QString name = db::uniqueConnectionName(QStringLiteral("health"));
    QString error;
    if (db::open(path, name, &error)) {
        const bool complete = db::missingTables(QSqlDatabase::database(name, false), tables).isEmpty();
        db::close(name);
        return complete ? Health::Sound : Health::Damaged;
    }
    return isBusyText(error) ? Health::Busy : Health::Damaged;
}

// Compacts `source` into `destination` (which must not exist) and checks the
// copy; the source is only read. A source without the tables of its kind is
// no database of ours and is not compacted.
bool compactInto(const QString& source, const QString& destination, const QStringList& tables,
                 const DatabaseMaintenance::BeforeBackup& prepare, QString* error) {
    const QString name = db::uniqueConnectionName(QStringLiteral("compact"));
    if (!db::open(source, name, error))
        return false;
    bool ok = false;
    {
        QSqlDatabase database = QSqlDatabase::database(name, false);
        const QStringList missing = db::missingTables(database, tables);
        if (!missing.isEmpty()) {
            if (error)
                *error = QStringLiteral("it lacks the tables ") + missing.join(QStringLiteral(", "));
        } else {
            if (prepare)
                prepare(database);
            QSqlQuery q(database);
            q.prepare(QStringLiteral("VACUUM INTO ?"));
            q.addBindValue(destination);
            ok = q.exec();
            if (!ok && error)
                *error = q.lastError().text();
        }
    }
    db::close(name);
    if (ok) {
        syncFile(destination);
        ok = db::isSound(destination, tables);
        if (!ok && error)
            *error = QStringLiteral("the compacted copy failed its check");
    }
    if (!ok)
        QFile::remove(destination);
    return ok;
}

DatabaseMaintenance::Target makeTarget(const DataFolder& folder, bool mainDatabase) {
    DatabaseMaintenance::Target t;
    if (mainDatabase) {
        t.path = folder.PathtoDB();
        t.compactPath = folder.path(QStringLiteral("master/Compact_Lumaroth.db"));
        t.backupStem = QStringLiteral("Backup_Lumaroth");
        t.templatePath = folder.mainTemplate();
        t.tables = db::mainDbTables();
        t.T1 = QStringLiteral("lumaroth.db exists ");
        t.T2 = QStringLiteral("lumaroth.db was compacted successfully to Compact_Lumaroth.db ");
        t.T3 = QStringLiteral("Deleted lumaroth.db ");
        t.T4 = QStringLiteral("### Could not delete Backup_Lumaroth");
        t.T5 = QStringLiteral(".db   it was not found");
        t.T6 = QStringLiteral("Deleted Backup_Lumaroth");
        t.T7 = QStringLiteral("Compact_Lumaroth.db was renamed as lumaroth.db ");
        t.T8 = QStringLiteral("lumaroth.db was copied to Backup_Lumaroth");
        t.T9 = QStringLiteral("#### There were errors during compaction of lumaroth.db ");
        t.T10 = QStringLiteral("Deleted bad copy of lumaroth.db ");
        t.T11 = QStringLiteral("#### Could not delete bad copy of lumaroth.db   error ");
        t.T12 = QStringLiteral("Successfully copied Backup_Lumaroth");
        t.T13 = QStringLiteral(".db back to lumaroth.db ");
        t.T14 = QStringLiteral("#### Could not copy Backup_Lumaroth");
        t.T15 = QStringLiteral(".db back to lumaroth.db error ");
        t.T16 = QStringLiteral(" has occurred! Copy a Newlumaroth.db instead... ");
        t.T17 =
            QStringLiteral("#### #### No lumaroth.db was found! Reverting to a previous backup instead... ");
        t.T18 = QStringLiteral(
            "#### #### Could not copy in a blank database. Lumaroth will not start successfully... ");
        t.renameFailed = QStringLiteral("### Could not rename Compact_Lumaroth.db as lumaroth.db  Error ");
        t.backupFailed = QStringLiteral("### Could not copy lumaroth.db to Backup_Lumaroth");
        t.keptSound = QStringLiteral("lumaroth.db passed its check and was kept as it was ");
        t.keptDamaged = QStringLiteral("Kept the damaged lumaroth.db as ");
        t.notKept = QStringLiteral(
            "### Could not keep a copy of the damaged lumaroth.db; it was left in place  Error ");
        t.newerBackup =
            QStringLiteral("### Kept Backup_Lumaroth%1.db: it holds newer data than lumaroth.db");
        t.stopSentence =
            QStringLiteral("Lumaroth could not locate the Master Database, backup databases or the "
                           "blank template database with which to open.");
    } else {
        t.path = folder.monitorLogPath();
        t.compactPath = folder.path(QStringLiteral("master/Compact_MonitorLog.db"));
        t.backupStem = QStringLiteral("Backup_MonitorLog");
        t.templatePath = folder.monitorLogTemplate();
        t.tables = db::monitorLogTables();
        t.T1 = QStringLiteral("MonitorLog.db exists ");
        t.T2 = QStringLiteral("MonitorLog.db was compacted successfully to Compact_MonitorLog.db ");
        t.T3 = QStringLiteral("Deleted MonitorLog.db ");
        t.T4 = QStringLiteral("### Could not delete Backup_MonitorLog");
        t.T5 = QStringLiteral(".db   it was not found");
        t.T6 = QStringLiteral("Deleted Backup_MonitorLog");
        t.T7 = QStringLiteral("Compact_MonitorLog.db was renamed as MonitorLog.db ");
        t.T8 = QStringLiteral("MonitorLog.db was copied to Backup_MonitorLog");
        t.T9 = QStringLiteral("#### There were errors during compaction of MonitorLog.db ");
        t.T10 = QStringLiteral("Deleted bad copy of MonitorLog.db ");
        t.T11 = QStringLiteral("#### Could not delete bad copy of MonitorLog.db   error ");
        t.T12 = QStringLiteral("Successfully copied Backup_MonitorLog");
        t.T13 = QStringLiteral(".db back to MonitorLog.db ");
        t.T14 = QStringLiteral("#### Could not copy Backup_MonitorLog");
        t.T15 = QStringLiteral(".db back to MonitorLog.db error ");
        t.T16 = QStringLiteral(" has occurred! Copy a NewMonitorLog.db instead... ");
        t.T17 = QStringLiteral(
            "#### #### No MonitorLog.db was found! Reverting to a previous backup instead... ");
        t.T18 = QStringLiteral(
            "#### #### Could not copy in a blank Logging database. Lumaroth will not start successfully... ");
        t.renameFailed =
            QStringLiteral("### Could not rename Compact_MonitorLog.db as MonitorLog.db  Error ");
        t.backupFailed = QStringLiteral("### Could not copy MonitorLog.db to Backup_MonitorLog");
        t.keptSound = QStringLiteral("MonitorLog.db passed its check and was kept as it was ");
        t.keptDamaged = QStringLiteral("Kept the damaged MonitorLog.db as ");
        t.notKept = QStringLiteral(
            "### Could not keep a copy of the damaged MonitorLog.db; it was left in place  Error ");
        t.newerBackup =
            QStringLiteral("### Kept Backup_MonitorLog%1.db: it holds newer data than MonitorLog.db");
        t.stopSentence =
            QStringLiteral("Lumaroth could not locate the Master Logging Database, backup databases "
                           "or the blank template database with which to open.");
    }
    return t;
}

} // namespace

DatabaseMaintenance::DatabaseMaintenance(Station& station) : m_station(station) {}

QString DatabaseMaintenance::dayText(const QDate& date) {
    static const char* const names[] = {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"};
    const int d = date.dayOfWeek();
    return d >= 1 && d <= 7 ? QString::fromLatin1(names[d - 1]) : QString();
}

void DatabaseMaintenance::writeMissingTemplates() {
    const DataFolder& folder = m_station.folder();
    // Before the maintenance has made master, the folder has never held a
    // station: only then is the rights database written. One missing later
    // was taken away and stays missing, so that its absence is noticed.
    const bool firstStart = !QFileInfo::exists(folder.masterFolder());
    if (!folder.ensureExists()) {
        qCWarning(lcDebug).noquote() << "could not create the data folder" << folder.root();
        return;
    }
    const struct {
        QString path;
        const char* schema;
        bool always;
    } templates[] = {
        {folder.mainTemplate(), "lumaroth", true},
        {folder.monitorLogTemplate(), "MonitorLog", true},
        {folder.rollCallTemplate(), "rollcalltemplate", true},
        {folder.rightsPath(), "winrights", false},
    };
    for (const auto& t : templates) {
        if (QFileInfo::exists(t.path) || !(t.always || firstStart))
            continue;
        QString error;
        if (!db::createFromSchema(t.path, QString::fromLatin1(t.schema), &error))
            qCWarning(lcDebug).noquote() << "could not write" << t.path << ":" << error;
    }
}

bool DatabaseMaintenance::CompactAndRepairDatabases() {
    const DataFolder& folder = m_station.folder();
    Waiter::passBetweenStartSteps();
    m_station.AddDebug(QStringLiteral("Compact And Repair Routine Starts -->"));

    if (!QFileInfo(folder.masterFolder()).isDir() && QDir().mkpath(folder.masterFolder()))
        m_station.AddDebug(QStringLiteral("Create \\Master Folder"));

    const Target mainDb = makeTarget(folder, true);
    const Target monitorLog = makeTarget(folder, false);

    // Compaction copies left over from an earlier start go first: compaction
    // needs their place free.
    const struct {
        const Target* target;
        const char* name;
    } leftovers[] = {{&mainDb, "Compact_Lumaroth.db"}, {&monitorLog, "Compact_MonitorLog.db"}};
    for (const auto& l : leftovers) {
        const int err = removeFile(l.target->compactPath);
        if (err == 0 || err == 53)
            m_station.AddDebug(QStringLiteral("Deleted %1 (or it did not exist)").arg(QLatin1String(l.name)));
        else
            m_station.AddDebug(
                QStringLiteral("### Failed to delete %1  Error%2").arg(QLatin1String(l.name)).arg(err));
    }
    Waiter::passBetweenStartSteps();

    if (!maintain(mainDb))
        return false;

    m_station.AddDebug(QStringLiteral(" "));
    m_station.AddDebug(QStringLiteral("...now do same for MonitorLog.db"));
    Waiter::passBetweenStartSteps();

    if (!maintain(monitorLog))
        return false;

    Waiter::passBetweenStartSteps();
    return true;
}

bool DatabaseMaintenance::maintain(const Target& target) {
    if (!QFileInfo::exists(target.path))
        return rollBackMissing(target);

    m_station.AddDebug(target.T1);
    // Opening a file plays its logs into it or, when they do not fit it,
    // deletes them; a copy of all of them is kept until the file has proved
    // sound.
    QString kept;
    if (hasSidecars(target.path)) {
        int keepError = 0;
        kept = keepAside(target, &keepError);
        if (kept.isEmpty())
            qCWarning(lcDebug).noquote() << "could not keep a copy of" << target.path << "and its logs";
    }
    const QString day = dayText(m_station.clock().today());
    if (compactAndSwap(target, day)) {
        discardAside(kept);
    } else {
        m_station.AddDebug(target.T9);
        switch (healthOf(target.path, target.tables)) {
        case Health::Busy:
            // Held by another program: leave it to the main window's open.
            discardAside(kept);
            m_station.AddDebug(target.T11 + QString::number(70));
            break;
        case Health::Sound:
            // Compaction can fail on a sound file (disk full, unwritable
            // folder); replacing it with an older backup would lose data.
            discardAside(kept);
            m_station.AddDebug(target.keptSound);
            break;
        case Health::Damaged:
            replaceDamaged(target, kept);
            break;
        }
    }

    if (!QFileInfo::exists(target.path))
        return stop(target);
    return true;
}

bool DatabaseMaintenance::compactAndSwap(const Target& target, const QString& day) {
    QFile::remove(target.compactPath);
    // The time the data was last changed, before compaction rewrites the file.
    const QDateTime changed = modifiedTime(target.path);
    QString error;
    const bool mainDatabase = target.path == m_station.folder().PathtoDB();
    if (!compactInto(target.path, target.compactPath, target.tables,
                     mainDatabase ? m_beforeBackup : BeforeBackup(), &error)) {
        qCWarning(lcDebug).noquote() << "compaction of" << target.path << "failed:" << error;
        return false;
    }
    if (hasSidecars(target.path)) {
        // Still in use elsewhere: swapping the file under that program would
        // lose its writes.
        qCWarning(lcDebug).noquote() << target.path << "is in use by another program; not compacted";
        QFile::remove(target.compactPath);
        return false;
    }
    db::makePrivate(target.compactPath);
    setModifiedTime(target.compactPath, changed);
    m_station.AddDebug(target.T2);

    // The compacted copy takes the database's place in one step, so there is
    // no moment without a good database file.
    const int renameError = renameOver(target.compactPath, target.path);
    if (renameError == 0) {
        m_station.AddDebug(target.T3);
    } else {
        m_station.AddDebug(target.renameFailed + QString::number(renameError));
        QFile::remove(target.compactPath);
    }

    const QString backupFolder = m_station.folder().backupFolder();
    const QString backup = QDir(backupFolder).filePath(target.backupStem + day + QStringLiteral(".db"));
    const bool hadBackup = QFileInfo::exists(backup);
    if (hadBackup)
        m_station.AddDebug(target.T6 + day + QStringLiteral(".db"));
    else
        m_station.AddDebug(target.T4 + day + target.T5);
    if (renameError == 0)
        m_station.AddDebug(target.T7);

    // A database put back from an older copy must not overwrite a sound
    // backup of newer data: that backup may be the only place it is left.
    if (hadBackup && modifiedTime(backup) > modifiedTime(target.path) && db::isSound(backup, target.tables)) {
        m_station.AddDebug(target.newerBackup.arg(day));
        return true;
    }

    QDir().mkpath(backupFolder);
    // The old backup of this weekday stays until the new one is complete.
    const int copyError = copyOver(target.path, backup);
    if (copyError == 0)
        m_station.AddDebug(target.T8 + day + QStringLiteral(".db"));
    else
        m_station.AddDebug(target.backupFailed + day + QStringLiteral(".db  Error ") +
                           QString::number(copyError));
    return true;
}

QString DatabaseMaintenance::findBackup(const Target& target, int* k, int* error) const {
    const QDate today = m_station.clock().today();
    const QDir backups(m_station.folder().backupFolder());
    struct Candidate {
        int k;
        QString path;
        QDateTime changed;
    };
    QList<Candidate> candidates;
    // Yesterday first and today's weekday name last, as the names alone
    // suggest; the time each file's data was last changed decides, so a
    // backup written this morning wins over yesterday's.
    for (int back = 1; back <= 7; ++back) {
        const QString path =
            backups.filePath(target.backupStem + dayText(today.addDays(-back)) + QStringLiteral(".db"));
        if (QFileInfo::exists(path))
            candidates.append({back, path, modifiedTime(path)});
    }
    std::stable_sort(candidates.begin(), candidates.end(),
                     [](const Candidate& a, const Candidate& b) { return a.changed > b.changed; });
    for (const Candidate& c : candidates) {
        if (db::isSound(c.path, target.tables)) {
            *k = c.k;
            *error = 0;
            return c.path;
        }
    }
    // As when every weekday has been tried: the count has run past seven and
    // the error is that of the last name tried, today's.
    *k = 8;
    *error = QFileInfo::exists(backups.filePath(target.backupStem + dayText(today) + QStringLiteral(".db")))
                 ? 75
                 : 53;
    return QString();
}

QString DatabaseMaintenance::keepAside(const Target& target, int* error) {
    const QString folder = m_station.folder().damagedFolder();
    if (!QDir().mkpath(folder)) {
        *error = 75;
        return QString();
    }
    const QString stem = QFileInfo(target.path).completeBaseName();
    const QString stamp = m_station.clock().now().toString(QStringLiteral("yyyyMMdd-HHmmss"));
    const QDir dir(folder);
    const QStringList suffixes = {QString(), QStringLiteral("-wal"), QStringLiteral("-journal")};
    const auto taken = [&](const QString& base) {
        for (const QString& suffix : suffixes) {
            if (QFileInfo::exists(dir.filePath(base + QStringLiteral(".db") + suffix)))
                return true;
        }
        return false;
    };
    QString base = stem + QLatin1Char('-') + stamp;
    for (int n = 1; taken(base); ++n)
        base = stem + QLatin1Char('-') + stamp + QStringLiteral("-%1").arg(n, 2, 10, QLatin1Char('0'));
    const QString aside = dir.filePath(base + QStringLiteral(".db"));

    // Copies, not moves: the original stays in place until something sound
    // has taken it, and a log always goes together with its file.
    for (const QString& suffix : suffixes) {
        const QString from = target.path + suffix;
        if (!QFileInfo::exists(from))
            continue;
        *error = copyOver(from, aside + suffix);
        if (*error != 0) {
            discardAside(QDir(m_station.folder().root()).relativeFilePath(aside));
            return QString();
        }
    }
    *error = 0;
    return QDir(m_station.folder().root()).relativeFilePath(aside);
}

void DatabaseMaintenance::keptAside(const Target& target, const QString& aside) {
    m_station.AddDebug(target.keptDamaged + aside);
    pruneDamaged(QFileInfo(target.path).completeBaseName());
}

void DatabaseMaintenance::discardAside(const QString& aside) const {
    if (aside.isEmpty())
        return;
    for (const char* suffix : {"", "-wal", "-journal"})
        QFile::remove(m_station.folder().path(aside + QLatin1String(suffix)));
}

void DatabaseMaintenance::pruneDamaged(const QString& stem) const {
    // Names are <stem>-<yyyyMMdd-HHmmss>[-NN].db plus its logs, so the names
    // sort by the time they were kept.
    const QDir dir(m_station.folder().damagedFolder());
    const QStringList files =
        dir.entryList({stem + QStringLiteral("-*.db*")}, QDir::Files | QDir::Hidden, QDir::Name);
    QStringList bases;
    for (const QString& f : files) {
        const QString base = f.left(f.lastIndexOf(QStringLiteral(".db")));
        if (!bases.contains(base))
            bases << base;
    }
    std::sort(bases.begin(), bases.end());
    for (int i = 0; i + kDamagedKept < bases.size(); ++i) {
        for (const QString& f : files) {
            if (f.left(f.lastIndexOf(QStringLiteral(".db"))) == bases[i])
                QFile::remove(dir.filePath(f));
        }
    }
}

void DatabaseMaintenance::replaceDamaged(const Target& target, const QString& keptBefore) {
    const QDate today = m_station.clock().today();
    int k = 0;
    int error = 0;
    const QString backup = findBackup(target, &k, &error);
    const bool haveTemplate = db::isSound(target.templatePath, target.tables);
    const int templateMissing = QFileInfo::exists(target.templatePath) ? 75 : 53;

    if (backup.isEmpty() && !haveTemplate) {
        // Nothing could take its place: the damaged file is kept rather than
        // deleted, and the main window's open reports it.
        if (!keptBefore.isEmpty())
            keptAside(target, keptBefore);
        m_station.AddDebug(target.T14 + dayText(today.addDays(-k)) + target.T15 + QString::number(error));
        m_station.AddDebug(QStringLiteral("#### #### Another error ") + QString::number(error) + target.T16);
        m_station.AddDebug(target.T11 + QString::number(templateMissing));
        return;
    }

    // The damaged file may still hold what no backup has: it is kept aside,
    // with its logs, for the operator or a repair tool before anything takes
    // its place.
    int keepError = 0;
    const QString aside = keptBefore.isEmpty() ? keepAside(target, &keepError) : keptBefore;
    if (aside.isEmpty()) {
        m_station.AddDebug(target.notKept + QString::number(keepError));
        return;
    }
    keptAside(target, aside);
    // Its logs must not be played into the file that takes its place.
    for (const char* suffix : {"-wal", "-journal", "-shm"}) {
        const int removeError = removeFile(target.path + QLatin1String(suffix));
        if (removeError != 0 && removeError != 53) {
            m_station.AddDebug(target.T11 + QString::number(removeError));
            return;
        }
    }

    if (!backup.isEmpty())
        error = copyOver(backup, target.path);
    const QString day = dayText(today.addDays(-k));
    if (error == 0) {
        m_station.AddDebug(target.T10);
        m_station.AddDebug(target.T12 + day + target.T13);
        return;
    }

    // No backup to put back: a blank database is better than a damaged one.
    const int templateError = copyOver(target.templatePath, target.path);
    if (templateError == 0)
        m_station.AddDebug(target.T10);
    m_station.AddDebug(target.T14 + day + target.T15 + QString::number(error));
    m_station.AddDebug(QStringLiteral("#### #### Another error ") + QString::number(error) + target.T16);
    if (templateError != 0)
        m_station.AddDebug(target.T11 + QString::number(templateError));
}

bool DatabaseMaintenance::rollBackMissing(const Target& target) {
    m_station.AddDebug(target.T17);
    // Logs left behind without their database hold data of a file that is
    // gone; they are kept aside, never played into the file that comes next.
    if (hasSidecars(target.path)) {
        int keepError = 0;
        const QString aside = keepAside(target, &keepError);
        if (aside.isEmpty()) {
            m_station.AddDebug(target.notKept + QString::number(keepError));
        } else {
            keptAside(target, aside);
            for (const char* suffix : kLogSuffixes)
                QFile::remove(target.path + QLatin1String(suffix));
        }
    }
    int k = 0;
    int error = 0;
    const QString backup = findBackup(target, &k, &error);
    QFile::remove(target.path + QStringLiteral("-shm"));
    if (!hasSidecars(target.path) && !backup.isEmpty() && copyOver(backup, target.path) == 0) {
        m_station.AddDebug(QStringLiteral("Successfully Rolled back to a previous backup!"));
        return true;
    }

    m_station.AddDebug(
        QStringLiteral("#### #### Previous backups no good. Copying a blank template database... "));
    if (!hasSidecars(target.path) && db::isSound(target.templatePath, target.tables) &&
        copyOver(target.templatePath, target.path) == 0) {
        m_station.AddDebug(QStringLiteral("Blank Database successfully copied... "));
        return true;
    }
    return stop(target);
}

bool DatabaseMaintenance::stop(const Target& target) {
    m_station.AddDebug(target.T18);
    const QString MsgText =
        target.stopSentence + QStringLiteral("\r\n") +
        QStringLiteral("Unfortunately Lumaroth can not continue loading. You will need to check "
                       "if Lumaroth has been properly installed?");
    showMessage(MsgText, MessageBox::Critical, MessageBox::Ok);
    return false;
}
