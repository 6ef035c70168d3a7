/*
 * Drives the window that assigns lamp types to the channels of an area through its own widgets,
 * then checks the grid, the recorded messages and the station's tables. Helpers find widgets by
 * object name, send them events directly, and read the grid and tables back as lists of strings,
 * so expectations are written as literals. Area and channel must be chosen before a name or lamp
 * can be stored, and choosing them also loads the name box and the grid. Tests insert their lamp
 * types before they first fetch the form.
 */
#include "LampRows.h"
#include "core/NameWidths.h"
#include "core/ui/NameBox.h"
#include "devices/LampChannelStore.h"
#include "devices/Lamps.h"
#include "devices/LampsOnChannelsForm.h"
#include "support/MessageRecorder.h"
#include "support/SqlExec.h"
#include "support/TempStation.h"
#include "support/TypeKeys.h"

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableWidget>
#include <QToolTip>
#include <gtest/gtest.h>

namespace {

const QString kNeedName = QStringLiteral("You need to enter a description for every channel");
const QString kNeedAreaChannel = QStringLiteral("You need to select an Area and Channel Number");
const QString kNeedQtyType = QStringLiteral("You need to enter a Quantity and select a Lamp type");
const QString kRemoveQuestion =
    QStringLiteral("Are you sure you want to remove this fitting type from this channel?");

using Rows = QList<QStringList>;

} // namespace

class LampsOnChannelsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ts.prepareDatabases());
        owner = std::make_unique<Lamps>(ts.station());
    }
    void TearDown() override { owner.reset(); }

    QSqlDatabase db() { return ts->MainDb(); }
    LampsOnChannelsForm* form() { return owner->lampsOnChannelsForm(); }
    // The lookup needs both the object name and the widget type to match, so the names given in
    // the form are part of what these tests rely on.
    QComboBox* combo(const char* name) { return form()->findChild<QComboBox*>(QString::fromLatin1(name)); }
    QLineEdit* edit(const char* name) { return form()->findChild<QLineEdit*>(QString::fromLatin1(name)); }
    QTableWidget* grid() {
        return form()->findChild<QTableWidget*>(QStringLiteral("LampsOnChannelFlexGrid"));
    }
    QPushButton* enter() { return form()->findChild<QPushButton*>(QStringLiteral("enterbutton")); }

    qint64 lampType(const QString& description, double watts = 60) {
        return lamprows::lampType(db(), description, watts);
    }
    void lamps(int area, int channel, int number, qint64 type) {
        lamprows::lamps(db(), area, channel, number, type);
    }

    // Numbers start at 1 and indexes at 0, so choose(5, 3) sets indexes 4 and 2. The area goes
    // first, because a changed area clears the chosen channel.
    void choose(int area, int channel) {
        combo("AreaCombo")->setCurrentIndex(area - 1);
        combo("ChannelCombo")->setCurrentIndex(channel - 1);
    }
    void leave(QWidget* w) {
        // The event goes straight to the widget, so its focus-out handling runs without the window
        // being shown or focus really moving.
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(w, &out);
    }
    // Types the channel's name and moves on, as the operator does.
    void typeName(const QString& name) {
        edit("ChannelNameTextBox")->setText(name);
        leave(edit("ChannelNameTextBox"));
    }
    // A negative type clears the choice. A type missing from the list does so too, since findData
    // then gives -1.
    void chooseType(qint64 type) {
        combo("LampTypeCombo")->setCurrentIndex(type < 0 ? -1 : combo("LampTypeCombo")->findData(type));
    }
    void add(const QString& qty, qint64 type) {
        edit("QtyTextBox")->setText(qty);
        chooseType(type);
        enter()->click();
    }
    void key(QWidget* w, int k) {
        QKeyEvent press(QEvent::KeyPress, k, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
    }
    void rightPress(int row) {
        QWidget* viewport = grid()->viewport();
        // visualRect gives viewport coordinates, and item views take their mouse events on the
        // viewport, so the press is sent there and not to the grid.
        const QPoint at = grid()->visualRect(grid()->model()->index(row, 1)).center();
        QMouseEvent e(QEvent::MouseButtonPress, QPointF(at), viewport->mapToGlobal(QPointF(at)),
                      Qt::RightButton, Qt::RightButton, Qt::NoModifier);
        QApplication::sendEvent(viewport, &e);
    }

    Rows gridRows() {
        Rows out;
        for (int r = 0; r < grid()->rowCount(); ++r)
            out.append({grid()->item(r, 0)->text(), grid()->item(r, 1)->text()});
        return out;
    }
    // Values come back as text: a number 5 reads as "5", and NULL reads the same as an empty
    // string. A failing query is reported and gives no rows.
    Rows table(const QString& sql) {
        Rows out;
        QSqlQuery q(db());
        EXPECT_TRUE(q.exec(sql)) << sql.toStdString();
        while (q.next()) {
            QStringList row;
            for (int i = 0; i < q.record().count(); ++i)
                row << q.value(i).toString();
            out.append(row);
        }
        return out;
    }
    Rows lampRows() {
        return table(
            QStringLiteral("SELECT Area, Channel, Number, LampFitting_ID FROM LampFittingsonChannel ORDER "
                           "BY LampFittingsonChannel_ID"));
    }
    Rows names() {
        return table(
            QStringLiteral("SELECT Area, Channel, Channelname FROM AreaChannels ORDER BY AreaChannels_ID"));
    }

    // Members are destroyed in reverse order, so the station outlasts the recorder and the owner
    // built on it.
    TempStation ts;
    MessageRecorder messages;
    std::unique_ptr<Lamps> owner;
};

