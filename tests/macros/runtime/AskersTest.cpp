#include "RuntimeFixture.h"

#include "core/Packet.h"
#include "core/ProgramStart.h"
#include "macros/runtime/MacroServices.h"
#include "macros/runtime/ThreadsForm.h"

#include <QLabel>
#include <QMap>
#include <QPushButton>
#include <algorithm>

using namespace macrofix;

namespace {

constexpr ScriptAsking::Run kScript = 7;

// Records who asked for each e-mail, as the station's mail reads it.
struct AskerMailer : MacroMailer {
    explicit AskerMailer(ScriptAsking& asking) : asking(asking) {}
    bool emailthis(const QString& email, const QString& macro, QString* error) override {
        Q_UNUSED(macro);
        Q_UNUSED(error);
        askers[email] = asking.current();
        return true;
    }
    ScriptAsking& asking;
    QMap<QString, ScriptAsking::Run> askers;
};

} // namespace

// Who asked for each item of the station's queues.
class AskersTest : public RuntimeTest {
protected:
    void TearDown() override {
        ProgramStart::clearStopRequest();
        RuntimeTest::TearDown();
    }
    // RunMacro as script run `run` calls it.
    void runAs(ScriptAsking::Run run, const QString& name) {
        const ScriptAsking::Call call(ts->scriptAsking(), run);
        rt->RunMacro(name);
    }
    // How many "Macro Started !" entries name `macro`, and where the first stands among them.
    qsizetype startedAt(const QString& macro) {
        qsizetype k = 0;
        for (const MonitorEntry& e : entries()) {
            if (e.Comments != QLatin1String("Macro Started !"))
                continue;
            if (e.Macro == macro)
                return k;
            ++k;
        }
        return -1;
    }
    QStringList said(const QString& start) {
        QStringList out;
        for (const MonitorEntry& e : entries())
            if (e.Comments.startsWith(start))
                out << e.Comments;
        return out;
    }
};

// A run that a script asked for is the script's, and so is all it causes: its
// messages, its e-mails and its sub-runs and theirs. Taking the script's
// items back takes those and cancels the run; what others asked for, before,
// during and after, stays in its order.
TEST_F(AskersTest, TheMarkOfAScriptFollowsTheRunItAskedFor) {
    AskerMailer mailer(ts->scriptAsking());
    rt->setMailer(&mailer);
    const qint64 chain = addMacro(db(), QStringLiteral("Chain"));
    addLighting(db(), chain, presetPacket(1));
    addStep(db(), chain, QStringLiteral("Email_ID"), addEmail(db(), QStringLiteral("Night report")));
    addStep(db(), chain, QStringLiteral("SubMacro"), QStringLiteral("Sub"));
    addDelay(db(), chain, 3600);
    const qint64 sub = addMacro(db(), QStringLiteral("Sub"));
    addLighting(db(), sub, presetPacket(2));
    const qint64 other = addMacro(db(), QStringLiteral("Other"));
    addLighting(db(), other, presetPacket(3));
    addStep(db(), other, QStringLiteral("Email_ID"), addEmail(db(), QStringLiteral("Day report")));
    addDelay(db(), other, 3600);

    runAs(kScript, QStringLiteral("Chain"));
    rt->RunMacro(QStringLiteral("Other"));
    ts->timers().MacroCueTimer.start();
    ASSERT_TRUE(
        waitUntil([&] { return started(QStringLiteral("Sub")) == 1 && ended(QStringLiteral("Sub")) == 1; }));
    const int chainSlot = slotOf(QStringLiteral("Chain"));
    const int otherSlot = slotOf(QStringLiteral("Other"));
    ASSERT_NE(chainSlot, 0);
    ASSERT_NE(otherSlot, 0);
    EXPECT_EQ(rt->slotAsker(chainSlot), kScript);
    EXPECT_EQ(rt->slotAsker(otherSlot), ScriptAsking::kNobody);
    EXPECT_EQ(mailer.askers,
              (QMap<QString, ScriptAsking::Run>{{QStringLiteral("Night report"), kScript},
                                                {QStringLiteral("Day report"), ScriptAsking::kNobody}}));
    ts->timers().MacroCueTimer.stop();

    // Nothing has left the outbox: the script's two messages (its run's and
    // its sub-run's) go, the other's stays.
    const QByteArray direct = presetPacket(4);
    net->sendRS232(direct);
    EXPECT_EQ(net->outbox().dropAskedBy(kScript), 2);
    EXPECT_EQ(sent(), (QList<QByteArray>{presetPacket(3), direct}));
    // Its run is cancelled, the other's runs on.
    EXPECT_EQ(rt->cancelAskedBy(kScript), 1);
    EXPECT_EQ(rt->cancelAskedBy(kScript), 0) << "a run asked once is not counted again";
    ASSERT_TRUE(waitUntil([&] { return ended(QStringLiteral("Chain")) == 1; }));
    EXPECT_EQ(slotOf(QStringLiteral("Other")), otherSlot);
    rt->CancelAllMacros(QStringLiteral("All"));
    ASSERT_TRUE(waitIdle());
    rt->setMailer(nullptr);
}

