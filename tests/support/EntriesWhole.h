#pragma once
// Whether a combo box shows its entries whole: in its box (each entry as it
// would show when chosen) and in the list it opens, entries scrolled out of
// sight included. Returns how each cut entry shows, or nothing.
#include <QAbstractItemView>
#include <QComboBox>
#include <QCoreApplication>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionViewItem>
#include <algorithm>

#include "support/WaitUntil.h"

// What an entry of a combo box's list needs to show whole. A list drawn as a
// menu is as wide as the box's widest entry needs, by the combo box's own
// sizing, and sizes its entries around the room it hands them: there the
// entry needs at least its text, beside its icon.
inline int entryNeed(QAbstractItemView* view, const QModelIndex& index) {
    QStyleOptionViewItem opt;
    opt.initFrom(view->viewport());
    opt.font = view->font();
    opt.fontMetrics = view->fontMetrics();
    QAbstractItemDelegate* delegate = view->itemDelegateForIndex(index);
    if (delegate->inherits("QComboMenuDelegate")) {
        const bool icon = !index.data(Qt::DecorationRole).isNull();
        return view->fontMetrics().horizontalAdvance(index.data().toString()) +
               (icon ? view->iconSize().width() + 4 : 0);
    }
    // Of itself, not of the room it is given.
    opt.rect = QRect();
    return delegate->sizeHint(opt, index).width();
}

inline QStringList entriesNotWhole(QComboBox* combo) {
    QStringList cut;
    QStyleOptionComboBox box;
    box.initFrom(combo);
    box.editable = combo->isEditable();
    for (int i = 0; i < combo->count(); ++i) {
        const QString text = combo->itemText(i);
        const QSize content(combo->fontMetrics().horizontalAdvance(text), combo->fontMetrics().height());
        const int need = combo->style()->sizeFromContents(QStyle::CT_ComboBox, &box, content, combo).width();
        if (combo->width() < need)
            cut << QStringLiteral("box %1 wide for \"%2\", which needs %3")
                       .arg(combo->width())
                       .arg(text)
                       .arg(need);
    }
    // The list opens within showPopup(), but on a loaded machine an
    // activation the window system still owes the box's window (it was shown
    // just before) may arrive after it and close the list again, as a click
    // elsewhere would. What is measured is the list once it stays open: the
    // box's window active, the list shown and still shown once the events
    // owed have come.
    QAbstractItemView* view = combo->view();
    bool open = false;
    for (int attempt = 0; attempt < 3 && !open; ++attempt) {
        waitUntil([&] { return combo->window()->isActiveWindow(); }, 2000);
        combo->showPopup();
        open = waitUntil([&] { return view->isVisible(); }, 2000);
        if (open) {
            spinFor(50);
            open = view->isVisible();
        }
    }
    if (!open)
        return cut << QStringLiteral("the list did not open");
    const QRect seen = view->viewport()->rect();
    for (int i = 0; i < combo->count(); ++i) {
        const QModelIndex index = view->model()->index(i, combo->modelColumn(), view->rootIndex());
        const QRect cell = view->visualRect(index);
        const int need = entryNeed(view, index);
        const int shown = std::min(cell.right(), seen.right()) - std::max(cell.left(), seen.left()) + 1;
        if (shown < need)
            cut << QStringLiteral("list shows %1 of the %2 \"%3\" needs")
                       .arg(shown)
                       .arg(need)
                       .arg(index.data().toString());
    }
    combo->hidePopup();
    return cut;
}
