#include "app/StationMain.h"

#include "app/SignalRelay.h"
#include "app/StationWindow.h"
#include "config/PasswordStore.h"
#include "controls/Lumaroth.h"
#include "core/DataFolder.h"
#include "core/MessageBox.h"
#include "core/ProgramStart.h"
#include "core/Station.h"
#include "core/ui/CoreWindows.h"

#include <QApplication>
#include <QProcessEnvironment>

int runStation(const QStringList& arguments, const std::function<void(StationWindow&)>& whenUp) {
    // As a service or without a display a refusal of the start would wait for
    // ever: its text goes to the log and the box gives its default answer at once.
    const QString platform = QGuiApplication::platformName();
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    setNobodyToAnswer(!operatorCanAnswer(platform, environment));

    int exitCode = 0;
    bool restart = false;
    {
        Station station(DataFolder::defaultRoot());
        // The start shows its steps on the title window.
        CoreWindows::of(station);
        ProgramStart start(station);
        // A password an older station kept as typed must not reach today's backup.
        start.setBeforeBackup([](const QSqlDatabase& db) { PasswordStore::hashClearPasswords(db); });
        StationWindow window(station);
        SignalRelay relay([&window](int) { window.stop(); });
        if (const auto refused = start.Main([&] { return window.load(); }))
            return *refused;
        // Once up, a station with a screen asks its operator again, also as a service.
        if (!ProgramStart::stopRequested())
            setNobodyToAnswer(!displayAvailable(platform, environment));
        if (whenUp)
            whenUp(window);
        exitCode = window.exec();
        restart = exitCode == 0 && window.window() && window.window()->RestartAfterShutdown;
    }
    if (!restart)
        return exitCode;
    // The windows, the databases, the port and the single-instance lock are
    // all released by now: the next copy finds the station as after a stop.
    if (!ProgramStart::restartsItself(environment))
        return ProgramStart::kRestartExitCode;
    return ProgramStart::startAgain(arguments) ? 0 : 1;
}
