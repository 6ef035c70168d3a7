#pragma once

#include "core/MonitorEntry.h"

#include <QAbstractTableModel>
#include <QString>
#include <vector>

// One row of the monitor: the entry as shown (numbers already cleaned, the
// time stamp as ISO text when it could be read) and its "#".
struct MonitorRow {
    qint32 number = 0;
    MonitorEntry entry;
    QString background; // "#rrggbb"; empty = the colour of the row's origin
};

// The monitor's grid contents: the newest kCapacity entries in a ring, so that
// adding an entry costs the same however full the monitor is. Row 0 is the
// first row shown (the oldest entry until the operator sorts).
class MonitorModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr int kCapacity = 9999;
    static constexpr int kColumns = 11;
    enum Column {
        Hidden = 0,
        Number,
        Type,
        RS232,
        DateTime,
        MacroColumn,
        Command,
        AreaColumn,
        PresetColumn,
        ChannelColumn,
        ChannelLvl
    };

    explicit MonitorModel(QObject* parent = nullptr);

    // Appends a row at the end; when full, the first row goes first.
    void append(MonitorRow row);
    void clear();
    // Orders the rows once by a column; rows added later go to the end again.
    void sortByColumn(int column, Qt::SortOrder order);
    void setRowBackground(int row, const QString& colour);

    int size() const { return m_count; }
    const MonitorRow& at(int row) const { return m_rows[physical(row)]; }

    int rowCount(const QModelIndex& parent = QModelIndex()) const override;
    int columnCount(const QModelIndex& parent = QModelIndex()) const override;
    QVariant data(const QModelIndex& index, int role = Qt::DisplayRole) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role = Qt::DisplayRole) const override;

    // The colours of a row by its origin word (exact, case-sensitive), as
    // "#rrggbb" names: core has no colour type, the monitor window turns them
    // into colours. An empty text colour keeps the view's normal text colour.
    static QString backgroundFor(const QString& origin);
    static QString textFor(const QString& origin);
    // The text of a cell as the grid shows it.
    static QString cellText(const MonitorRow& row, int column);
    // "dd/MM/yyyy HH:mm:ss" of an ISO stamp; other texts unchanged.
    static QString displayStamp(const QString& stamp);

private:
    int physical(int row) const { return (m_head + row) % kCapacity; }

    std::vector<MonitorRow> m_rows;
    int m_head = 0;
    int m_count = 0;
};
