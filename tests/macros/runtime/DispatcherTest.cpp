/*
 * Drives a MacroRuntime from a requested name to the end of its run, and checks the monitor
 * entries, the slot labels and the packets sent. A name goes from RunMacro into the cue; a tick
 * takes it out and either starts a run in the first free slot or writes an entry saying why not.
 * Cancelling just sets a flag on a run, and the slot, its label and the end entry follow on later
 * turns of the event loop, so the tests read the flag at once and wait for the rest. Most slots
 * are filled with waiter macros, which stay busy until they are asked to stop.
 */
#include "RuntimeFixture.h"

#include "core/Packet.h"
#include "macros/runtime/ThreadsForm.h"
#include "support/CountingFifo.h"
#include "support/ShownText.h"

#include <QElapsedTimer>
#include <QFileInfo>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QWindow>
#include <functional>

using namespace macrofix;

TEST_F(RuntimeTest, AStoredMacroRunsItsMessagesInOrderWithItsDelayAndShowsInItsRow) {
    const qint64 m = addMacro(db(), QStringLiteral("Lobby On"));
    const QByteArray first = presetPacket(5);
    const QByteArray second = presetPacket(6, 1);
    addLighting(db(), m, first);
    addDelay(db(), m, 0.5);
    addLighting(db(), m, second);

    rt->RunMacro(QStringLiteral("Lobby On"));
    EXPECT_EQ(rt->MacrosCueListbox(), QStringList{QStringLiteral("Lobby On")});
    EXPECT_EQ(rt->busySlotCount(), 0) << "RunMacro only queues";
    // The tick starts the run within the call, so the empty cue, the start entry, the engine in
    // slot 1 and both labels can be checked below without a wait.
    tick();
    EXPECT_TRUE(rt->MacrosCueListbox().isEmpty());
    EXPECT_EQ(started(QStringLiteral("Lobby On")), 1);
    ASSERT_NE(rt->M(1), nullptr);
    EXPECT_EQ(rt->ThreadLabel(1), QStringLiteral("Lobby On"));
    EXPECT_EQ(rt->threadsForm()->ThreadLabel(1)->text(), QStringLiteral("Lobby On"));
    EXPECT_FALSE(rt->threadsForm()->isVisible());

    // The clock is read when each packet is noticed, not when it is sent. If the first is noticed
    // 15 ms late and the second at once, a delay of 500 ms reads as 485, which is why the bound
    // below is 480.
    QElapsedTimer clock;
    clock.start();
    // This wait must see the list while it holds exactly one packet. The delay step between the
    // two messages gives it the time to do so.
    ASSERT_TRUE(waitUntil([&] { return sent().size() == 1; }));
    const qint64 t1 = clock.elapsed();
    ASSERT_TRUE(waitUntil([&] { return sent().size() == 2; }));
    const qint64 t2 = clock.elapsed();
    EXPECT_GE(t2 - t1, 480);
    EXPECT_EQ(sent(), (QList<QByteArray>{first, second}));

    ASSERT_TRUE(waitIdle());
    EXPECT_EQ(ended(QStringLiteral("Lobby On")), 1);
    EXPECT_EQ(rt->ThreadLabel(1), QString());
    EXPECT_EQ(rt->threadsForm()->ThreadLabel(1)->text(), QString());
    const QList<MonitorEntry> all = entries();
    // At least two entries are needed for the first and the last to be different ones. Entries in
    // between are left open.
    ASSERT_GE(all.size(), 2);
    EXPECT_EQ(all.first().Comments, QStringLiteral("Macro Started !"));
    // The stamp was written at the start of the run and is compared with the station's clock after
    // its end. They agree because that clock stands still during the test, whatever the real time
    // is.
    EXPECT_EQ(all.first().TimeDateStamp, packet::dateTimeText(ts->clock().now()));
    EXPECT_EQ(all.last().Comments, QStringLiteral("Macro Ended !"));
    EXPECT_TRUE(errors().isEmpty());
}

