#include "DrawingProcesses.h"
#include "PlanFixture.h"
#include "planview/PlanIcons.h"
#include "support/CountingFifo.h"
#include "support/ShownText.h"

#include <QAction>
#include <QGraphicsView>
#include <QGroupBox>
#include <QLabel>
#include <QListWidget>
#include <QSqlQuery>
#include <QTemporaryDir>

namespace {

QStringList areasToCheck(PlanViewForm* f) {
    auto* list = f->findChild<QListWidget*>(QStringLiteral("AreastoCheckListbox"));
    QStringList out;
    for (int i = 0; list && i < list->count(); ++i)
        out << list->item(i)->text();
    return out;
}

QString dumpPlanTables(QSqlDatabase db) {
    QString out;
    for (const char* table :
         {"TreeView", "WMFFiles", "PlanIndicators", "PlanAreaColours", "PlanPresetColours"}) {
        QSqlQuery q(db);
        q.exec(QStringLiteral("SELECT * FROM ") + QLatin1String(table));
        while (q.next())
            for (int i = 0; i < 12; ++i)
                out += q.value(i).toString() + QLatin1Char('|');
    }
    return out;
}

} // namespace

// A picture "ground.png" shown through its view, with indicators of areas 12, 20 and 30.
class ShownPictureTest : public PlanViewTest {
protected:
    void SetUp() override {
        PlanViewTest::SetUp();
        // However busy the machine, the real program draws these icons at
        // their first try, and at a try after a pause.
        plan->pictureDrawer().setTimeLimitMs(planpicture::Kind::Icon, 20000);
        data.writePicture(QStringLiteral("ground.png"));
        picture = data.addPicture(QStringLiteral("ground.png"));
        data.addIndicator(picture, 1, 0.1, 0.2, 12);
        data.addIndicator(picture, 2, 0.5, 0.5, 12);
        data.addIndicator(picture, 3, 0.7, 0.1, 20);
        data.addIndicator(picture, 4, 0.9, 0.9, 30);
        data.nameArea(12, QStringLiteral("Foyer"));
        data.namePreset(12, 2, QStringLiteral("Evening"));
        const qint64 foyer = data.addHeader(picture, 12, 0x00FF00);
        data.addRule(foyer, 2, 0xFF0000);
        icon = data.writePicture(QStringLiteral("lamp.png"), 8, 6);
        data.addRule(foyer, 4, 0x123456, icon);
        data.addRule(foyer, 6, 0x0000AA, ts.path(QStringLiteral("no such icon.png")));
        data.addRule(foyer, 7, 0x0000BB, data.writeBytes(QStringLiteral("broken.png"), "not a picture"));
        data.addHeader(picture, 20, 0x808080);
        view = data.addView(QStringLiteral("Ground"), QStringLiteral("ground.png"), 0, 1, 0, 1, 0);
        showDrawn(view);
    }
    qint64 picture = 0;
    qint64 view = 0;
    QString icon;
};

TEST_F(ShownPictureTest, IndicatorsArePlacedFromTheirFractionsOfThePicture) {
    PlanViewForm* f = form();
    EXPECT_EQ(f->indicatorIndexes(), (QList<int>{1, 2, 3, 4}));
    const QRectF pic = f->CADImage()->rect();
    EXPECT_EQ(pic, QRectF(QPointF(0, 0), f->portalSize()));
    EXPECT_EQ(f->Indicator(2)->pos(), QPointF(pic.width() * 0.5, pic.height() * 0.5));
    EXPECT_EQ(f->IndicatorShape(2)->pos(), f->Indicator(2)->pos());
    EXPECT_TRUE(f->Indicator(3)->isVisible());
    EXPECT_EQ(f->Indicator(3)->tip(), QStringLiteral("Indicator 3"));
    // The mouse over an indicator's mark shows its image's tip.
    const QPointF over3 = f->Indicator(3)->pos() + QPointF(100, 100);
    EXPECT_EQ(f->scene()->tipAt(over3), QStringLiteral("Indicator 3"));
    EXPECT_TRUE(f->scene()->tipAt(QPointF(pic.width() * 0.3, pic.height() * 0.8)).isEmpty());
    // The shape lies above its image, and both above the picture.
    EXPECT_GT(f->IndicatorShape(3)->zValue(), f->Indicator(3)->zValue());
    EXPECT_GT(f->Indicator(1)->zValue(), f->CADImage()->zValue());
    // The template stays hidden.
    EXPECT_FALSE(f->Indicator(0)->isVisible());
    EXPECT_EQ(areasToCheck(f),
              (QStringList{QStringLiteral("12"), QStringLiteral("20"), QStringLiteral("30")}));
    EXPECT_EQ(f->findChild<QGroupBox*>(QStringLiteral("ContainingFrame"))->title(), QStringLiteral("Ground"));
}

