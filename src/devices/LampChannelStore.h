#pragma once

#include <QList>
#include <QMap>
#include <QSqlDatabase>
#include <QString>

// The lamps placed on the lighting channels (table LampFittingsonChannel) and
// the names of the channels (table AreaChannels), in the main database.
class LampChannelStore {
public:
    struct LampType {
        qint64 id = 0;
        QString description;
    };
    struct LampsOfType {
        qint64 number = 0;
        QString description;
    };
    struct AreaName {
        int area = 0;
        QString name;
    };

    explicit LampChannelStore(QSqlDatabase database) : m_db(std::move(database)) {}

    // Every lamp type, ascending by description.
    QList<LampType> lampTypes(QString* error = nullptr) const;
    // Every area name row, ascending by name.
    QList<AreaName> areaNames(QString* error = nullptr) const;

    // Channel number to name for one area, each channel's first row stored.
    QMap<int, QString> channelNames(int area, QString* error = nullptr) const;
    // The channel's name; empty when the channel has no name row. A channel
    // with several rows reads the first one stored.
    QString channelName(int area, int channel, QString* error = nullptr) const;
    // Stores the name without blanks at its ends, cut to its column (an empty
    // name is the one blank of a known channel without a name): replaces the
    // name of the channel's first row, or adds a row when the channel has
    // none. `stored` gets the name as stored.
    bool setChannelName(int area, int channel, const QString& name, QString* error = nullptr,
                        QString* stored = nullptr);

    // Adds `quantity` lamps of a type to a channel: summed into the channel's
    // row of that type, or a new row when there is none. A negative quantity
    // lowers the count; the row stays whatever its count.
    bool addLamps(qint64 lampFittingId, int area, int channel, qint64 quantity, QString* error = nullptr);
    // The lamps of the channel whose lamp type still exists, in the order they
    // were placed.
    QList<LampsOfType> lampsOn(int area, int channel, QString* error = nullptr) const;
    // Removes every row of the channel whose lamp type has this description.
    bool removeLampType(int area, int channel, const QString& description, QString* error = nullptr);

private:
    QSqlDatabase m_db;
};