TEST_F(LampsOnChannelsTest, ListsShowTheAreasChannelsAndLampTypes) {
    // Areas 12 and 255 fall in the list's range of 1 to 255 and gain their names; 0 and 300 lie
    // outside it and must not add entries.
    insertBound(db(),
                QStringLiteral("INSERT INTO AreaNames (Area, AreaName) VALUES (12, 'Lobby'), (255, 'Roof'), "
                               "(0, 'Nowhere'), (300, 'Beyond')"));
    // Inserted out of order and in mixed case: the list must give A, b, C, where a sort by
    // character code would put b last.
    const qint64 b = lampType(QStringLiteral("b lamp"));
    const qint64 a = lampType(QStringLiteral("A lamp"));
    const qint64 c = lampType(QStringLiteral("C'est la vie"));
    EXPECT_EQ(form()->windowTitle(), QStringLiteral("Lamps On Channels"));

    QComboBox* areas = combo("AreaCombo");
    ASSERT_EQ(areas->count(), 255);
    struct Entry {
        int index;
        const char* text;
    };
    for (const Entry& e :
         {Entry{0, "1"}, Entry{10, "11"}, Entry{11, "12 Lobby"}, Entry{253, "254"}, Entry{254, "255 Roof"}}) {
        EXPECT_EQ(areas->itemText(e.index), QString::fromLatin1(e.text));
        EXPECT_EQ(areas->itemData(e.index).toInt(), e.index + 1);
    }
    QComboBox* channels = combo("ChannelCombo");
    ASSERT_EQ(channels->count(), 255);
    EXPECT_EQ(channels->itemText(0), QStringLiteral("1"));
    EXPECT_EQ(channels->itemText(254), QStringLiteral("255"));

    QComboBox* types = combo("LampTypeCombo");
    ASSERT_EQ(types->count(), 3);
    const QList<std::pair<QString, qint64>> expected = {
        {QStringLiteral("A lamp"), a}, {QStringLiteral("b lamp"), b}, {QStringLiteral("C'est la vie"), c}};
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(types->itemText(i), expected[i].first);
        EXPECT_EQ(types->itemData(i).toLongLong(), expected[i].second);
    }
    // Nothing is chosen until the operator chooses.
    EXPECT_EQ(areas->currentIndex(), -1);
    EXPECT_EQ(channels->currentIndex(), -1);
    EXPECT_EQ(types->currentIndex(), -1);
    EXPECT_EQ(grid()->rowCount(), 0);
}

