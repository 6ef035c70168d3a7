#pragma once

#include <QList>
#include <QSqlDatabase>
#include <QString>
#include <QVariant>

// The base pick lists of the macro editor's step pages, read from the main
// database (`UpdateControls`). Lists that depend on a choice made on a page
// (the presets of an area, the levels of a light box) are not here.
struct PickEntry {
    QString text;
    QVariant data; // the item data; invalid for lists without one

    bool operator==(const PickEntry&) const = default;
};
using PickList = QList<PickEntry>;

struct EditorPickLists {
    PickList MacroCombo;        // every macro, Macro_ID
    PickList submacrocombo;     // "System Restart" (0), then every macro
    PickList cancelmacrocombo;  // "All Macros" (0), then every macro
    PickList EnableMacroCombo;  // "All Macros" (0), then every macro
    PickList DisableMacroCombo; // every macro
    PickList AreaCombo;         // areas 0-255: "n" or "n name"
    PickList AreaChannelCombo;  // areas 0-255: "n" or "n name"
    PickList LightBoxCombo;     // "1" to "255"
    PickList CustomCombo;       // every custom-code name, no item data
    PickList emailcombo;        // every e-mail name, Email_ID
    PickList RollCallNameCombo; // every distinct roll-call name, no item data
    // The reads that failed, one line each; the lists they fill stay as far
    // as they got.
    QString error;
};

EditorPickLists loadEditorPickLists(const QSqlDatabase& db);
