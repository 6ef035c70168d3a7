/*
 * Runs one statement with its values bound, stopping before execution when it cannot be prepared.
 */
#include "core/BoundQuery.h"

namespace db {

bool runBound(QSqlQuery& q, const QString& sql, const QVariantList& values) {
    q.setForwardOnly(true);
    if (!q.prepare(sql))
        return false;
    for (const QVariant& v : values)
        q.addBindValue(v);
    return q.exec();
}

} // namespace db
