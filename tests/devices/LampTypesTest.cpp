/*
 * Checks how lamp types are added, edited, deleted and opened for their curve, working through the
 * lamp types window and comparing its grid with the LampFittings table. Commands on a row follow
 * one path: a right-button press selects the row and opens a menu, whose action is then triggered.
 * Rows written by SQL reach the grid through GetLampTypes(), so tests call it before they press on
 * a row. The lamp types and edit windows delete themselves after closing, so tests that outlast
 * them hold them by QPointer. Questions are answered by the message recorder, whose answer must be
 * set before the command runs.
 */
#include "app/DevicesWiring.h"
#include "config/ConfigForm.h"
#include "config/Configuration.h"
#include "devices/LampPropertiesForm.h"
#include "devices/LampTypeForm.h"
#include "devices/Lamps.h"
#include "support/MessageRecorder.h"
#include "support/SqlExec.h"
#include "support/TempStation.h"
#include "support/TypeKeys.h"
#include "support/WaitUntil.h"

#include <QApplication>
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

const QString kDuplicate = QStringLiteral("That Fitting Type already exists");

// A window closed for good (its deletion follows its close).
template <class T> bool closedForGood(const QPointer<T>& w) {
    // A window still visible has not been closed. For a closed one the pending deletion is carried
    // out here, because deferred deletes otherwise wait for a running event loop, and the QPointer
    // turns null by itself once the object is gone.
    if (w && w->isVisible())
        return false;
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    return w.isNull();
}

} // namespace

class LampTypesTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ts.prepareDatabases());
        lamps = std::make_unique<Lamps>(ts.station());
    }
    // Ends the windows while the station and the recorder still exist; as members, messages would
    // be destroyed before lamps.
    void TearDown() override { lamps.reset(); }

    QSqlDatabase db() { return ts->MainDb(); }
    // The window exists from the first request, so a test can use it without showing it.
    // lampPropertiesForm(), by contrast, gives null until a curve has been shown.
    LampTypeForm* form() { return lamps->lampTypeForm(); }
    template <class T> T* child(QWidget* w, const char* name) {
        T* c = w->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    QTableWidget* grid() { return child<QTableWidget>(form(), "LampTypesFlexGrid"); }
    QLineEdit* description() { return child<QLineEdit>(form(), "LampDescTextBox"); }
    QLineEdit* wattage() { return child<QLineEdit>(form(), "RatedWattageTextBox"); }
    // click() runs the button's handler before it returns, so the table and the messages can be
    // read straight after.
    void add(const QString& d, const QString& w) {
        description()->setText(d);
        wattage()->setText(w);
        child<QPushButton>(form(), "enterbutton")->click();
    }
    // Bypasses the window and its checks, so a grid that is already filled does not list the new
    // row until it is read again.
    qint64 addRow(const QString& d, double w) {
        return insertBound(
            db(), QStringLiteral("INSERT INTO LampFittings (LampDescription, RatedWattage) VALUES (?, ?)"),
            {d, w});
    }
    // Key, description and wattage of every lamp type, in key order.
    QList<QVariantList> rows() {
        QList<QVariantList> out;
        QSqlQuery q(db());
        q.exec(QStringLiteral("SELECT LampFitting_ID, LampDescription, RatedWattage FROM LampFittings ORDER "
                              "BY LampFitting_ID"));
        while (q.next())
            out.append({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toDouble()});
        return out;
    }
    QStringList gridRows() {
        QStringList out;
        for (int r = 0; r < grid()->rowCount(); ++r)
            out << grid()->item(r, 0)->text() + QLatin1Char('|') + grid()->item(r, 1)->text();
        return out;
    }
    qint64 count(const char* table) {
        // Gives -1 when the query yields no row, so a misspelt table cannot pass for an empty one.
        // The table name is put into the text because SQL parameters stand for values, not for
        // names.
        QSqlQuery q(db());
        q.exec(QStringLiteral("SELECT COUNT(*) FROM %1").arg(QString::fromLatin1(table)));
        return q.next() ? q.value(0).toLongLong() : -1;
    }
    // A right-button press over grid row `row`, then the menu's command.
    void command(int row, const char* action) {
        QTableWidget* g = grid();
        // The press lands in the wattage column, yet the current cell must become column 0 of that
        // row.
        const QRect cell = g->visualItemRect(g->item(row, 1));
        QMouseEvent press(QEvent::MouseButtonPress, QPointF(cell.center()),
                          g->viewport()->mapToGlobal(QPointF(cell.center())), Qt::RightButton,
                          Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(g->viewport(), &press);
        EXPECT_EQ(g->currentRow(), row);
        EXPECT_EQ(g->currentColumn(), 0);
        // sendEvent() has returned with the menu still open, so the menu is shown without waiting
        // for a choice. trigger() runs the command before it returns but does not close the menu,
        // hence the close() at the end.
        auto* menu = child<QMenu>(form(), "RightMousePopupMenu");
        EXPECT_TRUE(menu->isVisible());
        menu->findChild<QAction*>(QString::fromLatin1(action))->trigger();
        menu->close();
    }
    void pressEnter(QWidget* w) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
    }

    TempStation ts;
    std::unique_ptr<Lamps> lamps;
    MessageRecorder messages;
};

