/*
 * Drives the Strandel channel level editor through its widgets and checks the lists and texts it
 * shows, the rows it stores and the messages it raises. A typical test stores light boxes as plain
 * rows, opens the editor on one channel with open(), types through enter() or sent events, and
 * compares listed(), favouriteEntries() and stored() with what it expects. Two things steer the
 * editor: the area and channel handed to it, and the box shown in the light-box editor, which
 * decides the favourites. The message recorder gathers texts through a whole test, so it is
 * cleared before the messages of a later step are counted.
 */
#include "devices/LightBoxes.h"
#include "devices/StrandelChannelLevelsForm.h"
#include "devices/StrandelLightBoxForm.h"
#include "support/MessageRecorder.h"
#include "support/SqlExec.h"
#include "support/TempStation.h"

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace {

// The tests compare these texts whole, so new wording in the editor has to be repeated here. One
// text answers both a repeated level value and a repeated name.
const QString kDuplicate =
    QStringLiteral("That Channel level or Description has already been assigned for this Light Box");
const QString kRange = QStringLiteral("The level must be expressed as 0-255");
const QString kEmpty = QStringLiteral("You need to enter a Level for this channel and then a Description of "
                                      "it. e.g.  22%, Clockwise Fast  or  13%, RED");

} // namespace

// GoogleTest builds a new fixture object for each test, so every test works on its own TempStation
// and the counts taken from stored() do not depend on the order of the tests.
class StrandelChannelLevelsTest : public ::testing::Test {
protected:
    // If the databases can not be prepared, the ASSERT leaves SetUp and GoogleTest skips the test
    // body. TearDown still runs then, with lightBoxes null, which reset() accepts.
    void SetUp() override {
        ASSERT_TRUE(ts.prepareDatabases());
        // The callback set below is kept in the very object it calls, so it captures a plain
        // pointer: callback and object go away together.
        lightBoxes = std::make_unique<LightBoxes>(ts.station());
        // As the station wires it.
        lightBoxes->showChannelLevels = [l = lightBoxes.get()](QWidget* owner, const QString& area,
                                                               const QString& channel, const QString& desc) {
            l->openChannelLevels(owner, area, channel, desc);
        };
    }
    // Destroys the light boxes while the recorder and the station still exist. Left to the
    // destructor, the recorder would go first, because members are destroyed in reverse order of
    // declaration.
    void TearDown() override { lightBoxes.reset(); }

    QSqlDatabase db() { return ts->MainDb(); }
    StrandelLightBoxForm* boxForm() { return lightBoxes->strandelLightBoxForm(); }
    StrandelChannelLevelsForm* form() { return lightBoxes->channelLevelsForm(); }
    // Looks the widget up by object name on every call, so the names are part of what is tested.
    // EXPECT does not stop the caller, so the missing name is reported before a null pointer is
    // handed back.
    template <class T> T* child(const char* name) {
        T* w = form()->findChild<T*>(QString::fromLatin1(name));
        EXPECT_NE(w, nullptr) << name;
        return w;
    }
    QLineEdit* level() { return child<QLineEdit>("LevelTextBox"); }
    QLineEdit* name() { return child<QLineEdit>("ChannelLevelDescTextbox"); }
    QListWidget* list() { return child<QListWidget>("ChannelLevelsListBox"); }
    QComboBox* favourites() { return child<QComboBox>("FavouritesCombo"); }
    QString percent() { return child<QLabel>("PercentLabel")->text(); }

