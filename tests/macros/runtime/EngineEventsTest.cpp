/*
 * Runs macros whose steps act on something beyond their own engine, and checks what the runtime
 * does with each: call a service, cancel or queue another macro, write the Enabled field, or mark
 * a step in the hidden editor. The fakes record what they were asked, and some can refuse by
 * filling the error text and returning false. A failed step becomes an error entry under the
 * macro's name and the run goes on to its next step. A step that starts another macro only queues
 * the name, so a tick or the running cue timer has to follow.
 */
#include "RuntimeFixture.h"

#include "core/Packet.h"
#include "macros/runtime/MacroFormTrees.h"
#include "macros/runtime/MacroServices.h"

#include <QTreeWidget>
#include <algorithm>
#include <stdexcept>

using namespace macrofix;

namespace {

// Keeps each accepted e-mail and the macro that asked for it at the same index of two lists. A
// call that throws or refuses records nothing.
struct FakeMailer : MacroMailer {
    QStringList sent;
    QStringList askers; // the macro of each e-mail sent
    QString failure;
    bool raise = false;
    bool emailthis(const QString& email, const QString& macro, QString* error) override {
        if (raise)
            throw std::runtime_error("mail server refused");
        if (!failure.isEmpty()) {
            *error = failure;
            return false;
        }
        sent << email;
        askers << macro;
        return true;
    }
};

// Records the file name before judging it, so a refused empty name is in the list as well, unlike
// in the mailer and the plan view.
struct FakePlayer : MacroMediaPlayer {
    QStringList played;
    bool PlayWavFile(const QString& fileName, QString* error) override {
        played << fileName;
        if (fileName.isEmpty()) {
            *error = QStringLiteral("No media file named");
            return false;
        }
        return true;
    }
};

// Accepts every name, so a test that uses it sees no error from roll calls.
struct FakeRollCall : RollCallStarter {
    QStringList started;
    bool RollCall(const QString& name, QString* error) override {
        Q_UNUSED(error);
        started << name;
        return true;
    }
};

struct FakePlanView : PlanViewNavigator {
    QList<qint32> views;
    bool PlanViewNavigate(qint32 id, QString* error) override {
        // The one id this fake refuses. It returns before recording, so views holds just the
        // successful navigations.
        if (id == 404) {
            *error = QStringLiteral("no view 404key in the view tree");
            return false;
        }
        views << id;
        return true;
    }
};

} // namespace

TEST_F(RuntimeTest, FailingHandlersWriteAnErrorAndTheRunGoesOn) {
    // No fake is installed in this test, so the mail, roll call and plan view steps must each end
    // in an error entry of their own.
    const qint64 m = addMacro(db(), QStringLiteral("Busy Day"));
    addStep(db(), m, QStringLiteral("Email_ID"), addEmail(db(), QStringLiteral("Report")));
    addStep(db(), m, QStringLiteral("WAVfile_ID"), addWav(db(), ts.path(QStringLiteral("no-such.wav"))));
    addStep(db(), m, QStringLiteral("Rollcall"), QStringLiteral("Floor 1"));
    addStep(db(), m, QStringLiteral("TreeView_ID"), 7);
    addStep(db(), m, QStringLiteral("CustomCode_ID"), 4711); // no such code: the engine's own error
    // The last step comes after five failing ones. Its packet arriving is the proof that none of
    // them stopped the run.
    addLighting(db(), m, presetPacket(9));

    dispatch(QStringLiteral("Busy Day"));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(ended(QStringLiteral("Busy Day")), 1);
    EXPECT_EQ(sent(), QList<QByteArray>{presetPacket(9)});
    // The media file is looked at by a thread of its own: its error comes
    // when the look is back, the others in the order of the steps.
    ASSERT_TRUE(waitUntil([&] { return errors().size() >= 5; }));
    // Taken as a changeable copy, because the media entry is removed from it further down.
    QList<MonitorEntry> errs = errors();
    ASSERT_EQ(errs.size(), 5);
    const auto media = std::find_if(errs.cbegin(), errs.cend(), [](const MonitorEntry& e) {
        return e.Comments.contains(QStringLiteral("no-such.wav not found"));
    });
    ASSERT_NE(media, errs.cend());
    EXPECT_EQ(media->Macro, QStringLiteral("Busy Day"));
    // The media error may stand anywhere among the five. Once it is taken out, the remaining four
    // must be in step order, so they can be compared by index.
    errs.removeAt(media - errs.cbegin());
    const QStringList expected = {"E-mail 'Report' not sent", "Roll call 'Floor 1' not started",
                                  "Plan view 7key not shown", "Custom code 4711 does not exist"};
    for (int i = 0; i < 4; ++i) {
        EXPECT_TRUE(errs.at(i).Comments.contains(expected.at(i))) << errs.at(i).Comments.toStdString();
        EXPECT_EQ(errs.at(i).Macro, QStringLiteral("Busy Day"));
    }
}

