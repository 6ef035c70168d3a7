/*
 * Checks the button panel by its visible effects: rows are written to a temporary station
 * database, the panel applies a layout and loads its labels, and the tests read back the buttons,
 * their placeholders and the tray items. Presses are followed to one of three ends: a macro name
 * in the cue, a recorded message box, or a request handed to the assignment editor. The order
 * matters: rows must be stored before GetButtonLabels reads them, and a label placed by
 * ButtonChange lasts only until the next load. The last test takes the same path through the whole
 * main window, from the stored configuration.
 */
#include "controls/ButtonPanel.h"
#include "controls/Lumaroth.h"
#include "controls/StationServices.h"
#include "core/Station.h"
#include "macros/engine/MacroFixture.h"
#include "support/CountingFifo.h"
#include "support/MessageRecorder.h"
#include "support/PtyNode.h"
#include "support/ShownText.h"
#include "support/SqlExec.h"
#include "support/TempStation.h"
#include "support/WaitUntil.h"

#include <QAction>
#include <QApplication>
#include <QFrame>
#include <QGridLayout>
#include <QImage>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <gtest/gtest.h>
#include <optional>

namespace {

// A panel on a prepared main database, without the rest of the main window.
class GetButtonLabelsTest : public ::testing::Test {
protected:
    // The databases must be ready before the services and the panel are built on them. A failed
    // assertion here skips the test body, but TearDown still runs. Labels are not loaded yet, so
    // that each test can store its own rows first.
    void SetUp() override {
        ASSERT_TRUE(ts.prepareDatabases());
        services = std::make_unique<StationServices>(ts.station());
        panel = std::make_unique<ButtonPanel>(ts.station(), *services, &menu);
        // The hook stands in for the assignment editor: it keeps the last request, and an empty
        // `opened` means that no editor was asked for.
        panel->editButton = [this](const ButtonAssignmentRequest& r) { opened = r; };
    }
    // The panel was built with a reference to the services, so it goes first. The station outlives
    // both, and its timers are stopped last.
    void TearDown() override {
        panel.reset();
        services.reset();
        ts->timers().stopAll();
    }
    // Stores one assignment, with positions counted from 1. A null QVariant as macroId stores
    // NULL, a button with a label but no macro. The panel shows nothing of it until
    // GetButtonLabels is called.
    void addButton(int index, const QString& label, const QVariant& macroId, bool invisible = false) {
        execBound(ts->MainDb(),
                  QStringLiteral("INSERT INTO Buttons (ButtonIndex, Buttonlabel, Macro_ID, Invisible) "
                                 "VALUES (?, ?, ?, ?)"),
                  {index, label, macroId, invisible ? 1 : 0});
    }
    // A mouse press with `held` down, as the window system delivers it.
    static void press(QWidget* w, Qt::MouseButton button, Qt::MouseButtons held) {
        // `button` is the one that caused the event and `held` is every button down at that
        // moment, itself included. A right press while the left is down is therefore RightButton
        // with Left | Right.
        QMouseEvent e(QEvent::MouseButtonPress, QPointF(5, 5), w->mapToGlobal(QPointF(5, 5)), button, held,
                      Qt::NoModifier);
        // sendEvent delivers before it returns, so the event may live on the stack and the caller
        // can check the result on its next line.
        QApplication::sendEvent(w, &e);
    }
    QStringList cue() { return services->runtime().MacrosCueListbox(); }

    // Members are destroyed in reverse order, so the station, declared first, outlives everything
    // that uses it, and the menu outlives the panel that holds a pointer to it.
    TempStation ts;
    MessageRecorder boxes;
    QMenu menu;
    std::unique_ptr<StationServices> services;
    std::unique_ptr<ButtonPanel> panel;
    std::optional<ButtonAssignmentRequest> opened;
};

const QString kNoMacro = QStringLiteral("you have not assigned a starting macro to this button");

} // namespace

