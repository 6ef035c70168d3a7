#include "StandInPlanFixture.h"

#include "planview/PictureDrawer.h"
#include "planview/PlanIcons.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <csignal>
#include <gtest/gtest.h>
#include <memory>

namespace {

// The headers of the requests a stand-in drawer was sent from the `from`th
// on: the drawings (not looks whether a file has changed), and the looks.
struct Asked {
    int drawings = 0;
    int looks = 0;
};

Asked askedSince(const QString& standIn, qsizetype from) {
    Asked asked;
    const QList<picturedraw::Request> all = standInRequests(standIn);
    for (qsizetype i = from; i < all.size(); ++i)
        ++(all.at(i).ifChanged != 0 ? asked.looks : asked.drawings);
    return asked;
}

// Icons drawn by a stand-in drawing program (DrawingProcesses.h) whose
// drawings of files named "endless" never finish and of files named "crash"
// end their processes, on a clock the test sets: no try runs out, and no
// pause ends, but as the test moves the clock, however slow the shell.
struct PausingIcons {
    explicit PausingIcons(const QString& program) {
        drawer.setProgram(program);
        clock().freeze();
        QObject::connect(&icons, &PlanIcons::refused,
                         [this](const QString&, const QString& why) { said << why; });
    }
    SteadyClock& clock() { return drawer.reaper().clock(); }
    bool drawn(int timeoutMs = 30000) {
        return waitUntil([&] { return icons.drawing() == 0 && drawer.pending() == 0; }, timeoutMs);
    }
    // The try under way never finishes: once its process has said what the
    // file is, the clock is moved past its time.
    void runOut(int ms) {
        ASSERT_TRUE(waitUntil([&] { return drawer.drawingsUnderWay() == 1; }, 30000));
        clock().advance(ms);
    }
    // A first try that never finishes runs out, and then its second try.
    void runOutBothTries() {
        runOut(picturedraw::kIconDrawMs);
        runOut(picturedraw::kIconSecondTryMs);
    }
    // Moves the clock to the end of a pause of `pauseMs`: a millisecond
    // before it nothing is asked; at it, the icon is tried once, within its
    // first time (run out, for a drawing that never finishes).
    void expectTriedAtPauseEnd(const QString& standIn, qint64 pauseMs, bool endless) {
        const qsizetype before = standInRequests(standIn).size();
        clock().advance(pauseMs - 1);
        EXPECT_EQ(icons.drawing(), 0);
        clock().advance(1);
        EXPECT_EQ(icons.drawing(), 1);
        if (endless)
            runOut(picturedraw::kIconDrawMs);
        ASSERT_TRUE(drawn());
        EXPECT_EQ(askedSince(standIn, before).drawings, 1);
    }

    PictureDrawer drawer;
    PlanIcons icons{drawer};
    QStringList said;
};

} // namespace

