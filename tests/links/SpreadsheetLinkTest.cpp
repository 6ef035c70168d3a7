#include "links/SpreadsheetLink.h"
#include "links/FakeSheetPeer.h"
#include "links/LinksFixture.h"

#include <QLabel>
#include <QPushButton>

namespace {

QByteArray hex(const char* text) {
    return QByteArray::fromHex(QByteArray(text).replace(' ', ""));
}

const QString kTimeout = QStringLiteral("Could not establish DDE Link. Timeout");

class SpreadsheetLinkTest : public LinksTest {
protected:
    void SetUp() override {
        LinksTest::SetUp();
        if (HasFatalFailure())
            return;
        ts->userSettings().setText(QLatin1String(DDEform::kPeerKey), QStringLiteral("org.test.Sheet"));
    }
    void TearDown() override {
        delete form.data();
        LinksTest::TearDown();
    }
    // Offers the peer and opens the window; true once the link is up.
    bool openWithPeer() {
        if (!peer.offer(*client, QStringLiteral("org.test.Sheet"), QStringLiteral("/sheet1")))
            return false;
        links->showDdeForm();
        form = links->ddeForm();
        return waitUntil([&] { return form->exitbutton()->isVisible(); });
    }
    // Stops the window's own timers, for ticks given by hand.
    void stopTimers() {
        form->Checkarraytimer.stop();
        form->comparetimer.stop();
        form->RequestsTimer.stop();
    }
    QString request(int area) { return form->IncomingRequestlabel(area)->text(); }

    FakeSheetPeer peer;
    QPointer<DDEform> form;
};

} // namespace

TEST_F(SpreadsheetLinkTest, PresetsReachTheSheetAndRequestsComeBack) {
    peer.cells.insert(QStringLiteral("R10C3"), QStringLiteral("Typed before"));
    ASSERT_TRUE(openWithPeer());
    EXPECT_EQ(form->windowTitle(), QStringLiteral("DDE communications"));
    EXPECT_EQ(form->statuslabel()->text(), QString());
    // A linked cell is read as the link is made.
    EXPECT_EQ(request(7), QStringLiteral("Typed before"));

    // Area 5 reports preset 3: R8C2 reads 3, an area never heard of "unknown".
    ASSERT_TRUE(node.send(hex("1C 05 02 62 00 00 FF 7C")));
    ASSERT_TRUE(waitUntil([&] { return peer.cells.value(QStringLiteral("R8C2")) == QLatin1String("3"); }));
    EXPECT_EQ(peer.cells.value(QStringLiteral("R9C2")), QStringLiteral("unknown"));
    EXPECT_TRUE(
        waitUntil([&] { return peer.cells.value(QStringLiteral("R258C2")) == QLatin1String("unknown"); }));

    // Typing 7 into R8C3 recalls preset 7 in area 5 within about a second,
    // on the window's own timers.
    peer.type(QStringLiteral("R8C3"), QStringLiteral("7"));
    ASSERT_TRUE(nodeReceives(hex("1C 05 32 0C 00 00 FF A2"), 2500));
    ASSERT_TRUE(node.send(hex("1C 05 06 62 00 00 FF 78")));
    EXPECT_TRUE(waitUntil([&] { return request(5).isEmpty(); }, 3000));
    EXPECT_TRUE(waitUntil([&] { return peer.cells.value(QStringLiteral("R8C2")) == QLatin1String("7"); }));
}

