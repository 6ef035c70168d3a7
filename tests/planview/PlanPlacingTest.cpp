#include "PlanFixture.h"

#include "core/Packet.h"
#include "netlink/InboxDecoder.h"
#include "planview/IndicatorSetupForm.h"
#include "planview/PlanViewTreeToolBoxForm.h"

#include <QComboBox>
#include <QMouseEvent>
#include <QPointer>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <cstdlib>

// Large views, whose indicators are placed in slices from the plan window's
// timer: the station goes on between two slices, and the windows can be
// closed at any moment of it.
class PlanPlacingTest : public PlanViewTest {
protected:
    static constexpr int kSlice = PlanViewForm::kPlaceSliceCount;
    static constexpr qint64 kDefaultColour = 0xFF0000;
    static constexpr qint64 kRuleColour = 0x00FF00;
    static constexpr qint64 kTemplateColour = 0x0000FF;

    void SetUp() override {
        PlanViewTest::SetUp();
        // The top view, which the view tree shows when it opens, has no picture.
        data.addTreeRow(1, QStringLiteral("Project"), 0, 1);
    }
    // View `id` under the top one, of `count` indicators on a picture of its
    // own, area 1 + i % areas, each area with a default colour and a rule for
    // preset 3; its indicators are medium sized.
    qint64 largeView(qint64 id, const QString& name, int count, int areas = 8) {
        data.writePicture(name + QStringLiteral(".png"));
        EXPECT_TRUE(data.db().transaction()); // one write to the disk, not thousands
        const qint64 pic = data.addPicture(name + QStringLiteral(".png"));
        for (int i = 1; i <= count; ++i)
            data.addIndicator(pic, i, (i % 50) / 50.0, (i / 50) / 50.0, 1 + i % areas);
        for (int area = 1; area <= areas; ++area)
            data.addRule(data.addHeader(pic, area, kDefaultColour), 3, kRuleColour);
        data.addTreeRow(id, name, 1, id, name + QStringLiteral(".png"), 0, 1, 0, 1, 1);
        EXPECT_TRUE(data.db().commit());
        return id;
    }
    // The plan window on the screen, as an operator has it (reports are
    // followed only then), with its view tree open, showing `view`.
    PlanViewForm* showing(qint64 view) {
        PlanViewForm* f = form();
        f->show();
        f->Form_Activate();
        EXPECT_TRUE(placed());
        f->showView(qint32(view));
        return f;
    }
    // The indicators placed so far (a new picture's are made as they are placed).
    static int placedSoFar(PlanViewForm* f) { return int(f->indicatorIndexes().size()); }
    // A report from the network that `area` is in `preset`, decoded as the inbox does.
    void report(int area, int preset) {
        services->decoder().decodeLine(packet::inboxLine(
            packet::RS232HexText(packet::make(0x1C, quint8(area), quint8(preset - 1), 0x62, 0, 0, 0xFF)),
            ts->clock().now(), QStringLiteral("Comms")));
    }
    // Runs `step` at every turn of the event loop until it says it is done.
    void everyTurn(QTimer& timer, std::function<bool()> step) {
        timer.setInterval(0);
        QObject::connect(&timer, &QTimer::timeout, [&timer, step] {
            if (step())
                timer.stop();
        });
        timer.start();
    }
};