TEST_F(LampTypesTest, AddStoresATypedTypeOnceAndSelectsTheLastRow) {
    EXPECT_EQ(form()->windowTitle(), QStringLiteral("Lamp Types"));
    EXPECT_EQ(grid()->horizontalHeaderItem(0)->text(), QStringLiteral("Description"));
    EXPECT_EQ(grid()->horizontalHeaderItem(1)->text(), QStringLiteral("Rated Wattage"));
    struct Case {
        const char* description;
        const char* wattage;
        double stored; // 0: nothing stored
        QString message;
    };
    // The order matters: both duplicates need the Halogen of the first case. A wattage is read as
    // far as it forms a number, so 50W gives 50 and W50 gives 0. Values of 0 or below and an empty
    // description are refused without a message. The apostrophe in Bob's PAR has to reach the
    // table unchanged.
    const Case cases[] = {
        {"Halogen", "50W", 50, {}},
        {"Spot", "W50", 0, {}},
        {"Spot", "0", 0, {}},
        {"Spot", "-20", 0, {}},
        {"", "60", 0, {}},
        {"halogen", "70", 0, kDuplicate},     // differs by case only
        {" Halogen ", "75.5", 0, kDuplicate}, // blanks at its ends are not kept: the same type
        {"Halogen spot", "75.5", 75.5, {}},
        {"Bob's PAR", "120", 120, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.description + std::string("/") + c.wattage);
        messages.clear();
        const auto before = rows();
        add(QString::fromUtf8(c.description), QString::fromUtf8(c.wattage));
        if (c.stored > 0) {
            // A new type has the highest key, so it comes last in key order.
            ASSERT_EQ(rows().size(), before.size() + 1);
            EXPECT_EQ(rows().last().value(1).toString(), QString::fromUtf8(c.description));
            EXPECT_EQ(rows().last().value(2).toDouble(), c.stored);
        } else {
            EXPECT_EQ(rows(), before);
        }
        EXPECT_EQ(messages.texts(), c.message.isEmpty() ? QStringList() : QStringList{c.message});
        if (!c.message.isEmpty() && !messages.shown().isEmpty()) {
            EXPECT_EQ(messages.shown()[0].icon, QMessageBox::Information);
        }
    }
    // Ascending by description; after an add the last row is selected, not the new type.
    EXPECT_EQ(gridRows(), (QStringList{"Bob's PAR|120", "Halogen|50", "Halogen spot|75.5"}));
    // Bulb sorts between Bob's PAR and Halogen, at row 1 of four, while the selection goes to row
    // 3.
    add(QStringLiteral("Bulb"), QStringLiteral("40"));
    EXPECT_EQ(grid()->item(1, 0)->text(), QStringLiteral("Bulb"));
    EXPECT_EQ(grid()->currentRow(), 3);
    EXPECT_TRUE(grid()->item(3, 0)->isSelected());
    EXPECT_TRUE(grid()->item(3, 1)->isSelected());
}

TEST_F(LampTypesTest, EnterChainsTheFieldsAndAddsOnce) {
    description()->setText(QStringLiteral("Flood"));
    // Enter in the description only moves on; Enter in the wattage adds the type, and one row
    // afterwards shows that it did so once. Enter on the button, used for the second type, adds as
    // well.
    pressEnter(description());
    EXPECT_TRUE(rows().isEmpty());
    wattage()->setText(QStringLiteral("150"));
    pressEnter(wattage());
    EXPECT_EQ(rows().size(), 1);
    // The add emptied both boxes.
    description()->setText(QStringLiteral("Strip"));
    wattage()->setText(QStringLiteral("20"));
    pressEnter(child<QPushButton>(form(), "enterbutton"));
    EXPECT_EQ(rows().size(), 2);
    EXPECT_TRUE(messages.shown().isEmpty());
}

