#include "PlanFixture.h"

#include "core/Packet.h"
#include "support/PtyNode.h"

#include <QSerialPort>

// The plan view on a station whose PC node is a pseudo-terminal: what it asks
// of the network, and the preset reports it follows.
class PlanViewNodeTest : public PlanOnNodeTest {
protected:
    void SetUp() override {
        PlanOnNodeTest::SetUp();
        if (HasFatalFailure())
            return;
        const qint64 pic = picture;
        data.addIndicator(pic, 1, 0.1, 0.1, 5);
        data.addIndicator(pic, 2, 0.2, 0.2, 7);
        data.addIndicator(pic, 3, 0.3, 0.3, 0);
        data.addIndicator(pic, 4, 0.4, 0.4, 5);
        const qint64 header = data.addHeader(pic, 5, 0x00FF00);
        data.addRule(header, 3, 0xFF0000);
        ASSERT_TRUE(TableLoaders::GetIndicatorChanges(ts.station()));
        view = data.addView(QStringLiteral("Ground"), QStringLiteral("ground.png"), 0, 1, 0, 1);
    }
    static QByteArray ask(int area) { return packet::make(0x1C, quint8(area), 0, 0x63, 0, 0, 0xFF); }
    // A device's report that `area` is in `preset`.
    void report(int area, int preset) {
        node.send(packet::make(0x1C, quint8(area), quint8(preset - 1), 0x62, 0, 0, 0xFF));
        ASSERT_TRUE(waitUntil([&] { return ts->tables().AreaPreset[area] == preset; }));
    }

    qint64 view = 0;
};

TEST_F(PlanViewNodeTest, AreasWithoutAKnownPresetAreAskedForIt) {
    EXPECT_EQ(ask(5).toHex(' ').toUpper(), QByteArray("1C 05 00 63 00 00 FF 7D"));
    plan->PlanViewNavigate(qint32(view), nullptr);
    ASSERT_TRUE(waitUntil([&] { return node.countOf(ask(5)) >= 1 && node.countOf(ask(7)) >= 1; }));
    EXPECT_EQ(node.countOf(ask(0)), 0);
    // What the window's activation asks is part of its opening, not of the next round.
    ASSERT_TRUE(opened());

    // Area 5 answers; the next round asks only area 7. Opening the tool box
    // loaded the top view before the navigation did: its asks go out first.
    report(5, 3);
    settle();
    form()->CheckAreaPresetArray();
    ASSERT_TRUE(waitUntil([&] { return node.countOf(ask(7)) >= 1; }));
    // Every activation asks again for the areas still unknown.
    const int asked = node.countOf(ask(7));
    form()->Form_Activate();
    ASSERT_TRUE(waitUntil([&] { return node.countOf(ask(7)) > asked; }));
    ASSERT_TRUE(waitUntil([&] { return quiet(); }));
    EXPECT_EQ(node.countOf(ask(5)), 0);
    EXPECT_EQ(node.countOf(ask(0)), 0);
}

TEST_F(PlanViewNodeTest, ReportsRecolourWhileTheWindowIsShownAndNotWhileHidden) {
    plan->PlanViewNavigate(qint32(view), nullptr);
    PlanViewForm* f = form();
    report(5, 3);
    ASSERT_TRUE(waitUntil([&] { return f->IndicatorShape(4)->fillColour() == 0xFF0000; }));
    EXPECT_EQ(f->IndicatorShape(1)->form(), IndicatorShapeItem::Circle);

    // The window's opening has ended: no re-placing of it recolours the
    // indicators while it is hidden.
    ASSERT_TRUE(opened());
    f->hide();
    report(5, 4);
    ASSERT_TRUE(waitUntil([&] { return idle(); }));
    EXPECT_EQ(f->IndicatorShape(1)->fillColour(), 0xFF0000);

    f->show();
    report(5, 2);
    ASSERT_TRUE(waitUntil([&] { return f->IndicatorShape(1)->fillColour() == 0x00FF00; }));
    EXPECT_EQ(f->IndicatorShape(1)->form(), IndicatorShapeItem::Square);
    EXPECT_EQ(f->Indicator(1)->tip(), QStringLiteral("Area 5 Preset 2 (no colour mapped for this)"));
}