// A view of several hundred indicators is placed in slices from the timer.
// A preset report that comes between two slices is shown at once on the
// indicators of its area already placed, and on the others once they are;
// the areas whose preset is not known yet are asked for once all are placed.
TEST_F(PlanPlacingTest, ReportsBetweenTwoSlicesAreShownAndTheWholeViewFollows) {
    constexpr int kCount = 6 * kSlice;
    const qint64 view = largeView(2, QStringLiteral("hall"), kCount);
    ASSERT_TRUE(TableLoaders::GetIndicatorChanges(ts.station()));
    PlanViewForm* f = showing(view);
    // Placed from the timer, the window taking no input meanwhile.
    ASSERT_TRUE(f->placingIndicators());
    EXPECT_LT(placedSoFar(f), kCount);
    EXPECT_FALSE(f->isEnabled());

    int reportedAt = 0;
    QList<int> seen;
    QTimer turns;
    everyTurn(turns, [&] {
        if (!f->placingIndicators())
            return true;
        if (seen.isEmpty() || seen.back() != placedSoFar(f))
            seen << placedSoFar(f);
        if (reportedAt == 0 && placedSoFar(f) > 0) {
            reportedAt = placedSoFar(f);
            report(1, 3);
            EXPECT_EQ(ts->tables().AreaPreset[1], 3);
            int shown = 0;
            for (int n : f->indicatorIndexes()) {
                if (1 + n % 8 != 1)
                    continue;
                EXPECT_EQ(f->IndicatorShape(n)->form(), IndicatorShapeItem::Circle) << n;
                EXPECT_EQ(f->IndicatorShape(n)->fillColour(), kRuleColour) << n;
                ++shown;
            }
            EXPECT_GT(shown, 0);
        }
        return false;
    });
    ASSERT_TRUE(placed());
    EXPECT_GT(reportedAt, 0);
    EXPECT_LT(reportedAt, kCount);
    // Several slices, each placing some and none more than its bound.
    EXPECT_GE(seen.size(), 3);
    for (qsizetype i = 1; i < seen.size(); ++i)
        EXPECT_LE(seen[i] - seen[i - 1], kSlice);
    EXPECT_EQ(placedSoFar(f), kCount);
    EXPECT_TRUE(f->isEnabled());
    EXPECT_EQ(f->viewCaption(), QStringLiteral("hall"));
    for (int n = 1; n <= kCount; ++n) {
        if (1 + n % 8 == 1) {
            EXPECT_EQ(f->IndicatorShape(n)->fillColour(), kRuleColour) << n;
        } else {
            // Not reported yet: as made, and asked for.
            EXPECT_EQ(f->IndicatorShape(n)->fillColour(), kTemplateColour) << n;
        }
        // The view's size applies to every indicator, those placed last too.
        ASSERT_EQ(f->Indicator(n)->size(), QSizeF(300, 300)) << n;
    }
}

