#include "core/ui/ColumnFit.h"

#include "core/LiteralText.h"
#include "core/ui/TextRoom.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QListView>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableView>

#include <algorithm>

namespace columnfit {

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

} // namespace columnfit
