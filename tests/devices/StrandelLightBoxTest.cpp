/*
 * Tests the editor that places a Strandel light box on three consecutive channels of an area. The
 * tests store boxes as rows, choose box, area and first channel through the combo boxes in that
 * order, save or delete, and read the rows and level messages back. Two rules run through them: a
 * box may not take a channel that another box of the area uses, and a save either rewrites
 * everything, level messages included, or leaves the rows as they were. Levels hang on the key of
 * a channel row, so those keys have to survive a move.
 */
#include "devices/LightBoxes.h"
#include "devices/StrandelLightBoxForm.h"
#include "support/MessageRecorder.h"
#include "support/ShownText.h"
#include "support/SqlExec.h"
#include "support/TempStation.h"

#include <QApplication>
#include <QComboBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace {

// The texts are compared whole, including the two bare carriage returns that separate the
// sentences.
const QString kUsed4 =
    QStringLiteral("This channel is used by Lightbox number 4\r\rYou can not use this channel");
const QString kNextTwo = QStringLiteral(
    "The next two channels, after the one which you select, must be available to use. Channels must be "
    "consecutive.\r\rYou should select a Channel that has two un-used channels directly after it.");

} // namespace

// Unlike a wired station, this fixture sets no showChannelLevels callback. A test that needs the
// channel-level buttons installs its own.
class StrandelLightBoxTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ts.prepareDatabases());
        lightBoxes = std::make_unique<LightBoxes>(ts.station());
    }
    // Ends the light boxes before the recorder and the station, which would otherwise be destroyed
    // in the order messages, lightBoxes, ts.
    void TearDown() override { lightBoxes.reset(); }

    QSqlDatabase db() { return ts->MainDb(); }
    StrandelLightBoxForm* form() { return lightBoxes->strandelLightBoxForm(); }
    QComboBox* combo(const char* name) { return form()->findChild<QComboBox*>(QString::fromLatin1(name)); }
    QString label(const char* name) { return form()->findChild<QLabel*>(QString::fromLatin1(name))->text(); }
    QLineEdit* edit(const char* name) { return form()->findChild<QLineEdit*>(QString::fromLatin1(name)); }
    // Box rows added as the editor adds them; gives the first row's key.
    qint64 addBox(int box, int area, int first) {
        qint64 key = 0;
        for (int i = 0; i < 3; ++i) {
            const qint64 id =
                insertBound(db(),
                            QStringLiteral("INSERT INTO StrandelLightBox (StrandelBoxNumber, Area, "
                                           "Channel, ChannelDesc) VALUES (?, ?, ?, ?)"),
                            {box, area, first + i, QStringLiteral("Ch %1").arg(i + 1)});
            if (i == 0)
                key = id;
        }
        return key;
    }
    // Stores a level without a message, so bytes found there later must come from a save.
    qint64 addLevel(qint64 channelRow, int level) {
        return insertBound(
            db(),
            QStringLiteral("INSERT INTO StrandelChannelLevels (StrandelLightBox_ID, ChannelLevel, "
                           "ChannelLevelDesc) VALUES (?, ?, ?)"),
            {channelRow, level, QStringLiteral("L%1").arg(level)});
    }
    // Gives an empty array both for an unknown key and for a level that has no message yet.
    QByteArray message(qint64 level) {
        QSqlQuery q(db());
        q.prepare(QStringLiteral(
            "SELECT StrandelRS232 FROM StrandelChannelLevels WHERE StrandelChannelLevel_ID = ?"));
        q.addBindValue(level);
        q.exec();
        return q.next() ? q.value(0).toByteArray() : QByteArray();
    }
    QList<QVariantList> boxRows() {
        QList<QVariantList> out;
        QSqlQuery q(db());
        q.exec(
            QStringLiteral("SELECT StrandelLightBox_ID, StrandelBoxNumber, Area, Channel, ChannelDesc FROM "
                           "StrandelLightBox ORDER BY StrandelLightBox_ID"));
        while (q.next())
            out.append({q.value(0), q.value(1), q.value(2), q.value(3), q.value(4)});
        return out;
    }
    // These three turn a number counted from 1 into a list index. Choosing an index that is
    // already current emits no change signal in Qt, so repeating a choice needs a reset to -1 in
    // between.
    void chooseBox(int box) { combo("LightBoxCombo")->setCurrentIndex(box - 1); }
    void chooseArea(int area) { combo("AreaCombo")->setCurrentIndex(area - 1); }
    void chooseFirst(int c) { combo("FirstChannelCombo")->setCurrentIndex(c - 1); }

    TempStation ts;
    std::unique_ptr<LightBoxes> lightBoxes;
    MessageRecorder messages;
};