TEST_F(RuntimeTest, TheDispatcherWritesTheEntryOfEachCaseAndStartsOnlyEnabledMacros) {
    addMacro(db(), QStringLiteral("Bright"));
    addMacro(db(), QStringLiteral("Dark"), false);
    // One requested name with the entry it must produce; starts says whether the request takes a
    // slot as well.
    struct Case {
        QString name;
        QString origin;
        QString comments;
        bool starts;
    };
    // Macro names are found in any letter case, so bRIGHT starts Bright. The special names are
    // exact: startup without a macro gets a mild System entry, while Startup is an ordinary
    // unknown name. The name with quotes must be compared as a plain value; pasted into SQL text,
    // its OR would match every row.
    const QList<Case> cases = {
        {QStringLiteral("Bright"), "System", "Macro Started !", true},
        {QStringLiteral("bRIGHT"), "System", "Macro Started !", true},
        {QStringLiteral("Dark"), "Warning **", "Attempted to start but is Disabled !", false},
        {QStringLiteral("Nothing"), "ERROR ***", "Attempted to Start but Does not exist !", false},
        {QStringLiteral("startup"), "System", "There is no 'Startup' Macro", false},
        {QStringLiteral("Startup"), "ERROR ***", "Attempted to Start but Does not exist !", false},
        {QString(), "ERROR ***", "Attempted to Start but Does not exist !", false},
        {QStringLiteral("Bright' OR '1'='1"), "ERROR ***", "Attempted to Start but Does not exist !", false},
        {QStringLiteral("system restart"), "ERROR ***", "Attempted to Start but Does not exist !", false},
    };
    for (const Case& c : cases) {
        const int before = int(entries().size());
        // The busy count is taken anew for each case, because runs started by earlier cases still
        // hold their slots. The two Bright runs have no steps, yet their ends must not arrive
        // inside this loop, or the entry count and the label checked after it would be off.
        const int busy = rt->busySlotCount();
        dispatch(c.name);
        // Exactly one entry for each request. The test stops here if that fails, since the checks
        // below would otherwise judge an entry from another case.
        ASSERT_EQ(entries().size(), before + 1) << c.name.toStdString();
        const MonitorEntry e = entries().last();
        EXPECT_EQ(e.Origin, c.origin) << c.name.toStdString();
        EXPECT_EQ(e.Macro, c.name);
        EXPECT_EQ(e.Comments, c.comments) << c.name.toStdString();
        EXPECT_EQ(e.TimeDateStamp, QStringLiteral("2024-06-01 09:30:00"));
        EXPECT_TRUE(e.Hexstring.isEmpty() && e.Area.isEmpty() && e.Preset.isEmpty() && e.Channel.isEmpty());
        EXPECT_EQ(rt->busySlotCount(), busy + (c.starts ? 1 : 0)) << c.name.toStdString();
    }
    // The run shows the name as requested.
    EXPECT_EQ(rt->ThreadLabel(2), QStringLiteral("bRIGHT"));
}

TEST_F(RuntimeTest, AnEmptyCueTickDoesNothing) {
    // An empty cue differs from an empty name: dispatching an empty string writes an ERROR entry,
    // while a tick with nothing queued writes none.
    tick();
    EXPECT_TRUE(entries().isEmpty());
    EXPECT_EQ(rt->busySlotCount(), 0);
}

TEST_F(RuntimeTest, WithAllThirtySlotsBusyTheNameIsReportedAsNotStarted) {
    // One macro more than there are slots, so that W31 is a stored, enabled macro and can fail
    // only for want of a slot.
    for (int i = 1; i <= 31; ++i)
        addWaiter(QStringLiteral("W%1").arg(i));
    for (int i = 1; i <= 30; ++i)
        dispatch(QStringLiteral("W%1").arg(i));
    ASSERT_EQ(rt->busySlotCount(), 30);
    // Slots are numbered from 1 and fill in the order of the requests, so W1 sits in slot 1 and
    // W30 in slot 30.
    for (int n = 1; n <= 30; ++n)
        EXPECT_EQ(rt->ThreadLabel(n), QStringLiteral("W%1").arg(n));

    dispatch(QStringLiteral("W31"));
    EXPECT_EQ(rt->busySlotCount(), 30);
    // The refused name is dropped rather than kept in the cue, so it will not start by itself when
    // a slot becomes free.
    EXPECT_TRUE(rt->MacrosCueListbox().isEmpty());
    const QList<MonitorEntry> all = entries();
    ASSERT_GE(all.size(), 2);
    // The entry before the last is still a start, that of W30. So the refused request wrote a
    // single entry and did not first claim to have started.
    EXPECT_EQ(all.at(all.size() - 2).Comments, QStringLiteral("Macro Started !"));
    EXPECT_EQ(all.last().Origin, QStringLiteral("ERROR ***"));
    EXPECT_EQ(all.last().Macro, QStringLiteral("W31"));
    EXPECT_TRUE(all.last().Comments.contains(QStringLiteral("not started")));
    // slotOf gives 0 for a name without a slot, which cannot be mistaken for a real slot.
    EXPECT_EQ(slotOf(QStringLiteral("W31")), 0);

    // The argument is the name to spare. No run here is called All, so all thirty are asked to
    // stop.
    rt->CancelAllMacros(QStringLiteral("All"));
    ASSERT_TRUE(waitIdle());
    for (int n = 1; n <= 30; ++n)
        EXPECT_FALSE(rt->SlotReserved(n));
}