    // Writes the box straight into the database as three rows, one for each consecutive channel,
    // without the editor's checks. Descriptions follow the channel number: addBox(2, 7, 10) gives
    // Ch 10, Ch 11 and Ch 12.
    void addBox(int box, int area, int first) {
        for (int i = 0; i < 3; ++i)
            execBound(db(),
                      QStringLiteral("INSERT INTO StrandelLightBox (StrandelBoxNumber, Area, Channel, "
                                     "ChannelDesc) VALUES (?, ?, ?, ?)"),
                      {box, area, first + i, QStringLiteral("Ch %1").arg(first + i)});
    }
    // The level editor on a channel, with the light-box editor showing `box`.
    void open(int box, const QString& area, int channel) {
        // Index 0 is box 1, hence the minus one. The box is chosen before the level editor opens
        // because the favourites it then offers depend on that box.
        boxForm()->findChild<QComboBox*>(QStringLiteral("LightBoxCombo"))->setCurrentIndex(box - 1);
        lightBoxes->openChannelLevels(boxForm(), area, QString::number(channel), QStringLiteral("desc"));
        ASSERT_NE(form(), nullptr);
    }
    // Setting the texts moves no focus, so the clean-up done on leaving the level box does not
    // run. An empty or out-of-range level therefore reaches enterLevel() exactly as given.
    bool enter(const QString& levelText, const QString& nameText) {
        level()->setText(levelText);
        name()->setText(nameText);
        return form()->enterLevel();
    }
    QStringList listed() {
        QStringList out;
        for (int i = 0; i < list()->count(); ++i)
            out << list()->item(i)->text();
        return out;
    }
    QStringList favouriteEntries() {
        QStringList out;
        for (int i = 0; i < favourites()->count(); ++i)
            out << favourites()->itemText(i);
        return out;
    }
    // area, channel, level, name and hex message of every stored level.
    QList<QStringList> stored() {
        // The LEFT JOIN keeps a level whose key matches no channel row, with area and channel
        // empty, so a level stored under key 0 would still be seen. Ordering by key puts the
        // newest entry last.
        QList<QStringList> out;
        QSqlQuery q(db());
        q.exec(QStringLiteral(
            "SELECT b.Area, b.Channel, l.ChannelLevel, l.ChannelLevelDesc, l.StrandelRS232 FROM "
            "StrandelChannelLevels l LEFT JOIN StrandelLightBox b ON b.StrandelLightBox_ID = "
            "l.StrandelLightBox_ID ORDER BY l.StrandelChannelLevel_ID"));
        while (q.next())
            out.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                        q.value(3).toString(), QString::fromLatin1(q.value(4).toByteArray().toHex(' '))});
        return out;
    }
    // sendEvent() delivers the event directly and returns after it has been handled. The window
    // needs no real keyboard focus, and the result can be checked on the next line.
    void sendKey(QWidget* w, int key) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier);
        QApplication::sendEvent(w, &press);
    }
    void leave(QWidget* w) {
        QFocusEvent out(QEvent::FocusOut);
        QApplication::sendEvent(w, &out);
    }

    // Declared first and so destroyed last: the light boxes work on this station's database and
    // must not outlive it.
    TempStation ts;
    std::unique_ptr<LightBoxes> lightBoxes;
    MessageRecorder messages;
};

