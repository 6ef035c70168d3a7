#include "DrawingProcesses.h"
#include "HostileDrawings.h"
#include "PlanFixture.h"

#include "core/Packet.h"
#include "core/PacketBuilders.h"
#include "planview/PlanViewTreeToolBoxForm.h"
#include "support/PeakMemory.h"

#include <QElapsedTimer>
#include <QLabel>
#include <QRegularExpression>
#include <csignal>

namespace {

using picturedraw::kDrawSeconds;

// How long a drawing may take before it is refused, with room for a loaded
// machine to notice and report it.
constexpr int kRefusedWithinMs = (kDrawSeconds + 20) * 1000;
// The most the station's own memory may grow while a drawing runs elsewhere.
constexpr qint64 kStationGrowthBytes = 150LL << 20;

// Why a drawing was cut short, and, for an icon that pauses, when it is asked again.
const QRegularExpression kLimitReason(QStringLiteral(
    "\\((drawing took longer than|drawing needed more than) [^)]*\\)(; asked again [^()]*)?$"));

bool processRuns(qint64 pid) {
    return pid > 0 && ::kill(pid_t(pid), 0) == 0;
}

struct Shape {
    const char* name;
    QByteArray (*bytes)();
};

const Shape kShapes[] = {
    {"endless dashes", hostile::endlessDashes},
    {"endless fill", hostile::endlessFill},
    {"empty groups", [] { return hostile::manyElements("<g/>"); }},
    {"empty texts", [] { return hostile::manyElements("<text/>"); }},
    {"empty uses", [] { return hostile::manyElements("<use/>"); }},
    {"rectangles", [] { return hostile::manyElements("<rect width='1' height='1'/>"); }},
};

} // namespace

// A plan picture whose drawing takes endless work or gigabytes, each one
// under every byte bound: the view is shown at once with its indicators (the
// showing returns with the picture still being drawn), the picture is
// refused with the limit it went past while the station's own memory stays
// where it was, and the next view's picture is drawn by a drawing process
// started anew.
class HostilePictureTest : public PlanViewTest, public ::testing::WithParamInterface<Shape> {};

TEST_P(HostilePictureTest, IsRefusedWithinItsLimitsAndTheNextViewIsShown) {
    const hostile::HangGuard guard(kDrawSeconds + 90, GetParam().name);
    const QByteArray bytes = GetParam().bytes();
    ASSERT_LT(bytes.size(), 256 << 10);
    const QString path = data.writeBytes(QStringLiteral("hostile.svgz"), bytes);
    data.addIndicator(data.addPicture(QStringLiteral("hostile.svgz")), 1, 0.5, 0.5, 0);
    const qint64 view = data.addView(QStringLiteral("Hostile"), QStringLiteral("hostile.svgz"), 0, 1, 0, 1);
    data.writePicture(QStringLiteral("next.png"));
    const qint64 next = data.addView(QStringLiteral("Next"), QStringLiteral("next.png"), 0, 1, 0, 1);
    PlanViewForm* f = form();
    ASSERT_TRUE(resetPeakResident());
    const qint64 before = peakResident();

    QElapsedTimer clock;
    clock.start();
    f->showView(qint32(view));
    EXPECT_EQ(f->indicatorIndexes(), QList<int>{1});
    EXPECT_EQ(f->pictureKey(), QStringLiteral("hostile.svgz"));
    EXPECT_TRUE(f->pictureDrawing());
    ASSERT_TRUE(waitUntil([&] { return !f->pictureDrawing(); }, kRefusedWithinMs))
        << "still drawing after " << clock.elapsed() << " ms";
    EXPECT_LT(peakResident() - before, kStationGrowthBytes);
    EXPECT_TRUE(f->CADImage()->picture().isNull());
    const QStringList lines = ts->debugLog().lines().filter(QStringLiteral("Plan view picture not loaded: "));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.front().contains(path)) << lines.front().toStdString();
    EXPECT_TRUE(kLimitReason.match(lines.front()).hasMatch()) << lines.front().toStdString();
    EXPECT_EQ(plan->pictureDrawer().processId(), 0);

    showDrawn(next);
    EXPECT_FALSE(f->CADImage()->picture().isNull());
    EXPECT_EQ(plan->pictureDrawer().processesStarted(), 2);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, HostilePictureTest, ::testing::ValuesIn(kShapes),
    [](const ::testing::TestParamInfo<Shape>& info) {
        return QString::fromLatin1(info.param.name).remove(QLatin1Char(' ')).toStdString();
    });

