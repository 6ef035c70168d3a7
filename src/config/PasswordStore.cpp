/*
 * Checks a typed password against table Password and writes new ones as salted hashes. hash and
 * matches are the two ends of one text format and share derive, so a change to either must keep
 * the other in step. check tries the hashed rows first, then rows still held as typed, and
 * replaces such a row by its hash once it matches. hashClearPasswords does that replacement for
 * the whole table in one transaction, without needing anyone to type a password.
 */
#include "config/PasswordStore.h"

#include "core/TransactionGuard.h"

#include <QByteArray>
#include <QCryptographicHash>
#include <QList>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QSqlError>
#include <QSqlQuery>

namespace {

// Must stay a multiple of 4, because the salt is filled in 32-bit words.
constexpr int kSaltBytes = 16;
// matches refuses a stored key of any other length, so changing this would shut out every hash
// already stored.
constexpr int kKeyBytes = 32;

// Used both for storing and for checking, so "Secret" and "SECRET" yield the same key under the
// same salt and count.
QByteArray derive(const QString& text, const QByteArray& salt, int iterations) {
    // Case-folded so that the gate keeps ignoring letter case.
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, text.toCaseFolded().toUtf8(), salt,
                                              iterations, kKeyBytes);
}

// Compares in time independent of where the keys differ.
bool sameBytes(const QByteArray& a, const QByteArray& b) {
    if (a.size() != b.size())
        return false;
    // Collects every differing bit and is still 0 at the end only when all bytes agree; the loop
    // has no early exit.
    unsigned char diff = 0;
    for (qsizetype i = 0; i < a.size(); ++i)
        diff |= static_cast<unsigned char>(a[i] ^ b[i]);
    return diff == 0;
}

} // namespace

// The salt is new on each call, so the same text gives a different result every time and two
// results cannot be compared as strings; use matches. Base64 contains no '$', which keeps the
// separator unambiguous.
QString PasswordStore::hash(const QString& text, int iterations) {
    QByteArray salt(kSaltBytes, Qt::Uninitialized);
    // The range is counted in words: 16 bytes are 4 values of 32 bits.
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()), kSaltBytes / 4);
    return prefix() + QString::number(iterations) + QLatin1Char('$') + QString::fromLatin1(salt.toBase64()) +
           QLatin1Char('$') + QString::fromLatin1(derive(text, salt, iterations).toBase64());
}

bool PasswordStore::matches(const QString& stored, const QString& typed) {
    if (!isHashed(stored))
        return false;
    // What follows the prefix looks like "100000$salt$key" and must split into exactly three
    // parts.
    const QStringList parts = stored.mid(prefix().size()).split(QLatin1Char('$'));
    if (parts.size() != 3)
        return false;
    bool ok = false;
    // The count is taken from the stored value, so older hashes still match after kIterations is
    // changed.
    const int iterations = parts[0].toInt(&ok);
    if (!ok || iterations < 1)
        return false;
    const QByteArray salt = QByteArray::fromBase64(parts[1].toLatin1());
    const QByteArray key = QByteArray::fromBase64(parts[2].toLatin1());
    if (salt.isEmpty() || key.size() != kKeyBytes)
        return false;
    return sameBytes(derive(typed, salt, iterations), key);
}

PasswordStore::Gate PasswordStore::check(const QString& typed, QString* error) {
    struct Row {
        qint64 rowid;
        QString value;
    };
    // The rows are copied out in a block of their own, so this SELECT is finished before the table
    // is written further down.
    QList<Row> rows;
    {
        QSqlQuery q(m_db);
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT rowid, Password FROM Password ORDER BY rowid"))) {
            if (error)
                *error = q.lastError().text();
            return Gate::Failed;
        }
        while (q.next())
            rows.append({q.value(0).toLongLong(), q.value(1).toString()});
    }
    // The first row by rowid is also the one store writes, so storing a blank text opens the gate
    // whatever later rows hold.
    if (rows.isEmpty() || rows.first().value.trimmed().isEmpty())
        return Gate::Open;

    for (const Row& r : rows) {
        // Each hashed row costs a full key derivation with its own salt. A row held as typed fails
        // the prefix test at once.
        if (matches(r.value, typed))
            return Gate::Open;
    }

    // A password of an older station, held as typed: the database compares it
    // without regard to case, the typed text bound as a value.
    QSqlQuery q(m_db);
    // The substr condition leaves out hashed rows; otherwise typing the text of a stored hash
    // would match its row.
    q.prepare(QStringLiteral("SELECT rowid FROM Password WHERE Password = ? COLLATE NOCASE "
                             "AND substr(Password, 1, ?) <> ? ORDER BY rowid LIMIT 1"));
    q.addBindValue(typed);
    q.addBindValue(prefix().size());
    q.addBindValue(prefix());
    if (!q.exec()) {
        if (error)
            *error = q.lastError().text();
        return Gate::Failed;
    }
    if (!q.next())
        return Gate::Incorrect;
    const qint64 rowid = q.value(0).toLongLong();
    // Ends the read before the same table is updated.
    q.finish();

    // Accepted once as it stands; from now on only its hash is kept.
    QSqlQuery update(m_db);
    update.prepare(QStringLiteral("UPDATE Password SET Password = ? WHERE rowid = ?"));
    // The typed text may differ from the row in letter case, but derive folds the case, so either
    // spelling gives a hash that accepts both.
    update.addBindValue(hash(typed));
    update.addBindValue(rowid);
    // The gate opens even if this write fails; the row then keeps its old value, and Open comes
    // with the reason in error.
    if (!update.exec() && error)
        *error = update.lastError().text();
    return Gate::Open;
}

