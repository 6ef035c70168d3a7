/*
 * Drives the events editor from the entry of an event to the macro it starts. The fixture stores
 * macros, names and codes, then opens the window; tests fill the boxes through helpers and press
 * its buttons. Results are read at three depths: the rows in the Events table, the lookup tables
 * the station has loaded, and the packets that reach the node when an event fires. Rows put in
 * with addEvent bypass the window, so its list and the loaded tables learn of them only after a
 * reload.
 */
#include "controls/EventsForm.h"
#include "controls/StationServices.h"
#include "core/Packet.h"
#include "core/PacketBuilders.h"
#include "core/Station.h"
#include "core/TableLoaders.h"
#include "macros/engine/MacroFixture.h"
#include "support/NodeStationFixture.h"
#include "support/SqlExec.h"
#include "support/WaitUntil.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace {

const QString kNoName = QStringLiteral("You need to give the Event a name to save it by.");
const QString kNoMacro =
    QStringLiteral("You need to select a Macro in \"Then run this macro\" before you can save this event");
const QString kNoPreset = QStringLiteral("You need to select a Preset in \"has moved to this preset\", or a "
                                         "Custom code, before you can save this event");
const QString kNoTrigger =
    QStringLiteral("You need to select an Area and a Preset, or a Custom code in \"or if "
                   "I hear this Custom code\", before you can save this event");

// The packet a node reports when a preset is selected. The builder's result is dereferenced
// without a check, so area and preset must be ones it can build a packet for.
QByteArray presetSelect(int area, int preset) {
    return *packet::BuildPresetPacket(area, preset, 1);
}