// The request rules, with the ticks given by hand.
TEST_F(SpreadsheetLinkTest, RequestsAreQueuedPerAreaAndRunAsPresetsOrMacros) {
    ts->timers().MacroCueTimer.stop(); // the cue keeps what is queued
    ASSERT_TRUE(openWithPeer());
    stopTimers();
    form->Checkarraytimer_Timer();
    MacroRuntime& rt = services->runtime();
    auto typeAndTick = [&](int area, const QString& text) {
        peer.type(QStringLiteral("R%1C3").arg(area + 3), text);
        EXPECT_TRUE(waitUntil([&] { return request(area) == text; }));
        form->comparetimer_Timer();
        form->RequestsTimer_Timer();
    };

    // A macro runs once and its request is cleared.
    typeAndTick(5, QStringLiteral("Evening"));
    EXPECT_EQ(rt.MacrosCueListbox(), QStringList({"Evening"}));
    EXPECT_EQ(request(5), QString());
    form->comparetimer_Timer();
    EXPECT_TRUE(form->AreaRequestQueue().isEmpty());

    // Numbers outside 1-96 are macro names too; a long one is cut to 50.
    typeAndTick(6, QStringLiteral("97"));
    const QString longName = QString(60, QLatin1Char('m'));
    typeAndTick(7, longName);
    EXPECT_EQ(rt.MacrosCueListbox(), QStringList({"Evening", "97", longName.left(50)}));

    // "03" never equals the shown "3": it is sent at every round.
    node.clearReceived();
    typeAndTick(9, QStringLiteral("03"));
    form->comparetimer_Timer();
    form->RequestsTimer_Timer();
    const QByteArray preset3 = hex("1C 09 32 02 00 00 FF A8");
    EXPECT_TRUE(waitUntil([&] { return node.countOf(preset3) >= 2; }));
    EXPECT_EQ(request(9), QStringLiteral("03"));

    // Two changes between rounds: only the later one is queued.
    stopTimers();
    peer.type(QStringLiteral("R13C3"), QStringLiteral("First"));
    peer.type(QStringLiteral("R13C3"), QStringLiteral("Second"));
    ASSERT_TRUE(waitUntil([&] { return request(10) == QLatin1String("Second"); }));
    form->comparetimer_Timer();
    ASSERT_EQ(form->AreaRequestQueue().size(), 2); // area 9's preset and area 10's macro
    EXPECT_EQ(form->AreaRequestQueue().last().second, QStringLiteral("A:10P:Second"));
    // One pending item per area: a second round queues nothing more.
    form->comparetimer_Timer();
    EXPECT_EQ(form->AreaRequestQueue().size(), 2);
}

// No peer on the bus: the timeout is told, and the window runs on.
TEST_F(SpreadsheetLinkTest, WithoutAPeerTheTimeoutIsToldAndTheWindowRunsOn) {
    links->showDdeForm();
    form = links->ddeForm();
    ASSERT_TRUE(waitUntil([&] { return form->statuslabel()->text() == kTimeout; }));
    EXPECT_TRUE(boxes.contains(kTimeout));
    EXPECT_EQ(boxes.shown().last().icon, QMessageBox::Critical);
    EXPECT_FALSE(boxes.shown().last().waits);
    EXPECT_TRUE(form->exitbutton()->isVisible());
    EXPECT_TRUE(form->Checkarraytimer.isActive());
    // A peer that comes later is served.
    ASSERT_TRUE(peer.offer(*client, QStringLiteral("org.test.Sheet"), QStringLiteral("/sheet1")));
    EXPECT_TRUE(
        waitUntil([&] { return peer.cells.value(QStringLiteral("R4C2")) == QLatin1String("unknown"); }));
}

// A peer that does not answer: the link ends and no timer runs.
TEST_F(SpreadsheetLinkTest, APeerThatDoesNotAnswerEndsTheLink) {
    peer.silent = true;
    ASSERT_TRUE(peer.offer(*client, QStringLiteral("org.test.Sheet"), QStringLiteral("/sheet1")));
    form = links->ddeForm();
    form->setLinkTimeout(200);
    links->showDdeForm();
    ASSERT_TRUE(waitUntil([&] { return form->statuslabel()->text() == kTimeout; }));
    EXPECT_TRUE(boxes.contains(kTimeout));
    EXPECT_FALSE(form->exitbutton()->isVisible());
    EXPECT_FALSE(form->Checkarraytimer.isActive());
    EXPECT_FALSE(form->RequestsTimer.isActive());
    // The next activation runs the timers without linking again.
    form->Form_Activate();
    EXPECT_TRUE(form->comparetimer.isActive());
    // Closing the window ends it.
    form->close();
    EXPECT_TRUE(waitUntil([&] { return form.isNull(); }));
}