TEST_F(RuntimeTest, MessagesMediaMailRollCallsAndPlanViewsReachTheirServices) {
    FakeMailer mailer;
    FakePlayer player;
    FakeRollCall rollCall;
    FakePlanView planView;
    // The runtime is handed plain pointers, so the fakes must live as long as the runs that use
    // them. Each run is waited for before the test goes on.
    rt->setMailer(&mailer);
    rt->setMediaPlayer(&player);
    rt->setRollCall(&rollCall);
    rt->setPlanView(&planView);

    const qint64 m = addMacro(db(), QStringLiteral("Show"));
    addStep(db(), m, QStringLiteral("WAVfile_ID"), addWav(db(), QStringLiteral("/srv/sounds/gong.mp3")));
    // An empty file name is not filtered out before the player; the player gets it and its refusal
    // becomes the first of the two errors.
    addStep(db(), m, QStringLiteral("WAVfile_ID"), addWav(db(), QString()));
    addStep(db(), m, QStringLiteral("Email_ID"), addEmail(db(), QStringLiteral("Night report")));
    addStep(db(), m, QStringLiteral("Rollcall"), QStringLiteral("Level 3"));
    addStep(db(), m, QStringLiteral("TreeView_ID"), 12);
    addStep(db(), m, QStringLiteral("TreeView_ID"), 404);
    addStep(db(), m, QStringLiteral("TreeView_ID"), 12); // the view already shown loads again
    dispatch(QStringLiteral("Show"));
    ASSERT_TRUE(waitIdle());

    EXPECT_EQ(player.played, (QStringList{"/srv/sounds/gong.mp3", QString()}));
    EXPECT_EQ(mailer.sent, QStringList{"Night report"});
    // The macro travels with its e-mail, for a failure found after the step.
    EXPECT_EQ(mailer.askers, QStringList{"Show"});
    EXPECT_EQ(rollCall.started, QStringList{"Level 3"});
    EXPECT_EQ(planView.views, (QList<qint32>{12, 12}));
    // The view is navigated to twice, for the two steps with 12. The step with 404 adds an error
    // in place of this entry.
    EXPECT_EQ(count(QStringLiteral("Planview"), QString(), QStringLiteral("Planview Navigates!")), 2);
    ASSERT_EQ(errors().size(), 2);
    EXPECT_TRUE(errors().at(0).Comments.contains(QStringLiteral("No media file named")));
    EXPECT_TRUE(errors().at(1).Comments.contains(QStringLiteral("404key")));

    // A mail system that throws is contained like one that refuses.
    mailer.raise = true;
    const qint64 m2 = addMacro(db(), QStringLiteral("Mail Again"));
    addStep(db(), m2, QStringLiteral("Email_ID"), addEmail(db(), QStringLiteral("Alarm")));
    addLighting(db(), m2, presetPacket(3));
    dispatch(QStringLiteral("Mail Again"));
    ASSERT_TRUE(waitIdle());
    // The text of the exception ends up in the error entry, and the lighting step after the e-mail
    // is still carried out.
    EXPECT_TRUE(errors().last().Comments.contains(QStringLiteral("mail server refused")));
    EXPECT_EQ(sent(), QList<QByteArray>{presetPacket(3)});
}

