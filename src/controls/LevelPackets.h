#pragma once

#include <QByteArray>

// The messages of the preset and channel-level editor. The editor's level
// message is the set-level 0x71 (the macro steps use 0x72 with a fade).
namespace levels {

// Preset select with the 1 s fade (byte 50); empty for a preset outside 1-96
// or an area outside 1-255.
QByteArray presetSelectPacket(int area, int preset);
// Asks the area's devices to store their present levels as the preset:
// 1C area preset-1 09 00 00 FF checksum. Empty outside 1-255 / 1-96.
QByteArray savePresetPacket(int area, int preset);
// Asks for a channel's level: 1C area channel-1 61 00 00 FF checksum; channel
// 0 asks with byte FF (every channel).
QByteArray channelRequestPacket(int area, int channel);
// Sets a channel to a percentage: 1C area channel-1 71 level 00 FF checksum,
// the level byte from the station's one percent-to-level conversion.
QByteArray setLevelPacket(int area, int channel, int percent);

} // namespace levels

namespace levels {

// The percentage a reported level byte shows: (255 - byte) / 255 * 100 to the
// nearest whole number, halves to even.
int percentFromLevelByte(int levelByte);
// The lamp's red and green for a percentage (blue is 0): 0 at 0 %, then from
// 0x65 at 1 % to 0xFF at 100 %.
int lampIntensity(int percent);

// Which channels a row load asks for: the channel numbers from `first` to
// `first + rowsPerPage`, from the height of the visible rows and how far they
// are scrolled (both in twips; a row is 360 twips).
struct RequestWindow {
    int first = 1;
    int rowsPerPage = 0;
    bool contains(int channel) const { return channel >= first && channel <= first + rowsPerPage; }
};
RequestWindow requestWindow(int visibleHeightTwips, int scrolledTwips);

} // namespace levels
