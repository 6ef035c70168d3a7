#include "core/ui/ColumnFit.h"

#include "core/LiteralText.h"
#include "core/ui/TextRoom.h"
#include "core/ui/WindowPlacement.h"

#include <QAbstractItemView>
#include <QEvent>
#include <QHeaderView>
#include <QLayout>
#include <QListView>
#include <QPointer>
#include <QScreen>
#include <QSet>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QStyledItemDelegate>
#include <QTableView>
#include <QTreeView>

#include <algorithm>
#include <optional>
#include <vector>

namespace columnfit {

namespace {

// The header of a view's columns; none for a list.
QHeaderView* headerOf(QAbstractItemView* view) {
    if (auto* table = qobject_cast<QTableView*>(view))
        return table->horizontalHeader();
    if (auto* tree = qobject_cast<QTreeView*>(view))
        return tree->header();
    return nullptr;
}

// The model column a list shows.
int listColumn(const QAbstractItemView* list) {
    const auto* view = qobject_cast<const QListView*>(list);
    return view ? view->modelColumn() : 0;
}

// A list lays its entries out a few pixels in from the viewport's edge.
int listInset(const QAbstractItemView* list) {
    const auto* view = qobject_cast<const QListView*>(list);
    return 2 * (view ? view->spacing() : 0) + 4;
}

// A list lays an entry out as wide as the entry asks, past its viewport's
// edge, where it is cut without a mark behind a sideways scroll bar. A list
// whose width is shared asks its entries to be no wider than its viewport:
// one that needs more ends in "…" there, as a cell of a column does.
class ViewportWideEntries : public QStyledItemDelegate {
public:
    explicit ViewportWideEntries(QListView* list) : QStyledItemDelegate(list), m_list(list) {}

    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        if (!m_whole)
            size.setWidth(
                std::min(size.width(), std::max(1, m_list->viewport()->width() - 2 * m_list->spacing())));
        return size;
    }

    // The width an entry needs to show whole, asked while this is held.
    class Whole {
    public:
        explicit Whole(ViewportWideEntries* entries) : m_entries(entries) {
            if (m_entries)
                m_entries->m_whole = true;
        }
        ~Whole() {
            if (m_entries)
                m_entries->m_whole = false;
        }
        Whole(const Whole&) = delete;
        Whole& operator=(const Whole&) = delete;

    private:
        ViewportWideEntries* m_entries;
    };

private:
    QListView* m_list;
    bool m_whole = false;
};

// Shares a view's width among its columns as their cells need it (see
// shareWidth). The cells are measured once after each change of the rows,
// not once per row added, and again when the font changes; a resize only
// shares the width anew.
class WidthSharer : public QObject {
public:
    WidthSharer(QAbstractItemView* view, const QList<int>& keep)
        : QObject(view), m_view(view), m_viewport(view->viewport()), m_window(view->window()),
          m_header(headerOf(view)), m_keep(keep), m_floor(view->minimumWidth()) {
        textroom::onShownChange(view->model(), this, [this] { schedule(); });
        // A list's entries end in "…" at its edge, laid out anew as it widens
        // or narrows; a delegate of the list's own is left as it is.
        if (auto* list = qobject_cast<QListView*>(view);
            list && !m_header && list->itemDelegate() &&
            list->itemDelegate()->metaObject() == &QStyledItemDelegate::staticMetaObject) {
            m_entries = new ViewportWideEntries(list);
            list->setItemDelegate(m_entries);
            list->setResizeMode(QListView::Adjust);
            list->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        }
        view->installEventFilter(this);
        m_viewport->installEventFilter(this);
        // Shown, the room its window has on the screen is known.
        if (m_window != view)
            m_window->installEventFilter(this);
        if (m_header) {
            // The width left over is given out here, not by the header.
            m_header->setStretchLastSection(false);
            connect(m_header, &QHeaderView::sectionResized, this, [this] {
                if (!m_sharing)
                    tips();
            });
        }
        fit();
    }

    void setKeep(const QList<int>& keep) {
        m_keep = keep;
        fit();
    }

