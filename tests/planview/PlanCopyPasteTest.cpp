/*
 * Exercises copying, pasting and deleting an indicator through the plan window's menu handlers,
 * checking the window's objects against the database rows after each step. The set-up stores three
 * indicators on one picture, at indexes 1, 3 and 7 with areas 12, 5 and none, plus one channel
 * row. A test selects an index through SelectedIndicator and then calls a handler, since copy and
 * delete act on that selection. Tests that change rows by SQL call GetIndicators again before
 * using the window.
 */
#include "PlanFixture.h"

#include <QAction>
#include <QSqlQuery>

// Copy, paste and delete of single indicators on the shown picture.
class PlanCopyPasteTest : public PlanViewTest {
protected:
    // The base set-up comes first because it prepares the databases and the plan view that the
    // lines below use.
    void SetUp() override {
        PlanViewTest::SetUp();
        ts->config().LockPlanview = 0;
        path = data.writePicture(QStringLiteral("ground.png"));
        pic = data.addPicture(QStringLiteral("ground.png"));
        // The gaps between 1, 3 and 7 matter: the lowest free index is 2, while a paste goes to 8,
        // above the highest.
        data.addIndicator(pic, 1, 0.1, 0.1, 12);
        data.addIndicator(pic, 7, 0.7, 0.7, QVariant());
        data.addIndicator(pic, 3, 0.3, 0.3, 5);
        // Gives the channel table one row, so that tests can tell whether pasting or deleting an
        // indicator touches that table.
        execBound(
            data.db(),
            QStringLiteral("INSERT INTO PlanIndicatorChannels (PlanIndicator_ID, Channel) VALUES (1, 4)"));
        f = form();
        // The picture is handed over already read, so the set-up has no drawing to wait for.
        f->showPicture(path, QStringLiteral("ground.png"), drawnHere(path));
        // Stored positions are fractions of this rectangle, so its origin and size fix the numbers
        // a paste must store.
        f->CADImage()->setRect(QRectF(-1000, -500, 20000, 10000));
        f->GetIndicators();
    }
    // Reads the indicators of every picture, not just the shown one, so counts include rows a test
    // adds for another picture. Ordering by index puts the highest last, where a pasted row is
    // expected.
    QList<QList<QVariant>> rows() {
        QList<QList<QVariant>> out;
        QSqlQuery q(data.db());
        EXPECT_TRUE(q.exec(QStringLiteral(
            "SELECT \"Index\", IndicatorLEFT, IndicatorTOP, Area FROM PlanIndicators ORDER BY \"Index\"")));
        while (q.next())
            out.append({q.value(0), q.value(1), q.value(2), q.value(3)});
        return out;
    }
    // A failed query gives -1, which cannot be mistaken for an empty table.
    int channelRows() {
        QSqlQuery q(data.db());
        return q.exec(QStringLiteral("SELECT COUNT(*) FROM PlanIndicatorChannels")) && q.next()
                   ? q.value(0).toInt()
                   : -1;
    }
    QString path;
    qint64 pic = 0;
    PlanViewForm* f = nullptr;
};

