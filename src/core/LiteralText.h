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

} // namespace literal
