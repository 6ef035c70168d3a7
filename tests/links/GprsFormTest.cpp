#include "links/GPRSForm.h"
#include "links/SmsCommands.h"

#include "SmsPrinters.h"
#include "support/CountingFifo.h"
#include "support/FakeModem.h"
#include "support/MessageRecorder.h"
#include "support/ShownText.h"
#include "support/SqlExec.h"
#include "support/TempStation.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollArea>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {

const QString kBoss = QStringLiteral("+61400111222");

// A station with the area Lobby (preset On) and a modem on a pseudo-terminal;
// the gateway's waits run at a twentieth of their length, but for the ones a
// loaded machine needs in full: the search's wait for "OK" and the time the
// modem has to answer a send.
class GprsFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(modem.isOpen());
        ASSERT_TRUE(ts.prepareDatabases());
        execBound(ts->MainDb(), "INSERT INTO AreaNames (Area, AreaName) VALUES (1, 'Lobby')");
        execBound(ts->MainDb(), "INSERT INTO PresetNames (Area, Preset, PresetName) VALUES (1, 1, 'On')");
        ts->userSettings().setText("SMSAllowedSenders", "61400111222");
        ts->userSettings().setText("SMSModemPorts", modem.devicePath());
        timings = GprsTimings{}.scaled(0.05);
        timings.clearSimMs = 600000;
        timings.searchWaitMs = 1000;
        timings.answerTimeoutMs = 3000;
    }
    void TearDown() override { form.reset(); }

    GPRSForm& make() {
        GPRSForm::Hooks hooks;
        hooks.goAreaPreset = [this](int a, int p) { recalls << QStringLiteral("%1/%2").arg(a).arg(p); };
        hooks.runMacro = [this](const QString& m) { macros << m; };
        form = std::make_unique<GPRSForm>(ts.station(), hooks, timings);
        return *form;
    }
    // A found and activated gateway, its log and the modem's record emptied.
    GPRSForm& running() {
        GPRSForm& f = make();
        EXPECT_TRUE(f.Form_Load());
        f.show();
        f.Form_Activate();
        EXPECT_TRUE(waitUntil([&] { return modem.countOf("AT+CNMI=2,1,0,0,0") == 1; }));
        spinFor(3 * timings.framingMs);
        modem.clear();
        mark = int(f.commsLines().size());
        return f;
    }
    // The log without the modem's own chunks.
    QStringList stationLines() const {
        QStringList out;
        for (const QString& l : form->commsLines().mid(mark))
            if (l.startsWith("->") || l.startsWith("problem"))
                out << l;
        return out;
    }
    QStringList monitor(const QString& origin) {
        QStringList out;
        for (const MonitorEntry& e : ts->monitor().entries())
            if (e.Origin == origin)
                out << e.Comments;
        return out;
    }

    FakeModem modem;
    TempStation ts;
    MessageRecorder boxes;
    GprsTimings timings;
    std::unique_ptr<GPRSForm> form;
    QStringList recalls, macros;
    int mark = 0;
};

TEST_F(GprsFormTest, TheSearchFindsTheModemOnTheThirdListedPort) {
    FakeModem first, second;
    first.setAnswering(false);
    second.setAnswering(false);
    ts->userSettings().setText("SMSModemPorts",
                               first.devicePath() + ", " + second.devicePath() + "," + modem.devicePath());
    GPRSForm& f = make();
    EXPECT_TRUE(f.Form_Load());
    EXPECT_EQ(f.findChild<QLabel*>("CommsDialogLabel")->text(), "Comms Diag on Port " + modem.devicePath());
    EXPECT_EQ(f.portName(), modem.devicePath());
    EXPECT_TRUE(f.MSComm1().isOpen());
    for (FakeModem* m : {&first, &second, &modem})
        EXPECT_EQ(m->commands(), QStringList{"AT"});
}

