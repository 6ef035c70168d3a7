#pragma once

#include <QByteArray>
#include <QByteArrayView>
#include <QDateTime>
#include <QString>
#include <QStringView>
#include <array>

// The station's 8-byte network messages and their text forms.
//  - packet text: a QByteArray of the raw bytes (byte 0 allowed);
//  - hex text (RS232HexText): "1C 05 00 63 00 00 FF 7D " (two upper-case digits and a blank per byte);
//  - inbox line: hex text, " D:", capture time, "O:", origin.
namespace packet {

constexpr int kPacketSize = 8;

// Byte 0.
constexpr quint8 kAreaSync = 0x1C;
constexpr quint8 kDeviceSync = 0x5C;
// Byte 6 of every area message the station builds.
constexpr quint8 kJoin = 0xFF;

// Opcodes (byte 3) of area messages.
constexpr std::array<quint8, 8> kPresetSelectOpcodes = {0x00, 0x01, 0x02, 0x03, 0x0A, 0x0B, 0x0C, 0x0D};
constexpr quint8 kOpSavePreset = 0x09;
constexpr quint8 kOpChannelLevelReport = 0x60;
constexpr quint8 kOpRequestChannelLevel = 0x61;
constexpr quint8 kOpPresetReport = 0x62;
constexpr quint8 kOpRequestPreset = 0x63;
constexpr quint8 kOpPresetNumber = 0x65;
constexpr quint8 kOpChannelLevel = 0x71;     // level, no fade
constexpr quint8 kOpChannelLevelFade = 0x72; // level with the fade in byte 5
constexpr quint8 kOpChannelLevelOther = 0x73;

// Opcodes (byte 3) of device messages.
constexpr quint8 kOpRollCallReply = 0x00;
constexpr quint8 kOpLuxRequest = 0x09;
constexpr quint8 kOpLuxReply = 0x0A;
constexpr quint8 kOpBoxStatus = 0x41;
constexpr quint8 kOpRollCallRequest = 0x80;
constexpr quint8 kOpCurrentRequest = 0xA2;
constexpr quint8 kOpCurrentReply = 0xA3;
// Device code (byte 1) of a light sensor.
constexpr quint8 kLightSensorCode = 0xA5;

// Fade of a preset select in 20 ms steps: low byte in byte 2, high byte in byte 4.
constexpr quint8 kOneSecondFadeSteps = 50;
constexpr double kFadeStepSeconds = 0.02;

// Whether the first kPacketSize bytes of `bytes` form one whole message: a sync
// byte and bytes summing to 0 modulo 256. Fewer bytes are none.
bool isWholeMessage(QByteArrayView bytes);

// ---- building ----

// Low byte of minus the sum of the given bytes (all of them).
quint8 checksumOf(const QByteArray& bytes);
// The first seven bytes of `seven` followed by their checksum.
QByteArray withChecksum(const QByteArray& seven);
QByteArray make(quint8 b0, quint8 b1, quint8 b2, quint8 b3, quint8 b4, quint8 b5, quint8 b6);

// Builds the packet text from the first seven pairs of a hex text (characters 1, 4, ..., 19),
// with a fresh checksum as byte 7; whatever follows the seventh pair is ignored.
// A pair beyond the end reads as 0.
QByteArray fromSevenPairs(QStringView hexText);

// ---- text forms ----

// Two upper-case hex digits and one blank per byte.
QString RS232HexText(const QByteArray& bytes);
// Reads the pairs of a hex text back into bytes; false on a pair that is not hex.
QByteArray fromHexText(const QString& hex, bool* ok = nullptr);
// The two upper-case hex digits of a byte: "C4", "0A".
QString twoDigitHex(quint8 value);

// Reads `width` characters from `start` (0-based) as a hexadecimal number: blanks, tabs and line
// feeds are skipped, missing characters read as nothing, the first other non-hex character ends
// the number. An empty field is 0.
int readHexField(QStringView text, qsizetype start, int width);
// Byte `index` (0-based) of a hex text: the pair at character 3 * index + 1; 0 beyond the end.
quint8 hexByte(QStringView hexText, int index);
// How many pairs the hex text holds (a pair starts at every third character).
int pairCount(QStringView hexText);

// ---- checking a received message ----

// Low byte of minus the sum of every pair of the hex text but the last. For an 8-byte message this
// is the checksum of bytes 0 to 6; for a line of another length the sum covers other bytes.
quint8 receivedChecksum(QStringView hexText);
// The area/sensor test: characters 22 and 23 are exactly the two-digit text of receivedChecksum.
bool checksumTextMatches(QStringView hexText);
// The device test: byte 7 (0 when missing) equals receivedChecksum as a number.
bool checksumByteMatches(QStringView hexText);

// ---- inbox lines ----

// The date-and-time text of inbox lines and monitor entries.
QString dateTimeText(const QDateTime& when);
QString inboxLine(const QString& hexText, const QDateTime& when, const QString& origin);

struct InboxLineParts {
    QString hex;    // before the first "D:", trailing blanks removed
    QString time;   // between that "D:" and the first "O:" after it
    QString origin; // at most 50 characters after that "O:"
};
// Splits an inbox line. A line without "D:" is all hex; without "O:" after the "D:" all the rest
// is time and the origin is empty.
InboxLineParts readInboxLine(QStringView line);

// ---- encodings of the operator's numbers ----

// Preset p (from 1) in a preset select: opcode for (p - 1) mod 8 and bank (p - 1) div 8.
// Defined for p >= 1.
quint8 presetOpcode(int preset);
int presetBank(int preset);
// True for the eight preset-select opcodes.
bool isPresetSelectOpcode(quint8 opcode);
// Preset of a preset select, bank * 8 + k for the k-th opcode; 0 when `opcode` selects no preset.
int presetFromBankOpcode(int bank, quint8 opcode);

// Level bytes: 0xFF is off and 0x01 full on; 0x00 lies outside what the devices document.
constexpr int kLevelOff = 0xFF;
constexpr int kLevelFullOn = 0x01;
// The one conversion of an operator's percentage into a level byte, for every sender:
// 255 - percent * 255 / 100 rounded half to even, never below kLevelFullOn (100 % gives 1,
// 99 % gives 3, 50 % gives 128, 1 % gives 252, 0 % gives 255). A percentage outside 0-100 counts
// as the nearer end.
int levelByteFromPercent(int percent);
// Percentage shown for a level byte: (255 - L) / 255 * 100 rounded to a whole number, halves to even.
int levelPercent(int levelByte);
// levelPercent followed by "%": 255 -> "0%", 128 -> "50%", 1 and 0 -> "100%".
QString levelPercentText(int levelByte);

// Fade of a preset select.
constexpr quint8 fadeLowByte(int steps) {
    return static_cast<quint8>(steps & 0xFF);
}
constexpr quint8 fadeHighByte(int steps) {
    return static_cast<quint8>((steps >> 8) & 0xFF);
}
constexpr int fadeSteps(quint8 low, quint8 high) {
    return high * 256 + low;
}
constexpr double fadeSeconds(quint8 low, quint8 high) {
    return fadeSteps(low, high) * kFadeStepSeconds;
}

} // namespace packet