// The cue serves each asker in turn: a button's or an event's run waits for
// one run of a script's backlog, not for all of it. On the real timer.
TEST_F(AskersTest, TheCueServesEachAskerInTurn) {
    addMacro(db(), QStringLiteral("After"));
    addMacro(db(), QStringLiteral("Button"));
    addMacro(db(), QStringLiteral("Event"));
    for (int i = 0; i < 5; ++i)
        runAs(kScript, QStringLiteral("After"));
    rt->RunMacro(QStringLiteral("Button"));
    runAs(kScript + 1, QStringLiteral("Second"));
    EXPECT_EQ(rt->MacrosCueListbox(),
              (QStringList{"After", "Button", "Second", "After", "After", "After", "After"}));

    // A script that queued a thousand: what comes later starts within a turn.
    for (int i = 0; i < 1000; ++i)
        runAs(kScript, QStringLiteral("After"));
    ts->timers().MacroCueTimer.start();
    ASSERT_TRUE(waitUntil([&] { return started(QStringLiteral("After")) >= 20; }));
    const QList<MonitorEntry> sofar = entries();
    const qsizetype before = std::count_if(sofar.begin(), sofar.end(), [](const MonitorEntry& e) {
        return e.Comments == QLatin1String("Macro Started !");
    });
    rt->RunEventMacro(QStringLiteral("Event"), EventChain());
    ASSERT_TRUE(waitUntil([&] { return started(QStringLiteral("Event")) == 1; }));
    EXPECT_LE(startedAt(QStringLiteral("Event")) - before, 1);
    ts->timers().MacroCueTimer.stop();
    EXPECT_GT(rt->cueLength(), 500);
}

