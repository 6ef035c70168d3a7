/*
 * Packs numbers or hex text into finished packets: the builders choose the byte order, and make or
 * withChecksum completes it. Two of them wrap out-of-range numbers with lowByte, the others refuse
 * them with nullopt.
 */
#include "core/PacketBuilders.h"

#include "core/Packet.h"

namespace packet {

namespace {

constexpr int kHighestPreset = 2048; // bank (2048 - 1) / 8 = 255 is the last that fits byte 5

bool fitsByte(int v) {
    return v >= 0 && v <= 255;
}
quint8 lowByte(int v) {
    return static_cast<quint8>(v & 0xFF);
}

} // namespace

QByteArray BuildChannelLevelText(int area, int channel, int level) {
    return make(kAreaSync, lowByte(area), lowByte(channel - 1), kOpChannelLevel, lowByte(level), 0x00, kJoin);
}

std::optional<QByteArray> BuildPresetPacket(int area, int preset, int /*fade*/) {
    // Tested before the area, so preset 0 with area 300 gives the empty packet, not nullopt.
    if (preset == 0)
        return QByteArray();
    if (!fitsByte(area) || preset < 1 || preset > kHighestPreset)
        return std::nullopt;
    return make(kAreaSync, quint8(area), kOneSecondFadeSteps, presetOpcode(preset), 0x00,
                quint8(presetBank(preset)), kJoin);
}

std::optional<QByteArray> customCodePacket(QStringView hexText) {
    char raw[7];
    for (int i = 0; i < 7; ++i) {
        // Field i starts at character 3 * i, so the seventh is read from 18.
        const int v = readHexField(hexText, qsizetype(i) * 3, 3);
        if (!fitsByte(v))
            return std::nullopt;
        raw[i] = static_cast<char>(v);
    }
    // fromRawData copies nothing: its result may be used only while raw exists.
    return withChecksum(QByteArray::fromRawData(raw, 7));
}

std::optional<QByteArray> channelAtLevelPacket(int area, int channel, int level, int fade) {
    if (!fitsByte(area) || !fitsByte(channel) || !fitsByte(level) || !fitsByte(fade))
        return std::nullopt;
    return make(kAreaSync, quint8(area), quint8(channel), kOpChannelLevelFade, quint8(level), quint8(fade),
                kJoin);
}

QByteArray requestPresetPacket(int area) {
    return make(kAreaSync, lowByte(area), 0x00, kOpRequestPreset, 0x00, 0x00, kJoin);
}

} // namespace packet
