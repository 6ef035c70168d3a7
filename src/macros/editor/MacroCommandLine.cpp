/*
 * Converts macro steps between the tagged command line that is stored, the values an editor page
 * works with, the sentence shown to the operator and, for lighting steps, the bytes of a packet.
 * The line builders and readLine are two halves of one format: a tag, its order or its spacing
 * changed in one must be matched in the other. readLine asks kindOf for the step's kind and then
 * picks out just the values of that kind. The packet functions take numbers, not lines, and give
 * nullopt for values that don't fit. The list functions at the end split steps into parallel
 * lists.
 */
#include "macros/editor/MacroCommandLine.h"

#include "core/NumericText.h"
#include "core/Packet.h"

#include <array>
#include <cmath>
#include <limits>

namespace macroline {

namespace {

// The value tags are shared between kinds: channel and level tags occur both in channel lines and
// in light box lines, where the level is a row id and not a percentage.
const QString kAreaTag = QStringLiteral("(AREA:)");
const QString kPresetTag = QStringLiteral("(PRESET:)");
const QString kChannelTag = QStringLiteral("(CHANNEL:)");
const QString kLevelTag = QStringLiteral("(LEVEL:)");
const QString kFadeTag = QStringLiteral("(FADE:)");
const QString kLightBoxTag = QStringLiteral("(LIGHTBOX:)");
const QString kKeyTag = QStringLiteral("(KEY:)");
const QString kFullPathTag = QStringLiteral("(FULLPATH:)");

// The windows of the value tags: how many characters after the tag are read.
constexpr int kAreaWindow = 5;
// A window may run into the next tag. In "(AREA:)5 (PRESET:)12" the five characters after the area
// tag are "5 (PR", so the reader has to take the number at the front and ignore the rest. A longer
// number loses its tail: a fade of 12.3456 is read from "12.34".
constexpr int kPresetWindow = 3;
constexpr int kChannelWindow = 3;
constexpr int kLevelWindow = 4;
constexpr int kFadeWindow = 5;
constexpr int kDelayWindow = 9;
constexpr int kIdWindow = 50;

// Seconds of one high and one low unit of a preset fade.
constexpr double kFadeHighUnit = 5.12;
// 256 low units make one high unit (256 x 0.02 = 5.12), so a remainder below one high unit fits
// the low byte.
constexpr double kFadeLowUnit = 0.02;
// Up to this fade the low byte alone carries it, rounded.
constexpr double kLowOnlyFade = 5.1;

// Points at the tag instead of copying it, so the string must live as long as the table, which
// stays until the program ends.
struct KindTag {
    const QString* tag;
    StepKind kind;
};

// The order matters when a line holds several tags, since the first entry that matches wins. The
// first entry says Preset but stands for both lighting kinds; kindOf settles which one it is.
const std::array<KindTag, 12>& kindTags() {
    static const std::array<KindTag, 12> tags = {{
        {&kDynaliteTag, StepKind::Preset},
        {&kDelayTag, StepKind::Delay},
        {&kWavTag, StepKind::Media},
        {&kRollCallTag, StepKind::RollCall},
        {&kCustomTag, StepKind::CustomCode},
        {&kSubMacroTag, StepKind::SubMacro},
        {&kEnableMacroTag, StepKind::EnableMacro},
        {&kDisableMacroTag, StepKind::DisableMacro},
        {&kCancelMacroTag, StepKind::CancelMacro},
        {&kEmailTag, StepKind::Email},
        {&kStrandelTag, StepKind::LightBox},
        {&kPlanViewTag, StepKind::PlanView},
    }};
    return tags;
}

// A lighting line without a preset tag counts as a channel step, even if it has no channel tag
// either.
StepKind lightingKind(QStringView line) {
    return line.contains(kPresetTag) ? StepKind::Preset : StepKind::Channel;
}

// A whole number written as a text of digits (blanks around it allowed).
std::optional<qint64> idValue(const QString& text) {
    bool ok = false;
    // Unlike readNumber this refuses trailing text: "12 x" gives nullopt. The id must therefore be
    // the last thing in its line, as emailLine and lightBoxLine write it.
    const qint64 v = text.trimmed().toLongLong(&ok);
    return ok ? std::optional<qint64>(v) : std::nullopt;
}

// Tested before the casts to quint8, which would otherwise wrap silently: 256 would become 0.
bool fitsByte(int v) {
    return v >= 0 && v <= 255;
}

} // namespace

// Tags at the start are tried first, so a macro whose name happens to contain another step's tag
// keeps its own kind.
StepKind kindOf(QStringView line) {
    for (const KindTag& t : kindTags()) {
        if (line.startsWith(*t.tag))
            return t.kind == StepKind::Preset ? lightingKind(line) : t.kind;
    }
    // Catches lines with something in front of the tag, such as a blank. Here the table's order
    // decides, not the position in the line.
    for (const KindTag& t : kindTags()) {
        if (line.contains(*t.tag))
            return t.kind == StepKind::Preset ? lightingKind(line) : t.kind;
    }
    return StepKind::None;
}

// Reads from the first occurrence of the tag. A negative window means up to the end of the line,
// and a missing tag gives a null string.
QString valueText(QStringView line, QStringView tag, int window) {
    const qsizetype at = line.indexOf(tag);
    if (at < 0)
        return QString();
    const QStringView rest = line.mid(at + tag.size());
    return (window < 0 ? rest : rest.left(window)).toString();
}

double readNumber(QStringView text) {
    return leadingNumber(text.toString());
}

// Fields that don't belong to the kind found keep their defaults, so check `kind` before using a
// value.
StepValues readLine(QStringView line) {
    StepValues v;
    v.kind = kindOf(line);
    switch (v.kind) {
    case StepKind::Preset:
    case StepKind::Channel:
        v.area = readNumber(valueText(line, kAreaTag, kAreaWindow));
        if (v.kind == StepKind::Preset) {
            v.preset = readNumber(valueText(line, kPresetTag, kPresetWindow));
        } else {
            v.channel = readNumber(valueText(line, kChannelTag, kChannelWindow));
            v.level = readNumber(valueText(line, kLevelTag, kLevelWindow));
        }
        v.fade = readNumber(valueText(line, kFadeTag, kFadeWindow));
        // Written as a negated comparison so that NaN, for which each comparison is false, is
        // raised to the minimum too.
        if (!(v.fade >= kMinimumFade))
            v.fade = kMinimumFade;
        break;
    case StepKind::Delay:
        v.delay = readNumber(valueText(line, kDelayTag, kDelayWindow));
        break;
    case StepKind::Media:
        v.text = valueText(line, kWavTag);
        break;
    case StepKind::RollCall:
        v.text = valueText(line, kRollCallTag);
        break;
    case StepKind::CustomCode:
        v.text = valueText(line, kCustomTag);
        break;
    // Macro names run to the end of the line: they may be as long as the
    // Macros column allows.
    case StepKind::SubMacro:
        v.text = valueText(line, kSubMacroTag);
        break;
    case StepKind::EnableMacro:
        v.text = valueText(line, kEnableMacroTag);
        break;
    case StepKind::DisableMacro:
        v.text = valueText(line, kDisableMacroTag);
        break;
    case StepKind::CancelMacro:
        v.text = valueText(line, kCancelMacroTag);
        break;
    case StepKind::Email:
        v.id = idValue(valueText(line, kEmailTag, kIdWindow));
        break;
    case StepKind::LightBox:
        // Box and channel are in the line but are not read back; the level's id is what identifies
        // the step.
        v.id = idValue(valueText(line, kLevelTag, kIdWindow));
        break;
    case StepKind::PlanView: {
        // The key has text after its digits, as in "12key", so it is read as a leading number;
        // idValue would refuse it.
        const double page = readNumber(valueText(line, kKeyTag, kIdWindow));
        // Below 9e15 a double still holds whole numbers exactly and the cast can't overflow.
        // Otherwise the id is left unset.
        if (std::isfinite(page) && std::fabs(page) < 9e15)
            v.id = static_cast<qint64>(std::trunc(page));
        break;
    }
    case StepKind::None:
        break;
    }
    return v;
}

QString numberText(double value) {
    // Also catches negative zero, which would print as "-0".
    if (value == 0)
        return QStringLiteral("0");
    // 15 significant digits hide binary noise: 0.1 + 0.2 gives "0.3", and 2.0 gives "2".
    return QString::number(value, 'g', 15);
}

// For 5, 12 and 2 the values read "(AREA:)5 (PRESET:)12 (FADE:)2". The blank ends each number
// before the next tag begins.
QString presetLine(double area, double preset, double fade) {
    return kDynaliteTag + QLatin1Char(' ') + kAreaTag + numberText(area) + QLatin1Char(' ') + kPresetTag +
           numberText(preset) + QLatin1Char(' ') + kFadeTag + numberText(fade);
}

// Must stay free of the preset tag, or lightingKind would take the line for a preset step.
QString channelLine(double area, double channel, double level, double fade) {
    return kDynaliteTag + QLatin1Char(' ') + kAreaTag + numberText(area) + QLatin1Char(' ') + kChannelTag +
           numberText(channel) + QLatin1Char(' ') + kLevelTag + numberText(level) + QLatin1Char(' ') +
           kFadeTag + numberText(fade);
}

QString delayLine(double seconds) {
    return kDelayTag + numberText(seconds);
}
QString mediaLine(const QString& path) {
    return kWavTag + path;
}
QString rollCallLine(const QString& name) {
    return kRollCallTag + name;
}
QString customCodeLine(const QString& name) {
    return kCustomTag + name;
}
QString subMacroLine(const QString& name) {
    return kSubMacroTag + name;
}
QString cancelMacroLine(const QString& name) {
    return kCancelMacroTag + name;
}
QString enableMacroLine(const QString& name) {
    return kEnableMacroTag + name;
}
QString disableMacroLine(const QString& name) {
    return kDisableMacroTag + name;
}
QString emailLine(qint64 emailId) {
    return kEmailTag + QString::number(emailId);
}

// The level tag comes last because its id is read with idValue, which accepts nothing after the
// digits.
QString lightBoxLine(double box, double boxChannel, qint64 levelId) {
    return kStrandelTag + QLatin1Char(' ') + kLightBoxTag + numberText(box) + QLatin1Char(' ') + kChannelTag +
           numberText(boxChannel) + QLatin1Char(' ') + kLevelTag + QString::number(levelId);
}

// The path is written twice, but readLine takes just the key between the two.
QString planViewLine(const QString& pagePath, const QString& pageKey) {
    return kPlanViewTag + pagePath + kKeyTag + pageKey + kFullPathTag + pagePath;
}

QString planViewKey(qint64 treeViewId) {
    return QString::number(treeViewId) + QStringLiteral("key");
}

QString areaText(double area, const QString& areaName) {
    return areaName.isEmpty() ? QStringLiteral("Area ") + numberText(area) : areaName;
}

QString presetText(double preset, const QString& presetName) {
    return presetName.isEmpty() ? QStringLiteral("Preset ") + numberText(preset) : presetName;
}

QString fadeDisplay(double fade) {
    return QString::number(fade, 'f', 1);
}

QString presetDisplay(const QString& areaText, const QString& presetText, double fade) {
    return areaText + QStringLiteral(" to ") + presetText + QStringLiteral(" over ") + fadeDisplay(fade) +
           QStringLiteral("sec");
}

// The name follows the number directly, so a separator has to be part of channelName.
QString channelDisplay(const QString& areaText, double channel, const QString& channelName, double level,
                       double fade) {
    return areaText + QStringLiteral(", Channel ") + numberText(channel) + channelName +
           QStringLiteral(" to ") + numberText(level) + QStringLiteral("% over ") + fadeDisplay(fade) +
           QStringLiteral("sec");
}

// 3725.5 gives 1 hour with 125.5 left, then 2 minutes with 5.5 left: "1", "2" and "5.5".
DelaySplit splitDelay(double seconds) {
    if (!std::isfinite(seconds))
        seconds = 0;
    // Whole parts counted towards zero, so a negative delay is all seconds.
    const double hours = std::trunc(seconds / 3600.0);
    const double rest = seconds - hours * 3600.0;
    const double minutes = std::trunc(rest / 60.0);
    const double secs = rest - minutes * 60.0;
    return {numberText(hours), numberText(minutes), QString::number(secs, 'f', 1)};
}

// Parts that are not above zero are left out, judged by their rounded text: 0.04 seconds is "0.0"
// by now and disappears. A zero delay leaves just "Delay for ", and 3725.5 gives "Delay for 1
// hours 2 mins 5.5 secs ".
QString delayDisplay(const DelaySplit& split) {
    QString out = QStringLiteral("Delay for ");
    if (readNumber(split.hours) > 0)
        out += split.hours + QStringLiteral(" hours ");
    if (readNumber(split.minutes) > 0)
        out += split.minutes + QStringLiteral(" mins ");
    if (readNumber(split.seconds) > 0)
        out += split.seconds + QStringLiteral(" secs ");
    return out;
}

QString delayDisplay(double seconds) {
    return delayDisplay(splitDelay(seconds));
}

QString mediaDisplay(const QString& path) {
    return QStringLiteral("play ") + path;
}
QString rollCallDisplay(const QString& name) {
    return QStringLiteral("Rollcall: ") + name;
}
QString customCodeDisplay(const QString& name) {
    return QStringLiteral("Custom Code:") + name;
}
QString subMacroDisplay(const QString& name) {
    return QStringLiteral("Run: ") + name;
}
QString cancelMacroDisplay(const QString& name) {
    return QStringLiteral("Cancel: ") + name;
}
QString enableMacroDisplay(const QString& name) {
    return QStringLiteral("Enable Macro: ") + name;
}
QString disableMacroDisplay(const QString& name) {
    return QStringLiteral("Disable Macro: ") + name;
}
QString emailDisplay(const QString& emailName) {
    return QStringLiteral("Email: ") + emailName;
}

QString lightBoxDisplay(double box, const QString& channelDesc, const QString& levelDesc) {
    return QStringLiteral("lightbox #") + numberText(box) + QStringLiteral(": '") + channelDesc +
           QStringLiteral("' to ") + levelDesc;
}

QString planViewDisplay(const QString& pagePath) {
    return QStringLiteral("PlanView Nav:") + pagePath;
}

// The dots are added to short comments too: "Hall" becomes "Hall..".
QString commentsTreeText(const QString& comment) {
    return comment.left(15) + QStringLiteral("..");
}

// Splits a fade into its two bytes without checking the range; presetPacket does that first. For
// 11.25 the high part is 2 (10.24 s), and the 1.01 s left make 50.5 low units, cut to 50.
FadeSplit splitPresetFade(double fade) {
    FadeSplit s;
    // Is 0 for fades below 5.12, so the rounding branch below loses nothing. Between 5.1 and 5.12
    // the other branch must cut: 5.11 is 255.5 units, and rounding up would give 256, too big for
    // the byte.
    const double high = std::floor(fade / kFadeHighUnit);
    if (fade <= kLowOnlyFade)
        s.low = static_cast<int>(std::nearbyint(fade / kFadeLowUnit));
    else
        s.low = static_cast<int>(std::floor((fade - high * kFadeHighUnit) / kFadeLowUnit));
    s.high = static_cast<int>(high);
    return s;
}

std::optional<QByteArray> presetPacket(int area, int preset, double fade) {
    // The negated tests also refuse NaN. The upper limit, 1310.72 s, keeps the high part at 255 or
    // less and must be tested before splitPresetFade casts it to int.
    if (!fitsByte(area) || preset < 1 || !(fade >= 0) || !(fade < 256 * kFadeHighUnit))
        return std::nullopt;
    // A preset has no upper limit of its own; one that is too large is refused when its bank
    // doesn't fit a byte.
    const int bank = packet::presetBank(preset);
    const FadeSplit f = splitPresetFade(fade);
    if (!fitsByte(bank) || !fitsByte(f.low) || !fitsByte(f.high))
        return std::nullopt;
    return packet::make(packet::kAreaSync, quint8(area), quint8(f.low), packet::presetOpcode(preset),
                        quint8(f.high), quint8(bank), packet::kJoin);
}

std::optional<QByteArray> channelPacket(int area, int channel, int level, double fade) {
    // Channels count from 1 here but from 0 in the packet, so 256 is valid and is sent as 255.
    if (!fitsByte(area) || channel < 1 || channel > 256 || level < 0 || level > 100 || !std::isfinite(fade))
        return std::nullopt;
    // Unlike a preset's fade, this one is a single byte holding the rounded number itself. The
    // range is tested after rounding: 255.4 passes as 255, 255.5 becomes 256 and is refused.
    const double fadeByte = std::nearbyint(fade);
    if (!(fadeByte >= 0 && fadeByte <= 255))
        return std::nullopt;
    const int levelByte = packet::levelByteFromPercent(level);
    if (!fitsByte(levelByte))
        return std::nullopt;
    return packet::make(packet::kAreaSync, quint8(area), quint8(channel - 1), packet::kOpChannelLevelFade,
                        quint8(levelByte), quint8(fadeByte), packet::kJoin);
}

// The smallest int marks a value that can't be used. Passed on as an area, preset, channel or
// level, it fails the range checks of the packet functions.
int wholeNumber(double value) {
    if (!std::isfinite(value))
        return std::numeric_limits<int>::min();
    const double r = std::nearbyint(value);
    // Compared as doubles before the cast, because casting a value outside int's range is
    // undefined. The two limits themselves also give the marker.
    if (r >= std::numeric_limits<int>::max() || r <= std::numeric_limits<int>::min())
        return std::numeric_limits<int>::min();
    return static_cast<int>(r);
}

} // namespace macroline

// This list and the two below keep the order of the steps and leave out no entry, not even an
// empty one, so the same index means the same step in all three.
QStringList List1(const MacroSteps& steps) {
    QStringList out;
    out.reserve(steps.size());
    for (const MacroStep& s : steps)
        out << s.display;
    return out;
}

QStringList commandlist1(const MacroSteps& steps) {
    QStringList out;
    out.reserve(steps.size());
    for (const MacroStep& s : steps)
        out << s.command;
    return out;
}

QStringList CommentsList1(const MacroSteps& steps) {
    QStringList out;
    out.reserve(steps.size());
    for (const MacroStep& s : steps)
        out << s.comment;
    return out;
}
