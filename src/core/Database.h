#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>

class QSqlError;

// SQLite files of the station: opening with an integrity check, creating from
// the schema resources, and keeping them private to their user.
namespace db {

// Whether open() proves the file sound first. Files opened once per run are
// checked; files opened for every single operation (a macro run, one sensor
// reading) are not, since the check reads the whole file.
enum class Check { QuickCheck, None };

// Opens `path` under `connectionName` and, unless told not to, runs PRAGMA
// quick_check. A file that does not exist, does not open or fails the check
// is not opened (the connection is removed again) and false is returned with
// the reason.
bool open(const QString& path, const QString& connectionName, QString* error = nullptr,
          Check check = Check::QuickCheck);

// True when the file exists, opens, passes quick_check and holds every table
// named in `tables`. SQLite opens an empty or foreign file as an empty
// database that passes its check, so a file counts as one of ours only when
// it also holds the tables its template holds.
bool isSound(const QString& path, const QStringList& tables = {});

// The tables a database of each kind must hold to count as that database.
QStringList mainDbTables();
QStringList monitorLogTables();

// The names in `tables` that the database lacks (without regard to case).
QStringList missingTables(const QSqlDatabase& database, const QStringList& tables);

bool quickCheck(QSqlDatabase& database, QString* error = nullptr);

// Closes and removes a connection opened with open().
void close(const QString& connectionName);

// Runs every statement of the schema resource (":/schema/<name>.sql") on the
// database in one transaction.
bool applySchema(QSqlDatabase& database, const QString& schemaName, QString* error = nullptr);

// Writes a new database file from a schema resource: built under a temporary
// name, then renamed into place. The file is private to the user.
bool createFromSchema(const QString& path, const QString& schemaName, QString* error = nullptr);

// Sets the permissions of a database file to 0600.
void makePrivate(const QString& path);

// A connection name unique within the process, for short-lived connections.
QString uniqueConnectionName(const QString& stem);

} // namespace db
