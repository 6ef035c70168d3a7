#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QStringView>
#include <optional>

// The step lines of a macro: the tagged line (`MacroCommandLine`) each step is
// stored from, the display line it is shown with, and the lighting message
// stored beside a lighting step. Pure functions: no database, no widgets.
//
// Numbers are read and written in the C locale, whatever the system's.
namespace macroline {

// The kind tags, in the order in which a line's kind is decided.
inline const QString kDynaliteTag = QStringLiteral("(DYNALITE:)");
inline const QString kDelayTag = QStringLiteral("(DELAY:)");
inline const QString kWavTag = QStringLiteral("(WAV:)");
inline const QString kRollCallTag = QStringLiteral("(ROLLCALL:)");
inline const QString kCustomTag = QStringLiteral("(CUSTOM:)");
inline const QString kSubMacroTag = QStringLiteral("(SUBMACRO:)");
inline const QString kEnableMacroTag = QStringLiteral("(ENABLEMACRO:)");
inline const QString kDisableMacroTag = QStringLiteral("(DISABLEMACRO:)");
inline const QString kCancelMacroTag = QStringLiteral("(CANCELMACRO:)");
inline const QString kEmailTag = QStringLiteral("(EMAIL:)");
inline const QString kStrandelTag = QStringLiteral("(STRANDEL:)");
inline const QString kPlanViewTag = QStringLiteral("(PLANVIEW:)");

enum class StepKind {
    None,
    Preset,
    Channel,
    Delay,
    Media,
    RollCall,
    CustomCode,
    SubMacro,
    EnableMacro,
    DisableMacro,
    CancelMacro,
    Email,
    LightBox,
    PlanView
};

// The smallest fade a step stores.
constexpr double kMinimumFade = 0.02;

// ---- reading a tagged line ----

// The kind of a line. A line that starts with a kind tag is of that tag's
// kind; any other line is of the kind of the first tag, in the order above,
// that it holds anywhere. A "(DYNALITE:)" line holding "(PRESET:)" is a
// preset recall, else a channel level. No tag: a step of no kind.
StepKind kindOf(QStringView line);

// The characters after the first `tag` of the line, at most `window` of them
// (-1: the rest of the line); empty when the line lacks the tag.
QString valueText(QStringView line, QStringView tag, int window = -1);

// The decimal number at the start of a text (blanks skipped, reading stops at
// the first character that cannot go on with the number); 0 without one.
double readNumber(QStringView text);

// Everything a step stores, read from its line.
struct StepValues {
    StepKind kind = StepKind::None;
    // Preset and channel steps, as read (the window of each tag).
    double area = 0;
    double preset = 0;
    double channel = 0;
    double level = 0;
    double fade = kMinimumFade; // never below kMinimumFade
    // Delay step.
    double delay = 0;
    // Media path, roll-call name, custom-code name, macro name.
    QString text;
    // E-mail id, light-box level id, plan-view page; empty when the value is
    // not a whole number.
    std::optional<qint64> id;
};

StepValues readLine(QStringView line);

// ---- writing tagged lines ----

// A number in its ordinary text form: 3, 1.5, 0.02.
QString numberText(double value);

QString presetLine(double area, double preset, double fade);
QString channelLine(double area, double channel, double level, double fade);
QString delayLine(double seconds);
QString mediaLine(const QString& path);
QString rollCallLine(const QString& name);
QString customCodeLine(const QString& name);
QString subMacroLine(const QString& name);
QString cancelMacroLine(const QString& name);
QString enableMacroLine(const QString& name);
QString disableMacroLine(const QString& name);
QString emailLine(qint64 emailId);
QString lightBoxLine(double box, double boxChannel, qint64 levelId);
// `pageKey` is the page's TreeView_ID followed by "key".
QString planViewLine(const QString& pagePath, const QString& pageKey);
QString planViewKey(qint64 treeViewId);

// ---- display lines ----

// The area's name, or "Area " and the number for an unnamed area.
QString areaText(double area, const QString& areaName);
// The preset's name, or "Preset " and the number.
QString presetText(double preset, const QString& presetName);
// A fade shown with exactly one decimal (0.02 shows as 0.0).
QString fadeDisplay(double fade);

QString presetDisplay(const QString& areaText, const QString& presetText, double fade);
// The channel's name follows its number without a blank ("Channel 5Spots").
QString channelDisplay(const QString& areaText, double channel, const QString& channelName, double level,
                       double fade);

// A delay split for the three delay boxes: whole hours, whole minutes of the
// rest, and the seconds left with exactly one decimal.
struct DelaySplit {
    QString hours;
    QString minutes;
    QString seconds;
};
DelaySplit splitDelay(double seconds);
// "Delay for " and each part above 0, each with its trailing blank.
QString delayDisplay(const DelaySplit& split);
QString delayDisplay(double seconds);

QString mediaDisplay(const QString& path);
QString rollCallDisplay(const QString& name);
QString customCodeDisplay(const QString& name);
QString subMacroDisplay(const QString& name);
QString cancelMacroDisplay(const QString& name);
QString enableMacroDisplay(const QString& name);
QString disableMacroDisplay(const QString& name);
QString emailDisplay(const QString& emailName);
QString lightBoxDisplay(double box, const QString& channelDesc, const QString& levelDesc);
QString planViewDisplay(const QString& pagePath);

// The comments tree's text of a comment: its first 15 characters and "..".
QString commentsTreeText(const QString& comment);

// ---- lighting messages ----

// A preset fade split into 5.12 s units (high) and 20 ms units (low), in the
// order that gives the stored messages their bytes.
struct FadeSplit {
    int low = 0;
    int high = 0;
};
FadeSplit splitPresetFade(double fade);

// The preset recall 1C area low opcode high bank FF checksum; nothing when a
// byte would not fit (area outside 0-255, preset below 1 or beyond its bank
// byte, fade of 1310.72 s or more).
std::optional<QByteArray> presetPacket(int area, int preset, double fade);
// The channel level 1C area channel-1 72 level fade FF checksum; nothing for
// an area outside 0-255, a channel outside 1-256, a level outside 0-100 or a
// fade byte outside 0-255.
std::optional<QByteArray> channelPacket(int area, int channel, int level, double fade);

// A stored whole number (area, preset, channel, level) from a value read: the
// nearest whole number, halves to even.
int wholeNumber(double value);

} // namespace macroline

// One step of the open macro: the display line (`List1`), the tagged line
// (`commandlist1`) and the comment (`CommentsList1`) of the same step, so the
// three never drift apart.
struct MacroStep {
    QString display;
    QString command;
    QString comment;

    bool operator==(const MacroStep&) const = default;
};
using MacroSteps = QList<MacroStep>;

// The three lists of the open macro, as the windows and printing read them.
QStringList List1(const MacroSteps& steps);
QStringList commandlist1(const MacroSteps& steps);
QStringList CommentsList1(const MacroSteps& steps);