// Scripts' runs never take the slots kept for others: a script that asks for
// more long runs than there are slots has the rest wait in the cue, not
// dropped, while a button's run asked after them starts at its turn and
// sends. A slot a script's run gives up goes to its next run. On the real timer.
TEST_F(AskersTest, AScriptsRunsLeaveSlotsForOthersAndWaitForTheirOwn) {
    constexpr int kLong = MacroRuntime::kSlots;
    constexpr int kShare = MacroRuntime::kSlots - MacroRuntime::kSlotsKeptFromScripts;
    for (int i = 1; i <= kLong; ++i)
        addDelay(db(), addMacro(db(), QStringLiteral("Long%1").arg(i)), 3600);
    const qint64 button = addMacro(db(), QStringLiteral("Button"));
    addLighting(db(), button, presetPacket(5));
    for (int i = 1; i <= kLong; ++i)
        runAs(kScript, QStringLiteral("Long%1").arg(i));
    ts->timers().MacroCueTimer.start();
    ASSERT_TRUE(waitUntil([&] { return rt->scriptSlotCount() == kShare; }));
    rt->RunMacro(QStringLiteral("Button"));
    ASSERT_TRUE(waitUntil([&] { return started(QStringLiteral("Button")) == 1; }));
    ASSERT_TRUE(waitUntil([&] { return sent().contains(presetPacket(5)); }));
    EXPECT_EQ(rt->scriptSlotCount(), kShare);
    EXPECT_EQ(rt->cueLength(), kLong - kShare);
    EXPECT_EQ(started(QStringLiteral("Long%1").arg(kShare + 1)), 0);
    EXPECT_TRUE(said(QStringLiteral("Macro not started")).isEmpty())
        << said(QString()).join('|').toStdString();

    // One of the script's runs ends: its next run takes the slot.
    rt->CancelThisMacro(QStringLiteral("Long1"));
    ASSERT_TRUE(waitUntil([&] { return started(QStringLiteral("Long%1").arg(kShare + 1)) == 1; }));
    EXPECT_EQ(rt->scriptSlotCount(), kShare);
    EXPECT_EQ(rt->cueLength(), kLong - kShare - 1);
    ts->timers().MacroCueTimer.stop();
    EXPECT_EQ(rt->dropAskedBy(kScript), kLong - kShare - 1);
    rt->CancelAllMacros(QStringLiteral("All"));
    ASSERT_TRUE(waitIdle());
}

// A script run may have kMaxRunsWaitingPerScriptRun runs waiting; past it
// its requests are refused: the first is said at once, and while refusals go
// on their count so far is said every RefusedCounts::kSayEveryMs.
TEST_F(AskersTest, AScriptsRefusedRunsAreSaidAsTheyGoOn) {
    qint64 now = 0;
    rt->cueRefusals().setSteadyClock([&now] { return now; });
    const ScriptAsking::Call call(ts->scriptAsking(), kScript);
    for (qsizetype i = 0; i < MacroRuntime::kMaxRunsWaitingPerScriptRun + 3; ++i)
        rt->RunMacro(QStringLiteral("Many"));
    now += RefusedCounts::kSayEveryMs;
    rt->RunMacro(QStringLiteral("Many"));
    rt->RunMacro(QStringLiteral("Many"));
    EXPECT_EQ(said(QStringLiteral("The script has 10000 macro runs waiting")).size(), 1);
    EXPECT_EQ(said(QStringLiteral("4 macro runs not queued so far: the script has 10000 waiting")).size(), 1);
    EXPECT_EQ(rt->takeRefused(kScript), 5);
    EXPECT_EQ(rt->dropAskedBy(kScript), MacroRuntime::kMaxRunsWaitingPerScriptRun);
}

// From the moment a stop is asked the dispatcher starts nothing. The stop's
// own step then drops the runs waiting, asks every run to stop and drops the
// messages the macros queued that are not written, each said in one entry;
// what others queued (a recall, a question) stays in its order.
TEST_F(AskersTest, AStopStartsNothingAndTakesWhatTheMacrosLeftWaiting) {
    const qint64 scene = addMacro(db(), QStringLiteral("Scene"));
    for (int i = 1; i <= 30; ++i)
        addLighting(db(), scene, presetPacket(i));
    addWaiter(QStringLiteral("Long"));
    addMacro(db(), QStringLiteral("Later"));

    dispatch(QStringLiteral("Long"));
    dispatch(QStringLiteral("Scene"));
    ASSERT_TRUE(waitUntil([&] { return ended(QStringLiteral("Scene")) == 1; }));
    const QByteArray recall = packet::make(0x1C, 40, 0, 0x63, 0, 0, 0xFF);
    net->sendRS232(recall);
    for (int i = 0; i < 3; ++i)
        rt->RunMacro(QStringLiteral("Later"));
    runAs(kScript, QStringLiteral("Later"));
    ASSERT_EQ(net->outbox().count(), 31);

    // The signal's stop: nothing starts, nothing is dropped yet.
    ProgramStart::requestStop();
    ts->timers().MacroCueTimer.start();
    spinFor(100);
    ts->timers().MacroCueTimer.stop();
    EXPECT_EQ(started(QStringLiteral("Later")), 0);
    EXPECT_EQ(rt->cueLength(), 4);

    // The head is on the wire: it waits for its echo.
    net->outbox().RS232outbox_Timer();
    rt->stopForTheShutdown();
    EXPECT_TRUE(rt->closing());
    EXPECT_EQ(rt->cueLength(), 0);
    EXPECT_EQ(sent(), (QList<QByteArray>{presetPacket(1), recall}));
    EXPECT_EQ(said(QStringLiteral("4 waiting macro runs not started: Lumaroth is closing")).size(), 1);
    EXPECT_EQ(said(QStringLiteral("29 messages of cancelled macros not sent: Lumaroth is closing")).size(),
              1);
    ASSERT_TRUE(waitIdle());

    // Closing stays closed, the stop request gone or not.
    ProgramStart::clearStopRequest();
    rt->RunMacro(QStringLiteral("Later"));
    tick();
    EXPECT_EQ(started(QStringLiteral("Later")), 0);
}

