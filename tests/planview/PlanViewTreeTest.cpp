/*
 * Writes tree rows and picture files into a test station, opens the plan window with its tree tool
 * box, and compares tree, plan window and stored rows with what was put in. Opening fills the tree
 * and loads the top view, so a test adds its rows first; later rows need a refresh. Places are
 * stored as fractions of the plan window's portal, while window sizes are given in twips. Placing
 * indicators and drawing a picture go on after the call that starts them, so the tests poll until
 * they have ended before checking results. A second fixture swaps the file dialog for a preset
 * path.
 */
#include "PlanFixture.h"

#include "planview/PlanViewTreeToolBoxForm.h"

#include <QApplication>
#include <QFileDialog>
#include <QScreen>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QTimer>
#include <QTreeWidget>

// The view tree tool box on a station's own database: the tree it fills, the
// views it loads into the plan window, and what it stores of them.
class PlanViewTreeTest : public PlanViewTest {
protected:
    // The plan window comes first, then the tool box. The pointer belongs to the plan and is good
    // until the tool box closes; a test that closes it has to call this again.
    PlanViewTreeToolBoxForm* openToolBox() {
        plan->showPlanViewForm();
        plan->showTreeToolBox();
        return plan->treeToolBox();
    }
    // Keys come in the order of nodes(): a view, then its children, then its next sibling. A key
    // is the row's id followed by "key".
    QStringList keys(PlanViewTreeToolBoxForm* tb) {
        QStringList out;
        for (QTreeWidgetItem* n : tb->nodes())
            out << n->data(0, PlanViewTreeToolBoxForm::KeyRole).toString();
        return out;
    }
    // One TreeView row as it stands in the database. The four numbers are fractions of the portal:
    // a width of 2 is twice as wide as the portal.
    struct Stored {
        QString wmf;
        double left = 0, width = 0, top = 0, height = 0;
        QVariant iconsize;
    };
    // Reads the table directly, so a test sees what was really written and not what the tool box
    // remembers. A missing row marks the test as failed but still returns, with empty and zero
    // values.
    Stored stored(qint64 id) {
        QSqlQuery q(data.db());
        q.prepare(QStringLiteral("SELECT WMFFile, Left, Width, Top, Height, iconsize FROM TreeView "
                                 "WHERE TreeView_ID = ?"));
        q.addBindValue(id);
        EXPECT_TRUE(q.exec() && q.next());
        // The braces fill Stored by position, so the SELECT has to keep the order of the struct's
        // fields: left, width, top, height.
        return {q.value(0).toString(), q.value(1).toDouble(), q.value(2).toDouble(),
                q.value(3).toDouble(), q.value(4).toDouble(), q.value(5)};
    }
    // Window sizes in these tests are written in twips, the unit the user settings keep them in,
    // and turned into pixels for Qt.
    int px(double twips) { return plangeom::toPixels(twips); }
};

// The last two numbers of a row are its parent's id and its order among its siblings; parent 0
// makes a top row.
TEST_F(PlanViewTreeTest, FillsViewsByParentInTheirOrderAndExpandsThem) {
    data.addTreeRow(1, QStringLiteral("Project"), 0, 1);
    data.addTreeRow(5, QStringLiteral("East"), 1, 9);
    data.addTreeRow(3, QStringLiteral("West"), 1, 4);
    data.addTreeRow(7, QStringLiteral("West wing"), 3, 7);
    PlanViewTreeToolBoxForm* tb = openToolBox();
    EXPECT_EQ(tb->windowTitle(), QStringLiteral("PlanView Tree"));
    // East is inserted before West but has order 9 against 4, so West (3) comes first, followed by
    // its own child 7, and East (5) comes last.
    EXPECT_EQ(keys(tb), (QStringList{"1key", "3key", "7key", "5key"}));
    EXPECT_EQ(tb->node("1key")->data(0, PlanViewTreeToolBoxForm::ImageRole), QStringLiteral("PlanViewIcon"));
    for (const char* key : {"3key", "5key", "7key"})
        EXPECT_EQ(tb->node(QLatin1String(key))->data(0, PlanViewTreeToolBoxForm::ImageRole),
                  QStringLiteral("NodeIcon"));
    EXPECT_EQ(tb->node("7key")->parent(), tb->node("3key"));
    // The top view is shown and every node is open after loading.
    EXPECT_EQ(tb->TreeView()->currentItem(), tb->node("1key"));
    EXPECT_EQ(form()->viewCaption(), QStringLiteral("Project"));
    // A view without children passes in either state, since it has nothing to open.
    for (QTreeWidgetItem* n : tb->nodes())
        EXPECT_TRUE(n->isExpanded() || n->childCount() == 0);

    // Folding everything leaves the top row open, so the views directly below it stay in sight.
    tb->UnExpandAllButton_Click();
    EXPECT_TRUE(tb->node("1key")->isExpanded());
    EXPECT_FALSE(tb->node("3key")->isExpanded());
    tb->ExpandButton_Click();
    EXPECT_TRUE(tb->node("3key")->isExpanded());
}