TEST_F(GprsFormTest, WithNoModemAnsweringTheWindowUnloadsWithOneWarning) {
    modem.setAnswering(false);
    GPRSForm& f = make();
    EXPECT_FALSE(f.Form_Load());
    EXPECT_FALSE(f.modemFound());
    f.show();
    f.Form_Activate();
    EXPECT_FALSE(f.isVisible());
    EXPECT_FALSE(f.MSComm1().isOpen());
    EXPECT_EQ(monitor("Warning **").size(), 1);
    EXPECT_EQ(modem.commands(), QStringList{"AT"});
    EXPECT_TRUE(boxes.shown().isEmpty()) << "closing by the program asks nothing";
}

TEST_F(GprsFormTest, NumberedPortsAreTheOnesThatExist) {
    const QString prefix = ts.path("ports/ttyS");
    QDir().mkpath(ts.path("ports"));
    for (int n : {1, 3, 5}) // ports 2, 4 and 6
        QFile(prefix + QString::number(n)).open(QIODevice::WriteOnly);
    EXPECT_EQ(GPRSForm::candidatePorts(QString(), prefix), (QStringList{prefix + "3", prefix + "5"}));
    EXPECT_EQ(GPRSForm::candidatePorts(" /dev/a , ,/dev/b", prefix), (QStringList{"/dev/a", "/dev/b"}));
}

TEST_F(GprsFormTest, ActivationSetsTextModeThenAsksForNotifications) {
    GPRSForm& f = make();
    ASSERT_TRUE(f.Form_Load());
    // The wait between the two commands keeps its length across midnight.
    ts->clock().setFixed(QDateTime(QDate(2026, 3, 7), QTime(23, 59, 59, 990)));
    f.show();
    const qint64 activatedAt = modem.now();
    f.Form_Activate();
    ASSERT_TRUE(waitUntil([&] { return modem.commands().size() == 3; }));
    EXPECT_EQ(modem.commands(), (QStringList{"AT", "AT+cmgf=1", "AT+CNMI=2,1,0,0,0"}));
    EXPECT_GE(modem.times()[2] - activatedAt, timings.activationWaitMs - 5);
    EXPECT_EQ(stationLines(), (QStringList{"->AT+CMGF=1  (set text mode)", "->ClearSimCardTimer Begins",
                                           "->AT+CNMI  (Request unsolicited notification from Modem)"}));
}

TEST_F(GprsFormTest, ANotifiedMessageIsReadOnceAndDeletedASecondLater) {
    timings.deleteMs = 300;
    GPRSForm& f = running();
    modem.storeMessage(3, kBoss, "Lobby,On");
    // Other chunks follow the notification while the position is pending.
    QObject::connect(&modem, &FakeModem::commandReceived, &modem, [&](const QString& c) {
        if (c == "AT+CMGR=3")
            for (int i = 1; i <= 2; ++i)
                QTimer::singleShot(i * 2 * timings.framingMs, &modem, [&] { modem.send("\r\nOK\r\n"); });
    });
    const qint64 notifiedAt = modem.now();
    modem.notify(3);
    ASSERT_TRUE(waitUntil([&] { return modem.countOf("AT+CMGD=3") == 1; }));
    spinFor(6 * timings.framingMs);
    EXPECT_EQ(modem.commands(), (QStringList{"AT+CMGR=3", "AT+CMGD=3"}));
    // The read follows the framing of the notification, the delete follows
    // the read (timers may fire a little early).
    EXPECT_GE(modem.times()[1] - notifiedAt, (timings.framingMs + timings.deleteMs) * 9 / 10);
    EXPECT_EQ(recalls, QStringList{"1/1"});
    EXPECT_EQ(f.MessageIndex(), 0);
    EXPECT_EQ(stationLines(),
              (QStringList{"->AT+CMGR=3 (get this message)", "->AT+CMGD=3  (delete this from SIM)"}));
    EXPECT_TRUE(f.commsLines().contains("<-\r\n+CMTI: \"SM\",3\r\n"));
    EXPECT_EQ(f.findChild<QLabel*>("PhoneNumberLabel")->text(), kBoss);
    EXPECT_TRUE(f.findChild<QLabel*>("MessageLabel")->text().startsWith("Lobby,On\r\n"));
}

