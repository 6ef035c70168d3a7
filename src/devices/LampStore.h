#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

#include <optional>

class QSqlError;

// The catalogue of lamp types (table LampFittings). A lamp type is found by
// its description, which is unique without regard to case; its key never
// changes, so channels and load curves stay with a renamed type.
class LampStore {
public:
    explicit LampStore(const QSqlDatabase& db) : m_connection(db.connectionName()) {}

    struct LampType {
        qint64 id = 0;
        QString description;
        // As the table holds it.
        QVariant wattage;
    };
    // Ascending by description.
    QList<LampType> lampTypes() const;
    std::optional<qint64> find(const QString& description) const;

    enum class Result {
        Stored,
        // An empty description or a wattage not above 0: nothing to store.
        Ignored,
        Duplicate,
        NotFound,
        Failed
    };
    // The description is stored without blanks at its ends.
    Result add(const QString& description, double wattage, QString* error = nullptr);
    // Renames the type found under `oldDescription` and sets its wattage,
    // with the checks of an add.
    Result edit(const QString& oldDescription, const QString& description, double wattage,
                QString* error = nullptr);
    // Only the catalogue row goes: channels, points and curve keep its key.
    bool remove(const QString& description, QString* error = nullptr);

private:
    Result failure(const QSqlError& e, QString* error) const;

    // Looked up at each use: a window that keeps this never keeps the
    // database in use past its close at the shutdown.
    QSqlDatabase db() const { return QSqlDatabase::database(m_connection, false); }
    QString m_connection;
};
