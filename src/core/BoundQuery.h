#pragma once

#include <QSqlQuery>
#include <QString>
#include <QVariantList>

namespace db {

// Prepares `sql` on `q` (forward only), binds `values` to its placeholders in
// order and runs it. False when the statement could not be prepared or run;
// the reason is then in q.lastError().
bool runBound(QSqlQuery& q, const QString& sql, const QVariantList& values = {});

} // namespace db