TEST_F(LampTypesTest, EditRenamesUnderTheSameKeyAndRefusesWhatAnAddRefuses) {
    const qint64 halogen = addRow(QStringLiteral("Halogen"), 50);
    addRow(QStringLiteral("LED"), 10);
    // A curve point and a channel entry refer to the type by its key. They are counted again after
    // the rename.
    execBound(db(),
              QStringLiteral(
                  "INSERT INTO LampProperties (LampFitting_ID, PowerPercentage, Load) VALUES (?, 100, 50)"),
              {halogen});
    execBound(
        db(),
        QStringLiteral(
            "INSERT INTO LampFittingsonChannel (Area, Channel, Number, LampFitting_ID) VALUES (1, 1, 4, ?)"),
        {halogen});
    form()->GetLampTypes();
    command(0, "Edit");
    // The edit window is deleted after it closes, and a plain pointer would dangle by the time
    // closedForGood() looks at it.
    QPointer<LampTypeEditForm> edit = form()->lampTypeEditForm();
    ASSERT_NE(edit, nullptr);
    EXPECT_EQ(edit->windowTitle(), QStringLiteral("Edit"));
    EXPECT_EQ(edit->EditLampDescription, QStringLiteral("Halogen"));
    auto* editDescription = child<QLineEdit>(edit, "LampDescTextBox");
    auto* editWattage = child<QLineEdit>(edit, "RatedWattageTextBox");
    EXPECT_EQ(editDescription->text(), QStringLiteral("Halogen"));
    EXPECT_EQ(editWattage->text(), QStringLiteral("50"));
    struct Case {
        const char* description;
        const char* wattage;
        QString message;
    };
    // Each is refused: nothing changes and the window stays open for correction.
    const Case refused[] = {
        {"", "60", {}}, {"Halogen 2", "0", {}}, {"Halogen 2", "W60", {}}, {"led", "60", kDuplicate}};
    const auto before = rows();
    for (const Case& c : refused) {
        SCOPED_TRACE(c.description + std::string("/") + c.wattage);
        messages.clear();
        editDescription->setText(QString::fromLatin1(c.description));
        editWattage->setText(QString::fromLatin1(c.wattage));
        child<QPushButton>(edit, "enterbutton")->click();
        EXPECT_EQ(rows(), before);
        EXPECT_EQ(messages.texts(), c.message.isEmpty() ? QStringList() : QStringList{c.message});
        EXPECT_EQ(form()->lampTypeEditForm(), edit);
    }
    messages.clear();
    editDescription->setText(QStringLiteral("Halogen's Best"));
    editWattage->setText(QStringLiteral("60W"));
    child<QPushButton>(edit, "enterbutton")->click();
    EXPECT_TRUE(messages.shown().isEmpty());
    // The key is compared too: a rename done by deleting and inserting would give a new key and
    // cut off the rows that refer to the old one.
    EXPECT_EQ(rows().first(), (QVariantList{halogen, QStringLiteral("Halogen's Best"), 60.0}));
    EXPECT_EQ(gridRows(), (QStringList{"Halogen's Best|60", "LED|10"}));
    EXPECT_TRUE(closedForGood(edit));
    // Channels and curve keep the key, so they stay with the renamed type.
    EXPECT_EQ(count("LampProperties"), 1);
    EXPECT_EQ(count("LampFittingsonChannel"), 1);
}

TEST_F(LampTypesTest, AnEditWhoseRowHasGoneStoresNothingAndStillCloses) {
    addRow(QStringLiteral("Halogen"), 50);
    form()->GetLampTypes();
    command(0, "Edit");
    QPointer<LampTypeEditForm> edit = form()->lampTypeEditForm();
    ASSERT_NE(edit, nullptr);
    // Removes the row behind the open edit window, so the update finds nothing to change. The type
    // must not be inserted anew.
    execBound(db(), QStringLiteral("DELETE FROM LampFittings"));
    child<QLineEdit>(edit, "LampDescTextBox")->setText(QStringLiteral("Other"));
    child<QPushButton>(edit, "enterbutton")->click();
    EXPECT_TRUE(rows().isEmpty());
    EXPECT_TRUE(gridRows().isEmpty());
    EXPECT_TRUE(closedForGood(edit));
    EXPECT_TRUE(messages.shown().isEmpty());
}