    bool eventFilter(QObject* watched, QEvent* event) override {
        // Asked only of the view's own parts: the view may be on its way out.
        if (watched == m_viewport && event->type() == QEvent::Resize)
            share();
        else if ((watched == m_window || watched == m_view) && event->type() == QEvent::Show)
            schedule(); // once the window has been laid out around the view shown
        else if (watched == m_window && (event->type() == QEvent::Resize || event->type() == QEvent::Move))
            // Grown for another part, it may need this one narrower; grown
            // for this one, its other parts may have given back what they
            // had over their least, so this one may not have all it asked
            // for yet; placed anew, it may have more room or less.
            scheduleWiden();
        else if (watched == m_view &&
                 (event->type() == QEvent::FontChange || event->type() == QEvent::StyleChange))
            schedule();
        return false;
    }

    // Measures the cells, widens the view as far as its window may grow, and
    // shares its width.
    void fit() {
        m_pending = false;
        measure();
        widen();
    }

private:
    // Widens the view for the cells last measured as far as its window may
    // now grow, and shares its width.
    void widen() {
        m_widening = false;
        if (m_view->model()->rowCount(m_view->rootIndex()) != m_rows)
            return schedule();
        // A view laid out past its window's edge has been given a width the
        // window system has not given the window yet: its room is known once
        // the window's resize comes, which widens it again.
        if (m_view->window() != m_view && m_view->isVisible() &&
            m_view->mapTo(m_view->window(), QPoint(m_view->width(), 0)).x() > m_view->window()->width())
            return;
        int wanted = 2 * m_view->frameWidth() +
                     m_view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, m_view);
        if (!m_header) {
            wanted += (m_need.empty() ? 0 : m_need[0]) + listInset(m_view);
        } else {
            for (int s = 0; s < m_header->count(); ++s)
                if (shown(s))
                    wanted += managed(s) ? m_need[size_t(s)] : m_header->sectionSize(s);
            if (const auto* table = qobject_cast<const QTableView*>(m_view);
                table && table->verticalHeader()->isVisible())
                wanted += table->verticalHeader()->width();
        }
        if (const std::optional<int> most = room()) {
            wanted = std::min(wanted, *most);
            if (m_view->minimumWidth() < wanted)
                m_view->setMinimumWidth(wanted);
        }
        bound();
        share();
    }

    void scheduleWiden() {
        if (m_widening || m_pending)
            return;
        m_widening = true;
        QMetaObject::invokeMethod(this, &WidthSharer::widen, Qt::QueuedConnection);
    }

    // What the view asked of its window for its cells, it gives back where
    // the window no longer has that room on the screen (another part of the
    // window has grown), down to the least it was given by its window.
    void bound() {
        const std::optional<int> most = room();
        if (!most)
            return;
        const int least = std::max(*most, m_floor);
        if (m_view->minimumWidth() > least)
            m_view->setMinimumWidth(least);
    }

    void schedule() {
        if (m_pending)
            return;
        m_pending = true;
        QMetaObject::invokeMethod(this, &WidthSharer::fit, Qt::QueuedConnection);
    }

    bool shown(int section) const {
        return !m_header->isSectionHidden(section) && m_header->sectionSize(section) > 0;
    }

    // A column whose width is the caller's or the header's own is not shared.
    bool managed(int section) const {
        return !m_keep.contains(section) && m_header->sectionResizeMode(section) == QHeaderView::Interactive;
    }

    // What each cell needs, and each column with its heading.
    void measure() {
        const ViewportWideEntries::Whole whole(m_entries);
        QAbstractItemModel* model = m_view->model();
        const int columns = m_header ? m_header->count() : 1;
        const int column0 = m_header ? 0 : listColumn(m_view);
        m_rows = model->rowCount(m_view->rootIndex());
        m_cells.assign(size_t(m_rows) * size_t(columns), 0);
        m_need.assign(size_t(columns), 0);
        for (int c = 0; c < columns; ++c) {
            if (m_header && (!shown(c) || !managed(c)))
                continue;
            if (m_header && !m_header->isHidden())
                m_need[size_t(c)] = m_header->sectionSizeHint(c);
            for (int row = 0; row < m_rows; ++row) {
                const QModelIndex index = model->index(row, m_header ? c : column0, m_view->rootIndex());
                const QString text = index.data().toString();
                if (text.isEmpty())
                    continue;
                const int need = std::max(cellWidth(m_view, text), m_view->sizeHintForIndex(index).width());
                m_cells[size_t(row) * size_t(columns) + size_t(c)] = need;
                m_need[size_t(c)] = std::max(m_need[size_t(c)], need);
            }
        }
    }

