/*
 * Drives the window that enters installed devices and builds roll calls from them, and checks the
 * outcome in its lists, the recorded messages and the tables behind it. Ticking a device writes a
 * RollCall row under the name in the name box, saving writes the macro and recipients to
 * RollCallActions, and choosing a stored name brings ticks and actions back. Several tests write
 * their starting rows straight into the tables and then replace the RollCalls object, so that a
 * new window reads them. Widget pointers taken before such a replacement belong to the old window
 * and are fetched again.
 */
#include "devices/RollCallForm.h"
#include "devices/RollCalls.h"
#include "support/MessageRecorder.h"
#include "support/ShownText.h"
#include "support/SqlExec.h"
#include "support/TempStation.h"
#include "support/WaitUntil.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QScreen>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTreeWidget>
#include <gtest/gtest.h>

namespace {

// Keeps values typed, so expected numbers compare as numbers. Callers index [0][0] on COUNT(*)
// queries, which give one row even for an empty table; other queries may give an empty list.
QList<QVariantList> rows(const QSqlDatabase& db, const QString& sql) {
    QList<QVariantList> out;
    QSqlQuery q(db);
    q.exec(sql);
    while (q.next()) {
        QVariantList row;
        for (int i = 0; i < q.record().count(); ++i)
            row.append(q.value(i));
        out.append(row);
    }
    return out;
}

} // namespace

class RollCallFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ts.prepareDatabases());
        execBound(db(), QStringLiteral("INSERT INTO DeviceTypes (Device_ID, Device, DeviceOpCode) VALUES (2, "
                                       "'Dimmer', '0A'), (3, 'Button Panel', '8B')"));
        rollCalls = std::make_unique<RollCalls>(ts.station());
    }
    void TearDown() override { rollCalls.reset(); }

public:
    // Public because the refusal cases call these members through a RollCallFormTest reference; a
    // test class derived from the fixture may not reach protected members that way.
    QSqlDatabase db() { return ts->MainDb(); }
    // Writes past the window, which learns of the device when its type list is filled, a type is
    // chosen or a new window is made.
    void install(int type, int box, const QString& desc) {
        execBound(db(),
                  QStringLiteral(
                      "INSERT INTO DevicesInstalled (Device_ID, BoxNumber, Description) VALUES (?, ?, ?)"),
                  {type, box, desc});
    }
    RollCallForm* form() { return rollCalls->rollCallForm(); }
    // EXPECT is used since ASSERT macros need a void function; a wrong name or type is reported by
    // the name asked for.
    template <typename T> T* child(const char* name) {
        T* w = form()->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QStringList typeTexts() {
        QStringList out;
        auto* list = child<QListWidget>("MasterDeviceListbox");
        for (int i = 0; i < list->count(); ++i)
            out << QStringLiteral("%1=%2")
                       .arg(list->item(i)->text())
                       .arg(list->item(i)->data(Qt::UserRole).toInt());
        return out;
    }
    QStringList deviceRows() {
        QStringList out;
        auto* list = child<QTreeWidget>("ListView");
        for (int i = 0; i < list->topLevelItemCount(); ++i) {
            const QTreeWidgetItem* it = list->topLevelItem(i);
            // Box number, description, type, device ID and tick. One arg() call fills the five
            // places in a single pass, so a % sign in a description is not taken for a place
            // marker.
            out << QStringLiteral("%1|%2|%3|%4|%5")
                       .arg(it->text(0), it->text(1), it->text(2), it->text(3),
                            it->checkState(0) == Qt::Checked ? QStringLiteral("x") : QStringLiteral("-"));
        }
        return out;
    }
    // Takes the list row, not the device ID: with the full list, row 2 is Dimmer; with just
    // Dimmers installed, it is row 1.
    void chooseType(int row) { child<QListWidget>("MasterDeviceListbox")->setCurrentRow(row); }
    void click(const char* button) { child<QPushButton>(button)->click(); }
    void key(QWidget* w, int k) {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
    }

    TempStation ts;
    std::unique_ptr<RollCalls> rollCalls;
    MessageRecorder messages;
};

