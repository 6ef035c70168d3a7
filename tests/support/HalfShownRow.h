#pragma once

#include "support/WaitUntil.h"

#include <QAbstractItemView>
#include <QModelIndex>
#include <QPoint>
#include <QRect>
#include <algorithm>

// The last row in sight of `view`, scrolled to its top, made to show only
// about its upper half by giving `window` a little more height; an invalid
// index when the view has no row cut by its bottom edge. `x` is a column of
// the viewport inside the rows' first column.
inline QModelIndex halfShownRow(QAbstractItemView* view, QWidget* window, int x = 5) {
    QWidget* viewport = view->viewport();
    for (int attempt = 0; attempt < 4; ++attempt) {
        view->scrollToTop();
        const int h = viewport->height();
        const QModelIndex last = view->indexAt(QPoint(x, h - 1));
        if (!last.isValid())
            return {};
        const QRect r = view->visualRect(last);
        const int shown = h - r.top();
        if (r.height() >= 6 && shown >= r.height() / 3 && shown <= r.height() * 2 / 3)
            return last;
        const int grow = ((r.height() / 2 - shown) % r.height() + r.height()) % r.height();
        window->resize(window->width(), window->height() + std::max(grow, 1));
        waitUntil([&] { return viewport->height() != h; }, 2000);
    }
    return {};
}

// The middle of the part of `index`'s row that is in sight, on its text.
inline QPoint visiblePart(const QAbstractItemView* view, const QModelIndex& index) {
    const QRect r = view->visualRect(index);
    return QPoint(r.left() + std::min(r.width() / 2, 20), (r.top() + view->viewport()->height()) / 2);
}

// Whether `index`'s row is wholly in sight.
inline bool wholeInSight(const QAbstractItemView* view, const QModelIndex& index) {
    const QRect r = view->visualRect(index);
    return r.top() >= 0 && r.bottom() < view->viewport()->height();
}