    // The widest the view may be: as wide as it is, and what its window
    // could still grow by on its screen: a window that widens for its lists
    // keeps its left edge where the screen has room to its right, and moves
    // left, as far as the screen allows, where it has not (the window's
    // fitting to the screen moves it). A window wider than its least width
    // gives that width back to its other parts before it grows, so the view
    // may have its least width plus all the window could be beyond its own
    // least: the window then reaches the screen's width in one step. Known
    // once the view is shown in its window; none before.
    std::optional<int> room() const {
        QWidget* window = m_view->window();
        if (window == m_view)
            return m_view->maximumWidth();
        QScreen* screen = window->screen();
        if (!screen || !m_view->isVisible())
            return std::nullopt;
        // Less than none where the window is wider than the screen.
        const QRect free = screen->availableGeometry();
        const QMargins frame = WindowPlacement::frameOf(*window);
        const int windowMost = free.width() - frame.left() - frame.right();
        int most = m_view->width() + windowMost - window->width();
        if (QLayout* layout = window->layout()) {
            const int windowLeast = std::max(layout->totalMinimumSize().width(), window->minimumWidth());
            const int viewLeast =
                m_view->minimumWidth() > 0 ? m_view->minimumWidth() : m_view->minimumSizeHint().width();
            most = std::max(most, viewLeast + windowMost - windowLeast);
        }
        return std::min(most, m_view->maximumWidth());
    }

    // Every column its need where the width allows; where it does not, the
    // narrowest needs are met first and the rest share alike.
    void share() {
        if (m_header) {
            int width = m_view->viewport()->width();
            std::vector<int> columns;
            for (int v = 0; v < m_header->count(); ++v) {
                const int s = m_header->logicalIndex(v);
                if (!shown(s))
                    continue;
                if (managed(s) && size_t(s) < m_need.size())
                    columns.push_back(s);
                else
                    width -= m_header->sectionSize(s);
            }
            if (!columns.empty()) {
                std::vector<int> byNeed = columns;
                std::stable_sort(byNeed.begin(), byNeed.end(),
                                 [this](int a, int b) { return m_need[size_t(a)] < m_need[size_t(b)]; });
                std::vector<int> given(m_need.size(), 0);
                int left = std::max(width, 0);
                int count = int(byNeed.size());
                for (const int s : byNeed) {
                    given[size_t(s)] = std::min(m_need[size_t(s)], left / count--);
                    left -= given[size_t(s)];
                }
                given[size_t(columns.back())] += left;
                m_sharing = true;
                for (const int s : columns) {
                    const int size = std::max(given[size_t(s)], m_header->minimumSectionSize());
                    if (m_header->sectionSize(s) != size)
                        m_header->resizeSection(s, size);
                }
                m_sharing = false;
            }
        }
        tips();
    }

    // A cell too narrow for its text shows the whole text on hover; one that
    // has room again drops it. Only hover texts given here are changed: a
    // cell's own stays.
    void tips() {
        QAbstractItemModel* model = m_view->model();
        const int columns = m_header ? m_header->count() : 1;
        if (model->rowCount(m_view->rootIndex()) != m_rows || size_t(columns) != m_need.size())
            return schedule();
        m_tipped.removeIf([](const QPersistentModelIndex& index) { return !index.isValid(); });
        const int listRoom = m_view->viewport()->width() - listInset(m_view);
        for (int c = 0; c < columns; ++c) {
            if (m_header && (!shown(c) || !managed(c)))
                continue;
            const int room = m_header ? m_header->sectionSize(c) : listRoom;
            for (int row = 0; row < m_rows; ++row) {
                const QModelIndex index =
                    model->index(row, m_header ? c : listColumn(m_view), m_view->rootIndex());
                const bool ours = m_tipped.contains(index);
                const QString tip = index.data(Qt::ToolTipRole).toString();
                if (m_cells[size_t(row) * size_t(columns) + size_t(c)] > room) {
                    if (!ours && !tip.isEmpty())
                        continue;
                    const QString text = literal::tip(index.data().toString());
                    if (tip != text)
                        model->setData(index, text, Qt::ToolTipRole);
                    m_tipped.insert(index);
                } else if (ours) {
                    m_tipped.remove(index);
                    model->setData(index, QVariant(), Qt::ToolTipRole);
                }
            }
        }
    }

