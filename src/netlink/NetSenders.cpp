#include "netlink/NetSenders.h"

#include "core/Packet.h"
#include "core/Station.h"
#include "netlink/NetLink.h"

namespace {

bool isByte(int v) {
    return v >= 0 && v <= 255;
}

void refuse(NetLink& link, const QString& what) {
    link.station().AddDebug(what + QStringLiteral(": value out of range, nothing sent"));
}

// One three-character field of a hex text read as a number: blanks are
// skipped, the first character that is no hex digit ends it, nothing reads as 0.
int fieldValue(const QString& field) {
    int value = 0;
    for (const QChar c : field) {
        if (c.isSpace())
            continue;
        const char a = c.toLatin1();
        int digit;
        if (a >= '0' && a <= '9')
            digit = a - '0';
        else if (a >= 'A' && a <= 'F')
            digit = a - 'A' + 10;
        else if (a >= 'a' && a <= 'f')
            digit = a - 'a' + 10;
        else
            break;
        value = value * 16 + digit;
    }
    return value;
}

// Preset opcodes by (preset - 1) mod 8.
constexpr quint8 kPresetOpcode[8] = {0x00, 0x01, 0x02, 0x03, 0x0A, 0x0B, 0x0C, 0x0D};

} // namespace

bool SendCustomCode(NetLink& link, const QString& HexText) {
    QByteArray seven;
    for (int i = 0; i < 7; ++i) {
        const int v = fieldValue(HexText.mid(i * 3, 3));
        if (!isByte(v)) {
            refuse(link, QStringLiteral("SendCustomCode"));
            return false;
        }
        seven.append(char(v));
    }
    link.sendRS232(packet::withChecksum(seven));
    return true;
}

bool SendChannelAtLevel(NetLink& link, int Area, int Channel, int Level, int Fade) {
    if (!isByte(Area) || !isByte(Channel) || !isByte(Level) || !isByte(Fade)) {
        refuse(link, QStringLiteral("SendChannelAtLevel"));
        return false;
    }
    link.sendRS232(
        packet::make(0x1C, quint8(Area), quint8(Channel), 0x72, quint8(Level), quint8(Fade), 0xFF));
    return true;
}

bool GoAreaPreset(NetLink& link, int Area, int Preset) {
    if (Preset == 0)
        return true;
    if (!isByte(Area) || Preset < 1 || Preset > 2048) {
        refuse(link, QStringLiteral("GoAreaPreset"));
        return false;
    }
    const int index = Preset - 1;
    const quint8 fade = 50; // 1 s in 20 ms steps
    link.sendRS232(
        packet::make(0x1C, quint8(Area), fade, kPresetOpcode[index % 8], 0x00, quint8(index / 8), 0xFF));
    return true;
}

void AskforCurrentPreset(NetLink& link, int Area) {
    link.sendRS232(packet::make(0x1C, quint8(Area & 0xFF), 0x00, 0x63, 0x00, 0x00, 0xFF));
}