TEST_F(RuntimeTest, EnableMacroWritesEnabledByNameOrForAllMacros) {
    addMacro(db(), QStringLiteral("Porch"));
    addMacro(db(), QStringLiteral("startup"));
    addMacro(db(), QStringLiteral("It's"));

    // The name is matched in any letter case, and just that one macro changes: startup stays
    // enabled.
    rt->EnableMacro(QStringLiteral("PORCH"), false);
    EXPECT_EQ(enabledOf(db(), QStringLiteral("Porch")).toInt(), 0);
    EXPECT_EQ(enabledOf(db(), QStringLiteral("startup")).toInt(), 1);
    // The apostrophe must reach the database as part of a value. Pasted into SQL text it would
    // close the string early and the macro would stay enabled.
    rt->EnableMacro(QStringLiteral("It's"), false);
    EXPECT_EQ(enabledOf(db(), QStringLiteral("It's")).toInt(), 0);
    rt->EnableMacro(QStringLiteral("Nobody"), true); // changes nothing, says nothing

    rt->EnableMacro(QStringLiteral("all macros"), false); // not the keyword
    EXPECT_EQ(enabledOf(db(), QStringLiteral("startup")).toInt(), 1);

    // A macro step disabling every macro, itself included.
    const qint64 m = addMacro(db(), QStringLiteral("Lock Down"));
    // The run doing this is already under way, so disabling its own macro does not stop it; it
    // still ends normally, and only later requests are refused.
    addStep(db(), m, QStringLiteral("DisableMacro"), QStringLiteral("All Macros"));
    dispatch(QStringLiteral("Lock Down"));
    ASSERT_TRUE(waitIdle());
    for (const char* name : {"Porch", "startup", "It's", "Lock Down"})
        EXPECT_EQ(enabledOf(db(), QString::fromLatin1(name)).toInt(), 0) << name;
    dispatch(QStringLiteral("Porch"));
    EXPECT_EQ(entries().last().Comments, QStringLiteral("Attempted to start but is Disabled !"));

    // The same keyword works in both directions and outside a step. Lock Down, which could no
    // longer be started to undo its own work, is enabled again as well.
    rt->EnableMacro(QStringLiteral("All Macros"), true);
    EXPECT_EQ(enabledOf(db(), QStringLiteral("Lock Down")).toInt(), 1);
    EXPECT_TRUE(errors().isEmpty());
}

TEST_F(RuntimeTest, StepProgressMarksTheStepInTheHiddenEditorAndWritesActivityLines) {
    const qint64 m = addMacro(db(), QStringLiteral("Walk"));
    addStep(db(), m, QStringLiteral("SubMacro"), QStringLiteral("x"), QStringLiteral("first"));
    // Holds the run at step 2, with one step before and one after it, so the marking can be
    // checked without racing against the run.
    addDelay(db(), m, 3600);
    addStep(db(), m, QStringLiteral("SubMacro"), QStringLiteral("y"), QStringLiteral("third"));
    addWaiter(QStringLiteral("Other"));

    MacroFormTrees* form = rt->MacroForm();
    EXPECT_FALSE(form->isVisible());
    QTreeWidgetItem* node = form->macroNode(QStringLiteral("Walk"));
    ASSERT_NE(node, nullptr);
    // Selecting the macro fills the step tree. Without a selection there would be no nodes for the
    // step events to mark.
    form->macroTree()->setCurrentItem(node);
    QTreeWidget* steps = form->macroDetailsTree();
    ASSERT_EQ(steps->topLevelItemCount(), 3);
    EXPECT_EQ(steps->objectName(), QStringLiteral("MacroDetailsTree"));
    const QColor normal = form->detailsBackground();
    const QColor marked(0xC0, 0xC0, 0xFF);

    // Another macro's steps leave the tree alone.
    dispatch(QStringLiteral("Other"));
    ASSERT_TRUE(waitUntil([&] { return rt->M(1) && rt->M(1)->started(); }));
    // Leaves time for the step events of Other to arrive; its macro is not the one selected, so no
    // node may take the marked colour.
    spinFor(50);
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(steps->topLevelItem(i)->background(0).color(), marked);

    // Switched on just before Walk starts, so that its first two steps are written as activity
    // lines.
    ts->monitor().setShowAllMacroActivity(true);
    dispatch(QStringLiteral("Walk"));
    ASSERT_TRUE(waitUntil([&] { return steps->topLevelItem(1)->background(0).color() == marked; }));
    // Reaching step 2 restores the node before it, so step 1 is back to the normal colour and only
    // step 2 stands out.
    EXPECT_EQ(steps->topLevelItem(0)->background(0).color(), normal);
    EXPECT_EQ(steps->currentItem(), steps->topLevelItem(1));
    // An activity line is the kind of step in capitals followed by its value, so a SubMacro step
    // for x gives (SUBMACRO:)x.
    EXPECT_EQ(count(QStringLiteral("System"), QStringLiteral("Walk"), QStringLiteral("(SUBMACRO:)x")), 1);
    EXPECT_EQ(count(QStringLiteral("System"), QStringLiteral("Walk"), QStringLiteral("(DELAY:)3600")), 1);

    ts->monitor().setShowAllMacroActivity(false);
    rt->CancelAllMacros(QStringLiteral("All"));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(count(QStringLiteral("System"), QStringLiteral("Walk"), QStringLiteral("(SUBMACRO:)y")), 0);
    EXPECT_FALSE(form->isVisible());
}