TEST_F(ShownPictureTest, EveryPresetGivesItsLook) {
    PlanViewForm* f = form();
    struct Step {
        int area, preset, index;
        IndicatorShapeItem::Form form;
        qint64 colour;
        bool shapeShown, icon;
        QString tip;
    };
    const QString foyer3 = QStringLiteral("Area Foyer Preset 3 (no colour mapped for this)");
    const Step steps[] = {
        {12, 3, 1, IndicatorShapeItem::Square, 0x00FF00, true, false, foyer3},
        {12, 2, 2, IndicatorShapeItem::Circle, 0xFF0000, true, false,
         QStringLiteral("Area Foyer in Preset Evening")},
        {12, 4, 1, IndicatorShapeItem::Circle, 0x123456, false, true,
         QStringLiteral("Area Foyer in Preset 4")},
        // Back to a preset without a rule: the icon goes and the mark shows again.
        {12, 3, 1, IndicatorShapeItem::Square, 0x00FF00, true, false, foyer3},
        // An area without a name and without preset rules.
        {20, 5, 3, IndicatorShapeItem::Square, 0x808080, true, false,
         QStringLiteral("Area 20 Preset 5 (no colour mapped for this)")},
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.tip.toStdString());
        f->IndicatorChange(s.area, s.preset);
        ASSERT_TRUE(drawingsDone());
        EXPECT_EQ(f->IndicatorShape(s.index)->form(), s.form);
        EXPECT_EQ(f->IndicatorShape(s.index)->fillColour(), s.colour);
        EXPECT_EQ(f->IndicatorShape(s.index)->isVisible(), s.shapeShown);
        EXPECT_EQ(f->Indicator(s.index)->hasIcon(), s.icon);
        EXPECT_EQ(f->Indicator(s.index)->tip(), s.tip);
    }
}

// Nothing waits for an icon: until it has been drawn its indicators show the
// rule's colour; then the icon takes the mark's place. Once drawn, an icon is
// shown at once, while its file is looked at again.
TEST_F(ShownPictureTest, AnIconNotDrawnYetShowsTheColourUntilItComes) {
    PlanViewForm* f = form();
    f->IndicatorChange(12, 4);
    for (int i : {1, 2}) {
        EXPECT_FALSE(f->Indicator(i)->hasIcon());
        EXPECT_TRUE(f->IndicatorShape(i)->isVisible());
        EXPECT_EQ(f->IndicatorShape(i)->fillColour(), 0x123456);
    }
    EXPECT_EQ(f->iconsDrawing(), 1); // one drawing for both
    ASSERT_TRUE(drawingsDone());
    for (int i : {1, 2}) {
        EXPECT_TRUE(f->Indicator(i)->hasIcon());
        EXPECT_FALSE(f->IndicatorShape(i)->isVisible());
    }
    f->IndicatorChange(12, 3);
    EXPECT_FALSE(f->Indicator(1)->hasIcon());
    f->IndicatorChange(12, 4);
    EXPECT_TRUE(f->Indicator(1)->hasIcon());
    EXPECT_EQ(f->iconsDrawing(), 1);
    ASSERT_TRUE(drawingsDone());
    EXPECT_TRUE(f->Indicator(1)->hasIcon());
}

