#pragma once

#include <functional>

class QAbstractItemModel;
class QAbstractItemView;
class QComboBox;
class QDateTimeEdit;
class QFontMetrics;
class QLabel;
class QLineEdit;
class QObject;
class QString;
class QSize;
class QWidget;

// Room that windows and boxes keep for what they hold, whatever the font the
// screen uses: a box keeps room for an ordinary value (a longer one scrolls
// in it), and a window of the design's size grows where its texts need more,
// rather than cutting them.
namespace textroom {

// What a box of descriptions shows whole.
inline constexpr int kDescriptionChars = 40;

// What `chars` characters of ordinary text take: letters of both cases,
// digits and blanks as names and descriptions mix them.
int charsWidth(const QFontMetrics& metrics, int chars);

// Makes `edit` at least wide enough for `chars` characters of ordinary text.
void holdChars(QLineEdit* edit, int chars);
// The same for the entry a combo box shows.
void holdChars(QComboBox* combo, int chars);

// What `combo` needs to show `text` whole in its box.
int comboWidth(const QComboBox* combo, const QString& text);

// A combo box of names, and its list, stay wide enough to show every entry
// whole, an area's or preset's number with all of its name, whatever the
// entries become. They never narrow again: a window does not jump as its
// lists are refilled.
void showEntriesWhole(QComboBox* combo);

// The same for a combo box of stored names of any length (macros, e-mails,
// custom codes): the box keeps room for its widest entry up to `chars`
// characters, and asks its window for no more; a longer entry shows its
// beginning in the box, and the whole on hover. The list shows every entry
// whole as far as the screen has room.
void holdEntries(QComboBox* combo, int chars);

// A date box keeps room for every date its format can show whole (the
// longest weekday and month names of its locale), not only for the first and
// last dates it takes, as Qt sizes it.
void showDatesWhole(QDateTimeEdit* edit);

// An item view of stored names: an item its cell cuts (ending in "…")
// shows its whole text on hover, as typed; an item with a tip of its own
// keeps it.
void tipCutItems(QAbstractItemView* view);

// Calls `changed` whenever rows of `model` come or go or a text or icon it
// shows changes, for as long as `receiver` lives.
void onShownChange(QAbstractItemModel* model, QObject* receiver, const std::function<void()>& changed);

// A box that shows stored text shows its beginning whenever the station puts
// a text in it (the operator's own typing scrolls as usual), and the whole
// text on hover while the box is too narrow for it.
void showBeginning(QLineEdit* edit);

// How many pixels of text `edit` shows at once.
int textWidthRoom(const QLineEdit* edit);
// Whether `edit` has room for its whole text.
bool showsWhole(const QLineEdit* edit);

// A label that shows stored or received text, of any length, keeps room for
// `chars` characters on each of its `lines` lines and asks its window for no
// more, whatever text it is given: a text that needs more shows its
// beginning, cut at the end of its last line with an ellipsis, and the whole
// text on hover. The label's text stays whole, and shows as typed (plain).
// Lines break between words where they can, else anywhere.
void showBeginning(QLabel* label, int chars = kDescriptionChars, int lines = 1);
// Whether `label` shows its whole text in the room it has.
bool showsWhole(const QLabel* label);

// What a widget's layout needs at the least, at `width` where its height
// depends on its width.
QSize leastSize(QWidget* widget, int width);

// Resizes a window to the design's size, or to what its contents need where
// that is more.
void resizeAtLeast(QWidget* window, QSize design);

// The rules below hold from the call on, as the widget's contents change;
// calling one again replaces the rule with the new design.

// The least size of a widget: the design's, or what its contents need.
void keepAtLeast(QWidget* widget, QSize designMinimum);

// A width the operator does not change: the design's, or what the contents
// need; the height at least `designMinHeight` and what the contents need.
void fixWidth(QWidget* widget, int designWidth, int designMinHeight = 0);

// A size the operator does not change, the same way.
void fixSize(QWidget* widget, QSize design);

} // namespace textroom