TEST_F(GprsFormTest, AMessageAndANotificationInOneChunkActOnlyOnTheMessage) {
    running();
    modem.send(FakeModem::readReply(kBoss, "Lobby,On") + "\r\n+CMTI: \"SM\",4\r\n");
    ASSERT_TRUE(waitUntil([&] { return !recalls.isEmpty(); }));
    spinFor(6 * timings.framingMs);
    EXPECT_EQ(recalls, QStringList{"1/1"});
    EXPECT_TRUE(modem.commands().isEmpty()) << modem.commands().join('|').toStdString();
}

TEST_F(GprsFormTest, TheErrorReplyGoesThroughTheWholeSendDialogue) {
    GPRSForm& f = running();
    modem.send(FakeModem::readReply(kBoss, "Nonsense"));
    ASSERT_TRUE(waitUntil([&] { return modem.sentTexts().size() == 1; }));
    spinFor(4 * timings.framingMs);
    EXPECT_EQ(modem.commands(), (QStringList{"AT+CMGS=\"+61400111222\"", "Invalid Command\x1a"}));
    EXPECT_EQ(stationLines(),
              (QStringList{"->AT+CMGS=\"61400111222\" (prepare to send to this number)",
                           "->Invalid Command...id Command (the actual message)", "->  (initiate send)"}));
    // The text went only after the prompt had been seen.
    EXPECT_TRUE(f.commsLines().contains("<-\r\n> "));
    EXPECT_LT(f.commsLines().indexOf("<-\r\n> "), f.commsLines().indexOf(stationLines()[1]));
    EXPECT_TRUE(monitor("ERROR ***").isEmpty());
}

TEST_F(GprsFormTest, ARefusedOrUnansweredSendIsAnError) {
    const struct {
        FakeModem::SendReply reply;
        QStringList commands;
    } cases[] = {
        {FakeModem::SendReply::Error, {"AT+CMGS=\"+61400111222\""}},
        {FakeModem::SendReply::Silent, {"AT+CMGS=\"+61400111222\"", "\x1b"}},
    };
    for (const auto& c : cases) {
        running();
        modem.setSendReply(c.reply);
        const int errorsBefore = int(monitor("ERROR ***").size());
        form->SendError(kBoss);
        EXPECT_TRUE(waitUntil([&] { return modem.commands().size() >= c.commands.size(); }));
        spinFor(50);
        EXPECT_EQ(modem.commands(), c.commands);
        EXPECT_EQ(monitor("ERROR ***").size(), errorsBefore + 1);
        EXPECT_TRUE(modem.sentTexts().isEmpty());
        form.reset();
    }
}

TEST_F(GprsFormTest, ADeleteDueDuringASendWaitsForItsAnswer) {
    // The delete falls due after the exchange has begun (the reply starts as
    // soon as the message is in, and a loaded machine has seconds for that)
    // and before the prompt and the confirmation, which come slower still.
    timings.singleBeforeMs = 1;
    timings.deleteMs = 2500;
    const int slow = timings.deleteMs + 1000;
    timings.answerTimeoutMs = 3 * slow;
    running();
    modem.setReplyDelay(slow);
    modem.storeMessage(3, kBoss, "?");
    modem.notify(3);
    ASSERT_TRUE(waitUntil([&] { return modem.countOf("AT+CMGD=3") == 1; }, 30000));
    EXPECT_EQ(modem.commands(),
              (QStringList{"AT+CMGR=3", "AT+CMGS=\"+61400111222\"", "Invalid Command\x1a", "AT+CMGD=3"}));
    // Written once the confirmation had come back.
    EXPECT_GE(modem.times()[3] - modem.times()[2], slow * 7 / 10);
}

TEST_F(GprsFormTest, TheSimIsClearedPositionByPositionUpTo20) {
    timings.clearSimMs = 10;
    GPRSForm& f = make();
    ASSERT_TRUE(f.Form_Load());
    f.Form_Activate();
    ASSERT_TRUE(waitUntil([&] { return modem.countOf("AT+CMGD=20") == 1; }));
    spinFor(100);
    QStringList expected;
    for (int i = 1; i <= 20; ++i)
        expected << "AT+CMGD=" + QString::number(i);
    QStringList got = modem.commands();
    got.removeAll("AT+CNMI=2,1,0,0,0");
    EXPECT_EQ(got.mid(got.size() - 20), expected);
    EXPECT_EQ(f.commsLines().filter("(delete SIM position)").size(), 20);
    EXPECT_EQ(f.commsLines().filter("(delete SIM position)").last(), "->AT+CMGD=20 (delete SIM position)");
}