TEST_F(PlanCopyPasteTest, PasteAddsTheCopiedAreaAboveTheHighestIndexAtTheRightClickPoint) {
    EXPECT_FALSE(f->PasteIcon()->isEnabled());
    struct Case {
        int index;
        QString caption;
    };
    // The indicator without an area leaves the caption ending in a space. Index 1 is copied last,
    // so its area 12 is what the paste below stores.
    for (const Case& c : {Case{7, QStringLiteral("Paste Area ")}, Case{1, QStringLiteral("Paste Area 12")}}) {
        f->SelectedIndicator = qint16(c.index);
        f->CopyIcon_Click();
        EXPECT_EQ(f->PasteIcon()->text(), c.caption);
        EXPECT_TRUE(f->PasteIcon()->isEnabled());
    }
    f->IndicatorSizeMenuItem_Click(2);
    // Within the picture's rectangle this point lies at (3000 + 1000) / 20000 = 0.2 across and
    // (2000 + 500) / 10000 = 0.25 down, the fractions expected in the new row.
    f->setRightClickPoint(QPointF(3000, 2000));
    f->PasteIcon_Click();
    const auto r = rows();
    ASSERT_EQ(r.size(), 4);
    EXPECT_EQ(r.back()[0].toInt(), 8);
    EXPECT_FLOAT_EQ(r.back()[1].toFloat(), 0.2f);
    EXPECT_FLOAT_EQ(r.back()[2].toFloat(), 0.25f);
    EXPECT_EQ(r.back()[3].toInt(), 12);
    ASSERT_NE(f->Indicator(8), nullptr);
    EXPECT_EQ(f->Indicator(8)->size(), QSizeF(150, 150));
    // Still one: the paste adds an indicator row but no channel row.
    EXPECT_EQ(channelRows(), 1);
}

// An indicator that was never stored has nothing to copy: the buffer keeps the last copy.
TEST_F(PlanCopyPasteTest, CopyOfAnIndicatorWithoutARowKeepsTheBuffer) {
    f->SelectedIndicator = 3;
    f->CopyIcon_Click();
    f->AddNewIndicator();
    // The new indicator takes the lowest free index and becomes the selection, so the next copy
    // acts on an indicator that has no row yet.
    ASSERT_EQ(f->SelectedIndicator, 2);
    f->CopyIcon_Click();
    EXPECT_EQ(f->PasteIcon()->text(), QStringLiteral("Paste Area 5"));
    EXPECT_EQ(f->IndicatorClipboard.toLongLong(), pic);
}

// The view loaded here shows the same picture file, so it is the load itself, not a change of
// picture, that makes the paste add nothing. The menu entry keeps its caption and stays enabled.
TEST_F(PlanCopyPasteTest, AfterAViewLoadPasteDoesNothingThoughItStaysEnabled) {
    const qint64 view =
        data.addView(QStringLiteral("Ground"), QStringLiteral("ground.png"), -0.05, 1, -0.05, 1);
    f->SelectedIndicator = 1;
    f->CopyIcon_Click();
    f->showView(qint32(view));
    f->setRightClickPoint(QPointF(3000, 2000));
    f->PasteIcon_Click();
    EXPECT_EQ(rows().size(), 3);
    EXPECT_TRUE(f->PasteIcon()->isEnabled());
    EXPECT_EQ(f->PasteIcon()->text(), QStringLiteral("Paste Area 12"));
}

// Pasting past the highest index an indicator may take adds nothing.
TEST_F(PlanCopyPasteTest, PasteRefusesAnIndexAboveTheHighest) {
    // With 2500 as the highest index, the paste would need 2501, which is refused with one debug
    // line naming that number.
    execBound(data.db(), QStringLiteral("UPDATE PlanIndicators SET \"Index\" = 2500 WHERE \"Index\" = 7"));
    f->GetIndicators();
    f->SelectedIndicator = 1;
    f->CopyIcon_Click();
    // Counted beforehand so that the check rests on the one line the paste adds, whatever the log
    // already holds.
    const int debugBefore = debugLinesWith(QStringLiteral("2501"));
    f->PasteIcon_Click();
    EXPECT_EQ(rows().size(), 3);
    EXPECT_EQ(debugLinesWith(QStringLiteral("2501")), debugBefore + 1);
}

