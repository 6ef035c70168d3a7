#include "controls/PresetForm.h"
#include "app/PlanViewWiring.h"
#include "controls/AreaNameForm.h"
#include "controls/ChannelRow.h"
#include "controls/InputForm.h"
#include "controls/LevelPackets.h"
#include "controls/StationServices.h"
#include "core/NameWidths.h"
#include "core/Packet.h"
#include "core/SharedTables.h"
#include "core/Station.h"
#include "core/ui/NameBox.h"
#include "core/ui/TextRoom.h"
#include "netlink/CommsOutbox.h"
#include "planview/PlanView.h"
#include "support/MessageRecorder.h"
#include "support/NodeStationFixture.h"
#include "support/PtyNode.h"
#include "support/ShownText.h"
#include "support/SqlExec.h"
#include "support/TempStation.h"
#include "support/TypeKeys.h"
#include "support/WaitUntil.h"

#include <QApplication>
#include <QCheckBox>
#include <QChildEvent>
#include <QComboBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProgressBar>
#include <QPushButton>
#include <QScopeGuard>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>
#include <QSlider>
#include <QSqlQuery>
#include <QTableWidget>
#include <QTimer>
#include <QToolTip>
#include <gtest/gtest.h>

namespace {

QByteArray hex(const char* text) {
    return packet::fromHexText(QString::fromLatin1(text));
}

// Calls `added` with each child given to the object it watches.
class ChildAddedHook : public QObject {
public:
    explicit ChildAddedHook(std::function<void(QObject*)> added) : m_added(std::move(added)) {}
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::ChildAdded)
            m_added(static_cast<QChildEvent*>(event)->child());
        return false;
    }

private:
    std::function<void(QObject*)> m_added;
};

// The editor on a station with a pseudo-terminal PC node.
class PresetFormTest : public NodeStationTest {
protected:
    void open() {
        form = services->presetForm();
        areaCombo = form->findChild<QComboBox*>(QStringLiteral("AreaCombo"));
        presetCombo = form->findChild<QComboBox*>(QStringLiteral("PresetCombo"));
        others = form->findChild<QListWidget*>(QStringLiteral("OtherPresetsListbox"));
        save = form->findChild<QPushButton*>(QStringLiteral("SaveButton"));
        ASSERT_TRUE(areaCombo && presetCombo && others && save);
    }
    // The editor shown and active, neither box with the focus, on `area`
    // reported in `preset` before it was chosen: the box follows the area.
    void showAreaInPreset(int area, int preset) {
        open();
        form->show();
        form->activateWindow();
        ASSERT_TRUE(waitUntil([&] { return form->isActiveWindow(); }));
        form->findChild<QPushButton*>(QStringLiteral("exitbutton"))->setFocus();
        ASSERT_TRUE(node.send(levels::presetSelectPacket(area, preset)));
        ASSERT_TRUE(waitUntil([&] { return ts->tables().GetPresetforArea(area) == preset; }, 5000));
        pickArea(area);
        ASSERT_TRUE(waitUntil([&] { return form->EventsEnabled; }, 3000));
    }
    void pickArea(int area) {
        areaCombo->setCurrentIndex(area - 1);
        emit areaCombo->activated(area - 1);
    }
    // An area chosen and its first preset check done, so that changes go out.
    void chooseArea(int area) {
        pickArea(area);
        form->CheckPresetTimer_Timer();
        ASSERT_TRUE(form->EventsEnabled);
    }
    QTimer* timer(const char* name) { return form->findChild<QTimer*>(QLatin1String(name)); }
    bool nodeGot(const QByteArray& message) {
        return waitUntil([&] { return node.countOf(message) > 0; }, 3000);
    }
    QList<MonitorEntry> saveEntries() {
        QList<MonitorEntry> out;
        for (const MonitorEntry& e : ts->monitor().entries())
            if (e.Comments == QStringLiteral("LightLevels asks to Save this Preset"))
                out << e;
        return out;
    }

    // The presets of `area` the node was told to recall, once for each time.
    QList<int> recalledPresets(int area) {
        QList<int> presets;
        for (int p = 1; p <= 96; ++p)
            for (int n = node.countOf(levels::presetSelectPacket(area, p)); n > 0; --n)
                presets << p;
        return presets;
    }

    PresetForm* form = nullptr;
    QComboBox* areaCombo = nullptr;
    QComboBox* presetCombo = nullptr;
    QListWidget* others = nullptr;
    QPushButton* save = nullptr;
};

TEST_F(PresetFormTest, PresetSelectAndSaveMessagesReachTheNode) {
    open();
    const struct {
        int area;
        int preset;
        bool saveIt;
        const char* expected;
    } cases[] = {
        {5, 12, false, "1C 05 32 03 00 01 FF AA"}, {1, 1, false, "1C 01 32 00 00 00 FF B2"},
        {5, 9, false, "1C 05 32 00 00 01 FF AD"},  {5, 96, false, "1C 05 32 0D 00 0B FF 96"},
        {5, 12, true, "1C 05 0B 09 00 00 FF CC"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.expected);
        const QByteArray expected = hex(c.expected);
        ASSERT_EQ(packet::checksumOf(expected.left(7)), quint8(expected.at(7)));
        chooseArea(c.area);
        if (c.saveIt)
            EXPECT_TRUE(form->SavePreset(c.area, c.preset));
        else
            presetCombo->setCurrentIndex(c.preset - 1);
        EXPECT_TRUE(nodeGot(expected));
    }
    // Choosing the area asked for its current preset.
    EXPECT_TRUE(nodeGot(hex("1C 05 00 63 00 00 FF 7D")));
}

TEST_F(PresetFormTest, TheListsCarryTheNamesAtTheirNumbersPosition) {
    execBound(ts->MainDb(),
              QStringLiteral("INSERT INTO AreaNames (Area, AreaName) VALUES (0, 'All'), (5, 'Hall'), "
                             "(255, 'Last')"));
    execBound(ts->MainDb(), QStringLiteral("INSERT INTO PresetNames (Area, Preset, PresetName) VALUES (5, 3, "
                                           "'Dim'), (5, 96, 'Off'), (6, 3, 'Other')"));
    open();
    ASSERT_EQ(areaCombo->count(), 255);
    EXPECT_EQ(areaCombo->currentIndex(), -1);
    EXPECT_EQ(areaCombo->itemText(0), QStringLiteral("1"));
    EXPECT_EQ(areaCombo->itemText(4), QStringLiteral("5 Hall"));
    EXPECT_EQ(areaCombo->itemText(254), QStringLiteral("255 Last"));
    EXPECT_EQ(areaCombo->itemData(254).toInt(), 255);
    pickArea(5);
    EXPECT_EQ(form->CurrentArea, 5);
    ASSERT_EQ(presetCombo->count(), 96);
    EXPECT_EQ(presetCombo->currentIndex(), -1);
    EXPECT_EQ(presetCombo->itemText(2), QStringLiteral("3 Dim"));
    EXPECT_EQ(presetCombo->itemText(95), QStringLiteral("96 Off"));
    EXPECT_EQ(others->item(2)->text(), QStringLiteral("3 Dim"));
    EXPECT_EQ(others->count(), 96);
}

// Digits typed into the area box choose the area of that number: "12" with
// area 13 shown is area 12, never 14 on the way nor 120 after it. The area is
// chosen, once, when the number cannot grow into another area's, when the
// typing pauses or when Enter is pressed; a digit that makes no area's number
// starts the number again. In the open list the digits move the highlight,
// and Enter picks it.
TEST_F(PresetFormTest, AnAreaTypedAsItsNumberIsChosenAsThatArea) {
    execBound(ts->MainDb(), QStringLiteral("INSERT INTO AreaNames (Area, AreaName) VALUES (12, 'Foyer'), "
                                           "(13, 'Main Stairs'), (120, 'Car Park Level 2')"));
    // Every area visited has a channel, so that none is offered a seek.
    for (const int area : {1, 12, 13, 26, 30, 120})
        execBound(ts->MainDb(),
                  QStringLiteral("INSERT INTO AreaChannels (Area, Channel, ChannelName) VALUES (?, 1, ?)"),
                  {area, QStringLiteral("Downlights")});
    open();
    form->show();
    ASSERT_TRUE(waitUntil([&] { return form->isVisible(); }));
    QList<int> chosen;
    QObject::connect(areaCombo, &QComboBox::activated, form, [&](int row) { chosen << row + 1; });
    struct Case {
        const char* what;
        QString keys;
        bool enter;
        int area;
    };
    const Case cases[] = {
        {"a number others begin with, at the pause", QStringLiteral("12"), false, 12},
        {"a number none other begins with, at once", QStringLiteral("120"), false, 120},
        {"Enter before the pause", QStringLiteral("1"), true, 1},
        {"a digit after a whole number starts again", QStringLiteral("300"), false, 30},
        {"two digits", QStringLiteral("26"), false, 26},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        pickArea(13);
        chosen.clear();
        areaCombo->setFocus();
        typeKeys(areaCombo, c.keys);
        if (c.enter)
            pressKey(areaCombo, Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return !chosen.isEmpty(); }));
        EXPECT_EQ(chosen, QList<int>{c.area});
        EXPECT_EQ(areaCombo->currentIndex(), c.area - 1);
        EXPECT_EQ(form->CurrentArea, c.area);
    }

    SCOPED_TRACE("the open list");
    pickArea(13);
    chosen.clear();
    areaCombo->showPopup();
    ASSERT_TRUE(waitUntil([&] { return areaCombo->view()->isVisible(); }));
    typeKeys(areaCombo->view(), QStringLiteral("12"));
    EXPECT_EQ(areaCombo->view()->currentIndex().row(), 11);
    EXPECT_TRUE(chosen.isEmpty());
    pressKey(areaCombo->view(), Qt::Key_Return);
    ASSERT_TRUE(waitUntil([&] { return !chosen.isEmpty(); }));
    EXPECT_EQ(chosen, QList<int>{12});
    EXPECT_EQ(form->CurrentArea, 12);
    EXPECT_TRUE(boxes.shown().isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
}

// The preset box recalls the preset it shows: digits typed into it recall
// the preset of that number alone, once, and none on the way ("12" with 13
// shown recalls neither 1 nor 14).
TEST_F(PresetFormTest, APresetTypedAsItsNumberRecallsThatPresetAlone) {
    open();
    pickArea(5);
    ASSERT_TRUE(waitUntil([&] { return form->EventsEnabled; }, 3000));
    presetCombo->setCurrentIndex(12);
    ASSERT_TRUE(waitUntil([&] { return ts->tables().GetPresetforArea(5) == 13; }));
    auto recalled = [&] { return recalledPresets(5); };
    struct Case {
        const char* keys;
        bool enter;
        int preset;
    };
    for (const Case& c :
         {Case{"12", false, 12}, Case{"7", false, 7}, Case{"4", true, 4}, Case{"96", false, 96}}) {
        SCOPED_TRACE(c.keys);
        node.clearReceived();
        presetCombo->setFocus();
        typeKeys(presetCombo, QString::fromLatin1(c.keys));
        if (c.enter)
            pressKey(presetCombo, Qt::Key_Return);
        ASSERT_TRUE(waitUntil([&] { return !recalled().isEmpty(); }, 5000));
        spinFor(QApplication::keyboardInputInterval() + 100);
        EXPECT_EQ(recalled(), QList<int>{c.preset});
        // The box shows it, as the network says once the echo is decoded.
        EXPECT_TRUE(waitUntil([&] {
            return ts->tables().GetPresetforArea(5) == c.preset &&
                   presetCombo->currentIndex() == c.preset - 1;
        }));
    }
}