// The panel is never shown here, so isVisible would be false for its child widgets in every case;
// isHidden reads each widget's own state instead. Tray items are actions, whose isVisible does not
// depend on a shown window.
TEST_F(GetButtonLabelsTest, EachPanelSizeUsesItsPositionsAndSizesTheWindow) {
    struct Case {
        int count;
        QList<int> used;
        QSize window;
    };
    QList<int> all;
    for (int i = 1; i <= 24; ++i)
        all << i;
    // The 8-button layout takes the first four rows of two columns, hence 1 to 4 and 7 to 10 and
    // not 1 to 8. Window sizes are in twips, 15 to a pixel: 2715 by 4500 is 181 by 300 pixels.
    const Case cases[] = {
        {4, {1, 2, 3, 4}, {2715, 4500}},
        {8, {1, 2, 3, 4, 7, 8, 9, 10}, {4865, 4500}},
        {12, all.mid(0, 12), {4965, 5645}},
        {18, all.mid(0, 18), {7125, 5645}},
        {24, all, {9275, 5650}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        const PanelLayout layout = panelLayout(c.count);
        EXPECT_EQ(layout.buttonCount, c.count);
        EXPECT_EQ(layout.windowTwips, c.window);
        panel->setButtonCount(c.count);
        panel->GetButtonLabels();
        // All 24 positions are compared whatever the count, so an unused one that stays shown
        // fails as surely as a used one that is missing.
        for (int i = 1; i <= 24; ++i) {
            SCOPED_TRACE(i);
            const bool used = c.used.contains(i);
            EXPECT_EQ(layout.used[i], used);
            EXPECT_EQ(!panel->InvisiblebuttonLabel(i)->isHidden(), used);
            EXPECT_EQ(!panel->Command1(i)->isHidden(), used);
            // No labels stored: no tray item shows.
            EXPECT_FALSE(panel->Minibutton(i)->isVisible());
        }
    }
    // A count that has no layout of its own gets the 24-button one.
    EXPECT_EQ(panelLayout(5).buttonCount, 24);
}

// Position i stands in column (i - 1) / 6 and row (i - 1) % 6: 7 gives column 1, row 0, and 24
// gives column 3, row 5.
TEST_F(GetButtonLabelsTest, ButtonsStandInColumnsOfSixNumberedDownwards) {
    panel->setButtonCount(24);
    auto* grid = qobject_cast<QGridLayout*>(panel->layout());
    ASSERT_NE(grid, nullptr);
    // The panel is not shown, so the layout has to be made to place its widgets now, before their
    // geometry is read.
    grid->activate();
    struct Case {
        int index, column, row;
    };
    for (const Case& c : {Case{1, 0, 0}, Case{6, 0, 5}, Case{7, 1, 0}, Case{24, 3, 5}}) {
        SCOPED_TRACE(c.index);
        // A button and its placeholder share one grid cell, so each is looked up by its own index
        // in the layout and not by its position.
        for (QWidget* w : {static_cast<QWidget*>(panel->Command1(c.index)),
                           static_cast<QWidget*>(panel->InvisiblebuttonLabel(c.index))}) {
            // getItemPosition leaves these untouched for a widget that is not in the grid, and -1
            // then matches no expected cell.
            int row = -1, column = -1, rowSpan = 0, columnSpan = 0;
            grid->getItemPosition(grid->indexOf(w), &row, &column, &rowSpan, &columnSpan);
            EXPECT_EQ(column, c.column);
            EXPECT_EQ(row, c.row);
            // 360 + 2160 c and 600 + 600 r twips, at 15 twips a pixel.
            EXPECT_EQ(w->pos(), QPoint(24 + 144 * c.column, 40 + 40 * c.row));
            // Cells are 144 by 40 pixels apart, which leaves gaps of 23 across and 7 down between
            // buttons.
            EXPECT_EQ(w->size(), QSize(121, 33));
        }
    }
}

namespace {

// The bands of rows that hold text (dark pixels) inside a button's frame.
int textBands(QPushButton* button) {
    // Counts lines of text by scanning the rendered button from top to bottom. Lines must be
    // parted by at least one row without dark pixels, or they count as one.
    const QImage picture = button->grab().toImage();
    const qreal ratio = picture.devicePixelRatio();
    // The image is in device pixels, so the 4 pixels skipped for the frame grow with the ratio: 8
    // at a ratio of 2.
    const int border = int(4 * ratio);
    int bands = 0;
    bool inBand = false;
    for (int y = border; y < picture.height() - border; ++y) {
        bool text = false;
        for (int x = border; x < picture.width() - border && !text; ++x)
            text = qGray(picture.pixel(x, y)) < 100;
        // A band is counted only on its first row: text in rows 10 to 18 and 22 to 30 gives 2.
        if (text && !inBand)
            ++bands;
        inBand = text;
    }
    return bands;
}

} // namespace

// A caption of the length operators give one wraps onto the lines the
// button holds; one longer than those lines shows whole on hover.
TEST_F(GetButtonLabelsTest, CaptionsWrapWithinTheirButtonAndALongerOneShowsWholeOnHover) {
    const QString ordinary = QStringLiteral("Ground Floor Lobby Evening");
    const QString longest = QStringLiteral("Conference Room West and Executive Boardroom Annex");
    addButton(1, ordinary, QVariant());
    addButton(7, QStringLiteral("All Off"), QVariant());
    addButton(2, longest, QVariant());
    panel->setButtonCount(24);
    panel->GetButtonLabels();
    // Shown so that the buttons have their final size before their text is measured and hovered
    // over.
    panel->show();
    QPushButton* wrapped = panel->Command1(1);
    QPushButton* shortOne = panel->Command1(7);
    QPushButton* tooLong = panel->Command1(2);

    // Every button keeps the same size: the design's, or what two lines need.
    EXPECT_EQ(shortOne->size(), wrapped->size());
    EXPECT_EQ(tooLong->size(), wrapped->size());
    // The placeholder must match too, since it takes the button's place when the button is hidden.
    EXPECT_EQ(panel->InvisiblebuttonLabel(1)->size(), wrapped->size());
    EXPECT_EQ(textBands(shortOne), 1);
    EXPECT_EQ(textBands(wrapped), 2);
    EXPECT_EQ(hoverOver(wrapped), QString());
    EXPECT_EQ(hoverOver(shortOne), QString());
    EXPECT_GE(textBands(tooLong), 2);
    EXPECT_EQ(hoverOver(tooLong), longest);
    // A rule that gives the button a caption that fits takes the hover away.
    tooLong->setText(QStringLiteral("Boardroom"));
    // No GetButtonLabels comes between, so the hover text has to follow setText itself.
    EXPECT_EQ(hoverOver(tooLong), QString());
}

// A stored caption too long for its button shows whole on hover as it was
// typed, markup and all, and a picture it names is never read.
TEST_F(GetButtonLabelsTest, ALongCaptionThatLooksLikeMarkupShowsAsTypedOnHover) {
    // The first caption starts with a tag naming this fifo as its picture. Anything that rendered
    // the caption as rich text would open it and raise the count.
    CountingFifo fifo;
    ASSERT_TRUE(fifo.isReady());
    const QString captions[] = {fifo.imageTag() + QStringLiteral(" Conference Room West"),
                                QStringLiteral("<b>Foyer</b> and the Conference Room West Annex")};
    for (int i = 0; i < int(std::size(captions)); ++i)
        addButton(i + 1, captions[i], QVariant());
    panel->setButtonCount(24);
    panel->GetButtonLabels();
    panel->show();
    for (int i = 0; i < int(std::size(captions)); ++i) {
        SCOPED_TRACE(captions[i].toStdString());
        EXPECT_EQ(hoverOver(panel->Command1(i + 1)).toStdString(), captions[i].toStdString());
    }
    // Read last, so that an opening during the load, the show or either hover would count.
    EXPECT_EQ(fifo.opens(), 0);
}

// In the 8-button layout positions 9 and 10 are in use too: their labels are
// cleared and their empty tray items hidden like those of 1 to 8.
TEST_F(GetButtonLabelsTest, TheEightButtonLayoutReloadsPositionsNineAndTen) {
    const qint64 up = macrofix::addMacro(ts->MainDb(), QStringLiteral("Up"));
    const qint64 down = macrofix::addMacro(ts->MainDb(), QStringLiteral("Down"));
    addButton(9, QStringLiteral("Nine"), up);
    execBound(ts->MainDb(),
              QStringLiteral("INSERT INTO ButtonMultiState (ButtonIndex, Area, Preset, ButtonLabel, Colour, "
                             "Macro_ID) VALUES (10, 4, 2, 'Ten by rule', 255, ?)"),
              {down});
    panel->setButtonCount(8);
    panel->ButtonChange(4, 2, QString());
    // Proves the rule's label was there; otherwise the empty text expected after the reload would
    // prove nothing.
    ASSERT_EQ(panel->Command1(10)->text(), QStringLiteral("Ten by rule"));

    panel->GetButtonLabels();
    EXPECT_EQ(panel->Command1(9)->text(), QStringLiteral("Nine"));
    EXPECT_EQ(panel->ButtonMacros(9), QStringLiteral("Up"));
    EXPECT_TRUE(panel->Minibutton(9)->isVisible());
    EXPECT_EQ(panel->Command1(10)->text(), QString());
    EXPECT_EQ(panel->Minibutton(10)->text(), QString());
    EXPECT_FALSE(panel->Minibutton(10)->isVisible());
    EXPECT_EQ(panel->ButtonMacros(10), QString());
    // The rule's macro must go with its label: the press brings the message and does not run
    // "Down".
    panel->Command1_Click(10);
    EXPECT_EQ(boxes.texts(), QStringList{kNoMacro});
}

TEST_F(GetButtonLabelsTest, AnEmptyTableLeavesEveryPressWithTheMessage) {
    panel->setButtonCount(12);
    panel->GetButtonLabels();
    for (int i = 1; i <= 12; ++i) {
        EXPECT_EQ(panel->Command1(i)->text(), QString());
        EXPECT_FALSE(panel->Minibutton(i)->isVisible());
        panel->Command1_Click(i);
        // The tray item is invisible here, but trigger() called from code still reaches its
        // handler.
        panel->Minibutton(i)->trigger();
    }
    // Twelve positions, each pressed once as a button and once as a tray item.
    ASSERT_EQ(boxes.shown().size(), 24);
    for (const MessageRecorder::Shown& s : boxes.shown()) {
        EXPECT_EQ(s.text, kNoMacro);
        EXPECT_EQ(s.icon, QMessageBox::Warning);
        EXPECT_EQ(s.buttons, QMessageBox::StandardButtons(QMessageBox::Ok));
    }
    EXPECT_TRUE(cue().isEmpty());
}

TEST_F(GetButtonLabelsTest, ButtonsAndTrayItemsRunTheirMacroAndADeletedMacroKeepsItsLabel) {
    const qint64 lobby = macrofix::addMacro(ts->MainDb(), QStringLiteral("Lobby On"));
    const qint64 gone = macrofix::addMacro(ts->MainDb(), QStringLiteral("Gone"));
    addButton(1, QStringLiteral("Lobby"), lobby);
    addButton(2, QStringLiteral("Stage"), gone);
    addButton(3, QStringLiteral("Nothing"), QVariant());
    // Deleted after the button's row was stored, so position 2 keeps a Macro_ID that matches no
    // macro.
    execBound(ts->MainDb(), QStringLiteral("DELETE FROM Macros WHERE Macro_ID = ?"), {gone});
    panel->setButtonCount(4);
    panel->GetButtonLabels();

    EXPECT_EQ(panel->Command1(2)->text(), QStringLiteral("Stage"));
    EXPECT_EQ(panel->Minibutton(2)->text(), QStringLiteral("Stage"));
    EXPECT_TRUE(panel->Minibutton(2)->isVisible());
    panel->Command1(1)->click();
    panel->Minibutton(1)->trigger();
    // Two requests for the same macro are both queued, not merged into one.
    EXPECT_EQ(cue(), (QStringList{QStringLiteral("Lobby On"), QStringLiteral("Lobby On")}));
    for (int i : {2, 3}) {
        panel->Command1(i)->click();
        panel->Minibutton(i)->trigger();
    }
    // Positions 2 and 3, each pressed in two ways, give four messages, and the cue keeps its
    // earlier two entries.
    EXPECT_EQ(boxes.texts(), QStringList(4, kNoMacro));
    EXPECT_EQ(cue().size(), 2);
}

TEST_F(GetButtonLabelsTest, AHiddenButtonLeavesItsPlaceholderWhichTakesOnlyTheRightClick) {
    const qint64 lobby = macrofix::addMacro(ts->MainDb(), QStringLiteral("Lobby On"));
    addButton(2, QStringLiteral("Secret"), lobby, true);
    panel->setButtonCount(4);
    // Editing is permitted from the start, so the presses below that do nothing are refused for
    // their buttons and not for want of permission.
    panel->setCanEditButtons(true);
    panel->GetButtonLabels();
    EXPECT_TRUE(panel->Command1(2)->isHidden());
    EXPECT_FALSE(panel->InvisiblebuttonLabel(2)->isHidden());

    // Left, middle and both buttons on the placeholder: nothing.
    press(panel->InvisiblebuttonLabel(2), Qt::LeftButton, Qt::LeftButton);
    press(panel->InvisiblebuttonLabel(2), Qt::MiddleButton, Qt::MiddleButton);
    // The right button counts only when it alone is down.
    press(panel->InvisiblebuttonLabel(2), Qt::RightButton, Qt::LeftButton | Qt::RightButton);
    EXPECT_FALSE(opened.has_value());
    EXPECT_TRUE(cue().isEmpty());
    EXPECT_TRUE(boxes.shown().isEmpty());

    press(panel->InvisiblebuttonLabel(2), Qt::RightButton, Qt::RightButton);
    ASSERT_TRUE(opened.has_value());
    EXPECT_EQ(opened->index, 2);
    EXPECT_EQ(opened->label, QStringLiteral("Secret"));
    EXPECT_EQ(opened->macroName, QStringLiteral("Lobby On"));
    EXPECT_TRUE(opened->hidden);

    // The assignment deleted: the button stays hidden until the layout is applied again.
    execBound(ts->MainDb(), QStringLiteral("DELETE FROM Buttons"));
    panel->GetButtonLabels();
    EXPECT_TRUE(panel->Command1(2)->isHidden());
    // Applying the same count again is enough to bring the button back.
    panel->setButtonCount(4);
    EXPECT_FALSE(panel->Command1(2)->isHidden());
}

TEST_F(GetButtonLabelsTest, TheRightClickHandsTheShownLabelAndNeedsThePermission) {
    const qint64 evening = macrofix::addMacro(ts->MainDb(), QStringLiteral("Evening"));
    execBound(ts->MainDb(),
              QStringLiteral("INSERT INTO ButtonMultiState (ButtonIndex, Area, Preset, ButtonLabel, Colour, "
                             "Macro_ID) VALUES (3, 6, 1, 'By rule', 255, ?)"),
              {evening});
    panel->setButtonCount(4);
    panel->GetButtonLabels();
    // Must follow GetButtonLabels, which would clear a label set by a rule at a position without a
    // Buttons row.
    panel->ButtonChange(6, 1, QString());

    press(panel->Command1(3), Qt::RightButton, Qt::RightButton);
    EXPECT_FALSE(opened.has_value()) << "editing is not permitted";

    panel->setCanEditButtons(true);
    press(panel->Command1(3), Qt::RightButton, Qt::RightButton);
    ASSERT_TRUE(opened.has_value());
    // A position without a Buttons row: no macro, not hidden, the label a rule put there.
    EXPECT_EQ(opened->index, 3);
    EXPECT_EQ(opened->label, QStringLiteral("By rule"));
    // The rule's macro "Evening" is not handed over, although the rule's label is.
    EXPECT_EQ(opened->macroName, QString());
    EXPECT_FALSE(opened->hidden);
}

TEST_F(GetButtonLabelsTest, Command3IsSurroundedByItsEightMarkers) {
    EXPECT_EQ(panel->command3Twips(), QRect(7320, 5400, 495, 495));
    EXPECT_EQ(panel->Command3()->geometry(), QRect(488, 360, 33, 33));
    panel->Command3()->click();
    // Clockwise from the top left. The near edges lie 100 twips before the button (7320 - 100 =
    // 7220), the far ones at its end (7320 + 495 = 7815), and the middles halfway, rounded down:
    // 7517.
    const QPoint expected[8] = {{7220, 5300}, {7517, 5300}, {7815, 5300}, {7815, 5597},
                                {7815, 5895}, {7517, 5895}, {7220, 5895}, {7220, 5597}};
    for (int k = 0; k < 8; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(panel->sizehandleTwips(k), expected[k]);
        // Dividing a QPoint rounds to the nearest pixel: 7220 / 15 = 481.33 gives 481.
        EXPECT_EQ(panel->sizehandle(k)->pos(), expected[k] / 15);
        EXPECT_EQ(panel->sizehandle(k)->size(), QSize(6, 6));
        EXPECT_FALSE(panel->sizehandle(k)->isHidden());
    }
}

TEST(PanelStartUp, TheConfiguredSizeAndEditPermissionApplyBeforeTheLabelsLoad) {
    PtyNode node;
    TempStation ts;
    MessageRecorder boxes;
    ASSERT_TRUE(ts.prepareDatabases());
    const QSqlDatabase db = ts->MainDb();
    execBound(db, QStringLiteral("UPDATE Comms SET comport = ?, useTCP = 0"), {node.devicePath()});
    // Must be stored before Form_Load, which is expected to take both values over.
    execBound(db, QStringLiteral("UPDATE Config SET buttonversion = 4, editbuttons = 1"));
    const qint64 id = macrofix::addMacro(db, QStringLiteral("Five"));
    execBound(
        db, QStringLiteral("INSERT INTO Buttons (ButtonIndex, Buttonlabel, Macro_ID) VALUES (5, 'Five', ?)"),
        {id});
    {
        // The inner block destroys the window, then the services it refers to, before the timers
        // are stopped and the station goes.
        StationServices services(ts.station());
        Lumaroth window(ts.station(), services);
        ASSERT_TRUE(window.Form_Load());
        EXPECT_EQ(window.ButtonCount(), 4);
        EXPECT_TRUE(window.CanEditButtons());
        // Position 5 is outside the 4 layout: its label is loaded but nothing shows.
        EXPECT_EQ(window.Command1(5)->text(), QStringLiteral("Five"));
        EXPECT_TRUE(window.Command1(5)->isHidden());
        EXPECT_TRUE(window.panel().InvisiblebuttonLabel(5)->isHidden());
        EXPECT_FALSE(window.panel().Minibutton(5)->isVisible());
        // The last position inside the layout, as the contrast to position 5.
        EXPECT_FALSE(window.Command1(4)->isHidden());
    }
    ts->timers().stopAll();
}
