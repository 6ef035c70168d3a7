#include "core/SharedTables.h"

SharedTables::SharedTables() : m_channelLevel(kAreas * kChannels, -1) {}

void SharedTables::resetChannelLevels() {
    std::fill(m_channelLevel.begin(), m_channelLevel.end(), qint16(-1));
}
