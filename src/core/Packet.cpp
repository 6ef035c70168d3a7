/*
 * Converts the station's messages between raw bytes, hex text and inbox lines, and presets and
 * levels between the operator's numbers and their bytes. The builders and checkers share one rule:
 * the last byte is the low byte of minus the sum of those before it, so a whole message sums to 0
 * modulo 256. Hex text is read by position, three characters to a byte, through hexByte, on which
 * both the checksum tests and fromSevenPairs rest. The functions keep no state between calls.
 */
#include "core/Packet.h"

#include <algorithm>
#include <cmath>

namespace packet {

namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

int hexDigitValue(char16_t c) {
    if (c >= u'0' && c <= u'9')
        return c - u'0';
    if (c >= u'A' && c <= u'F')
        return c - u'A' + 10;
    if (c >= u'a' && c <= u'f')
        return c - u'a' + 10;
    return -1;
}

// For 1C 05 00 63 00 00 FF the sum is 387, or 131 modulo 256; 256 - 131 = 125 gives the checksum
// 7D.
quint8 lowByteOfMinus(int sum) {
    return static_cast<quint8>(-sum & 0xFF);
}

} // namespace

bool isWholeMessage(QByteArrayView bytes) {
    if (bytes.size() < kPacketSize)
        return false;
    const auto first = quint8(bytes[0]);
    if (first != kAreaSync && first != kDeviceSync)
        return false;
    int sum = 0;
    for (qsizetype j = 0; j < kPacketSize; ++j)
        sum += quint8(bytes[j]);
    return (sum & 0xFF) == 0;
}

quint8 checksumOf(const QByteArray& bytes) {
    int sum = 0;
    for (char c : bytes)
        sum += static_cast<quint8>(c);
    return lowByteOfMinus(sum);
}

QByteArray withChecksum(const QByteArray& seven) {
    QByteArray out(kPacketSize, '\0');
    const qsizetype n = std::min<qsizetype>(seven.size(), 7);
    int sum = 0;
    for (qsizetype i = 0; i < n; ++i) {
        out[i] = seven[i];
        sum += static_cast<quint8>(seven[i]);
    }
    // Shorter input gives a shorter result, not a padded packet: three bytes come back as four,
    // the checksum last.
    if (n < 7)
        out.truncate(n + 1);
    out[n] = static_cast<char>(lowByteOfMinus(sum));
    return out;
}

QByteArray make(quint8 b0, quint8 b1, quint8 b2, quint8 b3, quint8 b4, quint8 b5, quint8 b6) {
    const int sum = b0 + b1 + b2 + b3 + b4 + b5 + b6;
    const char raw[kPacketSize] = {char(b0), char(b1), char(b2), char(b3),
                                   char(b4), char(b5), char(b6), char(lowByteOfMinus(sum))};
    return QByteArray(raw, kPacketSize);
}

QByteArray fromSevenPairs(QStringView hexText) {
    char raw[7];
    for (int i = 0; i < 7; ++i)
        raw[i] = static_cast<char>(hexByte(hexText, i));
    // fromRawData does not copy, so the array refers to the local buffer; withChecksum returns
    // bytes of its own, so nothing refers to raw after the return.
    return withChecksum(QByteArray::fromRawData(raw, 7));
}

QString RS232HexText(const QByteArray& bytes) {
    // The text starts uninitialised, so the loop must write exactly three characters per byte.
    QString out(bytes.size() * 3, Qt::Uninitialized);
    QChar* d = out.data();
    for (char c : bytes) {
        const auto b = static_cast<quint8>(c);
        *d++ = QLatin1Char(kDigits[b >> 4]);
        *d++ = QLatin1Char(kDigits[b & 0x0F]);
        *d++ = QLatin1Char(' ');
    }
    return out;
}

QByteArray fromHexText(const QString& hex, bool* ok) {
    QByteArray out;
    bool good = true;
    for (const QString& pair : hex.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        bool pairOk = false;
        const uint v = pair.toUInt(&pairOk, 16);
        // The length test refuses values such as "100", which would lose their high digit in the
        // cast. The bytes read before the bad pair are still returned, so callers need `ok` to
        // tell.
        if (!pairOk || pair.size() > 2) {
            good = false;
            break;
        }
        out.append(static_cast<char>(v));
    }
    if (ok)
        *ok = good;
    return out;
}

QString twoDigitHex(quint8 value) {
    const QChar two[2] = {QLatin1Char(kDigits[value >> 4]), QLatin1Char(kDigits[value & 0x0F])};
    return QString(two, 2);
}

int readHexField(QStringView text, qsizetype start, int width) {
    int value = 0;
    // The field's end is fixed beforehand, so skipped blanks use up width: "1 2" read with width 3
    // is 0x12, with width 2 it is 1.
    const qsizetype end = std::min<qsizetype>(text.size(), start + width);
    for (qsizetype i = start; i < end; ++i) {
        const char16_t c = text[i].unicode();
        if (c == u' ' || c == u'\t' || c == u'\n')
            continue;
        const int d = hexDigitValue(c);
        if (d < 0)
            break;
        value = value * 16 + d;
    }
    return value;
}