TEST_F(RuntimeTest, ASameNamedRequestAsksTheRunningCopyToStopAndStartsAnother) {
    addWaiter(QStringLiteral("Loop"));
    addWaiter(QStringLiteral("Other"));
    dispatch(QStringLiteral("Other"));
    dispatch(QStringLiteral("Loop"));
    // The engine may be deleted once its run has ended, so it is held by a QPointer. The later
    // check accepts either a null pointer or an engine that was asked to stop.
    QPointer<MacroEngine> old = rt->M(2);
    ASSERT_TRUE(old);

    // Another letter case is found in the table but does not stop the run.
    dispatch(QStringLiteral("LOOP"));
    EXPECT_FALSE(old->cancelRequested());
    EXPECT_EQ(rt->busySlotCount(), 3);

    // The exact name stops the old copy. Before this call Other, Loop and LOOP hold three slots;
    // the old Loop leaves and the new one arrives, which makes three again. The count of two
    // starts below covers the exact spelling, without LOOP.
    dispatch(QStringLiteral("Loop"));
    ASSERT_TRUE(waitUntil([&] { return ended(QStringLiteral("Loop")) == 1; }));
    EXPECT_TRUE(old.isNull() || old->cancelRequested());
    EXPECT_EQ(started(QStringLiteral("Loop")), 2);
    EXPECT_EQ(rt->busySlotCount(), 3) << "Other, LOOP and the new Loop";
    EXPECT_NE(slotOf(QStringLiteral("Loop")), 0);
    EXPECT_NE(slotOf(QStringLiteral("Other")), 0);
}

TEST_F(RuntimeTest, TheFirstFreeSlotIsTaken) {
    for (const char* name : {"A", "B", "C", "D", "E"})
        addWaiter(QString::fromLatin1(name));
    dispatch(QStringLiteral("A"));
    dispatch(QStringLiteral("B"));
    dispatch(QStringLiteral("C"));
    // Frees slot 2 while 1 and 3 stay busy. D must fill that gap instead of going to slot 4. The
    // lower case b also relies on cancelling by name ignoring case.
    rt->CancelThisMacro(QStringLiteral("b"));
    ASSERT_TRUE(waitUntil([&] { return rt->M(2) == nullptr; }));
    dispatch(QStringLiteral("D"));
    EXPECT_EQ(slotOf(QStringLiteral("D")), 2);
    // The same at the front: slot 1 is free while B's old slot is held by D, so E must take 1.
    rt->CancelThisMacro(QStringLiteral("A"));
    ASSERT_TRUE(waitUntil([&] { return rt->M(1) == nullptr; }));
    dispatch(QStringLiteral("E"));
    EXPECT_EQ(slotOf(QStringLiteral("E")), 1);
}