// A new view, a closed window and the station's end each end a drawing
// process that is still at work on a picture no longer wanted; the next
// picture comes at once, not after a time limit. The station's own time for
// a picture is set far beyond the test, and the drawing process ends itself
// only once a drawing has taken its processor time, which takes at least as
// long by the clock: a process that has ended, and a next picture that has
// come, sooner than that since the drawing was asked for owe nothing to a
// time limit, however slow the machine.
TEST_F(PlanViewTest, ADrawingNoLongerWantedEndsItsProcess) {
    const hostile::HangGuard guard(120, "a drawing no longer wanted");
    constexpr int kOwnEndMs = picturedraw::drawSecondsOf(planpicture::Kind::Picture) * 1000;
    data.writeBytes(QStringLiteral("hostile.svgz"), hostile::endlessFill());
    const qint64 view = data.addView(QStringLiteral("Hostile"), QStringLiteral("hostile.svgz"), 0, 1, 0, 1);
    data.writePicture(QStringLiteral("next.png"));
    const qint64 next = data.addView(QStringLiteral("Next"), QStringLiteral("next.png"), 0, 1, 0, 1);
    enum class End { NewView, WindowClosed, StationEnds };
    for (const End end : {End::NewView, End::WindowClosed, End::StationEnds}) {
        SCOPED_TRACE(int(end));
        plan->pictureDrawer().setTimeLimitMs(planpicture::Kind::Picture, 100 * kOwnEndMs);
        QElapsedTimer asked;
        asked.start();
        form()->showView(qint32(view));
        // At work on the drawing itself, its time running.
        ASSERT_TRUE(waitUntil([&] { return plan->pictureDrawer().drawingsUnderWay() == 1; }, 30000));
        const qint64 pid = plan->pictureDrawer().processId();
        ASSERT_TRUE(processRuns(pid));
        switch (end) {
        case End::NewView:
            form()->showView(qint32(next));
            break;
        case End::WindowClosed:
            form()->close();
            break;
        case End::StationEnds:
            plan.reset();
            break;
        }
        EXPECT_TRUE(waitUntil([&] { return !processRuns(pid); }, 30000));
        EXPECT_LT(asked.elapsed(), kOwnEndMs) << "the process ended by itself";
        if (end == End::NewView) {
            ASSERT_TRUE(drawingsDone(30000));
            EXPECT_FALSE(form()->CADImage()->picture().isNull());
            EXPECT_LT(asked.elapsed(), kOwnEndMs) << "the next picture waited for the drawing's end";
        } else if (end == End::WindowClosed) {
            ASSERT_TRUE(planWindowGone());
        }
    }
    EXPECT_EQ(debugLinesWith(QStringLiteral("Plan view picture not loaded")), 0);
}

namespace {

// An icon that draws without end, as the icon of a colour rule.
class HostileIconTest : public PlanOnNodeTest {
protected:
    void SetUp() override {
        PlanOnNodeTest::SetUp();
        if (HasFatalFailure())
            return;
        icon = data.writeBytes(QStringLiteral("dashes.svgz"), hostile::endlessDashes());
        data.addIndicator(picture, 1, 0.1, 0.1, 5);
        data.addIndicator(picture, 2, 0.5, 0.5, 7);
        const qint64 five = data.addHeader(picture, 5, 0x00FF00);
        data.addRule(five, 3, 0xFF0000, icon);
        const qint64 seven = data.addHeader(picture, 7, 0x808080);
        data.addRule(seven, 2, 0x00FFFF);
        ASSERT_TRUE(TableLoaders::GetIndicatorChanges(ts.station()));
        view = data.addView(QStringLiteral("Ground"), QStringLiteral("ground.png"), 0, 1, 0, 1);
    }
    // A device's report that `area` is in `preset`.
    void report(int area, int preset) {
        ASSERT_TRUE(node.send(packet::make(0x1C, quint8(area), quint8(preset - 1), 0x62, 0, 0, 0xFF)));
    }

