#pragma once

#include <QByteArray>
#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QStringList>

// The named levels of the light boxes' channels (table StrandelChannelLevels),
// each kept with its ready set-level message.
class ChannelLevelStore {
public:
    explicit ChannelLevelStore(const QSqlDatabase& db) : m_connection(db.connectionName()) {}

    struct Level {
        qint64 id = 0;
        qint64 level = 0;
        QString name;
    };

    // The message that sets `channel` of `area` to `level` (0 off to 255
    // full): the level goes out inverted, full on as byte 0x01.
    static QByteArray levelMessage(qint64 area, qint64 channel, qint64 level);

    // The levels of every channel row on `area` and `channel`, ascending.
    QList<Level> levels(qint64 area, qint64 channel) const;

    // Every pair of level and name stored, as "level   name", less the pairs
    // used on a channel of light box `box`; by level, then name.
    QStringList favourites(qint64 box) const;

    enum class Result { Stored, Duplicate, NoChannel, Failed };
    // Adds a level to the first channel row on `area` and `channel`. A
    // channel of no saved light box takes nothing. `error` gets the reason
    // of a failure.
    Result enter(qint64 area, qint64 channel, qint64 level, const QString& name, QString* error = nullptr);

    // Removes level `level` from every channel row on `area` and `channel`.
    bool remove(qint64 area, qint64 channel, qint64 level, QString* error = nullptr);

private:
    // Looked up at each use: a window that keeps this never keeps the
    // database in use past its close at the shutdown.
    QSqlDatabase db() const { return QSqlDatabase::database(m_connection, false); }
    QString m_connection;
};
