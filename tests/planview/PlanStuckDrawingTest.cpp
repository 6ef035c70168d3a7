#include "HostileDrawings.h"
#include "StandInPlanFixture.h"

#include "planview/IndicatorSetupForm.h"
#include "planview/PlanIcons.h"
#include "planview/PlanViewTreeToolBoxForm.h"
#include "support/FileReadStandIn.h"
#include "support/StandInPrograms.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>
#include <csignal>

namespace {

// The plan view drawing with a stand-in drawing program that hangs over the
// files named "stuck", as one held by a share that stopped answering would.
// A process held in the kernel cannot be made on demand, and SIGKILL cannot
// be ignored: the drawer is told to end its processes with SIGTERM, which the
// stand-in ignores, and so sees what it sees of a held process: killed, and
// not ended. The test ends the stand-ins itself, as the share would by
// answering at last.
class PlanStuckDrawingTest : public StandInPlanViewTest {
protected:
    void SetUp() override {
        StandInPlanViewTest::SetUp();
        if (HasFatalFailure())
            return;
        plan->pictureDrawer().setEndSignal(SIGTERM);
        // The share is a mount of its own in the station's mount table.
        share = ts.path(QStringLiteral("share"));
        ASSERT_TRUE(QDir().mkpath(share));
        QFile table(standIn.filePath(QStringLiteral("mountinfo")));
        ASSERT_TRUE(table.open(QIODevice::WriteOnly));
        table.write("22 1 8:1 / / rw - ext4 /dev/sda1 rw\n40 22 0:50 / " + QFile::encodeName(share) +
                    " rw - cifs //nas/plans rw\n");
        table.close();
        ts->reaper().setMountTable(table.fileName());
        QObject::connect(&ts->debugLog(), &DebugLog::lineAdded, [this](const QString& line) {
            if (line.startsWith(QStringLiteral("drawing is held on ")))
                stuckLines << line;
            if (line.endsWith(QStringLiteral(" answers again: every process it held has ended")))
                backLines << line;
        });
    }
    void TearDown() override {
        // The drawer ends first, so that it starts nothing more; then the
        // shares answer: every stand-in ends, and is reaped though nobody waits for it.
        plan.reset();
        for (const qint64 pid : drawingChildPids())
            ::kill(pid_t(pid), SIGKILL);
        EXPECT_TRUE(waitUntil(
            [&] {
                QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
                return drawingChildren().count == 0;
            },
            10000));
        // The process objects go once their ends have been told.
        spinFor(50);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        PlanViewTest::TearDown();
    }

    QString share;
    QStringList stuckLines;
    QStringList backLines;
};

} // namespace