TEST_F(RuntimeTest, SubMacrosChainThroughTheCue) {
    const qint64 a = addMacro(db(), QStringLiteral("Chain A"));
    const qint64 b = addMacro(db(), QStringLiteral("Chain B"));
    const qint64 c = addMacro(db(), QStringLiteral("Chain C"));
    // Written in lower case on purpose: the macro is still found, and its run ends under the name
    // as this step spelled it.
    addStep(db(), a, QStringLiteral("SubMacro"), QStringLiteral("chain b"));
    addLighting(db(), a, presetPacket(1));
    addStep(db(), b, QStringLiteral("SubMacro"), QStringLiteral("Chain C"));
    addLighting(db(), c, presetPacket(3));

    // With the cue timer running, names queued by the steps are taken out without any tick from
    // the test.
    ts->timers().MacroCueTimer.start();
    rt->RunMacro(QStringLiteral("Chain A"));
    // Waits for the last link first. Between two links a name may sit in the cue while no slot is
    // busy, and waiting for idle alone could return too soon.
    ASSERT_TRUE(waitUntil([&] { return ended(QStringLiteral("Chain C")) == 1; }));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(ended(QStringLiteral("Chain A")), 1);
    EXPECT_EQ(ended(QStringLiteral("chain b")), 1);
    EXPECT_TRUE(sent().contains(presetPacket(1)));
    EXPECT_TRUE(sent().contains(presetPacket(3)));
}

TEST_F(RuntimeTest, ACancelStepStopsItsTargetMidDelayAndBothRunsEnd) {
    const qint64 target = addMacro(db(), QStringLiteral("Target"));
    // Far longer than the test waits, so the target can end in time only if its delay is cut
    // short.
    addDelay(db(), target, 3600);
    addLighting(db(), target, presetPacket(1));
    const qint64 stopper = addMacro(db(), QStringLiteral("Stopper"));
    // A short pause before the cancel, so that Target is inside its long delay when the request
    // comes.
    addDelay(db(), stopper, 0.05);
    addStep(db(), stopper, QStringLiteral("CancelMacro"), QStringLiteral("TARGET"));
    addLighting(db(), stopper, presetPacket(2));

    dispatch(QStringLiteral("Target"));
    dispatch(QStringLiteral("Stopper"));
    // Three seconds against a delay of 3600: both runs ending within this limit shows that the
    // cancel interrupts a delay rather than waiting for it.
    ASSERT_TRUE(waitIdle(3000));
    EXPECT_EQ(ended(QStringLiteral("Target")), 1);
    EXPECT_EQ(ended(QStringLiteral("Stopper")), 1);
    // Target's packet comes after its delay and must be missing, while Stopper goes on past its
    // cancel step and sends its own.
    EXPECT_EQ(sent(), QList<QByteArray>{presetPacket(2)});
}

TEST_F(RuntimeTest, AllMacrosFromAStepCancelsEveryOtherNameButNotItsOwn) {
    addWaiter(QStringLiteral("Hall"));
    addWaiter(QStringLiteral("All Macros"));
    const qint64 k = addMacro(db(), QStringLiteral("Killer"));
    addDelay(db(), k, 0.05);
    addStep(db(), k, QStringLiteral("CancelMacro"), QStringLiteral("All Macros"));
    // If the step had also cancelled its own run, this delay would give the request time to take
    // effect before the packet is sent.
    addDelay(db(), k, 0.05);
    addLighting(db(), k, presetPacket(4));

    dispatch(QStringLiteral("Hall"));
    // A run whose name differs from the keyword in letter case alone. It gets no special treatment
    // and is cancelled with the others.
    dispatch(QStringLiteral("all macros"));
    dispatch(QStringLiteral("Killer"));
    ASSERT_TRUE(waitUntil([&] { return ended(QStringLiteral("Hall")) == 1; }));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(ended(QStringLiteral("all macros")), 1);
    EXPECT_EQ(ended(QStringLiteral("Killer")), 1);
    EXPECT_EQ(sent(), QList<QByteArray>{presetPacket(4)}) << "Killer runs on to its end";

    // Another letter case is no cancel-all: only the runs of that name stop.
    const qint64 soft = addMacro(db(), QStringLiteral("Soft"));
    // This spelling is not the keyword, so it is taken as a macro's name and matched in any letter
    // case. It stops the run called All Macros and leaves Hall alone.
    addStep(db(), soft, QStringLiteral("CancelMacro"), QStringLiteral("all MACROS"));
    dispatch(QStringLiteral("Hall"));
    dispatch(QStringLiteral("All Macros"));
    dispatch(QStringLiteral("Soft"));
    ASSERT_TRUE(
        waitUntil([&] { return ended(QStringLiteral("All Macros")) == 1 && ended(QStringLiteral("Soft")); }));
    // Hall was not asked to stop, but that shows only if it still has its slot after some more
    // turns of the event loop.
    spinFor(50);
    EXPECT_NE(slotOf(QStringLiteral("Hall")), 0);
}

