#include "PlanFixture.h"

#include "planview/PlanViewTreeToolBoxForm.h"
#include "support/MenuMnemonics.h"
#include "support/OpensOver.h"

#include <QAction>
#include <QGraphicsView>
#include <QGroupBox>
#include <QMenu>
#include <QMenuBar>
#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionGroupBox>
#include <QTreeWidget>
#include <QWindow>

namespace {

void mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::MouseButton button, Qt::MouseButtons held) {
    QMouseEvent e(type, QPointF(at), w->mapToGlobal(QPointF(at)), button, held, Qt::NoModifier);
    QCoreApplication::sendEvent(w, &e);
}
void press(QWidget* w, QPoint at) {
    mouse(w, QEvent::MouseButtonPress, at, Qt::LeftButton, Qt::LeftButton);
}
void moveTo(QWidget* w, QPoint at) {
    mouse(w, QEvent::MouseMove, at, Qt::NoButton, Qt::LeftButton);
}
void release(QWidget* w, QPoint at) {
    mouse(w, QEvent::MouseButtonRelease, at, Qt::LeftButton, Qt::NoButton);
}

// Counts the times a window stops taking input.
class DisabledTimes : public QObject {
public:
    explicit DisabledTimes(QWidget* window) : m_window(window) { window->installEventFilter(this); }
    int count = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (watched == m_window && event->type() == QEvent::EnabledChange && !m_window->isEnabled())
            ++count;
        return false;
    }

private:
    QWidget* m_window;
};

} // namespace

// The window on the screen: sizes, the rubber band, activation and closing.
class PlanWindowTest : public PlanViewTest {
protected:
    void SetUp() override {
        PlanViewTest::SetUp();
        data.writePicture(QStringLiteral("ground.png"));
        const qint64 pic = data.addPicture(QStringLiteral("ground.png"));
        data.addIndicator(pic, 1, 0.5, 0.5, 0);
        view = data.addView(QStringLiteral("Ground"), QStringLiteral("ground.png"), 0, 1, 0, 1);
    }
    // The window opened as the operator opens it, once its opening has ended.
    PlanViewForm* shown() {
        plan->showPlanViewForm();
        PlanViewForm* f = form();
        EXPECT_TRUE(waitUntil([f] { return f->windowHandle() && f->windowHandle()->isExposed(); }));
        EXPECT_TRUE(opened());
        return f;
    }
    qint64 view = 0;
};

TEST_F(PlanWindowTest, TheSmallestWindowGivesTheSmallestFrames) {
    PlanViewForm* f = shown();
    f->resize(100, 100);
    ASSERT_TRUE(waitUntil([&] { return f->width() == 490 && f->height() == 453; }));
    EXPECT_EQ(f->containingSize(), QSizeF(6735, 5775));
    EXPECT_EQ(f->portalSize(), QSizeF(6435, 5375));
    EXPECT_EQ(f->PortalFrame()->size(), QSize(429, 358));
}

// The window's menus and the indicator's menus open with Alt letters of their
// own, and the desktop's key closes the window.
TEST_F(PlanWindowTest, MenusHaveMnemonicsAndCloseHasItsKey) {
    PlanViewForm* f = shown();
    expectMnemonics(f->menuBar()->actions(), QStringLiteral("menu bar"));
    for (const char* menu : {"RightMouseonIndicator", "RightmouseonCAD"})
        expectMnemonics(f->findChild<QMenu*>(QLatin1String(menu))->actions(), QLatin1String(menu));
    EXPECT_EQ(f->findChild<QAction*>(QStringLiteral("ExitMenuItem"))->shortcut(),
              QKeySequence(QKeySequence::Close));
}

