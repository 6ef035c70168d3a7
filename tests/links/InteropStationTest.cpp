/*
 * Runs one whole StationWindow between a pseudo-terminal node and a private session bus. The
 * databases, settings, calendar file and bus address are prepared before the station is built and
 * loaded, so that its links come up with them. Results are read from the bytes the node received,
 * the monitor's entries, the exit code of dbus-send and the shutdownFinished signal.
 */
#include "app/StationWindow.h"
#include "controls/Lumaroth.h"
#include "core/Station.h"
#include "links/DdeTopicServer.h"
#include "links/ExternalLinks.h"
#include "links/InteropLinks.h"
#include "links/OutlookClass.h"
#include "macros/engine/MacroFixture.h"
#include "support/MessageRecorder.h"
#include "support/PrivateDbus.h"
#include "support/PtyNode.h"
#include "support/SqlExec.h"
#include "support/TempStation.h"
#include "support/WaitUntil.h"

#include <QFile>
#include <QProcess>
#include <gtest/gtest.h>

namespace {

// The session bus address seen by the station while one test runs.
class SessionBusFor {
public:
    // The old value is read in the initialisers, which run before the body overwrites it.
    explicit SessionBusFor(const QString& address)
        : m_had(qEnvironmentVariableIsSet("DBUS_SESSION_BUS_ADDRESS")),
          m_old(qgetenv("DBUS_SESSION_BUS_ADDRESS")) {
        qputenv("DBUS_SESSION_BUS_ADDRESS", address.toUtf8());
    }
    ~SessionBusFor() {
        // qgetenv gives an empty array for an unset variable as well as for an empty one, so m_had
        // decides between restoring and removing.
        if (m_had)
            qputenv("DBUS_SESSION_BUS_ADDRESS", m_old);
        else
            qunsetenv("DBUS_SESSION_BUS_ADDRESS");
    }

private:
    bool m_had;
    QByteArray m_old;
};

QString icalTime(const QDateTime& t) {
    // The quotes keep T and Z as plain letters. Z stands for UTC, hence the conversion first:
    // 20:30:05 two hours ahead of UTC ends in T183005Z.
    return t.toUTC().toString(QStringLiteral("yyyyMMdd'T'HHmmss'Z'"));
}

} // namespace

// A whole station whose settings allow DDE: an outside program's poke on the
// bus reaches the node, and a reminder due at start runs its macro.
TEST(InteropStationTest, AStationAnswersPokesOnTheBusAndRunsDueReminders) {
    PrivateDbus dbus;
    ASSERT_TRUE(dbus.isRunning());
    PtyNode node;
    ASSERT_TRUE(node.isOpen());
    TempStation ts;
    ASSERT_TRUE(ts.prepareDatabases());
    execBound(ts->MainDb(), QStringLiteral("UPDATE Comms SET comport = ?, useTCP = 0"), {node.devicePath()});
    execBound(ts->MainDb(), QStringLiteral("UPDATE Config SET ddeability = 1"));
    const qint64 macro = macrofix::addMacro(ts->MainDb(), QStringLiteral("Evening Lights"));
    macrofix::addLighting(ts->MainDb(), macro, macrofix::presetPacket(33));

    const QString calendar = ts.path(QStringLiteral("calendar.ics"));
    {
        // Leaving this block closes the file, so its text is written out before the station is
        // built.
        QFile f(calendar);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        // The event begins in 300 seconds and its alarm is set 10 minutes ahead of it, so the
        // alarm fell due 5 minutes ago and is already due when the station starts.
        const QDateTime start = QDateTime::currentDateTime().addSecs(300);
        f.write(QStringLiteral("BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\n"
                               "UID:evening\r\nSUMMARY:Lumaroth Evening Lights\r\nDTSTART:%1\r\n"
                               "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT10M\r\nEND:VALARM\r\n"
                               "END:VEVENT\r\nEND:VCALENDAR\r\n")
                    .arg(icalTime(start))
                    .toUtf8());
    }
    ts->userSettings().setText(QLatin1String(OutlookClass::kCalendarKey), calendar);
    MessageRecorder boxes;

    // Declared before the station and so destroyed after it: the old address comes back only once
    // the station is gone.
    SessionBusFor bus(dbus.address());
    StationWindow station(ts.station());
    ASSERT_TRUE(station.load());
    ASSERT_NE(station.externalLinks(), nullptr);
    EXPECT_TRUE(station.externalLinks()->interop().ddeServerLoaded());

    // The reminder: its entry, then its macro's message on the node.
    EXPECT_TRUE(waitUntil([&] { return node.received().contains(macrofix::presetPacket(33)); }, 8000));
    bool told = false;
    for (const MonitorEntry& e : ts->monitor().entries())
        told |= e.Origin == QLatin1String("Outlook") && e.Macro == QLatin1String("Evening Lights");
    EXPECT_TRUE(told);

    // An outside program pokes through the bus.
    QProcess send;
    // With --print-reply dbus-send waits for the answer and reports a failed call in its exit
    // code, which is checked below.
    send.start(QStringLiteral("dbus-send"),
               {QStringLiteral("--bus=") + dbus.address(), QStringLiteral("--print-reply"),
                QStringLiteral("--dest=") + QLatin1String(ddetopic::kService), QLatin1String(ddetopic::kPath),
                QLatin1String(ddetopic::kInterface) + QStringLiteral(".Poke"),
                QStringLiteral("string:SetArea12"), QStringLiteral("string:5")});
    ASSERT_TRUE(waitUntil([&] { return send.state() == QProcess::NotRunning; }, 10000));
    EXPECT_EQ(send.exitCode(), 0) << send.readAllStandardError().toStdString();
    // The exit code only shows that the call was answered; these bytes show that the poke went on
    // to the node.
    EXPECT_TRUE(waitUntil([&] { return node.received().contains(QByteArray::fromHex("1C0C320A0000FF9D")); }));

    // The main window's hidden DDE2 entry takes the server off the bus and puts it back.
    QAction* dde2 = station.window()->findChild<QAction*>(QStringLiteral("DDE2"));
    ASSERT_NE(dde2, nullptr);
    for (int i = 0; i < 2; ++i) {
        station.window()->DDE2_Click();
        EXPECT_EQ(station.externalLinks()->interop().ddeServerLoaded(), dde2->isChecked());
    }

    // The station ends in order with its links loaded.
    bool down = false;
    // Connected before stop(), so that a signal emitted during that call is not missed.
    QObject::connect(station.window(), &Lumaroth::shutdownFinished, [&] { down = true; });
    station.stop();
    EXPECT_TRUE(waitUntil([&] { return down; }, 10000));
}