TEST_F(RuntimeTest, ThirtyMacrosOfAHundredStepsRunAtOnceAndReleaseEveryEngine) {
    for (int i = 1; i <= 30; ++i) {
        const qint64 m = addMacro(db(), QStringLiteral("Load %1").arg(i));
        // One transaction for the hundred rows of each macro, so that the database does not commit
        // every insert by itself.
        db().transaction();
        for (int s = 0; s < 50; ++s) {
            // The macro's number goes into the second byte and the step's counter into the fourth;
            // the order check below reads them back from there.
            addLighting(db(), m, packet::make(0x1C, quint8(i), 0x32, quint8(s), 0, 0, 0xFF));
            addDelay(db(), m, 0.002);
        }
        db().commit();
    }
    for (int i = 1; i <= 30; ++i)
        dispatch(QStringLiteral("Load %1").arg(i));
    EXPECT_EQ(rt->busySlotCount(), 30);
    ASSERT_TRUE(waitIdle(30000));
    for (int i = 1; i <= 30; ++i)
        EXPECT_EQ(ended(QStringLiteral("Load %1").arg(i)), 1);
    // Thirty macros with fifty packets each make 1500; the other fifty steps of each are the
    // delays.
    ASSERT_EQ(sent().size(), 1500);
    // Each macro's messages in its own order.
    QList<int> next(31, 0);
    // Packets of different macros may mix freely, but the counters of one macro must rise by one.
    // For macro 7, its third packet carries 2, next[7] is 2 at that point, and it then becomes 3.
    // The list has 31 places so that numbers 1 to 30 index it directly.
    for (const QByteArray& p : sent()) {
        const int area = quint8(p.at(1));
        EXPECT_EQ(quint8(p.at(3)), next[area]) << area;
        next[area] = quint8(p.at(3)) + 1;
    }
    // Engines are deleted through deferred deletes, which may still be queued when the last slot
    // becomes free. They are delivered now, so that the search below finds only engines that were
    // really left behind.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(rt->findChildren<MacroEngine*>().isEmpty());
    EXPECT_TRUE(errors().isEmpty());
}