// The events editor on a station whose PC node is a pseudo-terminal, with a
// few macros (each recalls a preset of its own area, so its packet shows it
// ran), names and custom codes.
class EventsFormTest : public NodeStationTest {
protected:
    void SetUp() override {
        NodeStationTest::SetUp();
        if (HasFatalFailure())
            return;
        // The areas 30, 31 and 32 tell the macros apart at the node and are used by no event here,
        // so a macro's own packet is not mistaken for a trigger. The names are stored out of
        // alphabetical order, which lets a test see that the list sorts them.
        lobbyMacro = lightingMacro(QStringLiteral("Lobby On"), 30);
        doorMacro = lightingMacro(QStringLiteral("Door Chime"), 31);
        allMacro = lightingMacro(QStringLiteral("All Off"), 32);
        // Names one preset of one area and leaves the others bare, so that both forms of list
        // entry can be checked.
        execBound(db(),
                  QStringLiteral("INSERT INTO AreaNames (Area, AreaName) VALUES (3, 'Lobby'), (0, 'All')"));
        execBound(db(),
                  QStringLiteral("INSERT INTO PresetNames (Area, Preset, PresetName) VALUES (3, 5, 'Full')"));
        door = packet::make(0x1C, 0x40, 0x01, 0x20, 0x00, 0x00, 0xFF);
        doorCode = macrofix::addCustomCode(db(), QStringLiteral("Door"), door);
        bell = packet::make(0x1C, 0x41, 0x01, 0x20, 0x00, 0x00, 0xFF);
        bellCode = macrofix::addCustomCode(db(), QStringLiteral("Bell"), bell);
        // Last, since the window fills its lists from the rows stored above.
        open();
    }
    // Fetches the window and checks that its combo boxes exist. It is separate from SetUp so that
    // a test can open the window again after closing it.
    void open() {
        form = services->eventsForm();
        ASSERT_TRUE(form);
        for (const char* name : {"eventcombo", "AreaCombo", "PresetCombo", "CustomCodeCombo", "MacroCombo"})
            ASSERT_TRUE(form->findChild<QComboBox*>(QString::fromLatin1(name))) << name;
    }
    QSqlDatabase db() { return ts->MainDb(); }
    qint64 lightingMacro(const QString& name, int area) {
        const qint64 id = macrofix::addMacro(db(), name);
        macrofix::addLighting(db(), id, macrofix::presetPacket(area));
        return id;
    }
    QComboBox* combo(const char* name) { return form->findChild<QComboBox*>(QString::fromLatin1(name)); }
    QPushButton* button(const char* name) { return form->findChild<QPushButton*>(QString::fromLatin1(name)); }
    // Emits activated by hand because setCurrentIndex does not, and the window's reaction to a
    // pick hangs on that signal. The index is checked first; a failed ASSERT leaves this helper
    // but not the calling test.
    void pick(const char* name, int index) {
        QComboBox* c = combo(name);
        ASSERT_GE(index, 0);
        ASSERT_LT(index, c->count()) << name;
        c->setCurrentIndex(index);
        emit c->activated(index);
    }
    void pickText(const char* name, const QString& text) {
        const int i = combo(name)->findText(text);
        ASSERT_GE(i, 0) << name << " " << text.toStdString();
        pick(name, i);
    }
    void NewButton() { button("NewButton")->click(); }
    // Leaves the name typed with nothing picked. The window tells the two apart: Delete acts on a
    // picked event, not on a name that merely matches one.
    void typeName(const QString& name) {
        combo("eventcombo")->setCurrentIndex(-1);
        combo("eventcombo")->setEditText(name);
    }
    // EventName|Area|Preset|Macro|CustomCodeName of every row, oldest first.
    QStringList rows() {
        QStringList out;
        QSqlQuery q(db());
        q.exec(QStringLiteral(
            "SELECT e.EventName, e.Area, e.Preset, m.Macro, c.CustomCodeName FROM Events e "
            "LEFT JOIN Macros m ON m.Macro_ID = e.Macro_ID "
            "LEFT JOIN CustomCodes c ON c.CustomCode_ID = e.CustomCode_ID ORDER BY e.Event_ID"));
        while (q.next()) {
            QStringList cells;
            for (int i = 0; i < 5; ++i)
                cells << (q.value(i).isNull() ? QStringLiteral("-") : q.value(i).toString());
            out << cells.join(QLatin1Char('|'));
        }
        return out;
    }
    // Writes a row without the window's checks, which allows states the window refuses, such as
    // two events on one code. An empty QVariant is stored as NULL.
    qint64 addEvent(const QString& name, const QVariant& area, const QVariant& preset, qint64 macro,
                    const QVariant& code) {
        return macrofix::addEvent(db(), name, area, preset, macro, code);
    }
    // Enters and saves an event through the window.
    void saveEvent(const QString& name, int area, int preset, const QString& code, const QString& macro) {
        typeName(name);
        if (area >= 0)
            pick("AreaCombo", area);
        // Areas start at 0, so their index is their number, but presets start at 1: preset 5 is
        // entry 4.
        if (preset >= 1)
            pick("PresetCombo", preset - 1);
        if (!code.isEmpty())
            pickText("CustomCodeCombo", code);
        if (!macro.isEmpty())
            pickText("MacroCombo", macro);
        button("OkButton")->click();
    }
    // True once the macro's packet has been seen since the last clearReceived. To prove a second
    // run of the same macro, clear the received bytes first, or the earlier packet answers at
    // once.
    bool ran(int area) {
        return waitUntil([&] { return node.countOf(macrofix::presetPacket(area)) >= 1; }, 8000);
    }
    // The origin must match exactly, the comment only in part, so a test can leave out the
    // variable portion of a message.
    bool monitorHas(const QString& origin, const QString& comments) {
        for (const MonitorEntry& e : ts->monitor().entries())
            if (e.Origin == origin && e.Comments.contains(comments))
                return true;
        return false;
    }

    // Turns null by itself when the window is deleted, which is how the Cancel test sees that it
    // has gone.
    QPointer<EventsForm> form;
    qint64 lobbyMacro = 0;
    qint64 doorMacro = 0;
    qint64 allMacro = 0;
    QByteArray door;
    QByteArray bell;
    qint64 doorCode = 0;
    qint64 bellCode = 0;
};

} // namespace

