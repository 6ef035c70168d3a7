#include "app/StationWindow.h"
#include "controls/Lumaroth.h"
#include "core/MessageBox.h"
#include "core/PacketBuilders.h"
#include "core/ProgramStart.h"
#include "links/DocketryInterfaceForm.h"
#include "links/ExternalLinks.h"
#include "links/SmsAndBookingLinks.h"
#include "support/FakeModem.h"
#include "support/MessageRecorder.h"
#include "support/PtyNode.h"
#include "support/SqlExec.h"
#include "support/TempStation.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

// Puts back the gateway's default timings, which every later station of this
// process would otherwise start with, however the test ends.
class DefaultGprsTimingsRestorer {
public:
    DefaultGprsTimingsRestorer() : m_saved(SmsAndBookingLinks::defaultGprsTimings()) {}
    ~DefaultGprsTimingsRestorer() { SmsAndBookingLinks::defaultGprsTimings() = m_saved; }
    DefaultGprsTimingsRestorer(const DefaultGprsTimingsRestorer&) = delete;
    DefaultGprsTimingsRestorer& operator=(const DefaultGprsTimingsRestorer&) = delete;

private:
    const GprsTimings m_saved;
};

// A station on a pseudo-terminal PC node with a modem on another, the area
// Lobby (preset On) offered by SMS and +61400111222 allowed to command it. The
// gateway's waits run at a twentieth of their length, but for the ones a loaded
// machine needs in full: the search's wait for "OK" and the time the modem has
// to answer a send; the SIM clearing does not run.
class SmsStation : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(node.isOpen());
        ASSERT_TRUE(modem.isOpen());
        ASSERT_TRUE(ts.prepareDatabases());
        execBound(ts->MainDb(), "UPDATE Comms SET comport = ?, useTCP = 0", {node.devicePath()});
        execBound(ts->MainDb(), "INSERT INTO AreaNames (Area, AreaName) VALUES (7, 'Lobby')");
        execBound(ts->MainDb(), "INSERT INTO PresetNames (Area, Preset, PresetName) VALUES (7, 2, 'On')");
        ts->userSettings().setText("EnableSMS", "1");
        ts->userSettings().setText("SMSModemPorts", modem.devicePath());
        ts->userSettings().setText("SMSAllowedSenders", "+61400111222");
        GprsTimings timings = GprsTimings{}.scaled(0.05);
        timings.searchWaitMs = GprsTimings{}.searchWaitMs;
        timings.answerTimeoutMs = GprsTimings{}.answerTimeoutMs;
        // The SIM clearing's deletes would mix with the ones of the texts read.
        timings.clearSimMs = 600000;
        SmsAndBookingLinks::defaultGprsTimings() = timings;
    }
    // Stops the station as SIGTERM does and waits for the end of its shutdown.
    static bool stopAndWait(StationWindow& station) {
        bool ended = false;
        QObject::connect(station.window(), &Lumaroth::shutdownFinished, [&] { ended = true; });
        station.stop();
        return waitUntil([&] { return ended; }, 30000);
    }

    PtyNode node;
    FakeModem modem;
    TempStation ts;
    MessageRecorder boxes;
    DefaultGprsTimingsRestorer timingsRestorer;
};