    QString icon;
    qint64 view = 0;
};

} // namespace

// The station recolours its indicators on every report at once: the one
// whose icon is being drawn shows its rule's colour meanwhile, and another
// area's report is followed while the icon is still being drawn (the icon's
// two tries take their times, seconds in all; a report takes a turn of the
// loop). The icon is refused within its limits, with one trace, and the
// colour stays.
TEST_F(HostileIconTest, AnIconThatDrawsWithoutEndLeavesItsColourAndHoldsNothingUp) {
    const hostile::HangGuard guard(kDrawSeconds + 90, "an icon drawn without end");
    QString error;
    ASSERT_TRUE(plan->PlanViewNavigate(qint32(view), &error)) << error.toStdString();
    PlanViewForm* f = form();
    ASSERT_TRUE(drawingsDone());
    ASSERT_FALSE(f->CADImage()->picture().isNull());

    report(5, 3);
    ASSERT_TRUE(waitUntil([&] { return f->IndicatorShape(1)->fillColour() == 0xFF0000; }, 30000));
    EXPECT_TRUE(f->IndicatorShape(1)->isVisible());
    EXPECT_FALSE(f->Indicator(1)->hasIcon());
    ASSERT_EQ(f->iconsDrawing(), 1);

    report(7, 2);
    ASSERT_TRUE(waitUntil([&] { return f->IndicatorShape(2)->fillColour() == 0x00FFFF; }, 30000));
    EXPECT_EQ(f->iconsDrawing(), 1) << "the icon was no longer being drawn: nothing was shown beside it";

    ASSERT_TRUE(waitUntil([&] { return f->iconsDrawing() == 0; }, kRefusedWithinMs));
    const QStringList lines =
        ts->debugLog().lines().filter(QStringLiteral("Plan view icon not loaded, its colour is shown: "));
    ASSERT_EQ(lines.size(), 1);
    EXPECT_TRUE(lines.front().contains(icon));
    EXPECT_TRUE(kLimitReason.match(lines.front()).hasMatch()) << lines.front().toStdString();
    EXPECT_FALSE(f->Indicator(1)->hasIcon());
    EXPECT_TRUE(f->IndicatorShape(1)->isVisible());
    EXPECT_EQ(f->IndicatorShape(1)->fillColour(), 0xFF0000);

    // Shown again: refused for its memory, the file is only looked at; for
    // its time, which a share holding its reads takes too, it is tried
    // again. The same refusal is not said twice, and the colour stays.
    report(5, 1);
    ASSERT_TRUE(waitUntil([&] { return ts->tables().AreaPreset[5] == 1; }));
    report(5, 3);
    ASSERT_TRUE(waitUntil([&] { return ts->tables().AreaPreset[5] == 3; }));
    ASSERT_TRUE(waitUntil([&] { return f->iconsDrawing() == 0; }, kRefusedWithinMs));
    QStringList said = ts->debugLog().lines().filter(QStringLiteral("Plan view icon not loaded"));
    EXPECT_EQ(said.removeDuplicates(), 0) << said.join(QLatin1Char('\n')).toStdString();
    EXPECT_FALSE(f->Indicator(1)->hasIcon());
    EXPECT_TRUE(f->IndicatorShape(1)->isVisible());
    EXPECT_EQ(f->IndicatorShape(1)->fillColour(), 0xFF0000);
}