TEST_F(LampsOnChannelsTest, AddingSumsIntoOneRowPerLampTypeOfTheChannel) {
    const qint64 spot = lampType(QStringLiteral("Spot"));
    const qint64 flood = lampType(QStringLiteral("Flood"));
    choose(5, 3);
    typeName(QStringLiteral("Stage"));
    struct Step {
        const char* qty;
        qint64 type;
        Rows grid;
    };
    // The steps share one channel and build on each other: 4 + 2 = 6, then 6 - 6 = 0. Of "3 lamps"
    // the leading 3 counts, and 2.5 becomes 2, so Flood ends at 3 + 2 = 5 and not 6.
    const Step steps[] = {
        {"4", spot, {{"4", "Spot"}}},
        {"2", spot, {{"6", "Spot"}}},
        {"-6", spot, {{"0", "Spot"}}}, // down to nothing, still listed
        {"3 lamps", flood, {{"0", "Spot"}, {"3", "Flood"}}},
        {"2.5", flood, {{"0", "Spot"}, {"5", "Flood"}}}, // halves to even
    };
    for (const Step& s : steps) {
        SCOPED_TRACE(s.qty);
        add(QString::fromLatin1(s.qty), s.type);
        EXPECT_EQ(gridRows(), s.grid);
    }
    // The table holds one row per type as well, and the Spot row stays with quantity 0 instead of
    // being deleted.
    EXPECT_EQ(lampRows(),
              (Rows{{"5", "3", "0", QString::number(spot)}, {"5", "3", "5", QString::number(flood)}}));
    EXPECT_TRUE(messages.shown().isEmpty()) << messages.texts().join('|').toStdString();

    // The same type on another channel is a row of its own.
    choose(5, 4);
    EXPECT_TRUE(gridRows().isEmpty());
    typeName(QStringLiteral("Wings"));
    add(QStringLiteral("1"), spot);
    EXPECT_EQ(gridRows(), (Rows{{"1", "Spot"}}));
    EXPECT_EQ(lampRows().size(), 3);
}

TEST_F(LampsOnChannelsTest, AnAddMissingAnythingSaysWhatAndStoresNothing) {
    const qint64 spot = lampType(QStringLiteral("Spot"));
    struct Case {
        const char* name;
        bool channelChosen;
        const char* qty;
        bool typeChosen;
        QString message;
        QMessageBox::Icon icon;
    };
    // Each case leaves out one thing. Blanks alone are no name, and a quantity that reads as 0 is
    // refused: "W4" has no leading number, unlike "3 lamps" in the test before.
    const Case cases[] = {
        {"", true, "4", true, kNeedName, QMessageBox::Critical},
        {"   ", true, "4", true, kNeedName, QMessageBox::Critical},
        {"Stage", false, "4", true, kNeedAreaChannel, QMessageBox::Information},
        {"Stage", true, "0", true, kNeedQtyType, QMessageBox::Information},
        {"Stage", true, "W4", true, kNeedQtyType, QMessageBox::Information},
        {"Stage", true, "", true, kNeedQtyType, QMessageBox::Information},
        {"Stage", true, "4", false, kNeedQtyType, QMessageBox::Information},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message.toStdString() + " / '" + c.name + "' qty '" + c.qty + "'");
        choose(5, 3);
        if (!c.channelChosen)
            combo("ChannelCombo")->setCurrentIndex(-1);
        edit("ChannelNameTextBox")->setText(QString::fromLatin1(c.name));
        // Changed behind the window's back: only a refresh shows it.
        lamps(5, 3, 7, spot);
        messages.clear();
        add(QString::fromLatin1(c.qty), c.typeChosen ? spot : -1);
        ASSERT_EQ(messages.texts(), QStringList{c.message});
        EXPECT_EQ(messages.shown().first().icon, c.icon);
        EXPECT_EQ(lampRows(), (Rows{{"5", "3", "7", QString::number(spot)}}));
        // Only a missing name stops before the refresh.
        const bool refreshed = c.icon != QMessageBox::Critical;
        // With a name and a channel the grid now shows the 7; without a channel there is nothing
        // to read, so it is empty even after the refresh.
        EXPECT_EQ(gridRows(), (refreshed && c.channelChosen ? Rows{{"7", "Spot"}} : Rows{}));
        // Clearing the area makes the next choose(5, 3) a real change; setting an index that is
        // already current emits no signal, and the grid could keep the last row shown.
        combo("AreaCombo")->setCurrentIndex(-1);
        execBound(db(), QStringLiteral("DELETE FROM LampFittingsonChannel"));
    }
}