TEST_F(ShownPictureTest, AnIconShowsAtItsOwnSizeAndTheAreaWithoutRulesKeepsItsLook) {
    PlanViewForm* f = form();
    f->IndicatorChange(12, 4);
    ASSERT_TRUE(drawingsDone());
    EXPECT_FALSE(f->Indicator(1)->stretch());
    EXPECT_EQ(f->Indicator(1)->size(), QSizeF(8 * 15, 6 * 15));
    // Area 30 has no header on this picture: neither pass touches it.
    f->IndicatorChange(30, 1);
    EXPECT_EQ(f->Indicator(4)->tip(), QStringLiteral("Indicator 4"));
    EXPECT_EQ(f->IndicatorShape(4)->fillColour(), 0x0000FF);
    EXPECT_EQ(f->IndicatorShape(4)->form(), IndicatorShapeItem::Rectangle);
}

// An icon file that is missing or holds no picture shows the rule's colour,
// said once; shown again, the file is only looked at, and the colour stays.
TEST_F(ShownPictureTest, AnIconThatCannotBeLoadedShowsTheRulesColourWithOneTrace) {
    PlanViewForm* f = form();
    struct Case {
        const char* file;
        int preset;
        qint64 colour;
    };
    for (const Case& c : {Case{"no such icon.png", 6, 0x0000AA}, Case{"broken.png", 7, 0x0000BB}}) {
        SCOPED_TRACE(c.file);
        f->IndicatorChange(12, 4); // an icon first
        ASSERT_TRUE(drawingsDone());
        ASSERT_TRUE(f->Indicator(1)->hasIcon());
        f->IndicatorChange(12, c.preset);
        f->IndicatorChange(12, c.preset);
        ASSERT_TRUE(drawingsDone());
        f->IndicatorChange(12, c.preset);
        ASSERT_TRUE(drawingsDone());
        for (int i : {1, 2}) {
            EXPECT_EQ(f->IndicatorShape(i)->form(), IndicatorShapeItem::Circle);
            EXPECT_EQ(f->IndicatorShape(i)->fillColour(), c.colour);
            EXPECT_TRUE(f->IndicatorShape(i)->isVisible());
            EXPECT_FALSE(f->Indicator(i)->hasIcon());
        }
        EXPECT_EQ(debugLinesWith(QLatin1String(c.file)), 1);
    }
}

// An icon file replaced while its indicator showed something else is shown
// as it is now when the indicator shows it again: each showing has the
// drawing process look at the file, and draw it again when it has changed.
TEST_F(ShownPictureTest, AReplacedIconFileIsShownAtItsNextShowing) {
    PlanViewForm* f = form();
    f->IndicatorChange(12, 4);
    ASSERT_TRUE(drawingsDone());
    ASSERT_EQ(f->Indicator(1)->size(), QSizeF(8 * 15, 6 * 15));
    for (int round = 1; round <= 5; ++round) {
        SCOPED_TRACE(round);
        const QColor colour = QColor::fromHsv(round * 60, 255, 255);
        QImage image(8 + round, 6 + round, QImage::Format_RGB32);
        image.fill(colour);
        ASSERT_TRUE(image.save(icon, "PNG"));
        f->IndicatorChange(12, 2);
        f->IndicatorChange(12, 4);
        ASSERT_TRUE(drawingsDone());
        for (int i : {1, 2}) {
            ASSERT_TRUE(f->Indicator(i)->hasIcon());
            EXPECT_EQ(f->Indicator(i)->size(), QSizeF((8 + round) * 15, (6 + round) * 15));
            EXPECT_EQ(f->Indicator(i)->icon().pixel(0, 0), colour.rgb());
        }
    }
}

// Reports that come together cost one look at an icon file, however many
// indicators show it and however often; a look no indicator needs any more
// is dropped before it is taken.
TEST_F(ShownPictureTest, LooksAtAnIconFileAreNotRepeatedAndDroppedWhenNotNeeded) {
    PlanViewForm* f = form();
    PictureDrawer& drawer = plan->pictureDrawer();
    f->IndicatorChange(12, 4);
    ASSERT_TRUE(drawingsDone());
    for (int report = 0; report < 50; ++report)
        f->IndicatorChange(12, 4);
    EXPECT_EQ(drawer.pending(), 1);
    EXPECT_EQ(f->iconsDrawing(), 1);
    f->IndicatorChange(12, 2);
    EXPECT_EQ(drawer.pending(), 0);
    EXPECT_EQ(f->iconsDrawing(), 0);
    f->IndicatorChange(12, 4);
    EXPECT_TRUE(f->Indicator(1)->hasIcon());
    ASSERT_TRUE(drawingsDone());
    EXPECT_TRUE(f->Indicator(1)->hasIcon());
}

