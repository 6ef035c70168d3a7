/*
 * Drives the Direct Control window through its widgets and handlers and checks three results: the
 * packets queued in the link's outbox, the macro names the window emits, and the entries it adds
 * to the monitor. The fixture fills a temporary station's database before it builds the window,
 * since the lists are read from there. A node's answer is imitated by writing the station's
 * AreaPreset table and then ticking the status timer, mostly by hand. The outbox and monitor keep
 * growing during a test, so checks look at the last item or compare with a size taken beforehand.
 */
#include "netlink/DirectControlForm.h"
#include "core/Packet.h"
#include "netlink/NetLink.h"
#include "support/EntriesWhole.h"
#include "support/TempStation.h"
#include "support/TypeKeys.h"
#include "support/WaitUntil.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSqlQuery>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Holds one station, one link and one window for a test. The rows put in here are the names and
// macros the expectations below rely on.
class DirectControlFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ts.prepareDatabases());
        exec(QStringLiteral("INSERT INTO AreaNames (Area, AreaName) VALUES (7, 'Foyer')"));
        exec(QStringLiteral("INSERT INTO PresetNames (Area, Preset, PresetName) VALUES (7, 3, 'Evening')"));
        exec(QStringLiteral("INSERT INTO PresetNames (Area, Preset, PresetName) VALUES (0, 2, 'All Low')"));
        // Stored out of alphabetical order, with one name that begins another and one with
        // apostrophes, so that sorting, prefix search and quoting all show in the tests.
        for (const char* m : {"Lobby Off", "Lobby", "Garden", "O'Brien's"}) {
            QSqlQuery q(ts->MainDb());
            q.prepare(QStringLiteral("INSERT INTO Macros (Macro, Enabled) VALUES (?, 1)"));
            q.addBindValue(QString::fromUtf8(m));
            ASSERT_TRUE(q.exec());
        }
        net = std::make_unique<NetLink>(ts.station());
        // Built last, because the rows above must exist when the window fills its lists. The
        // window also holds on to the station and the link, so both have to outlive it.
        form = new DirectControlForm(ts.station(), *net);
        QObject::connect(form, &DirectControlForm::macroRequested, [this](const QString& m) { runs << m; });
    }
    // Runs before the members are destroyed, so the window goes while its link and station still
    // exist. If a test has already let the window delete itself, the pointer is null and the
    // delete does nothing.
    void TearDown() override { delete form.data(); }
    void exec(const QString& sql) {
        QSqlQuery q(ts->MainDb());
        // A failed ASSERT returns from this helper only; the calling test is marked as failed but
        // goes on.
        ASSERT_TRUE(q.exec(sql)) << sql.toStdString();
    }
    // Finds a widget by its object name. It uses EXPECT because ASSERT cannot be used in a
    // function that returns a value, so a missing widget is reported and null is returned.
    template <typename T> T* child(const char* name) {
        T* w = form->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    // The row can be given as the area number because the list starts at area 0 without gaps. Qt
    // sends its activated signal only for a user's own choice, so the click handler is called
    // directly after the index is set.
    void chooseArea(int area) {
        form->AreaCombo->setCurrentIndex(area);
        form->AreaCombo_Click();
    }
    // Replaces the whole text in one go and then sends Return. setText does not count as an edit
    // by the user (no textEdited signal), unlike the keys sent by type(). The event goes straight
    // to the line edit, so the window needs neither focus nor to be shown.
    void pressEnter(QComboBox* combo, const QString& typed) {
        combo->lineEdit()->setText(typed);
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(combo->lineEdit(), &key);
    }
    // Types into a combo box key by key, as the operator does.
    void type(QComboBox* combo, const QString& text) {
        for (QChar c : text) {
            // The line edit inserts the event's text, so the key code does not matter. The
            // character lands at the cursor, which stands at the end after an entry was chosen:
            // "x" typed after "Garden" gives "Gardenx".
            QKeyEvent key(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
            QCoreApplication::sendEvent(combo->lineEdit(), &key);
        }
    }
    // The queue in sending order, newest last. Tests take its size before a step and compare
    // afterwards to show that nothing was sent.
    QList<QByteArray> sent() { return net->outbox().CommsOutputbox(); }

    TempStation ts;
    std::unique_ptr<NetLink> net;
    // Does not own the window; it turns null when the window deletes itself, which the closing
    // tests check.
    QPointer<DirectControlForm> form;
    // Macro names the window asked to run, in the order of the requests. Nothing is really run
    // here.
    QStringList runs;
};

TEST_F(DirectControlFormTest, ShowsItsTextsAndLists) {
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Direct Control"));
    EXPECT_EQ(child<QGroupBox>("Frame1")->title(), QStringLiteral("Direct Area/Preset Control"));
    EXPECT_EQ(child<QGroupBox>("Frame2")->title(), QStringLiteral("Directly Run this Macro"));
    EXPECT_EQ(child<QLabel>("Label1")->text(), QStringLiteral("Area"));
    EXPECT_EQ(child<QLabel>("Label2")->text(), QStringLiteral("Preset"));
    EXPECT_EQ(child<QLabel>("Label3")->text(), QStringLiteral("Status"));
    EXPECT_EQ(child<QLabel>("Label4")->text(), QStringLiteral("Macro"));
    EXPECT_EQ(child<QCheckBox>("macroenabledcheck")->text(), QStringLiteral("enabled"));
    EXPECT_EQ(child<QPushButton>("viewbutton")->text(), QStringLiteral("View Macros Running"));
    EXPECT_EQ(child<QPushButton>("exitbutton")->text(), QStringLiteral("Exit"));
    // These two buttons have no fixed text to compare; the lookup alone reports a missing one.
    child<QPushButton>("AreaPresetButton");
    child<QPushButton>("MacroButton");
    EXPECT_TRUE(child<QTimer>("CheckPresetTimer")->isActive());
    // Areas 0 to 255, so the row and the area number are the same.
    EXPECT_EQ(form->AreaCombo->count(), 256);
    EXPECT_EQ(form->AreaCombo->itemText(7), QStringLiteral("7 Foyer"));
    EXPECT_EQ(form->AreaCombo->itemData(7).toInt(), 7);
    EXPECT_EQ(form->MacroCombo->count(), 4);
    // Garden was stored third but is listed first: the list is sorted by name.
    EXPECT_EQ(form->MacroCombo->itemText(0), QStringLiteral("Garden"));
}

TEST_F(DirectControlFormTest, ChoosingAnAreaAsksItAndTheStatusFollows) {
    chooseArea(7);
    // Choosing area 7 queues a question to that area, with the area number in the second field.
    EXPECT_EQ(sent().constLast(), packet::make(0x1C, 7, 0, 0x63, 0, 0, 0xFF));
    EXPECT_EQ(form->AreaisinPresetLabel->text(), QStringLiteral("...requesting"));
    // Presets start at 1 and rows at 0, so preset 3 stands in row 2.
    EXPECT_EQ(form->PresetCombo->count(), 96);
    EXPECT_EQ(form->PresetCombo->itemText(2), QStringLiteral("3 Evening"));
    // No preset is recorded for area 7 yet, so the first tick turns the request into a missing
    // answer.
    form->CheckPresetTimer_Timer();
    EXPECT_EQ(form->AreaisinPresetLabel->text(), QStringLiteral("no response..."));
    // Stands in for the node's answer; the next tick reads the table and looks up both names.
    ts->tables().AreaPreset[7] = 3;
    form->CheckPresetTimer_Timer();
    EXPECT_EQ(form->AreaisinPresetLabel->text(),
              QStringLiteral("Area 7 is currently in preset 3\r\nFoyer is set to Evening"));
    // Preset 5 has no stored name for area 7, so the status falls back to "Preset 5" while the
    // area keeps its name.
    ts->tables().AreaPreset[7] = 5;
    form->CheckPresetTimer_Timer();
    EXPECT_EQ(form->AreaisinPresetLabel->text(),
              QStringLiteral("Area 7 is currently in preset 5\r\nFoyer is set to Preset 5"));

    // Area 0 asks nothing, shows no status and lists area 0's preset names.
    const int before = int(sent().size());
    chooseArea(0);
    EXPECT_EQ(int(sent().size()), before);
    form->CheckPresetTimer_Timer();
    EXPECT_TRUE(form->AreaisinPresetLabel->text().isEmpty());
    EXPECT_EQ(form->PresetCombo->itemText(1), QStringLiteral("2 All Low"));
}

TEST_F(DirectControlFormTest, EnterInTheAreaListChoosesTheFirstMatchAndMovesOn) {
    form->show();
    form->activateWindow();
    // A widget reports focus only in the active window, and activation comes some time after it is
    // asked for, so the test waits before it relies on focus.
    ASSERT_TRUE(waitUntil([&] { return form->isActiveWindow(); }));
    form->AreaCombo->setFocus();
    // "7" also begins 70 to 79, but row 7 comes first in the list and is the one taken.
    pressEnter(form->AreaCombo, QStringLiteral("7"));
    EXPECT_EQ(form->AreaCombo->currentIndex(), 7);
    EXPECT_EQ(sent().constLast(), packet::make(0x1C, 7, 0, 0x63, 0, 0, 0xFF));
    EXPECT_EQ(form->PresetCombo->itemText(2), QStringLiteral("3 Evening"));
    EXPECT_TRUE(waitUntil([&] { return form->PresetCombo->hasFocus(); }));

    // No match changes nothing.
    const int before = int(sent().size());
    // The search compares beginnings only: the entry is "7 Foyer", so the name alone does not find
    // it. The earlier choice stays.
    pressEnter(form->AreaCombo, QStringLiteral("Foyer"));
    EXPECT_EQ(int(sent().size()), before);
    EXPECT_EQ(form->AreaCombo->currentIndex(), 7);
}

TEST_F(DirectControlFormTest, RecallSendsThePresetSelectAndAMonitorEntry) {
    chooseArea(5);
    // Row 11 is preset 12. The expected 0x03 and 1 in the packet agree with 11 = 1 * 8 + 3; the
    // monitor entry shows the preset as the operator counts it, 12.
    form->PresetCombo->setCurrentIndex(11);
    child<QPushButton>("AreaPresetButton")->click();
    EXPECT_EQ(sent().constLast(), packet::make(0x1C, 5, 0x32, 0x03, 0, 1, 0xFF));
    const MonitorEntry e = ts->monitor().entries().constLast();
    EXPECT_EQ(e.Origin, QStringLiteral("Direct Control"));
    EXPECT_EQ(e.Comments, QStringLiteral("Direct Control issues Area/Preset"));
    EXPECT_EQ(e.Area, QStringLiteral("5"));
    EXPECT_EQ(e.Preset, QStringLiteral("12"));
    EXPECT_TRUE(e.Macro.isEmpty());

    // Enter in the preset list recalls the first match.
    chooseArea(0);
    // "2" finds "2 All Low" in row 1 before any of the twenties, so the packet carries 0x01 and a
    // zero group.
    pressEnter(form->PresetCombo, QStringLiteral("2"));
    EXPECT_EQ(sent().constLast(), packet::make(0x1C, 0, 0x32, 0x01, 0, 0, 0xFF));
}

TEST_F(DirectControlFormTest, EnterInTheMacroListRunsEveryMatch) {
    // Both names begin with "Lob". They run in list order, Lobby first, although Lobby Off was
    // stored first, and each one adds its own monitor entry.
    pressEnter(form->MacroCombo, QStringLiteral("Lob"));
    EXPECT_EQ(runs, (QStringList{QStringLiteral("Lobby"), QStringLiteral("Lobby Off")}));
    EXPECT_EQ(ts->monitor().entries().constLast().Comments, QStringLiteral("Direct Control issues Macro"));
    EXPECT_EQ(ts->monitor().entries().constLast().Macro, QStringLiteral("Lobby Off"));
    runs.clear();
    pressEnter(form->MacroCombo, QStringLiteral("Nothing"));
    EXPECT_TRUE(runs.isEmpty());
}

TEST_F(DirectControlFormTest, TypingDropsTheEarlierChoice) {
    // Text typed over a chosen entry is not that entry: the buttons send
    // nothing until an entry is chosen again, and the status says so.
    form->MacroCombo->setCurrentIndex(form->MacroCombo->findText(QStringLiteral("Garden")));
    // One typed character is enough to drop the choice: the index becomes -1 while the text stays
    // as typed.
    type(form->MacroCombo, QStringLiteral("x"));
    EXPECT_EQ(form->MacroCombo->currentIndex(), -1);
    EXPECT_EQ(form->MacroCombo->currentText(), QStringLiteral("Gardenx"));
    child<QPushButton>("MacroButton")->click();
    EXPECT_TRUE(runs.isEmpty());

    chooseArea(7);
    form->PresetCombo->setCurrentIndex(2);
    form->CheckPresetTimer_Timer();
    // The preset is still to be seen as chosen when the area text changes, so the button below has
    // a full choice to refuse if the old area were kept.
    type(form->AreaCombo, QStringLiteral("9"));
    EXPECT_EQ(form->AreaCombo->currentText(), QStringLiteral("7 Foyer9"));
    const int before = int(sent().size());
    child<QPushButton>("AreaPresetButton")->click();
    EXPECT_EQ(int(sent().size()), before);
    // An answer for the area chosen before arrives late; the tick must not put that area's status
    // over the reason.
    ts->tables().AreaPreset[7] = 3;
    form->CheckPresetTimer_Timer();
    EXPECT_EQ(form->AreaisinPresetLabel->text(), QStringLiteral("No area chosen: nothing was sent"));

    // Typed text still searches the list on Enter, case-sensitively.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    form->MacroCombo->lineEdit()->clear();
    // Differs from "Lobby" only in the case of its first letter and so matches nothing.
    type(form->MacroCombo, QStringLiteral("lob"));
    QCoreApplication::sendEvent(form->MacroCombo->lineEdit(), &enter);
    EXPECT_TRUE(runs.isEmpty());
    form->MacroCombo->lineEdit()->clear();
    type(form->MacroCombo, QStringLiteral("Gar"));
    QCoreApplication::sendEvent(form->MacroCombo->lineEdit(), &enter);
    EXPECT_EQ(runs, QStringList{QStringLiteral("Garden")});
}

// The Area box emptied, or holding text not taken from the list, chooses no
// area: the status and the preset list no longer speak of the area chosen
// before, and Go says why it sends nothing. Choosing again brings it all back.
TEST_F(DirectControlFormTest, AnAreaBoxWithNoAreaSaysSoAndGoSendsNothing) {
    // Empties the box with keys, as an operator would, so the window sees a user's edit and not a
    // change made by the program.
    auto erase = [](QLineEdit* edit) {
        edit->selectAll();
        pressKey(edit, Qt::Key_Backspace);
    };
    struct Case {
        const char* what;
        std::function<void(QLineEdit*)> leave;
        const char* left;
    };
    // Each case leaves the box without a choice by another way. "12" is a real area number, yet
    // typing it chooses nothing until Enter is pressed.
    const Case cases[] = {
        {"emptied", erase, ""},
        {"text that is no area", [this](QLineEdit*) { type(form->AreaCombo, QStringLiteral("x")); },
         "7 Foyerx"},
        {"a number typed but not taken with Enter",
         [&](QLineEdit* edit) {
             erase(edit);
             type(form->AreaCombo, QStringLiteral("12"));
         },
         "12"},
    };
    const QString areaStatus = QStringLiteral("Area 7 is currently in preset 3\r\nFoyer is set to Evening");
    ts->tables().AreaPreset[7] = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        chooseArea(7);
        // Gives the preset box a choice as well, so that the empty list checked below shows it was
        // cleared together with the area.
        form->PresetCombo->setCurrentIndex(2);
        form->CheckPresetTimer_Timer();
        // Sets the starting point: without the full status in view, its disappearance would prove
        // nothing.
        ASSERT_EQ(form->AreaisinPresetLabel->text(), areaStatus);

        c.leave(form->AreaCombo->lineEdit());
        EXPECT_EQ(form->AreaCombo->currentText(), QString::fromLatin1(c.left));
        EXPECT_EQ(form->AreaCombo->currentIndex(), -1);
        EXPECT_EQ(form->AreaisinPresetLabel->text(), QStringLiteral("No area chosen"));
        EXPECT_EQ(form->PresetCombo->count(), 0);
        // The table still holds preset 3 for area 7, so a tick that remembered the old area would
        // bring its status back.
        form->CheckPresetTimer_Timer();
        EXPECT_EQ(form->AreaisinPresetLabel->text(), QStringLiteral("No area chosen"));

        const qsizetype sentBefore = sent().size();
        const qsizetype entriesBefore = ts->monitor().entries().size();
        child<QPushButton>("AreaPresetButton")->click();
        EXPECT_EQ(sent().size(), sentBefore);
        // A refused Go leaves no trace in the monitor either, which would otherwise report a
        // recall that was not sent.
        EXPECT_EQ(ts->monitor().entries().size(), entriesBefore);
        EXPECT_EQ(form->AreaisinPresetLabel->text(), QStringLiteral("No area chosen: nothing was sent"));
        form->CheckPresetTimer_Timer();
        EXPECT_EQ(form->AreaisinPresetLabel->text(), QStringLiteral("No area chosen: nothing was sent"));

        // The area typed and taken with Enter: asked, listed and recalled again.
        erase(form->AreaCombo->lineEdit());
        type(form->AreaCombo, QStringLiteral("7"));
        QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(form->AreaCombo->lineEdit(), &enter);
        EXPECT_EQ(form->AreaCombo->currentIndex(), 7);
        EXPECT_EQ(sent().constLast(), packet::make(0x1C, 7, 0, 0x63, 0, 0, 0xFF));
        EXPECT_EQ(form->AreaisinPresetLabel->text(), QStringLiteral("...requesting"));
        EXPECT_EQ(form->PresetCombo->count(), 96);
        EXPECT_EQ(form->PresetCombo->itemText(2), QStringLiteral("3 Evening"));
        // The table was never cleared, so one tick is enough to go from the request to the full
        // status.
        form->CheckPresetTimer_Timer();
        EXPECT_EQ(form->AreaisinPresetLabel->text(), areaStatus);
        form->PresetCombo->setCurrentIndex(2);
        child<QPushButton>("AreaPresetButton")->click();
        EXPECT_EQ(sent().constLast(), packet::make(0x1C, 7, 0x32, 0x02, 0, 0, 0xFF));
    }
}