// An icon whose drawing never finishes, or whose drawing process dies, is
// tried once and then pauses for 30 s, IconRetryTimer set for its end: each
// showing meanwhile, however many indicators show it, only has the drawing
// process look once whether its file is still as the try found it, and no
// process is ended for it. When its pause is over it is tried again without
// a showing: once, within its first time, never with the longer second try.
TEST(PlanIconPausesTest, AnIconThatNeverFinishesIsTriedOncePerPauseNotAtEachShowing) {
    struct Case {
        const char* name;
        const char* file;
        bool endless;
        int triesEach; // drawings a try takes: one that never finishes is tried once more
        QString why;
        QStringList saidAfterRetry; // every refusal said, each once
    };
    const Case cases[] = {
        {"a drawing that never finishes",
         "lamp-endless.svg",
         true,
         2,
         QStringLiteral("drawing took longer than 4 s"),
         {QStringLiteral("drawing took longer than 4 s"), QStringLiteral("drawing took longer than 0.1 s")}},
        {"a drawing process that dies",
         "lamp-crash.svg",
         false,
         1,
         QStringLiteral("the drawing process ended by signal 11"),
         {QStringLiteral("the drawing process ended by signal 11")}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir standIn;
        ASSERT_TRUE(standIn.isValid());
        PausingIcons p(standInDrawer(standIn.path()));
        const QString file = standIn.filePath(QLatin1String(c.file));
        auto* timer = p.icons.findChild<QTimer*>(QStringLiteral("IconRetryTimer"));
        ASSERT_NE(timer, nullptr);

        EXPECT_FALSE(p.icons.show(1, file).has_value());
        if (c.endless)
            p.runOutBothTries();
        ASSERT_TRUE(p.drawn());
        EXPECT_EQ(p.said, QStringList{c.why});
        EXPECT_EQ(askedSince(standIn.path(), 0).drawings, c.triesEach);

        // Preset changes show it again and again, on two indicators.
        const qsizetype before = standInRequests(standIn.path()).size();
        const int started = p.drawer.processesStarted();
        for (int showing = 1; showing <= 5; ++showing) {
            EXPECT_FALSE(p.icons.show(1, file).has_value());
            EXPECT_FALSE(p.icons.show(2, file).has_value());
            EXPECT_LE(p.icons.drawing(), 1);
            ASSERT_TRUE(p.drawn());
        }
        const Asked meanwhile = askedSince(standIn.path(), before);
        EXPECT_EQ(meanwhile.drawings, 0);
        EXPECT_EQ(meanwhile.looks, 5);
        // Processes started for the looks where none was left; none ended.
        EXPECT_LE(p.drawer.processesStarted(), started + picturedraw::kDrawingProcesses - 1);
        EXPECT_FALSE(p.icons.kept(file).has_value());

        EXPECT_TRUE(timer->isActive());
        EXPECT_EQ(timer->interval(), PlanIcons::kFirstPauseMs);
        p.expectTriedAtPauseEnd(standIn.path(), PlanIcons::kFirstPauseMs, c.endless);
        EXPECT_FALSE(p.icons.kept(file).has_value());
        // Each refusal is said once.
        EXPECT_EQ(p.said, c.saidAfterRetry);
    }
}

// Each pause of an icon refused again and again for what befalls its
// drawing is twice the one before, from 30 s up to 10 min, and the icon is
// tried again when it is over and not a millisecond before; one shown by no
// indicator when its pause ends is tried at its next showing.
TEST(PlanIconPausesTest, EachPauseIsTwiceTheOneBeforeUpToTenMinutes) {
    QTemporaryDir standIn;
    ASSERT_TRUE(standIn.isValid());
    PausingIcons p(standInDrawer(standIn.path()));
    const QString file = standIn.filePath(QStringLiteral("lamp-crash.svg"));
    auto* timer = p.icons.findChild<QTimer*>(QStringLiteral("IconRetryTimer"));
    ASSERT_NE(timer, nullptr);
    p.icons.show(1, file);
    ASSERT_TRUE(p.drawn());
    const int pauses[] = {30000, 60000, 120000, 240000, 480000, 600000, 600000};
    for (const int pauseMs : pauses) {
        SCOPED_TRACE(pauseMs);
        EXPECT_TRUE(timer->isActive());
        EXPECT_EQ(timer->interval(), pauseMs);
        p.expectTriedAtPauseEnd(standIn.path(), pauseMs, false);
    }
    // Not shown when its pause ends: tried at its next showing, and pausing
    // the longest pause again.
    p.icons.forgetAll();
    p.clock().advance(600000);
    EXPECT_EQ(p.icons.drawing(), 0);
    EXPECT_FALSE(timer->isActive());
    const qsizetype before = standInRequests(standIn.path()).size();
    p.icons.show(1, file);
    ASSERT_TRUE(p.drawn());
    EXPECT_EQ(askedSince(standIn.path(), before).drawings, 1);
    EXPECT_EQ(timer->interval(), 600000);
}

// A pause ends without anything else: IconRetryTimer fires on the event
// loop, and the icon shown is asked again, not before its pause is over.
// The one test of the pauses on the machine's own clock.
TEST(PlanIconPausesTest, IconRetryTimerAsksAgainOnTheEventLoop) {
    QTemporaryDir standIn;
    ASSERT_TRUE(standIn.isValid());
    PictureDrawer drawer;
    drawer.setProgram(standInDrawer(standIn.path()));
    // A shell icon may take 2.5 s on a busy machine (StandInPlanFixture.h);
    // twice that, so that no try is cut short there under the sanitizers.
    drawer.setTimeLimitMs(planpicture::Kind::Icon, 5000);
    PlanIcons icons{drawer};
    icons.setPauses(300, 600);
    auto* timer = icons.findChild<QTimer*>(QStringLiteral("IconRetryTimer"));
    ASSERT_NE(timer, nullptr);
    // What is waited for stays once it has come (tries and the timer's
    // firings counted), however busy the machine: a pause of 300 ms is no
    // state to catch. A firing counts when it starts a try (a timer may fire
    // a little early and be set again for the rest of its pause). The times
    // are read on the clock that times the pauses.
    SteadyClock& clock = drawer.reaper().clock();
    QList<qint64> fired;
    QObject::connect(timer, &QTimer::timeout, [&] {
        if (icons.drawing() > 0)
            fired << clock.nowMs();
    });
    // The first pause runs from the clock's reading as the first try is
    // answered: the first reading the icons make once the icon is asked
    // for, however long the machine takes between that reading and saying
    // the refusal.
    bool asked = false;
    qint64 pauseFrom = -1;
    icons.setSteadyClock([&] {
        const qint64 t = clock.nowMs();
        if (asked && pauseFrom < 0)
            pauseFrom = t;
        return t;
    });
    bool refused = false;
    QObject::connect(&icons, &PlanIcons::refused, [&] { refused = true; });
    const QString file = standIn.filePath(QStringLiteral("lamp-crash.svg"));
    auto drawings = [&] { return askedSince(standIn.path(), 0).drawings; };

    icons.show(1, file);
    asked = true;
    ASSERT_TRUE(waitUntil([&] { return refused; }, 30000));
    ASSERT_GE(pauseFrom, 0);
    ASSERT_TRUE(waitUntil([&] { return drawings() >= 2 && !fired.isEmpty(); }, 30000));
    EXPECT_GE(fired.front() - pauseFrom, 300);
    // Each pause starts after the try before it, twice as long: the third
    // try is asked 900 ms at the earliest after the first try was answered.
    ASSERT_TRUE(waitUntil([&] { return drawings() >= 3 && fired.size() >= 2; }, 30000));
    EXPECT_GE(fired.at(1) - pauseFrom, 900);
    icons.forgetAll();
}

// An icon that pauses is drawn as soon as a showing finds its file changed:
// the look asks whether the file is still as the refused try said, not as
// anything drawn before.
TEST(PlanIconPausesTest, AnIconThatPausesIsDrawnOnceItsFileHasChanged) {
    QTemporaryDir held, same, changed;
    ASSERT_TRUE(held.isValid() && same.isValid() && changed.isValid());
    // A share that answers the file's name and holds its reads: the try says
    // what the file is, and never finishes.
    PausingIcons p(standInDrawer(held.path(), 4242, 1000, true));
    const QString file = held.filePath(QStringLiteral("share/lamp.png"));
    p.icons.show(1, file);
    p.runOutBothTries();
    ASSERT_TRUE(p.drawn());
    ASSERT_EQ(p.said.size(), 1);

    // The share answers, the file as it was: a showing looks, and draws nothing.
    ASSERT_TRUE(endIdleDrawingProcesses(p.drawer));
    p.drawer.setProgram(standInDrawer(same.path(), 4242, 1000));
    EXPECT_FALSE(p.icons.show(1, file).has_value());
    ASSERT_TRUE(p.drawn());
    EXPECT_FALSE(p.icons.kept(file).has_value());
    QList<picturedraw::Request> asked = standInRequests(same.path());
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.front().ifChanged, 1u);
    EXPECT_EQ(asked.front().stampBytes, 4242);
    EXPECT_EQ(asked.front().stampModifiedNs, 1000);

    // The file changes: the next showing, still in the pause, draws it.
    ASSERT_TRUE(endIdleDrawingProcesses(p.drawer));
    p.drawer.setProgram(standInDrawer(changed.path(), 5555, 2000));
    EXPECT_FALSE(p.icons.show(1, file).has_value());
    ASSERT_TRUE(p.drawn());
    ASSERT_TRUE(p.icons.kept(file).has_value());
    EXPECT_EQ(p.icons.kept(file)->size(), QSize(1, 1));
    asked = standInRequests(changed.path());
    ASSERT_EQ(asked.size(), 1);
    EXPECT_EQ(asked.front().stampBytes, 4242);
    // Drawn: no pause is left to end.
    EXPECT_FALSE(p.icons.findChild<QTimer*>(QStringLiteral("IconRetryTimer"))->isActive());
}