TEST_F(GprsFormTest, The201stLogLineClearsTheLog) {
    ts->clock().setFixed(QDateTime(QDate(2026, 3, 7), QTime(9, 30, 15)));
    GPRSForm& f = make();
    for (int i = 1; i <= 200; ++i)
        f.AddtoCommsList(QString::number(i));
    EXPECT_EQ(f.commsLines().size(), 200);
    f.AddtoCommsList("201");
    EXPECT_EQ(f.commsLines(), QStringList{"--Cleared list at 2026-03-07 09:30:15"});
}

TEST_F(GprsFormTest, TheOperatorMustConfirmStoppingTheGateway) {
    GPRSForm& f = running();
    int stopped = 0;
    QObject::connect(&f, &GPRSForm::stoppedByUser, [&] { ++stopped; });
    boxes.setAnswer(QMessageBox::No);
    f.close();
    EXPECT_TRUE(f.isVisible());
    EXPECT_TRUE(f.MSComm1().isOpen());
    ASSERT_EQ(boxes.shown().size(), 1);
    EXPECT_EQ(boxes.shown()[0].text,
              "Closing this window will stop SMS Communications!\n\nAre you sure you wish "
              "to stop the SMS Communications feature?");
    EXPECT_EQ(boxes.shown()[0].icon, QMessageBox::Question);
    boxes.setAnswer(QMessageBox::Yes);
    f.close();
    EXPECT_FALSE(f.isVisible());
    EXPECT_FALSE(f.MSComm1().isOpen());
    EXPECT_EQ(stopped, 1);
    ASSERT_EQ(boxes.shown().size(), 3);
    EXPECT_EQ(boxes.shown()[2].icon, QMessageBox::Critical);
    EXPECT_TRUE(boxes.shown()[2].text.startsWith("SMS Communications Stopped!\n\n"));
}

TEST_F(GprsFormTest, ARoomListInPartsAndAStatusReply) {
    for (int i = 0; i < 12; ++i) {
        const int area = 10 + i;
        execBound(ts->MainDb(), "INSERT INTO AreaNames (Area, AreaName) VALUES (?, ?)",
                  {area, QString("Room %1 ").arg(i, 2, 10, QChar('0')) + QString(10, 'x')});
        execBound(ts->MainDb(), "INSERT INTO PresetNames (Area, Preset, PresetName) VALUES (?, 1, 'on')",
                  {area});
    }
    running();
    ts->tables().AreaPreset[1] = 1;
    modem.send(FakeModem::readReply(kBoss, "rooms?"));
    ASSERT_TRUE(waitUntil([&] { return modem.sentTexts().size() == 2; }));
    // Heading, Lobby and six rooms; one more would pass 159 characters.
    EXPECT_EQ(modem.sentTexts()[0].size(), 18 + 7 + 6 * 20);
    EXPECT_TRUE(modem.sentTexts()[1].endsWith("Room 11 xxxxxxxxxx"));
    EXPECT_EQ(modem.sentTo(), (QStringList{kBoss, kBoss}));
    modem.send(FakeModem::readReply(kBoss, "lobby,?"));
    ASSERT_TRUE(waitUntil([&] { return modem.sentTexts().size() == 3; }));
    EXPECT_EQ(modem.sentTexts()[2], "Lobby is currently set to On");
}