// A resize re-places the picture of the view shown at once (found by its
// id, though another view has the same name), and the indicators follow
// only when the 300 ms timer has run.
TEST_F(PlanWindowTest, AResizeReplacesTheShownViewAndTheIndicatorsFollowOnTheTimer) {
    data.addView(QStringLiteral("Same"), QStringLiteral("ground.png"), 0.5, 0.25, 0.5, 0.25);
    const qint64 same =
        data.addView(QStringLiteral("Same"), QStringLiteral("ground.png"), -0.5, 2, -0.625, 2);
    PlanViewForm* f = shown();
    f->showView(qint32(same));
    ASSERT_TRUE(placed());
    const QPointF before = f->Indicator(1)->pos();

    f->resize(700, 600);
    ASSERT_TRUE(waitUntil([&] { return f->width() == 700; }));
    const QSizeF portal = f->portalSize();
    EXPECT_EQ(f->CADImage()->rect(), QRectF(-0.5 * portal.width(), -0.625 * portal.height(),
                                            2 * portal.width(), 2 * portal.height()));
    EXPECT_TRUE(f->ResizeTimer().isActive());
    EXPECT_EQ(f->Indicator(1)->pos(), before);
    const QRectF pic = f->CADImage()->rect();
    ASSERT_TRUE(waitUntil([&] { return f->Indicator(1)->pos() != before; }, 10000));
    EXPECT_EQ(f->Indicator(1)->pos(), plangeom::indicatorPosition(pic, 0.5, 0.5));
}

// A window shown at the size it was made and laid out at places its view
// once: the event of its showing, at that size, starts no re-placing 300 ms
// on, which would place every indicator again and have every icon looked at
// again while the window takes no input. A resize to another size does.
TEST_F(PlanWindowTest, AWindowShownAtItsOwnSizePlacesItsViewOnce) {
    PlanViewForm* f = form();
    f->showView(qint32(view));
    EXPECT_FALSE(f->ResizeTimer().isActive());
    const QSize made = f->size();
    f->show();
    EXPECT_EQ(f->size(), made);
    EXPECT_FALSE(f->ResizeTimer().isActive());
    f->resize(made - QSize(40, 30));
    EXPECT_TRUE(f->ResizeTimer().isActive());
}

// An opening places its view once. Whether the operator opens the window
// (which fits it to the screen, then opens the view tree, whose load shows
// its first view) or a navigation to that first view opens it, the view is
// placed at the size the window has by then, and nothing places the same
// view at the same size again: neither the fit's wait for the indicators to
// follow, nor the tree's placing of the picture shown before its first view,
// nor the navigation's own load of the view the tree has just shown. Each
// placing takes the window's input away while it runs: that is counted. The
// tree shows and selects its first view, and the window shows it whole.
TEST_F(PlanWindowTest, AnOpeningPlacesItsViewOnce) {
    struct Case {
        bool navigated;
        const char* name;
    };
    for (const Case& c : {Case{false, "opened by the operator"}, Case{true, "opened by a navigation"}}) {
        SCOPED_TRACE(c.name);
        PlanViewForm* f = form();
        DisabledTimes placings(f);
        if (c.navigated) {
            QString why;
            ASSERT_TRUE(plan->PlanViewNavigate(qint32(view), &why)) << why.toStdString();
            // What the navigation did, before the window's activation fits it to the screen.
            EXPECT_EQ(placings.count, 1);
            ASSERT_TRUE(opened());
        } else {
            plan->showPlanViewForm();
            ASSERT_TRUE(opened());
            EXPECT_EQ(placings.count, 1);
        }
        ASSERT_TRUE(plan->hasTreeToolBox());
        PlanViewTreeToolBoxForm* tree = plan->treeToolBox();
        EXPECT_EQ(tree->TreeView()->currentItem(), tree->node(PlanViewTreeToolBoxForm::keyOf(qint32(view))));
        EXPECT_EQ(f->shownViewId(), view);
        EXPECT_EQ(f->viewCaption(), QStringLiteral("Ground"));
        EXPECT_EQ(f->checkedIndicatorSize(), std::optional<int>(0));
        ASSERT_NE(f->Indicator(1), nullptr);
        EXPECT_TRUE(f->Indicator(1)->isVisible());
        EXPECT_EQ(f->Indicator(1)->pos(), plangeom::indicatorPosition(f->CADImage()->rect(), 0.5, 0.5));
        EXPECT_TRUE(f->isEnabled());
        f->close();
        ASSERT_TRUE(planWindowGone());
    }
}

