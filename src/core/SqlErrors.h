#pragma once

#include <QSqlError>
#include <QString>

// The one place where SQLite's result codes become the error numbers the
// station acts on. Callers compare with the constants below and never look at
// driver codes or texts themselves.
namespace db {

// A row would repeat a value of a unique index.
constexpr int kDuplicateValue = 3022;
// The database or a table is locked by another connection.
constexpr int kDatabaseLocked = 3051;
// A row refers to a row that does not exist (or would be left referring to one).
constexpr int kRelatedRecordMissing = 3201;

// The text of a refusal raised by a guard of our own (a trigger or a check in
// code) for a related row that does not exist; the same words SQLite uses for
// its foreign keys, so both map to 3201.
QString relatedRecordMissingText();

// 3022, 3051 or 3201 for the failures they name; 0 for no error and for every
// other failure (tell those apart with QSqlError::isValid()).
int sqlErrorNumber(const QSqlError& error);

// A failed statement as the station reports it: "<number>: <driver text>", or
// the driver text alone when it maps to no number.
QString sqlErrorText(const QSqlError& error);

} // namespace db