TEST_F(GprsFormTest, TenTextsAnnouncedInOneWriteAreAllReadAndDeleted) {
    QStringList expectedRecalls;
    for (int room = 1; room <= 8; ++room) {
        execBound(ts->MainDb(), "INSERT INTO AreaNames (Area, AreaName) VALUES (?, ?)",
                  {20 + room, QString("Room %1").arg(room)});
        execBound(ts->MainDb(), "INSERT INTO PresetNames (Area, Preset, PresetName) VALUES (?, ?, 'On')",
                  {20 + room, room});
    }
    GPRSForm& f = running();
    QList<int> positions;
    for (int position = 1, room = 1; position <= 10; ++position) {
        positions << position;
        // Two of them ask for an answer, which goes out between the reads.
        if (position == 4 || position == 7) {
            modem.storeMessage(position, kBoss, "Nonsense");
            continue;
        }
        modem.storeMessage(position, kBoss, QString("Room %1,On").arg(room));
        expectedRecalls << QString("%1/%2").arg(20 + room).arg(room);
        ++room;
    }
    modem.notifyAll(positions);
    ASSERT_TRUE(waitUntil([&] { return modem.storedCount() == 0 && modem.sentTexts().size() == 2; }, 30000))
        << modem.commands().join('|').toStdString();
    spinFor(4 * timings.framingMs);
    EXPECT_EQ(recalls, expectedRecalls);
    EXPECT_EQ(modem.sentTexts(), (QStringList{"Invalid Command", "Invalid Command"}));
    // Each position read once and deleted once, one after the other.
    int previousDelete = -1;
    for (int position : positions) {
        const QString read = "AT+CMGR=" + QString::number(position);
        const QString del = "AT+CMGD=" + QString::number(position);
        EXPECT_EQ(modem.countOf(read), 1) << position;
        EXPECT_EQ(modem.countOf(del), 1) << position;
        EXPECT_LT(previousDelete, modem.indexOf(read)) << position;
        EXPECT_LT(modem.indexOf(read), modem.indexOf(del)) << position;
        previousDelete = modem.indexOf(del);
    }
    EXPECT_EQ(f.MessageIndex(), 0);
}

TEST_F(GprsFormTest, AFloodOfAnnouncementsIsReadUpToItsBound) {
    // The first read is held at its position: the queue behind it stays still.
    timings.deleteMs = 600000;
    GPRSForm& f = running();
    QList<int> positions;
    for (int position = 1; position <= GPRSForm::kMaxPendingReads + 30; ++position)
        positions << position;
    modem.notifyAll(positions);
    // The first is read at once, the bound holds the rest, and what is beyond
    // it gets one warning.
    ASSERT_TRUE(waitUntil([&] { return modem.countOf("AT+CMGR=1") == 1; }, 20000));
    EXPECT_EQ(f.MessageIndex(), 1);
    EXPECT_EQ(f.pendingReads(), GPRSForm::kMaxPendingReads - 1);
    ASSERT_EQ(monitor("Warning **").size(), 1);
    EXPECT_TRUE(monitor("Warning **")[0].contains("30 announced messages not read"));
    spinFor(4 * timings.framingMs);
    EXPECT_EQ(modem.commands(), QStringList{"AT+CMGR=1"});
}

