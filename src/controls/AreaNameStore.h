#pragma once

#include "core/NameWidths.h"

#include <QMap>
#include <QSqlDatabase>
#include <QString>

// The name tables AreaNames, PresetNames and AreaChannels, apart from the
// windows that edit them. Every writer keeps at most one row per number: it
// changes the row of that number when there is one and adds a row otherwise,
// inside one transaction so that a failure keeps the old row. Names are cut to
// their column's width (namewidth), new and changed alike; area and preset
// names are stored without blanks at their ends (a channel's name may be the
// one blank that marks a known channel without a name).
class AreaNameStore {
public:
    static constexpr int kLastArea = 255;
    static constexpr int kLastPreset = 96;

    // What saving a typed name does with it.
    enum class NameCheck {
        Valid,
        // IsValidName refuses it: say so and let the operator correct it.
        Invalid,
        // Only blanks: refused, and the input window closes.
        Blank,
    };
    static NameCheck checkName(const QString& text);
    static QString cutName(const QString& name, int width) { return namewidth::fitted(name, width); }

    explicit AreaNameStore(const QSqlDatabase& db) : m_connection(db.connectionName()) {}

    // Area number (0-255) to name; rows outside that range are left out.
    QMap<int, QString> areaNames(QString* error = nullptr) const;
    // Preset number (1-96) to name for one area.
    QMap<int, QString> presetNames(int area, QString* error = nullptr) const;
    // Channel number to name for one area, in channel order.
    QMap<int, QString> channelNames(int area, QString* error = nullptr) const;

    // Each returns false with the reason when the database refused the change;
    // nothing is then changed.
    bool saveAreaName(int area, const QString& name, QString* error = nullptr);
    bool savePresetName(int area, int preset, const QString& name, QString* error = nullptr);
    bool saveChannelName(int area, int channel, const QString& name, QString* error = nullptr);
    bool deleteAreaName(int area, QString* error = nullptr);
    // Records what a channel seek of the area came back with, in one
    // transaction: each of `found` that has no row gets one with a one-blank
    // name (a known channel without a name), one that has keeps its row and
    // name; each of `forget` loses its row and name. The area's other
    // channels stay as they are.
    bool recordSeekResult(int area, const QList<int>& found, const QList<int>& forget,
                          QString* error = nullptr);
    bool deletePresetName(int area, int preset, QString* error = nullptr);

    // Adds `name` for `preset` to every named area that has no row for that
    // preset; rows already there, also those with another name, stay. Gives
    // the number of rows added, or -1 when the change was refused.
    int applyPresetNameToAllAreas(int preset, const QString& name, QString* error = nullptr);

private:
    bool upsert(const QString& what, const QString& table, const QString& nameField, int width,
                const QStringList& keyFields, const QVariantList& keys, const QString& name, QString* error);

    // Looked up at each use: a window that keeps this never keeps the
    // database in use past its close at the shutdown.
    QSqlDatabase db() const { return QSqlDatabase::database(m_connection, false); }
    QString m_connection;
};
