#pragma once

#include <QSqlDatabase>
#include <QString>

class QComboBox;

// Fills `combo` with presets 1 to 96 of `area`, each item's data its number
// and its text the number, followed by `separator` and the name where the
// preset is named. False with the reason when the names could not be read;
// the numbers are listed all the same.
bool fillPresetCombo(QComboBox* combo, const QSqlDatabase& database, int area, const QString& separator,
                     QString* error);
