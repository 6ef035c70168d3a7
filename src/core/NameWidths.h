#pragma once

#include <QString>

// How many characters each name column holds. Every writer of these columns,
// typed or imported, keeps within them, so a long name can never overflow a
// list, a monitor line or a macro name built from it elsewhere.
namespace namewidth {

// The naming window cuts a new area name to this.
inline constexpr int kAreaName = 50;
// Preset names share the naming window's column with the area names.
inline constexpr int kPresetName = 50;
// The channel row's name box holds this many.
inline constexpr int kChannelName = 50;
// The macros table refuses a longer macro name.
inline constexpr int kMacroName = 255;

// A name cut to its column; whether it had to be cut goes to `cut`.
inline QString fitted(const QString& name, int width, bool* cut = nullptr) {
    if (cut)
        *cut = name.size() > width;
    return name.size() > width ? name.left(width) : name;
}

// The one line an import adds to its closing message when it cut names.
inline QString cutNamesNote(int count) {
    static_assert(kAreaName == kPresetName && kPresetName == kChannelName, "the note names one width");
    return count == 1
               ? QStringLiteral("1 name was longer than %1 characters and was cut to its first %1.")
                     .arg(kAreaName)
               : QStringLiteral("%1 names were longer than %2 characters and were cut to their first %2.")
                     .arg(count)
                     .arg(kAreaName);
}

} // namespace namewidth