TEST_F(RollCallFormTest, DeviceTypeListOffersAllTypesOrOnlyInstalledOnes) {
    // No installed device: the list is empty, without "All Devices".
    EXPECT_TRUE(typeTexts().isEmpty());
    EXPECT_TRUE(deviceRows().isEmpty());
    // True lists types without devices too. After "All Devices" the names are in alphabetical
    // order, not by ID.
    form()->FillDeviceTypes(true);
    EXPECT_EQ(typeTexts(), (QStringList{"All Devices=0", "Button Panel=3", "Dimmer=2", "Light Sensor=1"}));
    install(2, 7, QStringLiteral("Foyer"));
    install(2, 9, QStringLiteral("Hall"));
    // False keeps the types in use: two dimmers give one entry, and Button Panel and Light Sensor
    // drop out.
    form()->FillDeviceTypes(false);
    EXPECT_EQ(typeTexts(), (QStringList{"All Devices=0", "Dimmer=2"}));
    // A device whose type is gone never shows.
    install(99, 5, QStringLiteral("Orphan"));
    chooseType(0);
    // Type 99 has no DeviceTypes row, so box 5 stays in the table but is missing here even under
    // "All Devices".
    EXPECT_EQ(deviceRows(), (QStringList{"007|Foyer|Dimmer|2|-", "009|Hall|Dimmer|2|-"}));
}

TEST_F(RollCallFormTest, EnteringABoxTwiceChangesItsDescriptionAndShowsThreeDigits) {
    form()->FillDeviceTypes(true);
    chooseType(2); // Dimmer
    child<QLineEdit>("Boxnumbertextbox")->setText(QStringLiteral("7"));
    child<QLineEdit>("DescriptionTextBox")->setText(QStringLiteral("Foyer"));
    // The first entry adds the device; the second one below finds the same type and box and
    // changes its row.
    click("enterbutton");
    child<QLineEdit>("DescriptionTextBox")->setText(QStringLiteral("Foyer east "));
    // Enter through the fields, without the mouse.
    key(child<QLineEdit>("Boxnumbertextbox"), Qt::Key_Return);
    key(child<QLineEdit>("DescriptionTextBox"), Qt::Key_Return);
    key(child<QPushButton>("enterbutton"), Qt::Key_Return);
    // Stored as the number 7 and with the blank at the end of the description kept; the three
    // digits are just how the list shows it.
    EXPECT_EQ(rows(db(), QStringLiteral("SELECT Device_ID, BoxNumber, Description FROM DevicesInstalled")),
              (QList<QVariantList>{{2, 7, QStringLiteral("Foyer east ")}}));
    EXPECT_EQ(deviceRows(), (QStringList{"007|Foyer east |Dimmer|2|-"}));
    EXPECT_TRUE(messages.shown().isEmpty());
}

