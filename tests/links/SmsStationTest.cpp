#include "app/StationWindow.h"
#include "controls/Lumaroth.h"
#include "core/PacketBuilders.h"
#include "links/SmsAndBookingLinks.h"
#include "support/FakeModem.h"
#include "support/MessageRecorder.h"
#include "support/PtyNode.h"
#include "support/SqlExec.h"
#include "support/TempStation.h"
#include "support/WaitUntil.h"

#include <gtest/gtest.h>

// A whole station with EnableSMS 1 and DocketryEnabled 1: the start-up finds
// the modem and sets it up and loads the booking link; an allowed sender's
// "Lobby,On" reaches the PC node as Lobby's On preset, and "rooms?" is
// answered by SMS; the shutdown closes both windows without asking.
TEST(SmsStation, AnAllowedSenderRecallsAPresetAndGetsTheRoomList) {
    PtyNode node;
    FakeModem modem;
    ASSERT_TRUE(node.isOpen());
    ASSERT_TRUE(modem.isOpen());
    TempStation ts;
    ASSERT_TRUE(ts.prepareDatabases());
    execBound(ts->MainDb(), "UPDATE Comms SET comport = ?, useTCP = 0", {node.devicePath()});
    execBound(ts->MainDb(), "INSERT INTO AreaNames (Area, AreaName) VALUES (7, 'Lobby')");
    execBound(ts->MainDb(), "INSERT INTO PresetNames (Area, Preset, PresetName) VALUES (7, 2, 'On')");
    ts->userSettings().setText("EnableSMS", "1");
    ts->userSettings().setText("SMSModemPorts", modem.devicePath());
    ts->userSettings().setText("SMSAllowedSenders", "+61400111222");
    ts->userSettings().setText("DocketryEnabled", "1");
    ts->userSettings().setText("DocketryDriver", "QSQLITE");
    ts->userSettings().setText("DocketryDatabase", ts.path("nowhere/bookings.db"));
    const GprsTimings saved = SmsAndBookingLinks::defaultGprsTimings();
    SmsAndBookingLinks::defaultGprsTimings() = GprsTimings{}.scaled(0.05);
    MessageRecorder boxes;
    {
        StationWindow station(ts.station());
        ASSERT_TRUE(station.load());
        GPRSForm* form = station.links()->gprsForm();
        ASSERT_NE(form, nullptr);
        EXPECT_TRUE(form->isVisible());
        // The booking link is loaded too, and runs by itself.
        ASSERT_TRUE(station.links()->hasDocketryForm());
        EXPECT_TRUE(station.links()->docketryForm()->loadTimer().isActive());
        ASSERT_TRUE(waitUntil([&] { return modem.commands().size() >= 3; }));
        EXPECT_EQ(modem.commands().mid(0, 3), (QStringList{"AT", "AT+cmgf=1", "AT+CNMI=2,1,0,0,0"}));

        modem.storeMessage(2, "+61400111222", "Lobby,On");
        modem.notify(2);
        const QByteArray lobbyOn = *packet::BuildPresetPacket(7, 2, 0);
        ASSERT_TRUE(waitUntil([&] { return node.countOf(lobbyOn) >= 1; }));
        ASSERT_TRUE(waitUntil([&] { return modem.countOf("AT+CMGD=2") == 1; }));

        modem.storeMessage(3, "+61400111222", "rooms?");
        modem.notify(3);
        ASSERT_TRUE(waitUntil([&] { return modem.sentTexts().size() == 1; }));
        EXPECT_EQ(modem.sentTexts()[0], "Your Choices Are:\rLobby");
        EXPECT_EQ(modem.sentTo()[0], "+61400111222");

        bool ended = false;
        QObject::connect(station.window(), &Lumaroth::shutdownFinished, [&] { ended = true; });
        station.stop();
        ASSERT_TRUE(waitUntil([&] { return ended; }, 15000));
        EXPECT_TRUE(boxes.texts().filter("SMS Communications").isEmpty()) << "the shutdown asks nothing";
        EXPECT_TRUE(boxes.texts().filter("Docketry").isEmpty()) << "the shutdown closes the booking link";
    }
    SmsAndBookingLinks::defaultGprsTimings() = saved;
}