TEST_F(PlanWindowTest, ARubberBandDrawnWithTheMouseZoomsAndAClickDoesNot) {
    PlanViewForm* f = shown();
    f->showView(qint32(view));
    QWidget* port = f->PortalFrame()->viewport();
    const QRectF start = f->CADImage()->rect();

    press(port, QPoint(100, 100));
    release(port, QPoint(100, 100));
    EXPECT_EQ(f->CADImage()->rect(), start);
    // Dragged up and to the left: nothing either.
    press(port, QPoint(300, 200));
    moveTo(port, QPoint(100, 100));
    release(port, QPoint(100, 100));
    EXPECT_EQ(f->CADImage()->rect(), start);

    press(port, QPoint(100, 100));
    moveTo(port, QPoint(200, 150));
    moveTo(port, QPoint(300, 200));
    release(port, QPoint(300, 200));
    const std::optional<QRectF> expected = plangeom::bandZoom(start, f->portalSize(), {100, 100, 300, 200});
    ASSERT_TRUE(expected.has_value());
    EXPECT_EQ(f->CADImage()->rect(), *expected);
    EXPECT_TRUE(f->CADImage()->isVisible());
    EXPECT_EQ(f->Indicator(1)->pos(), plangeom::indicatorPosition(*expected, 0.5, 0.5));

    // Zoom to extents brings the whole picture back into the viewport.
    f->findChild<QAction*>(QStringLiteral("ZoomtoExtentsMenuItem"))->trigger();
    EXPECT_EQ(f->CADImage()->rect(), *plangeom::zoomToExtents(*expected, f->portalSize()));
}

TEST_F(PlanWindowTest, TheFadeLiesBetweenThePictureAndTheIndicators) {
    PlanViewForm* f = shown();
    f->showView(qint32(view));
    QAction* fade = f->findChild<QAction*>(QStringLiteral("FadedDrawingMenuItem"));
    fade->trigger();
    EXPECT_TRUE(fade->isChecked());
    EXPECT_TRUE(f->DimCadShape()->isVisible());
    EXPECT_EQ(f->DimCadShape()->colour(), QColor(192, 192, 255));
    EXPECT_GT(f->DimCadShape()->zValue(), f->CADImage()->zValue());
    EXPECT_LT(f->DimCadShape()->zValue(), f->Indicator(1)->zValue());
    // Zooming places the picture again; it stays below the fade.
    f->ZoomtoExtentsMenuItem_Click();
    EXPECT_GT(f->DimCadShape()->zValue(), f->CADImage()->zValue());
    fade->trigger();
    EXPECT_FALSE(fade->isChecked());
    EXPECT_FALSE(f->DimCadShape()->isVisible());
}

// Closed and opened again in the same run, the plan window opens whole each
// time: its view tree shows, and a view chosen there shows in the window.
TEST_F(PlanWindowTest, EachOpeningShowsTheViewTreeAndAViewChosenThere) {
    for (int opening = 1; opening <= 3; ++opening) {
        SCOPED_TRACE(opening);
        PlanViewForm* f = shown();
        ASSERT_TRUE(waitUntil([&] { return plan->hasTreeToolBox() && plan->treeToolBox()->isVisible(); }));
        ASSERT_TRUE(plan->treeToolBox()->showViewNode(qint32(view)));
        EXPECT_EQ(f->viewCaption(), QStringLiteral("Ground"));
        ASSERT_NE(f->Indicator(1), nullptr);
        EXPECT_TRUE(f->Indicator(1)->isVisible());
        f->close();
        ASSERT_TRUE(planWindowGone());
        ASSERT_TRUE(waitUntil([&] { return !plan->hasTreeToolBox(); }));
    }
}

