#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>
#include <optional>

// The reads and writes of the indicator setup dialog: one indicator's area,
// the colour rules of its area on its picture, and the channels its floating
// panel controls. A picture is found by its stored name (the first row of
// that name), an indicator by its picture and index (the first such row).
// Every value is bound. A failing statement gives what it has and the reason
// in `error`.
class IndicatorSetupStore {
public:
    explicit IndicatorSetupStore(QString connectionName) : m_connection(std::move(connectionName)) {}

    // The picture's key; none when the picture has never been stored.
    std::optional<qint64> pictureId(const QString& pictureKey, QString* error = nullptr) const;

    struct IndicatorInfo {
        qint64 id = 0;
        QVariant area; // may have no value
    };
    std::optional<IndicatorInfo> indicator(const QString& pictureKey, int index,
                                           QString* error = nullptr) const;

    // Names by area, preset or channel; areas and presets without a row are left out.
    QMap<int, QString> areaNames(QString* error = nullptr) const;
    QMap<int, QString> presetNames(int area, QString* error = nullptr) const;
    QMap<int, QString> channelNames(int area, QString* error = nullptr) const;

    // The channel rows of one indicator: channel to switching.
    QMap<int, bool> channelsOf(qint64 indicatorId, QString* error = nullptr) const;

    struct Rule {
        int area = 0;
        int preset = 0;
        qint64 colour = 0;
        QString icon; // empty: none
        QString areaName;
        QString presetName;
    };
    // The rules of the headers joined to an indicator (its picture and area), by preset.
    QList<Rule> rulesOf(qint64 indicatorId, QString* error = nullptr) const;
    // The default colour of the first header joined to an indicator; none without one.
    std::optional<qint64> defaultColourOf(qint64 indicatorId, QString* error = nullptr) const;

    // Gives the indicator another area; true (nothing done) when it has no row.
    bool setIndicatorArea(const QString& pictureKey, int index, int area, QString* error = nullptr) const;

    // Stores the rule of one preset of an area on the picture and gives the
    // indicator that area, adding the area's header when it has none, all in
    // one transaction: a failure leaves nothing changed. A colour of 0 is
    // stored as 1; an empty icon keeps the rule's icon.
    bool enterRule(const QString& pictureKey, int index, int area, int preset, qint64 colour,
                   const QString& icon, QString* error = nullptr) const;
    // Deletes the rules of one preset of an area on the picture; its header stays.
    bool deleteRule(const QString& pictureKey, int area, int preset, QString* error = nullptr) const;
    // Sets the default colour of the area's headers on the picture; true
    // (nothing done) when it has none.
    bool setDefaultColour(const QString& pictureKey, int area, qint64 colour, QString* error = nullptr) const;

    // Adds the indicator's row for a channel unless it has one.
    bool addChannel(qint64 indicatorId, int channel, QString* error = nullptr) const;
    bool removeChannel(qint64 indicatorId, int channel, QString* error = nullptr) const;
    // Marks an existing channel row as switching or not; no row, nothing done.
    bool setSwitching(qint64 indicatorId, int channel, bool switching, QString* error = nullptr) const;

private:
    QSqlDatabase db() const { return QSqlDatabase::database(m_connection, false); }

    QString m_connection;
};
