#include "ScriptStation.h"

#include "app/ExternalLinksWiring.h"
#include "controls/Lumaroth.h"
#include "controls/StationServices.h"
#include "core/MailSettingKeys.h"
#include "core/Packet.h"
#include "core/ProgramStart.h"
#include "core/Station.h"
#include "core/TableLoaders.h"
#include "links/ExternalLinks.h"
#include "links/MailSystem.h"
#include "macros/engine/MacroFixture.h"
#include "macros/runtime/MacroRuntime.h"
#include "netlink/NetLink.h"
#include "support/FakeSmtpServer.h"
#include "support/MessageRecorder.h"
#include "support/PtyNode.h"
#include "support/ScriptText.h"
#include "support/SqlExec.h"
#include "support/TempStation.h"
#include "support/WaitUntil.h"

#include <QElapsedTimer>
#include <QPushButton>
#include <QRegularExpression>
#include <QTimer>
#include <chrono>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

using namespace std::chrono_literals;

namespace {

// A loaded main window on a station whose PC node is a pseudo-terminal, its
// scripts run from the script box as an operator runs them.
class ScriptQueuesTest : public ScriptStation {
protected:
    void SetUp() override {
        ScriptStation::SetUp();
        if (HasFatalFailure())
            return;
        // Far above what a loaded machine needs: only the tests of a stop
        // make it short.
        window->scriptWatch().setHoldLimit(600s);
    }
    void TearDown() override {
        if (services) {
            services->emailthis = {};
            services->endMail = {};
            services->dropMailAskedBy = {};
            services->takeMailRefused = {};
        }
        links.reset();
        ScriptStation::TearDown();
    }

    qint64 addMessageMacro(const QString& name, const QByteArray& message) {
        const qint64 id = macrofix::addMacro(ts->MainDb(), name);
        macrofix::addLighting(ts->MainDb(), id, message);
        return id;
    }
    // Runs `script` from the script box; `meanwhile` runs on the station's
    // loop every 10 ms while the script runs, until it returns true.
    bool runScript(const QString& script, std::function<bool()> meanwhile = {}) {
        QTimer during;
        during.setInterval(10);
        QObject::connect(&during, &QTimer::timeout, [&] {
            if (window->scriptRunning() && meanwhile && meanwhile())
                during.stop();
        });
        during.start();
        return window->runScript(script);
    }
    void stopTheScript() { window->scriptWatch().interrupt(ScriptWatch::Stop::HeldTooLong); }

    std::unique_ptr<ExternalLinks> links;
};

const QByteArray kAfter = macrofix::presetPacket(3);
const QByteArray kSlowEnd = macrofix::presetPacket(4);

} // namespace

// The runs a script asked for are its own, and so is all they queue: once the
// script is stopped, the messages its runs queued during its waits go with
// the runs still waiting, and a run of it that is still going is cancelled.
// Nothing of it reaches the node afterwards but a message already written.
TEST_F(ScriptQueuesTest, WhatTheRunsAScriptAskedForQueuedGoesWithTheScript) {
    addMessageMacro(QStringLiteral("After"), kAfter);
    const qint64 slow = macrofix::addMacro(ts->MainDb(), QStringLiteral("Slow"));
    macrofix::addDelay(ts->MainDb(), slow, 3600);
    macrofix::addLighting(ts->MainDb(), slow, kSlowEnd);
    // Nothing is confirmed while the script runs: its runs' messages wait.
    node.setEcho(false);
    bool stopped = false;
    EXPECT_FALSE(runScript(
        QStringLiteral(
            "function main() { lr.RunMacro('Slow'); for (var r = 0; r < 1000; ++r) { for (var i = 0; "
            "i < 5; ++i) lr.RunMacro('After'); lr.Waitfor(20); } }"),
        [&] {
            if (outbox().count() < 100)
                return false;
            stopTheScript();
            stopped = true;
            return true;
        }));
    ASSERT_TRUE(stopped);
    // Its runs' messages, all but the one written, and the run of 'Slow'.
    EXPECT_GE(droppedSaid(QStringLiteral("network messages")), 99);
    EXPECT_GE(droppedSaid(QStringLiteral("macro runs")), 1);
    EXPECT_LE(outbox().CommsOutputbox().count(kAfter), 1);
    ASSERT_TRUE(waitUntil([&] { return runtime().busySlotCount() == 0; }));

    // Confirmed from now on: a message of the station's own goes out, and
    // nothing more of the script's.
    node.setEcho(true);
    node.clearReceived();
    const QByteArray mine = macrofix::presetPacket(5);
    services->net().sendRS232(mine);
    ASSERT_TRUE(waitUntil([&] { return node.countOf(mine) > 0 && outbox().isEmpty(); }));
    ASSERT_TRUE(node.readAllWrittenSoFar());
    // The head written before the stop, repeated until its echo.
    EXPECT_LE(node.countOf(kAfter), 2);
    EXPECT_EQ(node.countOf(kSlowEnd), 0);

    // A script that ends by itself keeps its runs and all they send.
    node.clearReceived();
    EXPECT_TRUE(runScript(QStringLiteral("function main() { lr.RunMacro('After'); }")));
    EXPECT_TRUE(waitUntil([&] { return node.countOf(kAfter) > 0; }));
}

