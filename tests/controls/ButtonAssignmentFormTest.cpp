/*
 * Drives the button editor the way an operator would and checks the result in the widgets, in the
 * panel behind it and in the Buttons and ButtonMultiState tables. The fixture seeds macros, names
 * and one custom code, then builds a panel on the same services object that hands out the form. A
 * test writes its rows first, opens the editor with openFor, works its child widgets by object
 * name, and reads back through gridRows, buttonRows and count. The form, the panel and the
 * database are three separate states, so many checks establish which of them has changed before
 * and after a save. Leaving the editor destroys it, and the tests wait for that before they look
 * further or open it again.
 */
#include "controls/ButtonAssignmentForm.h"
#include "support/NodeStationFixture.h"
#include "controls/ButtonPanel.h"
#include "controls/ColourDialog.h"
#include "controls/StationServices.h"
#include "core/Packet.h"
#include "core/Station.h"
#include "macros/engine/MacroFixture.h"
#include "support/SqlExec.h"
#include "support/WaitUntil.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QSqlQuery>
#include <QTableWidget>
#include <gtest/gtest.h>

namespace {

// The expected texts are kept here because the match is on the full string. A change of wording in
// the form has to be made here as well.
const QString kNoLabel = QStringLiteral("You need to enter a button label for this line");
const QString kNoMacro = QStringLiteral("You need to select a macro to execute");
const QString kDuplicate = QStringLiteral("You already have that event listed for this button");

// Answers the colour dialog while it lives: with `answer`, or as a cancel.
class ColourAnswer {
public:
    // The handler captures this, so the object has to stay where it was built for as long as the
    // handler is installed. The handler that was there before is kept for the destructor to put
    // back.
    explicit ColourAnswer(std::optional<QColor> answer) : m_answer(answer) {
        m_previous = setColourHandler([this](const QColor& initial, const QPoint& at, QWidget*) {
            asked.append({initial, at});
            return m_answer;
        });
    }
    // Restoring the previous handler keeps later tests from calling into a destroyed object.
    // Nested instances have to end in reverse order of their creation, which scoping on the stack
    // gives.
    ~ColourAnswer() { setColourHandler(m_previous); }
    void set(std::optional<QColor> answer) { m_answer = answer; }
    // One entry for each call, oldest first: the colour the dialog was asked to start from and the
    // screen position it was asked to open at.
    QList<std::pair<QColor, QPoint>> asked;

private:
    std::optional<QColor> m_answer;
    ColourHandler m_previous;
};

// The editor opened from a right click on a panel of a station whose PC node
// is a pseudo-terminal.
class ButtonAssignmentFormTest : public NodeStationTest {
protected:
    void SetUp() override {
        NodeStationTest::SetUp();
        // A failed ASSERT in the base SetUp returns from that function alone. Without this check
        // the inserts below would run on a station that was never set up.
        if (HasFatalFailure())
            return;
        // The macros are added in the order Base, Morning, Evening, which is not alphabetical. A
        // list sorted by name therefore differs from one in order of insertion, and the tests can
        // tell them apart.
        base = macrofix::addMacro(db(), QStringLiteral("Base"));
        morning = macrofix::addMacro(db(), QStringLiteral("Morning"));
        evening = macrofix::addMacro(db(), QStringLiteral("Evening"));
        // Only area 3 and its preset 5 get names, so a test can set a named area or preset beside
        // one that shows its bare number.
        execBound(db(), QStringLiteral("INSERT INTO AreaNames (Area, AreaName) VALUES (3, 'Lobby')"));
        execBound(db(),
                  QStringLiteral("INSERT INTO PresetNames (Area, Preset, PresetName) VALUES (3, 5, 'Full')"));
        door = macrofix::addCustomCode(db(), QStringLiteral("Door"),
                                       packet::make(0x1C, 0x40, 1, 0x20, 0, 0, 0xFF));
        // The panel gets the services that openFor later asks for the form, so the right click and
        // the lookup meet at the same object.
        panel = std::make_unique<ButtonPanel>(ts.station(), *services, &menu);
        panel->setCanEditButtons(true);
        services->attachButtonPanel(*panel);
    }
    // The form goes first, then the panel it was opened from, then the station beneath both. If
    // the editor has already closed, the QPointer is null and the delete does nothing.
    void TearDown() override {
        delete form.data();
        panel.reset();
        NodeStationTest::TearDown();
    }
    QSqlDatabase db() { return ts->MainDb(); }
    // Writes the row straight to the table, behind the panel's back. A test that needs the panel
    // to show the row calls GetButtonLabels afterwards.
    void addButton(int index, const QString& label, const QVariant& macro, bool invisible = false) {
        execBound(db(),
                  QStringLiteral("INSERT INTO Buttons (ButtonIndex, Buttonlabel, Macro_ID, Invisible) "
                                 "VALUES (?, ?, ?, ?)"),
                  {index, label, macro, invisible ? 1 : 0});
    }
    // The ASSERTs here end this helper and not the calling test, which runs on after a failure.
    // The check of CurrentButton proves that the form was loaded for the clicked position and not
    // merely shown.
    void openFor(int index) {
        panel->RightMouseonButton(index, 2);
        form = services->buttonAssignmentForm();
        ASSERT_TRUE(form->isVisible());
        ASSERT_EQ(form->CurrentButton, index);
    }
    // A misspelt or missing object name is reported with the name itself. EXPECT is used because
    // ASSERT cannot be used in a function that returns a value.
    template <class T> T* child(const char* name) {
        T* w = form->findChild<T*>(QString::fromLatin1(name));
        EXPECT_TRUE(w) << name;
        return w;
    }
    QComboBox* combo(const char* name) { return child<QComboBox>(name); }
    QTableWidget* grid() { return child<QTableWidget>("ButtonFlexGrid"); }
    // Picks an entry as a user would. setCurrentIndex alone does not emit activated, which Qt
    // keeps for user choices, so the signal is sent by hand. The text has to match the whole
    // entry, number and name together, as in "3 Lobby".
    void choose(const char* name, const QString& text) {
        QComboBox* c = combo(name);
        const int i = c->findText(text);
        ASSERT_GE(i, 0) << name << " " << text.toStdString();
        c->setCurrentIndex(i);
        emit c->activated(i);
    }
    void click(const char* name) { child<QPushButton>(name)->click(); }
    // An empty macro name leaves the macro list as it stands, so an earlier choice carries over
    // unless the test clears it first. Area, preset and custom code are taken as the test last set
    // them.
    void enterRule(const QString& label, const QString& macro) {
        child<QLineEdit>("ButtonLabel1Textbox")->setText(label);
        if (!macro.isEmpty())
            choose("Macro1Combo", macro);
        click("enterbutton");
    }
    // sendEvent delivers to the widget at once and needs neither focus nor an active window. It
    // also leaves ownership of the event here, which is why the event can live on the stack.
    void pressKey(QWidget* w, int key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
    }
    // Flattens each row to trigger, label and macro, as in "Custom Code: Door|Open|Evening".
    // Column 0 is hidden and column 4 carries a colour, so both are left out and checked on their
    // own.
    QStringList gridRows() {
        QStringList out;
        for (int r = 0; r < grid()->rowCount(); ++r)
            out << grid()->item(r, 1)->text() + QLatin1Char('|') + grid()->item(r, 2)->text() +
                       QLatin1Char('|') + grid()->item(r, 3)->text();
        return out;
    }
    // A query that fails gives -1, which no real count can equal, so a wrong table name cannot
    // pass as an empty table. The name is joined into the text because SQL cannot bind an
    // identifier.
    int count(const QString& table) {
        QSqlQuery q(db());
        q.exec(QStringLiteral("SELECT count(*) FROM ") + table);
        return q.next() ? q.value(0).toInt() : -1;
    }
    // Gives the rows in order of Button_ID, with "-" for NULL so that it stays distinct from an
    // empty text. A hidden button 2 without label or macro reads "2|-|-|1".
    QStringList buttonRows() {
        QStringList out;
        QSqlQuery q(db());
        q.exec(QStringLiteral(
            "SELECT ButtonIndex, Buttonlabel, Macro_ID, Invisible FROM Buttons ORDER BY Button_ID"));
        while (q.next()) {
            QStringList cells;
            for (int i = 0; i < 4; ++i)
                cells << (q.value(i).isNull() ? QStringLiteral("-") : q.value(i).toString());
            out << cells.join(QLatin1Char('|'));
        }
        return out;
    }
    // Reads the colour from the button's own palette, which is where a rule's colour shows up.
    QColor colour(int i) { return panel->Command1(i)->palette().color(QPalette::Button); }