// Icons held by a share that stopped answering: each drawing process that
// does not end after its kill is let go of two seconds later, traced once
// with its file and its share, and its place takes a new process at once, so
// a good icon asked after them is shown. Once the share holds its bound of
// such processes, nothing more of it is drawn: its icons show their colour,
// the indicator setup shows no icon of it, and a picture chosen on it by hand
// is refused with a message that says so; pictures and icons of other
// mounts are drawn meanwhile. Once the share answers, its recovery is traced
// once and drawing goes on: what is still shown is drawn without being
// asked for again.
TEST_F(PlanStuckDrawingTest, AShareThatDoesNotAnswerHoldsItsBoundOfProcessesAndOnlyItsOwnFiles) {
    const hostile::HangGuard guard(150, "drawing processes held in the kernel");
    constexpr int kStuck = ProcessReaper::kMostLetGoPerMount + 4;
    constexpr int kGoodArea = 5;
    data.writePicture(QStringLiteral("ground.png"));
    const qint64 wmf = data.addPicture(QStringLiteral("ground.png"));
    // Areas 1 to kStuck + 1, each in preset 1, whose rule shows an icon on the
    // share (good icons, once the share answers); area 5's is local.
    const QString shareIcon = data.writePicture(QStringLiteral("shared.png"), 8, 8);
    for (int area = 1; area <= kStuck + 1; ++area) {
        data.addIndicator(wmf, area, (area % 10) / 10.0, (area / 10) / 4.0, area);
        const QString onShare = QDir(share).filePath(QStringLiteral("stuck%1.png").arg(area));
        ASSERT_TRUE(area == kGoodArea || QFile::copy(shareIcon, onShare));
        const QString icon =
            area == kGoodArea ? data.writePicture(QStringLiteral("lamp.png"), 8, 8) : onShare;
        data.addRule(data.addHeader(wmf, area, 0x0000FF), 1, 0x00FF00, icon);
        ts->tables().AreaPreset[area] = 1;
    }
    const qint64 view = data.addView(QStringLiteral("Ground"), QStringLiteral("ground.png"), 0, 1, 0, 1);
    // The upper floor, on the local disk: a good picture, and an indicator
    // whose rule shows a good icon.
    data.writePicture(QStringLiteral("upper.png"));
    const qint64 upperWmf = data.addPicture(QStringLiteral("upper.png"));
    constexpr int kUpperArea = kStuck + 2;
    data.addIndicator(upperWmf, 1, 0.5, 0.5, kUpperArea);
    data.addRule(data.addHeader(upperWmf, kUpperArea, 0x0000FF), 1, 0x00FF00,
                 data.writePicture(QStringLiteral("upstairs.png"), 8, 8));
    ts->tables().AreaPreset[kUpperArea] = 1;
    const qint64 upper = data.addView(QStringLiteral("Upper"), QStringLiteral("upper.png"), 0, 1, 0, 1);
    PictureDrawer& drawer = plan->pictureDrawer();
    PlanViewForm* f = form();
    f->show();

    QElapsedTimer clock;
    clock.start();
    f->showView(qint32(view));
    // Four icons on the share went first, three at a time: the good one
    // waited for one of them to be let go of.
    ASSERT_TRUE(waitUntil([&] { return f->Indicator(kGoodArea)->hasIcon(); }, 30000));
    EXPECT_GE(clock.elapsed(), ProcessReaper::kEndGraceMs);
    EXPECT_GE(drawer.processesLetGo(), 1);

    ASSERT_TRUE(
        waitUntil([&] { return ts->reaper().letGoOn(share) >= ProcessReaper::kMostLetGoPerMount; }, 90000))
        << drawer.processesLetGo();
    // Nothing more drawn, and no process left within its grace.
    EXPECT_TRUE(waitUntil([&] { return f->iconsDrawing() == 0 && ts->reaper().ending() == 0; }, 20000));
    const int started = drawer.processesStarted();
    const int held = drawer.processesLetGo();
    // Those drawing when the bound was reached are let go of too, and no more.
    EXPECT_LE(held, ProcessReaper::kMostLetGoPerMount + picturedraw::kDrawingProcesses - 1);
    EXPECT_EQ(ts->reaper().letGoOn(share), held);
    spinFor(ProcessReaper::kEndGraceMs + 500);
    EXPECT_EQ(drawer.processesLetGo(), held);
    EXPECT_EQ(drawer.processesStarted(), started);
    EXPECT_FALSE(drawer.stuck());
    // Each let go of once, and said once with its file and its share.
    ASSERT_TRUE(waitUntil([&] { return stuckLines.size() == held; }));
    for (const QString& line : std::as_const(stuckLines)) {
        EXPECT_TRUE(line.startsWith(QStringLiteral("drawing is held on ") + share +
                                    QStringLiteral(": the process reading ") + share +
                                    QStringLiteral("/stuck")))
            << line.toStdString();
    }
    EXPECT_EQ(stuckLines.filter(QStringLiteral("/share/stuck1.png")).size(), 1);
    // The indicators whose icons were not drawn show their colour.
    EXPECT_FALSE(f->Indicator(1)->hasIcon());
    EXPECT_TRUE(f->IndicatorShape(1)->isVisible());
    EXPECT_TRUE(f->Indicator(kGoodArea)->hasIcon());

    // The local upper floor is drawn, picture and icon, while the share holds.
    PlanViewTreeToolBoxForm* tree = plan->treeToolBox();
    ASSERT_TRUE(tree->showViewNode(qint32(upper)));
    ASSERT_TRUE(drawingsDone());
    auto* line = f->findChild<QLabel*>(QStringLiteral("RefusedPictureLabel"));
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(waitUntil([&] { return !f->CADImage()->picture().isNull(); }, 20000));
    EXPECT_FALSE(line->isVisible());
    EXPECT_TRUE(waitUntil([&] { return f->Indicator(1)->hasIcon(); }, 20000));
    // Back on the ground floor, the setup of an indicator whose icon is on
    // the share shows its rule without the icon.
    ASSERT_TRUE(tree->showViewNode(qint32(view)));
    ASSERT_TRUE(drawingsDone());
    f->SelectedIndicator = 1;
    plan->showIndicatorSetupForm();
    QPointer<IndicatorSetupForm> setup = plan->indicatorSetupForm();
    ASSERT_TRUE(setup);
    ASSERT_TRUE(waitUntil([&] { return !setup || setup->iconsDrawing() == 0; }));
    ASSERT_TRUE(setup);
    auto* rules = setup->findChild<QTableWidget*>(QStringLiteral("IndicatorFlexGrid"));
    ASSERT_NE(rules, nullptr);
    ASSERT_EQ(rules->rowCount(), 1);
    EXPECT_FALSE(rules->item(0, 3)->data(Qt::DecorationRole).isValid());
    // A picture chosen by hand on the share is refused, and the operator is told why.
    const QString chosen = QDir(share).filePath(QStringLiteral("chosen.png"));
    QFile::copy(ts.path(QStringLiteral("drawings/upper.png")), chosen);
    tree->choosePictureFile = [&](QWidget*) { return chosen; };
    tree->LoadDifferentPicture_Click();
    ASSERT_TRUE(waitUntil([&] { return !tree->differentPictureDrawing(); }));
    EXPECT_EQ(boxes.texts(),
              QStringList{QStringLiteral("The file chosen.png cannot be shown now: drawing is "
                                         "stuck reading files that do not answer. Try again later.")});

    // The share answers: the processes held reading it end, are reaped, its
    // recovery is traced once, and drawing goes on; those that wait for work
    // go on waiting, and its files no longer hold them up, nor the real
    // program that new processes run. What was refused as the share was held
    // and is still shown (the setup's icon) is drawn without being asked for
    // again; the view shows every icon.
    ASSERT_TRUE(shareAnswers(standIn.path()));
    drawer.setProgram(PictureDrawer::defaultProgram());
    const QList<qint64> waiting = drawer.processIds();
    for (const qint64 pid : drawingChildPids())
        if (!waiting.contains(pid))
            ::kill(pid_t(pid), SIGKILL);
    ASSERT_TRUE(waitUntil([&] { return drawer.processesLetGo() == 0; }, 10000));
    EXPECT_TRUE(waitUntil([&] { return backLines.size() == 1; }));
    EXPECT_EQ(backLines,
              QStringList{share + QStringLiteral(" answers again: every process it held has ended")});
    ASSERT_TRUE(setup);
    EXPECT_TRUE(waitUntil([&] { return rules->item(0, 3)->data(Qt::DecorationRole).isValid(); }, 20000));
    setup->close();
    f->showView(qint32(view));
    EXPECT_TRUE(waitUntil(
        [&] {
            for (int n = 1; n <= kStuck + 1; ++n)
                if (!f->Indicator(n)->hasIcon())
                    return false;
            return true;
        },
        20000));
    EXPECT_FALSE(f->IndicatorShape(1)->isVisible());
    EXPECT_TRUE(waitUntil([&] { return drawingChildren().zombies == 0; }, 5000));
}

