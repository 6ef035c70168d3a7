#pragma once

#include <QString>

class QLineEdit;

// Boxes in which names are typed take no more characters than the column the
// name is stored in holds: what is typed or pasted past it is refused at once,
// and a tip at the box says why, so nothing is cut later without a word.
namespace namebox {

// What the tip says.
QString fullText(int width);

void limit(QLineEdit* edit, int width);

} // namespace namebox