// A pause ends for its own cause alone. Two shares, of a mount table of the
// test's own: one holds its bound of processes, and an icon on it is refused
// as drawing is stuck there; an icon on the local disk pauses as its drawing
// process dies. A place freed on the other share ends neither pause; a place
// freed on the icon's own share has it asked again at once, while the other
// still pauses.
TEST(PlanIconPausesTest, APauseEndsForItsOwnCauseAlone) {
    QTemporaryDir standIn, shares;
    ASSERT_TRUE(standIn.isValid() && shares.isValid());
    const QString mine = shares.filePath(QStringLiteral("plans"));
    const QString other = shares.filePath(QStringLiteral("media"));
    ASSERT_TRUE(QDir().mkpath(mine) && QDir().mkpath(other));
    QFile table(shares.filePath(QStringLiteral("mountinfo")));
    ASSERT_TRUE(table.open(QIODevice::WriteOnly));
    table.write("22 1 8:1 / / rw - ext4 /dev/sda1 rw\n40 22 0:50 / " + QFile::encodeName(mine) +
                " rw - cifs //nas/plans rw\n41 22 0:51 / " + QFile::encodeName(other) +
                " rw - cifs //nas/media rw\n");
    table.close();
    auto p = std::make_unique<PausingIcons>(standInDrawer(standIn.path()));
    ProcessReaper& reaper = p->drawer.reaper();
    reaper.setMountTable(table.fileName());
    reaper.setEndSignal(SIGTERM);
    QList<QStringList> freed;
    QObject::connect(&reaper, &ProcessReaper::freed, [&](const QStringList& mounts) { freed << mounts; });

    // The shares hold their processes: the icons' own its bound, the other one.
    // By their ids: the reaper deletes each once it has ended.
    QList<qint64> held;
    for (int i = 0; i <= ProcessReaper::kMostLetGoPerMount; ++i) {
        QProcess* process = heldShell();
        ASSERT_NE(process, nullptr);
        const bool onMine = i < ProcessReaper::kMostLetGoPerMount;
        const QString path = QDir(onMine ? mine : other).filePath(QStringLiteral("held%1").arg(i));
        held << process->processId();
        ASSERT_TRUE(reaper.end(process, {path}, QStringLiteral("drawing")));
    }
    ASSERT_TRUE(waitUntil(
        [&] {
            return reaper.letGoOn(mine) == ProcessReaper::kMostLetGoPerMount && reaper.letGoOn(other) == 1;
        },
        ProcessReaper::kEndGraceMs + 20000))
        << reaper.letGo() << " let go, " << reaper.ending() << " ending, " << reaper.letGoOn(mine) << " on "
        << mine.toStdString() << ", " << reaper.letGoOn(other) << " on " << other.toStdString() << ", "
        << reaper.letGoOn(QStringLiteral("/")) << " on /";

    const QString crashing = standIn.filePath(QStringLiteral("lamp-crash.svg"));
    const QString onShare = QDir(mine).filePath(QStringLiteral("lamp.png"));
    p->icons.show(1, crashing);
    p->icons.show(2, onShare);
    ASSERT_TRUE(p->drawn());
    ASSERT_EQ(p->said.size(), 2);
    EXPECT_TRUE(p->said.contains(QStringLiteral("the drawing process ended by signal 11")));
    EXPECT_TRUE(std::any_of(p->said.cbegin(), p->said.cend(), [&](const QString& why) {
        return why.startsWith(QStringLiteral("drawing is stuck: the files on %1 do not answer: %2 processes")
                                  .arg(mine)
                                  .arg(ProcessReaper::kMostLetGoPerMount));
    })) << p->said.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(p->icons.kept(onShare).has_value());
    EXPECT_TRUE(p->icons.refusalTrace(onShare, p->said.last())
                    .endsWith(QStringLiteral("; asked again when %1 has room").arg(mine)))
        << p->icons.refusalTrace(onShare, p->said.last()).toStdString();
    const qsizetype before = standInRequests(standIn.path()).size();

    // The other share answers: a place frees there, and nothing is asked.
    ::kill(pid_t(held.last()), SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return freed.size() == 1; }, 10000));
    EXPECT_EQ(freed.front(), QStringList{other});
    spinFor(200);
    EXPECT_EQ(p->icons.drawing(), 0);
    EXPECT_EQ(standInRequests(standIn.path()).size(), before);

    // A place frees on the icon's own share: it is asked again, and drawn;
    // the icon that pauses for its own drawing is not asked.
    ::kill(pid_t(held.first()), SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return p->icons.kept(onShare).has_value(); }, 30000));
    const Asked asked = askedSince(standIn.path(), before);
    EXPECT_EQ(asked.drawings, 1);
    EXPECT_EQ(asked.looks, 0);
    EXPECT_FALSE(p->icons.kept(crashing).has_value());

    // The drawer ends first, so that it starts nothing more; then every
    // process the shares held ends, and is reaped though nobody waits for it.
    p.reset();
    // (The first and the last have ended already: their ids may be another's now.)
    for (const qint64 pid : held.mid(1, held.size() - 2))
        ::kill(pid_t(pid), SIGKILL);
    EXPECT_TRUE(waitUntil(
        [] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return drawingChildren().count == 0;
        },
        10000));
}