TEST_F(StrandelChannelLevelsTest, ChannelLevelsButtonSavesTheBoxAndOpensTheEditorOnItsChannel) {
    addBox(2, 5, 1);
    execBound(db(), QStringLiteral("INSERT INTO AreaNames (Area, AreaName) VALUES (5, 'Foyer')"));
    boxForm()->findChild<QComboBox*>(QStringLiteral("LightBoxCombo"))->setCurrentIndex(1);
    // Levels stored earlier on the third channel, in another order.
    QSqlQuery q(db());
    q.exec(QStringLiteral("SELECT StrandelLightBox_ID FROM StrandelLightBox WHERE Channel = 3"));
    ASSERT_TRUE(q.next());
    // Inserted out of order so that sorting shows: by number the list is 17, 90, 200, while
    // sorting as text would give 17, 200, 90. Level 200 comes first by key and is therefore
    // stored()[0] below, with level byte 255 - 200 = 55, or 0x37.
    for (const auto& [lvl, nm] : {std::pair{200, "White"}, {17, "Blue"}, {90, "Green"}})
        execBound(db(),
                  QStringLiteral("INSERT INTO StrandelChannelLevels (StrandelLightBox_ID, ChannelLevel, "
                                 "ChannelLevelDesc) VALUES (?, ?, ?)"),
                  {q.value(0), lvl, QString::fromLatin1(nm)});
    // The 3 in the button's name is the position within the box. It equals the channel number here
    // because the box starts at channel 1.
    auto* button = boxForm()->findChild<QPushButton*>(QStringLiteral("Channel3Levelsbutton"));
    ASSERT_TRUE(button->isEnabled());
    button->click();
    ASSERT_NE(form(), nullptr) << messages.texts().join('|').toStdString();
    EXPECT_TRUE(form()->isVisible());
    EXPECT_EQ(form()->windowTitle(), QStringLiteral("Strandel Channel Values"));
    EXPECT_EQ(child<QLabel>("AreaLabel")->text(), QStringLiteral("5 Foyer"));
    EXPECT_EQ(child<QLabel>("ChannelLabel")->text(), QStringLiteral("3"));
    EXPECT_EQ(child<QLabel>("ChannelDescLabel")->text(), QStringLiteral("Ch 3"));
    // The question marks stand until the level text first changes. After that an empty text counts
    // as 0 and shows (0.0%).
    EXPECT_EQ(percent(), QStringLiteral("(= ??? %)"));
    // Ascending by value; each entry carries its key.
    EXPECT_EQ(listed(), (QStringList{"17\tBlue", "90\tGreen", "200\tWhite"}));
    for (int i = 0; i < list()->count(); ++i)
        EXPECT_GT(list()->item(i)->data(Qt::UserRole).toLongLong(), 0);
    // The box's own pairs are no favourites of its channels.
    EXPECT_TRUE(favouriteEntries().isEmpty());
    // The save that opened the editor gave the stored levels their messages.
    EXPECT_EQ(stored()[0][4], QStringLiteral("1c 05 02 71 37 00 ff 36"));
    // Another channel's button while the editor is open: the same window, on that channel.
    StrandelChannelLevelsForm* shown = form();
    boxForm()->findChild<QPushButton*>(QStringLiteral("Channel1Levelsbutton"))->click();
    EXPECT_EQ(form(), shown);
    EXPECT_EQ(child<QLabel>("ChannelLabel")->text(), QStringLiteral("1"));
    EXPECT_EQ(child<QLabel>("ChannelDescLabel")->text(), QStringLiteral("Ch 1"));
    EXPECT_TRUE(listed().isEmpty());
}

TEST_F(StrandelChannelLevelsTest, PercentFollowsTheLevelTextAndLeavingTheBoxNormalisesIt) {
    addBox(1, 5, 1);
    open(1, QStringLiteral("5"), 3);
    struct Case {
        const char* text;
        const char* percent;
    };
    // The percentage is the leading number of the text over 255, to one decimal: 128 / 255 gives
    // 50.2 and 12abc counts as 12, giving 4.7. The text 300 is not refused at this point, since
    // the range is checked when the level is entered.
    for (const Case& c : {Case{"128", "(50.2%)"},
                          {"255", "(100.0%)"},
                          {"", "(0.0%)"},
                          {"300", "(117.6%)"},
                          {"12abc", "(4.7%)"}}) {
        level()->setText(QString::fromLatin1(c.text));
        EXPECT_EQ(percent(), QString::fromLatin1(c.percent)) << c.text;
    }
    // Leaving the box keeps the leading number, without blanks or trailing letters, and turns a
    // text without a number into 0.
    for (const auto& [typed, left] : {std::pair{"12abc", "12"}, {"", "0"}, {" 7", "7"}, {"x", "0"}}) {
        level()->setText(QString::fromLatin1(typed));
        leave(level());
        EXPECT_EQ(level()->text(), QString::fromLatin1(left)) << typed;
    }
    // An emptied level box becomes 0, so a name alone enters level 0.
    level()->clear();
    leave(level());
    name()->setText(QStringLiteral("Off"));
    // Return in the name box enters the level and the name together. Afterwards both boxes are
    // empty, not 0, ready for the next pair.
    sendKey(name(), Qt::Key_Return);
    EXPECT_EQ(listed(), QStringList{"0\tOff"});
    EXPECT_TRUE(level()->text().isEmpty());
    EXPECT_TRUE(name()->text().isEmpty());
    EXPECT_EQ(percent(), QStringLiteral("(0.0%)"));
}