    QMenu menu;
    std::unique_ptr<ButtonPanel> panel;
    // Does not own the form. It turns null when the form is destroyed, and the tests use that as
    // the sign that the editor has really gone.
    QPointer<ButtonAssignmentForm> form;
    qint64 base = 0;
    qint64 morning = 0;
    qint64 evening = 0;
    qint64 door = 0;
};

// There are 1440 twips to an inch and 96 pixels at the usual screen resolution, which makes 15
// twips a pixel. A width of 3000 twips becomes 200 pixels.
QSize px(QSize twips) {
    return twips / 15;
}

} // namespace

TEST_F(ButtonAssignmentFormTest, ARightClickOpensTheEditorWithTheButtonsValues) {
    addButton(2, QStringLiteral("Hall"), base);
    // The row was written after the panel was built, so the panel has to read the table again
    // before the click.
    panel->GetButtonLabels();
    openFor(2);
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Button Assignment"));
    EXPECT_TRUE(form->isModal());
    EXPECT_EQ(combo("MacroCombo")->currentText(), QStringLiteral("Base"));
    EXPECT_EQ(child<QLineEdit>("buttonlabeltextbox")->text(), QStringLiteral("Hall"));
    EXPECT_FALSE(child<QCheckBox>("HideButtonCheck")->isChecked());
    // Simple at first; the rules need the advanced size.
    EXPECT_EQ(form->size(), px(ButtonAssignmentForm::kSimpleTwips));
    EXPECT_FALSE(child<QGroupBox>("Frame1")->isVisible());
    child<QCheckBox>("AdvancedCheck")->setChecked(true);
    EXPECT_EQ(form->size(), px(ButtonAssignmentForm::kAdvancedTwips));
    EXPECT_TRUE(child<QGroupBox>("Frame1")->isVisible());
    EXPECT_TRUE(child<QCheckBox>("HideButtonCheck")->isVisible());
    child<QCheckBox>("AdvancedCheck")->setChecked(false);
    EXPECT_EQ(form->size(), px(ButtonAssignmentForm::kSimpleTwips));
    click("exitbutton");
    // The form's destruction is waited for rather than assumed on return from the click. The next
    // openFor then cannot be handed the old editor.
    ASSERT_TRUE(waitUntil([&] { return form.isNull(); }));

    // A position without a row: no macro, not hidden, the label it shows now.
    panel->Command1(5)->setText(QStringLiteral("From a rule"));
    openFor(5);
    EXPECT_EQ(combo("MacroCombo")->currentIndex(), -1);
    EXPECT_FALSE(child<QCheckBox>("HideButtonCheck")->isChecked());
    EXPECT_EQ(child<QLineEdit>("buttonlabeltextbox")->text(), QStringLiteral("From a rule"));

    // The lists: macros by name with their number, areas and presets with their names.
    for (const char* name : {"MacroCombo", "Macro1Combo"}) {
        QComboBox* c = combo(name);
        // The three entries are the fixture's macros. By name they run Base, Evening, Morning, so
        // index 2 has to carry the number of Morning although it was added second.
        ASSERT_EQ(c->count(), 3) << name;
        EXPECT_EQ(c->itemText(0), QStringLiteral("Base"));
        EXPECT_EQ(c->itemData(2).toLongLong(), morning);
    }
    QComboBox* areas = combo("AreaCombo");
    // Areas run from 0 to 255, so an entry's index equals its area number. Area 4 has no name and
    // shows the number alone.
    ASSERT_EQ(areas->count(), 256);
    EXPECT_EQ(areas->itemText(3), QStringLiteral("3 Lobby"));
    EXPECT_EQ(areas->itemText(4), QStringLiteral("4"));
    // Presets belong to an area, so the list stays empty until an area is picked.
    EXPECT_EQ(combo("PresetCombo")->count(), 0);
    choose("AreaCombo", QStringLiteral("3 Lobby"));
    // Presets count from 1, so index n holds preset n + 1: index 4 is preset 5 and index 95 is
    // preset 96.
    ASSERT_EQ(combo("PresetCombo")->count(), 96);
    EXPECT_EQ(combo("PresetCombo")->itemText(4), QStringLiteral("5 Full"));
    EXPECT_EQ(combo("PresetCombo")->itemData(95).toInt(), 96);
    EXPECT_EQ(combo("CustomCombo")->itemText(0), QStringLiteral("Door"));
    EXPECT_EQ(combo("CustomCombo")->itemData(0).toLongLong(), door);
}