// With no row there is no top view to load, and a shown view id of 0 stands for no view.
TEST_F(PlanViewTreeTest, AnEmptyTableGivesAnEmptyTreeAndLoadsNoView) {
    PlanViewTreeToolBoxForm* tb = openToolBox();
    EXPECT_EQ(tb->TreeView()->topLevelItemCount(), 0);
    EXPECT_EQ(form()->shownViewId(), 0);
    // The commands of a tree without a node touch nothing.
    tb->SaveView_Click();
    tb->LoadDifferentPicture_Click();
    tb->TreeView_NodeClick(nullptr);
    EXPECT_EQ(form()->shownViewId(), 0);
}

// Rows that do not hang from the top view in one line: no endless fill, no
// failure, each row shown at most once.
TEST_F(PlanViewTreeTest, RowsOutsideTheTreeNeverHangTheFill) {
    // Views 1 and 2 both have parent 0, so both are top rows, and 4 follows its parent 2.
    data.addTreeRow(1, QStringLiteral("Project"), 0, 1);
    data.addTreeRow(2, QStringLiteral("Second top"), 0, 2);
    data.addTreeRow(4, QStringLiteral("Under second"), 2, 1);
    // Rows 8 and 9 name each other as parent, 10 names itself and 11 names a row that does not
    // exist. None can be reached from a top row, so all four stay out of the tree.
    data.addTreeRow(8, QStringLiteral("Loop a"), 9, 1);
    data.addTreeRow(9, QStringLiteral("Loop b"), 8, 1);
    data.addTreeRow(10, QStringLiteral("Self"), 10, 1);
    data.addTreeRow(11, QStringLiteral("Orphan"), 77, 1);
    PlanViewTreeToolBoxForm* tb = openToolBox();
    EXPECT_EQ(keys(tb), (QStringList{"1key", "2key", "4key"}));
    EXPECT_EQ(tb->node("4key")->parent(), tb->node("2key"));
}

TEST_F(PlanViewTreeTest, ARefillKeepsExpandedFlagsByKeyAndTheTopRow) {
    data.addTreeRow(1, QStringLiteral("Project"), 0, 1);
    // Views 2 to 20 hang from view 1 and 21 to 40 from view 2, which gives enough rows to scroll
    // even with view 2 folded.
    for (int i = 2; i <= 40; ++i)
        data.addTreeRow(i, QStringLiteral("View %1").arg(i), i <= 20 ? 1 : 2, i);
    PlanViewTreeToolBoxForm* tb = openToolBox();
    // A low window makes the tree scroll; without that the top position would stay 0 and the test
    // would show nothing.
    tb->resize(px(5000), px(4000));
    ASSERT_TRUE(tb->node("2key")->isExpanded());
    tb->node("2key")->setExpanded(false);
    tb->TreeView()->setCurrentItem(tb->node("5key"));
    tb->TreeView()->scrollToItem(tb->node("12key"), QAbstractItemView::PositionAtTop);
    // Lets the pending resize and scroll take effect before the top row is read.
    QCoreApplication::processEvents();
    const QList<QTreeWidgetItem*> before = tb->nodes();
    // The top row is remembered as its position in nodes(), not as its key.
    const int topPosition = int(before.indexOf(tb->TreeView()->itemAt(0, 0)));
    ASSERT_GT(topPosition, 0);

    // A new view that comes before the others changes no remembered key.
    data.addTreeRow(41, QStringLiteral("New"), 1, 0);
    tb->RefreshViewTree();
    QCoreApplication::processEvents();
    EXPECT_FALSE(tb->node("2key")->isExpanded());
    EXPECT_TRUE(tb->node("1key")->isExpanded());
    // The new view has order 0 and becomes the first child, pushing the later ones down by one.
    // The position is what stays: had view 12 been at the top, view 11 would be there now.
    EXPECT_EQ(tb->nodes().indexOf(tb->TreeView()->itemAt(0, 0)), topPosition);
    // View 5 was current before the refill; the selection is not carried over.
    EXPECT_EQ(tb->TreeView()->currentItem(), nullptr);
}