// While a macro's plan-view step has a picture drawn without end, the
// station goes on: an event's macro, started by a report, reaches the PC
// node while that very drawing is still under way. (The station's own time
// for a picture is set beyond the test: the drawing lasts until it has
// taken its processor time, many turns of the loop on any machine.)
TEST_F(PlanOnNodeTest, EventsRunOnTimeWhileAMacrosPictureIsDrawn) {
    const hostile::HangGuard guard(kDrawSeconds + 90, "events while a picture is drawn");
    data.writeBytes(QStringLiteral("hostile.svgz"), hostile::endlessFill());
    const qint64 view = data.addView(QStringLiteral("Hostile"), QStringLiteral("hostile.svgz"), 0, 1, 0, 1);
    const QByteArray evening = packet::make(0x1C, 9, 0x01, 0x20, 0, 0, 0xFF);
    auto addMacro = [&](const QString& name, const QString& column, const QVariant& value) {
        const qint64 macro = insertBound(
            data.db(), QStringLiteral("INSERT INTO Macros (Macro, Enabled, MacroFolder_ID) VALUES (?, 1, 0)"),
            {name});
        execBound(data.db(),
                  QStringLiteral("INSERT INTO MacrosDetails (Macro_ID, %1) VALUES (?, ?)").arg(column),
                  {macro, value});
        return macro;
    };
    addMacro(QStringLiteral("Show the plan"), QStringLiteral("TreeView_ID"), view);
    const qint64 dynalite = insertBound(
        data.db(),
        QStringLiteral("INSERT INTO Dynalite (Area, Preset, Fade, DynaliteRS232) VALUES (9, 2, 1, ?)"),
        {evening});
    const qint64 macro = addMacro(QStringLiteral("Evening"), QStringLiteral("Dynalite_ID"), dynalite);
    execBound(data.db(),
              QStringLiteral("INSERT INTO Events (EventName, Area, Preset, Macro_ID) VALUES (?, 5, 1, ?)"),
              {QStringLiteral("Evening comes"), macro});
    ASSERT_TRUE(TableLoaders::GetAreaPresetEvents(ts.station()));
    PictureDrawer& drawer = plan->pictureDrawer();
    drawer.setTimeLimitMs(planpicture::Kind::Picture, 100 * kDrawSeconds * 1000);

    services->runtime().RunMacro(QStringLiteral("Show the plan"));
    // At work on the drawing itself, its time running.
    ASSERT_TRUE(waitUntil(
        [&] { return plan->hasPlanViewForm() && form()->pictureDrawing() && drawer.drawingsUnderWay() == 1; },
        30000));
    const qint64 pid = drawer.processId();
    ASSERT_NE(pid, 0);

    node.clearReceived();
    ASSERT_TRUE(node.send(*packet::BuildPresetPacket(5, 1, 1))); // area 5 goes to preset 1
    ASSERT_TRUE(waitUntil([&] { return node.countOf(evening) >= 1; }, 30000));
    EXPECT_TRUE(form()->pictureDrawing());
    EXPECT_EQ(drawer.drawingsUnderWay(), 1);
    EXPECT_EQ(drawer.processId(), pid);
}

// Without its drawing program the station shows its views and says why
// their pictures are missing.
TEST_F(PlanViewTest, WithoutTheDrawingProgramPicturesAreRefusedWithTheReason) {
    plan->pictureDrawer().setProgram(ts.path(QStringLiteral("no such program")));
    data.writePicture(QStringLiteral("ground.png"));
    data.addIndicator(data.addPicture(QStringLiteral("ground.png")), 1, 0.5, 0.5, 0);
    showDrawn(data.addView(QStringLiteral("Ground"), QStringLiteral("ground.png"), 0, 1, 0, 1));
    EXPECT_TRUE(form()->CADImage()->picture().isNull());
    EXPECT_EQ(form()->indicatorIndexes(), QList<int>{1});
    EXPECT_EQ(debugLinesWith(QStringLiteral("(the drawing program is missing: ") +
                             ts.path(QStringLiteral("no such program")) + QLatin1Char(')')),
              1);
}