// The plan window closed, or deleted by its owner, at the first slice, in the
// middle, before the last and as the placing ends: nothing more is placed for
// it, and a window opened afterwards shows the view whole.
TEST_F(PlanPlacingTest, ThePlanWindowMayGoAtAnySliceOfThePlacing) {
    constexpr int kCount = 5 * kSlice;
    const qint64 view = largeView(2, QStringLiteral("hall"), kCount);
    enum class When { First, Middle, BeforeLast, AsItEnds };
    struct Case {
        When when;
        bool deleted; // by its owner, at once; else closed, and deleted later
        const char* name;
    };
    const Case cases[] = {
        {When::First, false, "closed at the first slice"},
        {When::First, true, "deleted at the first slice"},
        {When::Middle, false, "closed in the middle"},
        {When::Middle, true, "deleted in the middle"},
        {When::BeforeLast, false, "closed before the last slice"},
        {When::BeforeLast, true, "deleted before the last slice"},
        {When::AsItEnds, false, "closed as the placing ends"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PlanViewForm* f = showing(view);
        ASSERT_TRUE(f->placingIndicators());
        QPointer<PlanViewForm> window(f);
        QPointer<PlanViewTreeToolBoxForm> tree(plan->treeToolBox());
        bool gone = false;
        auto go = [&] {
            gone = true;
            if (c.deleted)
                plan.reset(); // the plan view and its windows, as at the station's end
            else
                window->close();
        };
        QTimer turns;
        if (c.when == When::First) {
            go();
        } else if (c.when == When::AsItEnds) {
            f->whenPlaced(go);
        } else {
            everyTurn(turns, [&] {
                if (!window || !window->placingIndicators())
                    return true;
                const int n = placedSoFar(window);
                const bool now =
                    c.when == When::Middle ? n > kSlice && n < kCount - 2 * kSlice : n >= kCount - kSlice;
                if (now)
                    go();
                return now;
            });
        }
        ASSERT_TRUE(waitUntil([&] { return gone; }));
        if (c.deleted)
            plan = wirePlanView(ts.station(), *services);
        ASSERT_TRUE(planWindowGone());
        spinFor(50); // a slice that would still come
        EXPECT_FALSE(window);
        EXPECT_FALSE(tree);
    }
    PlanViewForm* f = showing(view);
    ASSERT_TRUE(placed());
    EXPECT_EQ(placedSoFar(f), kCount);
    EXPECT_TRUE(f->isEnabled());
}

// A view chosen with the mouse on the view tree, and the plan window closed
// while its indicators are placed: the click's own handling has long ended,
// and both windows go.
TEST_F(PlanPlacingTest, ThePlanWindowClosedAfterAClickOnTheTreeWhileTheViewIsPlaced) {
    constexpr int kCount = 10 * kSlice;
    largeView(2, QStringLiteral("hall"), kCount);
    plan->showPlanViewForm();
    form()->Form_Activate();
    ASSERT_TRUE(plan->hasTreeToolBox());
    PlanViewTreeToolBoxForm* tb = plan->treeToolBox();
    ASSERT_TRUE(placed());
    QTreeWidget* tree = tb->TreeView();
    QWidget* port = tree->viewport();
    const QPoint at = tree->visualItemRect(tb->node(QStringLiteral("2key"))).center();
    QMouseEvent down(QEvent::MouseButtonPress, QPointF(at), port->mapToGlobal(QPointF(at)), Qt::LeftButton,
                     Qt::LeftButton, Qt::NoModifier);
    QMouseEvent up(QEvent::MouseButtonRelease, QPointF(at), port->mapToGlobal(QPointF(at)), Qt::LeftButton,
                   Qt::NoButton, Qt::NoModifier);
    QPointer<PlanViewForm> window(form());
    bool closed = false;
    QTimer turns;
    everyTurn(turns, [&] {
        if (!window || !window->placingIndicators() || placedSoFar(window) <= kSlice)
            return false;
        closed = true;
        window->close();
        return true;
    });
    QCoreApplication::sendEvent(port, &down);
    QCoreApplication::sendEvent(port, &up);
    // The click showed the view; the release returned with it being placed.
    EXPECT_EQ(form()->shownViewId(), 2);
    EXPECT_TRUE(form()->placingIndicators());
    ASSERT_TRUE(waitUntil([&] { return closed; }));
    ASSERT_TRUE(planWindowGone());
    spinFor(50);
}

// The view tree closed while a view is placed closes the plan window with
// it, safely; Indicator Setup closed while the area it chose is placed
// leaves the placing to end as ever; the plan window closed then takes the
// dialog with it.
TEST_F(PlanPlacingTest, TheViewTreeOrIndicatorSetupClosedWhilePlacing) {
    constexpr int kCount = 5 * kSlice;
    const qint64 view = largeView(2, QStringLiteral("hall"), kCount);
    {
        SCOPED_TRACE("view tree");
        PlanViewForm* f = showing(view);
        ASSERT_TRUE(plan->hasTreeToolBox());
        QPointer<PlanViewTreeToolBoxForm> tb(plan->treeToolBox());
        ASSERT_TRUE(f->placingIndicators());
        EXPECT_FALSE(tb->isEnabled());
        QTimer turns;
        everyTurn(turns, [&] {
            if (!plan->hasPlanViewForm() || placedSoFar(form()) <= kSlice)
                return false;
            tb->close();
            return true;
        });
        ASSERT_TRUE(planWindowGone());
        spinFor(50);
        EXPECT_FALSE(tb);
    }
    struct Case {
        bool planClosed; // else the dialog
        const char* name;
    };
    for (const Case& c : {Case{false, "Indicator Setup closed"}, Case{true, "plan window closed"}}) {
        SCOPED_TRACE(c.name);
        PlanViewForm* f = showing(view);
        ASSERT_TRUE(placed());
        f->SelectedIndicator = 7;
        plan->showIndicatorSetupForm();
        QPointer<IndicatorSetupForm> setup(plan->indicatorSetupForm());
        ASSERT_TRUE(setup);
        auto* areas = setup->findChild<QComboBox*>(QStringLiteral("AreaCombo"));
        ASSERT_NE(areas, nullptr);
        // The operator's choice of an area stores it and places the picture's indicators again.
        areas->setCurrentIndex(20);
        ASSERT_TRUE(f->placingIndicators());
        QPointer<PlanViewForm> window(f);
        QTimer turns;
        everyTurn(turns, [&] {
            if (!window || !window->placingIndicators())
                return true;
            if (c.planClosed)
                window->close();
            else if (setup)
                setup->close();
            return true;
        });
        if (c.planClosed) {
            ASSERT_TRUE(planWindowGone());
            spinFor(50);
        } else {
            ASSERT_TRUE(placed());
            EXPECT_TRUE(f->isEnabled());
            EXPECT_EQ(placedSoFar(f), kCount);
            f->close();
            ASSERT_TRUE(planWindowGone());
        }
        EXPECT_TRUE(waitUntil([&] {
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            return !setup;
        }));
        PlanViewStore store(ts->mainDbConnectionName());
        EXPECT_EQ(store.indicatorArea(QStringLiteral("hall.png"), 7).value_or(-1), 20);
        execBound(data.db(), QStringLiteral("UPDATE PlanIndicators SET Area = 8 WHERE \"Index\" = 7"));
    }
}

// While a view of 2000 indicators is placed, the event loop turns between
// every two slices, and no slice does more than its count bound of work: at
// most a slice's worth of the old view's indicators deleted, of the new
// view's indicators placed, or of its areas given their looks, the showing's
// own call included. The count bound, not the machine's speed, cuts the
// placing into twenty slices at least, so this holds on a machine however
// fast or slow; how long a slice takes is measured in bench/
// (PlanViewBench). The window is kept off the screen: the placing paints
// nothing.
TEST_F(PlanPlacingTest, TheEventLoopTurnsBetweenSlicesOfBoundedWorkWhileTwoThousandIndicatorsArePlaced) {
    constexpr int kCount = 2000;
    constexpr int kAreas = 200;
    const qint64 first = largeView(2, QStringLiteral("first"), kCount, kAreas);
    const qint64 second = largeView(3, QStringLiteral("second"), kCount, kAreas);
    for (int area = 1; area <= kAreas; ++area)
        ts->tables().AreaPreset[area] = qint16(area % 2 == 0 ? 3 : 1);
    PlanViewForm* f = form();
    f->Form_Activate();
    ASSERT_TRUE(placed());
    // The work done so far: items in the scene (an indicator is two), the
    // indicators placed, and the areas whose indicators have their looks
    // (preset 1 has no rule and shows the default colour, preset 3 its rule's).
    struct Work {
        int items = 0;
        int placed = 0;
        int areas = 0;
    };
    auto work = [&] {
        Work w{int(f->scene()->items().size()), placedSoFar(f), 0};
        for (int area = 1; area <= kAreas; ++area) {
            // Indicator i shows area 1 + i % kAreas; index 0 is no indicator.
            const IndicatorShapeItem* shape = f->IndicatorShape(area == 1 ? kAreas : area - 1);
            w.areas += shape && shape->fillColour() != kTemplateColour ? 1 : 0;
        }
        return w;
    };
    Work before;
    Work most;
    auto step = [&] {
        const Work now = work();
        most.items = std::max(most.items, std::abs(now.items - before.items));
        most.placed = std::max(most.placed, now.placed - before.placed);
        most.areas = std::max(most.areas, now.areas - before.areas);
        before = now;
    };
    int turnsWhilePlacing = 0;
    QTimer ticker;
    QObject::connect(&ticker, &QTimer::timeout, [&] {
        if (!f->placingIndicators())
            return;
        step();
        ++turnsWhilePlacing;
    });
    ticker.start(0);
    int wholeItems = 0; // the scene with one whole view in it
    for (const qint64 view : {first, second, first}) {
        SCOPED_TRACE(view);
        turnsWhilePlacing = 0;
        most = Work{};
        before = work();
        f->showView(qint32(view));
        step(); // the showing's own call and its first slice
        ASSERT_TRUE(placed(60000));
        step(); // the last slice
        EXPECT_GE(turnsWhilePlacing, kCount / kSlice - 1);
        EXPECT_LE(most.items, 2 * kSlice);
        EXPECT_LE(most.placed, kSlice);
        EXPECT_LE(most.areas, kSlice);
        // All of it was done: the old view's indicators gone, the new one's
        // placed, every area given its looks.
        EXPECT_EQ(placedSoFar(f), kCount);
        if (wholeItems > 0) {
            EXPECT_EQ(work().items, wholeItems);
        }
        wholeItems = work().items;
        EXPECT_EQ(work().areas, kAreas);
        // Area 200 is in preset 3: the last indicator of it placed shows its rule.
        EXPECT_EQ(f->IndicatorShape(kCount - 1)->fillColour(), kRuleColour);
    }
}
