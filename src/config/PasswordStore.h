#pragma once

#include <QSqlDatabase>
#include <QString>

// The configuration password in table Password of the main database. Stored
// values are salted PBKDF2 hashes of the case-folded text, so the gate still
// ignores letter case; a value without the hash prefix is a password of an
// older station: it is stored hashed at the first start that finds it (before
// that start's backup), or else when it is first used.
//
// Neither the typed nor the stored text is ever put in a message or the log.
class PasswordStore {
public:
    enum class Gate { Open, Incorrect, Failed };

    static constexpr int kIterations = 100000;
    static QString prefix() { return QStringLiteral("pbkdf2-sha256$"); }

    explicit PasswordStore(QSqlDatabase database) : m_db(std::move(database)) {}

    // Whether `typed` opens the gate: an empty table, or a first row that is
    // empty or blanks, opens it for anyone; otherwise any row matching the
    // typed text (case ignored, untrimmed) does. A matching legacy value is
    // stored hashed at once. Failed carries the database's reason in `error`.
    Gate check(const QString& typed, QString* error = nullptr);

    // Stores a new password in the first row (added when the table is empty).
    // A text of blanks only is stored as the empty text, which opens the gate
    // for anyone. Runs inside the caller's transaction.
    bool store(const QString& text, QString* error = nullptr);

    // Stores every password an older station kept as typed in its hashed
    // form, in one transaction, with the old text overwritten in the file.
    // Empty and blank values stay as they are (they open the gate for
    // anyone). Returns how many were stored, -1 on failure.
    static int hashClearPasswords(const QSqlDatabase& database, QString* error = nullptr);

    // The stored form of a password: prefix, iterations, salt and key.
    static QString hash(const QString& text, int iterations = kIterations);
    // Whether a stored hashed value is the hash of `typed`.
    static bool matches(const QString& stored, const QString& typed);
    static bool isHashed(const QString& stored) { return stored.startsWith(prefix()); }

private:
    QSqlDatabase m_db;
};
