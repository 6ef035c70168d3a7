#pragma once

#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <functional>

// A transaction on one connection that is rolled back, and reported, unless it
// is committed. Multi-row changes open one, do their statements, and commit;
// any early return leaves nothing half written.
//
// The report goes to the program's log and, when given, to `report` (a monitor
// entry, a message box): it runs after the rollback, so a message box never
// shows while the transaction is open.
class TransactionGuard {
public:
    using Reporter = std::function<void(const QString& text)>;

    // Begins the transaction. `what` names the change in the report ("Saving
    // macro Hall").
    TransactionGuard(QSqlDatabase database, QString what, Reporter report = {});
    ~TransactionGuard();

    TransactionGuard(const TransactionGuard&) = delete;
    TransactionGuard& operator=(const TransactionGuard&) = delete;

    // False when the transaction could not begin (the reason is reported at
    // once, and nothing else happens).
    bool isOpen() const { return m_open; }

    // The reason given with the report when the guard rolls back: the failure
    // of the statement that made the caller give up.
    void setFailure(const QString& reason) { m_failure = reason; }
    void setFailure(const QSqlError& error);

    // Commits; false when the commit fails, in which case the transaction has
    // been rolled back and reported.
    bool commit();
    // Rolls back now and reports `reason` (or the failure set before).
    void rollback(const QString& reason = QString());

    // The text of the last report ("" while none was made).
    const QString& reported() const { return m_reported; }

private:
    void report(const QString& reason);

    QSqlDatabase m_db;
    QString m_what;
    Reporter m_report;
    QString m_failure;
    QString m_reported;
    bool m_open = false;
};

// A savepoint inside an open transaction: one part of a change that may fail
// on its own (one step of a macro, one generated pair) without undoing the
// rest. Rolled back to (and released) unless released.
class Savepoint {
public:
    explicit Savepoint(QSqlDatabase database);
    ~Savepoint();

    Savepoint(const Savepoint&) = delete;
    Savepoint& operator=(const Savepoint&) = delete;

    bool isOpen() const { return m_open; }
    const QSqlError& error() const { return m_error; }
    // Keeps what was done since the savepoint.
    bool release();
    // Undoes what was done since the savepoint.
    void rollback();

private:
    bool run(const QString& sql);

    QSqlDatabase m_db;
    QString m_name;
    QSqlError m_error;
    bool m_open = false;
};
