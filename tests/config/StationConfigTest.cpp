#include "app/StationWindow.h"
#include "config/ConfigForm.h"
#include "config/Configuration.h"
#include "controls/Lumaroth.h"
#include "controls/StationServices.h"
#include "core/LocalNetwork.h"
#include "core/Station.h"
#include "support/FakeServer.h"
#include "support/MessageRecorder.h"
#include "support/PtyNode.h"
#include "support/SqlExec.h"
#include "support/TempStation.h"
#include "support/WaitUntil.h"

#include <algorithm>

#include <QAction>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QToolBar>
#include <gtest/gtest.h>

namespace {

QAction* menuEntry(QWidget* window, const QString& name) {
    for (QMenu* m : window->findChildren<QMenu*>())
        for (QAction* a : m->actions())
            if (a->objectName() == name)
                return a;
    return nullptr;
}

// A whole station on a data folder whose settings allow nothing, show twelve
// buttons and release messages every 20 ms as stored (kept to 50 ms), with a
// PC node on a pseudo-terminal that never echoes.
TEST(StationConfigTest, StoredSettingsShapeTheStationAndOkEndsIt) {
    PtyNode node;
    ASSERT_TRUE(node.isOpen());
    node.setEcho(false);
    QList<qint64> arrivals;
    QElapsedTimer clock;
    clock.start();
    node.setOnReceived([&](const QByteArray&) { arrivals << clock.elapsed(); });

    TempStation ts;
    ASSERT_TRUE(ts.prepareDatabases());
    execBound(ts->MainDb(), QStringLiteral("UPDATE Comms SET comport = ?, useTCP = 0"), {node.devicePath()});
    execBound(ts->MainDb(),
              QStringLiteral(
                  "UPDATE Config SET buttonversion = 12, releaserate = 20, DoNotallowShutDown = 1, "
                  "areanames = 0, lightlevels = 0, events = 0, scheduler = 0, email = 0, customcode = 0, "
                  "ddeability = 0, strandel = 0, rollcall = 0, macros = 0, directcontrol = 0, plan = 0, "
                  "monitor = 0, sensorlog = 0, macrosrunning = 0"));
    // Button 2 is stored hidden: applying the permissions at start-up must not show it again.
    execBound(
        ts->MainDb(),
        QStringLiteral("INSERT INTO Buttons (ButtonIndex, Buttonlabel, Invisible) VALUES (2, 'Spare', 1)"));
    MessageRecorder boxes;

    StationWindow station(ts.station());
    ASSERT_TRUE(station.load());
    Lumaroth* window = station.window();
    // The configuration's port probe looks at no device of the machine.
    station.configuration()->setComPortPrefix(ts.path(QStringLiteral("noports/ttyS")));

    EXPECT_EQ(station.configuration()->ButtonCount(), 12);
    for (int i = 1; i <= 24; ++i)
        EXPECT_EQ(window->Command1(i)->isVisible(), i <= 12 && i != 2) << i;
    for (const char* name : {"DirectControl", "Monitor", "MacrosRunning"}) {
        QAction* entry = menuEntry(window, QString::fromLatin1(name));
        ASSERT_NE(entry, nullptr) << name;
        EXPECT_FALSE(entry->isEnabled()) << name;
        EXPECT_TRUE(entry->isVisible()) << name;
    }
    auto* toolbar = window->findChild<QToolBar*>(QStringLiteral("Toolbar1"));
    for (QAction* key : toolbar->actions())
        EXPECT_FALSE(key->isEnabled()) << key->objectName().toStdString();

    // The unechoed message goes out again at every tick of the outbox, 50 ms apart.
    EXPECT_EQ(ts->timers().RS232outboxTimer.interval(), 50);
    ASSERT_TRUE(waitUntil([&] { return arrivals.size() >= 6; }, 8000));
    const QByteArray first = node.received().left(8);
    EXPECT_GE(node.countOf(first), 5);
    // The middle gap, so one arrival held up on a busy machine cannot decide it.
    QList<qint64> gaps;
    for (int i = 1; i <= 5; ++i)
        gaps << arrivals[i] - arrivals[i - 1];
    std::sort(gaps.begin(), gaps.end());
    EXPECT_GE(gaps[2], 45) << "sent faster than every 50 ms";

    // File > Config shows the window; OK ends the station although shutting
    // down is forbidden.
    QAction* config = menuEntry(window, QStringLiteral("Config"));
    ASSERT_NE(config, nullptr);
    config->trigger();
    ConfigForm* form = station.configuration()->configForm();
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(form->parentWidget(), window);
    form->findChild<QPushButton*>(QStringLiteral("PWDokButton"))->click();
    ASSERT_TRUE(form->gateOpen());
    int exitCode = -1;
    QObject::connect(window, &Lumaroth::shutdownFinished, [&](int code) { exitCode = code; });
    form->findChild<QPushButton*>(QStringLiteral("OkButton"))->click();
    EXPECT_TRUE(boxes.contains(QStringLiteral("Lumaroth needs to be restarted")));
    EXPECT_TRUE(window->shutdownStarted());
    EXPECT_EQ(exitCode, 0);
    EXPECT_FALSE(boxes.contains(
        QStringLiteral("Lumaroth has been configured NOT to shutdown. You may minimise Lumaroth only")));
}

// A station on a PC node is switched to a server: the save announces the
// station to that server, and the next start polls it.
TEST(StationConfigTest, SwitchingToAServerAnnouncesTheStationAndTheNextStartPollsIt) {
    PtyNode node;
    ASSERT_TRUE(node.isOpen());
    FakeServer server;
    TempStation ts;
    ASSERT_TRUE(ts.prepareDatabases());
    execBound(ts->MainDb(), QStringLiteral("UPDATE Comms SET comport = ?, useTCP = 0"), {node.devicePath()});
    ts->userSettings().setText(QStringLiteral("PrimaryServerPort"), QString::number(server.port()));
    ts->userSettings().setText(QStringLiteral("PrimaryLocalPort"), QString::number(FakeServer::freePort()));
    MessageRecorder boxes;
    {
        StationWindow station(ts.station());
        ASSERT_TRUE(station.load());
        Lumaroth* window = station.window();
        ASSERT_TRUE(station.services()->net().Comm1().isOpen());
        station.configuration()->setComPortPrefix(ts.path(QStringLiteral("noports/ttyS")));
        ConfigForm* form = station.configuration()->configForm();
        form->show();
        form->findChild<QPushButton*>(QStringLiteral("PWDokButton"))->click();
        ASSERT_TRUE(form->gateOpen());
        form->findChild<QRadioButton*>(QStringLiteral("TCPOption"))->setChecked(true);
        EXPECT_FALSE(station.services()->net().Comm1().isOpen()); // the server method frees the port at once
        form->findChild<QLineEdit*>(QStringLiteral("servernametextbox"))
            ->setText(QStringLiteral("127.0.0.1"));
        form->findChild<QComboBox*>(QStringLiteral("LocalIPCombo"))
            ->setCurrentText(QStringLiteral("127.0.0.1"));
        int exitCode = -1;
        QObject::connect(window, &Lumaroth::shutdownFinished, [&](int code) { exitCode = code; });
        form->findChild<QPushButton*>(QStringLiteral("OkButton"))->click();
        EXPECT_EQ(exitCode, 0);
        const QByteArray announcement = (QStringLiteral("POLL:  HOSTNAME:") + LocalNetwork::localHostName() +
                                         QStringLiteral("ENDHOSTNAME  HOSTIP:127.0.0.1ENDHOSTIP"))
                                            .toLatin1();
        ASSERT_TRUE(waitUntil([&] { return server.received().contains(announcement); }));
    }
    EXPECT_EQ(ts->userSettings().text(QStringLiteral("LRTCPIPLocalIP")), QStringLiteral("127.0.0.1"));

    server.clear();
    ts.restart();
    StationWindow again(ts.station());
    ASSERT_TRUE(again.load());
    EXPECT_TRUE(again.services()->net().serverMode());
    ASSERT_TRUE(waitUntil(
        [&] { return !server.receivedStartingWith(QByteArrayLiteral("POLL: HOSTNAME:")).isEmpty(); }));
}

} // namespace

