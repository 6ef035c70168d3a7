/*
 * Sizes every table once and from then on only blanks entries in place, so the flat indexes and
 * the references handed out by the accessors stay valid across an erase.
 */
#include "core/SharedTables.h"

#include <algorithm>

QString customCodeKey(const QString& hexText) {
    return hexText.trimmed().toUpper();
}

// A preset row has one slot more than there are names, so presets index from 1 without an offset:
// area 2, preset 5 is slot 2 * 97 + 5 = 199. The trailing () starts every trigger as false.
SharedTables::SharedTables()
    : m_presetNames(kAreas * (kNamedPresets + 1)), m_channelNames(kAreas * kChannels),
      m_areaPresetEvents(kAreas * kEventPresets), m_channelLevel(kAreas * kChannels, -1),
      m_multiStateTriggers(new bool[kAreas * kEventPresets]()) {}

void SharedTables::resetChannelLevels() {
    std::fill(m_channelLevel.begin(), m_channelLevel.end(), qint16(-1));
}

void SharedTables::eraseAreaNames() {
    for (QString& s : AreaNamesArray)
        s.clear();
}

void SharedTables::erasePresetNames() {
    for (QString& s : m_presetNames)
        s.clear();
}

void SharedTables::eraseChannelNames() {
    for (QString& s : m_channelNames)
        s.clear();
}

void SharedTables::eraseAreaPresetEvents() {
    for (QString& s : m_areaPresetEvents)
        s.clear();
}

void SharedTables::eraseSensorsToLog() {
    SensorstoLog.fill(0);
    SensorstoLogCount = 0;
}

void SharedTables::eraseSensorDescriptions() {
    for (QString& s : SensorDescriptions)
        s.clear();
    // Calibration is reset along with the descriptions; SensorLux keeps its values.
    SensorCalibration.fill(0.0);
}

void SharedTables::eraseMultiStateTriggers() {
    std::fill(m_multiStateTriggers.get(), m_multiStateTriggers.get() + kAreas * kEventPresets, false);
}
