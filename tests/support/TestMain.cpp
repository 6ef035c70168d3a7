// The shared entry of every test executable: a QApplication on the offscreen
// platform (or the one LUMAROTH_TEST_PLATFORM names: the drag tests run on
// one that runs drags), real message boxes unless a test records them, windows
// kept while a drag begun in them runs, as the station has them, per-user
// settings kept in a private temporary folder, and fonts of the tests' own
// choosing (DejaVu unless LUMAROTH_TEST_FONTS names another setup).
#include "core/ui/DragKeeper.h"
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
    const QByteArray platform = qgetenv("LUMAROTH_TEST_PLATFORM");
    qputenv("QT_QPA_PLATFORM", platform.isEmpty() ? QByteArray("offscreen") : platform);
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
    DragKeeper::install();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
