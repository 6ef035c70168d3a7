#pragma once

#include <QSqlDatabase>
#include <QString>

// One-step system macros for every named area/preset pair, in the macro
// folder "AreaPresets_System" (`GenerateAreaPresetMacros`). The naming window
// offers it.

struct GenerateAreaPresetMacrosResult {
    bool committed = false;
    int added = 0;
    // Pairs skipped for a blank name, a name already in use or a row refused.
    int skipped = 0;
    QString error;
};

// The macro name of a pair: "<area> to <preset>" cut to 240 characters, then "_system".
QString systemMacroName(const QString& areaName, const QString& presetName);

// Adds the folder when missing and, for each pair whose generated name is not
// in use yet, the macro, its Dynalite row and the step that links them. Each
// pair is written in a savepoint of its own, its Macros row first, so a pair
// that fails leaves no row behind. Nothing existing is changed or deleted.
// One transaction; a failure outside the pairs undoes it all.
GenerateAreaPresetMacrosResult GenerateAreaPresetMacros(const QSqlDatabase& db);