TEST_F(StrandelChannelLevelsTest, EnteredLevelsCarryTheirMessage) {
    addBox(1, 5, 1);
    addBox(2, 12, 1);
    struct Case {
        int box;
        const char* area;
        int channel;
        const char* level;
        const char* hex;
    };
    // In these messages the second byte is the area, the third the channel less one and the fifth
    // 255 less the level, so level 100 gives 0x9b. Full on would give 0x00 by that rule but is
    // expected as 0x01. The last byte brings the sum of all eight to a multiple of 256: in the
    // first row the others add up to 0x194, and 0x6c makes 0x200.
    const Case cases[] = {
        {1, "5", 3, "255", "1c 05 02 71 01 00 ff 6c"}, // full on is level byte 0x01
        {1, "5", 3, "0", "1c 05 02 71 ff 00 ff 6e"},
        {2, "12 Hall", 1, "100", "1c 0c 00 71 9b 00 ff cd"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        open(c.box, QString::fromLatin1(c.area), c.channel);
        EXPECT_TRUE(enter(QString::fromLatin1(c.level), QStringLiteral("L") + QString::fromLatin1(c.level)));
        const QStringList row = stored().last();
        // The area may arrive with its name behind it. Only the number counts, so "12 Hall" must
        // end up on the row of area 12.
        EXPECT_EQ(row[0].toInt(), QString::fromLatin1(c.area).section(' ', 0, 0).toInt());
        EXPECT_EQ(row[1].toInt(), c.channel);
        EXPECT_EQ(row[2], QString::fromLatin1(c.level));
        EXPECT_EQ(row[4], QString::fromLatin1(c.hex));
    }
    EXPECT_TRUE(messages.shown().isEmpty()) << messages.texts().join('|').toStdString();
}

TEST_F(StrandelChannelLevelsTest, RefusedEntriesStoreNothingAndKeepTheTexts) {
    addBox(1, 5, 1);
    open(1, QStringLiteral("5"), 2);
    ASSERT_TRUE(enter(QStringLiteral("128"), QStringLiteral("Red")));
    struct Case {
        const char* level;
        const char* name;
        QString message;
    };
    // Each row is tried on a channel that already holds 128 Red. 256 and -1 lie just outside the
    // range, and a repeated value or a repeated name alone is enough for a refusal. An empty
    // message marks an entry that must be accepted.
    const Case cases[] =
        {
            {"256", "White", kRange},  {"-1", "White", kRange},     {"", "White", kEmpty},
            {"40", "", kEmpty},        {"128", "Blue", kDuplicate}, {"12", "Red", kDuplicate},
            {"12", "red", kDuplicate}, // names differ by case only
            {"12", "Red's", {}},       // an apostrophe is just a character
        };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.level) + "/" + c.name);
        messages.clear();
        const int before = stored().size();
        const bool ok = enter(QString::fromLatin1(c.level), QString::fromLatin1(c.name));
        if (c.message.isEmpty()) {
            EXPECT_TRUE(ok);
            EXPECT_EQ(stored().size(), before + 1);
            continue;
        }
        EXPECT_FALSE(ok);
        ASSERT_EQ(messages.shown().size(), 1);
        EXPECT_EQ(messages.shown()[0].text, c.message);
        EXPECT_EQ(messages.shown()[0].icon, QMessageBox::Information);
        EXPECT_EQ(stored().size(), before);
        // A refused entry leaves both texts standing, so the user can correct them instead of
        // typing them again.
        EXPECT_EQ(level()->text(), QString::fromLatin1(c.level));
        EXPECT_EQ(name()->text(), QString::fromLatin1(c.name));
    }
    // The same value and name on another channel of the box, or on another box, are accepted.
    addBox(2, 7, 10);
    messages.clear();
    open(1, QStringLiteral("5"), 3);
    EXPECT_TRUE(enter(QStringLiteral("128"), QStringLiteral("Red")));
    open(2, QStringLiteral("7"), 10);
    EXPECT_TRUE(enter(QStringLiteral("128"), QStringLiteral("red")));
    EXPECT_TRUE(messages.shown().isEmpty()) << messages.texts().join('|').toStdString();
    // Red and Red's on channel 2, Red on channel 3 and red on box 2: values and names have to be
    // unique within one channel, not across the table.
    EXPECT_EQ(stored().size(), 4);
}