TEST_F(RuntimeTest, CancelThisMacroIgnoresLetterCaseAndAsksEveryMatchingRun) {
    addWaiter(QStringLiteral("Stage"));
    addWaiter(QStringLiteral("Keep"));
    // Starting compares running names exactly, so the second run does not stop the first.
    // Cancelling ignores case, which is why both can be reached by one call later on.
    dispatch(QStringLiteral("Stage"));
    dispatch(QStringLiteral("stage")); // a second run under another case
    dispatch(QStringLiteral("Keep"));
    ASSERT_EQ(rt->busySlotCount(), 3);

    rt->CancelThisMacro(QString());
    for (int n = 1; n <= 3; ++n)
        EXPECT_FALSE(rt->M(n)->cancelRequested()) << "an empty name asks only empty names";

    rt->CancelThisMacro(QStringLiteral("STAGE"));
    // Read directly after the call, with no turn of the event loop between, so the engines are
    // still in their slots and M(n) is not null.
    EXPECT_TRUE(rt->M(1)->cancelRequested());
    EXPECT_TRUE(rt->M(2)->cancelRequested());
    EXPECT_FALSE(rt->M(3)->cancelRequested());
    EXPECT_EQ(rt->ThreadLabel(1), QStringLiteral("Stage")) << "the row stays until the run ends";
    ASSERT_TRUE(waitUntil([&] { return rt->busySlotCount() == 1; }));
    // Each run ends under the spelling it was requested with, although both come from the same
    // stored macro.
    EXPECT_EQ(ended(QStringLiteral("Stage")), 1);
    EXPECT_EQ(ended(QStringLiteral("stage")), 1);
}

TEST_F(RuntimeTest, CancelAllSparesOnlyTheExactCallingName) {
    // Hall contains the letters of All, so a comparison by part of the name would wrongly spare
    // it.
    for (const char* name : {"All", "Hall", "Foyer"})
        addWaiter(QString::fromLatin1(name));
    dispatch(QStringLiteral("All"));
    // A second run of the same macro under another spelling. It must not share the exemption of
    // the exact name.
    dispatch(QStringLiteral("all"));
    dispatch(QStringLiteral("Hall"));
    dispatch(QStringLiteral("Foyer"));
    ASSERT_EQ(rt->busySlotCount(), 4);

    rt->CancelAllMacros(QStringLiteral("All"));
    // Four runs less the three asked leaves one, the exact All in slot 1.
    ASSERT_TRUE(waitUntil([&] { return rt->busySlotCount() == 1; }));
    EXPECT_EQ(slotOf(QStringLiteral("All")), 1);
    EXPECT_FALSE(rt->M(1)->cancelRequested());
    EXPECT_EQ(ended(QStringLiteral("all")), 1);

    // A name in another case is no exception.
    rt->CancelAllMacros(QStringLiteral("ALL"));
    ASSERT_TRUE(waitIdle());

    // Nothing busy: only a yield.
    rt->CancelAllMacros(QStringLiteral("All"));
    EXPECT_EQ(rt->busySlotCount(), 0);
}

// CancelAllMacros asks every run within the call and never turns the event
// loop: nothing pending runs inside it, and the runs asked end on later turns.
TEST_F(RuntimeTest, CancelAllAsksEveryRunWithinTheCallAndTheirEndsFollow) {
    for (const char* name : {"A", "B", "C"})
        addWaiter(QString::fromLatin1(name));
    dispatch(QStringLiteral("A"));
    dispatch(QStringLiteral("B"));
    dispatch(QStringLiteral("C"));
    // Watched through QPointers so the test can tell an engine that was merely asked to stop from
    // one already gone.
    QPointer<MacroEngine> a = rt->M(1), b = rt->M(2), c = rt->M(3);

    // Pending work of the station, posted before the call: it runs after it.
    QObject probe;
    // Set by a queued call, so it can turn true only when the event loop runs. That makes it a
    // detector for a loop turned inside CancelAllMacros.
    bool ran = false;
    QMetaObject::invokeMethod(
        &probe, [&] { ran = true; }, Qt::QueuedConnection);
    rt->CancelAllMacros(QStringLiteral("B"));
    EXPECT_FALSE(ran) << "the event loop turned inside CancelAllMacros";
    ASSERT_TRUE(a && b && c) << "the runs asked keep their slots until their ends arrive";
    EXPECT_TRUE(a->cancelRequested());
    EXPECT_FALSE(b->cancelRequested());
    EXPECT_TRUE(c->cancelRequested());
    EXPECT_EQ(rt->busySlotCount(), 3);

    ASSERT_TRUE(
        waitUntil([&] { return ended(QStringLiteral("A")) == 1 && ended(QStringLiteral("C")) == 1; }));
    EXPECT_TRUE(ran);
    // B keeps its slot number while the slots on both sides of it become free; runs are not moved
    // up.
    EXPECT_EQ(slotOf(QStringLiteral("B")), 2);
    ASSERT_TRUE(b);
    EXPECT_FALSE(b->cancelRequested());

    // Nothing to ask: nothing happens, and nothing runs inside the call.
    rt->CancelThisMacro(QStringLiteral("B"));
    ASSERT_TRUE(waitIdle());
    ran = false;
    QMetaObject::invokeMethod(
        &probe, [&] { ran = true; }, Qt::QueuedConnection);
    rt->CancelAllMacros(QStringLiteral("All"));
    EXPECT_FALSE(ran);
    // Shows that the queued call really was pending. Without this wait, the check above would also
    // pass for a call that had never been posted.
    EXPECT_TRUE(waitUntil([&] { return ran; }));
}

