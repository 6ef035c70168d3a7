#include "app/StationWindow.h"
#include "core/DataFolder.h"
#include "core/ProgramStart.h"
#include "core/Station.h"

#include <QApplication>

int main(int argc, char* argv[]) {
    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Lumaroth"));
    QApplication::setApplicationName(QStringLiteral("Lumaroth"));
    QApplication::setQuitOnLastWindowClosed(false);

    Station station(DataFolder::defaultRoot());
    ProgramStart start(station);
    StationWindow window(station);
    if (const auto exitCode = start.Main([&] { return window.load(); }))
        return *exitCode;
    return QApplication::exec();
}
