/*
 * Reads and writes the rows of table Emails, with a fresh query for each call on the database
 * handle given at construction. A failed statement goes through fail(), which fills the optional
 * error text; the caller then gets an empty list, nullopt, false or -1.
 */
#include "links/EmailStore.h"

#include "core/SqlErrors.h"

#include <QSqlQuery>
#include <QVariant>

namespace {

bool fail(const QSqlQuery& q, QString* error) {
    if (error)
        *error = db::sqlErrorText(q.lastError());
    return false;
}

} // namespace

QStringList EmailStore::names(QString* error) const {
    QStringList result;
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("SELECT EmailName FROM Emails ORDER BY Email_ID"))) {
        fail(q, error);
        return result;
    }
    while (q.next())
        result.append(q.value(0).toString());
    return result;
}

std::optional<EmailStore::Email> EmailStore::find(const QString& name, QString* error) const {
    QSqlQuery q(m_db);
    // When several names differ only in letter case, the row with the lowest Email_ID is taken.
    // NOCASE in SQLite folds the letters A to Z only.
    q.prepare(QStringLiteral("SELECT EmailName, Receipients, Subject, Message FROM Emails "
                             "WHERE EmailName = ? COLLATE NOCASE ORDER BY Email_ID LIMIT 1"));
    q.addBindValue(name);
    if (!q.exec()) {
        fail(q, error);
        return std::nullopt;
    }
    if (!q.next())
        return std::nullopt;
    // An empty field reads as an empty text.
    return Email{q.value(0).toString(), q.value(1).toString(), q.value(2).toString(), q.value(3).toString()};
}

// Tries the update first and inserts only when no row was hit. An update leaves EmailName alone,
// so saving "SITE" over "Site" keeps the stored spelling.
bool EmailStore::save(const Email& email, QString* error) {
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("UPDATE Emails SET Receipients = ?, Subject = ?, Message = ? "
                             "WHERE EmailName = ? COLLATE NOCASE"));
    q.addBindValue(email.Receipients);
    q.addBindValue(email.Subject);
    q.addBindValue(email.Message);
    q.addBindValue(email.EmailName);
    if (!q.exec())
        return fail(q, error);
    // SQLite counts the rows matched, not the values changed, so saving an unchanged template
    // gives 1 here and adds no second row.
    if (q.numRowsAffected() > 0)
        return true;
    q.prepare(
        QStringLiteral("INSERT INTO Emails (EmailName, Receipients, Subject, Message) VALUES (?, ?, ?, ?)"));
    q.addBindValue(email.EmailName);
    q.addBindValue(email.Receipients);
    q.addBindValue(email.Subject);
    q.addBindValue(email.Message);
    if (!q.exec())
        return fail(q, error);
    return true;
}

int EmailStore::remove(const QString& name, QString* error) {
    QSqlQuery q(m_db);
    q.prepare(QStringLiteral("DELETE FROM Emails WHERE EmailName = ? COLLATE NOCASE"));
    q.addBindValue(name);
    if (!q.exec()) {
        fail(q, error);
        return -1;
    }
    // 0 means that no row had the name, which is not an error.
    return q.numRowsAffected();
}