// A macro the cue starts after CancelAllMacros (its tick was already due when
// the call began) lands in the first free slot and runs on: the call asked
// only the runs that were there when it ran.
TEST_F(RuntimeTest, ARunStartedJustAfterCancelAllRunsOn) {
    addWaiter(QStringLiteral("Caller"));
    addWaiter(QStringLiteral("A"));
    addWaiter(QStringLiteral("New"));
    dispatch(QStringLiteral("Caller"));
    dispatch(QStringLiteral("A"));
    QPointer<MacroEngine> a = rt->M(2);

    QObject probe;
    // Zero doubles as "not started yet", since slot numbers begin at 1.
    int landed = 0;
    // Hides the started() helper used by other tests; inside this test the name means the engine
    // of the new run.
    QPointer<MacroEngine> started;
    QMetaObject::invokeMethod(
        &probe,
        [&] {
            // Dispatching from a queued call plays the part of a tick that was already due. The
            // slot is looked up rather than expected: New gets 2 if A has left by then, otherwise
            // 3.
            dispatch(QStringLiteral("New"));
            landed = slotOf(QStringLiteral("New"));
            started = rt->M(landed);
        },
        Qt::QueuedConnection);
    rt->CancelAllMacros(QStringLiteral("Caller"));
    EXPECT_EQ(landed, 0) << "the cue's tick ran inside CancelAllMacros";
    ASSERT_TRUE(waitUntil([&] { return landed != 0 && ended(QStringLiteral("A")) == 1; }));
    ASSERT_TRUE(started);
    EXPECT_FALSE(started->cancelRequested());
    // Leaves time for a wrongly delivered cancel to take effect; New would then have lost its
    // slot.
    spinFor(30);
    EXPECT_NE(slotOf(QStringLiteral("New")), 0);
    EXPECT_NE(slotOf(QStringLiteral("Caller")), 0);
    EXPECT_TRUE(a.isNull() || a->cancelRequested());

    rt->CancelAllMacros(QStringLiteral("All"));
    ASSERT_TRUE(waitIdle());
}

TEST_F(RuntimeTest, TheRunningMacrosWindowCancelsOneRowOrAllButAll) {
    addWaiter(QStringLiteral("All"));
    addWaiter(QStringLiteral("Garden"));
    addWaiter(QStringLiteral("Gate"));
    dispatch(QStringLiteral("All"));
    dispatch(QStringLiteral("Garden"));
    dispatch(QStringLiteral("Gate"));
    ThreadsForm* form = rt->threadsForm();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Macros Running"));
    // Looks up the button of the last row by its object name, to show that the window has a row
    // for slot 30 too.
    ASSERT_NE(form->findChild<QPushButton*>(QStringLiteral("CancelThreadButton30")), nullptr);
    EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("ThreadLabel2"))->text(), QStringLiteral("Garden"));

    // "X" on an empty row: nothing.
    form->CancelThreadButton(9)->click();
    EXPECT_TRUE(entries().size() == 3);

    // The second click asks a run that has already been asked. It must add nothing, so Garden
    // still ends exactly once.
    form->CancelThreadButton(2)->click();
    form->CancelThreadButton(2)->click();
    EXPECT_TRUE(rt->M(2)->cancelRequested());
    EXPECT_EQ(form->ThreadLabel(2)->text(), QStringLiteral("Garden"));
    ASSERT_TRUE(waitUntil([&] { return ended(QStringLiteral("Garden")) == 1; }));
    EXPECT_EQ(form->ThreadLabel(2)->text(), QString());

    // The button works like CancelAllMacros with the name All, so a macro stored under exactly
    // that name survives it and keeps row 1.
    form->findChild<QPushButton*>(QStringLiteral("CancelAllButton"))->click();
    ASSERT_TRUE(waitUntil([&] { return ended(QStringLiteral("Gate")) == 1; }));
    EXPECT_EQ(slotOf(QStringLiteral("All")), 1);
    EXPECT_EQ(form->ThreadLabel(1)->text(), QStringLiteral("All"));
}