// With EnableSMS 1 and DocketryEnabled 1 the start-up finds the modem and sets
// it up and loads the booking link; an allowed sender's "Lobby,On" reaches the
// PC node as Lobby's On preset, and "rooms?" is answered by SMS; the shutdown
// closes both windows without asking.
TEST_F(SmsStation, AnAllowedSenderRecallsAPresetAndGetsTheRoomList) {
    ts->userSettings().setText("DocketryEnabled", "1");
    ts->userSettings().setText("DocketryDriver", "QSQLITE");
    ts->userSettings().setText("DocketryDatabase", ts.path("nowhere/bookings.db"));
    StationWindow station(ts.station());
    ASSERT_TRUE(station.load());
    GPRSForm* form = station.externalLinks()->smsAndBooking().gprsForm();
    ASSERT_NE(form, nullptr);
    EXPECT_TRUE(form->isVisible());
    // The booking link is loaded too, and runs by itself.
    ASSERT_TRUE(station.externalLinks()->smsAndBooking().hasDocketryForm());
    EXPECT_TRUE(station.externalLinks()->smsAndBooking().docketryForm()->loadTimer().isActive());
    ASSERT_TRUE(waitUntil([&] { return modem.commands().size() >= 3; }, 20000));
    EXPECT_EQ(modem.commands().mid(0, 3), (QStringList{"AT", "AT+cmgf=1", "AT+CNMI=2,1,0,0,0"}));

    modem.storeMessage(2, "+61400111222", "Lobby,On");
    modem.notify(2);
    const QByteArray lobbyOn = *packet::BuildPresetPacket(7, 2, 0);
    ASSERT_TRUE(waitUntil([&] { return node.countOf(lobbyOn) >= 1; }, 20000));
    ASSERT_TRUE(waitUntil([&] { return modem.countOf("AT+CMGD=2") == 1; }, 20000));

    modem.storeMessage(3, "+61400111222", "rooms?");
    modem.notify(3);
    ASSERT_TRUE(waitUntil([&] { return modem.sentTexts().size() == 1; }, 20000));
    EXPECT_EQ(modem.sentTexts()[0], "Your Choices Are:\rLobby");
    EXPECT_EQ(modem.sentTo()[0], "+61400111222");

    ASSERT_TRUE(stopAndWait(station));
    EXPECT_TRUE(boxes.texts().filter("SMS Communications").isEmpty()) << "the shutdown asks nothing";
    EXPECT_TRUE(boxes.texts().filter("Docketry").isEmpty()) << "the shutdown closes the booking link";
}

// SIGTERM while a reply waits for a modem that withholds its prompt or its
// confirmation: the shutdown ends the dialogue without waiting for the modem,
// and the station comes apart without touching anything freed.
TEST_F(SmsStation, AStopDuringARepliesDialogueEndsItAtOnce) {
    const struct {
        FakeModem::SendReply reply;
        QString stopAt;
    } cases[] = {
        {FakeModem::SendReply::Silent, "AT+CMGS=\"+61400111222\""},
        {FakeModem::SendReply::Unconfirmed, "Invalid Command\x1a"},
    };
    // Only the shutdown can end these waits early.
    SmsAndBookingLinks::defaultGprsTimings().answerTimeoutMs = 120000;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stopAt.toStdString());
        clearEarlierStop();
        modem.clear();
        modem.forgetInput();
        modem.setSendReply(c.reply);
        QElapsedTimer clock;
        {
            StationWindow station(ts.station());
            ASSERT_TRUE(station.load());
            ASSERT_NE(station.externalLinks()->smsAndBooking().gprsForm(), nullptr);
            ASSERT_TRUE(waitUntil([&] { return modem.countOf("AT+CNMI=2,1,0,0,0") == 1; }, 20000));
            bool ended = false;
            QObject::connect(station.window(), &Lumaroth::shutdownFinished, [&] { ended = true; });
            // The stop comes through the event loop, inside the reply's wait.
            const QMetaObject::Connection stopping =
                QObject::connect(&modem, &FakeModem::commandReceived, &modem, [&](const QString& command) {
                    if (command == c.stopAt)
                        QTimer::singleShot(0, &modem, [&] { station.stop(); });
                });
            clock.start();
            modem.storeMessage(4, "+61400111222", "Nonsense");
            modem.notify(4);
            ASSERT_TRUE(waitUntil([&] { return ended; }, 60000));
            QObject::disconnect(stopping);
            EXPECT_LT(clock.elapsed(), 60000) << "the shutdown waited for the modem";
        }
        EXPECT_EQ(modem.commands().last(), c.stopAt) << "nothing written after the stop";
        EXPECT_TRUE(boxes.texts().filter("SMS Communications").isEmpty()) << "the shutdown asks nothing";
    }
}

} // namespace