TEST_F(LampTypesTest, DeleteAsksAndLeavesTheRowsThatReferToTheType) {
    addRow(QStringLiteral("Bob's PAR"), 120);
    const qint64 led = addRow(QStringLiteral("LED"), 10);
    execBound(
        db(),
        QStringLiteral("INSERT INTO LampProperties (LampFitting_ID, PowerPercentage, Load) VALUES (?, 0, 0)"),
        {led});
    execBound(db(),
              QStringLiteral("INSERT INTO LampInterpolations (LampFitting_ID, InterpolatedPercentage, "
                             "InterpolatedLevel) VALUES (?, 0, 0)"),
              {led});
    execBound(
        db(),
        QStringLiteral(
            "INSERT INTO LampFittingsonChannel (Area, Channel, Number, LampFitting_ID) VALUES (1, 1, 4, ?)"),
        {led});
    form()->GetLampTypes();
    struct Case {
        int row;
        QMessageBox::StandardButton answer;
        const char* question;
        QStringList left;
    };
    // The cases follow one another. No leaves both rows, and the first Yes moves LED up to row 0,
    // so the press goes to row 0 each time.
    const Case cases[] = {
        {0, QMessageBox::No, "Are you sure you want to delete 'Bob's PAR?'", {"Bob's PAR|120", "LED|10"}},
        {0, QMessageBox::Yes, "Are you sure you want to delete 'Bob's PAR?'", {"LED|10"}},
        {0, QMessageBox::Yes, "Are you sure you want to delete 'LED?'", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.question);
        messages.clear();
        messages.setAnswer(c.answer);
        command(c.row, "Delete");
        ASSERT_EQ(messages.shown().size(), 1);
        EXPECT_EQ(messages.shown()[0].text, QString::fromUtf8(c.question));
        EXPECT_EQ(messages.shown()[0].icon, QMessageBox::Question);
        EXPECT_EQ(messages.shown()[0].buttons, QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(gridRows(), c.left);
        EXPECT_EQ(rows().size(), c.left.size());
    }
    // These rows all refer to LED, the type deleted last: deleting a type leaves its points, curve
    // and channel entries in place.
    EXPECT_EQ(count("LampProperties"), 1);
    EXPECT_EQ(count("LampInterpolations"), 1);
    EXPECT_EQ(count("LampFittingsonChannel"), 1);
}

// The window deletes itself on close. A close already on its way when the
// operator right-clicks a row takes effect after the press has been handled
// whole: the row chosen and the menu opened, never in the middle of it.
TEST_F(LampTypesTest, ACloseOnItsWayWhenARowIsRightClickedWaitsForThePress) {
    addRow(QStringLiteral("Bob's PAR"), 120);
    addRow(QStringLiteral("LED"), 10);
    QPointer<LampTypeForm> shown = form();
    shown->GetLampTypes();
    shown->show();
    ASSERT_TRUE(waitUntil([&] { return shown->isVisible(); }));
    QTableWidget* g = grid();
    const QRect cell = g->visualItemRect(g->item(1, 1));
    // Queued, so the close is only an event waiting its turn, whereas the press below is delivered
    // directly. Only an event loop run inside the press handler, as a blocking menu would need,
    // could let the close through early.
    QMetaObject::invokeMethod(shown.data(), &QWidget::close, Qt::QueuedConnection);
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(cell.center()),
                      g->viewport()->mapToGlobal(QPointF(cell.center())), Qt::RightButton, Qt::RightButton,
                      Qt::NoModifier);
    QApplication::sendEvent(g->viewport(), &press);
    // Checked before shown and g are used again, since the grid goes with its window.
    ASSERT_FALSE(shown.isNull());
    EXPECT_TRUE(shown->isVisible()) << "the window closed inside its own handler";
    EXPECT_EQ(g->currentRow(), 1);
    auto* menu = child<QMenu>(shown, "RightMousePopupMenu");
    EXPECT_TRUE(menu->isVisible());
    menu->close();

    // Waiting lets the queued close take effect. The grid and the menu belong to the window, so g
    // and menu must not be used after this.
    EXPECT_TRUE(waitUntil([&] { return closedForGood(shown); }));
}

