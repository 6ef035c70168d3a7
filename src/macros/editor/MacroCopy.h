#pragma once

#include <QString>

class Station;

// The one-shot copy of macro steps, with the lighting and light-box rows they
// use, from a source database into a target database (`Command2`). No window
// offers it: the main window's hidden button runs it.
//
// Source and target are per-user settings; the target must already exist and
// must not be the main database. The whole copy is one transaction on the
// target, so a failed copy leaves the target as it was. The source is only
// read.

struct MacroCopyPaths {
    QString source;
    QString target;
};

struct MacroCopyResult {
    bool ok = false;
    int steps = 0;
    QString message; // what happened, for the monitor
};

// The setting names, and the paths from the settings with their defaults: the
// data folder's main database as the source, "macrocopy.db" in the data
// folder as the target. An empty setting stands for its default.
inline constexpr const char* kMacroCopySourceSetting = "MacroCopySource";
inline constexpr const char* kMacroCopyTargetSetting = "MacroCopyTarget";
MacroCopyPaths macroCopyPaths(Station& station);

// Copies every step of the source into the target. Keys are new in the
// target; a step's macro is found in the target by name or added there.
// Refused without a change: a target that does not exist, or that is the main
// database or the source.
MacroCopyResult copyMacros(const MacroCopyPaths& paths, const QString& mainDatabase);

// The hidden button's click: the copy with the station's settings, its result
// written to the monitor.
MacroCopyResult Command2_Click(Station& station);
