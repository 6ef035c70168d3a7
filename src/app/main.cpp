#include "app/SignalRelay.h"
#include "app/StationWindow.h"
#include "config/PasswordStore.h"
#include "core/DataFolder.h"
#include "core/MessageBox.h"
#include "core/ProgramStart.h"
#include "core/Station.h"

#include <QApplication>
#include <QProcessEnvironment>

int main(int argc, char* argv[]) {
    // From the first moment a SIGTERM or SIGINT is a request for the ordered shutdown.
    SignalRelay::install();

    QApplication app(argc, argv);
    QApplication::setOrganizationName(QStringLiteral("Lumaroth"));
    QApplication::setApplicationName(QStringLiteral("Lumaroth"));
    QApplication::setQuitOnLastWindowClosed(false);

    // As a service or without a display a refusal of the start would wait for
    // ever: its text goes to the log and the box gives its default answer at once.
    const QString platform = QGuiApplication::platformName();
    const QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    setNobodyToAnswer(!operatorCanAnswer(platform, environment));

    Station station(DataFolder::defaultRoot());
    ProgramStart start(station);
    // A password an older station kept as typed must not reach today's backup.
    start.setBeforeBackup([](const QSqlDatabase& db) { PasswordStore::hashClearPasswords(db); });
    StationWindow window(station);
    SignalRelay relay([&window](int) { window.stop(); });
    if (const auto exitCode = start.Main([&] { return window.load(); }))
        return *exitCode;
    // Once up, a station with a screen asks its operator again, also as a service.
    if (!ProgramStart::stopRequested())
        setNobodyToAnswer(!displayAvailable(platform, environment));
    return QApplication::exec();
}
