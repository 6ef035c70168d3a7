#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <optional>

// A list entry of the editors: a name and the key it stands for.
struct NamedKey {
    QString name;
    qint64 key = 0;
};

// The table Events, apart from the window that edits it. Rows are addressed by
// their EventName; a change acts on the first row of a name.
class EventStore {
public:
    // A stored event as the editor shows it. Area and preset are both set or
    // both Null; the macro name is empty when the macro is gone, the custom
    // code's name Null when the event has none (or it is gone).
    struct Stored {
        QVariant area;
        QVariant preset;
        QString macro;
        QVariant customCodeName;
    };

    // What a save writes. `area` and `preset` are stored only together.
    struct Input {
        QString name;
        std::optional<int> area;
        std::optional<int> preset;
        std::optional<qint64> customCode;
        qint64 macro = 0;
    };

    enum class SaveResult {
        Saved,
        // Another event already starts on the same custom-code text; its name
        // is given back.
        CodeInUse,
        // The database refused; the reason is given back.
        Failed,
    };

    explicit EventStore(const QSqlDatabase& db) : m_connection(db.connectionName()) {}

    // Every event's name, oldest first.
    QStringList eventNames(QString* error = nullptr) const;
    // Every macro by name.
    QList<NamedKey> macros(QString* error = nullptr) const;
    // Every custom code by name.
    QList<NamedKey> customCodes(QString* error = nullptr) const;
    // The first event of that name; nothing when there is none.
    std::optional<Stored> find(const QString& name, QString* error = nullptr) const;

    // Adds the event, or changes the first row of its name. A custom code
    // whose text another event already listens for is refused: the loader
    // keeps one macro per code text, so the second event would never run.
    SaveResult save(const Input& input, QString* detail = nullptr);
    // Deletes every row of that name.
    bool remove(const QString& name, QString* error = nullptr);

private:
    // Looked up at each use: a window that keeps this never keeps the
    // database in use past its close at the shutdown.
    QSqlDatabase db() const { return QSqlDatabase::database(m_connection, false); }
    QString m_connection;
};