// An icon shown while the drawing program is away stays shown, and the trace
// says its file was not looked at; one that could not be drawn then shows
// its colour, and is drawn once its pause is over and the program is back.
TEST_F(ShownPictureTest, AnIconStaysWhileTheDrawingProgramIsAway) {
    PlanViewForm* f = form();
    PictureDrawer& drawer = plan->pictureDrawer();
    auto* icons = f->findChild<PlanIcons*>();
    ASSERT_NE(icons, nullptr);
    const auto steadyMs = std::make_shared<qint64>(0);
    icons->setSteadyClock([steadyMs] { return *steadyMs; });
    const QString real = drawer.program();
    const QString later = data.writePicture(QStringLiteral("later.png"), 10, 10);
    data.addRule(data.addHeader(picture, 30, 0x0000FF), 1, 0x00AA00, later);
    f->refreshRules();
    f->IndicatorChange(12, 4);
    ASSERT_TRUE(drawingsDone());
    ASSERT_TRUE(f->Indicator(1)->hasIcon());

    ASSERT_TRUE(endIdleDrawingProcesses(drawer));
    drawer.setProgram(ts.path(QStringLiteral("moved away")));
    f->IndicatorChange(12, 2);
    f->IndicatorChange(12, 4);
    f->IndicatorChange(30, 1);
    ASSERT_TRUE(drawingsDone());
    for (int i : {1, 2}) {
        EXPECT_TRUE(f->Indicator(i)->hasIcon());
        EXPECT_FALSE(f->IndicatorShape(i)->isVisible());
    }
    EXPECT_FALSE(f->Indicator(4)->hasIcon());
    EXPECT_TRUE(f->IndicatorShape(4)->isVisible());
    EXPECT_EQ(f->IndicatorShape(4)->fillColour(), 0x00AA00);
    const QString missing = QStringLiteral(" (the drawing program is missing: ") +
                            ts.path(QStringLiteral("moved away")) + QLatin1Char(')');
    EXPECT_EQ(
        debugLinesWith(QStringLiteral("Plan view icon not looked at again, the one drawn before is shown: ") +
                       icon + missing),
        1);
    EXPECT_EQ(
        debugLinesWith(QStringLiteral("Plan view icon not loaded, its colour is shown: ") + later + missing),
        1);

    drawer.setProgram(real);
    f->IndicatorChange(12, 4);
    f->IndicatorChange(30, 1);
    ASSERT_TRUE(drawingsDone());
    EXPECT_TRUE(f->Indicator(1)->hasIcon());
    EXPECT_FALSE(f->Indicator(4)->hasIcon());
    *steadyMs += PlanIcons::kFirstPauseMs;
    icons->retryTimer_Timer();
    ASSERT_TRUE(drawingsDone());
    EXPECT_TRUE(f->Indicator(4)->hasIcon());
    EXPECT_FALSE(f->IndicatorShape(4)->isVisible());
}

TEST_F(ShownPictureTest, IndicatorChangeBeforeAnyPictureChangesNothing) {
    form()->close();
    ASSERT_TRUE(planWindowGone());
    PlanViewForm* f = form();
    EXPECT_TRUE(f->PicturePath.isEmpty());
    f->IndicatorChange(12, 2);
    EXPECT_TRUE(f->indicatorIndexes().isEmpty());
}

