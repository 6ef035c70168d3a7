/*
 * Serves the monitor's rows to Qt views as a table, out of a ring whose slots are all allocated at
 * construction. The m_count rows in use start at slot m_head and wrap at kCapacity. Changes enter
 * through append, clear, sortByColumn and setRowBackground, which pair each change with the model
 * signals that keep attached views in step. Views read back through data, which finds the slot of
 * a shown row and derives its text and colours from the entry on each call, so nothing formatted
 * is stored.
 */
#include "core/MonitorModel.h"

#include "core/LiteralText.h"

#include <algorithm>

namespace {

// Indexed by the Column values, so the order here must follow that enum.
const char* const kHeadings[MonitorModel::kColumns] = {
    "", "#", "Type", "RS232", "Date/Time", "Macro", "Command", "Area", "Preset", "Channel", "Channel Lvl%"};

// The caller must make sure that from + count lies within the text, because at() does not extend
// it; displayStamp tests the length first.
bool allDigits(const QString& s, int from, int count) {
    for (int i = from; i < from + count; ++i) {
        if (!s.at(i).isDigit())
            return false;
    }
    return true;
}

// Sorts numbers as numbers when both cells hold one, else as text.
int compareCells(const QString& a, const QString& b) {
    bool okA = false;
    bool okB = false;
    const double x = a.toDouble(&okA);
    const double y = b.toDouble(&okB);
    // As numbers 9 comes before 10, where a text comparison would put "10" first. An empty cell
    // does not convert, so it is compared as text.
    if (okA && okB)
        return x < y ? -1 : (x > y ? 1 : 0);
    return a.compare(b, Qt::CaseInsensitive);
}

} // namespace

// The vector gets its full size here and keeps it: physical() may then address any slot, and
// append never reallocates.
MonitorModel::MonitorModel(QObject* parent) : QAbstractTableModel(parent), m_rows(kCapacity) {}

void MonitorModel::append(MonitorRow row) {
    // The drop is announced as a removal of its own, so views see the count fall before it grows
    // again. With a full ring and m_head 0, slot 0 is emptied, m_head becomes 1 and m_count 9998;
    // the new row then goes to (1 + 9998) % 9999 = 0, the slot just freed.
    if (m_count == kCapacity) {
        beginRemoveRows(QModelIndex(), 0, 0);
        m_rows[m_head] = MonitorRow();
        m_head = (m_head + 1) % kCapacity;
        --m_count;
        endRemoveRows();
    }
    beginInsertRows(QModelIndex(), m_count, m_count);
    // The slot after the last row is worked out from the old count, so m_count may grow only after
    // this line.
    m_rows[physical(m_count)] = std::move(row);
    ++m_count;
    endInsertRows();
}

void MonitorModel::clear() {
    beginResetModel();
    // Overwrites the rows instead of emptying the vector, which must keep kCapacity slots for
    // physical().
    std::fill(m_rows.begin(), m_rows.end(), MonitorRow());
    m_head = 0;
    m_count = 0;
    endResetModel();
}

void MonitorModel::sortByColumn(int column, Qt::SortOrder order) {
    if (column < 0 || column >= kColumns || m_count < 2)
        return;
    emit layoutAboutToBeChanged({}, QAbstractItemModel::VerticalSortHint);
    // Rows are taken out in shown order. As the sort is stable, rows equal in this column keep the
    // order of an earlier sort by another one.
    std::vector<MonitorRow> linear;
    linear.reserve(m_count);
    for (int i = 0; i < m_count; ++i)
        linear.push_back(std::move(m_rows[physical(i)]));
    // The date column sorts by the stored ISO stamp, which orders by time.
    auto key = [column](const MonitorRow& r) {
        return column == DateTime ? r.entry.TimeDateStamp : cellText(r, column);
    };
    std::stable_sort(linear.begin(), linear.end(), [&](const MonitorRow& a, const MonitorRow& b) {
        const int c = compareCells(key(a), key(b));
        // Descending order swaps the test rather than reversing the result, so equal rows keep
        // their order in both directions.
        return order == Qt::AscendingOrder ? c < 0 : c > 0;
    });
    for (int i = 0; i < m_count; ++i)
        m_rows[i] = std::move(linear[i]);
    // The sorted rows were written from slot 0 on, so the ring must start there again; with the
    // old m_head the grid would show them rotated.
    m_head = 0;
    emit layoutChanged({}, QAbstractItemModel::VerticalSortHint);
}

void MonitorModel::setRowBackground(int row, const QString& colour) {
    if (row < 0 || row >= m_count)
        return;
    m_rows[physical(row)].background = colour;
    // The whole row is announced because data gives the same background for every column.
    emit dataChanged(index(row, 0), index(row, kColumns - 1), {Qt::BackgroundRole});
}

int MonitorModel::rowCount(const QModelIndex& parent) const {
    // Cells have no children, so a valid parent must report none; Qt asks this way to tell a table
    // from a tree.
    return parent.isValid() ? 0 : m_count;
}

int MonitorModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : kColumns;
}

