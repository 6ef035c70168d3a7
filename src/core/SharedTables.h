#pragma once

#include <QHash>
#include <QString>
#include <array>
#include <vector>

// The station's shared in-memory tables. They are preallocated at their full
// size so the decoder indexes them directly by area, preset and channel.
class SharedTables {
public:
    static constexpr int kAreas = 256;    // 0-255
    static constexpr int kChannels = 257; // 0-256; 256 is "All Channels"

    SharedTables();

    // Current preset of each area, 0 = no report yet.
    std::array<qint16, kAreas> AreaPreset{};
    // Area messages to these areas must never be sent.
    std::array<bool, kAreas> DoNotSendAreas{};
    bool RightsDbUnavailable = false;

    // Last known level byte of (area, channel), -1 = no report yet.
    qint16& channelLevel(int area, int channel) { return m_channelLevel[area * kChannels + channel]; }
    qint16 channelLevel(int area, int channel) const { return m_channelLevel[area * kChannels + channel]; }
    // Marks every channel level of every area as not yet reported.
    void resetChannelLevels();

    static bool validArea(int area) { return area >= 0 && area < kAreas; }
    static bool validChannel(int channel) { return channel >= 0 && channel < kChannels; }

private:
    std::vector<qint16> m_channelLevel;
};