// After the picture name a row takes left, width, top, height and the indicator size. Both views
// use ground.png, so changing between them needs a new place and size but no new indicators.
TEST_F(PlanViewTreeTest, AViewOfTheShownPictureMovesItWithoutReloading) {
    data.writePicture(QStringLiteral("ground.png"));
    const qint64 pic = data.addPicture(QStringLiteral("ground.png"));
    data.addIndicator(pic, 1, 0.5, 0.5, 3);
    data.addTreeRow(1, QStringLiteral("Ground"), 0, 1, QStringLiteral("ground.png"), 0, 1, 0, 1, 1);
    data.addTreeRow(2, QStringLiteral("Ground zoomed"), 1, 2, QStringLiteral("ground.png"), -1, 3, -0.5, 2,
                    3);
    PlanViewTreeToolBoxForm* tb = openToolBox();
    IndicatorImageItem* first = form()->Indicator(1);
    ASSERT_NE(first, nullptr);
    // Something to lose: changing the view has to empty the indicator clipboard, even when the
    // picture stays.
    form()->IndicatorClipboard = QStringLiteral("copied");

    ASSERT_TRUE(tb->showViewNode(2));
    // The same object, not just an equal one, proves that the indicators were not built again.
    EXPECT_EQ(form()->Indicator(1), first);
    const QSizeF portal = form()->portalSize();
    // Each fraction is multiplied by the portal's side. With a portal of 400 by 200, the row -1,
    // 3, -0.5, 2 gives left -400, top -100, width 1200 and height 400.
    EXPECT_EQ(form()->CADImage()->rect(),
              QRectF(-portal.width(), -0.5 * portal.height(), 3 * portal.width(), 2 * portal.height()));
    EXPECT_EQ(form()->checkedIndicatorSize(), 3);
    EXPECT_EQ(form()->viewCaption(), QStringLiteral("Ground zoomed"));
    EXPECT_EQ(form()->shownViewId(), 2);
    EXPECT_EQ(form()->IndicatorClipboard.toString(), QString());
}

TEST_F(PlanViewTreeTest, SaveThisViewStoresThePlaceAndCheckedSizeThatLoadingRestores) {
    data.writePicture(QStringLiteral("ground.png"));
    data.addTreeRow(1, QStringLiteral("Ground"), 0, 1, QStringLiteral("ground.png"), 0, 1, 0, 1, 0);
    data.addTreeRow(2, QStringLiteral("Other"), 1, 2, QStringLiteral("ground.png"), 0, 0.5, 0, 0.5, 1);
    PlanViewTreeToolBoxForm* tb = openToolBox();
    const QSizeF portal = form()->portalSize();
    // These factors are exact binary fractions, so dividing by the portal on saving and
    // multiplying on loading brings back the same rectangle.
    const QRectF placed(-0.25 * portal.width(), 0.125 * portal.height(), 2 * portal.width(),
                        1.5 * portal.height());
    form()->CADImage()->setRect(placed);
    // Size 2 differs from the 0 stored for view 1 and the 1 stored for view 2, so it can come from
    // nowhere but this choice.
    form()->IndicatorSizeMenuItem_Click(2);
    tb->SaveView_Click();
    const Stored s = stored(1);
    EXPECT_FLOAT_EQ(s.left, -0.25);
    EXPECT_FLOAT_EQ(s.width, 2);
    EXPECT_FLOAT_EQ(s.top, 0.125);
    EXPECT_FLOAT_EQ(s.height, 1.5);
    EXPECT_EQ(s.iconsize.toInt(), 2);
    EXPECT_EQ(s.wmf, QStringLiteral("ground.png"));

    // View 2 has another place and size. Going there and back makes sure that view 1 is really
    // restored, not just left on the screen.
    ASSERT_TRUE(tb->showViewNode(2));
    ASSERT_TRUE(tb->showViewNode(1));
    EXPECT_EQ(form()->CADImage()->rect(), placed);
    EXPECT_EQ(form()->checkedIndicatorSize(), 2);
}

