// The shared entry of every test executable: a QApplication on the offscreen
// platform, real message boxes unless a test records them, and per-user
// settings kept in a private temporary folder.
#include "core/ui/WidgetMessageBox.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <gtest/gtest.h>

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QTemporaryDir settingsDir;
    QSettings::setPath(QSettings::IniFormat, QSettings::UserScope, settingsDir.path());
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Lumaroth"));
    QApplication::setApplicationName(QStringLiteral("Lumaroth"));
    QApplication::setQuitOnLastWindowClosed(false);
    installWidgetMessageBoxes();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