TEST_F(PlanCopyPasteTest, DeleteRemovesOnlyTheIndicatorsRowAndItsIndexIsTakenNext) {
    // Index 2 belongs to picture 99, so it is not among the shown picture's indicators but does
    // appear in rows().
    execBound(data.db(), QStringLiteral("INSERT INTO PlanIndicators (\"Index\", IndicatorLEFT, IndicatorTOP, "
                                        "WMFFile_ID) VALUES (2, 0.2, 0.2, 99)"));
    f->GetIndicators();
    f->SelectedIndicator = 1;
    boxes.setAnswer(QMessageBox::Yes);
    f->DeleteIcon_Click();
    EXPECT_EQ(f->Indicator(1), nullptr);
    EXPECT_EQ(f->IndicatorShape(1), nullptr);
    const auto r = rows();
    ASSERT_EQ(r.size(), 3); // the other picture's index 2 stays
    EXPECT_EQ(r[0][0].toInt(), 2);
    // Deleting an indicator leaves the channel table as it was.
    EXPECT_EQ(channelRows(), 1);
    // Index 1 is free again and is the lowest, so the new indicator takes it.
    f->AddNewIndicator();
    EXPECT_EQ(f->SelectedIndicator, 1);
}

// "Delete" sits next to "Setup" in the indicator's menu: it asks first, No
// being the answer Enter gives, and only Yes removes the indicator.
TEST_F(PlanCopyPasteTest, DeleteAsksFirstAndOnlyYesRemovesTheIndicator) {
    struct Case {
        const char* name;
        int index;
        QMessageBox::StandardButton answer;
        QString question;
        bool removed;
    };
    const Case cases[] = {
        {"No keeps it", 1, QMessageBox::No, QStringLiteral("Delete the indicator of area 12?"), false},
        {"Yes removes it", 3, QMessageBox::Yes, QStringLiteral("Delete the indicator of area 5?"), true},
        {"one without an area", 7, QMessageBox::Yes, QStringLiteral("Delete this indicator?"), true},
    };
    // Rows expected after each case: 3 after the No, then 2 and 1 after the two Yes answers. The
    // cases share one window, so their order counts.
    int left = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Forgets the previous case's box, so that exactly one question is expected per case.
        boxes.clear();
        boxes.setAnswer(c.answer);
        f->SelectedIndicator = qint16(c.index);
        f->DeleteIcon_Click();
        ASSERT_EQ(boxes.shown().size(), 1);
        const MessageRecorder::Shown& asked = boxes.shown().front();
        EXPECT_EQ(asked.text, c.question);
        EXPECT_EQ(asked.icon, QMessageBox::Question);
        EXPECT_EQ(asked.buttons, QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(asked.defaultButton, QMessageBox::No);
        if (c.removed)
            --left;
        EXPECT_EQ(f->Indicator(c.index) == nullptr, c.removed);
        EXPECT_EQ(rows().size(), left);
    }
    EXPECT_EQ(channelRows(), 1);
}

// The question lets events run: when another view comes up before the
// answer, the Yes meant for the first picture's indicator deletes nothing.
TEST_F(PlanCopyPasteTest, AYesAfterAnotherViewCameUpDeletesNothing) {
    data.writePicture(QStringLiteral("upper.png"));
    const qint64 upper = data.addPicture(QStringLiteral("upper.png"));
    // Both pictures have an index 1, so a deletion going by index alone after the switch would hit
    // the wrong indicator.
    data.addIndicator(upper, 1, 0.5, 0.5, 30);
    const qint64 view = data.addView(QStringLiteral("Upper"), QStringLiteral("upper.png"), 0, 1, 0, 1);
    // This handler stands in for the user: it brings up the other view while the question is open,
    // then answers Yes. It refers to this test's locals, so the previous handler is put back
    // before the test ends.
    const MessageHandler previous =
        setMessageHandler([&](const QString&, QMessageBox::Icon, QMessageBox::StandardButtons, const QString&,
                              QMessageBox::StandardButton) {
            f->showView(qint32(view));
            return QMessageBox::Yes;
        });
    f->SelectedIndicator = 1;
    f->DeleteIcon_Click();
    setMessageHandler(previous);
    // Three indicators of the first picture and one of the second: neither lost a row.
    EXPECT_EQ(rows().size(), 4);
    EXPECT_NE(f->Indicator(1), nullptr);
}