// Both windows take no input while a view's indicators are placed. A view
// that a macro shows meanwhile takes over: only its indicators remain, with
// its size and name, and the windows take input again once they are placed.
TEST_F(PlanViewTreeTest, WindowsStayDisabledThroughALoadAndAViewShownMeanwhileTakesOver) {
    data.writePicture(QStringLiteral("a.png"));
    data.writePicture(QStringLiteral("b.png"));
    data.writePicture(QStringLiteral("c.png"));
    const qint64 b = data.addPicture(QStringLiteral("b.png"));
    // Three slices of indicators keep the placing going over several turns of the event loop, in
    // which the probe gets to run.
    constexpr int kMany = 3 * PlanViewForm::kPlaceSliceCount;
    for (int i = 1; i <= kMany; ++i)
        data.addIndicator(b, i, 0.001 * i, 0.001 * i, 0);
    const qint64 c = data.addPicture(QStringLiteral("c.png"));
    // Indexes apart from the run that starts at 1, so the final list tells whose indicators
    // remain.
    const QList<int> own{1001, 1002, 1003};
    for (int i : own)
        data.addIndicator(c, i, 0.5, 0.5, 0);
    data.addTreeRow(1, QStringLiteral("A"), 0, 1, QStringLiteral("a.png"), 0, 1, 0, 1);
    // B asks for size 2 and C for size 4, so the checked size at the end tells which view won.
    data.addTreeRow(2, QStringLiteral("B"), 1, 2, QStringLiteral("b.png"), 0, 1, 0, 1, 2);
    data.addTreeRow(3, QStringLiteral("C"), 1, 3, QStringLiteral("c.png"), 0, 1, 0, 1, 4);
    PlanViewTreeToolBoxForm* tb = openToolBox();
    ASSERT_TRUE(placed());
    int checks = 0, enabledSeen = 0;
    bool navigated = false;
    QTimer probe;
    // An interval of 0 fires on each turn of the event loop that has no other events waiting,
    // which is between the slices.
    probe.setInterval(0);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        // Turns before and after the placing do not count, as the windows may take input then.
        if (!form()->placingIndicators())
            return;
        ++checks;
        // Adds one for each window found enabled, so a single lapse at any turn leaves the sum
        // above 0.
        enabledSeen += (tb->isEnabled() ? 1 : 0) + (form()->isEnabled() ? 1 : 0);
        if (!navigated) {
            // Set before the call, so view 3 is navigated to once, however many turns follow.
            navigated = true;
            QString why;
            EXPECT_TRUE(plan->PlanViewNavigate(3, &why)) << why.toStdString();
        }
    });
    probe.start();
    tb->TreeView()->setCurrentItem(tb->node("2key"));
    // Making the item current does not load its view; the click handler does, so the test calls it
    // itself.
    tb->TreeView_NodeClick(tb->node("2key"));
    // The click returns while the placing is still under way. This has to hold, or the probe would
    // have nothing to watch.
    ASSERT_TRUE(form()->placingIndicators());
    EXPECT_EQ(tb->cursor().shape(), Qt::WaitCursor);
    ASSERT_TRUE(placed());
    probe.stop();
    EXPECT_TRUE(navigated);
    // Without at least one look during the placing, the 0 expected below would prove nothing.
    EXPECT_GT(checks, 0);
    EXPECT_EQ(enabledSeen, 0);
    EXPECT_EQ(form()->shownViewId(), 3);
    EXPECT_EQ(form()->indicatorIndexes(), own);
    EXPECT_EQ(form()->viewCaption(), QStringLiteral("C"));
    EXPECT_EQ(form()->checkedIndicatorSize(), 4);
    EXPECT_EQ(form()->Indicator(1001)->size(), QSizeF(50, 50));
    EXPECT_TRUE(tb->isEnabled());
    EXPECT_TRUE(form()->isEnabled());
    EXPECT_NE(tb->cursor().shape(), Qt::WaitCursor);
}

// A station with one stored view, a folder outside the drawings and a file chooser that answers
// without a dialog.
class LoadDifferentPictureTest : public PlanViewTreeTest {
protected:
    void SetUp() override {
        PlanViewTreeTest::SetUp();
        data.writePicture(QStringLiteral("ground.png"));
        // The width of 0.5 is a marker: a newly taken picture is fitted and stored with another
        // width, so 0.5 afterwards means that the row was left alone.
        data.addTreeRow(1, QStringLiteral("Ground"), 0, 1, QStringLiteral("ground.png"), 0.1, 0.5, 0.2, 0.5,
                        1);
        ASSERT_TRUE(outside.isValid());
        tb = openToolBox();
        // The path is read at each click, so a test sets chosen before it calls loadDifferent().
        // An empty path stands for a cancelled dialog.
        tb->choosePictureFile = [this](QWidget*) { return chosen; };
    }
    // "Load Different Picture", until the chosen file has been drawn and taken or refused.
    void loadDifferent() {
        // The click only starts the work. The wait allows 30 seconds for the drawing, and any
        // boxes have been shown and answered by its end.
        tb->LoadDifferentPicture_Click();
        ASSERT_TRUE(waitUntil([&] { return !tb->differentPictureDrawing(); }, 30000));
    }
    // Writes over an earlier file of that name. The colour and size let a test make a file whose
    // bytes differ from a drawing of the same name.
    QString outsideFile(const QString& name, int w, int h, Qt::GlobalColor colour = Qt::blue) {
        const QString path = outside.filePath(name);
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(colour);
        EXPECT_TRUE(image.save(path, "PNG"));
        return path;
    }
    // A file that cannot be opened gives empty bytes, so two missing files compare as equal; a
    // test has to know that one of them exists.
    QByteArray bytesOf(const QString& path) {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }

    // Removes itself with all its files when the fixture ends.
    QTemporaryDir outside;
    PlanViewTreeToolBoxForm* tb = nullptr;
    QString chosen;
};

TEST_F(LoadDifferentPictureTest, ANewPictureIsCopiedFittedAndStoredByItsBareName) {
    chosen = outsideFile(QStringLiteral("upper.png"), 200, 100);
    loadDifferent();
    EXPECT_TRUE(boxes.shown().isEmpty());
    const QString copy = QDir(data.drawings()).filePath(QStringLiteral("upper.png"));
    EXPECT_EQ(bytesOf(copy), bytesOf(chosen));
    EXPECT_EQ(form()->PicturePath, copy);
    const Stored s = stored(1);
    EXPECT_EQ(s.wmf, QStringLiteral("upper.png"));
    // The indicator size belongs to the view and outlives the change of picture.
    EXPECT_EQ(s.iconsize.toInt(), 1);
    // Fitted by its longer side, in its own proportions.
    EXPECT_FLOAT_EQ(s.width, 1);
    const QSizeF portal = form()->portalSize();
    // Fractions refer to different sides of the portal, so they are turned back into lengths
    // first. The 200 by 100 picture has to give 0.5; in a portal of 400 by 300 that is a width of
    // 1 and a height of about 0.667.
    EXPECT_NEAR(s.height * portal.height() / (s.width * portal.width()), 0.5, 0.01);
    EXPECT_EQ(s.left, 0);
}

TEST_F(LoadDifferentPictureTest, ACancelledDialogOrAFileThatIsNoPictureChangesNothing) {
    const QString unreadable = outside.filePath(QStringLiteral("notes.wmf"));
    {
        // The inner block ends the QFile, which writes out and closes the file before the tool box
        // reads it.
        QFile f(unreadable);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a picture");
    }
    // The cancelled dialog passes without a box, while the file that cannot be drawn is reported
    // in one.
    for (const QString& file : {QString(), unreadable}) {
        SCOPED_TRACE(file.toStdString());
        boxes.clear();
        chosen = file;
        loadDifferent();
        const Stored s = stored(1);
        EXPECT_EQ(s.wmf, QStringLiteral("ground.png"));
        EXPECT_FLOAT_EQ(s.left, 0.1);
        EXPECT_FLOAT_EQ(s.width, 0.5);
        // A refused file must not have been copied into the drawings either.
        EXPECT_FALSE(QFile::exists(QDir(data.drawings()).filePath(QStringLiteral("notes.wmf"))));
        EXPECT_EQ(boxes.shown().size(), file.isEmpty() ? 0 : 1);
    }
}

// A picture of the same name already in the drawings folder is replaced only
// when the operator says so; the same bytes need no question.
TEST_F(LoadDifferentPictureTest, ASameNamedDifferentPictureIsReplacedOnlyWhenConfirmed) {
    const QString kept = QDir(data.drawings()).filePath(QStringLiteral("ground.png"));
    const QByteArray original = bytesOf(kept);
    // The answer is what the box would get if it opened; asked tells whether it should open at
    // all.
    struct Case {
        const char* name;
        bool sameBytes;
        QMessageBox::StandardButton answer;
        bool asked;
        bool replaced;
    };
    // The order matters, since all cases share one row and one drawing. The refusal runs while the
    // width is still 0.5, and the replacement runs last because it changes the file the others
    // compare with.
    for (const Case& c : {Case{"No keeps the folder's file", false, QMessageBox::No, true, false},
                          Case{"same bytes", true, QMessageBox::No, false, false},
                          Case{"Yes replaces it", false, QMessageBox::Yes, true, true}}) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        boxes.setAnswer(c.answer);
        chosen = c.sameBytes ? outside.filePath(QStringLiteral("ground.png"))
                             : outsideFile(QStringLiteral("ground.png"), 80, 80, Qt::red);
        if (c.sameBytes) {
            // QFile::copy refuses to write over an existing file, and the case before left a red
            // picture under this name.
            QFile::remove(chosen);
            ASSERT_TRUE(QFile::copy(kept, chosen));
        }
        loadDifferent();
        EXPECT_EQ(boxes.shown().size(), c.asked ? 1 : 0);
        if (c.asked) {
            EXPECT_EQ(boxes.shown().front().icon, QMessageBox::Question);
        }
        EXPECT_EQ(bytesOf(kept) == original, !c.replaced);
        // Only a refusal keeps the old width. Identical bytes raise no question, yet the picture
        // is still taken and fitted, so the width changes there as it does after Yes.
        EXPECT_EQ(stored(1).width == 0.5f, c.asked && !c.replaced);
    }
}

