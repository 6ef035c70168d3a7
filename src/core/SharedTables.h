#pragma once

#include <QHash>
#include <QSet>
#include <QString>
#include <array>
#include <memory>
#include <vector>

// The sensor poll interval as the sensor window shows it and the sensor poll
// counts it: whole minutes, then one shorter tick of the remaining seconds.
struct SensorPollSettings {
    qint32 LogIntervalMinutes = 0;
    qint16 LogIntervalSeconds = 0;
};

// The key under which a custom code is stored and looked up: its hex text,
// trimmed and upper-cased, so "1c 20 " and "1C 20" meet.
QString customCodeKey(const QString& hexText);

// The station's shared in-memory tables. They are preallocated at their full
// size so the decoder indexes them directly by area, preset and channel; only
// the custom codes use a keyed lookup. Loaders erase a table and refill it.
class SharedTables {
public:
    static constexpr int kAreas = 256;        // 0-255
    static constexpr int kChannels = 257;     // 0-256; 256 is "All Channels"
    static constexpr int kNamedPresets = 96;  // preset names 1-96
    static constexpr int kEventPresets = 256; // area/preset events 0-255
    static constexpr int kSensorBoxes = 256;  // box 1-255

    SharedTables();

    // Names; empty = unnamed.
    std::array<QString, kAreas> AreaNamesArray;
    QString& PresetNamesArray(int area, int preset) {
        return m_presetNames[area * (kNamedPresets + 1) + preset];
    }
    QString PresetNamesArray(int area, int preset) const {
        return validArea(area) && validNamedPreset(preset)
                   ? m_presetNames[area * (kNamedPresets + 1) + preset]
                   : QString();
    }
    QString& ChannelNamesArray(int area, int channel) { return m_channelNames[area * kChannels + channel]; }
    QString ChannelNamesArray(int area, int channel) const {
        return validArea(area) && validChannel(channel) ? m_channelNames[area * kChannels + channel]
                                                        : QString();
    }

    // Macro to run when an area reaches a preset; empty = none.
    QString& AreaPresetEvents(int area, int preset) {
        return m_areaPresetEvents[area * kEventPresets + preset];
    }
    QString AreaPresetEvents(int area, int preset) const {
        return validArea(area) && validEventPreset(preset) ? m_areaPresetEvents[area * kEventPresets + preset]
                                                           : QString();
    }

    // Macro per custom code, keyed by customCodeKey().
    QHash<QString, QString> CustomCodeEvents;
    // The macro for a received custom code's hex text, empty when none.
    QString customCodeEvent(const QString& hexText) const {
        return CustomCodeEvents.value(customCodeKey(hexText));
    }

    std::array<bool, kAreas> AreaHasPlanColours{};

    // Sensors to poll at positions 1..SensorstoLogCount (position 0 unused).
    std::array<qint16, kSensorBoxes> SensorstoLog{};
    qint16 SensorstoLogCount = 0;
    // Per box 1-255.
    std::array<QString, kSensorBoxes> SensorDescriptions;
    std::array<double, kSensorBoxes> SensorCalibration{}; // four decimals
    std::array<double, kSensorBoxes> SensorLux{};         // -1 while a request is outstanding
    SensorPollSettings sensorPoll;

    // Current preset of each area, 0 = no report yet.
    std::array<qint16, kAreas> AreaPreset{};
    // Area messages to these areas must never be sent.
    std::array<bool, kAreas> DoNotSendAreas{};
    bool RightsDbUnavailable = false;

    // Last known level byte of (area, channel), -1 = no report yet.
    qint16& channelLevel(int area, int channel) { return m_channelLevel[area * kChannels + channel]; }
    qint16 channelLevel(int area, int channel) const { return m_channelLevel[area * kChannels + channel]; }
    qint16& ChannelLevel(int area, int channel) { return channelLevel(area, channel); }
    qint16 ChannelLevel(int area, int channel) const { return channelLevel(area, channel); }
    // Marks every channel level of every area, channel 256 included, as not yet reported.
    void resetChannelLevels();

    // Panel buttons listening for (area, preset) and for custom codes.
    bool& MultiStateTriggers(int area, int preset) {
        return m_multiStateTriggers[area * kEventPresets + preset];
    }
    bool MultiStateTriggers(int area, int preset) const {
        return validArea(area) && validEventPreset(preset) &&
               m_multiStateTriggers[area * kEventPresets + preset];
    }
    QSet<QString> MultiStateCustomCodes; // keys from customCodeKey()
    bool isMultiStateCustomCode(const QString& hexText) const {
        return MultiStateCustomCodes.contains(customCodeKey(hexText));
    }

    void eraseAreaNames();
    void erasePresetNames();
    void eraseChannelNames();
    void eraseAreaPresetEvents();
    void eraseAreaHasPlanColours() { AreaHasPlanColours.fill(false); }
    void eraseSensorsToLog();
    void eraseSensorDescriptions();
    void eraseMultiStateTriggers();

    // Answers the current preset of an area; 0 before any report and for an
    // area outside 0-255.
    qint16 GetPresetforArea(int area) const { return validArea(area) ? AreaPreset[area] : qint16(0); }

    static bool validArea(int area) { return area >= 0 && area < kAreas; }
    static bool validChannel(int channel) { return channel >= 0 && channel < kChannels; }
    static bool validNamedPreset(int preset) { return preset >= 1 && preset <= kNamedPresets; }
    static bool validEventPreset(int preset) { return preset >= 0 && preset < kEventPresets; }
    static bool validSensorBox(int box) { return box >= 1 && box < kSensorBoxes; }

private:
    std::vector<QString> m_presetNames;
    std::vector<QString> m_channelNames;
    std::vector<QString> m_areaPresetEvents;
    std::vector<qint16> m_channelLevel;
    // Plain bools (not vector<bool>) so an element can be handed out by reference.
    std::unique_ptr<bool[]> m_multiStateTriggers;
};