// The station's shutdown, or the window's end, while a reply waits for a
// modem that withholds its prompt or its confirmation: the dialogue ends at
// once, nothing more is written, and nothing freed is touched.
TEST_F(GprsFormTest, AReplyCutShortByTheWindowsEndTouchesNothingFreed) {
    enum class End { Close, CloseAndDelete, Delete };
    const struct {
        FakeModem::SendReply reply;
        QString lastCommand; // what the modem has when the window ends
        End end;
    } cases[] = {
        {FakeModem::SendReply::Silent, "AT+CMGS=\"+61400111222\"", End::Close},
        {FakeModem::SendReply::Silent, "AT+CMGS=\"+61400111222\"", End::CloseAndDelete},
        {FakeModem::SendReply::Silent, "AT+CMGS=\"+61400111222\"", End::Delete},
        {FakeModem::SendReply::Unconfirmed, "Invalid Command\x1a", End::Close},
        {FakeModem::SendReply::Unconfirmed, "Invalid Command\x1a", End::CloseAndDelete},
        {FakeModem::SendReply::Unconfirmed, "Invalid Command\x1a", End::Delete},
    };
    // Only the end of the window can stop these waits early.
    timings.answerTimeoutMs = 120000;
    for (const auto& c : cases) {
        SCOPED_TRACE(int(c.end));
        running();
        modem.setSendReply(c.reply);
        QPointer<GPRSForm> watch(form.get());
        if (c.end == End::CloseAndDelete) {
            form.release()->setAttribute(Qt::WA_DeleteOnClose);
        }
        QMetaObject::Connection ending =
            QObject::connect(&modem, &FakeModem::commandReceived, &modem, [&](const QString& command) {
                if (command != c.lastCommand)
                    return;
                // From the event loop, as a stop request comes.
                QTimer::singleShot(0, &modem, [&] {
                    if (c.end == End::Delete)
                        form.reset();
                    else if (watch)
                        watch->closeByProgram();
                });
            });
        QElapsedTimer clock;
        clock.start();
        // The reply's dialogue runs inside the tick that receives the command.
        modem.send(FakeModem::readReply(kBoss, "Nonsense"));
        ASSERT_TRUE(waitUntil([&] { return modem.countOf(c.lastCommand) == 1; }, 20000));
        if (c.end == End::Close)
            ASSERT_TRUE(waitUntil([&] { return watch && !watch->isVisible(); }, 20000));
        else
            ASSERT_TRUE(waitUntil([&] { return watch.isNull(); }, 20000));
        EXPECT_LT(clock.elapsed(), 60000) << "the dialogue waited for the modem after the end";
        spinFor(4 * timings.framingMs);
        EXPECT_EQ(modem.commands().last(), c.lastCommand) << "nothing written after the end";
        QObject::disconnect(ending);
        form.reset();
        modem.setSendReply(FakeModem::SendReply::Prompt);
        modem.forgetInput();
    }
}

TEST_F(GprsFormTest, TheAllowedSendersAreEditedInTheWindow) {
    const QString stranger = QStringLiteral("+61499888777");
    GPRSForm& f = running();
    auto* box = f.findChild<QLineEdit*>("AllowedSendersBox");
    auto* save = f.findChild<QPushButton*>("SaveSendersButton");
    ASSERT_NE(box, nullptr);
    ASSERT_NE(save, nullptr);
    EXPECT_EQ(box->text(), "61400111222");

    // A stranger is ignored until the operator adds the number.
    modem.send(FakeModem::readReply(stranger, "rooms?"));
    ASSERT_TRUE(waitUntil([&] { return monitor("Warning **").size() == 1; }));
    box->setText(" 61400111222 ,, " + stranger + " ");
    save->click();
    EXPECT_EQ(ts->userSettings().text("SMSAllowedSenders"), "61400111222, " + stranger);
    EXPECT_EQ(box->text(), "61400111222, " + stranger);
    modem.send(FakeModem::readReply(stranger, "rooms?"));
    ASSERT_TRUE(waitUntil([&] { return modem.sentTexts().size() == 1; }, 20000));
    EXPECT_EQ(modem.sentTo(), QStringList{stranger});

    // An entry that is no phone number is refused and nothing is saved.
    const struct {
        QString text;
        QString named;
    } refused[] = {
        {"61400111222, 12ab", "\"12ab\""}, {"+61 400 111", "\"+61 400 111\""}, {"++614", "\"++614\""}};
    for (const auto& r : refused) {
        box->setText(r.text);
        const int before = int(boxes.shown().size());
        save->click();
        ASSERT_EQ(boxes.shown().size(), before + 1) << r.text.toStdString();
        EXPECT_TRUE(boxes.shown().last().text.startsWith(r.named + " is not a phone number."));
        EXPECT_EQ(boxes.shown().last().icon, QMessageBox::Warning);
        EXPECT_EQ(ts->userSettings().text("SMSAllowedSenders"), "61400111222, " + stranger);
    }

    // Emptied, the list allows nobody.
    box->clear();
    save->click();
    EXPECT_EQ(ts->userSettings().text("SMSAllowedSenders"), "");
}

