#pragma once

#include <QString>

// One line of the message monitor, in the order MonitorAdditem takes its texts.
struct MonitorEntry {
    QString Origin;
    QString Hexstring;
    QString Macro;
    QString TimeDateStamp;
    QString Comments;
    QString Area;
    QString Preset;
    QString Channel;
    QString ChannelLevel;
};
