/*
 * Opens, checks, creates and closes SQLite files through Qt's named connections. open() leaves a
 * connection registered under the caller's name, to be ended with close(); isSound() and
 * createFromSchema() use short-lived ones under unique names and remove them themselves.
 * Throughout, handles and queries must be gone before their connection is removed, which is why
 * they live in inner blocks or as temporaries.
 */
#include "core/Database.h"

#include <QAtomicInt>
#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>

// The schema scripts are compiled into the static core library, whose
// resource initialiser the linker drops unless something refers to it.
static void loadSchemaResources() {
    // The static runs this once, however often it is called. It stands outside namespace db
    // because Q_INIT_RESOURCE cannot be used inside a namespace.
    static const bool loaded = [] {
        Q_INIT_RESOURCE(resources);
        return true;
    }();
    Q_UNUSED(loaded);
}

namespace db {

namespace {

void setError(QString* error, const QString& text) {
    if (error)
        *error = text;
}

// Splits a schema script into statements; the scripts hold no semicolons
// inside literals or triggers.
QStringList statements(const QString& script) {
    QStringList out;
    QString cleaned;
    for (const QString& line : script.split(QLatin1Char('\n'))) {
        const QString t = line.trimmed();
        // Whole comment lines go before the split, so a semicolon in one cannot cut a statement in
        // two. A comment that follows code on its line stays in.
        if (t.startsWith(QLatin1String("--")))
            continue;
        cleaned += line + QLatin1Char('\n');
    }
    for (const QString& s : cleaned.split(QLatin1Char(';'))) {
        if (!s.trimmed().isEmpty())
            out << s.trimmed();
    }
    return out;
}

} // namespace

bool quickCheck(QSqlDatabase& database, QString* error) {
    QSqlQuery q(database);
    if (!q.exec(QStringLiteral("PRAGMA quick_check"))) {
        setError(error, q.lastError().text());
        return false;
    }
    if (!q.next()) {
        setError(error, QStringLiteral("no answer to quick_check"));
        return false;
    }
    // A sound file answers with the single row "ok"; otherwise the rows describe faults, and the
    // first serves as the reason.
    const QString verdict = q.value(0).toString();
    if (verdict != QLatin1String("ok")) {
        setError(error, verdict);
        return false;
    }
    return true;
}

bool open(const QString& path, const QString& connectionName, QString* error, Check check) {
    if (!QFileInfo::exists(path)) {
        setError(error, QStringLiteral("file not found"));
        return false;
    }
    bool ok = false;
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), connectionName);
        database.setDatabaseName(path);
        // Must be set before open() to take effect: a statement that meets another program's lock
        // then waits up to two seconds before it fails as busy.
        database.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=2000"));
        if (!database.open()) {
            setError(error, database.lastError().text());
        } else if (check == Check::None || quickCheck(database, error)) {
            QSqlQuery q(database);
            // SQLite holds this setting per connection, not in the file, so it is asked for at
            // each open.
            q.exec(QStringLiteral("PRAGMA foreign_keys = ON"));
            ok = true;
        } else {
            database.close();
        }
    }
    if (!ok)
        QSqlDatabase::removeDatabase(connectionName);
    return ok;
}

bool isSound(const QString& path, const QStringList& tables) {
    const QString name = uniqueConnectionName(QStringLiteral("check"));
    bool ok = open(path, name);
    if (ok) {
        // The false stops Qt from reopening the connection. The handle is a temporary that is gone
        // by the end of this line, before close() removes the connection.
        ok = missingTables(QSqlDatabase::database(name, false), tables).isEmpty();
        close(name);
    }
    return ok;
}

QStringList mainDbTables() {
    return {QStringLiteral("Macros"), QStringLiteral("Config"), QStringLiteral("Comms")};
}

QStringList monitorLogTables() {
    return {QStringLiteral("EventLog")};
}

QStringList missingTables(const QSqlDatabase& database, const QStringList& tables) {
    QStringList missing;
    QSqlQuery q(database);
    q.prepare(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'table' AND name = ? COLLATE NOCASE"));
    for (const QString& table : tables) {
        q.addBindValue(table);
        // A lookup that fails counts as a missing table, so an unreadable file is not taken for a
        // complete one.
        if (!q.exec() || !q.next())
            missing << table;
        // Resets the statement so that it can be bound again for the next name and holds no read
        // lock.
        q.finish();
    }
    return missing;
}

void close(const QString& connectionName) {
    {
        // An unknown name gives an invalid handle, which makes closing it harmless.
        QSqlDatabase database = QSqlDatabase::database(connectionName, false);
        if (database.isValid())
            database.close();
    }
    QSqlDatabase::removeDatabase(connectionName);
}

bool applySchema(QSqlDatabase& database, const QString& schemaName, QString* error) {
    loadSchemaResources();
    QFile file(QStringLiteral(":/schema/%1.sql").arg(schemaName));
    if (!file.open(QIODevice::ReadOnly)) {
        setError(error, QStringLiteral("schema %1 is missing").arg(schemaName));
        return false;
    }
    const QString script = QString::fromUtf8(file.readAll());
    // SQLite can roll back table creation too, so a script that fails halfway leaves none of its
    // tables behind.
    if (!database.transaction()) {
        setError(error, database.lastError().text());
        return false;
    }
    QSqlQuery q(database);
    for (const QString& statement : statements(script)) {
        if (!q.exec(statement)) {
            setError(error, QStringLiteral("%1: %2").arg(statement.left(60), q.lastError().text()));
            database.rollback();
            return false;
        }
    }
    if (!database.commit()) {
        setError(error, database.lastError().text());
        return false;
    }
    return true;
}

bool createFromSchema(const QString& path, const QString& schemaName, QString* error) {
    const QString temp = path + QStringLiteral(".new");
    // A file left by an interrupted run would already hold tables and make the script's statements
    // fail.
    QFile::remove(temp);
    bool ok = false;
    const QString name = uniqueConnectionName(QStringLiteral("create"));
    {
        QSqlDatabase database = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
        database.setDatabaseName(temp);
        if (!database.open())
            setError(error, database.lastError().text());
        else
            ok = applySchema(database, schemaName, error);
        database.close();
    }
    QSqlDatabase::removeDatabase(name);
    if (ok) {
        // Done before the rename, so the file is already private when it appears under its final
        // name.
        makePrivate(temp);
        // QFile::rename() does not overwrite, so the place must be free first.
        QFile::remove(path);
        ok = QFile::rename(temp, path);
        if (!ok)
            setError(error, QStringLiteral("could not rename %1").arg(temp));
    }
    if (!ok)
        QFile::remove(temp);
    return ok;
}

void makePrivate(const QString& path) {
    QFile::setPermissions(path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
}

QString uniqueConnectionName(const QString& stem) {
    // One counter serves all stems, and it is atomic so that threads cannot draw the same number:
    // the first two calls might give "check-0" and "create-1".
    static QAtomicInt counter;
    return QStringLiteral("%1-%2").arg(stem).arg(counter.fetchAndAddRelaxed(1));
}

} // namespace db
