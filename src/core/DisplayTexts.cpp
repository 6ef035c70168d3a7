/*
 * Turns area, preset and channel numbers into texts, and tests or cleans typed names. The
 * overloads that take the shared tables look the name up and pass it to the overloads that take a
 * name, which leave the layout to one helper. An empty result means the preset or channel number
 * is out of range; a missing name still gives the bare number.
 */
#include "core/DisplayTexts.h"

#include "core/SharedTables.h"

namespace {

constexpr int kHighestNamedPreset = 96;
constexpr int kHighestChannel = 256;

QString numberAndName(int number, const QString& name) {
    if (name.isEmpty())
        return QString::number(number);
    // Number 3 named Hall gives "   Hall(3)   ", with three blanks on both sides.
    return QStringLiteral("   ") + name + QLatin1Char('(') + QString::number(number) + QStringLiteral(")   ");
}

bool isNameCharacter(QChar c) {
    const char16_t u = c.unicode();
    return (u >= u'A' && u <= u'Z') || (u >= u'a' && u <= u'z') || (u >= u'0' && u <= u'9') || u == u' ';
}

} // namespace

QString AreaString(int area, const QString& areaName) {
    return numberAndName(area, areaName);
}

QString PresetString(int preset, const QString& presetName) {
    if (preset > kHighestNamedPreset)
        return QString();
    return numberAndName(preset, presetName);
}

QString ChannelString(int channel, const QString& channelName) {
    if (channel < 0 || channel > kHighestChannel)
        return QString();
    return numberAndName(channel, channelName);
}

QString AreaString(const SharedTables& tables, int area) {
    return AreaString(area, SharedTables::validArea(area) ? tables.AreaNamesArray[area] : QString());
}

QString PresetString(const SharedTables& tables, int area, int preset) {
    // Tested before the lookup too, so that the table is not read for a preset above 96.
    if (preset > kHighestNamedPreset)
        return QString();
    return PresetString(preset, tables.PresetNamesArray(area, preset));
}

QString ChannelString(const SharedTables& tables, int area, int channel) {
    if (channel < 0 || channel > kHighestChannel)
        return QString();
    // An area below 1 or refused by validArea skips the table and gives the bare channel number.
    return ChannelString(channel, area >= 1 && SharedTables::validArea(area)
                                      ? tables.ChannelNamesArray(area, channel)
                                      : QString());
}

QString entryText(int number, const QString& name) {
    // A name of blanks counts as none here, whereas numberAndName would still put it before the
    // bracketed number.
    if (name.trimmed().isEmpty())
        return QString::number(number);
    return QString::number(number) + QLatin1Char(' ') + name;
}

// Bit 0 lands at index 32 and bit 30 at index 2, so the first two characters stay 0: 5 gives
// thirty zeros, then 101. A negative value gives 33 zeros.
QString ToBinaryText(qint32 value) {
    QString out(33, QLatin1Char('0'));
    if (value < 0)
        return out;
    for (int bit = 0; bit < 31; ++bit)
        if (value & (qint32(1) << bit))
            out[32 - bit] = QLatin1Char('1');
    return out;
}

bool IsValidName(QStringView text) {
    if (text.isEmpty())
        return false;
    for (QChar c : text)
        if (!isNameCharacter(c))
            return false;
    // Only name characters remain, so the leading number is a run of digits with blanks skipped
    // (an exponent cannot turn a non-zero mantissa into 0, and a zero mantissa stays 0).
    for (QChar c : text) {
        if (c == QLatin1Char(' '))
            continue;
        if (!c.isDigit())
            break;
        // "2 Hall" and "0 7" fail here; "Hall 2" stops at the H and passes, as does "00".
        if (c != QLatin1Char('0'))
            return false;
    }
    return true;
}

QString StripToNameCharacters(QStringView text) {
    QString out;
    out.reserve(text.size());
    for (QChar c : text)
        if (isNameCharacter(c))
            out += c;
    // Trimming comes after the filter, since a dropped character can leave a blank at an end: "- A
    // 1" becomes "A  1", its inner blanks kept.
    qsizetype begin = 0;
    qsizetype end = out.size();
    while (begin < end && out[begin] == QLatin1Char(' '))
        ++begin;
    while (end > begin && out[end - 1] == QLatin1Char(' '))
        --end;
    return out.mid(begin, end - begin);
}