TEST_F(ShownPictureTest, ChoosingASizeResizesTheStoredIndicatorsWhoseMarkIsShown) {
    PlanViewForm* f = form();
    // Indicators 1 and 2 show an icon; indicator 3 is left without a stored row.
    f->IndicatorChange(12, 4);
    ASSERT_TRUE(drawingsDone());
    execBound(data.db(), QStringLiteral("DELETE FROM PlanIndicators WHERE \"Index\" = 3"));
    const QPointF corner4 = f->Indicator(4)->pos();
    const QSizeF iconSize = f->Indicator(1)->size();
    const QSizeF unstored = f->Indicator(3)->size(); // the view's own size, "Large"
    ASSERT_EQ(unstored, QSizeF(400, 400));
    const QString before = dumpPlanTables(data.db());

    f->findChild<QAction*>(QStringLiteral("IndicatorSizeMenuItem_2"))->trigger();

    EXPECT_EQ(f->Indicator(4)->size(), QSizeF(150, 150));
    EXPECT_EQ(f->IndicatorShape(4)->size(), QSizeF(150, 150));
    EXPECT_EQ(f->IndicatorShape(4)->borderWidth(), 1);
    EXPECT_EQ(f->Indicator(4)->pos(), corner4);
    EXPECT_EQ(f->Indicator(1)->size(), iconSize); // shows an icon
    EXPECT_EQ(f->Indicator(3)->size(), unstored); // not stored
    EXPECT_EQ(f->IndicatorShape(3)->size(), unstored);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(f->findChild<QAction*>(QStringLiteral("IndicatorSizeMenuItem_%1").arg(i))->isChecked(),
                  i == 2);
    EXPECT_EQ(dumpPlanTables(data.db()), before);
}

TEST_F(PlanViewTest, SizeMenuStartsUncheckedAndWithoutAPictureOnlyMovesTheCheck) {
    PlanViewForm* f = form();
    for (int i = 0; i < 5; ++i)
        EXPECT_FALSE(f->findChild<QAction*>(QStringLiteral("IndicatorSizeMenuItem_%1").arg(i))->isChecked());
    f->IndicatorSizeMenuItem_Click(4);
    EXPECT_TRUE(f->findChild<QAction*>(QStringLiteral("IndicatorSizeMenuItem_4"))->isChecked());
    EXPECT_EQ(f->Indicator(0)->size(), QSizeF(375, 375));
}

TEST_F(PlanViewTest, AddNewIndicatorFollowsTheLock) {
    for (int lock : {1, 0}) {
        ts->config().LockPlanview = lock;
        plan.reset();
        plan = wirePlanView(ts.station(), *services);
        EXPECT_EQ(form()->findChild<QAction*>(QStringLiteral("AddNewIndicatorMenuItem"))->isEnabled(),
                  lock == 0);
    }
}

// Pictures by odd names, missing and unreadable: the indicators are placed in
// every case, and no drawing of an earlier view stays under them.
TEST_F(PlanViewTest, PicturesThatCannotBeShownLeaveAnEmptyViewport) {
    data.writePicture(QStringLiteral("first.png"));
    const qint64 first = data.addView(QStringLiteral("First"), QStringLiteral("first.png"), 0, 1, 0, 1);
    data.writeBytes(QStringLiteral("old.wmf"), QByteArray("\xD7\xCD\xC6\x9A\x00\x00garbage", 14));
    struct Case {
        QString wmf;
        bool shown;
    };
    const Case cases[] = {
        {QStringLiteral("O'Brien plan.png"), true},
        {QStringLiteral("missing.png"), false},
        {QStringLiteral("old.wmf"), false},
        {QStringLiteral("../outside.png"), false},
    };
    data.writePicture(QStringLiteral("O'Brien plan.png"));
    QDir().mkpath(ts.root());
    QImage(10, 10, QImage::Format_RGB32).save(ts.path(QStringLiteral("outside.png")));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.wmf.toStdString());
        const qint64 pic = data.addPicture(c.wmf);
        data.addIndicator(pic, 1, 0.25, 0.25, 0);
        data.addIndicator(pic, 2, 0.75, 0.75, 0);
        const qint64 view = data.addView(c.wmf + QStringLiteral(" view"), c.wmf, 0, 1, 0, 1);
        showDrawn(first);
        ASSERT_FALSE(form()->CADImage()->picture().isNull());
        showDrawn(view);
        EXPECT_EQ(!form()->CADImage()->picture().isNull(), c.shown);
        EXPECT_EQ(form()->pictureKey(), c.wmf);
        EXPECT_EQ(form()->indicatorIndexes(), (QList<int>{1, 2}));
        EXPECT_TRUE(form()->Indicator(2)->isVisible());
    }
    EXPECT_EQ(debugLinesWith(QStringLiteral("../outside.png")), 1);
}

