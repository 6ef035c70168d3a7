// The shared entry of every test executable: a QApplication on the offscreen
// platform, real message boxes unless a test records them, and per-user
// settings kept in a private temporary folder, and fonts of the tests' own
// choosing (DejaVu unless LUMAROTH_TEST_FONTS names another setup).
#include "core/ui/WidgetMessageBox.h"
#include "support/FontSetup.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <cstdio>
#include <gtest/gtest.h>

// Fontconfig keeps what it finds for a fallback font (a sign the chosen font
// lacks) in caches it frees only in FcFini, which Qt never calls: not a leak
// of ours, and a test that draws such a sign would otherwise fail at its end.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:libfontconfig.so\n";
}

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir settingsDir;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    QTemporaryDir fontsDir;
    const QString setupName = qEnvironmentVariable(kFontSetupVariable, QStringLiteral("dejavu"));
    const FontSetup* setup = fontSetupNamed(setupName);
    const QString missing = setup ? useFontSetup(*setup, fontsDir.path())
                                  : QStringLiteral("no font setup is called \"%1\"").arg(setupName);
    if (!missing.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(missing));
        return 2;
    }
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Lumaroth"));
    QApplication::setApplicationName(QStringLiteral("Lumaroth"));
    QApplication::setQuitOnLastWindowClosed(false);
    installWidgetMessageBoxes();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