// A script that waits with thousands of runs queued never holds up others: a
// panel button's macro and an event's reach the node within a few of the
// script's messages, not behind its backlog, each queue serving its askers in
// turn. Counted in the script's messages that went first, whatever the
// machine's speed.
TEST_F(ScriptQueuesTest, AButtonAndAnEventGoOutBesideAScriptsBacklog) {
    addMessageMacro(QStringLiteral("After"), kAfter);
    const QByteArray bar = macrofix::presetPacket(7);
    const qint64 barMacro = addMessageMacro(QStringLiteral("Bar Lights"), bar);
    execBound(ts->MainDb(),
              QStringLiteral("INSERT INTO Buttons (ButtonIndex, Buttonlabel, Macro_ID) VALUES (1, 'Bar', ?)"),
              {barMacro});
    window->GetButtonLabels();
    const QByteArray hall = macrofix::presetPacket(8);
    const qint64 hallMacro = addMessageMacro(QStringLiteral("Hall Event"), hall);
    macrofix::addEvent(ts->MainDb(), QStringLiteral("Hall"), 12, 4, hallMacro, QVariant());
    TableLoaders::GetAreaPresetEvents(ts.station());

    bool pressed = false;
    QElapsedTimer sincePressed;
    // The script's messages the node had received when each arrived.
    int afterBeforeBar = -1;
    int afterBeforeHall = -1;
    EXPECT_FALSE(runScript(
        QStringLiteral("function main() { for (var i = 0; i < 10001; ++i) lr.RunMacro('After'); while (true) "
                       "lr.Waitfor(1000); }"),
        [&] {
            // Once the script's runs fill the outbox as far as they may.
            if (!pressed) {
                if (outbox().count() < CommsOutbox::kMaxWaitingPerScriptRun / 2)
                    return false;
                pressed = true;
                sincePressed.start();
                node.clearReceived();
                window->Command1(1)->click();
                // Area 12 reaches preset 4: the event runs its macro.
                EXPECT_TRUE(node.send(packet::make(0x1C, 12, 0x00, 0x03, 0, 0, 0xFF)));
                return false;
            }
            if (afterBeforeBar < 0 && node.countOf(bar) > 0)
                afterBeforeBar = node.countOf(kAfter);
            if (afterBeforeHall < 0 && node.countOf(hall) > 0)
                afterBeforeHall = node.countOf(kAfter);
            if ((afterBeforeBar < 0 || afterBeforeHall < 0) && sincePressed.elapsed() < 30000)
                return false;
            stopTheScript();
            return true;
        }));
    ASSERT_TRUE(pressed);
    ASSERT_GE(afterBeforeBar, 0) << "the button's message never reached the node";
    ASSERT_GE(afterBeforeHall, 0) << "the event's message never reached the node";
    // The one on the wire, one turn, and what went while the test looked.
    EXPECT_LE(afterBeforeBar, 4);
    // The report is read and decoded, and its event's run dispatched, meanwhile.
    EXPECT_LE(afterBeforeHall, 10);
    EXPECT_GT(droppedSaid(QStringLiteral("macro runs")), 0);
}