// A colour preset that comes and goes while an icon that never finishes is
// being drawn does not start its drawing over at each showing: the try under
// way is let finish (no second try while nobody shows it), its refusal
// counts, and the icon pauses; later showings only look at its file.
TEST(PlanIconPausesTest, AColourPresetComingAndGoingDoesNotRestartADrawingThatNeverFinishes) {
    QTemporaryDir standIn;
    ASSERT_TRUE(standIn.isValid());
    PausingIcons p(standInDrawer(standIn.path()));
    auto* timer = p.icons.findChild<QTimer*>(QStringLiteral("IconRetryTimer"));
    ASSERT_NE(timer, nullptr);
    const QString endless = standIn.filePath(QStringLiteral("lamp-endless.svg"));
    EXPECT_FALSE(p.icons.show(1, endless).has_value());
    ASSERT_TRUE(waitUntil([&] { return p.drawer.drawingsUnderWay() == 1; }, 30000));
    // The area goes to a colour and back, again and again, while the try runs.
    for (int showing = 0; showing < 4; ++showing) {
        p.icons.show(1, QString());
        spinFor(20);
        p.icons.show(1, endless);
        spinFor(20);
    }
    // Then it was shown in a colour as the try ran out.
    p.icons.show(1, QString());
    p.runOut(picturedraw::kIconDrawMs);
    ASSERT_TRUE(p.drawn());
    p.icons.show(1, endless);
    ASSERT_TRUE(p.drawn());
    const Asked asked = askedSince(standIn.path(), 0);
    EXPECT_EQ(asked.drawings, 1);
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(p.said, QStringList{QStringLiteral("drawing took longer than 0.1 s")});
    // Later showings, in its pause: looks, never a drawing.
    for (int showing = 0; showing < 3; ++showing) {
        p.icons.show(1, QString());
        p.icons.show(1, endless);
        ASSERT_TRUE(p.drawn());
    }
    EXPECT_EQ(askedSince(standIn.path(), 0).drawings, 1);
    EXPECT_LE(p.drawer.processesStarted(), picturedraw::kDrawingProcesses);
}

