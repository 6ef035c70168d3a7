#include "core/SqlErrors.h"

namespace db {

namespace {

// Primary and extended result codes of SQLite (sqlite3.h).
constexpr int kSqliteBusy = 5;
constexpr int kSqliteLocked = 6;
constexpr int kSqliteConstraint = 19;
constexpr int kSqliteConstraintForeignKey = 787;
constexpr int kSqliteConstraintPrimaryKey = 1555;
constexpr int kSqliteConstraintUnique = 2067;

QString driverText(const QSqlError& error) {
    return error.databaseText().isEmpty() ? error.text() : error.databaseText();
}

} // namespace

QString relatedRecordMissingText() {
    return QStringLiteral("FOREIGN KEY constraint failed");
}

int sqlErrorNumber(const QSqlError& error) {
    if (!error.isValid() || error.type() == QSqlError::NoError)
        return 0;
    // Qt's SQLite driver gives the (extended) result code as the native code;
    // texts cover drivers or builds that give only the primary code, and the
    // RAISE() of triggers, whose code is the generic constraint one.
    bool ok = false;
    const int code = error.nativeErrorCode().toInt(&ok);
    const int primary = ok ? (code & 0xFF) : -1;
    const QString text = driverText(error);
    if (code == kSqliteConstraintForeignKey || text.contains(relatedRecordMissingText(), Qt::CaseInsensitive))
        return kRelatedRecordMissing;
    if (code == kSqliteConstraintPrimaryKey || code == kSqliteConstraintUnique ||
        (primary == kSqliteConstraint && (text.contains(QLatin1String("UNIQUE constraint failed")) ||
                                          text.contains(QLatin1String("PRIMARY KEY must be unique")))))
        return kDuplicateValue;
    if (primary == kSqliteBusy || primary == kSqliteLocked ||
        text.contains(QLatin1String("database is locked")) ||
        text.contains(QLatin1String("database table is locked")))
        return kDatabaseLocked;
    return 0;
}

QString sqlErrorText(const QSqlError& error) {
    const int number = sqlErrorNumber(error);
    const QString text = driverText(error).trimmed();
    return number ? QStringLiteral("%1: %2").arg(number).arg(text) : text;
}

} // namespace db