TEST_F(LampsOnChannelsTest, TheNameBoxStoresTheChosenChannelsNameWhenLeft) {
    // Typed before a channel is chosen: the name belongs to no channel.
    typeName(QStringLiteral("Orphan"));
    combo("AreaCombo")->setCurrentIndex(11);
    typeName(QStringLiteral("Orphan"));
    EXPECT_TRUE(names().isEmpty());

    // Stored after area 12 was chosen, so the later visit to channel 9 must find the name without
    // the area being chosen anew.
    insertBound(
        db(), QStringLiteral("INSERT INTO AreaChannels (Area, Channel, Channelname) VALUES (12, 9, 'Bar')"));
    choose(12, 7);
    EXPECT_EQ(edit("ChannelNameTextBox")->text(), QString());
    typeName(QStringLiteral("Kid's corner"));
    EXPECT_EQ(names(), (Rows{{"12", "9", "Bar"}, {"12", "7", "Kid's corner"}}));

    struct Visit {
        int channel;
        const char* shown;
    };
    // The visits start at 8, so the return to 7 is a real change that loads the name again.
    for (const Visit& v : {Visit{8, ""}, Visit{9, "Bar"}, Visit{7, "Kid's corner"}}) {
        combo("ChannelCombo")->setCurrentIndex(v.channel - 1);
        EXPECT_EQ(edit("ChannelNameTextBox")->text(), QString::fromUtf8(v.shown)) << v.channel;
    }
    // A new name replaces the old one; inner blanks are kept as typed.
    typeName(QStringLiteral("Stage  left"));
    // The row is changed in place: it keeps its position and there is no second row for channel 7.
    EXPECT_EQ(names(), (Rows{{"12", "9", "Bar"}, {"12", "7", "Stage  left"}}));

    // Another area: its channels are chosen afresh.
    combo("AreaCombo")->setCurrentIndex(4);
    EXPECT_EQ(combo("ChannelCombo")->currentIndex(), -1);
    EXPECT_EQ(edit("ChannelNameTextBox")->text(), QString());
    EXPECT_EQ(grid()->rowCount(), 0);
    typeName(QStringLiteral("Orphan"));
    EXPECT_EQ(names().size(), 2);
}

// The channels of the chosen area show their numbers with their names, and
// a name typed for a channel shows in its entry at once.
TEST_F(LampsOnChannelsTest, ChannelEntriesShowTheNamesOfTheChosenArea) {
    // Channel 9 has a name in both areas, so the text of its entry tells which area the list was
    // filled from.
    insertBound(db(), QStringLiteral("INSERT INTO AreaChannels (Area, Channel, Channelname) VALUES (12, 9, "
                                     "'Bar'), (5, 9, 'Other')"));
    QComboBox* channels = combo("ChannelCombo");
    combo("AreaCombo")->setCurrentIndex(11);
    EXPECT_EQ(channels->itemText(8), QStringLiteral("9 Bar"));
    EXPECT_EQ(channels->itemText(6), QStringLiteral("7"));

    choose(12, 7);
    typeName(QStringLiteral("Kid's corner"));
    EXPECT_EQ(channels->currentText(), QStringLiteral("7 Kid's corner"));
    // The name changes the entry's text, not its data: code that reads the channel number still
    // gets 7.
    EXPECT_EQ(channels->itemData(6).toInt(), 7);
    // Emptied: a known channel without a name shows its number.
    typeName(QStringLiteral("  "));
    EXPECT_EQ(channels->currentText(), QStringLiteral("7"));

    combo("AreaCombo")->setCurrentIndex(4);
    EXPECT_EQ(channels->itemText(8), QStringLiteral("9 Other"));
    EXPECT_EQ(channels->itemText(6), QStringLiteral("7"));
    EXPECT_TRUE(messages.shown().isEmpty());
}

