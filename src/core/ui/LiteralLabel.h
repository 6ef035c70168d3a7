#pragma once

#include "core/LiteralText.h"

class QLabel;
class QString;
class QWidget;

// Labels that show outside text as typed, whatever it looks like. A label
// left to guess lays out a text that looks like markup as HTML, and may do so
// as soon as it is given the text: the label is made plain before any text.
namespace literal {

// A new label that shows `text`, and every text it is given later, as typed.
QLabel* label(const QString& text, QWidget* parent);
QLabel* label(QWidget* parent);

// Makes `label` show every text it is given from now on as typed; returns it.
QLabel* plain(QLabel* label);

} // namespace literal
