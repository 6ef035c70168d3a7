#pragma once

#include <QString>

// How much of a text one row of the station's logs holds: a monitor entry
// (its grid row, its EventLog row and its line in the program's log), a debug
// trace and a line of the program's log. A name or text a script passes, or
// one read from outside, can be megabytes long; a row keeps its start and says
// how much was cut, so a flood of such rows costs kilobytes each, not megabytes.
namespace logbound {

// Each text of a monitor entry but Comments: its origin, hex text, macro name,
// time stamp and numbers. A macro's name (at most 255 characters) fits whole.
inline constexpr qsizetype kEntryFieldChars = 260;
// The Comments text of a monitor entry: room for the station's own longest
// notices, which name a file or two.
inline constexpr qsizetype kCommentsChars = 2000;
// So no monitor entry holds more than this many characters.
inline constexpr qsizetype kEntryChars = 8 * kEntryFieldChars + kCommentsChars;
// A debug trace line (AddDebug).
inline constexpr qsizetype kTraceChars = 2000;
// The message of a line of the program's log (a message box's text, any
// warning of Qt's own); a monitor entry's line is well within it.
inline constexpr qsizetype kLogLineChars = 5000;
static_assert(kEntryChars + 16 < kLogLineChars, "a monitor entry's line is never cut again");

// `text` whole when it has at most `most` characters; else its start, "…" and
// "(cut: N characters)", N the characters left out, `most` characters in all.
// A pair of UTF-16 units that forms one character is never split.
QString cut(const QString& text, qsizetype most);

} // namespace logbound
