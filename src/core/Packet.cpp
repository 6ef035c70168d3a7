#include "core/Packet.h"

namespace packet {

quint8 checksumOf(const QByteArray& bytes) {
    unsigned sum = 0;
    for (char c : bytes)
        sum += static_cast<quint8>(c);
    return static_cast<quint8>(0x100 - (sum & 0xFF));
}

QByteArray withChecksum(const QByteArray& seven) {
    QByteArray out = seven.left(7);
    out.append(static_cast<char>(checksumOf(out)));
    return out;
}

QByteArray make(quint8 b0, quint8 b1, quint8 b2, quint8 b3, quint8 b4, quint8 b5, quint8 b6) {
    const char raw[7] = {char(b0), char(b1), char(b2), char(b3), char(b4), char(b5), char(b6)};
    return withChecksum(QByteArray(raw, 7));
}

QString RS232HexText(const QByteArray& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    QString out;
    out.reserve(bytes.size() * 3);
    for (char c : bytes) {
        const auto b = static_cast<quint8>(c);
        out += QLatin1Char(digits[b >> 4]);
        out += QLatin1Char(digits[b & 0x0F]);
        out += QLatin1Char(' ');
    }
    return out;
}

QByteArray fromHexText(const QString& hex, bool* ok) {
    QByteArray out;
    bool good = true;
    for (const QString& pair : hex.split(QLatin1Char(' '), Qt::SkipEmptyParts)) {
        bool pairOk = false;
        const uint v = pair.toUInt(&pairOk, 16);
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

QString dateTimeText(const QDateTime& when) {
    return when.toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString inboxLine(const QString& hexText, const QDateTime& when, const QString& origin) {
    return hexText + QStringLiteral(" D:") + dateTimeText(when) + QStringLiteral("O:") + origin;
}

} // namespace packet