// A running macro's name shows as it is stored, markup and all, and a
// picture it names is never read.
TEST_F(RuntimeTest, RunningMacroNamesThatLookLikeMarkupShowAsStored) {
    CountingFifo fifo;
    ASSERT_TRUE(fifo.isReady());
    // The second name is itself an image tag pointing at the fifo. A label that took it as rich
    // text would open the fifo to load the picture, and opens() would count it.
    const QString names[] = {QStringLiteral("<b>Garden</b>"), fifo.imageTag()};
    for (const QString& name : names) {
        addWaiter(name);
        dispatch(name);
    }
    ThreadsForm* form = rt->threadsForm();
    form->show();
    // Rendering the window makes the labels paint themselves before the shown text and the number
    // of opens are checked.
    form->grab();
    for (const QString& name : names) {
        SCOPED_TRACE(name.toStdString());
        ASSERT_GT(slotOf(name), 0);
        EXPECT_EQ(shownText(form->ThreadLabel(slotOf(name))).toStdString(), name.toStdString());
    }
    EXPECT_EQ(fifo.opens(), 0);
}

// A running macro's name shows whole, or its beginning with the whole on
// hover, whether the window was opened before the run or during it; a name
// of any length leaves the window as wide as it was.
TEST_F(RuntimeTest, ARunningMacrosNameShowsWholeOrOnHoverHoweverLongAndWhenever) {
    // The first name is 50 characters long, the second 5 times 51, so 255. The second also ends in
    // a space, which the row's text must keep.
    const QString names[] = {
        QStringLiteral("Conference Room West Presentation and Lecture Mode"),
        QStringLiteral("Conference Room West and Executive Boardroom Annex ").repeated(5)};
    for (const QString& name : names)
        addWaiter(name);
    struct Case {
        const char* what;
        bool openedFirst;
    };
    // Two ways of opening times two names give four passes. Each one waits for its run to end, so
    // every name lands in slot 1.
    for (const Case& c : {Case{"opened before the run", true}, Case{"opened during the run", false}}) {
        for (const QString& name : names) {
            SCOPED_TRACE(c.what);
            SCOPED_TRACE(name.size());
            ThreadsForm* form = rt->threadsForm();
            if (c.openedFirst)
                form->show();
            const int width = form->width();
            dispatch(name);
            ASSERT_EQ(slotOf(name), 1);
            form->show();
            // Lets pending layout work happen first, so that the row is measured at its real
            // width.
            QCoreApplication::processEvents();
            QLabel* row = form->ThreadLabel(1);
            EXPECT_EQ(row->text(), name);
            // Compared only where the earlier width was read from a window already on screen.
            if (c.openedFirst) {
                EXPECT_EQ(form->width(), width);
            }
            // The name is whole if the space inside the label is at least as wide as the text in
            // the label's font. If the text needs 900 pixels and the row has 400, hovering must
            // give the full name.
            const bool whole = row->contentsRect().width() >= row->fontMetrics().horizontalAdvance(name);
            EXPECT_TRUE(whole || hoverOver(row) == name) << row->width();
            if (name.size() <= 50) {
                EXPECT_TRUE(whole) << "a name as long as an area's shows whole";
            }
            rt->CancelAllMacros(QStringLiteral("All"));
            ASSERT_TRUE(waitIdle());
            // The next pass may be one that opens the window during the run, so each pass must
            // leave it hidden.
            form->hide();
        }
    }
}

