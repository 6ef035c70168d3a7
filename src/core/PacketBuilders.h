#pragma once

#include <QByteArray>
#include <QStringView>
#include <optional>

// Builders of whole packets (8 raw bytes, byte 7 the checksum). They build and return; the
// network link sends.
namespace packet {

// Set-level message for the channel as the operator numbers it (from 1):
// 1C area channel-1 71 level 00 FF checksum. Area, channel - 1 and level are each taken modulo 256,
// so channel 0 gives 0xFF in byte 2 and level 256 gives 0x00. The level is a byte already and goes
// out as given: callers holding a percentage convert it with levelByteFromPercent.
QByteArray BuildChannelLevelText(int area, int channel, int level);

// Preset select with the 1 s fade: 1C area 32 opcode 00 bank FF checksum. `fade` is not used.
// Preset 0 gives an empty packet; an area outside 0-255 or a preset outside 0-2048 (its bank no
// longer fits a byte) gives nothing.
std::optional<QByteArray> BuildPresetPacket(int area, int preset, int fade);

// The packet SendCustomCode sends: the first seven three-character fields of a hex text read as
// bytes, byte 7 a fresh checksum (an eighth byte in the text is ignored). Gives nothing when a
// field reads above 255 (three hex digits where a blank is missing).
std::optional<QByteArray> customCodePacket(QStringView hexText);

// The packet SendChannelAtLevel sends: 1C area channel 72 level fade FF checksum, with the channel
// already the network number (byte 2 unchanged). Gives nothing when an argument is outside 0-255.
std::optional<QByteArray> channelAtLevelPacket(int area, int channel, int level, int fade);

// Preset query: 1C area 00 63 00 00 FF checksum, the area taken modulo 256.
QByteArray requestPresetPacket(int area);

} // namespace packet