namespace {

// A view of `areas` indicators, indicator and area n alike, each area in
// preset 1, whose rule shows the icon `iconOf(n)` over the colour 0x00FF00.
qint64 viewOfIcons(PlanData& data, TempStation& ts, const QString& picture, int areas,
                   const std::function<QString(int)>& iconOf) {
    data.writePicture(picture);
    const qint64 wmf = data.addPicture(picture);
    for (int n = 1; n <= areas; ++n) {
        data.addIndicator(wmf, n, (n % 20) / 20.0, (n / 20) / 14.0, n);
        data.addRule(data.addHeader(wmf, n, 0x0000FF), 1, 0x00FF00, iconOf(n));
        ts->tables().AreaPreset[n] = 1;
    }
    return data.addView(picture, picture, 0, 1, 0, 1);
}

// An SVG drawing of a plain rectangle, `side` pixels square, of a colour of its own.
QString squareIcon(PlanData& data, const QString& name, int side, int n) {
    return data.writeBytes(name, QStringLiteral("<svg xmlns='http://www.w3.org/2000/svg' width='%1' "
                                                "height='%1'><rect width='%1' height='%1' fill='#%2'/></svg>")
                                     .arg(side)
                                     .arg(n * 0x10101 % 0xFFFFFF, 6, 16, QLatin1Char('0'))
                                     .toUtf8());
}

} // namespace

// A view whose 250 indicators each show a large icon of their own: as many
// as the icon budget holds are shown and the others show their rule's
// colour, with one trace that says how many and why; the station's memory
// grows by the budget, not by the icons. Small icons are all shown. The
// drawing process refuses none.
TEST_F(PlanViewTest, IconsPastTheBudgetShowTheirColourAndTheStationKeepsWithinIt) {
    const hostile::HangGuard guard(240, "250 icons");
    // However busy the machine, these icons are drawn: the budget is the point here.
    plan->pictureDrawer().setTimeLimitMs(planpicture::Kind::Icon, 20000);
    // The trace keeps its lines a minute; these are counted as they come.
    QStringList pastBudget;
    QStringList refused;
    QObject::connect(&ts->debugLog(), &DebugLog::lineAdded, [&](const QString& line) {
        if (line.startsWith(QStringLiteral("Plan view icons not kept, their colour is shown: ")))
            pastBudget << line;
        if (line.startsWith(QStringLiteral("Plan view icon not loaded")))
            refused << line;
    });
    constexpr int kAreas = 250;
    // The budget, the icons being taken in, what the sanitizer keeps of freed
    // memory before it gives it back (256 MB) and an eighth of both for its
    // own bookkeeping, with room. Without a budget the icons alone take 1 GB.
    constexpr qint64 kKept = qint64(planpicture::kIconMemoryMB) + 256;
    constexpr qint64 kGrowth = (kKept + kKept / 8 + 16 * 3 + 150) << 20;
    struct Case {
        int side;
        int shown;
    };
    // Icons of 4 MB: a quarter of the largest there may be, and 250 of them
    // eight times the budget.
    const Case cases[] = {{1024, planpicture::kIconMemoryMB / 4}, {64, kAreas}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.side);
        const QString prefix = QStringLiteral("icon%1-").arg(c.side);
        const qint64 view = viewOfIcons(data, ts, prefix + QStringLiteral("plan.png"), kAreas, [&](int n) {
            return squareIcon(data, prefix + QString::number(n) + QStringLiteral(".svg"), c.side, n);
        });
        ASSERT_TRUE(resetPeakResident());
        const qint64 before = peakResident();
        PlanViewForm* f = form();
        auto done = [&] {
            // Past the bound the wait ends at once: no need to climb further.
            return waitUntil(
                [&] {
                    return peakResident() - before > kGrowth ||
                           (!f->placingIndicators() && !f->pictureDrawing() && f->iconsDrawing() == 0 &&
                            plan->pictureDrawer().pending() == 0);
                },
                180000);
        };
        f->showView(qint32(view));
        ASSERT_TRUE(done());
        spinFor(100); // what did not fit is said once the drawings are done
        EXPECT_LT(peakResident() - before, kGrowth)
            << "grew by " << ((peakResident() - before) >> 20) << " MB";
        int shown = 0;
        for (int n = 1; n <= kAreas; ++n) {
            if (f->Indicator(n)->hasIcon()) {
                ++shown;
                EXPECT_EQ(f->Indicator(n)->icon().size(), QSize(c.side, c.side));
                EXPECT_FALSE(f->IndicatorShape(n)->isVisible());
            } else {
                EXPECT_TRUE(f->IndicatorShape(n)->isVisible()) << n;
                EXPECT_EQ(f->IndicatorShape(n)->fillColour(), 0x00FF00) << n;
            }
        }
        EXPECT_EQ(shown, c.shown);
        if (c.shown < kAreas) {
            ASSERT_EQ(pastBudget.size(), 1);
            EXPECT_TRUE(pastBudget.front().contains(QStringLiteral(": %1 icons;").arg(kAreas - c.shown)))
                << pastBudget.front().toStdString();
            // Every area recoloured: the icons that found no room are not
            // drawn again while there is none (the drawing process only
            // looks whether their files have changed), and nothing more is said.
            f->CheckAreaPresetArray();
            ASSERT_TRUE(done());
            spinFor(100);
            EXPECT_EQ(pastBudget.size(), 1);
            int shownAgain = 0;
            for (int n = 1; n <= kAreas; ++n)
                shownAgain += f->Indicator(n)->hasIcon() ? 1 : 0;
            EXPECT_EQ(shownAgain, c.shown);
        }
        EXPECT_EQ(refused, QStringList());
    }
    EXPECT_EQ(pastBudget.size(), 1);
}