// The answer comes after the click, once the picture has been drawn and its
// files looked at: its boxes open over the tree that asked, whichever window
// is active by then, or over the plan window when the tree has gone from the
// screen meanwhile.
TEST_F(LoadDifferentPictureTest, ItsBoxesOpenOverTheTreeOrElseThePlanWindow) {
    const QString unreadable = outside.filePath(QStringLiteral("notes.png"));
    {
        QFile f(unreadable);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write("not a picture");
    }
    const QString sameName = outsideFile(QStringLiteral("ground.png"), 80, 80, Qt::red);
    struct Case {
        const char* name;
        QString file;
        bool treeHidden;
        const char* endsWith;
    };
    for (const Case& c :
         {Case{"replace it, tree shown", sameName, false, "Replace it?"},
          Case{"replace it, tree hidden", sameName, true, "Replace it?"},
          Case{"no picture, tree shown", unreadable, false, "cannot be shown as a picture."},
          Case{"no picture, tree hidden", unreadable, true, "cannot be shown as a picture."}}) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        // Answering No leaves the drawing as it is, so the next case with the same file raises the
        // question again.
        boxes.setAnswer(QMessageBox::No);
        chosen = c.file;
        // An earlier case may have hidden the tree.
        tb->show();
        tb->LoadDifferentPicture_Click();
        // The click has returned but the answer is still to come, so the tree is gone by the time
        // the box opens.
        if (c.treeHidden)
            tb->hide();
        ASSERT_TRUE(waitUntil([&] { return !tb->differentPictureDrawing(); }, 30000));
        ASSERT_EQ(boxes.shown().size(), 1);
        EXPECT_TRUE(boxes.shown().front().text.endsWith(QLatin1String(c.endsWith)))
            << boxes.shown().front().text.toStdString();
        // The cast gives both branches of the choice one pointer type; the two forms are different
        // classes.
        EXPECT_EQ(boxes.shown().front().owner, c.treeHidden ? static_cast<QObject*>(form()) : tb);
    }
}

// A copy that fails once the operator has said to replace the picture (the
// stick pulled out while the question was open) leaves the drawing of that
// name, which other views may show, as it was, and nothing half-written.
TEST_F(LoadDifferentPictureTest, ACopyThatFailsLeavesTheOldDrawingWhole) {
    const QString kept = QDir(data.drawings()).filePath(QStringLiteral("ground.png"));
    const QByteArray original = bytesOf(kept);
    // An unreadable drawing would give empty bytes both before and after, and the comparison below
    // would pass for nothing.
    ASSERT_FALSE(original.isEmpty());
    struct Case {
        const char* name;
        bool becomesFolder;
    };
    for (const Case& c : {Case{"the source is gone", false}, Case{"the source is now a folder", true}}) {
        SCOPED_TRACE(c.name);
        chosen = outsideFile(QStringLiteral("ground.png"), 80, 80, Qt::red);
        QStringList asked;
        // Takes the place of the fixture's message boxes for this case, because the source has to
        // vanish while the question is open.
        const MessageHandler previous =
            setMessageHandler([&](const QString& text, QMessageBox::Icon, QMessageBox::StandardButtons,
                                  const QString&, QMessageBox::StandardButton) {
                asked << text;
                if (!text.endsWith(QStringLiteral("Replace it?")))
                    return QMessageBox::Ok;
                // By now the picture has been drawn and compared, so it is the copy after the Yes
                // that finds no file, or a folder in its place.
                QFile::remove(chosen);
                if (c.becomesFolder)
                    QDir().mkpath(chosen);
                return QMessageBox::Yes;
            });
        loadDifferent();
        // Put back before the checks: the handler refers to locals of this loop, and a failing
        // ASSERT would leave the test with it still installed.
        setMessageHandler(previous);
        // Clears the folder of the second case from the path; where nothing exists there is
        // nothing to remove.
        QDir(chosen).removeRecursively();
        // First the question, then the report that the copy failed.
        ASSERT_EQ(asked.size(), 2) << asked.join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(asked.at(1),
                  QStringLiteral("The picture ground.png could not be copied to Planview Drawings."));
        EXPECT_EQ(bytesOf(kept), original);
        // Hidden files are listed too, so a partial copy under a dotted name would also show.
        EXPECT_EQ(QDir(data.drawings()).entryList(QDir::Files | QDir::Hidden), QStringList{"ground.png"});
        const Stored s = stored(1);
        EXPECT_EQ(s.wmf, QStringLiteral("ground.png"));
        EXPECT_FLOAT_EQ(s.width, 0.5);
    }
}

