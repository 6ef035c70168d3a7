#include "app/SignalRelay.h"
#include "app/StationMain.h"
#include "core/LogWriter.h"
#include "core/ui/DragKeeper.h"
#include "core/ui/WidgetMessageBox.h"

#include <QApplication>
#include <QStringList>

int main(int argc, char* argv[]) {
    // Before anything logs: the log is written by a thread of its own, so a
    // terminal stopped with Ctrl-S or a pipe nobody reads never holds the
    // station, and the end of the process waits for it only briefly.
    LogWriter::install();
    // From the first moment a SIGTERM, SIGINT or SIGHUP (the last two unless
    // ignored at the start) is a request for the ordered shutdown, and a
    // closed output costs a log line, never the station.
    SignalRelay::install();

    // As given: the application object takes its own options out of argv, and
    // a restart must be started the way this copy was.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);

    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Lumaroth"));
    QApplication::setApplicationName(QStringLiteral("Lumaroth"));
    QApplication::setQuitOnLastWindowClosed(false);
    installWidgetMessageBoxes();
    DragKeeper::install();
    return runStation(arguments);
}