namespace {

// A station on the PC node `from`, where nothing answers (the wrong device
// had been chosen, and the announcement of its start still waits for its
// echo), is pointed at the node `to` and its OK pressed: until the station has
// shut down for its restart, `to` hears it announce itself once.
TEST(StationConfigTest, OkAnnouncesTheStationOnceOnTheNewPortBeforeItsRestart) {
    PtyNode from;
    PtyNode to;
    ASSERT_TRUE(from.isOpen());
    ASSERT_TRUE(to.isOpen());
    from.setEcho(false);
    TempStation ts;
    ASSERT_TRUE(ts.prepareDatabases());
    execBound(ts->MainDb(), QStringLiteral("UPDATE Comms SET comport = ?, useTCP = 0"), {from.devicePath()});
    ts->userSettings().setText(QStringLiteral("StationIdentity"), QStringLiteral("Tower"));
    MessageRecorder boxes;
    StationWindow station(ts.station());
    ASSERT_TRUE(station.load());
    Lumaroth* window = station.window();
    // The start's announcement has been written to the old port, again and again.
    ASSERT_TRUE(waitUntil([&] { return from.countOf(QByteArrayLiteral("AA")) >= 2; }));
    station.configuration()->setComPortPrefix(ts.path(QStringLiteral("noports/ttyS")));
    ConfigForm* form = station.configuration()->configForm();
    form->show();
    form->findChild<QPushButton*>(QStringLiteral("PWDokButton"))->click();
    ASSERT_TRUE(form->gateOpen());
    form->findChild<QComboBox*>(QStringLiteral("ComPortCombo"))->setEditText(to.devicePath());
    bool ended = false;
    QObject::connect(window, &Lumaroth::shutdownFinished, [&](int) { ended = true; });
    form->findChild<QPushButton*>(QStringLiteral("OkButton"))->click();
    ASSERT_TRUE(waitUntil([&] { return ended; }, 20000));
    EXPECT_TRUE(boxes.contains(QStringLiteral("Lumaroth needs to be restarted")));
    // The announcement, then the shutdown's "C" and the time.
    EXPECT_TRUE(to.received().startsWith("AAAATowerZZC")) << to.received().toStdString();
    EXPECT_EQ(to.countOf(QByteArrayLiteral("AATower")), 1) << to.received().toStdString();
}

} // namespace