// The window's list against the interpreter itself: each form it lists, filled
// in with this station's names, is obeyed, and each command the interpreter
// obeys stands in the list.
TEST_F(GprsFormTest, TheWindowListsTheCommandsItUnderstands) {
    execBound(ts->MainDb(), "INSERT INTO Macros (Macro) VALUES ('Night Lights')");
    GPRSForm& f = make();
    auto* label = f.findChild<QLabel*>("CommandsLabel");
    ASSERT_NE(label, nullptr);

    // What the interpreter did with a text from an allowed sender.
    const auto obeyed = [&](const QString& text) {
        QStringList did;
        sms::Actions a;
        a.goAreaPreset = [&](int area, int preset) { did << QString("recall %1/%2").arg(area).arg(preset); };
        a.runMacro = [&](const QString& m) { did << "run " + m; };
        a.sendListofRooms = [&](const QString&) { did << "rooms"; };
        a.sendListofMacros = [&](const QString&) { did << "macros"; };
        a.sendAreaStatus = [&](const QString&, int area) { did << QString("status of %1").arg(area); };
        a.sendError = [&](const QString&) { did << "Invalid Command"; };
        a.warn = [&](const QString& w) { did << "warning: " + w; };
        sms::interpret(ts->MainDb(), kBoss, text, ts->userSettings().text("SMSAllowedSenders"), a);
        return did;
    };
    // A listed form with this station's names in place of the ones it stands for.
    const auto filledIn = [](const QString& form) {
        if (form == "a macro's name")
            return QStringLiteral("Night Lights");
        QStringList parts = form.split(',');
        for (QString& p : parts)
            p = p == "Area" ? "Lobby" : p == "Preset" ? "On" : p;
        return parts.join(',');
    };

    // Each line is a form, or forms joined by " or ", then what it does.
    QStringList listed;
    for (const QString& line : label->text().split('\n')) {
        const qsizetype dash = line.indexOf("  -  ");
        ASSERT_GT(dash, 0) << line.toStdString();
        EXPECT_FALSE(line.mid(dash + 5).trimmed().isEmpty()) << line.toStdString();
        for (const QString& form : line.left(dash).split(" or ")) {
            const QString text = filledIn(form);
            listed << text.toLower();
            const QStringList did = obeyed(text);
            EXPECT_EQ(did.size(), 1) << form.toStdString() << ": " << did.join('|').toStdString();
            EXPECT_FALSE(did.join('|').contains("Invalid Command") || did.join('|').contains("warning"))
                << form.toStdString() << " as " << text.toStdString() << " is not understood";
        }
    }

    // Everything the interpreter does for a sender, and a command that asks for it.
    const struct {
        QString text;
        QString did;
    } understood[] = {
        {"Lobby,On", "recall 1/1"}, {"Lobby,?", "status of 1"}, {"Night Lights", "run night lights"},
        {"rooms?", "rooms"},        {"areas?", "rooms"},        {"macros?", "macros"},
    };
    for (const auto& u : understood) {
        EXPECT_EQ(obeyed(u.text), QStringList{u.did}) << u.text.toStdString();
        EXPECT_TRUE(listed.contains(u.text.toLower()))
            << u.text.toStdString() << " is understood but not listed: " << label->text().toStdString();
    }
}

} // namespace

// What the modem passes on shows as it came: a text and its sender, from a
// number that may command the station or one that may not, and the modem's
// own answers. Markup in them shows as typed, and a picture they name is
// never read: reading a file named by whoever sends a text must not cost the
// station its memory or its event loop.
TEST_F(GprsFormTest, WhatTheModemPassesOnShowsAsItCame) {
    CountingFifo fifo;
    ASSERT_TRUE(fifo.isReady());
    GPRSForm& f = running();
    const QString text = QStringLiteral("<b>Foyer</b>,On ") + fifo.imageTag();
    // A sender ends at a double quote: a picture named without quotes.
    const QString markedSender = QStringLiteral("<img src=%1><b>61</b>").arg(fifo.path());
    struct Case {
        const char* what;
        QByteArray chunk;
        const char* label;
        QString shownFirst;
    };
    const Case cases[] = {
        {"a text from a number not allowed", FakeModem::readReply(QStringLiteral("61499999999"), text),
         "MessageLabel", text},
        {"a sender that looks like markup", FakeModem::readReply(markedSender, QStringLiteral("Lobby,On")),
         "PhoneNumberLabel", markedSender},
        {"the modem's own answer", "\r\n" + text.toLatin1() + "\r\n", "SystemTalkLabel", text},
        {"a text from an allowed number", FakeModem::readReply(kBoss, text), "MessageLabel", text},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* label = f.findChild<QLabel*>(QLatin1String(c.label));
        ASSERT_NE(label, nullptr);
        label->clear();
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(modem.send(c.chunk));
        ASSERT_TRUE(waitUntil([&] { return !label->text().isEmpty(); }));
        // Laid out and drawn as an operator would see it.
        f.grab();
        EXPECT_TRUE(shownText(label).trimmed().startsWith(c.shownFirst)) << shownText(label).toStdString();
        EXPECT_LT(clock.elapsed(), 10000);
    }
    EXPECT_EQ(fifo.opens(), 0);
    // The allowed sender's text is no command: the station answers so.
    EXPECT_TRUE(waitUntil([&] { return modem.sentTo().contains(kBoss); }))
        << modem.sentTo().join('|').toStdString();
    EXPECT_TRUE(recalls.isEmpty());
}