    QAbstractItemView* m_view;
    ViewportWideEntries* m_entries = nullptr;
    QWidget* m_viewport;
    QPointer<QWidget> m_window;
    QHeaderView* m_header;
    QList<int> m_keep;
    int m_rows = 0;
    std::vector<int> m_cells; // row by column
    std::vector<int> m_need;  // by column
    QSet<QPersistentModelIndex> m_tipped;
    int m_floor;
    bool m_pending = false;
    bool m_widening = false;
    bool m_sharing = false;
};

} // namespace

int cellWidth(const QAbstractItemView* view, const QString& text) {
    // Sized as the view's own delegate sizes a cell holding that text.
    QStyleOptionViewItem opt;
    opt.initFrom(view);
    opt.font = view->font();
    opt.fontMetrics = view->fontMetrics();
    opt.features = QStyleOptionViewItem::HasDisplay;
    opt.text = text;
    opt.displayAlignment = Qt::AlignLeft | Qt::AlignVCenter;
    const int width = view->style()->sizeFromContents(QStyle::CT_ItemViewItem, &opt, QSize(), view).width();
    // A table's grid line takes a pixel of each cell.
    const auto* table = qobject_cast<const QTableView*>(view);
    return table && table->showGrid() ? width + 1 : width;
}

void fitHeadings(QHeaderView* header) {
    for (int s = 0; s < header->count(); ++s) {
        if (header->isSectionHidden(s) || header->sectionSize(s) == 0)
            continue;
        const int need = header->sectionSizeHint(s);
        if (header->sectionSize(s) < need)
            header->resizeSection(s, need);
    }
}

void fitTexts(QAbstractItemView* view, QHeaderView* header, int column, const QStringList& texts) {
    int need = header->sectionSize(column);
    for (const QString& text : texts)
        need = std::max(need, cellWidth(view, text));
    header->resizeSection(column, need);
}

void fitCells(QAbstractItemView* view, QHeaderView* header, int column, int maxChars) {
    QAbstractItemModel* model = view->model();
    if (!model)
        return;
    const int cap = textroom::charsWidth(view->fontMetrics(), maxChars) + cellWidth(view, QString());
    int widest = 0;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, column);
        const QString text = index.data().toString();
        if (text.isEmpty())
            continue;
        const int need = std::max(cellWidth(view, text), view->sizeHintForIndex(index).width());
        widest = std::max(widest, std::min(need, cap));
        if (need > cap)
            model->setData(index, literal::tip(text), Qt::ToolTipRole);
    }
    if (header->sectionSize(column) < widest)
        header->resizeSection(column, widest);
}

void widenToColumns(QAbstractItemView* view, QHeaderView* header) {
    int width = 0;
    for (int s = 0; s < header->count(); ++s)
        if (!header->isSectionHidden(s))
            width += header->sectionSize(s);
    if (const auto* table = qobject_cast<const QTableView*>(view);
        table && table->verticalHeader()->isVisible())
        width += table->verticalHeader()->width();
    width += 2 * view->frameWidth() + view->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view);
    if (view->minimumWidth() < width)
        view->setMinimumWidth(width);
}

void widenToEntries(QAbstractItemView* list, int maxChars) {
    QAbstractItemModel* model = list->model();
    if (!model)
        return;
    const int cap = textroom::charsWidth(list->fontMetrics(), maxChars) + cellWidth(list, QString());
    int widest = 0;
    for (int row = 0; row < model->rowCount(); ++row) {
        const QModelIndex index = model->index(row, 0);
        const int need = list->sizeHintForIndex(index).width();
        widest = std::max(widest, std::min(need, cap));
        if (need > cap)
            model->setData(index, literal::tip(index.data().toString()), Qt::ToolTipRole);
        else if (index.data(Qt::ToolTipRole).isValid())
            model->setData(index, QVariant(), Qt::ToolTipRole);
    }
    // The list lays its entries out a few pixels in from the viewport's edge.
    const auto* view = qobject_cast<const QListView*>(list);
    const int inset = 2 * (view ? view->spacing() : 0) + 4;
    const int width = widest + inset + 2 * list->frameWidth() +
                      list->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, list);
    if (list->minimumWidth() < width)
        list->setMinimumWidth(width);
}

void shareWidth(QAbstractItemView* view, const QList<int>& keep) {
    for (QObject* child : view->children()) {
        if (auto* sharer = dynamic_cast<WidthSharer*>(child)) {
            sharer->setKeep(keep);
            return;
        }
    }
    new WidthSharer(view, keep);
}

} // namespace columnfit