TEST_F(RollCallFormTest, RefusalsShowTheirMessagesAndStoreNothing) {
    install(2, 7, QStringLiteral("Foyer"));
    // A macro named Alarm exists, so the typed-macro case below shows that matching text is not
    // enough: an entry has to be picked from the list.
    execBound(db(), QStringLiteral("INSERT INTO Macros (Macro) VALUES ('Alarm')"));
    const QString noAction = QStringLiteral(
        "You should select an Action to take.\r\rCheck and select a macro if you wish to execute a "
        "macro should one of the boxes not respond.\r\rIf you select to email, a message and report "
        "will be emailed every time the rollcall finds boxes that did not respond. The Subject line of "
        "the email will detail how many boxes did not respond. The attachment can then be viewed for "
        "more details.");
    struct Case {
        const char* what;
        std::function<void(RollCallFormTest&)> act;
        QString text;
        QMessageBox::Icon icon;
    };
    const QList<Case> cases = {
        {"enter with All Devices", [](RollCallFormTest& t) { t.click("enterbutton"); },
         QStringLiteral("You need to select a Dynalite Device Type"), QMessageBox::NoIcon},
        {"enter without description",
         [](RollCallFormTest& t) {
             // Row 1 is Dimmer, the one installed type. With "All Devices" still chosen, the type
             // message would come instead.
             t.chooseType(1);
             t.child<QLineEdit>("DescriptionTextBox")->setText(QStringLiteral("   "));
             t.click("enterbutton");
         },
         QStringLiteral("You need to enter a description"), QMessageBox::NoIcon},
        {"tick without a name",
         [](RollCallFormTest& t) {
             t.child<QTreeWidget>("ListView")->topLevelItem(0)->setCheckState(0, Qt::Checked);
         },
         QStringLiteral(
             "you need to give the Rollcall a name before selecting devices to include on the Rollcall "
             "list"),
         QMessageBox::Information},
        {"macro list without a name",
         [](RollCallFormTest& t) {
             QFocusEvent in(QEvent::FocusIn);
             QApplication::sendEvent(t.child<QComboBox>("MacroCombo"), &in);
         },
         QStringLiteral("you need to select a RollCall name before selecting a macro to execute"),
         QMessageBox::Information},
        {"save without a name", [](RollCallFormTest& t) { t.click("SaveActionsButton"); },
         QStringLiteral("You need to select a Rollcall Name to save these actions"),
         QMessageBox::Information},
        {"save without an action",
         [](RollCallFormTest& t) {
             t.child<QComboBox>("RollCallNameCombo")->setEditText(QStringLiteral("Lobby"));
             t.click("SaveActionsButton");
         },
         noAction, QMessageBox::Information},
        {"save with a typed macro",
         [](RollCallFormTest& t) {
             t.child<QComboBox>("RollCallNameCombo")->setEditText(QStringLiteral("Lobby"));
             t.child<QCheckBox>("MacroCheck")->setChecked(true);
             // setEditText changes the text but leaves the current index as it was, so no list
             // entry is chosen.
             t.child<QComboBox>("MacroCombo")->setEditText(QStringLiteral("Alarm"));
             t.click("SaveActionsButton");
         },
         QStringLiteral("You have not selected a macro to run but you have checked the Macro Check Box."),
         QMessageBox::Information},
        {"save mail without recipients",
         [](RollCallFormTest& t) {
             t.child<QComboBox>("RollCallNameCombo")->setEditText(QStringLiteral("Lobby"));
             t.child<QCheckBox>("emailCheck")->setChecked(true);
             t.click("SaveActionsButton");
         },
         QStringLiteral("You have not selected someone to email the report to"), QMessageBox::Information},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A new window per case keeps names and ticks from leaking into the next. reset() destroys
        // the old object after the new one is built, so two exist for a moment.
        rollCalls.reset(new RollCalls(ts.station()));
        messages.clear();
        c.act(*this);
        ASSERT_EQ(messages.shown().size(), 1);
        EXPECT_EQ(messages.shown()[0].text, c.text);
        EXPECT_EQ(messages.shown()[0].icon, c.icon);
        EXPECT_EQ(rows(db(), QStringLiteral("SELECT COUNT(*) FROM RollCall"))[0][0].toInt(), 0);
        EXPECT_EQ(rows(db(), QStringLiteral("SELECT COUNT(*) FROM RollCallActions"))[0][0].toInt(), 0);
        EXPECT_EQ(rows(db(), QStringLiteral("SELECT COUNT(*) FROM DevicesInstalled"))[0][0].toInt(), 1);
    }
    // The refused tick is put back.
    EXPECT_EQ(deviceRows(), (QStringList{"007|Foyer|Dimmer|2|-"}));
}

