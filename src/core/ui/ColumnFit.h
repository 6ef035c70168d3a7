#pragma once

#include <QList>
#include <QStringList>

class QAbstractItemView;
class QHeaderView;

// Column widths of the design, widened where the font of the screen needs
// more room to show a heading or a cell whole.
namespace columnfit {

// The width a cell of `view` needs to show `text` on one line.
int cellWidth(const QAbstractItemView* view, const QString& text);

// Widens every shown section of `header` that is narrower than its heading.
void fitHeadings(QHeaderView* header);

// Widens `column` of `view` to show each of `texts` whole.
void fitTexts(QAbstractItemView* view, QHeaderView* header, int column, const QStringList& texts);

// Widens `column` to show its cells whole, up to `maxChars` average
// characters of the view's font; a cell that needs more shows its whole text
// on hover.
void fitCells(QAbstractItemView* view, QHeaderView* header, int column, int maxChars);

// Makes `view` at least wide enough to show every shown column without
// scrolling sideways.
void widenToColumns(QAbstractItemView* view, QHeaderView* header);

// Makes a one-column list wide enough to show its entries whole, up to
// `maxChars` average characters; an entry that needs more shows on hover.
void widenToEntries(QAbstractItemView* list, int maxChars);

// The columns of `view` take the width their headings and cells need, and the
// view asks its window for that width as far as the window can grow on its
// screen: to the right of where it stands, and where the screen has no more
// room there, moving left until it is as wide as the screen. Width the view
// has beyond what they need goes to the last of them, and where it has less,
// the narrowest needs are met first. A cell still too narrow for its text
// shows its beginning and "…", and its whole text on hover. For a list, its
// one column: its entries are no wider than the list, never scrolled
// sideways. Holds from the call on, as rows change and the view is resized;
// the columns in `keep` keep the width they are given.
void shareWidth(QAbstractItemView* view, const QList<int>& keep = {});

} // namespace columnfit