// Escape takes back a number being typed: nothing is chosen or recalled, the
// box shows its entry of before, and the next digits are a new number ("1",
// Escape, "2" is 2, not 12).
TEST_F(PresetFormTest, EscapeTakesBackATypedNumberAndTheNextDigitsBeginANewOne) {
    for (const int area : {2, 5, 12})
        execBound(ts->MainDb(),
                  QStringLiteral("INSERT INTO AreaChannels (Area, Channel, ChannelName) VALUES (?, 1, ?)"),
                  {area, QStringLiteral("Downlights")});
    // The pause that ends a number is held long: only Escape and Enter end one here.
    const int pause = QApplication::keyboardInputInterval();
    QApplication::setKeyboardInputInterval(60000);
    const auto restore = qScopeGuard([pause] { QApplication::setKeyboardInputInterval(pause); });
    showAreaInPreset(5, 13);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(waitUntil([&] { return presetCombo->currentIndex() == 12; }));
    auto recalled = [&] { return recalledPresets(5); };
    QList<int> areasChosen;
    QObject::connect(areaCombo, &QComboBox::activated, form, [&](int row) { areasChosen << row + 1; });
    struct Case {
        const char* what;
        bool presetBox;
        int shownBefore; // the entry's number
        int chosenAfter; // the number "2" typed after Escape is
    };
    const Case cases[] = {
        {"the preset box, which recalls what it shows", true, 13, 2},
        {"the area box", false, 5, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        QComboBox* box = c.presetBox ? presetCombo : areaCombo;
        spinFor(200);
        node.clearReceived();
        areasChosen.clear();
        box->setFocus();
        ASSERT_TRUE(waitUntil([&] { return box->hasFocus(); }));
        typeKeys(box, QStringLiteral("1"));
        EXPECT_EQ(box->currentIndex(), 0) << "the entry typed shows";
        pressKey(box, Qt::Key_Escape);
        EXPECT_EQ(box->currentIndex(), c.shownBefore - 1);
        spinFor(300);
        EXPECT_TRUE(recalled().isEmpty());
        EXPECT_TRUE(areasChosen.isEmpty());
        EXPECT_EQ(form->CurrentArea, 5);

        typeKeys(box, QStringLiteral("2"));
        pressKey(box, Qt::Key_Return);
        EXPECT_EQ(box->currentIndex(), c.chosenAfter - 1);
        if (c.presetBox) {
            EXPECT_TRUE(waitUntil([&] { return !recalled().isEmpty(); }));
            spinFor(300);
            EXPECT_EQ(recalled(), QList<int>{c.chosenAfter});
            // Back where the next case begins.
            ASSERT_TRUE(waitUntil([&] { return ts->tables().GetPresetforArea(5) == 2; }));
        } else {
            EXPECT_EQ(areasChosen, QList<int>{c.chosenAfter});
            EXPECT_EQ(form->CurrentArea, c.chosenAfter);
        }
    }
}

// The network reports the area's preset while the operator types a preset's
// number: the report is kept, and once the typing ends the box shows it,
// unless the typing chose a preset the area is not in now, which is then
// recalled, once. The typed number is compared with what the area is in now,
// not with the entry the box showed before the typing.
TEST_F(PresetFormTest, APresetReportedWhileANumberIsTypedIsShownOrTheTypedPresetRecalled) {
    execBound(ts->MainDb(),
              QStringLiteral("INSERT INTO AreaChannels (Area, Channel, ChannelName) VALUES (12, 1, ?)"),
              {QStringLiteral("Downlights")});
    // The pause that ends a number is held long, so that the report comes in
    // the middle of the typing however slowly it travels.
    const int pause = QApplication::keyboardInputInterval();
    QApplication::setKeyboardInputInterval(60000);
    const auto restore = qScopeGuard([pause] { QApplication::setKeyboardInputInterval(pause); });
    showAreaInPreset(12, 15);
    ASSERT_FALSE(HasFatalFailure());
    auto recalled = [&] { return recalledPresets(12); };
    struct Case {
        const char* what;
        const char* before;
        int reported;
        const char* after;
        bool enter;
        QList<int> recalls;
        int shown;
    };
    const Case cases[] = {
        {"the number typed is the entry shown before, the area left it", "1", 5, "5", false, {15}, 15},
        {"the number typed is the preset reported", "5", 5, "", true, {}, 5},
        {"a number others begin with, ended by Enter", "1", 7, "", true, {1}, 1},
        {"the report comes between two digits and is the number typed", "2", 20, "0", false, {}, 20},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The area in preset 15, as the box shows.
        ASSERT_TRUE(node.send(levels::presetSelectPacket(12, 15)));
        ASSERT_TRUE(waitUntil(
            [&] { return ts->tables().GetPresetforArea(12) == 15 && presetCombo->currentIndex() == 14; },
            5000));
        spinFor(100);
        node.clearReceived();

        presetCombo->setFocus();
        typeKeys(presetCombo, QString::fromLatin1(c.before));
        const int typedRow = presetCombo->currentIndex();
        ASSERT_TRUE(node.send(levels::presetSelectPacket(12, c.reported)));
        ASSERT_TRUE(waitUntil([&] { return ts->tables().GetPresetforArea(12) == c.reported; }, 5000));
        // Nothing takes the number from under the keys meanwhile.
        spinFor(300);
        EXPECT_EQ(presetCombo->currentIndex(), typedRow);
        EXPECT_TRUE(recalled().isEmpty());
        typeKeys(presetCombo, QString::fromLatin1(c.after));
        if (c.enter)
            pressKey(presetCombo, Qt::Key_Return);
        if (!c.recalls.isEmpty()) {
            ASSERT_TRUE(waitUntil([&] { return !recalled().isEmpty(); }, 5000));
        }
        spinFor(400);
        EXPECT_EQ(recalled(), c.recalls);
        // The box shows what the area is in, as the network says.
        EXPECT_TRUE(waitUntil(
            [&] {
                return ts->tables().GetPresetforArea(12) == c.shown &&
                       presetCombo->currentIndex() == c.shown - 1;
            },
            5000))
            << "area in " << ts->tables().GetPresetforArea(12) << ", box at "
            << presetCombo->currentIndex() + 1;
    }
}

// The list opened and the entry shown picked again after the network has
// reported another preset: that entry is recalled, once.
TEST_F(PresetFormTest, TheEntryShownPickedAgainAfterAReportOfAnotherIsRecalled) {
    execBound(ts->MainDb(),
              QStringLiteral("INSERT INTO AreaChannels (Area, Channel, ChannelName) VALUES (12, 1, ?)"),
              {QStringLiteral("Downlights")});
    showAreaInPreset(12, 15);
    ASSERT_FALSE(HasFatalFailure());
    ASSERT_TRUE(node.send(levels::presetSelectPacket(12, 15)));
    ASSERT_TRUE(waitUntil(
        [&] { return ts->tables().GetPresetforArea(12) == 15 && presetCombo->currentIndex() == 14; }, 5000));
    // In the box, the box no longer follows: the area goes to preset 5 meanwhile.
    presetCombo->setFocus();
    QEvent focusIn(QEvent::FocusIn);
    QCoreApplication::sendEvent(presetCombo, &focusIn);
    ASSERT_TRUE(node.send(levels::presetSelectPacket(12, 5)));
    ASSERT_TRUE(waitUntil([&] { return ts->tables().GetPresetforArea(12) == 5; }, 5000));
    spinFor(300);
    ASSERT_EQ(presetCombo->currentIndex(), 14);
    node.clearReceived();
    emit presetCombo->activated(14);
    EXPECT_TRUE(nodeGot(levels::presetSelectPacket(12, 15)));
    spinFor(300);
    EXPECT_EQ(node.countOf(levels::presetSelectPacket(12, 15)), 1);
    EXPECT_EQ(node.countOf(levels::presetSelectPacket(12, 5)), 0);
    // A change picked with the mouse or the keys goes out once, not again for its pick.
    node.clearReceived();
    presetCombo->setCurrentIndex(7);
    emit presetCombo->activated(7);
    EXPECT_TRUE(nodeGot(levels::presetSelectPacket(12, 8)));
    spinFor(300);
    EXPECT_EQ(node.countOf(levels::presetSelectPacket(12, 8)), 1);
}

// Opened again after a jump to LightLevels, the editor shows no area and no
// area's presets, and its rows' frame asks for an area; so does a jump from
// an indicator without an area. A jump to another area shows that area with
// its own presets and rows.
TEST_F(PresetFormTest, ReopenedAfterAJumpTheEditorShowsOneAreaWithItsOwnPresets) {
    execBound(ts->MainDb(),
              QStringLiteral("INSERT INTO AreaNames (Area, AreaName) VALUES (7, 'Stage'), (8, 'Foyer')"));
    execBound(ts->MainDb(), QStringLiteral("INSERT INTO PresetNames (Area, Preset, PresetName) VALUES "
                                           "(7, 3, 'Cleaning'), (8, 4, 'Evening')"));
    execBound(ts->MainDb(),
              QStringLiteral("INSERT INTO AreaChannels (Area, Channel, ChannelName) VALUES "
                             "(7, 1, 'Stage wash'), (8, 2, 'Foyer cove'), (8, 3, 'Foyer spots')"));
    const std::unique_ptr<PlanView> plan = wirePlanView(ts.station(), *services);
    open();
    auto presetTexts = [&] {
        QStringList texts;
        for (int i = 0; i < presetCombo->count(); ++i)
            texts << presetCombo->itemText(i);
        return texts;
    };
    auto showsNoArea = [&] {
        EXPECT_EQ(areaCombo->currentIndex(), -1);
        EXPECT_EQ(form->CurrentArea, 0);
        EXPECT_EQ(presetCombo->currentIndex(), -1);
        EXPECT_TRUE(presetTexts().isEmpty()) << presetTexts().join(QLatin1Char('|')).toStdString();
        EXPECT_EQ(others->count(), 0);
        EXPECT_TRUE(waitUntil([&] { return form->rowChannels().isEmpty(); }));
        // The prompt in the frame, not the rows' headings over nothing.
        auto* prompt = form->findChild<QLabel*>(QStringLiteral("Label8"));
        ASSERT_NE(prompt, nullptr);
        EXPECT_EQ(prompt->text(), QStringLiteral("you need to select an Area"));
        EXPECT_TRUE(prompt->isVisible());
        EXPECT_FALSE(form->findChild<QWidget*>(QStringLiteral("ControlsPicture"))->isVisible());
    };

    plan->hooks.showPresetForm(7, nullptr);
    ASSERT_TRUE(form->isVisible());
    EXPECT_TRUE(form->findChild<QWidget*>(QStringLiteral("ControlsPicture"))->isVisible());
    EXPECT_EQ(areaCombo->currentIndex(), 6);
    EXPECT_EQ(presetCombo->itemText(2), QStringLiteral("3 Cleaning"));
    EXPECT_TRUE(waitUntil([&] { return form->rowChannels() == QList<int>{1}; }));

    {
        SCOPED_TRACE("closed and opened again");
        form->close();
        form->show();
        showsNoArea();
    }
    plan->hooks.showPresetForm(7, nullptr);
    EXPECT_TRUE(waitUntil([&] { return form->rowChannels() == QList<int>{1}; }));
    {
        SCOPED_TRACE("a jump from an indicator without an area");
        plan->hooks.showPresetForm(0, nullptr);
        showsNoArea();
    }
    {
        SCOPED_TRACE("a jump to another area");
        plan->hooks.showPresetForm(7, nullptr);
        plan->hooks.showPresetForm(8, nullptr);
        EXPECT_EQ(areaCombo->currentIndex(), 7);
        EXPECT_EQ(form->CurrentArea, 8);
        const QStringList texts = presetTexts();
        ASSERT_EQ(texts.size(), 96);
        EXPECT_EQ(texts.at(3), QStringLiteral("4 Evening"));
        EXPECT_EQ(texts.filter(QStringLiteral("Cleaning")), QStringList());
        EXPECT_EQ(others->item(3)->text(), QStringLiteral("4 Evening"));
        EXPECT_TRUE(waitUntil([&] { return form->rowChannels() == (QList<int>{2, 3}); }));
    }
    form->close();
}

TEST_F(PresetFormTest, NothingIsSentBeforeTheFirstPresetCheckAndTheFollowTimerSendsNothingBack) {
    open();
    EXPECT_FALSE(form->EventsEnabled);
    // The node reports area 5 in preset 7 (recalled elsewhere).
    ASSERT_TRUE(node.send(levels::presetSelectPacket(5, 7)));
    ASSERT_TRUE(waitUntil([&] { return ts->tables().GetPresetforArea(5) == 7; }));
    node.clearReceived();

    QElapsedTimer clock;
    clock.start();
    pickArea(5);
    presetCombo->setCurrentIndex(2);
    // The area's preset shows once its rows are loaded (which starts the
    // following) or at the latest by the real 600 ms check, sending nothing.
    ASSERT_TRUE(waitUntil([&] { return presetCombo->currentIndex() == 6; }, 3000));
    EXPECT_LT(clock.elapsed(), 1500);
    EXPECT_TRUE(form->EventsEnabled);
    spinFor(100);
    EXPECT_EQ(node.countOf(levels::presetSelectPacket(5, 3)), 0) << "preset 3 picked too early went out";
    EXPECT_EQ(node.countOf(levels::presetSelectPacket(5, 7)), 0);

    // Once following (after a row load), a preset recalled elsewhere shows within 200 ms.
    form->findChild<QPushButton*>(QStringLiteral("RefreshButton"))->click();
    ASSERT_TRUE(timer("checkforchangingpresettimer")->isActive());
    node.clearReceived();
    ASSERT_TRUE(node.send(levels::presetSelectPacket(5, 12)));
    // The check every 200 ms shows it at its first tick, however busy the machine.
    int ticks = 0;
    QObject::connect(timer("checkforchangingpresettimer"), &QTimer::timeout, form, [&] { ++ticks; });
    ASSERT_TRUE(waitUntil([&] { return ts->tables().GetPresetforArea(5) == 12; }));
    ticks = 0;
    ASSERT_TRUE(waitUntil([&] { return presetCombo->currentIndex() == 11; }, 5000));
    EXPECT_LE(ticks, 1);
    spinFor(100);
    EXPECT_TRUE(node.received().isEmpty()) << "the followed preset was sent back";

    // Focus on a combo box stops the following.
    presetCombo->setFocus();
    QEvent focusIn(QEvent::FocusIn);
    QCoreApplication::sendEvent(presetCombo, &focusIn);
    EXPECT_FALSE(timer("checkforchangingpresettimer")->isActive());
}

TEST_F(PresetFormTest, FollowTickSelectsTheReportedPresetQuietly) {
    open();
    chooseArea(9);
    presetCombo->setCurrentIndex(1);
    EXPECT_TRUE(nodeGot(levels::presetSelectPacket(9, 2)));
    // Its echo taken: on a slow machine the head would otherwise go out again
    // meanwhile; and decoded, so the network has told of the preset recalled
    // (until then the box keeps showing it).
    ASSERT_TRUE(waitUntil([&] { return services->net().outbox().isEmpty(); }));
    ASSERT_TRUE(waitUntil([&] { return ts->tables().GetPresetforArea(9) == 2; }));
    ts->tables().AreaPreset[9] = 4;
    node.clearReceived();
    form->checkforchangingpresettimer_Timer();
    EXPECT_EQ(presetCombo->currentIndex(), 3);
    EXPECT_TRUE(form->EventsEnabled);
    spinFor(150);
    EXPECT_TRUE(node.received().isEmpty());
    // No preset shown: the tick leaves the window alone.
    presetCombo->setCurrentIndex(-1);
    form->checkforchangingpresettimer_Timer();
    EXPECT_EQ(presetCombo->currentIndex(), -1);
}

TEST_F(PresetFormTest, SavingToMarkedPresetsSavesEachOnce200msApartEvenWhenClickedAgain) {
    open();
    chooseArea(5);
    form->findChild<QPushButton*>(QStringLiteral("SaveLevelstoAnotherPresetButton"))->click();
    auto* frame = form->findChild<QWidget*>(QStringLiteral("SavetoOtherPresetFrame"));
    EXPECT_FALSE(frame->isHidden());
    for (int preset : {3, 7, 12})
        others->item(preset - 1)->setSelected(true);
    auto* saveOthers = form->findChild<QPushButton*>(QStringLiteral("Saveotherpresetsbutton"));
    QElapsedTimer clock;
    clock.start();
    saveOthers->click();
    // The saves go out one at a time under the event loop: the first at once.
    EXPECT_TRUE(form->savingOthers());
    EXPECT_EQ(saveEntries().size(), 1);
    // A second click while the first run waits starts no second run.
    saveOthers->click();
    form->Saveotherpresetsbutton_Click();
    ASSERT_TRUE(waitUntil([&] { return !form->savingOthers(); }, 5000));
    EXPECT_GE(clock.elapsed(), 550);
    const QList<MonitorEntry> entries = saveEntries();
    ASSERT_EQ(entries.size(), 3);
    EXPECT_EQ(entries.at(0).Preset, QStringLiteral("3"));
    EXPECT_EQ(entries.at(1).Preset, QStringLiteral("7"));
    EXPECT_EQ(entries.at(2).Preset, QStringLiteral("12"));
    for (int preset : {3, 7, 12})
        EXPECT_TRUE(nodeGot(levels::savePresetPacket(5, preset))) << preset;
    EXPECT_EQ(node.countOf(levels::savePresetPacket(5, 3)), 1);
    const QByteArray all = node.received();
    EXPECT_LT(all.indexOf(levels::savePresetPacket(5, 3)), all.indexOf(levels::savePresetPacket(5, 7)));
    EXPECT_LT(all.indexOf(levels::savePresetPacket(5, 7)), all.indexOf(levels::savePresetPacket(5, 12)));
    EXPECT_TRUE(frame->isHidden());
    EXPECT_TRUE(others->selectedItems().isEmpty());
}

TEST_F(PresetFormTest, SavePresetLogsTheNumbersItIsGivenNotTheListTexts) {
    open();
    chooseArea(5);
    presetCombo->setCurrentIndex(11);
    ASSERT_TRUE(form->SavePreset(9, 4));
    const QList<MonitorEntry> entries = saveEntries();
    ASSERT_EQ(entries.size(), 1);
    EXPECT_EQ(entries.at(0).Origin, QStringLiteral("System"));
    EXPECT_EQ(entries.at(0).Area, QStringLiteral("9"));
    EXPECT_EQ(entries.at(0).Preset, QStringLiteral("4"));
    EXPECT_TRUE(nodeGot(levels::savePresetPacket(9, 4)));
    EXPECT_FALSE(form->SavePreset(0, 4));
    EXPECT_FALSE(form->SavePreset(5, 97));
    EXPECT_EQ(saveEntries().size(), 1);
}

TEST_F(PresetFormTest, SavingWithoutAnAreaOrAPresetIsRefused) {
    open();
    auto* saveOthers = form->findChild<QPushButton*>(QStringLiteral("Saveotherpresetsbutton"));
    EXPECT_FALSE(save->isEnabled());
    EXPECT_FALSE(saveOthers->isEnabled());
    form->SaveButton_Click();
    form->Saveotherpresetsbutton_Click();
    EXPECT_EQ(boxes.shown().size(), 2);
    chooseArea(5);
    presetCombo->setCurrentIndex(-1);
    EXPECT_FALSE(save->isEnabled());
    EXPECT_TRUE(saveOthers->isEnabled());
    form->SaveButton_Click();
    EXPECT_EQ(boxes.shown().size(), 3);
    EXPECT_TRUE(saveEntries().isEmpty());
    spinFor(150);
    EXPECT_EQ(node.received().indexOf(char(0x09)), -1);
    presetCombo->setCurrentIndex(0);
    EXPECT_TRUE(save->isEnabled());
}

TEST_F(PresetFormTest, PermissionsSizeAndClosing) {
    ts->config().UserCanSaveLightingPresets = 0;
    ts->config().UserCanSeekchannels = 0;
    open();
    EXPECT_TRUE(save->isHidden());
    EXPECT_TRUE(form->findChild<QPushButton*>(QStringLiteral("seekchannelsbutton"))->isHidden());
    EXPECT_TRUE(form->findChild<QPushButton*>(QStringLiteral("SaveLevelstoAnotherPresetButton"))->isHidden());
    form->show();
    const int width = form->width();
    form->resize(width + 200, 100);
    EXPECT_EQ(form->width(), width);
    // No lower than its least height: the design's, or more where the fonts
    // and the rows kept in sight need it.
    EXPECT_EQ(form->height(), form->minimumHeight());
    EXPECT_GE(form->minimumHeight(), 5650 / 15);
    EXPECT_TRUE(timer("CallRefreshbuttonTimer")->isActive());
    // Held long: on a loaded machine these would otherwise have fired
    // before they are looked at.
    timer("UnloadControlsTimer")->setInterval(3600 * 1000);
    timer("CheckPresetTimer")->setInterval(3600 * 1000);
    chooseArea(5);
    pickArea(6);
    EXPECT_TRUE(timer("CheckPresetTimer")->isActive());
    EXPECT_TRUE(timer("UnloadControlsTimer")->isActive());
    form->findChild<QPushButton*>(QStringLiteral("exitbutton"))->click();
    EXPECT_FALSE(form->isVisible());
    for (QTimer* t : form->findChildren<QTimer*>())
        EXPECT_FALSE(t->isActive()) << t->objectName().toStdString();
    // Opened again: no area chosen, the window is the same one.
    EXPECT_EQ(services->presetForm(), form);
    form->show();
    EXPECT_EQ(areaCombo->currentIndex(), -1);
    form->close();
}

TEST(LevelPacketsTest, LevelBytesPercentagesLampAndRequestWindow) {
    const struct {
        int byte;
        int percent;
    } reports[] = {{1, 100}, {2, 99}, {128, 50}, {254, 0}, {255, 0}, {0, 100}};
    for (const auto& r : reports)
        EXPECT_EQ(levels::percentFromLevelByte(r.byte), r.percent) << r.byte;
    EXPECT_EQ(levels::lampIntensity(0), 0);
    EXPECT_EQ(levels::lampIntensity(1), 0x65);
    EXPECT_EQ(levels::lampIntensity(50), 0xB1);
    EXPECT_EQ(levels::lampIntensity(100), 0xFF);
    // A viewport of 3015 twips at the top asks for channels 1 to 11.
    const levels::RequestWindow top = levels::requestWindow(3015, 0);
    EXPECT_EQ(top.first, 1);
    EXPECT_EQ(top.rowsPerPage, 10);
    EXPECT_TRUE(top.contains(11));
    EXPECT_FALSE(top.contains(12));
    // Scrolled by 20 rows (7200 twips): the window has moved down.
    const levels::RequestWindow scrolled = levels::requestWindow(3015, 7200);
    EXPECT_GT(scrolled.first, 15);
    EXPECT_TRUE(scrolled.contains(25));
}

// The editor showing area 5 with rows for `channels`.
class ChannelRowsTest : public PresetFormTest {
protected:
    void showArea5(const QList<int>& channels) {
        for (int ch : channels)
            execBound(
                ts->MainDb(),
                QStringLiteral("INSERT INTO AreaChannels (Area, Channel, ChannelName) VALUES (5, ?, ?)"),
                {ch, QStringLiteral("Ch %1").arg(ch)});
        open();
        form->show();
        chooseArea(5);
        // The old rows go and the area's own load at once, a slice at a time.
        form->UnloadControlsTimer_Timer();
        ASSERT_TRUE(waitUntil([&] { return !form->loadingRows(); }, 10000));
        // Showing the window sizes it, and a resize asks the rows in view again half a
        // second later: on a slow machine that second ask would fall among the reports.
        // (Without rows there is nothing to ask, and a seek's own steps must not run yet.)
        auto* refresh = form->findChild<QTimer*>(QStringLiteral("CallRefreshbuttonTimer"));
        ASSERT_NE(refresh, nullptr);
        if (!channels.isEmpty()) {
            ASSERT_TRUE(waitUntil([&] { return !refresh->isActive(); }));
        }
    }
    ChannelRow* row(int ch) { return form->channelRow(ch); }
    // The rows an operator sees: shown, with a height, whole inside the rows' viewport.
    QList<int> rowsInSight() {
        QList<int> out;
        auto* rowsArea = form->findChild<QScrollArea*>(QStringLiteral("Picture1"));
        QWidget* viewport = rowsArea->viewport();
        for (int ch : form->rowChannels()) {
            ChannelRow* r = row(ch);
            if (!r || !r->isVisible() || r->height() <= 0 || !viewport->isAncestorOf(r))
                continue;
            if (viewport->rect().contains(QRect(r->mapTo(viewport, QPoint(0, 0)), r->size())))
                out << ch;
        }
        return out;
    }
    bool shows(const QList<int>& channels) {
        return waitUntil([&] { return rowsInSight() == channels; }, 3000);
    }
    QByteArray report(int ch, int byte) {
        return packet::make(0x1C, 5, quint8(ch - 1), 0x60, quint8(byte), 0, 0xFF);
    }
    QByteArray setLevel(int ch, int byte) {
        return packet::make(0x1C, 5, quint8(ch - 1), 0x71, quint8(byte), 0, 0xFF);
    }
};

TEST_F(ChannelRowsTest, RowsInChannelOrderAskForTheirLevels) {
    showArea5({5, 1, 2});
    EXPECT_EQ(form->rowChannels(), (QList<int>{1, 2, 5}));
    EXPECT_TRUE(row(5)->y() > row(2)->y() && row(2)->y() > row(1)->y());
    EXPECT_EQ(row(5)->findChild<QLabel*>(QStringLiteral("ChannelNumberLabel"))->text(), QStringLiteral("5"));
    EXPECT_EQ(row(5)->name(), QStringLiteral("Ch 5"));
    for (int ch : {1, 2, 5}) {
        EXPECT_TRUE(row(ch)->asked()) << ch;
        EXPECT_TRUE(nodeGot(levels::channelRequestPacket(5, ch))) << ch;
    }
    // A second load adds nothing and asks again.
    ChannelRow* first = row(1);
    form->LoadChannelSliders();
    EXPECT_EQ(row(1), first);
    EXPECT_EQ(form->rowChannels().size(), 3);
    // Choosing another area removes the rows 40 ms later.
    pickArea(6);
    ASSERT_TRUE(waitUntil([&] { return form->rowChannels().isEmpty(); }, 1000));
}

// The rows of a large area come a slice at a time: the load returns with the
// first rows placed, the event loop runs between the slices (a timer, a
// report), and the preset is followed once the last row is in.
TEST_F(ChannelRowsTest, TheRowsOfALargeAreaComeInSlicesWithTheEventLoopRunningBetween) {
    QList<int> many;
    for (int ch = 1; ch <= 120; ++ch)
        many << ch;
    for (int ch : many)
        execBound(ts->MainDb(),
                  QStringLiteral("INSERT INTO AreaChannels (Area, Channel, ChannelName) VALUES (5, ?, ?)"),
                  {ch, QStringLiteral("Ch %1").arg(ch)});
    open();
    form->show();
    chooseArea(5);
    timer("CallRefreshbuttonTimer")->setInterval(3600 * 1000);
    timer("checkforchangingpresettimer")->stop();
    form->UnloadControlsTimer_Timer();
    ASSERT_TRUE(form->loadingRows());
    const qsizetype placed = form->rowChannels().size();
    EXPECT_GE(placed, 1);
    EXPECT_LT(placed, many.size());
    EXPECT_FALSE(timer("checkforchangingpresettimer")->isActive());
    bool ranBetween = false;
    QTimer::singleShot(0, form, [&] { ranBetween = form->loadingRows(); });
    ASSERT_TRUE(node.send(report(1, 128)));
    ASSERT_TRUE(waitUntil([&] { return !form->loadingRows(); }, 10000));
    EXPECT_TRUE(ranBetween);
    EXPECT_EQ(form->rowChannels(), many);
    EXPECT_TRUE(timer("checkforchangingpresettimer")->isActive());
    EXPECT_TRUE(form->findChild<QLabel*>(QStringLiteral("LoadingxofxSlidersLabel"))->isHidden());
    EXPECT_TRUE(waitUntil([&] { return row(1)->level() == 50; }, 5000));
}

TEST_F(ChannelRowsTest, OnlyTheRowsInViewAreAskedForAndScrollingAsksForTheRest) {
    QList<int> channels;
    for (int ch = 1; ch <= 60; ++ch)
        channels << ch;
    showArea5(channels);
    auto* area = form->findChild<QScrollArea*>(QStringLiteral("Picture1"));
    // The rows are placed once the loop has come round to their layout.
    ASSERT_TRUE(waitUntil([&] { return area->viewport()->height() * 2 < row(60)->y(); }))
        << "all rows in view";
    int lastAsked = 0;
    for (int ch : channels)
        lastAsked = row(ch)->asked() ? ch : lastAsked;
    ASSERT_GT(lastAsked, 1);
    ASSERT_LT(lastAsked, 40);
    EXPECT_TRUE(nodeGot(levels::channelRequestPacket(5, lastAsked)));
    spinFor(100);
    EXPECT_EQ(node.countOf(levels::channelRequestPacket(5, 60)), 0);
    EXPECT_FALSE(row(60)->asked());
    node.clearReceived();
    area->verticalScrollBar()->setValue(area->verticalScrollBar()->maximum());
    // 500 ms after the scroll the rows now in view are asked for.
    ASSERT_TRUE(nodeGot(levels::channelRequestPacket(5, 60)));
    EXPECT_EQ(node.countOf(levels::channelRequestPacket(5, 1)), 0);
}

TEST_F(ChannelRowsTest, LevelMessagesOfTheEditorReachTheNode) {
    showArea5({3});
    const struct {
        const char* what;
        std::function<void()> act;
        const char* expected;
    } cases[] = {
        {"request channel 3", [&] { form->RequestlevelofChannel(5, 3); }, "1C 05 02 61 00 00 FF 7D"},
        {"request channel 0", [&] { form->RequestlevelofChannel(5, 0); }, "1C 05 FF 61 00 00 FF 80"},
        {"slider 50", [&] { row(3)->setLevel(50); }, "1C 05 02 71 80 00 FF ED"},
        {"slider 100", [&] { row(3)->setLevel(100); }, "1C 05 02 71 01 00 FF 6C"},
        {"slider 0", [&] { row(3)->setLevel(0); }, "1C 05 02 71 FF 00 FF 6E"},
        {"typed 57",
         [&] {
             auto* box = row(3)->findChild<QLineEdit*>(QStringLiteral("LevelPercentageTextBox"));
             box->setText(QStringLiteral("57"));
             emit box->returnPressed();
         },
         "1C 05 02 71 6E 00 FF FF"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        c.act();
        EXPECT_TRUE(nodeGot(hex(c.expected)));
        // The node's echo comes back as a set-level and is shown before the next step.
        spinFor(150);
    }
    EXPECT_EQ(row(3)->level(), 57);
    EXPECT_EQ(row(3)->findChild<QLineEdit*>(QStringLiteral("LevelPercentageTextBox"))->text(),
              QStringLiteral("57"));
}

TEST_F(ChannelRowsTest, ReportsFromTheNodeMoveTheRowWithoutSendingAndNotWhileASliderIsHeld) {
    showArea5({3});
    ASSERT_TRUE(nodeGot(levels::channelRequestPacket(5, 3)));
    const struct {
        int byte;
        int percent;
    } reports[] = {{1, 100}, {2, 99}, {128, 50}, {254, 0}};
    for (const auto& r : reports) {
        SCOPED_TRACE(r.byte);
        ASSERT_TRUE(node.send(report(3, r.byte)));
        ASSERT_TRUE(waitUntil([&] { return row(3)->level() == r.percent && !row(3)->asked(); }));
        EXPECT_TRUE(row(3)->settable());
        // "Don't Care" is only for a channel without a level, never under a slider.
        EXPECT_TRUE(row(3)->findChild<QLabel*>(QStringLiteral("DontCareLabel"))->isHidden());
    }
    ASSERT_TRUE(node.send(report(3, 0)));
    ASSERT_TRUE(waitUntil([&] { return !row(3)->settable(); }));
    EXPECT_FALSE(row(3)->findChild<QLabel*>(QStringLiteral("DontCareLabel"))->isHidden());
    ASSERT_TRUE(node.send(report(3, 128)));
    ASSERT_TRUE(waitUntil([&] { return row(3)->settable() && row(3)->level() == 50; }));
    EXPECT_TRUE(row(3)->findChild<QLabel*>(QStringLiteral("DontCareLabel"))->isHidden());
    EXPECT_EQ(row(3)->lampColour(), QColor(0xB1, 0xB1, 0));
    // A set-level seen on the network moves the slider too.
    ASSERT_TRUE(node.send(setLevel(3, 1)));
    ASSERT_TRUE(waitUntil([&] { return row(3)->level() == 100; }));
    spinFor(100);
    EXPECT_EQ(node.received().indexOf(char(0x71)), -1) << "a reported level was sent back";

    // Held: reports leave the slider alone.
    auto* slider = row(3)->findChild<QSlider*>(QStringLiteral("LevelScroll"));
    emit slider->sliderPressed();
    EXPECT_TRUE(form->SliderDragging);
    ASSERT_TRUE(node.send(report(3, 254)));
    spinFor(300);
    EXPECT_EQ(row(3)->level(), 100);
    // ... and the held level goes out every 100 ms.
    EXPECT_GE(node.countOf(levels::setLevelPacket(5, 3, 100)), 2);
    emit slider->sliderReleased();
    EXPECT_FALSE(form->SliderDragging);
    spinFor(200); // the echoes of the held level come back first
    ASSERT_TRUE(node.send(report(3, 254)));
    ASSERT_TRUE(waitUntil([&] { return row(3)->level() == 0; }));
    // Reports of another area leave the rows alone.
    ASSERT_TRUE(node.send(packet::make(0x1C, 6, 2, 0x60, 1, 0, 0xFF)));
    spinFor(200);
    EXPECT_EQ(row(3)->level(), 0);
}

TEST_F(ChannelRowsTest, RenamingAChannelKeepsOneRowCleansTheNameAndKeepsTheOldRowOnFailure) {
    showArea5({3, 4});
    auto* box = row(3)->findChild<QLineEdit*>(QStringLiteral("ChannelDescTextBox"));
    EXPECT_EQ(box->maxLength(), 50);
    const struct {
        QString typed;
        QString stored;
    } cases[] = {
        {QStringLiteral(" Wall-washer #2 "), QStringLiteral("Wallwasher 2")},
        {QStringLiteral("!!"), QStringLiteral(" ")},
        {QString(), QStringLiteral(" ")},
        {QStringLiteral("Pendants"), QStringLiteral("Pendants")},
    };
    AreaNameStore store(ts->MainDb());
    for (const auto& c : cases) {
        SCOPED_TRACE(c.typed.toStdString());
        box->setText(c.typed);
        emit box->editingFinished();
        EXPECT_EQ(store.channelNames(5).value(3), c.stored);
        EXPECT_EQ(box->text(), c.stored);
    }
    QSqlQuery q(ts->MainDb());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM AreaChannels WHERE Area = 5")) && q.next());
    EXPECT_EQ(q.value(0).toInt(), 2);

    execBound(ts->MainDb(), QStringLiteral("CREATE TRIGGER refuse BEFORE UPDATE ON AreaChannels BEGIN "
                                           "SELECT RAISE(ABORT, 'refused'); END"));
    // A rename that deleted the old row before adding the new one would lose it here.
    execBound(ts->MainDb(), QStringLiteral("CREATE TRIGGER refuseNew BEFORE INSERT ON AreaChannels BEGIN "
                                           "SELECT RAISE(ABORT, 'refused'); END"));
    box->setText(QStringLiteral("Lost"));
    emit box->editingFinished();
    EXPECT_EQ(store.channelNames(5).value(3), QStringLiteral("Pendants"));
    EXPECT_EQ(box->text(), QStringLiteral("Pendants"));
    ASSERT_EQ(boxes.shown().size(), 1);
    EXPECT_TRUE(boxes.shown().at(0).text.contains(QStringLiteral("refused")));
}

const QString kSeekQuestion = QStringLiteral(
    "I don't have any previous information about how many circuits are in this area. I can scan the "
    "system for you to find how many there are if you like, it may take around 2 minutes.\r\r"
    "Would you like me to scan for available circuits?");

// Seeks with the station's timers stopped: each step's requests are taken
// from the outgoing queue as they are made.
class ChannelSeekTest : public ChannelRowsTest {
protected:
    // The channel bytes requested since the last call, in order.
    QList<int> takeRequests() {
        node.setEcho(false); // nothing leaves the queue but what is taken here
        QList<int> out;
        CommsOutbox& outbox = services->net().outbox();
        while (!outbox.isEmpty()) {
            const QByteArray head = outbox.CommsOutputbox().first();
            if (quint8(head.at(3)) == packet::kOpRequestChannelLevel && head.at(1) == 5)
                out << quint8(head.at(2));
            outbox.confirmEcho(head);
        }
        return out;
    }
    // The node sends one level message of a device (report or set); true once
    // the station has decoded it.
    bool nodeSays(const QByteArray& message) {
        const int area = quint8(message.at(1));
        const int ch = quint8(message.at(2)) + 1;
        const int level = quint8(message.at(4));
        return node.send(message) &&
               waitUntil([&] { return ts->tables().ChannelLevel(area, ch) == level; }, 5000);
    }
    // Steps are taken by hand: the window's own timer must not take one too.
    void holdSeekTimer(bool hold) { timer("requestleveltimer")->setInterval(hold ? 3600 * 1000 : 150); }
    QStringList channelRows() {
        QStringList out;
        QSqlQuery q(ts->MainDb());
        EXPECT_TRUE(q.exec(
            QStringLiteral("SELECT Channel, ChannelName FROM AreaChannels WHERE Area = 5 ORDER BY Channel")));
        while (q.next())
            out << q.value(0).toString() + QLatin1Char('|') + q.value(1).toString();
        return out;
    }
};

// Only a report that comes while the seek runs finds a channel: not a level
// heard long before, not a level set by some controller, not another area's.
TEST_F(ChannelSeekTest,
       AnAreaWithoutChannelsIsOfferedASeekThatAsksForEveryChannelTwiceAndRecordsTheOnesThatAnswer) {
    ts->timers().stopAll();
    execBound(ts->MainDb(),
              QStringLiteral("INSERT INTO AreaChannels (Area, Channel, ChannelName) VALUES (5, 9, 'Old')"));
    execBound(ts->MainDb(), QStringLiteral("DELETE FROM AreaChannels"));
    ts->tables().ChannelLevel(5, 255) = 1; // set on the network long before
    boxes.setAnswer(QMessageBox::Yes);
    showArea5({});
    ASSERT_EQ(boxes.shown().size(), 1);
    EXPECT_EQ(boxes.shown().at(0).text, kSeekQuestion);
    EXPECT_EQ(boxes.shown().at(0).icon, QMessageBox::Question);
    EXPECT_EQ(boxes.shown().at(0).buttons, QMessageBox::Yes | QMessageBox::No);
    ASSERT_TRUE(form->seeking());
    holdSeekTimer(true);
    // A resize or scroll reloads the rows: the seek running is not offered again.
    form->CallRefreshbuttonTimer_Timer();
    EXPECT_EQ(boxes.shown().size(), 1);
    EXPECT_TRUE(form->seeking());
    EXPECT_FALSE(form->findChild<QPushButton*>(QStringLiteral("StopChannelSeekbutton"))->isHidden());
    EXPECT_TRUE(form->findChild<QPushButton*>(QStringLiteral("seekchannelsbutton"))->isHidden());
    takeRequests();

    QList<int> expected;
    QList<int> requested;
    for (int step = 0; step <= 255; ++step) {
        expected << (step == 0 ? 0xFF : step - 1) << (step == 0 ? 0xFF : step - 1);
        form->requestleveltimer_Timer();
        requested += takeRequests();
        if (step == 3) {
            ASSERT_TRUE(nodeSays(report(2, 128)));
        } else if (step == 8) {
            ASSERT_TRUE(nodeSays(report(7, 0))); // "Don't Care"
            ASSERT_TRUE(nodeSays(setLevel(9, 200)));
            ASSERT_TRUE(nodeSays(packet::make(0x1C, 6, 2, 0x60, 10, 0, 0xFF)));
        }
        if (step == 100) {
            EXPECT_EQ(form->findChild<QLabel*>(QStringLiteral("ChannelSeekLabel"))->text(),
                      QStringLiteral("seeking channel 100 of 255 channels"));
            EXPECT_EQ(form->findChild<QProgressBar*>(QStringLiteral("channelseekprogress"))->value(), 100);
            EXPECT_FALSE(areaCombo->isEnabled());
            EXPECT_FALSE(save->isEnabled());
        }
    }
    // The request of channel byte FF (0) and then 00 to FE, each twice.
    // The seek's end loads the rows of what it found, and they ask for their
    // levels (bytes 1 and 6); on a loaded machine that can come within the
    // last step.
    ASSERT_GE(requested.size(), expected.size());
    QList<int> afterSeek = requested.mid(expected.size());
    for (int found : {1, 6})
        afterSeek.removeAll(found);
    EXPECT_TRUE(afterSeek.isEmpty());
    EXPECT_EQ(requested.first(expected.size()), expected);
    EXPECT_FALSE(form->seeking());
    EXPECT_EQ(channelRows(), (QStringList{QStringLiteral("2| "), QStringLiteral("7| ")}));
    EXPECT_TRUE(areaCombo->isEnabled());
    EXPECT_TRUE(form->findChild<QPushButton*>(QStringLiteral("StopChannelSeekbutton"))->isHidden());
    EXPECT_EQ(form->seekChannel(), 0);
}

// The prompt to choose an area goes once one is chosen, and a seek that
// finds no channel says so.
TEST_F(ChannelSeekTest, ASeekThatFindsNothingSaysSo) {
    ts->timers().stopAll();
    open();
    form->show();
    auto* prompt = form->findChild<QLabel*>(QStringLiteral("Label8"));
    ASSERT_NE(prompt, nullptr);
    EXPECT_FALSE(prompt->isHidden());
    boxes.setAnswer(QMessageBox::Yes);
    showArea5({});
    EXPECT_TRUE(prompt->isHidden());
    ASSERT_TRUE(form->seeking());
    holdSeekTimer(true);
    boxes.setAnswer(QMessageBox::No);
    for (int step = 0; step <= 255; ++step) {
        form->requestleveltimer_Timer();
        takeRequests();
    }
    EXPECT_FALSE(form->seeking());
    EXPECT_TRUE(channelRows().isEmpty());
    // The seek question, then the finding.
    ASSERT_EQ(boxes.shown().size(), 2) << boxes.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(boxes.shown().at(1).text, "No channel of area 5 answered the seek: no channel was found.");
    EXPECT_EQ(boxes.shown().at(1).icon, QMessageBox::Information);
    EXPECT_TRUE(prompt->isHidden());
}

TEST_F(ChannelSeekTest, FinishSeekJumpsToTheLastTwoChannelsAndTheRealTimerRunsTheSteps) {
    boxes.setAnswer(QMessageBox::Yes);
    execBound(ts->MainDb(),
              QStringLiteral("INSERT INTO AreaChannels (Area, Channel, ChannelName) VALUES (5, 4, 'Desk')"));
    showArea5({});
    ASSERT_FALSE(form->seeking()) << "an area with channels is not offered a seek";
    ts->timers().stopAll();
    takeRequests();
    form->findChild<QPushButton*>(QStringLiteral("seekchannelsbutton"))->click();
    ASSERT_TRUE(form->seeking());
    holdSeekTimer(true);
    for (int step = 0; step <= 100; ++step) {
        form->requestleveltimer_Timer();
        if (step == 5) {
            ASSERT_TRUE(nodeSays(report(4, 200)));
        }
    }
    form->findChild<QPushButton*>(QStringLiteral("StopChannelSeekbutton"))->click();
    takeRequests();
    holdSeekTimer(false);
    // The running timer takes the last two steps, 150 ms apart.
    QElapsedTimer clock;
    clock.start();
    ASSERT_TRUE(waitUntil([&] { return !form->seeking(); }, 10000));
    EXPECT_GE(clock.elapsed(), 250);
    // Once the seek ends the rows are loaded again and ask for their channel 4
    // (byte 3); on a loaded machine that can come before this look.
    QList<int> requested = takeRequests();
    requested.removeAll(3);
    EXPECT_EQ(requested, (QList<int>{253, 253, 254, 254}));
    // Found again, it keeps its name.
    EXPECT_EQ(channelRows(), QStringList{QStringLiteral("4|Desk")});
    EXPECT_EQ(boxes.shown().size(), 1) << boxes.texts().join(QLatin1Char('|')).toStdString();
}

TEST_F(ChannelSeekTest, SeekChannelsAsksFirstAndNoKeepsTheChannels) {
    showArea5({1, 2});
    boxes.clear();
    boxes.setAnswer(QMessageBox::No);
    form->findChild<QPushButton*>(QStringLiteral("seekchannelsbutton"))->click();
    ASSERT_EQ(boxes.shown().size(), 1);
    // The question says what the seek does to the channels the area has.
    const QString question = boxes.shown().at(0).text;
    EXPECT_TRUE(question.startsWith(QStringLiteral("Area 5 has 2 channels stored.")))
        << question.toStdString();
    EXPECT_TRUE(question.contains(QStringLiteral("The channels that answer keep their names")));
    EXPECT_TRUE(question.contains(QStringLiteral("the stored channels that do not answer are kept unless you "
                                                 "agree to remove them when the scan ends")));
    EXPECT_FALSE(question.contains(QStringLiteral("forgotten")));
    EXPECT_EQ(boxes.shown().at(0).owner, form);
    EXPECT_FALSE(form->seeking());
    EXPECT_EQ(channelRows(), (QStringList{QStringLiteral("1|Ch 1"), QStringLiteral("2|Ch 2")}));
    EXPECT_EQ(form->rowChannels(), (QList<int>{1, 2}));
}

TEST_F(ChannelSeekTest, ASeekRunningAtCloseRecordsNothing) {
    ts->timers().stopAll();
    boxes.setAnswer(QMessageBox::Yes);
    ts->tables().ChannelLevel(5, 3) = 10;
    showArea5({});
    ASSERT_TRUE(form->seeking());
    holdSeekTimer(true);
    for (int step = 0; step < 10; ++step)
        form->requestleveltimer_Timer();
    form->close();
    EXPECT_FALSE(form->seeking());
    EXPECT_TRUE(channelRows().isEmpty());
    form->show();
    EXPECT_TRUE(areaCombo->isEnabled());
    form->close();
}

// The channels a seek records show as rows as soon as it ends, whether or not
// the area's preset is known and levels refresh by themselves.
TEST_F(ChannelSeekTest, TheChannelsASeekFindsShowWhenItEnds) {
    ts->timers().stopAll();
    execBound(ts->MainDb(),
              QStringLiteral("INSERT INTO AreaChannels (Area, Channel, ChannelName) VALUES (5, 9, 'Old')"));
    open();
    form->show();
    // Room to spare, as an operator's window has: the seek's progress line
    // does not resize the window (which would reload the rows by itself).
    form->resize(form->width(), form->height() + 150);
    ASSERT_FALSE(form->findChild<QCheckBox*>(QStringLiteral("AutoRefreshCheck"))->isChecked());
    pickArea(5);
    ASSERT_TRUE(waitUntil([&] {
        return !timer("UnloadControlsTimer")->isActive() && !timer("CallRefreshbuttonTimer")->isActive();
    }));
    boxes.setAnswer(QMessageBox::Yes);
    form->findChild<QPushButton*>(QStringLiteral("seekchannelsbutton"))->click();
    ASSERT_TRUE(form->seeking());
    holdSeekTimer(true);
    for (int step = 0; step <= 255; ++step) {
        form->requestleveltimer_Timer();
        takeRequests();
        if (step == 8) {
            ASSERT_TRUE(nodeSays(report(2, 128)));
            ASSERT_TRUE(nodeSays(report(7, 0)));
        }
    }
    ASSERT_FALSE(form->seeking());
    EXPECT_EQ(channelRows(), (QStringList{QStringLiteral("2| "), QStringLiteral("7| ")}));
    EXPECT_TRUE(shows({2, 7}));
}

// Area 5's three named channels, two with names as long as their column.
const QString kLong1 = QStringLiteral("Conference Room West Downlights Row A North Wall 1");
const QString kLong3 = QStringLiteral("Executive Boardroom Annex Cove Lighting Perimeter3");
const QStringList kStored{QStringLiteral("1|") + kLong1, QStringLiteral("2|Stage Left"),
                          QStringLiteral("3|") + kLong3};
const QStringList kFoundTwoAndANew{QStringLiteral("1|") + kLong1, QStringLiteral("3|") + kLong3,
                                   QStringLiteral("6| ")};
const QString kKept = QStringLiteral("No channel of area 5 answered; its stored channels are kept.");
const QString kChannel2Silent =
    QStringLiteral("Channel 2 of area 5 did not answer the seek. Remove it and its name?");

// The editor showing area 5's three named channels, with a node that answers
// the level requests of some channels as their devices would. The first steps
// of a seek reach the node; the later ones are taken from the queue.
class AnsweringNodeSeekTest : public ChannelSeekTest {
protected:
    void SetUp() override {
        ChannelSeekTest::SetUp();
        ASSERT_EQ(kLong1.size(), 50);
        ASSERT_EQ(kLong3.size(), 50);
        store(5, kStored);
        node.setOnReceived([this](const QByteArray& chunk) {
            m_written += chunk;
            for (; m_written.size() >= 8; m_written.remove(0, 8)) {
                const int area = quint8(m_written.at(1));
                const int ch = quint8(m_written.at(2)) + 1;
                if (quint8(m_written.at(0)) == 0x1C &&
                    quint8(m_written.at(3)) == packet::kOpRequestChannelLevel &&
                    m_answering.value(area).contains(ch))
                    node.send(packet::make(0x1C, quint8(area), quint8(ch - 1), 0x60, 128, 0, 0xFF));
            }
        });
    }
    void TearDown() override {
        // The station's end still runs the loop: the node must not answer
        // into this fixture once it goes.
        node.setOnReceived({});
        ChannelSeekTest::TearDown();
    }
    // Rows "channel|name" of AreaChannels.
    void store(int area, const QStringList& rows) {
        for (const QString& stored : rows)
            execBound(
                ts->MainDb(),
                QStringLiteral("INSERT INTO AreaChannels (Area, Channel, ChannelName) VALUES (?, ?, ?)"),
                {area, stored.section(QLatin1Char('|'), 0, 0).toInt(), stored.section(QLatin1Char('|'), 1)});
    }
    QStringList storedRows(int area) {
        QStringList out;
        QSqlQuery q(ts->MainDb());
        EXPECT_TRUE(q.prepare(
            QStringLiteral("SELECT Channel, ChannelName FROM AreaChannels WHERE Area = ? ORDER BY Channel")));
        q.addBindValue(area);
        EXPECT_TRUE(q.exec());
        while (q.next())
            out << q.value(0).toString() + QLatin1Char('|') + q.value(1).toString();
        return out;
    }
    // The devices of `channels` of `area` answer each request for their level.
    void answer(int area, const QList<int>& channels) { m_answering.insert(area, channels); }
    void showArea5Rows() {
        chooseArea(5);
        form->UnloadControlsTimer_Timer();
        // The rows come a slice at a time.
        ASSERT_TRUE(waitUntil([&] { return !form->loadingRows(); }, 10000));
    }
    void startSeek() {
        boxes.setAnswer(QMessageBox::Yes);
        form->findChild<QPushButton*>(QStringLiteral("seekchannelsbutton"))->click();
        ASSERT_TRUE(form->seeking());
        holdSeekTimer(true);
        boxes.clear();
    }
    // Takes seek steps up to the one for `channel`; the requests of the first
    // eight channels go to the node and its answers are in before the next step.
    void stepUntil(int channel) {
        CommsOutbox& outbox = services->net().outbox();
        while (form->seeking() && form->seekChannel() <= channel) {
            const bool toTheNode = form->seekChannel() < 8;
            form->requestleveltimer_Timer();
            if (toTheNode) {
                ASSERT_TRUE(waitUntil([&] { return outbox.isEmpty(); }, 5000));
            } else {
                takeRequests();
            }
        }
    }
    void finishSeek() { form->findChild<QPushButton*>(QStringLiteral("StopChannelSeekbutton"))->click(); }
    QStringList rowsShown() {
        QStringList out;
        for (int ch : form->rowChannels())
            out << QString::number(ch) + QLatin1Char('|') + row(ch)->name();
        return out;
    }
    // Usable as before the seek: both boxes open, "Seek Channels" offered.
    void expectUsable() {
        EXPECT_FALSE(form->seeking());
        EXPECT_TRUE(areaCombo->isEnabled());
        EXPECT_TRUE(presetCombo->isEnabled());
        EXPECT_FALSE(form->findChild<QPushButton*>(QStringLiteral("seekchannelsbutton"))->isHidden());
        EXPECT_TRUE(form->findChild<QPushButton*>(QStringLiteral("StopChannelSeekbutton"))->isHidden());
        EXPECT_TRUE(form->findChild<QProgressBar*>(QStringLiteral("channelseekprogress"))->isHidden());
    }

private:
    QByteArray m_written;
    QMap<int, QList<int>> m_answering;
};

struct SeekCase {
    const char* what;
    // The channels of area 5 whose devices answer.
    QList<int> answering;
    enum class End { Full, FinishedEarly, Closed } end;
    bool refuseWrites;
    QStringList rowsAfter;
    // The starts and icons of the boxes after the seek's own question, in order.
    struct Told {
        QString start;
        QMessageBox::Icon icon = QMessageBox::Information;
    };
    QList<Told> told;
    // Channels of area 5 whose levels the station heard before the seek.
    QList<int> heardBefore = {};
};

void PrintTo(const SeekCase& c, std::ostream* out) {
    *out << c.what;
}

class SeekKeepsTest : public AnsweringNodeSeekTest, public ::testing::WithParamInterface<SeekCase> {};

// A seek forgets nothing until it has found what takes its place: a node that
// answers nothing, a seek finished early or ended by closing its window leaves
// the stored channels and names as they were, and says so; channels found
// again keep their names, new ones come nameless, and one that was asked for
// and did not answer goes only when the operator says so (here: Yes), in one
// write that a refusal undoes whole. A level heard before the seek finds
// nothing: only what answers the seek counts.
TEST_P(SeekKeepsTest, AreaChannelsChangeOnlyWhenASeekEndsWithChannelsFound) {
    const SeekCase& c = GetParam();
    using End = SeekCase::End;
    answer(5, c.answering);
    if (c.refuseWrites)
        execBound(ts->MainDb(), QStringLiteral("CREATE TRIGGER refuseNew BEFORE INSERT ON AreaChannels "
                                               "BEGIN SELECT RAISE(ABORT, 'refused'); END"));
    open();
    form->show();
    showArea5Rows();
    ASSERT_EQ(rowsShown(), kStored);
    for (int ch : c.heardBefore)
        ASSERT_TRUE(nodeSays(packet::make(0x1C, 5, quint8(ch - 1), 0x60, 128, 0, 0xFF))) << ch;
    startSeek();
    switch (c.end) {
    case End::Full:
        stepUntil(255);
        break;
    case End::FinishedEarly:
        stepUntil(100);
        finishSeek();
        stepUntil(255);
        break;
    case End::Closed:
        stepUntil(10);
        // Stored and shown alike until the seek ends.
        EXPECT_EQ(channelRows(), kStored);
        EXPECT_EQ(rowsShown(), kStored);
        form->close();
        break;
    }
    EXPECT_FALSE(form->seeking());
    EXPECT_EQ(channelRows(), c.rowsAfter);
    if (c.told.isEmpty()) {
        EXPECT_TRUE(boxes.shown().isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
    } else {
        ASSERT_TRUE(waitUntil([&] { return boxes.shown().size() >= c.told.size(); }))
            << "the seek's end says nothing";
        ASSERT_EQ(boxes.shown().size(), c.told.size()) << boxes.texts().join(QLatin1Char('|')).toStdString();
        for (qsizetype i = 0; i < c.told.size(); ++i) {
            const MessageRecorder::Shown& told = boxes.shown().at(i);
            EXPECT_TRUE(told.text.startsWith(c.told.at(i).start)) << told.text.toStdString();
            EXPECT_EQ(told.icon, c.told.at(i).icon);
            // Over the editor whose seek it was, while the editor is there.
            EXPECT_EQ(told.owner.data(), c.end == End::Closed ? nullptr : static_cast<QObject*>(form));
        }
    }
    if (c.end == End::Closed) {
        form->show();
        showArea5Rows();
    }
    // The editor shows what is stored, names whole.
    EXPECT_TRUE(waitUntil([&] { return rowsShown() == c.rowsAfter; }, 10000))
        << rowsShown().join(QLatin1Char(',')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Ends, SeekKeepsTest,
    ::testing::Values(
        SeekCase{"a node that answers nothing", {}, SeekCase::End::Full, false, kStored, {{kKept}}},
        SeekCase{"nothing answers after levels of two were heard",
                 {},
                 SeekCase::End::Full,
                 false,
                 kStored,
                 {{kKept}},
                 {1, 2}},
        SeekCase{"window closed after levels of two were heard",
                 {},
                 SeekCase::End::Closed,
                 false,
                 kStored,
                 {{kKept}},
                 {1, 2}},
        SeekCase{"a device heard before that has gone",
                 {1, 3, 6},
                 SeekCase::End::Full,
                 false,
                 kFoundTwoAndANew,
                 {{kChannel2Silent, QMessageBox::Question}},
                 {2}},
        SeekCase{
            "finished before anything answered", {}, SeekCase::End::FinishedEarly, false, kStored, {{kKept}}},
        SeekCase{
            "window closed before anything answered", {}, SeekCase::End::Closed, false, kStored, {{kKept}}},
        SeekCase{"window closed after two answered",
                 {1, 3},
                 SeekCase::End::Closed,
                 false,
                 kStored,
                 {{QStringLiteral("The seek of area 5 was ended by closing its window; its stored channels "
                                  "are kept.")}}},
        SeekCase{"two of three found and a new one",
                 {1, 3, 6},
                 SeekCase::End::Full,
                 false,
                 kFoundTwoAndANew,
                 {{kChannel2Silent, QMessageBox::Question}}},
        SeekCase{"finished once they answered",
                 {1, 3, 6},
                 SeekCase::End::FinishedEarly,
                 false,
                 kFoundTwoAndANew,
                 {{kChannel2Silent, QMessageBox::Question}}},
        SeekCase{"the write refused",
                 {1, 3, 6},
                 SeekCase::End::Full,
                 true,
                 kStored,
                 {{kChannel2Silent, QMessageBox::Question},
                  {QStringLiteral("The channels found in area 5 could not be recorded: "),
                   QMessageBox::Critical}}}),
    [](const ::testing::TestParamInfo<SeekCase>& info) {
        QString name = QString::fromLatin1(info.param.what);
        name.replace(QLatin1Char(' '), QLatin1Char('_'));
        return name.toStdString();
    });

// Area 5 has channels 1 to 6 and 200 named; the devices of 1 to 3 answer and
// the seek is finished near channel 44. Channel 200 was never asked for and
// stays; 4, 5 and 6 were asked and did not answer: one question over the
// editor, No by default, decides whether they go. Found channels keep their
// names either way.
struct SilentCase {
    QMessageBox::StandardButton answer;
    QStringList rowsAfter;
};

void PrintTo(const SilentCase& c, std::ostream* out) {
    *out << (c.answer == QMessageBox::Yes ? "Yes" : "No");
}

const QStringList kNamedSix{QStringLiteral("1|") + kLong1,          QStringLiteral("2|Stage Left"),
                            QStringLiteral("3|") + kLong3,          QStringLiteral("4|Lectern Spot"),
                            QStringLiteral("5|Aisle Floor Lights"), QStringLiteral("6|Exit Corridor")};
const QString kBalcony = QStringLiteral("200|Balcony Rail Wash");

class SilentChannelsTest : public AnsweringNodeSeekTest, public ::testing::WithParamInterface<SilentCase> {};

TEST_P(SilentChannelsTest, ChannelsAskedThatDidNotAnswerGoOnlyOnYesAndOnesNeverAskedStay) {
    const SilentCase& c = GetParam();
    store(5, kNamedSix.mid(3) + QStringList{kBalcony});
    answer(5, {1, 2, 3});
    open();
    form->show();
    showArea5Rows();
    ASSERT_EQ(rowsShown(), kNamedSix + QStringList{kBalcony});
    startSeek();
    stepUntil(44);
    finishSeek();
    boxes.setAnswer(c.answer);
    stepUntil(255);
    ASSERT_FALSE(form->seeking());
    ASSERT_EQ(boxes.shown().size(), 1) << boxes.texts().join(QLatin1Char('|')).toStdString();
    const MessageRecorder::Shown& asked = boxes.shown().constFirst();
    EXPECT_EQ(asked.text, QStringLiteral("Channels 4, 5 and 6 of area 5 did not answer the seek. Remove them "
                                         "and their names?"));
    EXPECT_EQ(asked.icon, QMessageBox::Question);
    EXPECT_EQ(asked.buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_EQ(asked.defaultButton, QMessageBox::No);
    EXPECT_EQ(asked.owner.data(), static_cast<QObject*>(form));
    EXPECT_EQ(storedRows(5), c.rowsAfter);
    expectUsable();
    EXPECT_TRUE(waitUntil([&] { return rowsShown() == c.rowsAfter; }, 10000))
        << rowsShown().join(QLatin1Char(',')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(Answers, SilentChannelsTest,
                         ::testing::Values(SilentCase{QMessageBox::No, kNamedSix + QStringList{kBalcony}},
                                           SilentCase{QMessageBox::Yes,
                                                      kNamedSix.first(3) + QStringList{kBalcony}}),
                         [](const ::testing::TestParamInfo<SilentCase>& info) {
                             return std::string(info.param.answer == QMessageBox::Yes ? "Yes" : "No");
                         });

// The question about 4, 5 and 6 is open when some of their devices answer
// at last: Yes removes only the silent ones, those that answered keep their
// names, and one notice over the editor names them, so that the Yes is not
// taken to have removed them.
struct MeanwhileCase {
    const char* what;
    QList<int> answering; // of 4, 5 and 6, while the question is open
    QStringList kept;     // the rows then
    QString said;
};

void PrintTo(const MeanwhileCase& c, std::ostream* out) {
    *out << c.what;
}

class AnsweredMeanwhileTest : public AnsweringNodeSeekTest,
                              public ::testing::WithParamInterface<MeanwhileCase> {};

TEST_P(AnsweredMeanwhileTest, AChannelThatAnswersWhileTheQuestionIsOpenStaysAndIsNamed) {
    const MeanwhileCase& c = GetParam();
    store(5, kNamedSix.mid(3) + QStringList{kBalcony});
    answer(5, {1, 2, 3});
    open();
    form->show();
    showArea5Rows();
    ASSERT_EQ(rowsShown(), kNamedSix + QStringList{kBalcony});
    startSeek();
    stepUntil(44);
    finishSeek();
    boxes.setAnswer(QMessageBox::Yes);
    bool answeredMeanwhile = false;
    MessageHandler recorder;
    recorder = setMessageHandler(
        MessageHandler([&](const QString& text, MessageBox::Icon icon, MessageBox::StandardButtons buttons,
                           const QString& title, MessageBox::StandardButton defaultButton) {
            if (text.contains(QStringLiteral("did not answer"))) {
                answeredMeanwhile = true;
                for (const int ch : c.answering)
                    answeredMeanwhile = answeredMeanwhile &&
                                        nodeSays(packet::make(0x1C, 5, quint8(ch - 1), 0x60, 128, 0, 0xFF));
            }
            return recorder(text, icon, buttons, title, defaultButton);
        }));
    const auto restore = qScopeGuard([&] { setMessageHandler(recorder); });
    stepUntil(255);
    ASSERT_FALSE(form->seeking());
    ASSERT_TRUE(answeredMeanwhile);
    ASSERT_EQ(boxes.shown().size(), 2) << boxes.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(boxes.shown().constFirst().text,
              QStringLiteral("Channels 4, 5 and 6 of area 5 did not answer the seek. Remove them and their "
                             "names?"));
    const MessageRecorder::Shown& told = boxes.shown().at(1);
    EXPECT_EQ(told.text, c.said);
    EXPECT_EQ(told.icon, QMessageBox::Information);
    EXPECT_EQ(told.owner.data(), static_cast<QObject*>(form));
    EXPECT_FALSE(told.waits);
    EXPECT_EQ(storedRows(5), c.kept);
    expectUsable();
    EXPECT_TRUE(waitUntil([&] { return rowsShown() == c.kept; }, 10000))
        << rowsShown().join(QLatin1Char(',')).toStdString();
}

INSTANTIATE_TEST_SUITE_P(
    Answers, AnsweredMeanwhileTest,
    ::testing::Values(
        MeanwhileCase{"one",
                      {4},
                      kNamedSix.first(4) + QStringList{kBalcony},
                      QStringLiteral("Channel 4 of area 5 answered while the question was open: it and its "
                                     "name are kept.")},
        MeanwhileCase{"two",
                      {4, 5},
                      kNamedSix.first(5) + QStringList{kBalcony},
                      QStringLiteral("Channels 4 and 5 of area 5 answered while the question was open: they "
                                     "and their names are kept.")}),
    [](const ::testing::TestParamInfo<MeanwhileCase>& info) { return std::string(info.param.what); });

// Area 7's thirty named channels, whose devices answer channels 1 to 3.
QStringList area7Rows() {
    QStringList out;
    for (int ch = 1; ch <= 30; ++ch)
        out << QStringLiteral("%1|Gallery Track Light %1").arg(ch);
    return out;
}

// "Jump to LightLevels" on an indicator of another area while area 5 is
// sought: the editor comes to the front and says the seek runs; the seek goes
// on with area 5, and both areas keep their rows and names. Once it has
// ended, the jump shows area 7.
TEST_F(AnsweringNodeSeekTest, AJumpToLightLevelsDuringASeekLeavesBothAreasAsTheyWere) {
    store(7, area7Rows());
    answer(5, {1, 2, 3});
    answer(7, {1, 2, 3});
    const std::unique_ptr<PlanView> plan = wirePlanView(ts.station(), *services);
    open();
    form->show();
    showArea5Rows();
    startSeek();
    stepUntil(2);
    plan->hooks.showPresetForm(7, nullptr);
    ASSERT_EQ(boxes.shown().size(), 1);
    const MessageRecorder::Shown& told = boxes.shown().constFirst();
    EXPECT_EQ(told.text, QStringLiteral("A channel seek of area 5 is running. Finish it before you choose "
                                        "another area."));
    EXPECT_EQ(told.owner.data(), static_cast<QObject*>(form));
    EXPECT_FALSE(told.waits);
    EXPECT_TRUE(form->isVisible());
    EXPECT_EQ(areaCombo->currentIndex(), 4);
    EXPECT_EQ(form->CurrentArea, 5);
    EXPECT_EQ(form->seekArea(), 5);
    stepUntil(255);

    EXPECT_EQ(storedRows(5), kStored);
    EXPECT_EQ(storedRows(7), area7Rows());
    EXPECT_EQ(boxes.shown().size(), 1) << boxes.texts().join(QLatin1Char('|')).toStdString();
    expectUsable();
    EXPECT_EQ(areaCombo->currentIndex(), 4);
    EXPECT_TRUE(waitUntil([&] { return rowsShown() == kStored; }, 10000));

    plan->hooks.showPresetForm(7, nullptr);
    EXPECT_EQ(areaCombo->currentIndex(), 6);
    EXPECT_EQ(form->CurrentArea, 7);
    EXPECT_EQ(boxes.shown().size(), 1);
    EXPECT_TRUE(waitUntil([&] { return rowsShown() == area7Rows(); }, 10000));
}

// An indicator without an area, or a caller that empties the area box,
// during a seek: the seek goes on with its own area and, once ended, leaves
// the boxes usable and its area chosen.
TEST_F(AnsweringNodeSeekTest, AnAreaBoxEmptiedDuringASeekLeavesTheEditorUsableAtItsEnd) {
    answer(5, {1, 2, 3});
    const std::unique_ptr<PlanView> plan = wirePlanView(ts.station(), *services);
    open();
    form->show();
    showArea5Rows();
    startSeek();
    stepUntil(3);
    plan->hooks.showPresetForm(0, nullptr);
    EXPECT_EQ(boxes.shown().size(), 1);
    EXPECT_EQ(areaCombo->currentIndex(), 4);
    areaCombo->setCurrentIndex(-1);
    stepUntil(20);
    ASSERT_TRUE(form->seeking());
    EXPECT_EQ(form->seekChannel(), 21);
    EXPECT_FALSE(areaCombo->isEnabled());
    finishSeek();
    stepUntil(255);
    expectUsable();
    EXPECT_EQ(areaCombo->currentIndex(), 4);
    EXPECT_EQ(storedRows(5), kStored);
    EXPECT_TRUE(waitUntil([&] { return rowsShown() == kStored; }, 10000));
}

TEST_F(ChannelRowsTest, NamesGivenInTheNamingWindowShowInTheEditorAndOnTheMonitorWhileTheNodeIsDriven) {
    // Name area 5 and its preset 3 as an operator would.
    AreaNameForm* naming = services->areaNameForm();
    auto* areaGrid = naming->findChild<QTableWidget*>(QStringLiteral("AreasFlexGrid"));
    auto* presetGrid = naming->findChild<QTableWidget*>(QStringLiteral("PresetsFlexGrid"));
    QString typed;
    naming->runInput = [&typed](InputForm& input) {
        input.setText(typed);
        input.SaveButton_Click();
    };
    areaGrid->setCurrentCell(5, 0);
    emit areaGrid->cellClicked(5, 0);
    typed = QStringLiteral("Hall");
    emit areaGrid->cellDoubleClicked(5, 0);
    presetGrid->setCurrentCell(2, 0);
    typed = QStringLiteral("Dim");
    emit presetGrid->cellDoubleClicked(2, 0);
    naming->findChild<QPushButton*>(QStringLiteral("exitbutton"))->click();
    EXPECT_EQ(ts->tables().AreaNamesArray[5], QStringLiteral("Hall"));

    // Area 5 was in preset 2 when the editor opened.
    ASSERT_TRUE(node.send(levels::presetSelectPacket(5, 2)));
    ASSERT_TRUE(waitUntil([&] { return ts->tables().GetPresetforArea(5) == 2; }));
    showArea5({3});
    EXPECT_EQ(presetCombo->currentIndex(), 1);
    EXPECT_EQ(areaCombo->itemText(4), QStringLiteral("5 Hall"));
    EXPECT_EQ(presetCombo->itemText(2), QStringLiteral("3 Dim"));
    form->findChild<QPushButton*>(QStringLiteral("RefreshButton"))->click();
    // The node reports area 5 in preset 3: the editor follows and the monitor names it.
    ASSERT_TRUE(node.send(levels::presetSelectPacket(5, 3)));
    ASSERT_TRUE(waitUntil([&] { return presetCombo->currentIndex() == 2; }));
    bool named = false;
    for (const MonitorEntry& e : ts->monitor().entries())
        named = named ||
                (e.Comments.contains(QStringLiteral("Hall")) && e.Comments.contains(QStringLiteral("Dim")));
    EXPECT_TRUE(named);
    row(3)->setLevel(50);
    EXPECT_TRUE(nodeGot(hex("1C 05 02 71 80 00 FF ED")));
    save->click();
    EXPECT_TRUE(nodeGot(levels::savePresetPacket(5, 3)));
}

// The editor as an operator meets it: shown, with the real timers, the area's
// preset not reported and "Auto Refresh Levels" off. Whatever way an area
// comes to be chosen, its channels show as rows an operator can see.
class ChannelsInSightTest : public ChannelRowsTest {
protected:
    void addChannels(int area, const QList<int>& channels) {
        for (int ch : channels)
            execBound(
                ts->MainDb(),
                QStringLiteral("INSERT INTO AreaChannels (Area, Channel, ChannelName) VALUES (?, ?, ?)"),
                {area, ch, QStringLiteral("Ch %1").arg(ch)});
    }
    void openShown() {
        open();
        form->show();
        ASSERT_TRUE(waitUntil([&] { return form->isVisible(); }));
        ASSERT_FALSE(form->findChild<QCheckBox*>(QStringLiteral("AutoRefreshCheck"))->isChecked());
    }
};

TEST_F(ChannelsInSightTest, ChoosingAnAreaOrAPresetInTheOpenEditorShowsTheAreasRows) {
    addChannels(5, {1, 2, 5});
    addChannels(6, {3, 4});
    openShown();
    pickArea(5);
    EXPECT_TRUE(shows({1, 2, 5}));
    pickArea(6);
    EXPECT_TRUE(shows({3, 4}));
    // A preset chosen in the window keeps them.
    presetCombo->setCurrentIndex(2);
    spinFor(700);
    EXPECT_EQ(rowsInSight(), (QList<int>{3, 4}));
    EXPECT_TRUE(boxes.shown().isEmpty());

    // Opened again and given an area, as the plan view opens it.
    form->close();
    form->show();
    areaCombo->setCurrentIndex(4);
    form->AreaCombo_Click();
    EXPECT_TRUE(shows({1, 2, 5}));
}

// On a busy station the 40 ms before the old rows go can pass before the
// loop comes back to them: the area's own load follows all the same. An
// interval of 0 makes every choice such a moment; the reload after a resize,
// which would hide a missing load, is held.
TEST_F(ChannelsInSightTest, OldRowsThatGoWhileThePresetIsAskedForStillBringTheAreasRows) {
    addChannels(5, {1, 2, 5});
    addChannels(6, {3, 4});
    openShown();
    timer("UnloadControlsTimer")->setInterval(0);
    timer("CallRefreshbuttonTimer")->setInterval(3600 * 1000);
    pickArea(5);
    EXPECT_TRUE(shows({1, 2, 5}));
    pickArea(6);
    EXPECT_TRUE(shows({3, 4}));
}

// Another area chosen while the rows of the first still load: the load of the
// first stops, and only the rows of the area now chosen show.
TEST_F(ChannelsInSightTest, AnAreaChosenWhileRowsLoadShowsOnlyItsOwnRows) {
    QList<int> many;
    for (int ch = 1; ch <= 40; ++ch)
        many << ch;
    addChannels(5, many);
    addChannels(6, {50, 51});
    openShown();
    int added = 0;
    // Each new child of the rows' widget is a row (being built: it is not a ChannelRow yet).
    ChildAddedHook hook([&](QObject* child) {
        if (child->isWidgetType() && ++added == 3)
            pickArea(6);
    });
    form->findChild<QWidget*>(QStringLiteral("ControlsPicture"))->installEventFilter(&hook);
    pickArea(5);
    EXPECT_TRUE(shows({50, 51}));
    spinFor(300);
    EXPECT_EQ(form->rowChannels(), (QList<int>{50, 51}));
}

// Saving, into the preset shown or into others, leaves the rows in sight:
// the list of other presets takes its room from the screen, not from the rows.
TEST_F(ChannelsInSightTest, SavingKeepsTheRowsInSight) {
    addChannels(5, {1, 2, 3, 4});
    openShown();
    chooseArea(5);
    presetCombo->setCurrentIndex(0);
    ASSERT_TRUE(shows({1, 2, 3, 4}));
    // No load running (its progress line takes room from the rows).
    ASSERT_TRUE(waitUntil([&] {
        return !timer("CallRefreshbuttonTimer")->isActive() &&
               form->findChild<QLabel*>(QStringLiteral("LoadingxofxSlidersLabel"))->isHidden();
    }));
    spinFor(50);
    auto* rowsArea = form->findChild<QScrollArea*>(QStringLiteral("Picture1"));
    const int viewport = rowsArea->viewport()->height();
    const int height = form->height();
    save->click();
    EXPECT_TRUE(nodeGot(levels::savePresetPacket(5, 1)));
    EXPECT_EQ(rowsInSight(), (QList<int>{1, 2, 3, 4}));

    form->findChild<QPushButton*>(QStringLiteral("SaveLevelstoAnotherPresetButton"))->click();
    auto* frame = form->findChild<QWidget*>(QStringLiteral("SavetoOtherPresetFrame"));
    ASSERT_TRUE(waitUntil([&] { return frame->isVisible() && frame->height() > 0; }));
    spinFor(100);
    // The window grew as far as the screen lets it; the rows kept their room or
    // enough of it for several rows.
    EXPECT_GT(form->height(), height);
    EXPECT_LE(form->frameGeometry().bottom(), form->screen()->availableGeometry().bottom());
    EXPECT_EQ(rowsInSight(), (QList<int>{1, 2, 3, 4}));
    EXPECT_GE(others->viewport()->height(), others->sizeHintForRow(0) * 4) << "the list of presets shows";
    others->item(6)->setSelected(true);
    form->findChild<QPushButton*>(QStringLiteral("Saveotherpresetsbutton"))->click();
    EXPECT_TRUE(nodeGot(levels::savePresetPacket(5, 7)));
    ASSERT_TRUE(waitUntil([&] { return frame->isHidden(); }));
    spinFor(100);
    EXPECT_EQ(form->height(), height);
    EXPECT_EQ(rowsArea->viewport()->height(), viewport);
    EXPECT_EQ(rowsInSight(), (QList<int>{1, 2, 3, 4}));
}

// A channel's name longer than its box shows its beginning ending in "…",
// and whole on hover, as typed; in the box the operator reads it scrolled as
// typed, without the mark, and left, the box shows the beginning again. A
// name that fits its box shows whole, with no mark and no tip, also one
// longer than a row's box is before the row has its place.
TEST_F(ChannelsInSightTest, AChannelNameLongerThanItsBoxEndsInAnEllipsisAndShowsWholeOnHover) {
    const QString longName = QStringLiteral("Downlights North Wall Rows One by Conference Table");
    ASSERT_EQ(longName.size(), namewidth::kChannelName);
    const QString shortName = QStringLiteral("<b>Stage</b>");
    const QString fittingName = QStringLiteral("Reception Desk Downlights");
    execBound(
        ts->MainDb(),
        QStringLiteral(
            "INSERT INTO AreaChannels (Area, Channel, ChannelName) VALUES (5, 1, ?), (5, 2, ?), (5, 3, ?)"),
        {longName, shortName, fittingName});
    openShown();
    form->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return form->isActiveWindow(); }));
    pickArea(5);
    ASSERT_TRUE(shows({1, 2, 3}));
    auto* cut = row(1)->findChild<QLineEdit*>(QStringLiteral("ChannelDescTextBox"));
    auto* whole = row(2)->findChild<QLineEdit*>(QStringLiteral("ChannelDescTextBox"));
    auto* fitting = row(3)->findChild<QLineEdit*>(QStringLiteral("ChannelDescTextBox"));
    ASSERT_TRUE(cut && whole && fitting);
    for (QLineEdit* name : {whole, fitting}) {
        SCOPED_TRACE(name->text().toStdString());
        EXPECT_TRUE(textroom::showsWhole(name));
        EXPECT_FALSE(name->findChild<QLabel*>(QStringLiteral("CutMark"))->isVisible());
        EXPECT_TRUE(hoverOver(name).isEmpty());
    }
    auto* mark = cut->findChild<QLabel*>(QStringLiteral("CutMark"));
    ASSERT_NE(mark, nullptr);
    auto marked = [&] {
        const QRect at = mark->geometry();
        return mark->isVisible() && mark->text() == QString(QChar(0x2026)) && at.right() < cut->width() &&
               at.right() >= cut->width() - 10 && at.top() >= 0 && at.bottom() < cut->height();
    };

    ASSERT_FALSE(textroom::showsWhole(cut));
    EXPECT_EQ(cut->text(), longName);
    EXPECT_EQ(cut->cursorPosition(), 0);
    EXPECT_TRUE(marked());
    EXPECT_EQ(hoverOver(cut), longName);

    cut->setFocus();
    ASSERT_TRUE(waitUntil([&] { return cut->hasFocus(); }));
    cut->end(false);
    EXPECT_FALSE(mark->isVisible());
    whole->setFocus();
    ASSERT_TRUE(waitUntil([&] { return whole->hasFocus(); }));
    EXPECT_EQ(cut->cursorPosition(), 0);
    EXPECT_TRUE(marked());
}

// The name box of a row takes no more than a channel's name column holds, and
// says so when more is typed.
TEST_F(ChannelsInSightTest, AChannelsNameBoxTakesWhatItsColumnHolds) {
    addChannels(5, {1});
    openShown();
    pickArea(5);
    ASSERT_TRUE(shows({1}));
    auto* box = row(1)->findChild<QLineEdit*>(QStringLiteral("ChannelDescTextBox"));
    box->clear();
    const QString typed = QStringLiteral("Stage lighting bar ").repeated(4);
    typeKeys(box, typed);
    EXPECT_EQ(box->text(), typed.left(namewidth::kChannelName));
    EXPECT_TRUE(QToolTip::isVisible());
    EXPECT_EQ(QToolTip::text(), namebox::fullText(namewidth::kChannelName));
    QToolTip::hideText();
}

} // namespace