bool PasswordStore::store(const QString& text, QString* error) {
    QSqlQuery q(m_db);
    if (!q.exec(QStringLiteral("SELECT rowid FROM Password ORDER BY rowid LIMIT 1"))) {
        if (error)
            *error = q.lastError().text();
        return false;
    }
    // Blank text is not hashed, because check recognises an open gate by a blank first row and a
    // hash is never blank.
    const QString value = text.trimmed().isEmpty() ? QString(QLatin1String("")) : hash(text);
    QSqlQuery write(m_db);
    if (q.next()) {
        write.prepare(QStringLiteral("UPDATE Password SET Password = ? WHERE rowid = ?"));
        write.addBindValue(value);
        write.addBindValue(q.value(0).toLongLong());
    } else {
        write.prepare(QStringLiteral("INSERT INTO Password (Password) VALUES (?)"));
        write.addBindValue(value);
    }
    // Must come after the rowid has been read from q and before the write runs.
    q.finish();
    if (!write.exec()) {
        if (error)
            *error = write.lastError().text();
        return false;
    }
    return true;
}

int PasswordStore::hashClearPasswords(const QSqlDatabase& database, QString* error) {
    auto fail = [&](const QString& why) {
        if (error)
            *error = why;
        return -1;
    };
    struct Row {
        qint64 rowid;
        QString value;
    };
    QList<Row> clear;
    {
        QSqlQuery q(database);
        q.setForwardOnly(true);
        if (!q.exec(QStringLiteral("SELECT rowid, Password FROM Password ORDER BY rowid")))
            return fail(q.lastError().text());
        while (q.next()) {
            const QString value = q.value(1).toString();
            // Blank and already hashed values are passed over, so a second run finds nothing to do
            // and returns 0.
            if (!value.trimmed().isEmpty() && !isHashed(value))
                clear.append({q.value(0).toLongLong(), value});
        }
    }
    if (clear.isEmpty())
        return 0;

    // The pages that held the text are zeroed as they are rewritten, so the
    // file keeps no copy of it even where it is not compacted.
    QSqlQuery pragma(database);
    // The connection's own setting is remembered so that it can be put back once the transaction
    // is over.
    bool wasSecure = false;
    if (pragma.exec(QStringLiteral("PRAGMA secure_delete")) && pragma.next())
        wasSecure = pragma.value(0).toInt() != 0;
    pragma.finish();
    pragma.exec(QStringLiteral("PRAGMA secure_delete = ON"));
    // Stays -1 unless the commit succeeds, which covers a transaction that did not open, a failed
    // update and a failed commit.
    int stored = -1;
    {
        TransactionGuard guard(database, QStringLiteral("Storing the configuration password hashed"),
                               [error](const QString& text) {
                                   if (error)
                                       *error = text;
                               });
        if (guard.isOpen()) {
            QSqlQuery update(database);
            bool ok = update.prepare(QStringLiteral("UPDATE Password SET Password = ? WHERE rowid = ?"));
            // Stops at the first failing row; the rollback then takes back the rows already
            // updated, so either all are stored hashed or none.
            for (int i = 0; ok && i < clear.size(); ++i) {
                update.bindValue(0, hash(clear.at(i).value));
                update.bindValue(1, clear.at(i).rowid);
                ok = update.exec();
            }
            if (!ok)
                guard.rollback(update.lastError().text());
            else if (guard.commit())
                stored = int(clear.size());
        }
    }
    if (!wasSecure)
        pragma.exec(QStringLiteral("PRAGMA secure_delete = OFF"));
    return stored;
}
