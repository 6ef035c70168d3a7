#pragma once

#include <QString>

// The numeric value of a text as the settings and the monitor read it: the
// decimal number at the start of the text (blanks skipped, a point as the
// decimal separator); 0 when the text does not start with a number.
double leadingNumber(const QString& text);