// The view tree opens over its opener, the plan window, wherever the plan
// window comes back to, whether the operator or a navigation opens it (the
// navigation shows the tree before the plan window has taken its place);
// once it has a place of its own, it comes back there.
TEST_F(PlanWindowTest, TheViewTreeOpensOverThePlanWindowUntilItHasAPlaceOfItsOwn) {
    UserSettings& user = ts->userSettings();
    const auto forgetTreePlace = [&] {
        for (const char* key : {"PlanviewtreetoolboxTop", "PlanviewtreetoolboxLeft",
                                "PlanviewtreetoolboxWidth", "PlanviewtreetoolboxHeight"})
            user.setText(QLatin1String(key), QString());
    };
    // Where the operator left the plan window, away from the screen's corner (twips).
    user.setText(QStringLiteral("PlanviewLeft"), QStringLiteral("1500"));
    user.setText(QStringLiteral("PlanviewTop"), QStringLiteral("1200"));
    user.setText(QStringLiteral("PlanviewWidth"), QStringLiteral("9000"));
    user.setText(QStringLiteral("PlanviewHeight"), QStringLiteral("7500"));
    for (const bool navigated : {false, true}) {
        SCOPED_TRACE(navigated ? "opened by a navigation" : "opened by the operator");
        forgetTreePlace();
        if (navigated) {
            QString why;
            ASSERT_TRUE(plan->PlanViewNavigate(qint32(view), &why)) << why.toStdString();
        } else {
            plan->showPlanViewForm();
        }
        ASSERT_TRUE(opened());
        PlanViewForm* f = form();
        ASSERT_TRUE(plan->hasTreeToolBox());
        PlanViewTreeToolBoxForm* tree = plan->treeToolBox();
        ASSERT_TRUE(waitUntil([&] { return tree->windowHandle() && tree->windowHandle()->isExposed(); }));
        EXPECT_EQ(f->geometry().topLeft(), QPoint(100, 80));
        EXPECT_TRUE(opensover::isOver(*tree, *f));
        f->close();
        ASSERT_TRUE(planWindowGone());
    }

    // Kept from its last opening, its own place wins.
    user.setText(QStringLiteral("PlanviewtreetoolboxLeft"), QStringLiteral("300"));
    user.setText(QStringLiteral("PlanviewtreetoolboxTop"), QStringLiteral("450"));
    plan->showPlanViewForm();
    ASSERT_TRUE(opened());
    ASSERT_TRUE(plan->hasTreeToolBox());
    EXPECT_EQ(plan->treeToolBox()->geometry().topLeft(), QPoint(20, 30));
    form()->close();
    ASSERT_TRUE(planWindowGone());
}

TEST_F(PlanWindowTest, ThePositionIsSavedOnlyWhenTheToolBoxWasShownInThisRun) {
    UserSettings& user = ts->userSettings();
    // Loaded, never activated: closing leaves the saved position alone.
    form()->close();
    ASSERT_TRUE(planWindowGone());
    EXPECT_TRUE(user.text(QStringLiteral("PlanviewWidth")).isEmpty());

    PlanViewForm* f = form();
    f->Form_Activate();
    ASSERT_TRUE(plan->hasTreeToolBox());
    EXPECT_EQ(plan->treeToolBox()->windowTitle(), QStringLiteral("PlanView Tree"));
    EXPECT_TRUE(plan->TreeToolboxShown);
    f->resize(600, 500);
    f->ExitMenuItem_Click();
    ASSERT_TRUE(planWindowGone());
    EXPECT_EQ(user.text(QStringLiteral("PlanviewWidth")), QStringLiteral("9000"));
    EXPECT_EQ(user.text(QStringLiteral("PlanviewHeight")), QStringLiteral("7500"));

    // Reopened in the same run: the position comes back, and the view tree
    // opens again so that a view can be chosen.
    user.setText(QStringLiteral("PlanviewTop"), QStringLiteral("-300"));
    user.setText(QStringLiteral("PlanviewLeft"), QStringLiteral("no number"));
    PlanViewForm* again = form();
    again->show();
    const int left = again->geometry().left();
    again->Form_Activate();
    EXPECT_TRUE(again->positionRestored());
    EXPECT_EQ(again->size(), QSize(600, 500));
    EXPECT_EQ(again->geometry().top(), 7); // a negative top becomes 100 twips
    EXPECT_EQ(again->geometry().left(), left);
    ASSERT_TRUE(plan->hasTreeToolBox());
    EXPECT_TRUE(plan->treeToolBox()->isVisible());
}