QVariant MonitorModel::data(const QModelIndex& index, int role) const {
    // A row past the count would still map to some slot of the ring, so it has to be refused here.
    if (!index.isValid() || index.row() >= m_count)
        return {};
    const MonitorRow& r = at(index.row());
    switch (role) {
    case Qt::DisplayRole:
        return cellText(r, index.column());
    case Qt::ToolTipRole:
        // Free texts can be longer than any column: the whole text is on hover.
        if (index.column() == Command || index.column() == MacroColumn)
            return literal::tip(cellText(r, index.column()));
        return {};
    case Qt::BackgroundRole:
        return r.background.isEmpty() ? backgroundFor(r.entry.Origin) : r.background;
    case Qt::ForegroundRole: {
        const QString c = textFor(r.entry.Origin);
        // An invalid QVariant means "no colour given" to a view; an empty text would be a value.
        return c.isEmpty() ? QVariant() : QVariant(c);
    }
    case Qt::TextAlignmentRole:
        if (index.column() == Number)
            return int(Qt::AlignRight | Qt::AlignVCenter);
        if (index.column() == DateTime)
            return int(Qt::AlignCenter);
        return int(Qt::AlignLeft | Qt::AlignVCenter);
    default:
        return {};
    }
}

QVariant MonitorModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation == Qt::Horizontal && role == Qt::DisplayRole && section >= 0 && section < kColumns)
        return QString::fromLatin1(kHeadings[section]);
    // The base class numbers the row headers 1, 2, 3 by position, which is independent of a row's
    // "#".
    return QAbstractTableModel::headerData(section, orientation, role);
}

// An origin not listed gets the pale colour at the end.
QString MonitorModel::backgroundFor(const QString& origin) {
    if (origin == QLatin1String("System"))
        return QStringLiteral("#0000ff");
    if (origin == QLatin1String("ERROR ***"))
        return QStringLiteral("#ff0000");
    if (origin == QLatin1String("Warning **"))
        return QStringLiteral("#ffff00");
    if (origin == QLatin1String("Scheduler"))
        return QStringLiteral("#00ff00");
    if (origin == QLatin1String("HeartBeat"))
        return QStringLiteral("#ff00ff");
    if (origin == QLatin1String("Outlook"))
        return QStringLiteral("#00ffff");
    if (origin == QLatin1String("Direct Control"))
        return QStringLiteral("#010000");
    if (origin == QLatin1String("Event"))
        return QStringLiteral("#00ffff");
    if (origin == QLatin1String("Planview"))
        return QStringLiteral("#c0c000");
    if (origin == QLatin1String("Start"))
        return QStringLiteral("#008000");
    if (origin == QLatin1String("Shutdown"))
        return QStringLiteral("#800000");
    return QStringLiteral("#ffffc0");
}

// Has three outcomes: white, empty, or black for any origin not listed. An origin added to
// backgroundFor alone therefore gets black text, as "Event" does.
QString MonitorModel::textFor(const QString& origin) {
    if (origin == QLatin1String("System") || origin == QLatin1String("ERROR ***") ||
        origin == QLatin1String("Direct Control") || origin == QLatin1String("Start") ||
        origin == QLatin1String("Shutdown"))
        return QStringLiteral("#ffffff");
    if (origin == QLatin1String("Warning **") || origin == QLatin1String("Scheduler") ||
        origin == QLatin1String("HeartBeat") || origin == QLatin1String("Outlook") ||
        origin == QLatin1String("Planview"))
        return QString();
    return QStringLiteral("#000000");
}

// Also supplies the sort keys of every column but DateTime, so changing a cell's text here can
// change the sorted order. Number comes from the row, the rest from its entry; Hidden falls to the
// default and stays empty.
QString MonitorModel::cellText(const MonitorRow& r, int column) {
    const MonitorEntry& e = r.entry;
    switch (column) {
    case Number:
        return QString::number(r.number);
    case Type:
        return e.Origin;
    case RS232:
        return e.Hexstring;
    case DateTime:
        return displayStamp(e.TimeDateStamp);
    case MacroColumn:
        return e.Macro;
    case Command:
        return e.Comments;
    case AreaColumn:
        return e.Area;
    case PresetColumn:
        return e.Preset;
    case ChannelColumn:
        return e.Channel;
    case ChannelLvl:
        return e.ChannelLevel;
    default:
        return QString();
    }
}

// "2024-03-05 14:07:09" becomes "05/03/2024 14:07:09". The length test comes first so that the
// fixed positions exist; only the shape of the date is checked, and the time is copied as it
// stands.
QString MonitorModel::displayStamp(const QString& s) {
    // yyyy-MM-dd HH:mm:ss -> dd/MM/yyyy HH:mm:ss
    if (s.size() == 19 && s.at(4) == QLatin1Char('-') && s.at(7) == QLatin1Char('-') && allDigits(s, 0, 4) &&
        allDigits(s, 5, 2) && allDigits(s, 8, 2))
        return s.mid(8, 2) + QLatin1Char('/') + s.mid(5, 2) + QLatin1Char('/') + s.left(4) +
               QLatin1Char(' ') + s.mid(11);
    return s;
}