TEST_F(StrandelLightBoxTest, SaveRebuildsEveryLevelMessage) {
    const qint64 a5 = addBox(1, 5, 1);
    const qint64 a12 = addBox(2, 12, 1);
    struct Case {
        qint64 channelRow;
        int level;
        const char* hex;
    };
    // a5 + 2 is the row of channel 3, sent as 0x02. The level byte is 255 less the level, 0x9b for
    // 100, except that full on is 0x01. The last byte makes the sum of the message a multiple of
    // 256. The blank in the first text is removed before comparing.
    const Case cases[] = {
        {a5 + 2, 255, "1c05027101 00ff6c"}, // full on goes out as level byte 0x01
        {a5 + 2, 0, "1c050271ff00ff6e"},
        {a12, 100, "1c0c00719b00ffcd"},
    };
    QList<qint64> levels;
    for (const Case& c : cases)
        levels << addLevel(c.channelRow, c.level);
    // Saving any box rebuilds the messages of all boxes.
    chooseBox(1);
    ASSERT_TRUE(form()->SaveLightBox()) << messages.texts().join('|').toStdString();
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(message(levels[i]).toHex(), QByteArray(cases[i].hex).replace(' ', "")) << i;
    EXPECT_TRUE(messages.shown().isEmpty());
}

TEST_F(StrandelLightBoxTest, FirstChannelIsCheckedAgainstOtherBoxesOfTheArea) {
    addBox(4, 5, 6);
    chooseBox(9);
    chooseArea(5);
    auto* first = combo("FirstChannelCombo");
    // The last possible start is 253, because the box then takes 253, 254 and 255.
    ASSERT_EQ(first->count(), 253);
    EXPECT_EQ(first->itemText(5), QStringLiteral("6 (used, box# 4)"));
    EXPECT_EQ(first->itemText(7), QStringLiteral("8 (used, box# 4)"));
    EXPECT_EQ(first->itemText(8), QStringLiteral("9"));
    struct Case {
        int c;
        QString message;
    };
    // Box 4 holds 6 to 8. Starting on one of these names the box that uses it, while starting at 4
    // or 5 fails because the second or third channel would reach 6. Starting at 3 takes 3 to 5 and
    // starting at 9 takes 9 to 11, so both just fit.
    const Case cases[] = {{6, kUsed4},   {7, kUsed4}, {8, kUsed4}, {4, kNextTwo},
                          {5, kNextTwo}, {3, {}},     {9, {}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.c);
        messages.clear();
        // Without this reset a choice equal to the current one would raise no signal and the check
        // would not run.
        first->setCurrentIndex(-1);
        chooseFirst(c.c);
        if (c.message.isEmpty()) {
            EXPECT_TRUE(messages.shown().isEmpty());
            EXPECT_EQ(label("SecondChannelLabel"), QString::number(c.c + 1));
            EXPECT_EQ(label("ThirdChannelLabel"), QString::number(c.c + 2));
        } else {
            ASSERT_EQ(messages.shown().size(), 1);
            EXPECT_EQ(messages.shown()[0].text, c.message);
            EXPECT_EQ(messages.shown()[0].icon, QMessageBox::Information);
            // A refused choice is taken back, so no first channel stays selected that a save could
            // use.
            EXPECT_EQ(first->currentIndex(), -1);
            EXPECT_TRUE(label("SecondChannelLabel").isEmpty());
        }
    }
}

TEST_F(StrandelLightBoxTest, MovingABoxRewritesItsRowsAndTheirLevelMessages) {
    const qint64 first = addBox(4, 5, 6);
    const qint64 level = addLevel(first, 255);
    chooseBox(4);
    EXPECT_EQ(combo("FirstChannelCombo")->currentIndex(), 5);
    EXPECT_EQ(edit("ThirdChannelTextBox")->text(), QStringLiteral("Ch 3"));
    // The move from 6 to 7 overlaps the box's own channels 7 and 8. These must not count as used,
    // since just the channels of other boxes are in the way.
    chooseFirst(7);
    ASSERT_TRUE(messages.shown().isEmpty()) << messages.texts().join('|').toStdString();
    ASSERT_TRUE(form()->SaveLightBox());
    // A second save must change nothing more. The rows keep their keys, which is what keeps the
    // level attached, and no further rows appear.
    ASSERT_TRUE(form()->SaveLightBox());
    EXPECT_EQ(boxRows(), (QList<QVariantList>{{first, 4, 5, 7, QStringLiteral("Ch 1")},
                                              {first + 1, 4, 5, 8, QStringLiteral("Ch 2")},
                                              {first + 2, 4, 5, 9, QStringLiteral("Ch 3")}}));
    // The first row now sits on channel 7, so the channel byte is 0x06 and the last byte becomes
    // 0x68 to keep the sum at 0x200.
    EXPECT_EQ(message(level).toHex(), QByteArray("1c0506710100ff68"));
    // "Save" resets the window whatever the result.
    form()->findChild<QPushButton*>(QStringLiteral("SaveButton"))->click();
    EXPECT_EQ(combo("LightBoxCombo")->currentIndex(), -1);
    EXPECT_EQ(combo("FirstChannelCombo")->count(), 0);
    EXPECT_EQ(boxRows().size(), 3);
}