// A name longer than the channel's name column is cut to it, typed or set
// through the store; it is never stored whole.
TEST_F(LampsOnChannelsTest, ANameLongerThanItsColumnIsCutToIt) {
    // 6 + 200 = 206 characters. The test needs more than kChannelName, as left() would otherwise
    // return the whole name and prove no cut.
    const QString longName = QStringLiteral("Stage ") + QStringLiteral("x").repeated(200);
    choose(12, 7);
    typeName(longName);
    EXPECT_EQ(names(), (Rows{{"12", "7", longName.left(namewidth::kChannelName)}}));
    // This call goes past the window, so the cut seen here can't come from the name box.
    ASSERT_TRUE(LampChannelStore(db()).setChannelName(12, 8, longName));
    EXPECT_EQ(names(), (Rows{{"12", "7", longName.left(namewidth::kChannelName)},
                             {"12", "8", longName.left(namewidth::kChannelName)}}));
    EXPECT_TRUE(messages.shown().isEmpty());
}

TEST_F(LampsOnChannelsTest, OnlyLampTypesThatStillExistAreListed) {
    const qint64 spot = lampType(QStringLiteral("Spot"));
    const qint64 gone = lampType(QStringLiteral("Gone"));
    lamps(5, 3, 2, gone);
    lamps(5, 3, 4, spot);
    // The type is deleted while its lamps row stays behind; the grid leaves that row out, yet the
    // table keeps both.
    execBound(db(), QStringLiteral("DELETE FROM LampFittings WHERE LampFitting_ID = ?"), {gone});
    choose(5, 3);
    EXPECT_EQ(gridRows(), (Rows{{"4", "Spot"}}));
    EXPECT_EQ(lampRows().size(), 2);
}

TEST_F(LampsOnChannelsTest, RemovingALampTypeAsksAndTouchesThisChannelOnly) {
    const qint64 bobs = lampType(QStringLiteral("Bob's lamp"));
    const qint64 flood = lampType(QStringLiteral("Flood"));
    lamps(5, 3, 2, bobs);
    lamps(5, 3, 1, flood);
    lamps(5, 3, 5, bobs); // a second row of the type, as older stations stored them
    lamps(5, 4, 6, bobs);
    form()->show();
    choose(5, 3);
    // Stored rows are shown one by one, so the two of Bob's lamp are not summed on display.
    ASSERT_EQ(gridRows(), (Rows{{"2", "Bob's lamp"}, {"1", "Flood"}, {"5", "Bob's lamp"}}));

    auto* menu = form()->findChild<QMenu*>(QStringLiteral("RightMousePopupMenu"));
    ASSERT_NE(menu, nullptr);
    rightPress(2);
    EXPECT_TRUE(menu->isVisible());
    EXPECT_EQ(grid()->currentRow(), 2);
    // The press landed in column 1, but the current cell is set to column 0 of that row.
    EXPECT_EQ(grid()->currentColumn(), 0);
    menu->hide();

    auto* remove = form()->findChild<QAction*>(QStringLiteral("Delete"));
    auto* properties = form()->findChild<QAction*>(QStringLiteral("Properties"));
    ASSERT_NE(remove, nullptr);
    ASSERT_NE(properties, nullptr);
    properties->trigger();
    EXPECT_TRUE(messages.shown().isEmpty());

    messages.setAnswer(QMessageBox::No);
    remove->trigger();
    ASSERT_EQ(messages.texts(), QStringList{kRemoveQuestion});
    EXPECT_EQ(messages.shown().first().icon, QMessageBox::Question);
    EXPECT_EQ(lampRows().size(), 4);

    messages.setAnswer(QMessageBox::Yes);
    // Removal goes by type and channel, not by row: both the 2 and the 5 go, while the 6 on
    // channel 4 stays.
    remove->trigger();
    EXPECT_EQ(gridRows(), (Rows{{"1", "Flood"}}));
    EXPECT_EQ(lampRows(),
              (Rows{{"5", "3", "1", QString::number(flood)}, {"5", "4", "6", QString::number(bobs)}}));

    // Without a chosen channel the command does nothing.
    rightPress(0);
    combo("ChannelCombo")->setCurrentIndex(-1);
    messages.clear();
    remove->trigger();
    EXPECT_TRUE(messages.shown().isEmpty());
    EXPECT_EQ(lampRows().size(), 2);
}