// An icon that never finishes whose file is replaced again and again: a
// showing in its pause that finds the file changed draws it, once per step
// of the pause however often it is shown or goes to a colour and back, and
// within its first time; the next try comes when the step is over.
TEST(PlanIconPausesTest, AFileReplacedAgainAndAgainIsDrawnAtMostOncePerPauseStep) {
    QTemporaryDir standIn;
    ASSERT_TRUE(standIn.isValid());
    PausingIcons p(standInDrawer(standIn.path(), 4242, 1, false, true));
    const QString endless = standIn.filePath(QStringLiteral("lamp-endless.svg"));
    p.icons.show(1, endless);
    p.runOutBothTries();
    ASSERT_TRUE(p.drawn());
    ASSERT_EQ(askedSince(standIn.path(), 0).drawings, 2);

    qint64 pauseMs = PlanIcons::kFirstPauseMs;
    for (int step = 1; step <= 3; ++step) {
        SCOPED_TRACE(step);
        const qsizetype before = standInRequests(standIn.path()).size();
        const int started = p.drawer.processesStarted();
        qint64 passed = 0;
        // Shown again and again, and between whiles in a colour; the file is
        // another at every look.
        for (int showing = 1; showing <= 6; ++showing) {
            p.icons.show(1, QString());
            p.icons.show(1, endless);
            if (showing == 1) {
                // Its look finds another file, and draws it.
                EXPECT_EQ(p.icons.drawing(), 1);
                p.runOut(picturedraw::kIconDrawMs);
                passed += picturedraw::kIconDrawMs;
            } else {
                EXPECT_EQ(p.icons.drawing(), 0);
            }
            ASSERT_TRUE(p.drawn());
        }
        EXPECT_EQ(standInRequests(standIn.path()).size(), before + 1);
        // One process ended, for the one try.
        EXPECT_LE(p.drawer.processesStarted(), started + 1);
        // The step over, it is tried once more, and pauses twice as long.
        p.clock().advance(pauseMs - passed);
        EXPECT_EQ(p.icons.drawing(), 1);
        p.runOut(picturedraw::kIconDrawMs);
        ASSERT_TRUE(p.drawn());
        EXPECT_EQ(standInRequests(standIn.path()).size(), before + 2);
        pauseMs *= 2;
        EXPECT_EQ(p.icons.findChild<QTimer*>(QStringLiteral("IconRetryTimer"))->interval(), pauseMs);
    }
}