// The operator's own file dialog: it opens in the drawings folder with the
// picture files shown, and the picture chosen there is the view's picture
// when the plan is opened again.
TEST_F(PlanViewTreeTest, ThePictureChooserOpensOnTheDrawingsWithPicturesShownAndTheChoiceStays) {
    data.writePicture(QStringLiteral("ground.png"));
    data.addTreeRow(1, QStringLiteral("Ground"), 0, 1, QStringLiteral("ground.png"), 0.1, 0.5, 0.2, 0.5);
    PlanViewTreeToolBoxForm* tb = openToolBox();
    // Written straight into the drawings folder. Its 90 by 30 size identifies it when the plan is
    // opened again.
    const QString upper = data.writePicture(QStringLiteral("upper.png"), 90, 30);
    QString directory;
    QStringList filters;
    QString selectedFilter;
    QTimer answer;
    // The click stays inside the modal dialog until that closes, so the answer has to come from a
    // timer that runs in the dialog's own event loop.
    answer.setInterval(10);
    QObject::connect(&answer, &QTimer::timeout, [&] {
        // Until the dialog is up there is no modal widget, or one of another kind; the timer then
        // tries again 10 ms later.
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        answer.stop();
        directory = dialog->directory().absolutePath();
        filters = dialog->nameFilters();
        selectedFilter = dialog->selectedNameFilter();
        dialog->selectFile(upper);
        // accept() is protected in QFileDialog, so it is called by name through the meta-object.
        QMetaObject::invokeMethod(dialog, "accept");
    });
    answer.start();
    tb->LoadDifferentPicture_Click();
    answer.stop();
    ASSERT_TRUE(waitUntil([&] { return !tb->differentPictureDrawing(); }, 30000));

    EXPECT_EQ(directory, QDir(data.drawings()).absolutePath());
    ASSERT_FALSE(filters.isEmpty());
    EXPECT_EQ(selectedFilter, filters.front());
    for (const char* pattern : {"*.png", "*.jpg", "*.jpeg", "*.svg", "*.bmp"})
        EXPECT_TRUE(filters.front().contains(QLatin1String(pattern))) << pattern;
    // The chosen file is the drawing itself, so there is nothing to replace and no question to
    // ask.
    EXPECT_TRUE(boxes.shown().isEmpty());
    EXPECT_EQ(stored(1).wmf, QStringLiteral("upper.png"));

    // Opened again, the plan shows the chosen picture.
    form()->close();
    ASSERT_TRUE(planWindowGone());
    plan->showPlanViewForm();
    plan->showTreeToolBox();
    // The picture is drawn after the window opens, so its content can be checked only once the
    // drawing has ended.
    ASSERT_TRUE(drawingsDone());
    EXPECT_EQ(form()->PicturePath, upper);
    EXPECT_EQ(form()->pictureKey(), QStringLiteral("upper.png"));
    ASSERT_FALSE(form()->CADImage()->picture().isNull());
    EXPECT_EQ(form()->CADImage()->picture().naturalSize(), QSizeF(90, 30));
}

TEST_F(PlanViewTreeTest, TheToolBoxReopensAtItsPlaceWithinTheLimits) {
    UserSettings& user = ts->userSettings();
    // All four settings lie below the limits: a position under 100 twips is raised to 100, and a
    // size under 5000 by 4000 to that size.
    user.setText(QStringLiteral("PlanviewtreetoolboxTop"), QStringLiteral("-300"));
    user.setText(QStringLiteral("PlanviewtreetoolboxLeft"), QStringLiteral("-15"));
    user.setText(QStringLiteral("PlanviewtreetoolboxWidth"), QStringLiteral("900"));
    user.setText(QStringLiteral("PlanviewtreetoolboxHeight"), QStringLiteral("600"));
    PlanViewTreeToolBoxForm* tb = openToolBox();
    EXPECT_EQ(tb->geometry(), QRect(px(100), px(100), px(5000), px(4000)));

    // Closing it keeps its own area's place and closes the plan window too.
    tb->setGeometry(px(1500), px(2400), px(6000), px(7500));
    tb->close();
    EXPECT_TRUE(planWindowGone());
    // The settings hold twips, so the pixels are turned back. At 96 dots per inch a pixel is 15
    // twips, and 1500 becomes 100 pixels and 1500 again; a value that is no whole number of pixels
    // would not return unchanged.
    EXPECT_EQ(user.number(QStringLiteral("PlanviewtreetoolboxLeft"), 0), 1500);
    EXPECT_EQ(user.number(QStringLiteral("PlanviewtreetoolboxTop"), 0), 2400);
    EXPECT_EQ(user.number(QStringLiteral("PlanviewtreetoolboxWidth"), 0), 6000);
    EXPECT_EQ(user.number(QStringLiteral("PlanviewtreetoolboxHeight"), 0), 7500);
}