// An area without a preset: Go says so, and the status timer leaves the
// reason in sight until a preset or another area is chosen.
TEST_F(DirectControlFormTest, GoWithNoPresetChosenSaysWhyUntilTheNextChoice) {
    QPushButton* go = child<QPushButton>("AreaPresetButton");
    chooseArea(7);
    const qsizetype sentBefore = sent().size();
    // Choosing an area fills the preset list but selects no row, so Go has an area and no preset.
    go->click();
    EXPECT_EQ(sent().size(), sentBefore);
    EXPECT_EQ(form->AreaisinPresetLabel->text(), QStringLiteral("No preset chosen: nothing was sent"));
    ts->tables().AreaPreset[7] = 3;
    form->CheckPresetTimer_Timer();
    EXPECT_EQ(form->AreaisinPresetLabel->text(), QStringLiteral("No preset chosen: nothing was sent"));

    // A preset chosen: the area's status again, and Go recalls.
    form->PresetCombo->setCurrentIndex(0);
    // No tick had run between choosing the area and pressing Go, so the request comes back first,
    // although the table already holds preset 3. The next tick reads it.
    EXPECT_EQ(form->AreaisinPresetLabel->text(), QStringLiteral("...requesting"));
    form->CheckPresetTimer_Timer();
    EXPECT_EQ(form->AreaisinPresetLabel->text(),
              QStringLiteral("Area 7 is currently in preset 3\r\nFoyer is set to Evening"));
    go->click();
    EXPECT_EQ(sent().constLast(), packet::make(0x1C, 7, 0x32, 0x00, 0, 0, 0xFF));

    // An area chosen instead: its own status.
    chooseArea(0);
    // The preset chosen for area 7 is not carried over to area 0; the new list starts without a
    // choice.
    go->click();
    EXPECT_EQ(form->AreaisinPresetLabel->text(), QStringLiteral("No preset chosen: nothing was sent"));
    // Choosing an area clears the reason even though no preset has been chosen.
    chooseArea(7);
    EXPECT_EQ(form->AreaisinPresetLabel->text(), QStringLiteral("...requesting"));
}