TEST_F(StrandelChannelLevelsTest, FailuresOtherThanADuplicateAreReportedAndNothingGoesToKeyZero) {
    addBox(1, 5, 1);
    // A channel without a saved box (the box was deleted meanwhile).
    open(1, QStringLiteral("5"), 9);
    // Box 1 covers channels 1 to 3, so channel 9 of area 5 has no row a level could belong to. The
    // entry must fail with its own message instead of being stored without an owner.
    EXPECT_FALSE(enter(QStringLiteral("50"), QStringLiteral("Dim")));
    ASSERT_EQ(messages.shown().size(), 1);
    EXPECT_TRUE(messages.shown()[0].text.contains(QStringLiteral("no saved light box")));
    EXPECT_TRUE(stored().isEmpty());
    EXPECT_EQ(level()->text(), QStringLiteral("50"));

    // A store refused for another reason than the unique keys.
    execBound(db(), QStringLiteral("CREATE TRIGGER refuse_levels BEFORE INSERT ON StrandelChannelLevels "
                                   "BEGIN SELECT RAISE(ABORT, 'disk says no'); END"));
    // SQLite reports a trigger's ABORT as a constraint error, the same class as a broken unique
    // key. The editor must tell the two apart and show the database's own text instead of the
    // duplicate message.
    messages.clear();
    open(1, QStringLiteral("5"), 2);
    EXPECT_FALSE(enter(QStringLiteral("50"), QStringLiteral("Dim")));
    ASSERT_EQ(messages.shown().size(), 1);
    EXPECT_TRUE(messages.shown()[0].text.contains(QStringLiteral("disk says no")));
    EXPECT_EQ(messages.shown()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(level()->text(), QStringLiteral("50"));
    EXPECT_EQ(name()->text(), QStringLiteral("Dim"));
    EXPECT_TRUE(stored().isEmpty());
}

TEST_F(StrandelChannelLevelsTest, FavouritesLeaveOutTheEditedBoxsPairsAndEnterAtOnce) {
    addBox(1, 5, 1);
    addBox(2, 6, 1);
    open(2, QStringLiteral("6"), 1);
    ASSERT_TRUE(enter(QStringLiteral("128"), QStringLiteral("Red")));
    ASSERT_TRUE(enter(QStringLiteral("5"), QStringLiteral("Blue")));
    open(2, QStringLiteral("6"), 3);
    ASSERT_TRUE(enter(QStringLiteral("200"), QStringLiteral("Slow")));
    // Box 1 gets the same 5 Blue that box 2 has. Favourites are left out by value and name, not by
    // row, so the pair must be missing whichever of the two boxes is edited.
    open(1, QStringLiteral("5"), 1);
    ASSERT_TRUE(enter(QStringLiteral("5"), QStringLiteral("Blue")));
    // Box 2 is edited: every pair of its channels is missing.
    open(2, QStringLiteral("6"), 2);
    EXPECT_TRUE(favouriteEntries().isEmpty());
    // Box 1 is edited: box 2's pairs are offered, its own Blue is not.
    open(1, QStringLiteral("5"), 2);
    EXPECT_EQ(favouriteEntries(), (QStringList{"128   Red", "200   Slow"}));
    // Choosing one enters it at once and takes it out of the favourites.
    favourites()->setCurrentIndex(0);
    EXPECT_EQ(listed(), QStringList{"128\tRed"});
    EXPECT_EQ(favouriteEntries(), QStringList{"200   Slow"});
    EXPECT_TRUE(messages.shown().isEmpty()) << messages.texts().join('|').toStdString();
    // A favourite whose name the channel has already gives the duplicate message.
    open(1, QStringLiteral("5"), 3);
    // The pair 200 Slow stays a favourite, since 1 slow is a different pair. Entering it still
    // fails, because names on one channel are compared without regard to case.
    ASSERT_TRUE(enter(QStringLiteral("1"), QStringLiteral("slow")));
    favourites()->setCurrentIndex(0);
    EXPECT_EQ(messages.texts(), QStringList{kDuplicate});
    EXPECT_EQ(listed(), QStringList{"1\tslow"});
}

TEST_F(StrandelChannelLevelsTest, DeletingTakesTheSelectedValueFromTheChannelWithoutAQuestion) {
    addBox(1, 5, 1);
    addBox(2, 5, 1); // saved on the same channels
    open(1, QStringLiteral("5"), 1);
    ASSERT_TRUE(enter(QStringLiteral("40"), QStringLiteral("Dim")));
    ASSERT_TRUE(enter(QStringLiteral("250"), QStringLiteral("Bright")));
    execBound(db(), QStringLiteral("INSERT INTO StrandelChannelLevels (StrandelLightBox_ID, ChannelLevel, "
                                   "ChannelLevelDesc) SELECT StrandelLightBox_ID, 40, 'Other' FROM "
                                   "StrandelLightBox WHERE StrandelBoxNumber = 2 AND Channel = 1"));
    open(1, QStringLiteral("5"), 2);
    ASSERT_TRUE(enter(QStringLiteral("40"), QStringLiteral("Dim")));
    open(1, QStringLiteral("5"), 1);
    // The list goes by area and channel, not by box, so the level of box 2 appears beside those of
    // box 1. Its 40 is allowed next to the other 40 because it belongs to another channel row.
    ASSERT_EQ(listed(), (QStringList{"40\tDim", "40\tOther", "250\tBright"}));
    messages.clear(); // the light-box editor's word on the shared channels

    // Nothing selected: neither the key nor the right button act.
    list()->setCurrentRow(-1);
    sendKey(list(), Qt::Key_Delete);
    QMouseEvent right(QEvent::MouseButtonPress, QPointF(5, 5), QPointF(5, 5), Qt::RightButton,
                      Qt::RightButton, Qt::NoModifier);
    QApplication::sendEvent(list()->viewport(), &right);
    auto* menu = child<QMenu>("RightMouseButtonMenu");
    EXPECT_FALSE(menu->isVisible());
    EXPECT_EQ(list()->count(), 3);

    // The Delete key removes value 40 from both boxes on this channel, not from channel 2.
    list()->setCurrentRow(1);
    sendKey(list(), Qt::Key_Delete);
    EXPECT_EQ(listed(), QStringList{"250\tBright"});
    EXPECT_EQ(stored().size(), 2);
    // The menu's Delete does the same.
    list()->setCurrentRow(0);
    // The same event opened no menu while nothing was selected, so the selection made just before
    // is what lets it appear now.
    QApplication::sendEvent(list()->viewport(), &right);
    EXPECT_TRUE(menu->isVisible());
    menu->findChild<QAction*>(QStringLiteral("Delete"))->trigger();
    menu->close();
    EXPECT_TRUE(listed().isEmpty());
    // The message bytes are taken from the stored row itself, so this comparison tests the area,
    // channel, level and name of the one row left.
    EXPECT_EQ(stored(), (QList<QStringList>{{"5", "2", "40", "Dim", stored().value(0).value(4)}}));
    EXPECT_TRUE(messages.shown().isEmpty()) << messages.texts().join('|').toStdString();
}
