/*
 * Lists the bare numbers first, then rewrites the text of the named presets, leaving each item's
 * data as it was.
 */
#include "controls/PresetCombo.h"

#include "controls/AreaNameStore.h"

#include <QComboBox>

bool fillPresetCombo(QComboBox* combo, const QSqlDatabase& database, int area, const QString& separator,
                     QString* error) {
    combo->clear();
    for (int preset = 1; preset <= AreaNameStore::kLastPreset; ++preset)
        combo->addItem(QString::number(preset), preset);
    QString failure;
    const QMap<int, QString> names = AreaNameStore(database).presetNames(area, &failure);
    for (auto it = names.cbegin(); it != names.cend(); ++it) {
        // Items start at preset 1, so preset 5 is at index 4; an empty name keeps the bare number.
        if (!it.value().isEmpty())
            combo->setItemText(it.key() - 1, QString::number(it.key()) + separator + it.value());
    }
    // On success the caller's string stays untouched.
    if (!failure.isEmpty() && error)
        *error = failure;
    return failure.isEmpty();
}