// The Macro box holding no macro taken from the list: Run says why it runs
// nothing, as Go does for an area, and the status timer leaves the reason in
// sight until a macro is chosen, which Run then runs.
TEST_F(DirectControlFormTest, RunWithNoMacroChosenSaysWhyUntilOneIsChosen) {
    QComboBox* box = form->MacroCombo;
    // Looks the row up by name, so the cases do not depend on the sort order.
    auto choose = [box](const char* name) { box->setCurrentIndex(box->findText(QString::fromLatin1(name))); };
    auto erase = [box] {
        box->lineEdit()->selectAll();
        pressKey(box->lineEdit(), Qt::Key_Backspace);
    };
    struct Case {
        const char* what;
        std::function<void()> leave;
        const char* left;
    };
    // "Nothing chosen yet" has to stay first: it leaves the box as it finds it, and every pass
    // ends with Lobby chosen. The other cases choose Garden themselves before they undo it.
    const Case cases[] = {
        {"nothing chosen yet", [] {}, ""},
        {"emptied",
         [&] {
             choose("Garden");
             erase();
         },
         ""},
        {"text typed over a choice",
         [&] {
             choose("Garden");
             type(box, QStringLiteral("x"));
         },
         "Gardenx"},
        {"a whole name typed but not taken with Enter",
         [&] {
             // The text equals an existing name, but a macro counts as chosen only when it is
             // taken from the list.
             choose("Garden");
             erase();
             type(box, QStringLiteral("Lobby"));
         },
         "Lobby"},
        {"a text that names no macro put in over a choice",
         [&] {
             choose("Garden");
             // Text set by the program sends no textEdited signal, so this case checks that the
             // choice is dropped without any key being pressed.
             box->lineEdit()->setText(QStringLiteral("Nothing"));
         },
         "Nothing"},
    };
    const QString areaStatus = QStringLiteral("Area 7 is currently in preset 3\r\nFoyer is set to Evening");
    const QString why = QStringLiteral("No macro chosen: nothing was sent");
    QPushButton* run = child<QPushButton>("MacroButton");
    ts->tables().AreaPreset[7] = 3;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts the area's status back in view, so the test can see Run replace it and a new choice
        // restore it.
        chooseArea(7);
        form->CheckPresetTimer_Timer();
        ASSERT_EQ(form->AreaisinPresetLabel->text(), areaStatus);

        c.leave();
        EXPECT_EQ(box->currentText(), QString::fromLatin1(c.left));
        // The pass before ended by running Lobby, which must not be taken for a run of this one.
        runs.clear();
        const qsizetype entriesBefore = ts->monitor().entries().size();
        run->click();
        EXPECT_TRUE(runs.isEmpty());
        EXPECT_EQ(ts->monitor().entries().size(), entriesBefore);
        EXPECT_EQ(form->AreaisinPresetLabel->text(), why);
        form->CheckPresetTimer_Timer();
        EXPECT_EQ(form->AreaisinPresetLabel->text(), why);

        // A macro chosen from the list: the area's status again, and Run runs it.
        choose("Lobby");
        // Checked without a tick: choosing a macro restores the area's status at once.
        EXPECT_EQ(form->AreaisinPresetLabel->text(), areaStatus);
        run->click();
        EXPECT_EQ(runs, QStringList{QStringLiteral("Lobby")});
        EXPECT_EQ(ts->monitor().entries().constLast().Macro, QStringLiteral("Lobby"));
    }
}