// Icons on a share reached through a linked folder of the data folder,
// while the share has no room: seven processes held there and one reading
// it. Each icon waits for room as long as an icon's time, is then said as
// waiting for room on the share (never as slow), shows its colour, and waits
// for its share, not for a timer: a place freed there by the reading's end
// has them drawn without the clock moving.
TEST_F(PlanStuckDrawingTest, IconsThatFindNoRoomOnTheirShareWaitForItAndAreDrawnWhenAPlaceFrees) {
    constexpr int kIcons = 6;
    ProcessReaper& reaper = ts->reaper();
    reaper.clock().freeze();
    PictureDrawer& drawer = plan->pictureDrawer();
    drawer.setProgram(PictureDrawer::defaultProgram());
    drawer.setTimeLimitMs(planpicture::Kind::Icon, picturedraw::kIconDrawMs);
    const QString linked = ts.path(QStringLiteral("media"));
    ASSERT_TRUE(QFile::link(share, linked));
    data.writePicture(QStringLiteral("ground.png"));
    const qint64 wmf = data.addPicture(QStringLiteral("ground.png"));
    const QString lamp = data.writePicture(QStringLiteral("lamp.png"), 8, 8);
    QStringList icons;
    for (int area = 1; area <= kIcons; ++area) {
        ASSERT_TRUE(QFile::copy(lamp, QDir(share).filePath(QStringLiteral("lamp%1.png").arg(area))));
        icons << QDir(linked).filePath(QStringLiteral("lamp%1.png").arg(area));
        data.addIndicator(wmf, area, area / 10.0, 0.5, area);
        data.addRule(data.addHeader(wmf, area, 0x0000FF), 1, 0x00FF00, icons.last());
        ts->tables().AreaPreset[area] = 1;
    }
    const qint64 view = data.addView(QStringLiteral("Ground"), QStringLiteral("ground.png"), 0, 1, 0, 1);
    QStringList lines;
    QObject::connect(&ts->debugLog(), &DebugLog::lineAdded, [&](const QString& line) {
        if (line.startsWith(QStringLiteral("Plan view icon")))
            lines << line;
    });

    QList<qint64> held;
    for (int i = 0; i < ProcessReaper::kMostLetGoPerMount - 1; ++i) {
        QProcess* p = heldShell();
        ASSERT_NE(p, nullptr);
        held << p->processId();
        ASSERT_TRUE(reaper.end(p, {QDir(share).filePath(QStringLiteral("old%1.png").arg(i))},
                               QStringLiteral("drawing")));
    }
    ASSERT_TRUE(waitUntil([&] { return reaper.letGoOn(share) == ProcessReaper::kMostLetGoPerMount - 1; },
                          ProcessReaper::kEndGraceMs + 20000));
    QTemporaryDir readers;
    ASSERT_TRUE(readers.isValid());
    ts->files().setProgram(fileReadStandIn(readers.path()));
    QObject asker;
    const quint64 reading = ts->files().read(QDir(share).filePath(QStringLiteral("slow.wav")), 1024, 60000,
                                             &asker, [](const FileService::Answer&) {});
    ASSERT_TRUE(waitUntil([&] { return fileReadStandInsHeld(readers.path()) == 1; }, 20000));
    ASSERT_EQ(reaper.processesOn(share), ProcessReaper::kMostLetGoPerMount);

    PlanViewForm* f = form();
    f->show();
    f->showView(qint32(view));
    // Those waiting have waited an icon's time whenever the clock moves.
    ASSERT_TRUE(waitUntil(
        [&] {
            if (drawer.waitingForRoom() > 0)
                reaper.clock().advance(picturedraw::kIconDrawMs);
            return lines.size() >= kIcons && f->iconsDrawing() == 0;
        },
        60000))
        << lines.join(QLatin1Char('\n')).toStdString();
    const QString waiting = QStringLiteral("waiting for room on %1: %2 processes wait there")
                                .arg(share)
                                .arg(ProcessReaper::kMostLetGoPerMount);
    for (const QString& icon : std::as_const(icons)) {
        EXPECT_EQ(lines.count(QStringLiteral("Plan view icon not loaded, its colour is shown: ") + icon +
                              " (" + waiting + QStringLiteral("); asked again when ") + share +
                              QStringLiteral(" has room")),
                  1)
            << icon.toStdString() << "\n"
            << lines.join(QLatin1Char('\n')).toStdString();
    }
    EXPECT_EQ(lines.size(), kIcons);
    EXPECT_TRUE(lines.filter(QStringLiteral("took longer than")).isEmpty());
    EXPECT_FALSE(f->Indicator(1)->hasIcon());
    EXPECT_TRUE(f->IndicatorShape(1)->isVisible());
    auto* planIcons = f->findChild<PlanIcons*>();
    ASSERT_NE(planIcons, nullptr);
    EXPECT_FALSE(planIcons->findChild<QTimer*>(QStringLiteral("IconRetryTimer"))->isActive());

    // The reading ends: a place frees on the share, and every icon is drawn.
    ts->files().drop(reading);
    EXPECT_TRUE(waitUntil(
        [&] {
            for (int area = 1; area <= kIcons; ++area)
                if (!f->Indicator(area)->hasIcon())
                    return false;
            return true;
        },
        30000));
    EXPECT_EQ(lines.size(), kIcons);

    // The share answers.
    for (const qint64 pid : std::as_const(held))
        ::kill(pid_t(pid), SIGKILL);
    EXPECT_TRUE(waitUntil([&] { return reaper.letGo() == 0; }, 10000));
}
