#pragma once

#include <QByteArray>
#include <QDateTime>
#include <QString>

// The station's 8-byte network messages and their text forms.
//  - packet text: a QByteArray of the raw bytes (byte 0 allowed);
//  - hex text (RS232HexText): "1C 05 00 63 00 00 FF 7D " (two upper-case digits and a blank per byte);
//  - inbox line: hex text, " D:", capture time, "O:", origin.
namespace packet {

constexpr quint8 kAreaSync = 0x1C;
constexpr quint8 kDeviceSync = 0x5C;

// Low byte of minus the sum of the given bytes (all of them).
quint8 checksumOf(const QByteArray& bytes);
// The first seven bytes of `seven` followed by their checksum.
QByteArray withChecksum(const QByteArray& seven);
QByteArray make(quint8 b0, quint8 b1, quint8 b2, quint8 b3, quint8 b4, quint8 b5, quint8 b6);

// Two upper-case hex digits and one blank per byte.
QString RS232HexText(const QByteArray& bytes);
// Reads the pairs of a hex text back into bytes; false on a pair that is not hex.
QByteArray fromHexText(const QString& hex, bool* ok = nullptr);

// The date-and-time text of inbox lines and monitor entries.
QString dateTimeText(const QDateTime& when);
QString inboxLine(const QString& hexText, const QDateTime& when, const QString& origin);

} // namespace packet