quint8 hexByte(QStringView hexText, int index) {
    const qsizetype at = qsizetype(index) * 3;
    if (at + 1 < hexText.size()) {
        // The usual case of two hex digits, read without the general field rules.
        const int high = hexDigitValue(hexText[at].unicode());
        const int low = hexDigitValue(hexText[at + 1].unicode());
        if (high >= 0 && low >= 0)
            return static_cast<quint8>(high * 16 + low);
    }
    // Takes irregular pairs: a lone last "5" gives 5, and a position past the end gives 0 because
    // the loop never runs.
    return static_cast<quint8>(readHexField(hexText, at, 2));
}

int pairCount(QStringView hexText) {
    // Rounds up, so the last pair counts with or without its trailing blank: 24 and 23 characters
    // both give 8.
    return static_cast<int>((hexText.size() + 2) / 3);
}

quint8 receivedChecksum(QStringView hexText) {
    const int pairs = pairCount(hexText);
    int sum = 0;
    for (int i = 0; i + 1 < pairs; ++i)
        sum += hexByte(hexText, i);
    return lowByteOfMinus(sum);
}

bool checksumTextMatches(QStringView hexText) {
    if (hexText.size() < 23)
        return false;
    const quint8 sum = receivedChecksum(hexText);
    // Compares characters, not values, so a checksum in lower-case digits fails here although
    // checksumByteMatches would accept it.
    return hexText[21] == QLatin1Char(kDigits[sum >> 4]) && hexText[22] == QLatin1Char(kDigits[sum & 0x0F]);
}

bool checksumByteMatches(QStringView hexText) {
    return hexByte(hexText, 7) == receivedChecksum(hexText);
}

QString dateTimeText(const QDateTime& when) {
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString inboxLine(const QString& hexText, const QDateTime& when, const QString& origin) {
    // readInboxLine splits at these same markers, so the two must change together.
    return hexText + QStringLiteral(" D:") + dateTimeText(when) + QStringLiteral("O:") + origin;
}

InboxLineParts readInboxLine(QStringView line) {
    InboxLineParts parts;
    // The colon keeps a hex digit D from being taken for the marker.
    const qsizetype d = line.indexOf(u"D:");
    QStringView hex = d < 0 ? line : line.left(d);
    while (!hex.isEmpty() && hex.back() == QLatin1Char(' '))
        hex.chop(1);
    parts.hex = hex.toString();
    if (d < 0)
        return parts;
    const qsizetype o = line.indexOf(u"O:", d + 2);
    if (o < 0) {
        parts.time = line.mid(d + 2).toString();
        return parts;
    }
    parts.time = line.mid(d + 2, o - d - 2).toString();
    parts.origin = line.mid(o + 2, 50).toString();
    return parts;
}

quint8 presetOpcode(int preset) {
    Q_ASSERT(preset >= 1);
    // The opcodes jump from 0x03 to 0x0A, hence a table instead of arithmetic. Preset 13 gives
    // index 12 % 8 = 4, opcode 0x0A, and bank 12 / 8 = 1; presetFromBankOpcode leads back with 1 *
    // 8 + 4 + 1 = 13.
    return kPresetSelectOpcodes[(preset - 1) % 8];
}

int presetBank(int preset) {
    return (preset - 1) / 8;
}

bool isPresetSelectOpcode(quint8 opcode) {
    for (quint8 op : kPresetSelectOpcodes)
        if (op == opcode)
            return true;
    return false;
}

int presetFromBankOpcode(int bank, quint8 opcode) {
    for (int k = 0; k < 8; ++k)
        if (kPresetSelectOpcodes[k] == opcode)
            return bank * 8 + k + 1;
    return 0;
}

// nearbyint follows the current rounding mode, by default halves to even: 30 % gives 178.5 and so
// 178, where std::round would give 179.
int levelByteFromPercent(int percent) {
    const int p = std::clamp(percent, 0, 100);
    // Exact in binary: the quotient has a denominator of 100, so halves are exact halves.
    const int byte = static_cast<int>(std::nearbyint((25500.0 - p * 255.0) / 100.0));
    // 100 % comes out as 0 above and is raised to 1 here.
    return std::max(byte, kLevelFullOn);
}

int levelPercent(int levelByte) {
    // Halves go to the even neighbour, as in levelByteFromPercent.
    return static_cast<int>(std::nearbyint((255 - levelByte) * 100.0 / 255.0));
}

QString levelPercentText(int levelByte) {
    return QString::number(levelPercent(levelByte)) + QLatin1Char('%');
}

} // namespace packet
