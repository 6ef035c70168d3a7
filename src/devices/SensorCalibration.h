#pragma once

#include <QString>

// The calibration arithmetic of the properties window, in whole
// ten-thousandths so that a factor typed or shown as "1.234" multiplies
// exactly: no binary fraction creeps into the three decimals shown.
namespace sensorcal {

// The number a text starts with (blanks skipped, a point as decimal
// separator), in ten-thousandths, the fifth decimal rounded half away from
// zero; 0 when the text starts with no number.
qint64 tenThousandths(const QString& text);
// A value in ten-thousandths as "0.000" (rounded half away from zero).
QString formatThousandths(qint64 tenThousandths);
// raw × factor as "0.000".
QString actualText(const QString& rawText, const QString& factorText);
// actual ÷ raw as "0.000"; empty when raw is 0 or less (the factor stays).
QString factorText(const QString& actualText, const QString& rawText);

} // namespace sensorcal