// A report to every area brings the picture's areas up to date at once.
TEST_F(PlanViewNodeTest, AReportToAllAreasRecoloursThePicture) {
    plan->PlanViewNavigate(qint32(view), nullptr);
    PlanViewForm* f = form();
    node.send(packet::make(0x1C, 0, 50, 0x02, 0, 0, 0xFF)); // preset 3 to all areas
    ASSERT_TRUE(waitUntil([&] { return f->IndicatorShape(1)->fillColour() == 0xFF0000; }));
    EXPECT_EQ(f->IndicatorShape(4)->form(), IndicatorShapeItem::Circle);
}

// A view id is its node's key in full: view 13 is not view 3, whose areas
// are never asked for.
TEST_F(PlanViewNodeTest, NavigatingToAViewAsksOnlyForItsOwnAreas) {
    execBound(ts->MainDb(), QStringLiteral("DELETE FROM TreeView"));
    data.writePicture(QStringLiteral("three.png"));
    data.writePicture(QStringLiteral("thirteen.png"));
    data.addIndicator(data.addPicture(QStringLiteral("three.png")), 1, 0.5, 0.5, 9);
    data.addIndicator(data.addPicture(QStringLiteral("thirteen.png")), 1, 0.5, 0.5, 13);
    data.addTreeRow(1, QStringLiteral("Project"), 0, 1);
    data.addTreeRow(3, QStringLiteral("Three"), 1, 3, QStringLiteral("three.png"), 0, 1, 0, 1);
    data.addTreeRow(13, QStringLiteral("Thirteen"), 1, 13, QStringLiteral("thirteen.png"), 0, 1, 0, 1);

    QString why;
    ASSERT_TRUE(plan->PlanViewNavigate(13, &why)) << why.toStdString();
    ASSERT_TRUE(waitUntil([&] { return node.countOf(ask(13)) >= 1; }));
    ASSERT_TRUE(waitUntil([&] { return quiet(); }));
    EXPECT_EQ(node.countOf(ask(9)), 0);
    EXPECT_EQ(form()->shownViewId(), 13);
}

// A start-up that shows two views of two pictures, as a start-up macro does:
// each picture's areas without a known preset are asked for once, in order,
// and no question about one picture goes out while the other is shown.
TEST_F(PlanViewNodeTest, ShowingTwoViewsAsksEachPicturesOwnAreasOnce) {
    data.writePicture(QStringLiteral("upper.png"));
    const qint64 upper = data.addPicture(QStringLiteral("upper.png"));
    data.addIndicator(upper, 1, 0.5, 0.5, 9);
    data.addIndicator(upper, 2, 0.6, 0.6, 12);
    data.addIndicator(upper, 3, 0.7, 0.7, 9);
    const qint64 second = 50;
    data.addTreeRow(second, QStringLiteral("Upper"), view, 2, QStringLiteral("upper.png"), 0, 1, 0, 1);

    // The areas each preset question names, in the order the node read them
    // (a question written again back to back is one).
    auto questions = [this] {
        QList<int> areas;
        for (const QByteArray& m : messages())
            if (quint8(m[0]) == 0x1C && quint8(m[3]) == 0x63)
                areas.append(quint8(m[1]));
        return areas;
    };
    // Once the opening has ended and the line is quiet, every question asked has been read.
    auto settled = [&] { return opened() && waitUntil([&] { return quiet(); }); };
    QString why;
    ASSERT_TRUE(plan->PlanViewNavigate(qint32(view), &why)) << why.toStdString();
    ASSERT_TRUE(settled());
    EXPECT_EQ(questions(), (QList<int>{5, 7}));

    ASSERT_TRUE(plan->PlanViewNavigate(qint32(second), &why)) << why.toStdString();
    ASSERT_TRUE(settled());
    EXPECT_EQ(questions(), (QList<int>{5, 7, 9, 12}));
    EXPECT_EQ(node.received().size() % 8, 0);
    // What the node read, kept in the test's report (--gtest_output=xml).
    RecordProperty("node_read", node.received().toHex(' ').toUpper().toStdString());
}