TEST_F(StrandelLightBoxTest, RefusedSavesWriteNothing) {
    addBox(4, 5, 6);
    // A new box's number typed over a loaded box would share its channels.
    chooseBox(4);
    // Typing a number does not load a box, so the channels 6 to 8 of box 4 stay in the window and
    // would be saved a second time under number 5.
    combo("LightBoxCombo")->setEditText(QStringLiteral("5"));
    EXPECT_FALSE(form()->SaveLightBox());
    ASSERT_EQ(messages.shown().size(), 1);
    EXPECT_EQ(messages.shown()[0].text, kUsed4);
    const QString noNumber = QStringLiteral("You need to enter a number between 0-255 for the LightBox");
    // 0 is turned down just like an empty text or letters.
    for (const char* text : {"0", "", "abc"}) {
        messages.clear();
        combo("LightBoxCombo")->setEditText(QString::fromLatin1(text));
        EXPECT_FALSE(form()->SaveLightBox());
        ASSERT_EQ(messages.shown().size(), 1) << text;
        EXPECT_EQ(messages.shown()[0].text, noNumber);
        EXPECT_EQ(messages.shown()[0].icon, QMessageBox::Warning);
    }
    EXPECT_EQ(boxRows().size(), 3);
}

TEST_F(StrandelLightBoxTest, FailureDuringTheRewriteRollsTheWholeSaveBack) {
    const qint64 first = addBox(4, 5, 6);
    execBound(db(), QStringLiteral(
                        "CREATE TRIGGER refuse_eight BEFORE UPDATE ON StrandelLightBox WHEN NEW.Channel = 8 "
                        "BEGIN SELECT RAISE(ABORT, 'channel 8 refused'); END"));
    const auto before = boxRows();
    chooseBox(4);
    // Moving to 7 gives the second row channel 8, which the trigger refuses. The new channels of
    // the other two rows must then not remain either, or the box would be left half moved.
    chooseFirst(7);
    EXPECT_FALSE(form()->SaveLightBox());
    ASSERT_EQ(messages.shown().size(), 1);
    EXPECT_TRUE(messages.shown()[0].text.contains(QStringLiteral("channel 8 refused")));
    EXPECT_EQ(boxRows(), before);
    EXPECT_EQ(boxRows().value(0).value(0).toLongLong(), first);
    // The connection is left out of any transaction.
    execBound(db(), QStringLiteral("INSERT INTO AreaNames (Area, AreaName) VALUES (3, 'Hall')"));
    // SQLite does not allow a transaction inside another, so this start succeeds only if the
    // failed save has closed its own. The rollback then ends the one opened here.
    EXPECT_TRUE(db().transaction());
    db().rollback();
}

TEST_F(StrandelLightBoxTest, AreaBeforeABoxIsRefusedAndDeleteTakesTheBoxWithoutAQuestion) {
    addBox(4, 5, 6);
    // Leaving the area list with nothing chosen chooses area 1, which needs a box first.
    QFocusEvent out(QEvent::FocusOut);
    // The area is chosen by the focus leaving the list, not by the user, yet the missing box
    // number is still reported and the channel list stays empty.
    QApplication::sendEvent(combo("AreaCombo"), &out);
    ASSERT_EQ(messages.shown().size(), 1);
    EXPECT_EQ(messages.shown()[0].text, QStringLiteral("select a Light Box number first"));
    EXPECT_EQ(messages.shown()[0].icon, QMessageBox::Critical);
    EXPECT_EQ(combo("FirstChannelCombo")->count(), 0);
    messages.clear();
    chooseBox(4);
    EXPECT_EQ(label("ThirdChannelLabel"), QStringLiteral("8"));
    form()->findChild<QPushButton*>(QStringLiteral("Deletebutton"))->click();
    EXPECT_TRUE(boxRows().isEmpty());
    // The number stays in the box after deletion while the channel labels are emptied.
    EXPECT_EQ(combo("LightBoxCombo")->currentText(), QStringLiteral("4"));
    EXPECT_TRUE(label("ThirdChannelLabel").isEmpty());
    // An empty box text deletes nothing and does not fail.
    addBox(7, 2, 1);
    combo("LightBoxCombo")->setEditText(QString());
    form()->findChild<QPushButton*>(QStringLiteral("Deletebutton"))->click();
    EXPECT_EQ(boxRows().size(), 3);
    EXPECT_TRUE(messages.shown().isEmpty());
    // The channel-level buttons wait for the level editor.
    EXPECT_FALSE(form()->findChild<QPushButton*>(QStringLiteral("Channel1Levelsbutton"))->isEnabled());
}