// "Cancel All" in Macros Running cancels what runs and what waits: the runs in
// the cue (which would fill the slots again) and the messages of the
// cancelled runs not written yet, each said with its count. A run of a macro
// named exactly "All" goes on, with its messages. The window shows how many
// runs wait, as the cue fills and empties.
TEST_F(AskersTest, CancelAllTakesWhatWaitsAndTheWindowShowsHowMany) {
    const qint64 all = addMacro(db(), QStringLiteral("All"));
    addLighting(db(), all, presetPacket(9));
    addDelay(db(), all, 3600);
    const qint64 garden = addMacro(db(), QStringLiteral("Garden"));
    for (int i = 1; i <= 5; ++i)
        addLighting(db(), garden, presetPacket(i));
    addDelay(db(), garden, 3600);

    ThreadsForm* form = rt->threadsForm();
    auto* waiting = form->findChild<QLabel*>(QStringLiteral("RunsWaitingLabel"));
    ASSERT_NE(waiting, nullptr);
    EXPECT_EQ(waiting->text(), QStringLiteral("Runs waiting: 0"));
    dispatch(QStringLiteral("All"));
    dispatch(QStringLiteral("Garden"));
    ASSERT_TRUE(waitUntil([&] { return net->outbox().count() == 6; }));
    for (int i = 0; i < 40; ++i)
        runAs(kScript, QStringLiteral("Garden"));
    rt->RunMacro(QStringLiteral("Garden"));
    EXPECT_EQ(waiting->text(), QStringLiteral("Runs waiting: 41"));
    tick();
    EXPECT_EQ(waiting->text(), QStringLiteral("Runs waiting: 40"));
    ASSERT_TRUE(waitUntil([&] { return net->outbox().count() == 11; }));

    form->findChild<QPushButton*>(QStringLiteral("CancelAllButton"))->click();
    EXPECT_EQ(waiting->text(), QStringLiteral("Runs waiting: 0"));
    EXPECT_EQ(rt->cueLength(), 0);
    EXPECT_EQ(said(QStringLiteral("40 waiting macro runs not started: Cancel All was pressed")).size(), 1);
    EXPECT_EQ(said(QStringLiteral("10 messages of cancelled macros not sent: Cancel All was pressed")).size(),
              1);
    EXPECT_EQ(sent(), QList<QByteArray>{presetPacket(9)});
    ASSERT_TRUE(waitUntil([&] { return ended(QStringLiteral("Garden")) == 2; }));
    EXPECT_EQ(slotOf(QStringLiteral("All")), 1);
    // The script's runs are no longer waiting: it may ask again.
    EXPECT_EQ(rt->dropAskedBy(kScript), 0);

    // Nothing waits: nothing more is said.
    const qsizetype entriesBefore = entries().size();
    form->findChild<QPushButton*>(QStringLiteral("CancelAllButton"))->click();
    EXPECT_EQ(entries().size(), entriesBefore);
    rt->CancelThisMacro(QStringLiteral("All"));
    ASSERT_TRUE(waitIdle());
}
