#include "core/ui/ColumnFit.h"

#include <QAbstractItemView>
#include <QHeaderView>
#include <QStyle>
#include <QStyleOptionViewItem>
#include <QTableView>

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

} // namespace columnfit