// A stored description longer than its box shows from its start, and whole on hover.
TEST_F(StrandelLightBoxTest, ALongDescriptionShowsFromItsStartAndWholeOnHover) {
    const QString longOne = QStringLiteral("Colour wheel and gobo rotator over stage left wing 1");
    const qint64 first = addBox(6, 3, 10);
    execBound(db(),
              QStringLiteral("UPDATE StrandelLightBox SET ChannelDesc = ? WHERE StrandelLightBox_ID = ?"),
              {longOne, first});
    // Shown first so that the layout gives the text box its real width, which the check below
    // compares with the width of the text.
    form()->show();
    chooseBox(6);
    QLineEdit* box = edit("FirstChannelTextBox");
    ASSERT_EQ(box->text(), longOne);
    ASSERT_GT(box->fontMetrics().horizontalAdvance(longOne), box->width());
    // QLineEdit puts the cursor at the end when a text is set, which scrolls a long text to its
    // tail. Position 0 is what makes the beginning visible.
    EXPECT_EQ(box->cursorPosition(), 0);
    EXPECT_EQ(shownTip(box->toolTip()), longOne);
    EXPECT_EQ(edit("SecondChannelTextBox")->text(), QStringLiteral("Ch 2"));
    // A description that fits gets no tip.
    EXPECT_EQ(edit("SecondChannelTextBox")->toolTip(), QString());
}

// A channel shows its number with its name, in the first channel's list and
// beside the second and third; the box stores the numbers, and the level
// editor is given the channel's number.
TEST_F(StrandelLightBoxTest, ChannelsShowTheirNumbersWithTheirNames) {
    // Channel 3 has a blank name, which must count as none. Channel 1 is named in area 9 alone, so
    // in area 5 it must appear as a bare number.
    execBound(db(), QStringLiteral("INSERT INTO AreaChannels (Area, Channel, Channelname) VALUES (5, 6, "
                                   "'Downlights'), (5, 7, 'Wall Washers'), (5, 2, 'Spots'), (5, 3, ' '), "
                                   "(9, 1, 'Elsewhere')"));
    addBox(4, 5, 6);
    // The callback records its arguments instead of opening the level editor, which shows exactly
    // what the button hands over.
    QStringList opened;
    lightBoxes->showChannelLevels = [&](QWidget*, const QString& area, const QString& channel,
                                        const QString& desc) { opened << area << channel << desc; };
    chooseBox(9);
    chooseArea(5);
    QComboBox* first = combo("FirstChannelCombo");
    EXPECT_EQ(first->itemText(0), QStringLiteral("1"));
    EXPECT_EQ(first->itemText(1), QStringLiteral("2 Spots"));
    EXPECT_EQ(first->itemText(2), QStringLiteral("3")); // a known channel without a name
    EXPECT_EQ(first->itemText(5), QStringLiteral("6 Downlights (used, box# 4)"));
    EXPECT_EQ(first->itemText(7), QStringLiteral("8 (used, box# 4)"));

    chooseBox(4);
    // While box 4 itself is loaded, its channels lose the mark for used ones that box 9 was shown.
    EXPECT_EQ(first->currentText(), QStringLiteral("6 Downlights"));
    EXPECT_EQ(label("SecondChannelLabel"), QStringLiteral("7 Wall Washers"));
    EXPECT_EQ(label("ThirdChannelLabel"), QStringLiteral("8"));

    chooseFirst(1);
    EXPECT_EQ(label("SecondChannelLabel"), QStringLiteral("2 Spots"));
    EXPECT_EQ(label("ThirdChannelLabel"), QStringLiteral("3"));
    // The button saves the box before it calls back, which is why the rows read below already hold
    // the new channels 1 to 3.
    form()->findChild<QPushButton*>(QStringLiteral("Channel2Levelsbutton"))->click();
    EXPECT_TRUE(messages.shown().isEmpty()) << messages.texts().join('|').toStdString();
    // The channel goes out as 2, without Spots. The description is the one stored with the box,
    // not the name from the area's channel list.
    EXPECT_EQ(opened, (QStringList{QStringLiteral("5"), QStringLiteral("2"), QStringLiteral("Ch 2")}));
    QList<int> channels;
    for (const QVariantList& row : boxRows())
        channels << row.value(3).toInt();
    EXPECT_EQ(channels, (QList<int>{1, 2, 3}));
}
