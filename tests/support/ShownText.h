#pragma once

#include <QPoint>
#include <QString>

class QAbstractItemView;
class QLabel;
class QModelIndex;
class QWidget;

// What an operator sees of a text that Qt may take for markup, read from the
// widget Qt lays it out in rather than from the text given.

// A label's text as laid out: the document Qt made of it, or the text as it
// stands where Qt made none.
QString shownText(const QLabel* label);

// The tooltip on the screen now, as shown; empty when none is.
QString shownTipNow();

// What hovering shows for a widget's or an item's tooltip `tip`: Qt's own
// tooltip laid out with it. Empty for no tip.
QString shownTip(const QString& tip);

// What the mouse resting at `at` over `widget` shows (empty: no tip), as
// the window system asks for it.
QString hoverAt(QWidget* widget, QPoint at);
QString hoverOver(QWidget* widget);
QString hoverOver(QAbstractItemView* view, const QModelIndex& index);
