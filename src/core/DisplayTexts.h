#pragma once

#include <QString>
#include <QStringView>

class SharedTables;

// Texts that join an area, preset or channel number with its name, the binary digits of the
// device status bits, and the rule for names typed by the operator.
//
// The name is passed in by the caller (from SharedTables' AreaNamesArray, PresetNamesArray and
// ChannelNamesArray), so these work on any name source.

// "   " + name + "(" + number + ")   " for a named area, else the number alone.
QString AreaString(int area, const QString& areaName);
// As AreaString for the preset; a preset above 96 gives the empty text.
QString PresetString(int preset, const QString& presetName);
// As AreaString for the channel; a channel outside 0-256 gives the empty text.
QString ChannelString(int channel, const QString& channelName);

// The same with the name looked up in the shared tables. A number outside the table's range
// (area 0-255; preset 1-96; area 1-255 for a channel) shows alone, without a name.
QString AreaString(const SharedTables& tables, int area);
QString PresetString(const SharedTables& tables, int area, int preset);
QString ChannelString(const SharedTables& tables, int area, int channel);

// The entry of an area, preset or channel in a pick list: the number, a blank and the name, so
// the entry is found by its number and read by its name; the number alone for one without a
// name (the one blank of a known channel without a name included).
QString entryText(int number, const QString& name);

// 33 binary digits of `value`, bit 32 first; all zeros for a value below zero.
QString ToBinaryText(qint32 value);

// A name is valid when it is not empty, holds only A-Z, a-z, 0-9 and blanks, and does not read
// as a number (its leading number, blanks skipped, is 0: "12 Stage" fails, "Stage 12" and
// "0 Stage" pass).
bool IsValidName(QStringView text);
// Keeps only A-Z, a-z, 0-9 and blanks, then removes leading and trailing blanks.
QString StripToNameCharacters(QStringView text);