TEST_F(RuntimeTest, SystemRestartStartsTheCommandWithoutAShellThenAsksForShutdown) {
    int shutdowns = 0;
    QObject::connect(rt.get(), &MacroRuntime::systemRestartStarted, [&] { ++shutdowns; });
    const QString marker = ts.path(QStringLiteral("restarted"));

    // The quotes belong to the stored command and must be removed when it is split into program
    // and arguments; touch has to receive the bare path, or the marker would not be found under
    // its name.
    ts->userSettings().setText(QString::fromLatin1(MacroRuntime::kRestartCommandKey),
                               QStringLiteral("/usr/bin/touch \"%1\"").arg(marker));
    dispatch(QStringLiteral("System Restart"));
    // Asked on the next turn: the shutdown never runs inside the dispatch.
    EXPECT_EQ(shutdowns, 0);
    ASSERT_TRUE(waitUntil([&] { return shutdowns == 1; }));
    // The exact name is handled apart from the macro table: no macro of that name was added, and
    // still no error entry appears.
    EXPECT_TRUE(entries().isEmpty());
    // The command runs as a process of its own, so its file may show up after the shutdown was
    // asked for.
    EXPECT_TRUE(waitUntil([&] { return QFileInfo::exists(marker); }));

    // Shell syntax is not interpreted: the program named does not exist.
    ts->userSettings().setText(QString::fromLatin1(MacroRuntime::kRestartCommandKey),
                               QStringLiteral("/no/such/program; /usr/bin/touch x"));
    dispatch(QStringLiteral("System Restart"));
    // Gives a wrongly queued shutdown time to arrive. The count must stay at 1, the one from the
    // first command.
    spinFor(30);
    EXPECT_EQ(shutdowns, 1);
    ASSERT_EQ(errors().size(), 1);
    EXPECT_TRUE(errors().first().Comments.contains(QStringLiteral("/no/such/program")));
}

TEST_F(RuntimeTest, TheRunningMacrosWindowHidesOnItsOwnCloseButClosesByCode) {
    addWaiter(QStringLiteral("Night"));
    dispatch(QStringLiteral("Night"));
    ThreadsForm* form = rt->threadsForm();
    EXPECT_EQ(form->parentWidget(), nullptr) << "no owner window";
    form->show();
    ASSERT_TRUE(waitUntil([&] { return form->isVisible(); }));
    // The native window exists only once the form has been shown, and the close below goes through
    // it.
    ASSERT_NE(form->windowHandle(), nullptr);

    // The close box: the window system's own close, refused and hidden.
    form->windowHandle()->close();
    EXPECT_FALSE(form->isVisible());
    EXPECT_EQ(rt->threadsForm(), form) << "the same window with its rows";
    EXPECT_EQ(form->ThreadLabel(1)->text(), QStringLiteral("Night"));
    EXPECT_FALSE(rt->M(1)->cancelRequested()) << "hiding the window asks nothing";

    // A close by code (the shutdown) goes ahead.
    form->show();
    ASSERT_TRUE(waitUntil([&] { return form->isVisible(); }));
    // close() returns true when the widget accepted it, so this tells a real close from the
    // refused one above, though the window is out of sight after both.
    EXPECT_TRUE(form->close());
    EXPECT_FALSE(form->isVisible());

    rt->CancelAllMacros(QStringLiteral("All"));
    ASSERT_TRUE(waitIdle());
}

TEST_F(RuntimeTest, DisablingARunningMacroNeitherStopsItNorLetsARequestStopIt) {
    addWaiter(QStringLiteral("Porch"));
    dispatch(QStringLiteral("Porch"));
    ASSERT_NE(rt->M(1), nullptr);

    rt->EnableMacro(QStringLiteral("Porch"), false);
    // Asking for a running name again normally stops the old copy. Here the disabled check comes
    // first and refuses the request, so the old copy must be left alone.
    dispatch(QStringLiteral("Porch"));
    EXPECT_EQ(entries().last().Origin, QStringLiteral("Warning **"));
    EXPECT_EQ(entries().last().Comments, QStringLiteral("Attempted to start but is Disabled !"));
    // A cancel would show its effect only on later turns of the event loop, so the run is given
    // time before it is checked.
    spinFor(30);
    ASSERT_NE(rt->M(1), nullptr);
    EXPECT_FALSE(rt->M(1)->cancelRequested());
    EXPECT_EQ(rt->busySlotCount(), 1);
    EXPECT_EQ(rt->ThreadLabel(1), QStringLiteral("Porch"));

    rt->CancelAllMacros(QStringLiteral("All"));
    ASSERT_TRUE(waitIdle());
}
