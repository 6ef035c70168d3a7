#pragma once

#include <QString>

class NetLink;

// The builders that send at once through sendRS232. Each value that must fit a
// byte is checked; a value out of range sends nothing and returns false.

// The first seven bytes of a hex text ("1C 20 00 00 00 00 FF ...") with a fresh checksum.
bool SendCustomCode(NetLink& link, const QString& HexText);
// Level message; Channel is already the network number (operator's channel - 1).
bool SendChannelAtLevel(NetLink& link, int Area, int Channel, int Level, int Fade);
// Preset select with a 1 s fade; preset 0 sends nothing (and is no error).
bool GoAreaPreset(NetLink& link, int Area, int Preset);
// Asks an area for its current preset; the area is taken modulo 256.
void AskforCurrentPreset(NetLink& link, int Area);
