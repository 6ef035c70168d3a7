/*
 * Turns decimal texts into whole ten-thousandths, multiplies or divides them as integers and
 * prints the result with three decimals. Multiplying two such values scales the result by 10000
 * once too often, and dividing them cancels the scale, so each calculation corrects for that.
 */
#include "devices/SensorCalibration.h"

namespace sensorcal {

namespace {

// Integer division rounded half away from zero.
qint64 divRound(qint64 n, qint64 d) {
    const bool negative = (n < 0) != (d < 0);
    const qint64 an = n < 0 ? -n : n;
    const qint64 ad = d < 0 ? -d : d;
    // Half the divisor is added to the magnitude before the cut: 15 / 10 gives (15 + 5) / 10 = 2,
    // and -15 gives -2.
    const qint64 q = (an + ad / 2) / ad;
    return negative ? -q : q;
}

} // namespace

qint64 tenThousandths(const QString& text) {
    qsizetype i = 0;
    while (i < text.size() && text.at(i).isSpace())
        ++i;
    bool negative = false;
    if (i < text.size() && (text.at(i) == QLatin1Char('-') || text.at(i) == QLatin1Char('+'))) {
        negative = text.at(i) == QLatin1Char('-');
        ++i;
    }
    qint64 whole = 0;
    bool digits = false;
    // The limit stops at twelve significant digits, which keeps whole * 10000 within 64 bits.
    while (i < text.size() && text.at(i).isDigit() && whole < 100000000000LL) {
        whole = whole * 10 + text.at(i).digitValue();
        digits = true;
        ++i;
    }
    qint64 fraction = 0; // five decimals
    int places = 0;
    if (i < text.size() && text.at(i) == QLatin1Char('.')) {
        ++i;
        while (i < text.size() && text.at(i).isDigit()) {
            // Digits after the fifth are skipped: "1.234567" leaves 23456, which rounds to 2346
            // and gives 12346.
            if (places < 5) {
                fraction = fraction * 10 + text.at(i).digitValue();
                ++places;
            }
            digits = true;
            ++i;
        }
    }
    if (!digits)
        return 0;
    while (places < 5) {
        fraction *= 10;
        ++places;
    }
    const qint64 value = whole * 10000 + divRound(fraction, 10);
    return negative ? -value : value;
}

QString formatThousandths(qint64 value) {
    const qint64 thousandths = divRound(value, 10);
    const qint64 a = thousandths < 0 ? -thousandths : thousandths;
    return QStringLiteral("%1%2.%3")
        .arg(thousandths < 0 ? QStringLiteral("-") : QString())
        .arg(a / 1000)
        .arg(a % 1000, 3, 10, QLatin1Char('0'));
}

QString actualText(const QString& rawText, const QString& factorText) {
    // raw in ten-thousandths × factor in ten-thousandths, back to ten-thousandths.
    return formatThousandths(divRound(tenThousandths(rawText) * tenThousandths(factorText), 10000));
}

// Actual 150 over raw 100 is 1500000 * 10000 / 1000000 = 15000, shown as "1.500".
QString factorText(const QString& actualText, const QString& rawText) {
    const qint64 raw = tenThousandths(rawText);
    if (raw <= 0)
        return QString();
    return formatThousandths(divRound(tenThousandths(actualText) * 10000, raw));
}

} // namespace sensorcal