TEST_F(RollCallFormTest, TicksBuildTheRollCallAndChoosingItShowsThemAndItsActions) {
    install(2, 7, QStringLiteral("Foyer"));
    // Box 300 already has three digits, so it is shown without padding, while 7 becomes 007.
    install(3, 300, QStringLiteral("Door"));
    execBound(db(), QStringLiteral("INSERT INTO Macros (Macro) VALUES ('Alarm'), ('Blink')"));
    rollCalls.reset(new RollCalls(ts.station()));
    child<QComboBox>("RollCallNameCombo")->setEditText(QStringLiteral("Lobby"));
    auto* list = child<QTreeWidget>("ListView");
    list->topLevelItem(0)->setCheckState(0, Qt::Checked);
    // Ticking stores a row and unticking takes it out again, so Door leaves no trace and Foyer
    // alone is left in the roll call.
    list->topLevelItem(1)->setCheckState(0, Qt::Checked);
    list->topLevelItem(1)->setCheckState(0, Qt::Unchecked);
    EXPECT_EQ(rows(db(), QStringLiteral("SELECT RollCallName, Device_ID, Boxnumber FROM RollCall")),
              (QList<QVariantList>{{QStringLiteral("Lobby"), 2, 7}}));
    // The name list is not refilled by a tick.
    EXPECT_EQ(child<QComboBox>("RollCallNameCombo")->count(), 0);

    child<QCheckBox>("MacroCheck")->setChecked(true);
    // Index 1 is Blink, the second macro inserted; MacrotoRun stores its name, not its position.
    child<QComboBox>("MacroCombo")->setCurrentIndex(1);
    child<QCheckBox>("emailCheck")->setChecked(true);
    child<QLineEdit>("RecipientTextbox")->setText(QStringLiteral("ops@example.org"));
    click("SaveActionsButton");
    // The second save must replace the first row, not add one beside it.
    click("SaveActionsButton");
    EXPECT_EQ(rows(db(), QStringLiteral("SELECT RollCall, MacrotoRun, emailRecipients FROM RollCallActions")),
              (QList<QVariantList>{
                  {QStringLiteral("Lobby"), QStringLiteral("Blink"), QStringLiteral("ops@example.org")}}));
    EXPECT_TRUE(messages.shown().isEmpty());

    // A fresh window: choosing the name ticks its devices and loads its actions.
    rollCalls.reset(new RollCalls(ts.station()));
    auto* name = child<QComboBox>("RollCallNameCombo");
    ASSERT_EQ(name->count(), 1);
    name->setCurrentIndex(0);
    // The ticks come from the RollCall rows: (2, 7) is there and (3, 300) is not.
    EXPECT_EQ(deviceRows(), (QStringList{"007|Foyer|Dimmer|2|x", "300|Door|Button Panel|3|-"}));
    EXPECT_TRUE(child<QCheckBox>("MacroCheck")->isChecked());
    EXPECT_EQ(child<QComboBox>("MacroCombo")->currentText(), QStringLiteral("Blink"));
    EXPECT_EQ(child<QLineEdit>("RecipientTextbox")->text(), QStringLiteral("ops@example.org"));

    // Delete takes the roll call and its actions, without a question.
    click("Deletebutton");
    EXPECT_TRUE(rows(db(), QStringLiteral("SELECT * FROM RollCall")).isEmpty());
    EXPECT_TRUE(rows(db(), QStringLiteral("SELECT * FROM RollCallActions")).isEmpty());
    EXPECT_EQ(name->count(), 0);
}

TEST_F(RollCallFormTest, DeleteKeyRemovesTheClickedDeviceWhateverTheBoxText) {
    install(2, 7, QStringLiteral("Foyer"));
    install(2, 9, QStringLiteral("Hall"));
    install(3, 9, QStringLiteral("Panel"));
    execBound(db(), QStringLiteral(
                        "INSERT INTO RollCall (RollCallName, Device_ID, Boxnumber) VALUES ('Lobby', 2, 7)"));
    rollCalls.reset(new RollCalls(ts.station()));
    auto* list = child<QTreeWidget>("ListView");
    QTreeWidgetItem* foyer = list->topLevelItem(0);
    ASSERT_EQ(foyer->text(1), QStringLiteral("Foyer"));
    list->setCurrentItem(foyer);
    // Setting the current item does not emit itemClicked, so the click is signalled by hand; it
    // fills the box text and the selected device ID.
    emit list->itemClicked(foyer, 0);
    EXPECT_EQ(form()->SelectedDeviceID(), 2);
    EXPECT_EQ(child<QLineEdit>("Boxnumbertextbox")->text(), QStringLiteral("007"));
    // The operator edits the box text to another installed box of the type.
    child<QLineEdit>("Boxnumbertextbox")->setText(QStringLiteral("9"));
    // Box 9 of the same type exists, so a delete that went by the box text would take Hall. Box 7,
    // the clicked row, has to go.
    key(list, Qt::Key_Delete);
    EXPECT_EQ(
        rows(db(), QStringLiteral(
                       "SELECT Device_ID, BoxNumber FROM DevicesInstalled ORDER BY Device_ID, BoxNumber")),
        (QList<QVariantList>{{2, 9}, {3, 9}}));
    EXPECT_EQ(deviceRows(), (QStringList{"009|Hall|Dimmer|2|-", "009|Panel|Button Panel|3|-"}));
    // Its roll-call rows stay.
    EXPECT_EQ(rows(db(), QStringLiteral("SELECT COUNT(*) FROM RollCall"))[0][0].toInt(), 1);
}

