#pragma once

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

} // namespace columnfit