// A view whose areas report their presets one at a time, each showing a large
// icon of its own, more than the budget holds: the trace says once for the
// view that icons are not kept, not once for each that comes.
TEST_F(PlanViewTest, IconsPastTheBudgetAreSaidOncePerView) {
    const hostile::HangGuard guard(120, "icons coming one at a time");
    // However busy the machine, these icons are drawn: the trace is the point here.
    plan->pictureDrawer().setTimeLimitMs(planpicture::Kind::Icon, 20000);
    constexpr int kSide = 2048; // 16 MB each: eight fill the budget
    constexpr int kAreas = int((qint64(planpicture::kIconMemoryMB) << 20) / (qint64(kSide) * kSide * 4)) + 3;
    const qint64 view = viewOfIcons(data, ts, QStringLiteral("ground.png"), kAreas, [&](int n) {
        return data.writePicture(QStringLiteral("large%1.png").arg(n), kSide, kSide);
    });
    QStringList said;
    QObject::connect(&ts->debugLog(), &DebugLog::lineAdded, [&](const QString& line) {
        if (line.startsWith(QStringLiteral("Plan view icons not kept")))
            said << line;
    });
    for (int n = 1; n <= kAreas; ++n)
        ts->tables().AreaPreset[n] = 0; // not reported yet
    PlanViewForm* f = form();
    f->showView(qint32(view));
    ASSERT_TRUE(drawingsDone());
    for (int n = 1; n <= kAreas; ++n) {
        ts->tables().AreaPreset[n] = 1;
        f->IndicatorChange(n, 1);
        ASSERT_TRUE(drawingsDone());
        spinFor(20); // what did not fit is said once the drawings are done
    }
    int shown = 0;
    for (int n = 1; n <= kAreas; ++n)
        shown += f->Indicator(n)->hasIcon() ? 1 : 0;
    EXPECT_EQ(shown, kAreas - 3);
    ASSERT_EQ(said.size(), 1) << said.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(said.front().contains(QStringLiteral(": 1 icons;"))) << said.front().toStdString();
}