// The running status timer, not only its tick called by hand, leaves the
// words on an Area box without an area alone.
TEST_F(DirectControlFormTest, TheRunningStatusTimerKeepsNoAreaChosen) {
    int ticks = 0;
    // Connected after the window's own handler. Qt calls slots in the order they were connected,
    // so when the count rises the window has already dealt with that tick.
    QObject::connect(form->CheckPresetTimer, &QTimer::timeout, [&] { ++ticks; });
    ts->tables().AreaPreset[7] = 3;
    chooseArea(7);
    form->AreaCombo->lineEdit()->selectAll();
    pressKey(form->AreaCombo->lineEdit(), Qt::Key_Backspace);
    child<QPushButton>("AreaPresetButton")->click();
    // Drops ticks from before Go was pressed, so the one waited for comes after the reason was
    // shown.
    ticks = 0;
    // Counted after the window's own handler has run.
    ASSERT_TRUE(waitUntil([&] { return ticks >= 1; }));
    EXPECT_EQ(form->AreaisinPresetLabel->text(), QStringLiteral("No area chosen: nothing was sent"));
    EXPECT_EQ(form->PresetCombo->count(), 0);
}

// Every entry begins with the empty text: Enter in a box with nothing typed
// would run the first macro or recall a preset by a slip of the key. It does
// nothing, while a typed beginning still finds its entries.
TEST_F(DirectControlFormTest, EnterWithNothingTypedDoesNothingAndATypedBeginningStillMatches) {
    // "All Off" sorts before the other macros, so it is what an empty search would hit first.
    // These rows come after the fixture's window was built; the windows made in the loop read
    // them.
    exec(QStringLiteral("INSERT INTO Macros (Macro, Enabled) VALUES ('All Off', 1)"));
    exec(QStringLiteral("INSERT INTO PresetNames (Area, Preset, PresetName) VALUES (13, 1, 'Full On')"));
    // Typed key by key as the operator does, then Enter.
    auto enter = [this](QComboBox* DirectControlForm::*box, const QString& typed) {
        QComboBox* combo = form->*box;
        combo->setFocus();
        type(combo, typed);
        QKeyEvent key(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(combo->lineEdit(), &key);
    };
    struct Step {
        QComboBox* DirectControlForm::*box;
        const char* typed;
    };
    struct Case {
        const char* what;
        QList<Step> steps;
        QList<QByteArray> sends;
        QStringList runs;
        // The row expected in the area box at the end, -1 for no area chosen.
        int area;
        // Monitor entries: one for each recall and each macro run.
        int said;
    };
    // The question that choosing area 13 queues. It is expected even where the preset step after
    // it does nothing.
    const QByteArray ask13 = packet::make(0x1C, 13, 0, 0x63, 0, 0, 0xFF);
    // Steps run in order within one window. "1" typed for the preset finds preset 1 ahead of 10 to
    // 19, hence 0x00 in the recall; "Lob" finds two macros and so expects two monitor entries.
    const Case cases[] = {
        {"nothing typed in the area box", {{&DirectControlForm::AreaCombo, ""}}, {}, {}, -1, 0},
        {"nothing typed in the preset box after an area typed",
         {{&DirectControlForm::AreaCombo, "13"}, {&DirectControlForm::PresetCombo, ""}},
         {ask13},
         {},
         13,
         0},
        {"nothing typed in the macro box", {{&DirectControlForm::MacroCombo, ""}}, {}, {}, -1, 0},
        {"an area typed", {{&DirectControlForm::AreaCombo, "13"}}, {ask13}, {}, 13, 0},
        {"a preset typed after an area",
         {{&DirectControlForm::AreaCombo, "13"}, {&DirectControlForm::PresetCombo, "1"}},
         {ask13, packet::make(0x1C, 13, 0x32, 0x00, 0, 0, 0xFF)},
         {},
         13,
         1},
        {"a macro's beginning typed",
         {{&DirectControlForm::MacroCombo, "Lob"}},
         {},
         {QStringLiteral("Lobby"), QStringLiteral("Lobby Off")},
         -1,
         2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A window opened afresh, as the menu opens it.
        delete form.data();
        form = new DirectControlForm(ts.station(), *net);
        // The old window took its connection with it, so the new one has to be connected again.
        QObject::connect(form, &DirectControlForm::macroRequested, [this](const QString& m) { runs << m; });
        form->show();
        form->activateWindow();
        ASSERT_TRUE(waitUntil([&] { return form->isActiveWindow(); }));
        runs.clear();
        // The link and the monitor outlive the windows and still hold what earlier cases added;
        // only what comes after these marks belongs to this case.
        const qsizetype sentBefore = sent().size();
        const qsizetype entriesBefore = ts->monitor().entries().size();
        for (const Step& step : c.steps)
            enter(step.box, QString::fromLatin1(step.typed));
        EXPECT_EQ(sent().mid(sentBefore), c.sends);
        EXPECT_EQ(runs, c.runs);
        EXPECT_EQ(form->AreaCombo->currentIndex(), c.area);
        EXPECT_EQ(ts->monitor().entries().size() - entriesBefore, qsizetype(c.said));
    }
}

TEST_F(DirectControlFormTest, EnabledFlagFollowsTheChosenMacroWithAnyName) {
    // A name with apostrophes reaches the database as a bound value.
    const int index = form->MacroCombo->findText(QStringLiteral("O'Brien's"));
    ASSERT_GE(index, 0);
    form->MacroCombo->setCurrentIndex(index);
    // Setting the index by program does not stand for a user's pick, so the handler is called to
    // load the flag.
    form->MacroCombo_Click();
    QCheckBox* check = form->macroenabledcheck;
    EXPECT_TRUE(check->isChecked());
    // The box starts checked, so one click clears it, and the new value must be in the database
    // straight away, without a save step.
    check->click();
    QSqlQuery q(ts->MainDb());
    // Doubled apostrophes are how SQL writes one inside a quoted text; the row read is O'Brien's.
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT Enabled FROM Macros WHERE Macro = 'O''Brien''s'")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 0);
    // Exactly one disabled row shows that the update touched the chosen macro and left the other
    // three enabled.
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM Macros WHERE Enabled = 0")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 1);
}

// An area and a preset named as long as their columns hold (50 characters).
TEST_F(DirectControlFormTest, TheLongestNamesShowWholeInTheListsAndTheStatus) {
    const QString areaName = QStringLiteral("Conference Room West and Executive Boardroom Annex");
    const QString presetName = QStringLiteral("Presentation with Lectern Spotlights and Screen Up");
    // Guards the test's own data: a shorter name would no longer test the longest case.
    ASSERT_EQ(areaName.size(), 50);
    ASSERT_EQ(presetName.size(), 50);
    QSqlQuery q(ts->MainDb());
    q.prepare(QStringLiteral("INSERT INTO AreaNames (Area, AreaName) VALUES (212, ?)"));
    q.addBindValue(areaName);
    ASSERT_TRUE(q.exec());
    q.prepare(QStringLiteral("INSERT INTO PresetNames (Area, Preset, PresetName) VALUES (212, 88, ?)"));
    q.addBindValue(presetName);
    ASSERT_TRUE(q.exec());
    // The fixture's window was filled before these rows existed, so its lists are read again.
    form->UpdateControls();
    form->show();
    ASSERT_TRUE(waitUntil([&] { return form->isVisible(); }));
    chooseArea(212);
    ts->tables().AreaPreset[212] = 88;
    form->CheckPresetTimer_Timer();
    // Row 87 is preset 88, the one with the long name.
    form->PresetCombo->setCurrentIndex(87);
    QLabel* status = form->AreaisinPresetLabel;
    ASSERT_TRUE(status->text().endsWith(areaName + QStringLiteral(" is set to ") + presetName));

    // Every line of the status in sight, inside the window.
    EXPECT_TRUE(waitUntil([&] { return status->height() >= status->heightForWidth(status->width()); }))
        << status->height() << " high, its lines need " << status->heightForWidth(status->width());
    // The label's corner is turned into window coordinates, so the rectangle can be compared with
    // the window's own area. A label may be high enough and still run past the edge.
    const QRect inWindow(status->mapTo(form, QPoint(0, 0)), status->size());
    EXPECT_TRUE(form->rect().contains(inWindow));
    for (QComboBox* combo : {form->AreaCombo, form->PresetCombo})
        EXPECT_EQ(entriesNotWhole(combo), QStringList()) << combo->objectName().toStdString();
}

// The window deletes itself on close. A close that is already on its way
// (Exit clicked, Alt+F4) while the operator chooses an area takes effect
// after the choice has been handled whole, never in the middle of it.
TEST_F(DirectControlFormTest, ACloseOnItsWayWhileAnAreaIsChosenWaitsForTheChoice) {
    form->show();
    ASSERT_TRUE(waitUntil([&] { return form->isVisible(); }));
    form->AreaCombo->setFocus();
    // Queued, so the close waits in the event queue until events are handled next.
    QMetaObject::invokeMethod(form.data(), &QWidget::close, Qt::QueuedConnection);
    // sendEvent runs the handler directly. The close could get in only if the handler itself
    // handled waiting events, and that is what the checks below rule out.
    pressEnter(form->AreaCombo, QStringLiteral("7"));
    // Must come first: the lines after it use the window.
    ASSERT_FALSE(form.isNull());
    EXPECT_TRUE(form->isVisible()) << "the window closed inside its own handler";
    EXPECT_EQ(sent().constLast(), packet::make(0x1C, 7, 0, 0x63, 0, 0, 0xFF));
    EXPECT_EQ(form->PresetCombo->itemText(2), QStringLiteral("3 Evening"));
    EXPECT_EQ(form->AreaisinPresetLabel->text(), QStringLiteral("...requesting"));

    // The wait handles events, so the queued close now takes effect.
    ASSERT_TRUE(waitUntil([&] { return form.isNull() || !form->isVisible(); }));
    // An object marked for later deletion is not removed by ordinary event handling at every
    // level, so the deletion is carried out here explicitly before the pointer is checked.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());
}

TEST_F(DirectControlFormTest, ExitUnloadsTheWindow) {
    form->show();
    // click() runs the button's handler before it returns, so only the deferred deletion is left
    // to carry out. The fixture's own delete then finds a null pointer.
    child<QPushButton>("exitbutton")->click();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(form.isNull());
}

} // namespace
