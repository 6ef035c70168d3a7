/*
 * Builds the editor's messages and turns its raw numbers into percentages, lamp colours and the
 * channels to ask for. The functions share no state and hand their bytes back unsent; the two
 * preset builders answer an out-of-range area or preset with an empty array.
 */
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

#include <cmath>
#include <cstdlib>

namespace levels {

int percentFromLevelByte(int levelByte) {
    // The scale runs backwards: byte 0 is 100 %, byte 255 is 0 %, and byte 128 gives 127 / 255 =
    // 49.8, shown as 50.
    return static_cast<int>(std::nearbyint((255 - levelByte) / 255.0 * 100.0));
}

int lampIntensity(int percent) {
    // Whole-number division drops the fraction: 50 % gives 7750 / 100 = 77, plus 100 is 177.
    return percent <= 0 ? 0 : percent * 155 / 100 + 100;
}

RequestWindow requestWindow(int visibleHeightTwips, int scrolledTwips) {
    RequestWindow w;
    w.rowsPerPage = static_cast<int>(std::nearbyint(visibleHeightTwips / 360.0 + 2));
    // The rows panel's top moves 10 twips per scroll unit while the rows move
    // 30; the first channel asked for is read from the panel's top.
    const int top = 240 - scrolledTwips / 3;
    // Scrolled by 3600 twips, top is 240 - 1200 = -960, so the first channel is 1040 / 120 = 8.
    w.first = top >= -40 ? 1 : std::abs(top - 80) / 120;
    return w;
}

} // namespace levels