// Twenty icons that draw without end beside a good one, asked last: the good
// icon shows once the others have had their first tries, each ended after an
// icon's time, before any is tried a second time (none has been refused
// yet). The next view's picture comes at once: the view left takes its
// icons out of the queue, and the picture is all that is asked. Never more
// drawing processes run than the station may have, and those ended are let
// go of.
TEST_F(PlanViewTest, TwentyEndlessIconsHoldUpAGoodOneOnlyByTheirTurns) {
    const hostile::HangGuard guard(180, "twenty endless icons");
    constexpr int kEndless = 20;
    const QString good = data.writePicture(QStringLiteral("lamp.png"), 32, 32);
    const qint64 view = viewOfIcons(data, ts, QStringLiteral("ground.png"), kEndless + 1, [&](int n) {
        return n > kEndless
                   ? good
                   : data.writeBytes(QStringLiteral("dashes%1.svgz").arg(n), hostile::endlessDashes());
    });
    data.writePicture(QStringLiteral("next.png"));
    const qint64 next = data.addView(QStringLiteral("Next"), QStringLiteral("next.png"), 0, 1, 0, 1);
    PlanViewForm* f = form();
    PictureDrawer& drawer = plan->pictureDrawer();
    // A first try five times the usual, for the good icon on a busy machine
    // (one that ran out there would wait for the endless ones' second tries,
    // as it should, and the turns would not show), and still short enough
    // that the endless ones end by their time, well before their address
    // space.
    drawer.setTimeLimitMs(planpicture::Kind::Icon, 5 * picturedraw::kIconDrawMs);
    int most = 0;
    auto count = [&] { most = std::max({most, drawingChildren().count, drawer.processes()}); };

    f->showView(qint32(view));
    ASSERT_TRUE(waitUntil(
        [&] {
            count();
            return f->Indicator(kEndless + 1)->hasIcon();
        },
        120000));
    EXPECT_EQ(debugLinesWith(QStringLiteral("Plan view icon not loaded")), 0);
    EXPECT_TRUE(f->IndicatorShape(1)->isVisible()); // the endless ones show their colour
    EXPECT_EQ(f->IndicatorShape(1)->fillColour(), 0x00FF00);

    f->showView(qint32(next));
    EXPECT_EQ(drawer.pending(), 1);
    ASSERT_TRUE(waitUntil(
        [&] {
            count();
            return !f->pictureDrawing();
        },
        30000));
    EXPECT_FALSE(f->CADImage()->picture().isNull());
    EXPECT_LE(most, picturedraw::kDrawingProcesses);
    EXPECT_TRUE(waitUntil([&] { return drawingChildren().zombies == 0; }, 30000));
}

// A picture that cannot be drawn says why in the view, in one line where the
// picture would be; the indicators stay where they are. While it is being
// drawn the view says "Loading...", and another view's picture takes the
// line away.
TEST_F(PlanViewTest, ARefusedPictureShowsItsReasonInTheView) {
    const hostile::HangGuard guard(120, "a refused picture");
    const int usualLimitMs = plan->pictureDrawer().timeLimitMs(planpicture::Kind::Picture);
    data.writeBytes(QStringLiteral("hostile.svgz"), hostile::endlessFill());
    data.addIndicator(data.addPicture(QStringLiteral("hostile.svgz")), 1, 0.5, 0.5, 0);
    const qint64 endless =
        data.addView(QStringLiteral("Endless"), QStringLiteral("hostile.svgz"), 0, 1, 0, 1);
    data.writeBytes(QStringLiteral("broken.png"), "not a picture");
    const qint64 broken = data.addView(QStringLiteral("Broken"), QStringLiteral("broken.png"), 0, 1, 0, 1);
    const qint64 outside = data.addView(QStringLiteral("Outside"), QStringLiteral("../plan.png"), 0, 1, 0, 1);
    data.writePicture(QStringLiteral("good.png"));
    const qint64 good = data.addView(QStringLiteral("Good"), QStringLiteral("good.png"), 0, 1, 0, 1);
    PlanViewForm* f = form();
    f->show();
    // Opened, the window shows its view tree, which opens the first view.
    ASSERT_TRUE(waitUntil([&] { return plan->hasTreeToolBox() && plan->treeToolBox()->isVisible(); }));
    auto* line = f->findChild<QLabel*>(QStringLiteral("RefusedPictureLabel"));
    auto* loading = f->findChild<QLabel*>(QStringLiteral("LoadingLabel"));
    ASSERT_NE(line, nullptr);
    ASSERT_NE(loading, nullptr);

    // The pictures' process is started with the usual time, so that the short
    // time below is the drawing's alone, however slow a start is on this
    // machine. (The window opens on the first view, the endless one: showing
    // another drops that drawing and ends the pictures' process, and the
    // good picture is drawn by another. Once no process is ending, the next
    // picture is the pictures' own.)
    PictureDrawer& drawer = plan->pictureDrawer();
    auto idle = [&] { return drawer.pending() == 0 && drawer.processes() == drawer.processIds().size(); };
    showDrawn(good);
    EXPECT_FALSE(line->isVisible());
    ASSERT_TRUE(waitUntil(idle));
    showDrawn(broken);
    EXPECT_TRUE(line->isVisible());
    ASSERT_TRUE(waitUntil(idle));
    ASSERT_NE(drawer.processId(), 0);
    drawer.setTimeLimitMs(planpicture::Kind::Picture, 1500);
    f->showView(qint32(endless));
    EXPECT_TRUE(loading->isVisible());
    EXPECT_FALSE(line->isVisible());
    const QPointF place = f->Indicator(1)->pos();
    ASSERT_TRUE(waitUntil([&] { return !f->pictureDrawing(); }, 30000));
    EXPECT_FALSE(loading->isVisible());
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(line->text(),
              QStringLiteral("Picture not shown: drawing took longer than 1.5 s: hostile.svgz"));
    EXPECT_EQ(f->indicatorIndexes(), QList<int>{1});
    EXPECT_TRUE(f->Indicator(1)->isVisible());
    EXPECT_EQ(f->Indicator(1)->pos(), place);
    EXPECT_EQ(debugLinesWith(QStringLiteral("(drawing took longer than 1.5 s)")), 1);

    // The endless drawing ended its process: the next starts with the usual time.
    drawer.setTimeLimitMs(planpicture::Kind::Picture, usualLimitMs);
    showDrawn(good);
    EXPECT_FALSE(line->isVisible());

    showDrawn(broken);
    EXPECT_TRUE(line->isVisible());
    EXPECT_TRUE(line->text().startsWith(QStringLiteral("Picture not shown: "))) << line->text().toStdString();
    EXPECT_GT(line->text().size(), QStringLiteral("Picture not shown: ").size());

    f->showView(qint32(outside));
    EXPECT_TRUE(line->isVisible());
    EXPECT_EQ(line->text(),
              QStringLiteral("Picture not shown: a picture name that is no bare file name: ../plan.png"));
    EXPECT_EQ(line->textFormat(), Qt::PlainText);
}