// A kept icon whose file is replaced by one whose drawing never finishes
// pauses like any other: the one drawn before is shown, the trace says it is
// not drawn again (its file was looked at), and showings meanwhile only look
// whether the file is still as the refused try found it.
TEST(PlanIconPausesTest, AKeptIconReplacedByOneThatNeverFinishesPauses) {
    QTemporaryDir standIn, files;
    ASSERT_TRUE(standIn.isValid() && files.isValid());
    PausingIcons p(PictureDrawer::defaultProgram());
    auto* timer = p.icons.findChild<QTimer*>(QStringLiteral("IconRetryTimer"));
    ASSERT_NE(timer, nullptr);
    // Named so that the stand-in drawing program never finishes drawing it.
    const QString icon = files.filePath(QStringLiteral("lamp-endless.png"));
    QImage image(8, 8, QImage::Format_ARGB32);
    image.fill(Qt::blue);
    ASSERT_TRUE(image.save(icon));
    p.icons.show(1, icon);
    ASSERT_TRUE(p.drawn());
    ASSERT_TRUE(p.icons.kept(icon).has_value());

    // Replaced: the stand-in says another file stands there, and never finishes it.
    ASSERT_TRUE(endIdleDrawingProcesses(p.drawer));
    p.drawer.setProgram(standInDrawer(standIn.path(), 5555, 2000));
    p.icons.show(1, QString());
    EXPECT_TRUE(p.icons.show(1, icon).has_value());
    p.runOutBothTries();
    ASSERT_TRUE(p.drawn());
    // Its look found the file changed: the try, and its second try.
    EXPECT_EQ(standInRequests(standIn.path()).size(), 2);
    ASSERT_TRUE(p.icons.kept(icon).has_value());
    EXPECT_EQ(p.icons.kept(icon)->pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_TRUE(timer->isActive());
    ASSERT_FALSE(p.said.isEmpty());
    const QString trace = p.icons.refusalTrace(icon, p.said.last());
    EXPECT_TRUE(trace.startsWith(
        QStringLiteral("Plan view icon not drawn again, the one drawn before is shown: ") + icon))
        << trace.toStdString();
    EXPECT_TRUE(trace.contains(QStringLiteral("; asked again in 30 s"))) << trace.toStdString();

    // Shown again and again in its pause: looks, no drawing.
    const qsizetype before = standInRequests(standIn.path()).size();
    for (int showing = 0; showing < 4; ++showing) {
        p.icons.show(1, QString());
        EXPECT_TRUE(p.icons.show(1, icon).has_value());
        ASSERT_TRUE(p.drawn());
    }
    const Asked meanwhile = askedSince(standIn.path(), before);
    EXPECT_EQ(meanwhile.drawings, 0);
    EXPECT_EQ(meanwhile.looks, 4);
    // Its pause over, it is tried once, within its first time, and the one
    // drawn before is still shown.
    const qsizetype atPauseEnd = standInRequests(standIn.path()).size();
    p.clock().advance(PlanIcons::kFirstPauseMs);
    EXPECT_EQ(p.icons.drawing(), 1);
    p.runOut(picturedraw::kIconDrawMs);
    ASSERT_TRUE(p.drawn());
    EXPECT_EQ(standInRequests(standIn.path()).size(), atPauseEnd + 1);
    EXPECT_EQ(p.icons.kept(icon)->pixelColor(0, 0), QColor(Qt::blue));
    EXPECT_TRUE(timer->isActive());
    EXPECT_EQ(timer->interval(), 2 * PlanIcons::kFirstPauseMs);
}

namespace {

// The plan view with many areas whose icons never get drawn and one whose
// icons are good, drawn by the stand-in drawing program. Forty keep it
// within what a loaded machine does in a test's time; hundreds are the
// benchmark's.
class PlanIconPausesViewTest : public StandInPlanViewTest {};

} // namespace

// A view of 40 icons whose drawing processes die and one good icon: once
// each has been tried, preset changes in all their areas try none of them
// again (each is only looked at, no process ends), their indicators show
// their rules' colours, and a good icon the good area moves to is shown.
TEST_F(PlanIconPausesViewTest, PresetChangesTryNoneOfTheIconsThatNeverGetDrawnAndAGoodOneIsShown) {
    constexpr int kEndless = 40;
    constexpr int kGood = kEndless + 1;
    constexpr int kRounds = 3;
    data.writePicture(QStringLiteral("ground.png"), 800, 600);
    const qint64 wmf = data.addPicture(QStringLiteral("ground.png"));
    for (int area = 1; area <= kGood; ++area) {
        data.addIndicator(wmf, area, ((area - 1) % 20) / 20.0, ((area - 1) / 20) / 13.0, area);
        const qint64 header = data.addHeader(wmf, area, 0x0000FF);
        if (area <= kEndless) {
            const QString icon = standIn.filePath(QStringLiteral("crash%1.png").arg(area));
            data.addRule(header, 1, 0x00FF00, icon);
            data.addRule(header, 2, 0xFFFF00, icon);
        } else {
            for (int preset = 1; preset <= kRounds + 1; ++preset)
                data.addRule(header, preset, 0x00FF00,
                             data.writePicture(QStringLiteral("good%1.png").arg(preset), 8, 8));
        }
        ts->tables().AreaPreset[area] = 1;
    }
    const qint64 view = data.addView(QStringLiteral("Ground"), QStringLiteral("ground.png"), 0, 1, 0, 1);
    PictureDrawer& drawer = plan->pictureDrawer();
    // Time is the test's: no pause ends, and no look is cut short, however
    // slow the shell on a loaded machine.
    ts->reaper().clock().freeze();
    PlanViewForm* f = form();
    f->show();
    f->showView(qint32(view));
    // The window's opening places the view again (its view tree's first
    // load, the re-placing after its fit to the screen), and each placing
    // shows every icon again: the rounds count once all of that is over.
    ASSERT_TRUE(opened(120000));
    ASSERT_TRUE(f->Indicator(kGood)->hasIcon());

    for (int round = 1; round <= kRounds; ++round) {
        SCOPED_TRACE(round);
        const qsizetype before = standInRequests(standIn.path()).size();
        const int started = drawer.processesStarted();
        const int preset = round % 2 + 1;
        for (int area = 1; area <= kEndless; ++area) {
            ts->tables().AreaPreset[area] = qint16(preset);
            f->IndicatorChange(area, preset);
        }
        ts->tables().AreaPreset[kGood] = qint16(round + 1);
        f->IndicatorChange(kGood, round + 1);
        ASSERT_TRUE(drawingsDone(120000));
        EXPECT_TRUE(f->Indicator(kGood)->hasIcon());
        const Asked asked = askedSince(standIn.path(), before);
        EXPECT_EQ(asked.drawings, 1); // the good icon
        EXPECT_EQ(asked.looks, kEndless);
        // Processes for the looks, where none was left; none ended.
        EXPECT_LE(drawer.processesStarted(), started + picturedraw::kDrawingProcesses - 1);
        for (const int area : {1, kEndless / 2, kEndless}) {
            EXPECT_FALSE(f->Indicator(area)->hasIcon()) << area;
            EXPECT_TRUE(f->IndicatorShape(area)->isVisible()) << area;
            EXPECT_EQ(f->IndicatorShape(area)->fillColour(), preset == 1 ? 0x00FF00 : 0xFFFF00) << area;
        }
    }
}