// A picture refused while the drawing program was away is drawn when its
// view is shown again.
TEST_F(PlanViewTest, APictureRefusedWithoutTheDrawingProgramIsDrawnWhenItsViewIsShownAgain) {
    PictureDrawer& drawer = plan->pictureDrawer();
    const QString real = drawer.program();
    drawer.setProgram(ts.path(QStringLiteral("moved away")));
    data.writePicture(QStringLiteral("ground.png"));
    data.addPicture(QStringLiteral("ground.png"));
    const qint64 view = data.addView(QStringLiteral("Ground"), QStringLiteral("ground.png"), 0, 1, 0, 1);
    form()->show();
    showDrawn(view);
    // Its view tree's first load shows the view again as the window opens.
    ASSERT_TRUE(opened());
    auto* line = form()->findChild<QLabel*>(QStringLiteral("RefusedPictureLabel"));
    ASSERT_NE(line, nullptr);
    EXPECT_TRUE(line->isVisible());
    EXPECT_TRUE(form()->CADImage()->picture().isNull());

    drawer.setProgram(real);
    showDrawn(view);
    EXPECT_FALSE(line->isVisible());
    EXPECT_FALSE(form()->CADImage()->picture().isNull());
}

TEST_F(PlanViewTest, TheDataFoldersOwnPictureIsShownByItsFullPath) {
    QImage(30, 20, QImage::Format_RGB32).save(ts.path(QStringLiteral("planview.jpg")));
    const QString full = ts.path(QStringLiteral("planview.jpg"));
    const qint64 view = data.addView(QStringLiteral("Project"), full, 0, 1, 0, 1);
    showDrawn(view);
    EXPECT_FALSE(form()->CADImage()->picture().isNull());
    EXPECT_EQ(form()->PicturePath, full);
}

TEST_F(PlanViewTest, SvgDrawingsAreShown) {
    data.writeBytes(
        QStringLiteral("plan.svg"),
        "<svg xmlns='http://www.w3.org/2000/svg' width='40' height='30'><rect width='40' height='30' "
        "fill='red'/></svg>");
    const qint64 view = data.addView(QStringLiteral("Svg"), QStringLiteral("plan.svg"), 0, 1, 0, 1);
    showDrawn(view);
    EXPECT_FALSE(form()->CADImage()->picture().isNull());
    EXPECT_EQ(form()->CADImage()->picture().naturalSize(), QSizeF(40, 30));
}

// An indicator's tip quotes its area's and preset's stored names: markup in
// them shows as typed on hover, and a picture they name is never read.
TEST_F(PlanViewTest, NamesThatLookLikeMarkupShowAsTypedOnHover) {
    CountingFifo fifo;
    ASSERT_TRUE(fifo.isReady());
    data.writePicture(QStringLiteral("ground.png"));
    const qint64 picture = data.addPicture(QStringLiteral("ground.png"));
    struct Case {
        int area;
        QString areaName, presetName;
    };
    const Case cases[] = {{12, QStringLiteral("<b>Foyer</b>"), QStringLiteral("<i>Evening</i> & night")},
                          {14, fifo.imageTag(), QStringLiteral("Night")}};
    int index = 0;
    for (const Case& c : cases) {
        ++index;
        data.addIndicator(picture, index, 0.3 * index, 0.3 * index, c.area);
        data.nameArea(c.area, c.areaName);
        data.namePreset(c.area, 2, c.presetName);
        data.addRule(data.addHeader(picture, c.area, 0x00FF00), 2, 0xFF0000);
    }
    showDrawn(data.addView(QStringLiteral("Ground"), QStringLiteral("ground.png"), 0, 1, 0, 1, 0));
    PlanViewForm* f = form();
    QGraphicsView* view = f->PortalFrame();
    index = 0;
    for (const Case& c : cases) {
        ++index;
        SCOPED_TRACE(c.areaName.toStdString());
        f->IndicatorChange(c.area, 2);
        const QPoint at = view->mapFromScene(f->Indicator(index)->sceneBoundingRect().center());
        EXPECT_EQ(hoverAt(view->viewport(), at).toStdString(),
                  (QStringLiteral("Area ") + c.areaName + QStringLiteral(" in Preset ") + c.presetName)
                      .toStdString());
    }
    EXPECT_EQ(fifo.opens(), 0);
}
