#pragma once
// The fonts a test process draws with, chosen by the tests rather than found
// on the machine. Whatever font packages a machine has, and whatever its
// fontconfig rules say, a test process sees only the files of one setup,
// through a private fontconfig file over a folder that holds just those files.
// Widths and heights of texts then come out the same on every machine.
#include <QString>
#include <QStringList>
#include <vector>

struct FontSetup {
    // What tests and the environment call it.
    const char* name;
    // The family drawn for the default sans font, for Arial and Helvetica.
    const char* sans;
    // For Courier New and monospace.
    const char* mono;
    const char* serif;
    // The Debian package that brings its files.
    const char* package;
    // Folders where the package puts them, first found wins.
    QStringList folders;
    QStringList files;
};

// The setups the desktops operators use come down to: DejaVu Sans, a
// metric-compatible Arial (Liberation Sans) and Nimbus Sans.
const std::vector<FontSetup>& fontSetups();

// The setup named, or null.
const FontSetup* fontSetupNamed(const QString& name);

// Names the setup a test process uses; the default is "dejavu".
inline constexpr char kFontSetupVariable[] = "LUMAROTH_TEST_FONTS";

// Builds the setup's folder and fontconfig file under `dir` and points
// FONTCONFIG_FILE at it; to be called before the application object exists.
// Returns what is missing, or an empty text.
QString useFontSetup(const FontSetup& setup, const QString& dir);