TEST_F(EventsFormTest, TheListsOfferAreasPresetsCodesAndMacrosWithTheirNumbers) {
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Events"));
    for (const char* name : {"NewButton", "Deletebutton", "OkButton", "CancelButton"})
        EXPECT_TRUE(button(name)) << name;
    for (const char* name : {"Label1", "Label2", "Label3", "Label4", "Label5"})
        EXPECT_TRUE(form->findChild<QLabel*>(QString::fromLatin1(name))) << name;
    EXPECT_TRUE(form->findChild<QWidget*>(QStringLiteral("Frame1")));

    // Areas run from 0 to 255 and show the number, then two blanks and the name if there is one.
    // The number itself is kept as item data, so it need not be read out of the text.
    QComboBox* areas = combo("AreaCombo");
    ASSERT_EQ(areas->count(), 256);
    EXPECT_EQ(areas->itemText(0), QStringLiteral("0  All"));
    EXPECT_EQ(areas->itemText(3), QStringLiteral("3  Lobby"));
    EXPECT_EQ(areas->itemText(255), QStringLiteral("255"));
    EXPECT_EQ(areas->itemData(200).toInt(), 200);
    for (const char* name : {"eventcombo", "AreaCombo", "PresetCombo", "CustomCodeCombo", "MacroCombo"}) {
        EXPECT_EQ(combo(name)->currentIndex(), -1) << name;
        // Only the event's name is typed.
        EXPECT_EQ(combo(name)->isEditable(), qstrcmp(name, "eventcombo") == 0) << name;
    }
    // The presets come with the area.
    EXPECT_EQ(combo("PresetCombo")->count(), 0);
    pick("AreaCombo", 3);
    // Presets run from 1 to 96, so entry 4 is preset 5 and the last entry carries 96.
    QComboBox* presets = combo("PresetCombo");
    ASSERT_EQ(presets->count(), 96);
    EXPECT_EQ(presets->itemText(4), QStringLiteral("5  Full"));
    EXPECT_EQ(presets->itemText(5), QStringLiteral("6"));
    EXPECT_EQ(presets->itemData(95).toInt(), 96);
    EXPECT_EQ(presets->currentIndex(), -1);
    // The name "Full" belongs to preset 5 of area 3 alone; after the change of area the same entry
    // shows a bare 5.
    pick("AreaCombo", 4);
    EXPECT_EQ(presets->itemText(4), QStringLiteral("5"));

    QComboBox* macros = combo("MacroCombo");
    ASSERT_EQ(macros->count(), 3);
    // Sorted by name, not by the order of storing: All Off was stored last and comes first. The
    // item data holds the row id that a save needs.
    EXPECT_EQ(macros->itemText(0), QStringLiteral("All Off"));
    EXPECT_EQ(macros->itemData(0).toLongLong(), allMacro);
    EXPECT_EQ(macros->itemText(2), QStringLiteral("Lobby On"));
    QComboBox* codes = combo("CustomCodeCombo");
    ASSERT_EQ(codes->count(), 2);
    EXPECT_EQ(codes->itemText(0), QStringLiteral("Bell"));
    EXPECT_EQ(codes->itemData(1).toLongLong(), doorCode);
    EXPECT_TRUE(boxes.shown().isEmpty());
}

TEST_F(EventsFormTest, OkRefusesAnIncompleteEventWithItsMessage) {
    struct Case {
        const char* name;
        int area;   // -1: none picked
        int preset; // 0: none picked
        const char* code;
        const char* macro;
        const QString* message; // nullptr: saved
        const char* row;
    };
    // The refusal depends on what is missing. With no area and no code the message asks for any
    // trigger; with an area but no preset, and no code, it asks for the preset. A missing macro is
    // refused even when the code is there. A name of blanks counts as no name.
    const Case cases[] = {
        {"", 3, 5, "", "Lobby On", &kNoName, nullptr},
        {"   ", 3, 5, "", "Lobby On", &kNoName, nullptr},
        {"Lobby", 3, 5, "", "", &kNoMacro, nullptr},
        {"Lobby", -1, 0, "Door", "", &kNoMacro, nullptr},
        {"Lobby", -1, 0, "", "Lobby On", &kNoTrigger, nullptr},
        {"Lobby", 3, 0, "", "Lobby On", &kNoPreset, nullptr},
        // An area without its preset counts as no area; a custom code needs neither.
        {"Front", 3, 0, "Door", "Door Chime", nullptr, "Front|-|-|Door Chime|Door"},
        {"Back", -1, 0, "Bell", "Door Chime", nullptr, "Back|-|-|Door Chime|Bell"},
        {"Lobby", 3, 5, "", "Lobby On", nullptr, "Lobby|3|5|Lobby On|-"},
    };
    // Grows by one with each saved case. Comparing the whole table after each case also shows that
    // a refusal stored nothing.
    QStringList expected;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        boxes.clear();
        saveEvent(QString::fromLatin1(c.name), c.area, c.preset, QString::fromLatin1(c.code),
                  QString::fromLatin1(c.macro));
        if (c.message) {
            ASSERT_EQ(boxes.shown().size(), 1);
            EXPECT_EQ(boxes.shown().at(0).text, *c.message);
            EXPECT_EQ(boxes.shown().at(0).icon, QMessageBox::Critical);
            EXPECT_EQ(boxes.shown().at(0).buttons, QMessageBox::Ok);
            EXPECT_TRUE(boxes.shown().at(0).title.isEmpty());
            // Nothing is lost: the entries stay for the operator to complete.
            if (c.macro[0]) {
                EXPECT_EQ(combo("MacroCombo")->currentText(), QString::fromLatin1(c.macro));
            }
            // Clears what the refused case left behind. Without it "Lobby On" from the second case
            // would still be picked in the third, which expects the message about a missing macro.
            NewButton();
        } else {
            EXPECT_TRUE(boxes.shown().isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
            expected << QString::fromLatin1(c.row);
            // A save starts the window afresh, the new event listed.
            EXPECT_EQ(combo("eventcombo")->currentText(), QString());
            EXPECT_EQ(combo("MacroCombo")->currentIndex(), -1);
            EXPECT_EQ(combo("PresetCombo")->count(), 0);
            EXPECT_GE(combo("eventcombo")->findText(QString::fromLatin1(c.name)), 0);
        }
        EXPECT_EQ(rows(), expected);
    }

    // Only the name is typed: the other boxes take nothing but an entry of their list.
    EXPECT_TRUE(combo("eventcombo")->isEditable());
    for (const char* name : {"AreaCombo", "PresetCombo", "CustomCodeCombo", "MacroCombo"})
        EXPECT_FALSE(combo(name)->isEditable()) << name;
}