// What a script hands in as received waits at most
// RS232Inbox::kMaxWaitingPerScriptRun lines, however fast it goes on: a node
// report sent meanwhile is decoded at once.
TEST_F(ScriptQueuesTest, AScriptFeedingTheInboxLeavesTheNodeItsTurn) {
    const QByteArray fed = packet::make(0x1C, 20, 0, 0x63, 0, 0, 0xFF);
    std::optional<qint64> sentAt;
    qint64 decodedAt = -1;
    int mostWaiting = 0;
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(runScript(QStringLiteral("function main() { while (true) { for (var i = 0; i < 20; ++i) "
                                          "lr.ProcessIncomingRS232('%1'); lr.Waitfor(1); } }")
                               .arg(jsBytes(fed)),
                           [&] {
                               mostWaiting = std::max(mostWaiting, services->net().inbox().count());
                               if (!sentAt) {
                                   if (clock.elapsed() < 500)
                                       return false;
                                   sentAt = clock.elapsed();
                                   EXPECT_TRUE(node.send(
                                       packet::make(0x1C, 6, 0x04, packet::kOpPresetReport, 0, 0, 0xFF)));
                                   return false;
                               }
                               if (decodedAt < 0 && ts->tables().GetPresetforArea(6) == 5)
                                   decodedAt = clock.elapsed();
                               if (decodedAt < 0 && clock.elapsed() - *sentAt < 30000)
                                   return false;
                               stopTheScript();
                               return true;
                           }));
    ASSERT_TRUE(sentAt.has_value());
    ASSERT_GE(decodedAt, 0) << "the node's report was never decoded";
    EXPECT_LT(decodedAt - *sentAt, 3000);
    EXPECT_LE(mostWaiting, RS232Inbox::kMaxWaitingPerScriptRun + 2);
}

// lr.emailthis is the script's: it may have a few e-mails waiting, the rest
// refused and said once, not one entry each; stopped, it takes back those
// that wait, and only the one already on the wire is delivered.
TEST_F(ScriptQueuesTest, AScriptsEmailsAreBoundedAndGoWithItsStop) {
    FakeSmtpServer smtp;
    UserSettings& settings = ts->userSettings();
    settings.setText(QLatin1String(mailkeys::kServer), QStringLiteral("127.0.0.1"));
    settings.setText(QLatin1String(mailkeys::kPort), QString::number(smtp.port()));
    settings.setText(QLatin1String(mailkeys::kSecurity), QStringLiteral("none"));
    settings.setText(QLatin1String(mailkeys::kFrom), QStringLiteral("station@x.test"));
    execBound(
        ts->MainDb(),
        QStringLiteral("INSERT INTO Emails (EmailName, Receipients, Subject, Message) VALUES (?, ?, ?, ?)"),
        {QStringLiteral("M"), QStringLiteral("ops@x.test"), QStringLiteral("S"), QStringLiteral("B")});
    links = wireExternalLinks(ts.station(), *services, *window);
    MailSystem& mail = links->mail();

    window->scriptWatch().setHoldLimit(1s);
    EXPECT_FALSE(runScript(QStringLiteral("function main() { while (true) lr.emailthis('M'); }")));
    EXPECT_EQ(said(QStringLiteral("Script stopped: it kept Lumaroth busy")).size(), 1);
    EXPECT_EQ(said(QStringLiteral("The script has 10 e-mails waiting: those it asks for beyond are not sent"))
                  .size(),
              1);
    EXPECT_EQ(droppedSaid(QStringLiteral("e-mails")), MailSystem::kMaxWaitingPerScriptRun - 1);
    const QRegularExpression refused(QStringLiteral("^\\d+ e-mails not sent: the script had 10 waiting$"));
    EXPECT_EQ(said(QString()).filter(refused).size(), 1);
    ASSERT_TRUE(waitUntil([&] { return mail.waiting() == 0; }, 30000));
    EXPECT_EQ(smtp.messages().size(), 1);
    // No entry for each refused e-mail.
    EXPECT_LT(ts->monitor().entries().size(), 50);
}
