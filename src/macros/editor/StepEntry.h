#pragma once

#include "macros/editor/EditorPickLists.h"
#include "macros/editor/MacroCommandLine.h"

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <optional>

// What the step entry pages make of their inputs, without the widgets: the
// corrections of typed values, the delay's total and split, the provisional
// display texts, where new steps go in the open macro, and the lists that
// depend on a choice made on a page.
namespace stepentry {

// The comment a new step starts with (a new delay starts with none).
inline const QString kNoComments = QStringLiteral("<no comments>");

// ---- typed values ----

// The largest preset fade, in seconds, and the text a larger one becomes.
constexpr double kMaxPresetFade = 1000;
QString presetFadeTooLongMessage();
// The preset fade's text when it is above the limit ("1000"); nothing when it
// may stay. A text that is not a number counts as 0 and stays.
std::optional<QString> limitPresetFade(const QString& text);
// The channel fade: above 255 gives "255", below 0 gives "0", otherwise the
// text as typed.
QString limitChannelFade(const QString& text);
// The level: below 0 gives 0, above 100 gives 100, otherwise the text's
// numeric value ("40abc" gives 40, "12.5" stays, an empty text gives 0).
QString limitLevel(const QString& text);

// ---- delays ----

// The longest delay a step takes, in seconds (99 hours).
constexpr double kMaxDelay = 356400;
QString delayTooLongMessage();

struct DelayEntry {
    QString command;             // "(DELAY:)" and the total
    QString display;             // "Delay for " and the parts above 0
    macroline::DelaySplit boxes; // the boxes rewritten: hours, minutes, "s.s"
};
// The delay of the three boxes, each read as its leading number (fractions
// and negative values as typed), totalled in single precision; nothing when
// the total is above 99 hours.
std::optional<DelayEntry> enterDelay(const QString& hours, const QString& minutes, const QString& seconds);

// ---- display texts ----

// The channel step's display text from the chosen entries' texts: "Area " is
// put before an area text that starts with a number above 0, "Channel "
// before a channel text that does.
QString channelEntryDisplay(const QString& areaText, const QString& channelText, const QString& levelText,
                            const QString& fadeText);
// The file name of a path without its folder.
QString fileNameOf(const QString& path);

// ---- the open macro ----

// Inserts `added` in order before step `selectedPosition` (counted from 1), or
// appends them when no step is selected (0). Gives the index of the first.
int insertSteps(MacroSteps& steps, int selectedPosition, const MacroSteps& added);
// Moves the step at index `from` to index `to`: dragged down it lands after
// the step it was dropped on, dragged up just before it. False when either
// index is outside the list or both are the same.
bool moveStep(MacroSteps& steps, int from, int to);

// ---- lists that depend on a choice ----

// Presets 1 to 96 of an area, a named one as its number, a blank and its name.
PickList presetsOfArea(const QSqlDatabase& db, int area);
// Channels 1 to 255 of an area, named as the presets are.
PickList channelsOfArea(const QSqlDatabase& db, int area);

// One of the three channel rows of a light box.
struct LightBoxRow {
    QString channel;     // the channel number, empty for an unused row
    QString description; // ChannelDesc
    PickList levels;     // ChannelLevelDesc with StrandelChannelLevel_ID
};
// The first three channels of a box in channel order, each with its levels
// that have a level value; always three rows. A table that cannot be read
// gives empty rows.
QList<LightBoxRow> lightBoxRows(const QSqlDatabase& db, int box);

struct EmailPreview {
    QString recipients;
    QString subject;
    QString message;
};
// The stored e-mail of that name; nothing when there is none.
std::optional<EmailPreview> emailPreview(const QSqlDatabase& db, const QString& name);

} // namespace stepentry
