#include "controls/LevelPackets.h"

#include "core/Packet.h"
#include "core/PacketBuilders.h"

namespace levels {

namespace {
bool validArea(int area) {
    return area >= 1 && area <= 255;
}
bool validPreset(int preset) {
    return preset >= 1 && preset <= 96;
}
} // namespace

QByteArray presetSelectPacket(int area, int preset) {
    if (!validArea(area) || !validPreset(preset))
        return {};
    return packet::BuildPresetPacket(area, preset, 50).value_or(QByteArray());
}

QByteArray savePresetPacket(int area, int preset) {
    if (!validArea(area) || !validPreset(preset))
        return {};
    return packet::make(packet::kAreaSync, quint8(area), quint8(preset - 1), packet::kOpSavePreset, 0, 0,
                        packet::kJoin);
}

QByteArray channelRequestPacket(int area, int channel) {
    return packet::make(packet::kAreaSync, quint8(area), quint8(channel - 1), packet::kOpRequestChannelLevel,
                        0, 0, packet::kJoin);
}

QByteArray setLevelPacket(int area, int channel, int percent) {
    return packet::BuildChannelLevelText(area, channel, packet::levelByteFromPercent(percent));
}

} // namespace levels
