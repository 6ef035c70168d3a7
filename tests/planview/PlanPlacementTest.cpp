/*
 * Checks where indicators stand on a shown picture and what is stored of it. Each test adds its
 * rows first, then shows ground.png in a rectangle given in twips, and drives the form through its
 * handlers or through mouse events. It compares the items' positions in the frame with the rows
 * read back from the database. Stored positions are fractions of the picture's width and height,
 * so the expected numbers follow from the rectangle passed to shown().
 */
#include "PlanFixture.h"

#include <QGraphicsView>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QSqlQuery>

// Placing indicators on the shown picture and storing where they stand.
class PlanPlacementTest : public PlanViewTest {
protected:
    void SetUp() override {
        PlanViewTest::SetUp();
        // A value of 1 makes the form ignore presses on indicators, so the placing tests need 0
        // here.
        ts->config().LockPlanview = 0;
        path = data.writePicture(QStringLiteral("ground.png"));
    }
    // The picture shown at a place of the viewport (twips).
    PlanViewForm* shown(const QRectF& place = QRectF(-1000, -500, 20000, 10000)) {
        PlanViewForm* f = form();
        f->showPicture(path, QStringLiteral("ground.png"), drawnHere(path));
        // Set before GetIndicators, so that stored fractions are taken of this rectangle: a top of
        // 0.5 in a picture 10000 high at the origin stands at 5000.
        f->CADImage()->setRect(place);
        f->GetIndicators();
        return f;
    }
    // The area stays a QVariant, so a NULL in the column is not turned into 0 on reading.
    struct Row {
        int index = 0;
        double left = 0, top = 0;
        QVariant area;
    };
    // Queries the database at each call, so it tells what is stored, not what the form shows. The
    // order by index makes rows()[0] the lowest index. A failed query is reported and gives an
    // empty list.
    QList<Row> rows() {
        QList<Row> out;
        QSqlQuery q(data.db());
        EXPECT_TRUE(q.exec(QStringLiteral(
            "SELECT \"Index\", IndicatorLEFT, IndicatorTOP, Area FROM PlanIndicators INNER JOIN WMFFiles "
            "ON PlanIndicators.WMFFile_ID = WMFFiles.WMFFile_ID WHERE WMFFiles.WMFFile = 'ground.png' "
            "ORDER BY \"Index\"")));
        while (q.next())
            out.append({q.value(0).toInt(), q.value(1).toDouble(), q.value(2).toDouble(), q.value(3)});
        return out;
    }
    // Gives -1 when no count can be read, so a failed query cannot pass for zero rows.
    int pictureRows() {
        QSqlQuery q(data.db());
        EXPECT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM WMFFiles WHERE WMFFile = 'ground.png'")));
        return q.next() ? q.value(0).toInt() : -1;
    }
    QString path;
};

TEST_F(PlanPlacementTest, ANewIndicatorTakesTheSmallestFreeIndexAndTheCheckedSize) {
    const qint64 pic = data.addPicture(QStringLiteral("ground.png"));
    for (int i : {1, 2, 4})
        data.addIndicator(pic, i, 0.1 * i, 0.1, 3);
    PlanViewForm* f = shown();
    f->IndicatorSizeMenuItem_Click(0);
    f->AddNewIndicator();
    // Indexes 1, 2 and 4 are taken, so the gap at 3 is filled first. The next new indicator gets 5
    // although 3 is not stored yet: an index counts as taken once its indicator is on the form.
    EXPECT_EQ(f->SelectedIndicator, 3);
    ASSERT_NE(f->Indicator(3), nullptr);
    EXPECT_EQ(f->Indicator(3)->pos(), QPointF(0, 0));
    EXPECT_EQ(f->Indicator(3)->size(), QSizeF(400, 400));
    EXPECT_EQ(f->IndicatorShape(3)->borderWidth(), 4);
    EXPECT_EQ(f->IndicatorShape(3)->fillColour(), 255);
    EXPECT_EQ(f->Indicator(3)->tip(), QStringLiteral("Indicator 3"));
    f->AddNewIndicator();
    EXPECT_EQ(f->SelectedIndicator, 5);
    // Nothing is stored before the indicator is placed.
    EXPECT_EQ(rows().size(), 3);

    // It blinks once: gone after a tick, back after the second.
    ASSERT_TRUE(waitUntil([&] { return !f->Indicator(5)->isVisible(); }));
    ASSERT_TRUE(waitUntil([&] { return !f->FlashnewIconTimer().isActive(); }));
    EXPECT_TRUE(f->Indicator(5)->isVisible());
    EXPECT_TRUE(f->IndicatorShape(5)->isVisible());

    // Sizes by the checked item; none checked gives none.
    struct Case {
        int item;
        double size;
        int border;
    };
    // The item -1 checks none of the sizes. Each pass adds one more indicator, so the checks go
    // through SelectedIndicator, which AddNewIndicator sets to the new index.
    for (const Case& c : {Case{1, 300, 3}, Case{2, 150, 1}, Case{3, 75, 1}, Case{4, 50, 1}, Case{-1, 0, 0}}) {
        SCOPED_TRACE(c.item);
        f->IndicatorSizeMenuItem_Click(c.item);
        f->AddNewIndicator();
        EXPECT_EQ(f->Indicator(f->SelectedIndicator)->size(), QSizeF(c.size, c.size));
        EXPECT_EQ(f->IndicatorShape(f->SelectedIndicator)->borderWidth(), c.border);
    }
}