// The modem's answers arrive in bursts, more of them the slower the station
// reads: a burst shows whole, line under line, scrolling past a few lines;
// a flood shows its last lines and says that the rest was left off.
TEST_F(GprsFormTest, TheModemsTalkShowsWholeOrItsEndSaidAsCut) {
    // Each burst below is written at once: a framing long enough that it is
    // read as one chunk on a loaded machine too.
    timings.framingMs = 400;
    GPRSForm& f = running();
    auto* label = f.findChild<QLabel*>(QStringLiteral("SystemTalkLabel"));
    ASSERT_NE(label, nullptr);
    auto* area = f.findChild<QScrollArea*>(QStringLiteral("SystemTalkArea"));
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->widget(), label);

    QByteArray burst;
    for (int i = 1; i <= 8; ++i)
        burst += "\r\nOK " + QByteArray::number(i) + "\r\n";
    label->clear();
    ASSERT_TRUE(modem.send(burst));
    ASSERT_TRUE(waitUntil([&] { return label->text().contains(QStringLiteral("OK 8")); }));
    for (int i = 1; i <= 8; ++i)
        EXPECT_TRUE(label->text().contains(QStringLiteral("OK %1\n").arg(i))) << label->text().toStdString();
    // All of it within the label, which the area scrolls over: the area fits
    // its label to the new text on a later turn of the loop, which a busy
    // machine may not have come to yet.
    EXPECT_TRUE(waitUntil([&] {
        return label->height() >= label->sizeHint().height() && label->width() >= label->sizeHint().width();
    }));
    f.grab();
    EXPECT_GE(label->height(), label->sizeHint().height());
    EXPECT_GE(label->width(), label->sizeHint().width());
    EXPECT_LE(area->height(), f.height());

    // A flood of lines, and one line longer than a window could show: each
    // written in one go, well within what a pseudo-terminal holds unread.
    struct Flood {
        const char* what;
        QByteArray bytes;
        QString first; // a line of its beginning, not shown
    };
    QByteArray lines;
    for (int i = 1; i <= 80; ++i)
        lines += "+CREG: " + QByteArray::number(i) + "\r\n";
    const Flood floods[] = {
        {"80 lines", lines + "LAST\r\n", QStringLiteral("+CREG: 1\n")},
        {"a line of 6000 characters", "BEGIN" + QByteArray(6000, 'x') + "LAST\r\n", QStringLiteral("BEGIN")},
    };
    for (const Flood& flood : floods) {
        SCOPED_TRACE(flood.what);
        label->clear();
        ASSERT_TRUE(modem.send(flood.bytes));
        ASSERT_TRUE(waitUntil([&] { return label->text().contains(QStringLiteral("LAST")); }));
        const QString shown = label->text();
        EXPECT_TRUE(shown.startsWith(QStringLiteral("(the beginning of this answer left off)\n")))
            << shown.left(80).toStdString();
        EXPECT_LE(shown.size(), 4100);
        EXPECT_LE(shown.count(QLatin1Char('\n')), 51);
        EXPECT_FALSE(shown.contains(flood.first));
    }
}