// A GetIndicators asked for between two slices of a placing begins it again,
// never inside it: every indicator, those placed before too, stands where the
// picture stands now, a row stored meanwhile is placed, and the window takes
// input again only once the last indicator is placed.
TEST_F(PlanWindowTest, AGetIndicatorsBetweenTwoSlicesBeginsThePlacingAgain) {
    PlanViewForm* f = form();
    f->showView(qint32(view));
    ASSERT_TRUE(placed());
    const qint64 pic = 1;
    constexpr int kLast = 3 * PlanViewForm::kPlaceSliceCount;
    for (int i = 2; i <= kLast; ++i)
        data.addIndicator(pic, i, 0.001 * i, 0.002 * i, 0);
    const QRectF moved(-2000, -1000, 30000, 20000);
    int again = 0;
    QTimer poke;
    QObject::connect(&poke, &QTimer::timeout, [&] {
        if (again == 0 && f->placingIndicators()) {
            ++again;
            EXPECT_FALSE(f->isEnabled());
            data.addIndicator(pic, kLast + 1, 0.9, 0.1, 0);
            f->CADImage()->setRect(moved);
            f->GetIndicators();
        }
    });
    poke.start(0);
    f->GetIndicators();
    ASSERT_TRUE(f->placingIndicators()); // more than one slice
    ASSERT_TRUE(placed());
    poke.stop();
    EXPECT_EQ(again, 1);
    EXPECT_TRUE(f->isEnabled());
    ASSERT_NE(f->Indicator(kLast + 1), nullptr);
    EXPECT_TRUE(f->Indicator(kLast + 1)->isVisible());
    for (int i : {1, 2, kLast})
        EXPECT_EQ(f->Indicator(i)->pos(),
                  plangeom::indicatorPosition(moved, i == 1 ? 0.5 : 0.001 * i, i == 1 ? 0.5 : 0.002 * i))
            << i;
}

// A release on the window's own surface re-places the indicators; one on the
// frames does not.
TEST_F(PlanWindowTest, AReleaseOnTheWindowsSurfaceStartsTheRePlacing) {
    PlanViewForm* f = shown();
    ASSERT_FALSE(f->ResizeTimer().isActive());
    QWidget* surface = f->centralWidget();
    const QRect frame = f->findChild<QGroupBox*>(QStringLiteral("ContainingFrame"))->geometry();
    mouse(surface, QEvent::MouseButtonRelease, frame.center(), Qt::LeftButton, Qt::NoButton);
    EXPECT_FALSE(f->ResizeTimer().isActive());
    mouse(surface, QEvent::MouseButtonRelease, frame.bottomRight() + QPoint(3, 3), Qt::LeftButton,
          Qt::NoButton);
    EXPECT_TRUE(f->ResizeTimer().isActive());
}

// The picture frame's caption is whole: no other control of the window lies
// over it, at the window's first size and at its smallest.
TEST_F(PlanWindowTest, NothingCoversThePictureFramesCaption) {
    PlanViewForm* f = shown();
    f->showView(qint32(view));
    auto* frame = f->findChild<QGroupBox*>(QStringLiteral("ContainingFrame"));
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->title(), QStringLiteral("Ground"));
    for (const QSize size : {f->size(), QSize(100, 100)}) {
        f->resize(size);
        QCoreApplication::processEvents();
        QStyleOptionGroupBox option;
        option.initFrom(frame);
        option.text = frame->title();
        option.textAlignment = frame->alignment();
        option.subControls = QStyle::SC_GroupBoxLabel | QStyle::SC_GroupBoxFrame;
        const QRect label =
            frame->style()->subControlRect(QStyle::CC_GroupBox, &option, QStyle::SC_GroupBoxLabel, frame);
        ASSERT_GE(label.width(), frame->fontMetrics().horizontalAdvance(frame->title()));
        const QRect onWindow(frame->mapTo(f, label.topLeft()), label.size());
        ASSERT_TRUE(f->rect().contains(onWindow));
        for (QWidget* w : frame->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!w->isVisible())
                continue;
            EXPECT_FALSE(QRect(w->mapTo(f, QPoint(0, 0)), w->size()).intersects(onWindow))
                << w->objectName().toStdString();
        }
        for (QWidget* w : f->centralWidget()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
            if (!w->isVisible() || w == frame)
                continue;
            EXPECT_FALSE(QRect(w->mapTo(f, QPoint(0, 0)), w->size()).intersects(onWindow))
                << w->objectName().toStdString();
        }
    }
}