TEST_F(PlanPlacementTest, ADropOnThePictureStoresFractionsAndAddsThePictureRow) {
    PlanViewForm* f = shown();
    // Showing a picture adds no row for it; the first drop does.
    ASSERT_EQ(pictureRows(), 0);
    f->AddNewIndicator();
    const int n = f->SelectedIndicator;
    // The frame point (3000, 2000) lies 4000 and 2500 twips into the picture.
    f->CADImage_DragDrop(n, QPointF(4000, 2500));
    EXPECT_EQ(f->Indicator(n)->pos(), QPointF(3000, 2000));
    EXPECT_EQ(f->IndicatorShape(n)->pos(), QPointF(3000, 2000));
    ASSERT_EQ(rows().size(), 1);
    // 4000 of 20000 twips across is 0.2, and 2500 of 10000 down is 0.25. The float comparison
    // allows for rounding to single precision.
    EXPECT_FLOAT_EQ(rows()[0].left, 0.2);
    EXPECT_FLOAT_EQ(rows()[0].top, 0.25);
    EXPECT_EQ(pictureRows(), 1);

    // A second store edits the same row and leaves its area alone.
    execBound(data.db(), QStringLiteral("UPDATE PlanIndicators SET Area = 12"));
    f->CADImage_DragDrop(n, QPointF(2000, 1000));
    ASSERT_EQ(rows().size(), 1);
    EXPECT_FLOAT_EQ(rows()[0].left, 0.1);
    EXPECT_EQ(rows()[0].area.toInt(), 12);
    EXPECT_EQ(pictureRows(), 1);
}

TEST_F(PlanPlacementTest, ArrowKeysNudgeThePressedIndicatorAndStoreIt) {
    const qint64 pic = data.addPicture(QStringLiteral("ground.png"));
    data.addIndicator(pic, 1, 0, 0.5, 4);
    PlanViewForm* f = shown(QRectF(0, 0, 10000, 10000));
    QLineEdit* box = f->IndicatorSelectedTextbox();
    EXPECT_EQ(box->text(), QStringLiteral("0"));
    // Before any press the keys name no indicator.
    f->IndicatorSelectedTextbox_KeyDown(Qt::Key_Down, Qt::NoModifier);
    EXPECT_EQ(f->Indicator(1)->pos(), QPointF(0, 5000));

    // The press puts index 1 in the box, and from then on the keys move that indicator.
    f->Indicator_MouseDown(1, Qt::MiddleButton, QPointF());
    EXPECT_EQ(box->text(), QStringLiteral("1"));
    struct Case {
        int key;
        Qt::KeyboardModifiers mods;
        QPointF at;
    };
    // The cases build on each other: a key alone moves 10 twips, with Ctrl, Shift or Alt 100. From
    // (0, 5000), Ctrl+Down gives 5100, Left gives -10, Shift+Up gives 5000 and Alt+Right gives 90.
    // A place left of the picture is kept and stored as -0.001.
    for (const Case& c :
         {Case{Qt::Key_Down, Qt::ControlModifier, {0, 5100}}, Case{Qt::Key_Left, Qt::NoModifier, {-10, 5100}},
          Case{Qt::Key_Up, Qt::ShiftModifier, {-10, 5000}},
          Case{Qt::Key_Right, Qt::AltModifier, {90, 5000}}}) {
        f->IndicatorSelectedTextbox_KeyDown(c.key, c.mods);
        EXPECT_EQ(f->Indicator(1)->pos(), c.at);
        ASSERT_EQ(rows().size(), 1);
        EXPECT_FLOAT_EQ(rows()[0].left, float(c.at.x() / 10000));
        EXPECT_FLOAT_EQ(rows()[0].top, float(c.at.y() / 10000));
    }
    // Another key stores nothing but puts the shape back on the icon.
    f->Indicator_MouseDown(1, Qt::LeftButton, QPointF(30, 40));
    // The left press moved only the icon, by its offset of (30, 40), to (120, 5040); the shape
    // stays behind until the key below.
    EXPECT_EQ(f->IndicatorShape(1)->pos(), QPointF(90, 5000));
    f->IndicatorSelectedTextbox_KeyDown(Qt::Key_A, Qt::NoModifier);
    EXPECT_EQ(f->IndicatorShape(1)->pos(), QPointF(120, 5040));
    // Still 90 / 10000; storing the icon's new place would have given 0.012.
    EXPECT_FLOAT_EQ(rows()[0].left, 0.009f);
}