TEST_F(ButtonAssignmentFormTest, TheGridNamesEachTrigger) {
    // Names preset 2 of area 4, an area that has no name itself. This gives the case of a named
    // preset in an unnamed area.
    execBound(db(),
              QStringLiteral("INSERT INTO PresetNames (Area, Preset, PresetName) VALUES (4, 2, 'Dim')"));
    struct Case {
        QVariant area;
        QVariant preset;
        QVariant code;
        const char* trigger;
    };
    // The first four cases cross a named or unnamed area with a named or unnamed preset. Preset
    // names count per area, so preset 5 is "Full" in area 3 but stays a bare number in area 4. A
    // name follows its number without a space, as in "Preset5(Full)". An empty QVariant is bound
    // as NULL, and a rule with neither area nor code still gets a row with nothing after the
    // colon.
    const Case cases[] = {
        {3, 5, {}, "Area 3(Lobby) to Preset5(Full)"}, {4, 5, {}, "Area 4 to Preset 5"},
        {3, 6, {}, "Area 3(Lobby) to Preset 6"},      {4, 2, {}, "Area 4 to Preset2(Dim)"},
        {{}, {}, door, "Custom Code: Door"},          {{}, {}, {}, "Custom Code: "},
    };
    QStringList expected;
    // Stored colours keep red in the low byte, so this value has to appear as QColor(255, 0, 0)
    // and not as blue.
    qint64 colour = 0x0000FF;
    for (const Case& c : cases) {
        execBound(db(),
                  QStringLiteral("INSERT INTO ButtonMultiState (ButtonIndex, Area, Preset, CustomCode_ID, "
                                 "ButtonLabel, Colour, Macro_ID) VALUES (1, ?, ?, ?, 'Lit', ?, ?)"),
                  {c.area, c.preset, c.code, colour, morning});
        expected << QString::fromLatin1(c.trigger) + QStringLiteral("|Lit|Morning");
    }
    // Another button's rule is not listed.
    execBound(
        db(),
        QStringLiteral("INSERT INTO ButtonMultiState (ButtonIndex, Area, Preset, ButtonLabel, Macro_ID) "
                       "VALUES (2, 3, 5, 'Other', ?)"),
        {evening});
    // The rules are already in the table at this point, so opening the editor is enough to fill
    // the grid.
    openFor(1);
    EXPECT_EQ(gridRows(), expected);
    EXPECT_TRUE(grid()->isColumnHidden(0));
    EXPECT_EQ(grid()->horizontalHeaderItem(1)->text(), QStringLiteral("If I hear"));
    EXPECT_EQ(grid()->horizontalHeaderItem(2)->text(), QStringLiteral("make Label = "));
    EXPECT_EQ(grid()->horizontalHeaderItem(3)->text(), QStringLiteral("and next Macro = "));
    EXPECT_EQ(grid()->item(0, 4)->background().color(), QColor(255, 0, 0));
    // Opening must leave no row selected, since the Delete key acts on the selected row.
    EXPECT_TRUE(grid()->selectionModel()->selectedRows().isEmpty());
}