TEST_F(RuntimeTest, AStepEventRestoresOnlyTheNodeDirectlyBeforeItAndIgnoresStepsOutsideTheTree) {
    const qint64 m = addMacro(db(), QStringLiteral("Steps"));
    // Keeps the real run at step 1 while the test sends step events by hand, so the two do not
    // mix.
    addDelay(db(), m, 3600);
    for (const char* name : {"b", "c", "d"})
        addStep(db(), m, QStringLiteral("SubMacro"), QString::fromLatin1(name));

    MacroFormTrees* form = rt->MacroForm();
    form->macroTree()->setCurrentItem(form->macroNode(QStringLiteral("Steps")));
    QTreeWidget* steps = form->macroDetailsTree();
    ASSERT_EQ(steps->topLevelItemCount(), 4);
    const QColor marked(0xC0, 0xC0, 0xFF);
    // Draws the tree as one character for each step, # for a marked node and a dot for any other,
    // so a whole state can be compared at once.
    auto colours = [&] {
        QString out;
        for (int i = 0; i < steps->topLevelItemCount(); ++i)
            out +=
                steps->topLevelItem(i)->background(0).color() == marked ? QLatin1Char('#') : QLatin1Char('.');
        return out;
    };

    dispatch(QStringLiteral("Steps"));
    ASSERT_TRUE(waitUntil([&] { return colours() == QLatin1String("#..."); })) << "step 1 restores nothing";
    MacroEngine* engine = rt->M(1);
    ASSERT_NE(engine, nullptr);

    // Steps as a run reports them out of their usual order (a restart, two
    // runs of one macro), then numbers the tree has no node for.
    struct Case {
        int step;
        const char* after;
    };
    // The states carry over from row to row. From #.#. step 4 restores node 3 and marks node 4,
    // giving #..#; step 2 then restores node 1 and marks node 2, giving .#.#. The numbers 0, -1, 5
    // and 40000 have no node and change nothing; 5 does not even restore node 4 before it.
    const Case cases[] = {
        {3, "#.#."}, // node 2 is restored although it was never marked; node 1 keeps its colour
        {1, "#.#."}, // nothing before node 1
        {4, "#..#"}, {2, ".#.#"}, {0, ".#.#"}, {-1, ".#.#"}, {5, ".#.#"}, {40000, ".#.#"},
    };
    for (const Case& c : cases) {
        // The colours are read directly after the signal, so its handler has to do its work within
        // the emit.
        emit engine->RunningCommandnumber(c.step, QVariant(QStringLiteral("step")));
        EXPECT_EQ(colours(), QString::fromLatin1(c.after)) << "step " << c.step;
        if (c.step >= 1 && c.step <= 4) {
            EXPECT_EQ(steps->currentItem(), steps->topLevelItem(c.step - 1)) << "step " << c.step;
        }
    }

    // A folder of the same name selected: its step tree is empty, nothing breaks.
    const qint64 folder =
        insert(db(), QStringLiteral("INSERT INTO MacroFolders (MacroFolder, Parent_ID) VALUES (?, 0)"),
               {QStringLiteral("Steps")});
    ASSERT_GT(folder, 0);
    // Loads the macro tree again so that the new folder appears in it. Items fetched from that
    // tree before this call should not be used afterwards.
    form->Form_Load();
    QTreeWidgetItem* folderNode =
        form->macroTree()->findItems(QStringLiteral("Steps"), Qt::MatchExactly | Qt::MatchRecursive).value(0);
    ASSERT_NE(folderNode, nullptr);
    // The folder and the macro share a name, so the search could have returned either; the kind of
    // the node settles that it is the folder.
    ASSERT_EQ(folderNode->data(0, MacroFormTrees::KindRole).toInt(), int(MacroFormTrees::FolderNode));
    form->macroTree()->setCurrentItem(folderNode);
    EXPECT_EQ(steps->topLevelItemCount(), 0);
    // Step 2 would mark one node and restore another, but the tree has neither. The engine is
    // still in its long delay, so the pointer to it is valid.
    emit engine->RunningCommandnumber(2, QVariant(QStringLiteral("step")));
    EXPECT_EQ(steps->topLevelItemCount(), 0);

    rt->CancelAllMacros(QStringLiteral("All"));
    ASSERT_TRUE(waitIdle());
    EXPECT_TRUE(errors().isEmpty());
}

TEST_F(RuntimeTest, ASubMacroNamingItsOwnMacroRestartsIt) {
    const qint64 m = addMacro(db(), QStringLiteral("Again"));
    addStep(db(), m, QStringLiteral("SubMacro"), QStringLiteral("Again"));
    addDelay(db(), m, 3600);

    dispatch(QStringLiteral("Again"));
    // The step has run once its name stands in the cue. Nothing has taken it out yet, so the first
    // run is still the only one.
    ASSERT_TRUE(waitUntil([&] { return rt->MacrosCueListbox() == QStringList{QStringLiteral("Again")}; }));
    QPointer<MacroEngine> first = rt->M(1);
    ASSERT_TRUE(first);
    EXPECT_EQ(started(QStringLiteral("Again")), 1) << "the handler only queues the name";

    // The name matches the running copy exactly, so this tick asks the old run to stop and starts
    // a new one.
    tick();
    ASSERT_TRUE(waitUntil([&] { return ended(QStringLiteral("Again")) == 1; }));
    EXPECT_TRUE(first.isNull() || first->finished());
    // The new run queues the name once more through its own first step. No further tick follows,
    // so the macro does not keep restarting and the count stays at two.
    EXPECT_EQ(started(QStringLiteral("Again")), 2);
    EXPECT_EQ(rt->busySlotCount(), 1) << "the new run goes on";

    // Ends the second run, again by a name in another letter case, so the ends come to match the
    // two starts.
    rt->CancelThisMacro(QStringLiteral("again"));
    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(ended(QStringLiteral("Again")), 2);
}