// The tables are not reloaded by hand, so this also shows that OK alone makes an event live.
TEST_F(EventsFormTest, SavedEventsStartTheirMacrosOnWhatTheNodeReports) {
    // An area event, a custom-code event and one that is both.
    saveEvent(QStringLiteral("Lobby"), 3, 5, QString(), QStringLiteral("Lobby On"));
    saveEvent(QStringLiteral("Front Door"), -1, 0, QStringLiteral("Door"), QStringLiteral("Door Chime"));
    saveEvent(QStringLiteral("Either"), 7, 2, QStringLiteral("Bell"), QStringLiteral("All Off"));
    ASSERT_TRUE(boxes.shown().isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(rows(), (QStringList{QStringLiteral("Lobby|3|5|Lobby On|-"),
                                   QStringLiteral("Front Door|-|-|Door Chime|Door"),
                                   QStringLiteral("Either|7|2|All Off|Bell")}));

    node.send(presetSelect(3, 5));
    ASSERT_TRUE(ran(30));
    EXPECT_TRUE(
        monitorHas(QStringLiteral("Event"), QStringLiteral("A Custom Event is called based on Area/Preset")));
    // The door macro has not run yet. This must come before the door code is sent, since its
    // packet is expected from then on.
    EXPECT_EQ(node.countOf(macrofix::presetPacket(31)), 0);

    node.send(door);
    ASSERT_TRUE(ran(31));
    EXPECT_TRUE(
        monitorHas(QStringLiteral("Event"), QStringLiteral("A Custom Event is called based on CustomCode: ") +
                                                packet::RS232HexText(door).trimmed()));

    // This event has two triggers, and either one starts the macro. The received bytes are cleared
    // between them, or the packet from the preset would pass for the answer to the bell code.
    node.send(presetSelect(7, 2));
    ASSERT_TRUE(ran(32));
    node.clearReceived();
    node.send(bell);
    ASSERT_TRUE(ran(32));
    // Another preset of the area starts nothing.
    node.clearReceived();
    node.send(presetSelect(3, 6));
    // Nothing is expected, so the test can only give the packet time to appear. Preset 6 has no
    // event although its area has one on preset 5.
    spinFor(400);
    EXPECT_EQ(node.countOf(macrofix::presetPacket(30)), 0);
}

TEST_F(EventsFormTest, SavingUnderAStoredNameChangesThatEvent) {
    saveEvent(QStringLiteral("Lobby"), 3, 5, QString(), QStringLiteral("Lobby On"));
    // The stored event comes back as it was saved.
    pickText("eventcombo", QStringLiteral("Lobby"));
    EXPECT_EQ(combo("AreaCombo")->currentIndex(), 3);
    EXPECT_EQ(combo("PresetCombo")->count(), 96);
    EXPECT_EQ(combo("PresetCombo")->currentIndex(), 4);
    EXPECT_EQ(combo("MacroCombo")->currentText(), QStringLiteral("Lobby On"));
    // Changed to a custom-code event under the same name: still one row.
    pickText("CustomCodeCombo", QStringLiteral("Door"));
    pickText("MacroCombo", QStringLiteral("Door Chime"));
    // Picking the area again refills the presets and drops the stored choice. With no preset the
    // area is not saved either, so both columns become NULL.
    pick("AreaCombo", 3); // the area alone, its preset not picked again
    button("OkButton")->click();
    ASSERT_TRUE(boxes.shown().isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(rows(), QStringList{QStringLiteral("Lobby|-|-|Door Chime|Door")});
    // The loaded tables follow the save: the old trigger 3/5 finds no macro any more, and the door
    // code finds the new one.
    EXPECT_EQ(ts->tables().AreaPresetEvents(3, 5), QString());
    EXPECT_EQ(ts->tables().customCodeEvent(packet::RS232HexText(door)), QStringLiteral("Door Chime"));
}

TEST_F(EventsFormTest, PickingAStoredEventClearsWhatItDoesNotSet) {
    addEvent(QStringLiteral("Lobby"), 3, 5, lobbyMacro, {});
    addEvent(QStringLiteral("Front Door"), {}, {}, doorMacro, doorCode);
    // The event keeps the id of a macro that is then deleted, so the window meets a Macro_ID with
    // no row behind it.
    const qint64 goneMacro = macrofix::addMacro(db(), QStringLiteral("Gone"));
    addEvent(QStringLiteral("Orphan"), {}, {}, goneMacro, bellCode);
    execBound(db(), QStringLiteral("DELETE FROM Macros WHERE Macro_ID = ?"), {goneMacro});
    // The rows above were written past the window; this reads them into its list.
    NewButton();

    pickText("eventcombo", QStringLiteral("Lobby"));
    ASSERT_EQ(combo("AreaCombo")->currentIndex(), 3);
    // Goes from an area event straight to a code event. Area 3 left over from the first would
    // otherwise be shown, and saved, as part of the second.
    pickText("eventcombo", QStringLiteral("Front Door"));
    EXPECT_EQ(combo("AreaCombo")->currentIndex(), -1);
    EXPECT_EQ(combo("AreaCombo")->currentText(), QString());
    EXPECT_EQ(combo("PresetCombo")->currentIndex(), -1);
    EXPECT_EQ(combo("CustomCodeCombo")->currentText(), QStringLiteral("Door"));
    EXPECT_EQ(combo("MacroCombo")->currentText(), QStringLiteral("Door Chime"));
    // Saved again as shown, it stays a custom-code event.
    button("OkButton")->click();
    // Still the second row by Event_ID, ahead of Orphan: the save changed the row in place and did
    // not store a new one at the end.
    EXPECT_EQ(rows().at(1), QStringLiteral("Front Door|-|-|Door Chime|Door"));

    pickText("eventcombo", QStringLiteral("Front Door"));
    pickText("eventcombo", QStringLiteral("Lobby"));
    EXPECT_EQ(combo("CustomCodeCombo")->currentIndex(), -1);
    EXPECT_EQ(combo("MacroCombo")->currentText(), QStringLiteral("Lobby On"));
    // An event whose macro is gone shows no macro rather than the one before.
    pickText("eventcombo", QStringLiteral("Orphan"));
    EXPECT_EQ(combo("CustomCodeCombo")->currentText(), QStringLiteral("Bell"));
    EXPECT_EQ(combo("MacroCombo")->currentIndex(), -1);
    EXPECT_EQ(combo("AreaCombo")->currentIndex(), -1);
    EXPECT_TRUE(boxes.shown().isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
}

// A code may belong to one event, and the comparison ignores blanks at the ends of the code text.
// Both code rows therefore clash with Front Door although their ids differ.
TEST_F(EventsFormTest, ACustomCodeRunsOneEventOnly) {
    // A second code row whose text differs only in the trailing blank is the
    // same code on the network.
    const qint64 sameCode = insertBound(
        db(), QStringLiteral("INSERT INTO CustomCodes (CustomCodeName, CustomCode) VALUES ('Door Again', ?)"),
        {packet::RS232HexText(door).trimmed()});
    // Reads the lists again, so that "Door Again" can be picked below.
    NewButton();
    saveEvent(QStringLiteral("Front Door"), -1, 0, QStringLiteral("Door"), QStringLiteral("Door Chime"));
    ASSERT_TRUE(boxes.shown().isEmpty());

    for (const QString& code : {QStringLiteral("Door"), QStringLiteral("Door Again")}) {
        SCOPED_TRACE(code.toStdString());
        boxes.clear();
        // The valid area and preset do not help: a code already in use refuses the whole event,
        // and the table stays as it was.
        saveEvent(QStringLiteral("Back Door"), 3, 5, code, QStringLiteral("All Off"));
        ASSERT_EQ(boxes.shown().size(), 1);
        EXPECT_EQ(boxes.shown().at(0).text, QStringLiteral("The Custom code ") + code +
                                                QStringLiteral(" already runs the Event Front Door. A Custom "
                                                               "code can start only one Event."));
        EXPECT_EQ(boxes.shown().at(0).icon, QMessageBox::Critical);
        EXPECT_EQ(rows(), QStringList{QStringLiteral("Front Door|-|-|Door Chime|Door")});
        // The entry stays for the operator to change.
        EXPECT_EQ(combo("eventcombo")->currentText(), QStringLiteral("Back Door"));
        NewButton();
    }
    // The event itself keeps its code when it is saved again.
    boxes.clear();
    // An event does not clash with itself. The save goes to the stored Front Door row, which gains
    // the area and preset and keeps its code.
    saveEvent(QStringLiteral("Front Door"), 3, 5, QStringLiteral("Door"), QStringLiteral("Door Chime"));
    EXPECT_TRUE(boxes.shown().isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(rows(), QStringList{QStringLiteral("Front Door|3|5|Door Chime|Door")});
    EXPECT_GT(sameCode, 0);
}

TEST_F(EventsFormTest, TheLoaderKeepsTheOldestEventOfACodeAndWarnsOfTheOthers) {
    // Rows written by an older station: two events on one code text, the newer
    // on the code row that sorts first. With statistics the planner reads the
    // codes in their index's order, so only the explicit order keeps the oldest.
    const qint64 trimmed = insertBound(
        db(), QStringLiteral("INSERT INTO CustomCodes (CustomCodeName, CustomCode) VALUES ('Door Trim', ?)"),
        {packet::RS232HexText(door).trimmed()});
    addEvent(QStringLiteral("First"), {}, {}, lobbyMacro, doorCode);
    addEvent(QStringLiteral("Second"), {}, {}, doorMacro, trimmed);
    // Adds 500 events with no code, so that the statistics gathered by ANALYZE describe a large
    // Events table with few codes in it.
    execBound(db(),
              QStringLiteral("WITH RECURSIVE n(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM n WHERE x < 500) "
                             "INSERT INTO Events (EventName, Area, Preset, Macro_ID) "
                             "SELECT 'Area ' || x, 1, 1, ? FROM n"),
              {allMacro});
    execBound(db(), QStringLiteral("CREATE INDEX Events_Code ON Events (CustomCode_ID)"));
    execBound(db(), QStringLiteral("ANALYZE"));

    // Called directly because the rows were stored past the window. A clash between stored rows
    // does not make the load fail: it still returns true, uses the older event and writes a
    // warning.
    ASSERT_TRUE(TableLoaders::GetCustomCodeEvents(ts.station()));
    EXPECT_EQ(ts->tables().customCodeEvent(packet::RS232HexText(door)), QStringLiteral("Lobby On"));
    EXPECT_TRUE(monitorHas(QStringLiteral("Warning **"),
                           QStringLiteral("of event Second is already used by event First")));

    // The same answer at the node: the door code starts First's macro in area 30, and Second's in
    // area 31 stays silent.
    node.send(door);
    ASSERT_TRUE(ran(30));
    spinFor(300);
    EXPECT_EQ(node.countOf(macrofix::presetPacket(31)), 0);
}

TEST_F(EventsFormTest, DeleteRemovesThePickedEventAndAlwaysReloads) {
    // Names written by another program may hold any character.
    addEvent(QStringLiteral("Bob's Door"), {}, {}, doorMacro, doorCode);
    addEvent(QStringLiteral("Lobby"), 3, 5, lobbyMacro, {});
    NewButton();
    // The event is stored but not yet loaded. The check after the next click would prove nothing
    // if the table already knew it.
    EXPECT_EQ(ts->tables().AreaPresetEvents(3, 5), QString());

    // Nothing picked: nothing deleted, the tables read afresh all the same.
    typeName(QStringLiteral("Lobby"));
    button("Deletebutton")->click();
    EXPECT_EQ(rows().size(), 2);
    EXPECT_EQ(ts->tables().AreaPresetEvents(3, 5), QStringLiteral("Lobby On"));
    EXPECT_EQ(ts->tables().customCodeEvent(packet::RS232HexText(door)), QStringLiteral("Door Chime"));

    // The apostrophe would end a quoted SQL text, so both showing and deleting this event depend
    // on the name not being pasted into a statement.
    pickText("eventcombo", QStringLiteral("Bob's Door"));
    EXPECT_EQ(combo("CustomCodeCombo")->currentText(), QStringLiteral("Door"));
    button("Deletebutton")->click();
    EXPECT_EQ(rows(), QStringList{QStringLiteral("Lobby|3|5|Lobby On|-")});
    // With its event gone the code finds no macro any more; deleting the row without reloading
    // would leave the event running.
    EXPECT_EQ(ts->tables().customCodeEvent(packet::RS232HexText(door)), QString());
    EXPECT_EQ(combo("eventcombo")->count(), 1);
    EXPECT_EQ(combo("eventcombo")->currentIndex(), -1);
    EXPECT_TRUE(boxes.shown().isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();

    // A name typed with other characters is cleaned when the focus leaves it.
    typeName(QStringLiteral(" Bob's Door! "));
    form->eventcombo_LostFocus();
    EXPECT_EQ(combo("eventcombo")->currentText(), QStringLiteral("Bobs Door"));
}

// Unlike a custom code, an area and preset may be shared by several events without a refusal. The
// later row replaces the earlier in the lookup, so one macro runs and not both.
TEST_F(EventsFormTest, TwoEventsOnOnePresetLetTheNewestDecide) {
    saveEvent(QStringLiteral("Older"), 3, 5, QString(), QStringLiteral("Lobby On"));
    saveEvent(QStringLiteral("Newer"), 3, 5, QString(), QStringLiteral("All Off"));
    EXPECT_EQ(ts->tables().AreaPresetEvents(3, 5), QStringLiteral("All Off"));
    node.send(presetSelect(3, 5));
    ASSERT_TRUE(ran(32));
    spinFor(300);
    EXPECT_EQ(node.countOf(macrofix::presetPacket(30)), 0);
}

TEST_F(EventsFormTest, UpdateControlsRefillsTheMacrosAlone) {
    pick("AreaCombo", 3);
    pick("PresetCombo", 4);
    pickText("MacroCombo", QStringLiteral("Lobby On"));
    // Stored after the window has filled its lists, so the fourth entry can come only from
    // UpdateControls.
    macrofix::addMacro(db(), QStringLiteral("Brand New"));
    form->UpdateControls();
    EXPECT_EQ(combo("MacroCombo")->count(), 4);
    EXPECT_GE(combo("MacroCombo")->findText(QStringLiteral("Brand New")), 0);
    // Refilling the list loses the macro picked before, while area and preset keep theirs; the
    // operator has to pick the macro again.
    EXPECT_EQ(combo("MacroCombo")->currentIndex(), -1);
    EXPECT_EQ(combo("AreaCombo")->currentIndex(), 3);
    EXPECT_EQ(combo("PresetCombo")->currentIndex(), 4);
}

TEST_F(EventsFormTest, CancelEndsTheWindowAndTheNextOpeningStartsAfresh) {
    typeName(QStringLiteral("Unsaved"));
    pick("AreaCombo", 3);
    form->show();
    button("CancelButton")->click();
    // The deletion happens in the event loop some time after the click. Waiting for it makes sure
    // that open() below gets a new window and not the one that is closing.
    ASSERT_TRUE(waitUntil([&] { return form.isNull(); }));
    EXPECT_TRUE(rows().isEmpty());
    open();
    EXPECT_EQ(combo("eventcombo")->currentText(), QString());
    EXPECT_EQ(combo("AreaCombo")->currentIndex(), -1);
}