// A name typed before New is the new roll call's name: New keeps it, and ticks
// build the roll call under it, without blanks at its ends. The name of a
// roll call already stored makes room for a new one.
TEST_F(RollCallFormTest, NewKeepsANameTypedForANewRollCall) {
    install(2, 7, QStringLiteral("Foyer"));
    execBound(db(), QStringLiteral(
                        "INSERT INTO RollCall (RollCallName, Device_ID, Boxnumber) VALUES ('Lobby', 2, 7)"));
    rollCalls.reset(new RollCalls(ts.station()));
    auto* name = child<QComboBox>("RollCallNameCombo");
    auto* list = child<QTreeWidget>("ListView");
    struct Case {
        const char* typed;
        const char* kept;
    };
    // End blanks are cut and case is ignored when the name is compared with stored ones: "LOBBY "
    // counts as Lobby and is cleared, while "Night check" is new and stays.
    const Case cases[] = {{"  Night check ", "Night check"}, {"Lobby", ""}, {"LOBBY ", ""}, {"", ""}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        rollCalls.reset(new RollCalls(ts.station()));
        name = child<QComboBox>("RollCallNameCombo");
        list = child<QTreeWidget>("ListView");
        name->setEditText(QString::fromUtf8(c.typed));
        click("NewButton");
        EXPECT_EQ(name->currentText(), QString::fromUtf8(c.kept));
        // New also empties the name list, and the device is unticked although the stored Lobby
        // contains it.
        EXPECT_EQ(name->count(), 0);
        EXPECT_EQ(deviceRows(), QStringList{"007|Foyer|Dimmer|2|-"});
    }
    name->setEditText(QStringLiteral("  Night check "));
    click("NewButton");
    list->topLevelItem(0)->setCheckState(0, Qt::Checked);
    EXPECT_TRUE(messages.shown().isEmpty());
    // The tick adds a row under the new name beside Lobby's: one device may be in two roll calls.
    // ORDER BY 1 sorts by name.
    EXPECT_EQ(
        rows(db(), QStringLiteral("SELECT RollCallName, Device_ID, Boxnumber FROM RollCall ORDER BY 1")),
        (QList<QVariantList>{{QStringLiteral("Lobby"), 2, 7}, {QStringLiteral("Night check"), 2, 7}}));
}

// A description picked from the list shows from its start, and whole on hover
// while its box is too narrow; the list shows it whole where the screen has
// room for it.
TEST_F(RollCallFormTest, APickedDescriptionShowsFromItsStartAndTheListShowsItWhole) {
    const QString sensor = QStringLiteral("Light Sensor on the Western Glazing of the Atriums");
    install(2, 7, sensor);
    rollCalls.reset(new RollCalls(ts.station()));
    form()->show();
    auto* list = child<QTreeWidget>("ListView");
    QTreeWidgetItem* row = list->topLevelItem(0);
    ASSERT_EQ(row->text(1), sensor);
    auto* description = child<QLineEdit>("DescriptionTextBox");
    // Half the width of the text, so the box can't show it whole and the tool tip has to.
    description->setFixedWidth(description->fontMetrics().horizontalAdvance(sensor) / 2);
    emit list->itemClicked(row, 1);
    EXPECT_EQ(description->text(), sensor);
    // setText leaves the cursor at the end, which would scroll a narrow box to the tail of the
    // text; position 0 shows the start.
    EXPECT_EQ(description->cursorPosition(), 0);
    EXPECT_EQ(shownTip(description->toolTip()), sensor);

    const QModelIndex cell = list->model()->index(0, 1);
    // The column width may settle after the window has handled its events, so the check is
    // repeated until it holds or gives up; a failure prints the measured widths.
    EXPECT_TRUE(waitUntil([&] { return list->columnWidth(1) >= list->sizeHintForIndex(cell).width(); }))
        << list->columnWidth(1) << " of " << list->sizeHintForIndex(cell).width() << "; window "
        << form()->width() << " on " << form()->screen()->availableGeometry().width();
    // The cell shows the whole text, so it needs no tip of its own.
    EXPECT_TRUE(row->toolTip(1).isEmpty());
}