TEST_F(PlanPlacementTest, ALockedPlanViewTakesNoPressOnAnIndicator) {
    const qint64 pic = data.addPicture(QStringLiteral("ground.png"));
    data.addIndicator(pic, 1, 0.5, 0.5, 4);
    // Overrides the 0 from SetUp.
    ts->config().LockPlanview = 1;
    PlanViewForm* f = shown(QRectF(0, 0, 10000, 10000));
    for (Qt::MouseButton b : {Qt::LeftButton, Qt::RightButton, Qt::MiddleButton}) {
        f->Indicator_MouseDown(1, b, QPointF(30, 30));
        EXPECT_EQ(f->IndicatorSelectedTextbox()->text(), QStringLiteral("0"));
        EXPECT_EQ(f->draggedIndicator(), 0);
        EXPECT_FALSE(f->RightMouseonIndicator()->isVisible());
        EXPECT_EQ(f->SelectedIndicator, 0);
        EXPECT_EQ(f->Indicator(1)->pos(), QPointF(5000, 5000));
    }
}

// With the mouse: a press drags the indicator; only a release over the
// picture stores it, and a release over another indicator does not.
TEST_F(PlanPlacementTest, OnlyADropOnThePictureStoresTheDraggedIndicator) {
    const qint64 pic = data.addPicture(QStringLiteral("ground.png"));
    data.addIndicator(pic, 1, 0.1, 0.1, 4);
    data.addIndicator(pic, 2, 0.5, 0.5, 4);
    PlanViewForm* f = shown(QRectF(0, 0, 15000, 15000));
    f->show();
    QWidget* viewport = f->PortalFrame()->viewport();
    // Takes a place in scene twips and maps it to whole viewport pixels, so that the view handles
    // the event as it would a real mouse's.
    auto send = [&](QEvent::Type type, QPointF twips) {
        const QPointF at = f->PortalFrame()->mapFromScene(twips);
        QMouseEvent e(type, at, viewport->mapToGlobal(at), Qt::LeftButton,
                      type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(viewport, &e);
    };
    send(QEvent::MouseButtonPress, QPointF(1500 + 90, 1500 + 90));
    EXPECT_EQ(f->draggedIndicator(), 1);
    // 0.1 of 15000 is 1500, and the press 90 twips inside moves the icon on by 90.
    EXPECT_EQ(f->Indicator(1)->pos(), QPointF(1590, 1590));
    EXPECT_EQ(f->IndicatorShape(1)->pos(), QPointF(1500, 1500));
    send(QEvent::MouseButtonRelease, QPointF(7500 + 30, 7500 + 30)); // on indicator 2
    // Nothing was stored, yet the icon stays at 1590, where the next press has to find it.
    EXPECT_FLOAT_EQ(rows()[0].left, 0.1);

    send(QEvent::MouseButtonPress, QPointF(1590 + 15, 1590 + 15));
    send(QEvent::MouseButtonRelease, QPointF(3000, 4500));
    EXPECT_EQ(f->draggedIndicator(), 0);
    // 3000 / 15000 is 0.2 and 4500 / 15000 is 0.3. The tolerance of 0.002 is 30 twips, room for
    // the rounding to pixels in send().
    EXPECT_NEAR(rows()[0].left, 0.2, 0.002);
    EXPECT_NEAR(rows()[0].top, 0.3, 0.002);
}

// Index 0 is the template and indexes above the highest are refused.
TEST_F(PlanPlacementTest, OnlyIndexesOneToTheHighestAreStored) {
    // Calls the store directly, with no form in between, so the limits tested are its own.
    PlanViewStore store(ts->mainDbConnectionName());
    for (int index : {-1, 0, 2501, 40000}) {
        QString why;
        EXPECT_FALSE(store.saveIndicatorPosition(QStringLiteral("ground.png"), index, 0.1, 0.1, &why))
            << index;
        EXPECT_FALSE(why.isEmpty());
    }
    // A refused index must not leave a picture row behind either.
    EXPECT_EQ(pictureRows(), 0);
    for (int index : {1, 2500})
        EXPECT_TRUE(store.saveIndicatorPosition(QStringLiteral("ground.png"), index, 0.1, 0.1));
    EXPECT_EQ(rows().size(), 2);
    // Both saves share the one picture row that the first of them added.
    EXPECT_EQ(pictureRows(), 1);
}