TEST_F(ButtonAssignmentFormTest, EnterStoresARuleOrSaysWhatIsMissing) {
    openFor(1);
    child<QCheckBox>("AdvancedCheck")->setChecked(true);
    struct Case {
        const char* label;
        const char* macro;
        const QString* message;
    };
    // Each case leaves out exactly one of the two required entries, so the message can be tied to
    // that one.
    const Case refusals[] = {{"", "Morning", &kNoLabel}, {"Dawn", "", &kNoMacro}};
    for (const Case& c : refusals) {
        SCOPED_TRACE(c.label);
        boxes.clear();
        // The first case leaves Morning chosen, and enterRule does not touch the list when its
        // macro is empty. Without this reset the second case would still have a macro.
        combo("Macro1Combo")->setCurrentIndex(-1);
        enterRule(QString::fromLatin1(c.label), QString::fromLatin1(c.macro));
        // This has to be an ASSERT, because the lines below read entry 0 of the list.
        ASSERT_EQ(boxes.shown().size(), 1);
        EXPECT_EQ(boxes.shown().at(0).text, *c.message);
        EXPECT_EQ(boxes.shown().at(0).icon, QMessageBox::Information);
        EXPECT_EQ(boxes.shown().at(0).buttons, QMessageBox::Ok);
        EXPECT_TRUE(boxes.shown().at(0).title.isEmpty());
        EXPECT_EQ(count(QStringLiteral("ButtonMultiState")), 0);
    }

    boxes.clear();
    choose("AreaCombo", QStringLiteral("3 Lobby"));
    choose("PresetCombo", QStringLiteral("5 Full"));
    // The apostrophe checks that the label reaches the table as data. Pasted into the SQL text it
    // would end the string early.
    enterRule(QStringLiteral("Dawn's"), QStringLiteral("Morning"));
    EXPECT_TRUE(boxes.shown().isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(gridRows(), QStringList{QStringLiteral("Area 3(Lobby) to Preset5(Full)|Dawn's|Morning")});
    // The entry stays as it was, so the same rule again is refused.
    EXPECT_EQ(combo("PresetCombo")->currentText(), QStringLiteral("5 Full"));
    EXPECT_EQ(child<QLineEdit>("ButtonLabel1Textbox")->text(), QStringLiteral("Dawn's"));
    // Label and macro both differ from the stored rule, and it is still refused. What counts as a
    // duplicate is the trigger, here area 3 with preset 5.
    enterRule(QStringLiteral("Dawn again"), QStringLiteral("Evening"));
    ASSERT_EQ(boxes.texts(), QStringList{kDuplicate});
    EXPECT_EQ(boxes.shown().at(0).icon, QMessageBox::Information);
    EXPECT_EQ(gridRows().size(), 1);

    // Choosing a custom code drops the area and preset, and back again.
    boxes.clear();
    choose("CustomCombo", QStringLiteral("Door"));
    // A rule has one kind of trigger, either a custom code or an area with its preset, so choosing
    // one side has to empty the other.
    EXPECT_EQ(combo("AreaCombo")->currentIndex(), -1);
    EXPECT_EQ(combo("PresetCombo")->currentIndex(), -1);
    choose("AreaCombo", QStringLiteral("4"));
    EXPECT_EQ(combo("CustomCombo")->currentIndex(), -1);
    // An area without its preset is not stored: a rule on nothing, kept as entered.
    enterRule(QStringLiteral("Never"), QStringLiteral("Evening"));
    // This entry follows the one without a trigger directly. Its success shows that the earlier
    // entry does not block a rule that names a code.
    choose("CustomCombo", QStringLiteral("Door"));
    enterRule(QStringLiteral("Open"), QStringLiteral("Evening"));
    EXPECT_TRUE(boxes.shown().isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(gridRows(), (QStringList{QStringLiteral("Area 3(Lobby) to Preset5(Full)|Dawn's|Morning"),
                                       QStringLiteral("Custom Code: |Never|Evening"),
                                       QStringLiteral("Custom Code: Door|Open|Evening")}));
    // The grid shows the same "Custom Code: " for a rule without a trigger whatever lies behind
    // it. The table is asked directly to confirm that area 4 was not stored and that the three
    // columns are NULL.
    QSqlQuery q(db());
    q.exec(QStringLiteral("SELECT count(*) FROM ButtonMultiState WHERE ButtonIndex = 1 AND Area IS NULL AND "
                          "Preset IS NULL AND CustomCode_ID IS NULL"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 1);
}

TEST_F(ButtonAssignmentFormTest, TheDeleteKeyRemovesOnlyTheRuleTheOperatorPicked) {
    const char* const labels[] = {"One", "Two", "Three"};
    // The presets are k + 1, so One, Two and Three listen for presets 1, 2 and 3 of area 3 and no
    // two rules share a trigger.
    for (int k = 0; k < 3; ++k)
        execBound(
            db(),
            QStringLiteral("INSERT INTO ButtonMultiState (ButtonIndex, Area, Preset, ButtonLabel, Macro_ID) "
                           "VALUES (1, 3, ?, ?, ?)"),
            {k + 1, QString::fromLatin1(labels[k]), morning});
    openFor(1);
    child<QCheckBox>("AdvancedCheck")->setChecked(true);
    ASSERT_EQ(grid()->rowCount(), 3);
    // Nothing picked: Delete twice deletes nothing.
    pressKey(grid(), Qt::Key_Delete);
    pressKey(grid(), Qt::Key_Delete);
    EXPECT_EQ(count(QStringLiteral("ButtonMultiState")), 3);
    EXPECT_EQ(grid()->rowCount(), 3);

    // Takes the middle row, so the check that One and Three remain would catch a deletion that is
    // off by one in either direction.
    grid()->selectRow(1);
    pressKey(grid(), Qt::Key_Delete);
    ASSERT_EQ(grid()->rowCount(), 2);
    EXPECT_EQ(grid()->item(0, 2)->text(), QStringLiteral("One"));
    EXPECT_EQ(grid()->item(1, 2)->text(), QStringLiteral("Three"));
    EXPECT_TRUE(grid()->selectionModel()->selectedRows().isEmpty());
    // The selection was cleared by the deletion, so a repeated Delete does not go on to the row
    // that moved up. The table still holds two rules.
    pressKey(grid(), Qt::Key_Delete);
    EXPECT_EQ(count(QStringLiteral("ButtonMultiState")), 2);
    // Any other key rebuilds the grid from the table.
    execBound(db(), QStringLiteral("DELETE FROM ButtonMultiState WHERE ButtonLabel = 'One'"));
    // The row for One was deleted behind the form's back, so the grid is out of date until this
    // key arrives and leaves Three alone in it.
    pressKey(grid(), Qt::Key_Down);
    EXPECT_EQ(grid()->rowCount(), 1);
    EXPECT_TRUE(boxes.shown().isEmpty());
}

TEST_F(ButtonAssignmentFormTest, TheColourComesFromTheDialogAndACancelKeepsIt) {
    // Installed before the editor opens, so no real dialog can appear and hold up the test.
    ColourAnswer answer(QColor(0, 255, 0));
    openFor(1);
    child<QCheckBox>("AdvancedCheck")->setChecked(true);
    // The starting value has its high bit set, so it names a system colour and holds no red, green
    // and blue of its own. The first dialog below therefore has to be offered the button colour of
    // the form's palette.
    EXPECT_EQ(form->colourValue(), 0x8000000F);
    QLabel* label = child<QLabel>("ColourLabel");
    // Sends a press without a release, so the dialog has to open on the press itself.
    const auto clickLabel = [&] {
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(5, 5), label->mapToGlobal(QPointF(5, 5)),
                          Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(label, &press);
    };
    clickLabel();
    ASSERT_EQ(answer.asked.size(), 1);
    EXPECT_EQ(answer.asked.at(0).first, form->palette().color(QPalette::Button));
    // The dialog is placed at the lower left corner of the label, given in screen coordinates.
    EXPECT_EQ(answer.asked.at(0).second, label->mapToGlobal(QPoint(0, label->height())));
    EXPECT_EQ(form->colourValue(), 0x00FF00);
    EXPECT_EQ(label->palette().color(QPalette::Window), QColor(0, 255, 0));

    answer.set(std::nullopt);
    // A cancel has to leave both the stored value and the label as they were. The dialog now
    // starts from the green chosen before and no longer from the palette.
    clickLabel();
    ASSERT_EQ(answer.asked.size(), 2);
    EXPECT_EQ(answer.asked.at(1).first, QColor(0, 255, 0));
    EXPECT_EQ(form->colourValue(), 0x00FF00);
    EXPECT_EQ(label->palette().color(QPalette::Window), QColor(0, 255, 0));

    choose("CustomCombo", QStringLiteral("Door"));
    enterRule(QStringLiteral("Open"), QStringLiteral("Evening"));
    QSqlQuery q(db());
    // The table holds the one rule just entered, so the query needs no condition.
    q.exec(QStringLiteral("SELECT Colour FROM ButtonMultiState"));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toLongLong(), 0x00FF00);
    EXPECT_EQ(grid()->item(0, 4)->background().color(), QColor(0, 255, 0));
}

TEST_F(ButtonAssignmentFormTest, SaveStoresTheBaseAssignmentAndReloadsThePanelAndItsRules) {
    addButton(1, QStringLiteral("Hall"), base);
    panel->GetButtonLabels();
    // A rule for an area whose preset is known shows at once after the save.
    ts->tables().AreaPreset[7] = 3;
    openFor(1);
    child<QCheckBox>("AdvancedCheck")->setChecked(true);
    choose("AreaCombo", QStringLiteral("7"));
    choose("PresetCombo", QStringLiteral("3"));
    enterRule(QStringLiteral("Dusk"), QStringLiteral("Evening"));
    // Entering a rule writes it to the table, but the panel keeps the base label until the editor
    // is saved.
    EXPECT_EQ(panel->Command1(1)->text(), QStringLiteral("Hall"));

    // A label of 60 characters is cut to 50 when the box loses the focus.
    QLineEdit* label = child<QLineEdit>("buttonlabeltextbox");
    // This text is 52 characters long and the eight digits added below bring it to 60. The size is
    // asserted before the focus moves, so the cut cannot have happened while the text was being
    // set.
    const QString sixty = QStringLiteral("Entrance hall and the long corridor to the east wing");
    label->setText(sixty + QStringLiteral("12345678"));
    ASSERT_EQ(label->text().size(), 60);
    // Qt gives keyboard focus to a widget only inside the active window. Without this line the
    // label might never gain the focus it is meant to lose.
    QApplication::setActiveWindow(form);
    label->setFocus();
    ASSERT_TRUE(waitUntil([&] { return label->hasFocus(); }, 1000));
    combo("MacroCombo")->setFocus();
    ASSERT_TRUE(waitUntil([&] { return !label->hasFocus(); }, 1000));
    EXPECT_EQ(label->text(), (sixty + QStringLiteral("12345678")).left(50));
    choose("MacroCombo", QStringLiteral("Morning"));
    click("SaveButton");
    ASSERT_TRUE(waitUntil([&] { return form.isNull(); }));
    // The cut label and the new macro are stored in the base row. arg applies to the last piece
    // alone, so the label text is not searched for place markers.
    EXPECT_EQ(buttonRows(), QStringList{QStringLiteral("1|") + (sixty + QStringLiteral("12345678")).left(50) +
                                        QStringLiteral("|%1|0").arg(morning)});
    // The save also brings the table of awaited triggers up to date. The rule for preset 3 is in
    // force, so the button shows Dusk and its macro over the base assignment just saved.
    EXPECT_TRUE(ts->tables().MultiStateTriggers(7, 3));
    EXPECT_EQ(panel->Command1(1)->text(), QStringLiteral("Dusk"));
    EXPECT_EQ(panel->ButtonMacros(1), QStringLiteral("Evening"));
}

TEST_F(ButtonAssignmentFormTest, HidingShowsAtOnceAndSaveStoresOnlyTheFlag) {
    addButton(1, QStringLiteral("Hall"), base);
    panel->GetButtonLabels();
    openFor(1);
    child<QCheckBox>("AdvancedCheck")->setChecked(true);
    QCheckBox* hide = child<QCheckBox>("HideButtonCheck");
    hide->setChecked(true);
    EXPECT_TRUE(panel->Command1(1)->isHidden());
    hide->setChecked(false);
    EXPECT_FALSE(panel->Command1(1)->isHidden());
    // Ticking and unticking changed the panel button at once, but the row is untouched until the
    // save.
    EXPECT_EQ(buttonRows(), QStringList{QStringLiteral("1|Hall|%1|0").arg(base)});
    hide->setChecked(true);
    // These two edits are made while the button is marked hidden. The row below keeps Hall and
    // Base and gains just the flag, so saving a hidden button leaves its label and macro alone.
    child<QLineEdit>("buttonlabeltextbox")->setText(QStringLiteral("Changed"));
    choose("MacroCombo", QStringLiteral("Evening"));
    click("SaveButton");
    ASSERT_TRUE(waitUntil([&] { return form.isNull(); }));
    EXPECT_EQ(buttonRows(), QStringList{QStringLiteral("1|Hall|%1|1").arg(base)});
    EXPECT_TRUE(panel->Command1(1)->isHidden());

    // A new hidden row has no label and no macro.
    openFor(2);
    child<QCheckBox>("HideButtonCheck")->setChecked(true);
    click("SaveButton");
    ASSERT_TRUE(waitUntil([&] { return form.isNull(); }));
    EXPECT_EQ(buttonRows().at(1), QStringLiteral("2|-|-|1"));

    // Shown again without a macro chosen: the stored macro stays.
    panel->RightMouseonButton(1, 2);
    form = services->buttonAssignmentForm();
    ASSERT_TRUE(child<QCheckBox>("HideButtonCheck")->isChecked());
    child<QCheckBox>("HideButtonCheck")->setChecked(false);
    // Clears the choice after the form has loaded it. The save then has no macro to write and has
    // to keep the stored one while it sets the flag back to 0.
    combo("MacroCombo")->setCurrentIndex(-1);
    click("SaveButton");
    ASSERT_TRUE(waitUntil([&] { return form.isNull(); }));
    EXPECT_EQ(buttonRows().at(0), QStringLiteral("1|Hall|%1|0").arg(base));
    EXPECT_FALSE(panel->Command1(1)->isHidden());
    EXPECT_EQ(panel->ButtonMacros(1), QStringLiteral("Base"));
}

TEST_F(ButtonAssignmentFormTest, DeleteForgetsTheButtonAndItsRulesAndResetsItsColour) {
    addButton(4, QStringLiteral("Stage"), base);
    addButton(5, QStringLiteral("Other"), base);
    // Both buttons listen for preset 1 of area 9 with the same red, so button 5 serves as the
    // control: whatever the delete does to button 4 must not reach it.
    execBound(db(),
              QStringLiteral(
                  "INSERT INTO ButtonMultiState (ButtonIndex, Area, Preset, ButtonLabel, Colour, Macro_ID) "
                  "VALUES (4, 9, 1, 'Lit', 255, ?), (5, 9, 1, 'Lit too', 255, ?)"),
              {morning, morning});
    panel->GetButtonLabels();
    // Applies the rules as if area 9 had reported preset 1. Button 4 is then really red, and the
    // later check of its reset means something.
    panel->ButtonChange(9, 1, QString());
    ASSERT_EQ(colour(4), QColor(255, 0, 0));
    openFor(4);
    click("Deletebutton");
    ASSERT_TRUE(waitUntil([&] { return form.isNull(); }));
    EXPECT_EQ(buttonRows(), QStringList{QStringLiteral("5|Other|%1|0").arg(base)});
    // The one rule left is that of button 5. Both the base row and the rule of button 4 have gone
    // from their tables.
    EXPECT_EQ(count(QStringLiteral("ButtonMultiState")), 1);
    EXPECT_EQ(panel->Command1(4)->text(), QString());
    EXPECT_EQ(panel->ButtonMacros(4), QString());
    EXPECT_EQ(colour(4), panel->palette().color(QPalette::Button));
    EXPECT_EQ(colour(5), QColor(255, 0, 0));
    EXPECT_TRUE(boxes.shown().isEmpty());
}

TEST_F(ButtonAssignmentFormTest, ExitStoresNothingAndTheNextOpeningStartsAfresh) {
    ColourAnswer answer(QColor(0, 0, 255));
    openFor(3);
    child<QCheckBox>("AdvancedCheck")->setChecked(true);
    // Calls the label's handler directly. The blue answer moves the colour off its default, so the
    // check after reopening can tell a fresh start from a value left over.
    form->ColourLabel_Click();
    child<QLineEdit>("buttonlabeltextbox")->setText(QStringLiteral("Unsaved"));
    click("exitbutton");
    ASSERT_TRUE(waitUntil([&] { return form.isNull(); }));
    // The typed label never reached the table, so button 3 still has no row.
    EXPECT_EQ(count(QStringLiteral("Buttons")), 0);
    openFor(3);
    EXPECT_FALSE(child<QCheckBox>("AdvancedCheck")->isChecked());
    EXPECT_EQ(form->size(), px(ButtonAssignmentForm::kSimpleTwips));
    EXPECT_EQ(form->colourValue(), 0x8000000F);

    // The macro editor's refresh reaches the lists of an editor not open yet.
    click("exitbutton");
    ASSERT_TRUE(waitUntil([&] { return form.isNull(); }));
    macrofix::addMacro(db(), QStringLiteral("Brand New"));
    // Asking the services for the form creates or returns it without showing it. The macro was
    // added before this call, and the form has to list it once UpdateControls has run.
    form = services->buttonAssignmentForm();
    EXPECT_FALSE(form->isVisible());
    form->UpdateControls();
    EXPECT_GE(combo("Macro1Combo")->findText(QStringLiteral("Brand New")), 0);
}