TEST_F(LampsOnChannelsTest, EnterMovesThroughTheFieldsAndAddsOnce) {
    const qint64 spot = lampType(QStringLiteral("Spot"));
    form()->show();
    choose(5, 3);
    typeName(QStringLiteral("Stage"));
    int expected = 0;
    // Return on the main keys and Enter on the keypad are separate key codes in Qt, so both are
    // tried.
    for (const int enterKey : {int(Qt::Key_Return), int(Qt::Key_Enter)}) {
        SCOPED_TRACE(enterKey);
        edit("QtyTextBox")->setText(QStringLiteral("3"));
        key(edit("QtyTextBox"), enterKey);
        EXPECT_EQ(form()->focusWidget(), combo("LampTypeCombo"));
        chooseType(spot);
        key(combo("LampTypeCombo"), enterKey);
        EXPECT_EQ(form()->focusWidget(), enter());
        // Enter in the lamp type box just moves on: no row yet in the first round, and still the
        // one row in the second.
        EXPECT_EQ(lampRows().size(), expected ? 1 : 0);
        key(enter(), enterKey);
        // One add per press: the sum goes 3, then 6. A press that added twice would show 6 in the
        // first round already.
        expected += 3;
        EXPECT_EQ(gridRows(), (Rows{{QString::number(expected), "Spot"}}));
    }
}

// A channel's name is stored without blanks at its ends, and the box takes no
// more than the name's column holds, saying so when more is typed.
TEST_F(LampsOnChannelsTest, ATypedNameIsStoredWithoutEndBlanksAndWholeAsTheBoxShowsIt) {
    form()->show();
    choose(12, 7);
    QLineEdit* box = edit("ChannelNameTextBox");
    // Typed key by key, unlike typeName, so the box's own handling of input is exercised as well.
    typeKeys(box, QStringLiteral(" Stage left "));
    leave(box);
    EXPECT_EQ(names(), (Rows{{"12", "7", "Stage left"}}));
    EXPECT_EQ(box->text(), QStringLiteral("Stage left"));

    // Only blanks: a known channel without a name, which shows empty.
    box->clear();
    typeKeys(box, QStringLiteral("   "));
    leave(box);
    // The name is stored as a single blank, not as empty text.
    EXPECT_EQ(names(), (Rows{{"12", "7", " "}}));
    // Going to channel 8 and back to 7 loads the stored blank again, which must show as an empty
    // box.
    combo("ChannelCombo")->setCurrentIndex(7);
    combo("ChannelCombo")->setCurrentIndex(6);
    EXPECT_EQ(box->text(), QString());

    const QString typed = QStringLiteral("Stage lighting bar ").repeated(16); // 304 characters
    typeKeys(box, typed);
    EXPECT_EQ(box->text(), typed.left(namewidth::kChannelName));
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), namebox::fullText(namewidth::kChannelName));
    leave(box);
    // Cut first, then trimmed, so a cut that ends on a blank stores a slightly shorter name.
    EXPECT_EQ(names(), (Rows{{"12", "7", typed.left(namewidth::kChannelName).trimmed()}}));
    QToolTip::hideText();
}