// The tool box and the plan window stay where the operator put them:
// becoming active again and again, being moved and being opened again in the
// next run move neither of them, frame or own area.
TEST_F(PlanViewTreeTest, TheWindowsStayWhereTheyArePutThroughActivationsMovesAndReopening) {
    PlanViewTreeToolBoxForm* tb = openToolBox();
    PlanViewForm* f = form();
    // activateWindow() is a request to the window system, so the window counts as active only when
    // it reports so.
    auto activate = [](QWidget* w) {
        w->activateWindow();
        return waitUntil([w] { return w->isActiveWindow(); });
    };
    ASSERT_TRUE(activate(tb));
    // With no frame both rectangles would be equal, and a window creeping by the width of its
    // frame could not be told from one that stays.
    ASSERT_NE(tb->frameGeometry(), tb->geometry()) << "this platform draws no frame";
    struct Place {
        QRect own, frame;
    };
    auto placeOf = [](QWidget* w) { return Place{w->geometry(), w->frameGeometry()}; };
    // This plan is a Place and hides the fixture's plan for the rest of the test; openToolBox()
    // still uses the fixture's own.
    Place box = placeOf(tb), plan = placeOf(f);
    // Both windows where they were: their own area and their frame.
    auto expectInPlace = [&] {
        // The lambda captures by reference, so it follows tb, f and both places when they are
        // assigned again below.
        EXPECT_EQ(tb->geometry(), box.own);
        EXPECT_EQ(tb->frameGeometry(), box.frame);
        EXPECT_EQ(f->geometry(), plan.own);
        EXPECT_EQ(f->frameGeometry(), plan.frame);
    };
    for (int moved = 0; moved < 2; ++moved) {
        SCOPED_TRACE(moved ? "moved by the operator" : "where they opened");
        if (moved) {
            // Sized and dragged by the frame: the frame goes where the pointer takes it.
            tb->resize(px(4500), px(6000));
            f->resize(px(7500), px(6900));
            // move() places the corner of the frame, whereas setGeometry() would place the
            // window's own area.
            tb->move(px(3000), px(1500));
            f->move(px(600), px(450));
            const QRect area = f->screen()->availableGeometry();
            // A frame reaching over the screen's edge could be pushed back by the window system,
            // which would look like a window that moved by itself.
            ASSERT_TRUE(area.contains(tb->frameGeometry()) && area.contains(f->frameGeometry()))
                << "screen " << area.width() << "x" << area.height();
            box = placeOf(tb);
            plan = placeOf(f);
        }
        // Several rounds, so that a small shift at each activation would add up.
        for (int i = 0; i < 3; ++i) {
            ASSERT_TRUE(activate(f));
            ASSERT_TRUE(activate(tb));
        }
        expectInPlace();
    }

    // The next run opens them where they were left.
    tb->close();
    ASSERT_TRUE(planWindowGone());
    // Closing ended both windows, so the pointers are fetched again before the places are
    // compared.
    tb = openToolBox();
    f = form();
    ASSERT_TRUE(activate(f));
    ASSERT_TRUE(activate(tb));
    expectInPlace();
}

TEST_F(PlanViewTreeTest, NavigationSelectsTheViewsNodeOrFails) {
    data.writePicture(QStringLiteral("a.png"));
    data.addTreeRow(1, QStringLiteral("Project"), 0, 1);
    data.addTreeRow(3, QStringLiteral("Three"), 1, 3, QStringLiteral("a.png"), 0, 1, 0, 1);
    // "13key" ends in "3key", so a search that matched part of a key could land on the wrong view.
    data.addTreeRow(13, QStringLiteral("Thirteen"), 1, 13, QStringLiteral("a.png"), 0, 0.5, 0, 0.5);
    QString why;
    // Called without opening the tool box first: navigating opens both windows by itself.
    EXPECT_TRUE(plan->PlanViewNavigate(13, &why));
    PlanViewTreeToolBoxForm* tb = plan->treeToolBox();
    EXPECT_TRUE(tb->isVisible());
    EXPECT_TRUE(form()->isVisible());
    EXPECT_EQ(tb->TreeView()->currentItem(), tb->node("13key"));
    EXPECT_EQ(form()->shownViewId(), 13);
    EXPECT_EQ(form()->viewCaption(), QStringLiteral("Thirteen"));

    // No row has id 44. The failure names the id in its message and leaves view 13 shown.
    EXPECT_FALSE(plan->PlanViewNavigate(44, &why));
    EXPECT_TRUE(why.contains(QStringLiteral("44"))) << why.toStdString();
    EXPECT_EQ(form()->shownViewId(), 13);
    // The id is the number before "key"; without digits it is 0, the same value that stands for no
    // view.
    EXPECT_EQ(PlanViewTreeToolBoxForm::idOfKey(QStringLiteral("13key")), 13);
    EXPECT_EQ(PlanViewTreeToolBoxForm::idOfKey(QStringLiteral("key")), 0);
}