// The line of a refused picture is one line within the picture frame,
// whatever the reason and the name hold: the reason, then the file's name,
// cut to fit, each keeping a part.
TEST_F(PlanViewTest, ARefusedPicturesLineIsOneLineCutToFit) {
    const QString name =
        QStringLiteral("broken\nplan ") + QString(150, QLatin1Char('x')) + QStringLiteral(".png");
    data.writeBytes(name, "not a picture");
    const qint64 view = data.addView(QStringLiteral("Broken"), name, 0, 1, 0, 1);
    PlanViewForm* f = form();
    f->show();
    showDrawn(view);
    // Fitted to the screen as it opened: the line is read at the frame's last width.
    ASSERT_TRUE(opened());
    auto* line = f->findChild<QLabel*>(QStringLiteral("RefusedPictureLabel"));
    auto* frame = f->findChild<QWidget*>(QStringLiteral("ContainingFrame"));
    ASSERT_NE(line, nullptr);
    ASSERT_NE(frame, nullptr);
    ASSERT_TRUE(line->isVisible());
    if (const char* shot = std::getenv("LUMAROTH_SHOTS"))
        f->grab().save(QDir(QString::fromLocal8Bit(shot)).filePath(QStringLiteral("plan-refused.png")));
    const QString text = line->text();
    EXPECT_FALSE(text.contains(QLatin1Char('\n'))) << text.toStdString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("Picture not shown: "))) << text.toStdString();
    EXPECT_TRUE(text.contains(QStringLiteral(": broken plan"))) << text.toStdString();
    EXPECT_TRUE(text.endsWith(QStringLiteral("xx.png"))) << text.toStdString();
    EXPECT_TRUE(text.contains(QChar(0x2026))) << text.toStdString(); // cut
    EXPECT_LE(line->mapTo(frame, QPoint(line->width(), 0)).x(), frame->width());
    EXPECT_LT(line->height(), 2 * line->fontMetrics().lineSpacing());
}