TEST_F(LampTypesTest, PropertiesShowsTheCurveOfTheChosenType) {
    addRow(QStringLiteral("Bob's PAR"), 120);
    const qint64 led = addRow(QStringLiteral("LED"), 10);
    form()->GetLampTypes();
    // A press below the last row chooses nothing and opens no menu.
    QMouseEvent below(QEvent::MouseButtonPress, QPointF(5, 400), QPointF(5, 400), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    // Makes the grid tall enough for the point at height 400 to lie inside it, below its two rows.
    // The event was built earlier but is sent only after the resize.
    grid()->resize(300, 500);
    QApplication::sendEvent(grid()->viewport(), &below);
    EXPECT_FALSE(child<QMenu>(form(), "RightMousePopupMenu")->isVisible());
    EXPECT_EQ(lamps->lampPropertiesForm(), nullptr);
    // LED comes first and Bob's PAR second, so the second pass has to move a window that is
    // already open to another type.
    for (const auto& [row, name] : {std::pair{1, "LED"}, {0, "Bob's PAR"}}) {
        command(row, "Properties");
        LampPropertiesForm* properties = lamps->lampPropertiesForm();
        ASSERT_NE(properties, nullptr);
        EXPECT_TRUE(properties->isVisible());
        EXPECT_EQ(properties->windowTitle(), QStringLiteral("Lamp Properties"));
        EXPECT_EQ(child<QLabel>(properties, "FittingTypeLabel")->text(), QString::fromUtf8(name));
        // The two types were inserted one after the other, so Bob's PAR has the key just below
        // that of LED.
        EXPECT_EQ(properties->LampFittingID(), row == 1 ? led : led - 1);
    }
    EXPECT_TRUE(messages.shown().isEmpty());
}

TEST_F(LampTypesTest, TheConfigurationButtonShowsTheOneCatalogue) {
    // No password: an empty one opens the window's pages.
    execBound(db(), QStringLiteral("DELETE FROM Password"));
    Configuration configuration(ts.station(), nullptr);
    QWidget owner;
    wireLampTypesButton(configuration, *lamps, &owner);
    configuration.configForm()->PWDokButton_Click();
    auto* button = configuration.configForm()->findChild<QPushButton*>(QStringLiteral("LampTypesButton"));
    ASSERT_NE(button, nullptr);
    button->click();
    // Asked before lampTypeForm(), which would create the window itself and so pass even if the
    // click had opened nothing.
    ASSERT_TRUE(lamps->hasLampTypeForm());
    LampTypeForm* shown = lamps->lampTypeForm();
    EXPECT_TRUE(shown->isVisible());
    EXPECT_EQ(shown->parentWidget(), &owner);
    button->click();
    EXPECT_EQ(lamps->lampTypeForm(), shown);
    // The window is a child of owner, a local that ends with this test body, before TearDown()
    // runs. Lamps is therefore released while owner still exists; the later reset of the empty
    // pointer does nothing.
    lamps.reset();
    // The station outlives configuration, so its timers are stopped before configuration goes out
    // of scope.
    ts->timers().stopAll();
}

// Enter that adds a lamp type empties its boxes, so the next one typed is not
// appended to it; a refused one stays in them to be corrected. Blanks at the
// ends of a description are not kept: they would make a second type that
// lists as the first.
TEST_F(LampTypesTest, TypingOneLampTypeAfterAnotherStoresEachAlone) {
    form()->show();
    // Typed keys add to whatever a box already holds, where setText() would replace it, so text
    // left over from an earlier entry would show up in the next stored type.
    const auto typeType = [&](const QString& d, const QString& w) {
        typeKeys(description(), d);
        pressKey(description(), Qt::Key_Return);
        typeKeys(wattage(), w);
        pressKey(wattage(), Qt::Key_Return);
    };
    typeType(QStringLiteral("Halogen 50W"), QStringLiteral("50"));
    EXPECT_EQ(description()->text(), QString());
    EXPECT_EQ(wattage()->text(), QString());
    // focusWidget() gives the child that holds the focus within this window, even when the window
    // is not the active one. The next type can be typed without a click.
    EXPECT_EQ(form()->focusWidget(), description());
    typeType(QStringLiteral("LED panel"), QStringLiteral("36"));
    typeType(QStringLiteral(" halogen 50w "), QStringLiteral("60"));
    EXPECT_EQ(messages.texts(), QStringList{kDuplicate});
    // The refused text stays exactly as typed, outer blanks included; they are ignored for the
    // comparison but not removed from the box.
    EXPECT_EQ(description()->text(), QStringLiteral(" halogen 50w "));
    EXPECT_EQ(wattage()->text(), QStringLiteral("60"));
    const auto stored = rows();
    ASSERT_EQ(stored.size(), 2);
    EXPECT_EQ(stored[0].mid(1), (QVariantList{QStringLiteral("Halogen 50W"), 50.0}));
    EXPECT_EQ(stored[1].mid(1), (QVariantList{QStringLiteral("LED panel"), 36.0}));
}
