#pragma once

#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <optional>

// The e-mail templates of table Emails. Names are compared without regard to
// letter case and every value is bound, never written into the statement.
class EmailStore {
public:
    struct Email {
        QString EmailName;
        QString Receipients;
        QString Subject;
        QString Message;
    };

    explicit EmailStore(QSqlDatabase database) : m_db(std::move(database)) {}

    // Every name, in the order the table holds them.
    QStringList names(QString* error = nullptr) const;
    // The template of that name; nullopt when none (error set when the
    // database could not be read).
    std::optional<Email> find(const QString& name, QString* error = nullptr) const;
    // Writes the template under its name: the row of that name (letter case
    // ignored) is updated, or a new row added when there is none.
    bool save(const Email& email, QString* error = nullptr);
    // Deletes the template of that name; the number of rows deleted, -1 on failure.
    int remove(const QString& name, QString* error = nullptr);

private:
    QSqlDatabase m_db;
};
