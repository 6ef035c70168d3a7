/*
 * Undoes database work automatically unless the caller confirms it. TransactionGuard covers a
 * whole transaction and Savepoint a part inside one; in both, m_open records whether there is
 * still something to finish, and the destructor rolls back while it is set. The guard also words,
 * logs and passes on a report of the failure, whereas Savepoint only logs failed statements and
 * keeps the last error.
 */
#include "core/TransactionGuard.h"

#include "core/Log.h"
#include "core/SqlErrors.h"

#include <QAtomicInt>
#include <QSqlQuery>

TransactionGuard::TransactionGuard(QSqlDatabase database, QString what, Reporter report)
    : m_db(std::move(database)), m_what(std::move(what)), m_report(std::move(report)) {
    m_open = m_db.isOpen() && m_db.transaction();
    if (!m_open)
        this->report(m_db.isOpen() ? db::sqlErrorText(m_db.lastError())
                                   : QStringLiteral("the database is not open"));
}

TransactionGuard::~TransactionGuard() {
    if (m_open)
        rollback();
}

void TransactionGuard::setFailure(const QSqlError& error) {
    m_failure = db::sqlErrorText(error);
}

bool TransactionGuard::commit() {
    if (!m_open)
        return false;
    if (m_db.commit()) {
        m_open = false;
        return true;
    }
    // The error is saved before the rollback can replace it. m_open is still true here, because
    // rollback() would otherwise return at once.
    m_failure = db::sqlErrorText(m_db.lastError());
    rollback();
    return false;
}

void TransactionGuard::rollback(const QString& reason) {
    if (!m_open)
        return;
    // Cleared first, so a second rollback, from the reporter or the destructor, does nothing.
    m_open = false;
    m_db.rollback();
    report(reason.isEmpty() ? m_failure : reason);
}

void TransactionGuard::report(const QString& reason) {
    m_reported = reason.isEmpty() ? QStringLiteral("%1 failed and was undone").arg(m_what)
                                  : QStringLiteral("%1 failed and was undone: %2").arg(m_what, reason);
    qCWarning(lcDebug).noquote() << m_reported;
    if (m_report)
        m_report(m_reported);
}

Savepoint::Savepoint(QSqlDatabase database) : m_db(std::move(database)) {
    // Shared by all savepoints, so nested ones get different names; atomic in case several threads
    // create them.
    static QAtomicInt counter;
    // Our own identifier, never user data: safe to place in the statement.
    m_name = QStringLiteral("lumaroth_sp%1").arg(counter.fetchAndAddRelaxed(1));
    m_open = run(QStringLiteral("SAVEPOINT ") + m_name);
}

Savepoint::~Savepoint() {
    if (m_open)
        rollback();
}

bool Savepoint::release() {
    if (!m_open)
        return false;
    // Cleared even if the statement fails, so the destructor will not roll back; the caller must
    // act on false.
    m_open = false;
    return run(QStringLiteral("RELEASE SAVEPOINT ") + m_name);
}

void Savepoint::rollback() {
    if (!m_open)
        return;
    m_open = false;
    run(QStringLiteral("ROLLBACK TO SAVEPOINT ") + m_name);
    // ROLLBACK TO undoes the work but leaves the savepoint in place, so it is released as well.
    run(QStringLiteral("RELEASE SAVEPOINT ") + m_name);
}

bool Savepoint::run(const QString& sql) {
    QSqlQuery q(m_db);
    if (q.exec(sql))
        return true;
    m_error = q.lastError();
    qCWarning(lcDebug).noquote() << sql << "failed:" << db::sqlErrorText(m_error);
    return false;
}
