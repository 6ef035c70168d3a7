#pragma once

#include <QString>

// Text from storage, a file, the network, the modem or a calendar is shown as
// typed. Where Qt guesses (a tooltip, an item's hover text, a label or box
// left to guess), a text that looks like markup is taken for HTML, and Qt then
// loads whatever an <img src=...> names, on the GUI thread and without a
// bound. Labels and boxes take such text as plain (core/ui/LiteralLabel.h);
// what has no plain setting gets the rich text below.
namespace literal {

// Rich text that shows `text` as typed, line breaks and runs of blanks
// included: for tooltips and item hover texts, and wherever rich text is built
// around such a text. An empty text stays empty, so that it means no tip.
QString tip(const QString& text);

// The most of a file's name that a message or a monitor entry shows.
inline constexpr qsizetype kShownPathChars = 300;
// A file's name as a message or a monitor entry shows it: whole when it is
// no longer than kShownPathChars, else its beginning and its end joined by
// "…", kShownPathChars in all. A name from a setting or stored data may run
// to thousands of characters, past what any file system takes; the entry
// still says where the file was looked for and which it was.
QString shownPath(const QString& path);

// The most of a text from outside (what a script gives as its error, say) that
// a message box shows: kBoxLines lines of at most kBoxLineChars characters.
inline constexpr int kBoxLines = 20;
inline constexpr qsizetype kBoxLineChars = 160;
// The text for such a box, `lead` (the station's own words about it) before
// it: whole when it fits; else its first lines, each cut to kBoxLineChars
// with "…", and a last line saying that it was cut and how long the text
// (without the lead) is. A text of megabytes costs what is shown, not what it
// holds. Every character that a box or a reader takes for the end of a line
// ends one (line feed, carriage return, the Unicode line and paragraph
// separators, vertical tab, form feed, next line), and the result breaks its
// lines with line feeds only. A long run without a blank gets invisible places
// to break (U+200B), so the box wraps it rather than clipping it.
QString boxText(const QString& text, const QString& lead = QString());

} // namespace literal
