#include "PanelFixture.h"

#include "support/EntriesWhole.h"
#include "support/ShownText.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>

// The operator's percentages and the network's level bytes meet in one helper:
// full on is byte 1, off 255, halves go to the even neighbour both ways.
TEST(FloatingPresetComboFormLevels, PercentAndLevelByteConvertBothWays) {
    struct ToByte {
        int percent, byte;
    };
    for (const ToByte c :
         {ToByte{0, 255}, {1, 252}, {10, 230}, {30, 178}, {50, 128}, {61, 99}, {70, 76}, {90, 26}, {100, 1}})
        EXPECT_EQ(packet::levelByteFromPercent(c.percent), c.byte) << c.percent;
    struct ToPercent {
        int byte, percent;
    };
    for (const ToPercent c :
         {ToPercent{0, 100}, {1, 100}, {99, 61}, {100, 61}, {128, 50}, {254, 0}, {255, 0}})
        EXPECT_EQ(packet::levelPercent(c.byte), c.percent) << c.byte;
}

class FloatingPresetComboFormTest : public PanelTest {
protected:
    // Indicator 1 of area 1 with channels 1 (a slider), 2 "Desk" (a slider),
    // 3 (switching) and 5 (a slider); indicator 2 of area 7 without channels.
    void SetUp() override {
        PanelTest::SetUp();
        one = ruledIndicator(1, 1);
        addChannel(one, 5);
        addChannel(one, 1);
        addChannel(one, 3, true);
        addChannel(one, 2);
        nameChannel(1, 2, QStringLiteral("Desk"));
        ruledIndicator(2, 7, 0.6, 0.6);
    }
    FloatingPresetComboForm* expanded() {
        FloatingPresetComboForm* p = openPanel(1);
        if (p)
            p->ChannelsButton_Click();
        return p;
    }
    static int px(int twips) { return plangeom::toPixels(twips); }
    qint64 one = 0;
};

// The panel opens collapsed; its rows follow the indicator's channels in
// channel order, and the Channels button shows and hides them.
TEST_F(FloatingPresetComboFormTest, RowsFollowTheIndicatorsChannelsAndTheButtonShowsThem) {
    FloatingPresetComboForm* p = openPanel(1);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->height(), px(1035));
    EXPECT_EQ(p->PresetCombo()->currentText(), QStringLiteral("checking..."));
    EXPECT_TRUE(p->windowFlags().testFlag(Qt::Tool));
    ASSERT_EQ(p->ChannelRowCount(), 4);
    EXPECT_TRUE(p->ChannelsButton()->isEnabled());
    EXPECT_FALSE(p->Picture1()->isVisibleTo(p));
    EXPECT_FALSE(p->RefreshButton()->isVisibleTo(p));

    struct RowCase {
        int channel;
        const char* text;
        const char* sliderTip;
        bool switching;
    };
    const RowCase rows[] = {{1, "1", "Channel 1", false},
                            {2, "2: Desk", "Channel 2: Desk", false},
                            {3, "3", "Channel 3", true},
                            {5, "5", "Channel 5", false}};
    for (int r = 1; r <= 4; ++r) {
        const RowCase& c = rows[r - 1];
        SCOPED_TRACE(r);
        EXPECT_EQ(p->rowChannel(r), c.channel);
        EXPECT_EQ(p->ChannelNameTextBox(r)->text(), QLatin1String(c.text));
        EXPECT_EQ(shownTip(p->LevelScroll(r)->toolTip()), QLatin1String(c.sliderTip));
        EXPECT_EQ(p->LevelScroll(r)->isHidden(), c.switching);
        EXPECT_EQ(p->OnButton(r)->isHidden(), !c.switching);
        EXPECT_EQ(p->OffButton(r)->isHidden(), !c.switching);
        EXPECT_EQ(p->FlashOption(r)->toolTip(), QStringLiteral("Flash this Channel"));
        EXPECT_EQ(p->PercentageLabel(r)->text(), QStringLiteral("0%"));
        EXPECT_EQ(p->LevelScroll(r)->y(), px(r * 300));
        EXPECT_EQ(p->findChild<QSlider*>(QStringLiteral("LevelScroll_%1").arg(r)), p->LevelScroll(r));
    }
    EXPECT_EQ(shownTip(p->ChannelNameTextBox(2)->toolTip()), QStringLiteral("Desk"));

    p->ChannelsButton_Click();
    EXPECT_EQ(p->height(), px(1735 + 300 * 4));
    EXPECT_EQ(p->ChannelsButton()->text(), QStringLiteral("Hide Channels"));
    EXPECT_TRUE(p->Picture1()->isVisibleTo(p));
    EXPECT_TRUE(p->RefreshButton()->isVisibleTo(p));
    EXPECT_EQ(p->Picture1()->height(), p->height());
    p->ChannelsButton_Click();
    EXPECT_EQ(p->height(), px(1035));
    EXPECT_EQ(p->ChannelsButton()->text(), QStringLiteral("Show Channels"));
    EXPECT_FALSE(p->Picture1()->isVisibleTo(p));
}

TEST_F(FloatingPresetComboFormTest, AnIndicatorWithoutChannelsStaysCollapsed) {
    FloatingPresetComboForm* p = openPanel(2);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p->ChannelRowCount(), 0);
    EXPECT_FALSE(p->ChannelsButton()->isEnabled());
    p->ChannelsButton_Click();
    EXPECT_EQ(p->height(), px(1035));
    EXPECT_FALSE(p->channelsShown());
    EXPECT_TRUE(p->LevelScroll(1)->isHidden());
}

// A preset named as long as its column holds shows whole, in the box and in
// its list; the panel widens for it and its buttons keep to its right.
TEST_F(FloatingPresetComboFormTest, TheLongestPresetNameShowsWholeBesideTheButtons) {
    const QString name = QStringLiteral("Presentation with Lectern Spotlights and Screen Up");
    ASSERT_EQ(name.size(), 50);
    data.namePreset(1, 96, name);
    FloatingPresetComboForm* p = expanded();
    ASSERT_NE(p, nullptr);
    settle();
    QComboBox* combo = p->PresetCombo();
    EXPECT_EQ(entriesNotWhole(combo), QStringList());
    // The design lets Go overlap the box by its frame, a pixel.
    EXPECT_GE(p->GoButton()->x(), combo->geometry().right());
    for (QWidget* w : {static_cast<QWidget*>(combo), static_cast<QWidget*>(p->GoButton()),
                       static_cast<QWidget*>(p->ChannelsButton()), static_cast<QWidget*>(p->RefreshButton()),
                       static_cast<QWidget*>(p->SavetoPresetButton())})
        EXPECT_TRUE(p->rect().contains(w->geometry())) << w->objectName().toStdString();
    EXPECT_EQ(p->SavetoPresetButton()->geometry().right(), p->ChannelsButton()->geometry().right());
}

// "Save to Preset" is offered only with the permission to save levels, and
// saves the selected preset of the panel's area; without a selection it does nothing.
TEST_F(FloatingPresetComboFormTest, SaveToPresetFollowsThePermissionAndTheSelection) {
    for (const int permitted : {1, 0}) {
        SCOPED_TRACE(permitted);
        ts->config().UserCanSaveLightingPresets = permitted;
        FloatingPresetComboForm* p = expanded();
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->SavetoPresetButton()->isVisibleTo(p), permitted == 1);
        form()->activateWindow();
        ASSERT_TRUE(panelGone());
    }
    ts->config().UserCanSaveLightingPresets = 1;
    FloatingPresetComboForm* p = expanded();
    ASSERT_NE(p, nullptr);
    settle();
    p->SavetoPresetButton()->click();
    p->PresetCombo()->setCurrentIndex(4);
    p->SavetoPresetButton()->click();
    const QByteArray save5 = packet::make(0x1C, 1, 4, 0x09, 0, 0, 0xFF);
    ASSERT_TRUE(waitUntil([&] { return quiet(); }));
    EXPECT_EQ(messages(), QList<QByteArray>{save5}); // nothing for the click without a selection
}

// Go recalls the selected preset; typed text selects none, and Go then sends nothing.
TEST_F(FloatingPresetComboFormTest, GoRecallsTheSelectedPresetOnly) {
    data.namePreset(1, 3, QStringLiteral("Evening"));
    FloatingPresetComboForm* p = openPanel(1);
    ASSERT_NE(p, nullptr);
    settle();
    QComboBox* combo = p->PresetCombo();
    combo->setCurrentIndex(2);
    EXPECT_EQ(combo->currentText(), QStringLiteral("3 Evening"));
    p->GoButton()->click();
    const QByteArray go3 = packet::make(0x1C, 1, 50, 0x02, 0, 0, 0xFF);
    ASSERT_TRUE(waitUntil([&] { return node.countOf(go3) >= 1; }));
    // The recall is the area's answer too: the preset check selects it and ends.
    ASSERT_TRUE(waitUntil([&] { return !p->CheckPresetTimer().isActive(); }));
    EXPECT_EQ(combo->currentIndex(), 2);

    QKeyEvent key(QEvent::KeyPress, Qt::Key_X, Qt::NoModifier, QStringLiteral("x"));
    QCoreApplication::sendEvent(combo->lineEdit(), &key);
    EXPECT_EQ(combo->currentIndex(), -1);
    EXPECT_EQ(combo->currentText(), QStringLiteral("3 Eveningx"));
    settle();
    p->GoButton()->click();
    ASSERT_TRUE(waitUntil([&] { return quiet(); }));
    EXPECT_TRUE(node.received().isEmpty()) << node.received().toHex(' ').toStdString();
}

// The preset check under its own timer: a preset known before the panel opens
// shows at the first tick; an area that never answers shows "no response"
// after eleven ticks, and a later answer changes nothing. The ticks are
// counted, not timed: a check that gave up shows no known preset, and the
// wait is only a floor, which a fast machine cannot undercut.
TEST_F(FloatingPresetComboFormTest, ThePresetCheckShowsTheAreasPresetOrGivesUp) {
    ts->tables().AreaPreset[7] = 4;
    FloatingPresetComboForm* p = openPanel(2);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(waitUntil([&] { return p->PresetCombo()->currentIndex() == 3; }, 30000));
    EXPECT_FALSE(p->CheckPresetTimer().isActive());
    EXPECT_EQ(p->presetCheckTicks(), 0);
    form()->activateWindow();
    ASSERT_TRUE(panelGone());

    QElapsedTimer clock;
    clock.start();
    p = openPanel(1);
    ASSERT_NE(p, nullptr);
    EXPECT_TRUE(waitUntil([&] { return node.countOf(askPreset(1)) >= 1; }));
    ASSERT_TRUE(waitUntil([&] { return !p->CheckPresetTimer().isActive(); }, 30000));
    const qint64 took = clock.elapsed();
    EXPECT_EQ(p->PresetCombo()->currentText(), QStringLiteral("no response"));
    EXPECT_EQ(p->PresetCombo()->currentIndex(), -1);
    EXPECT_EQ(p->presetCheckTicks(), FloatingPresetComboForm::kPresetCheckTicks + 1);
    EXPECT_GE(took, 1500); // 11 ticks of 150 ms, less what a coarse timer may run early
    ts->tables().AreaPreset[1] = 2;
    spinFor(300);
    EXPECT_EQ(p->PresetCombo()->currentIndex(), -1);
}

// An answer from the network during the check is shown (after it, the
// check has given up and shows none).
TEST_F(FloatingPresetComboFormTest, APresetReportDuringTheCheckSelectsIt) {
    FloatingPresetComboForm* p = openPanel(1);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(waitUntil([&] { return node.countOf(askPreset(1)) >= 1; }));
    node.send(packet::make(0x1C, 1, 5, 0x62, 0, 0, 0xFF)); // area 1 is in preset 6
    ASSERT_TRUE(waitUntil([&] { return p->PresetCombo()->currentIndex() == 5; }, 30000));
    EXPECT_EQ(p->PresetCombo()->currentText(), QStringLiteral("6"));
    EXPECT_FALSE(p->CheckPresetTimer().isActive());
}

// Every slider change sends its channel's level through the one percent-to-byte
// helper; On and Off send full and off and leave the hidden slider alone.
TEST_F(FloatingPresetComboFormTest, SlidersAndSwitchesSendTheirChannelsLevel) {
    FloatingPresetComboForm* p = expanded();
    ASSERT_NE(p, nullptr);
    settle();
    EXPECT_EQ(level(1, 1, 0x80).toHex(' ').toUpper(), QByteArray("1C 01 00 71 80 00 FF F3"));
    struct Case {
        int percent, byte;
    };
    const Case cases[] = {{50, 128}, {1, 252}, {10, 230}, {30, 178}, {61, 99},
                          {70, 76},  {90, 26}, {100, 1},  {0, 255}};
    QList<QByteArray> expected;
    for (const Case& c : cases) {
        p->LevelScroll(1)->setValue(c.percent);
        EXPECT_EQ(p->PercentageLabel(1)->text(), QString::number(c.percent) + QLatin1Char('%'));
        expected << level(1, 1, c.byte);
    }
    ASSERT_TRUE(waitUntil([&] { return quiet(); }));
    EXPECT_EQ(messages(), expected);

    settle();
    click(p->OnButton(3));
    EXPECT_EQ(p->PercentageLabel(3)->text(), QStringLiteral("100%"));
    click(p->OffButton(3));
    EXPECT_EQ(p->PercentageLabel(3)->text(), QStringLiteral("0%"));
    ASSERT_TRUE(waitUntil([&] { return quiet(); }));
    EXPECT_EQ(messages(), (QList<QByteArray>{level(1, 3, 0), level(1, 3, 255)}));
    EXPECT_EQ(p->LevelScroll(3)->value(), 0);
}

// The flash timer: a flashing channel goes off at the first tick and full on at
// the next; choosing another row first gives the flashing one its level back.
TEST_F(FloatingPresetComboFormTest, FlashingOneRowThenAnotherRestoresTheFirst) {
    FloatingPresetComboForm* p = expanded();
    ASSERT_NE(p, nullptr);
    p->LevelScroll(2)->setValue(40);
    p->LevelScroll(4)->setValue(20);
    settle();

    click(p->FlashOption(2));
    EXPECT_TRUE(p->FlashOption(2)->isChecked());
    EXPECT_EQ(p->flashingRow(), 2);
    ASSERT_TRUE(waitUntil([&] { return node.countOf(level(1, 2, 1)) >= 1; }, 30000));
    const qsizetype off = nth(level(1, 2, 255));
    ASSERT_GE(off, 0);
    EXPECT_LT(off, nth(level(1, 2, 1)));

    click(p->FlashOption(4));
    EXPECT_FALSE(p->FlashOption(2)->isChecked());
    EXPECT_EQ(p->LevelScroll(2)->value(), 40);
    EXPECT_EQ(p->flashingRow(), 4);
    ASSERT_TRUE(waitUntil([&] { return node.countOf(level(1, 5, 255)) >= 1; }, 30000));
    const qsizetype restored = nth(level(1, 2, packet::levelByteFromPercent(40)));
    ASSERT_GE(restored, 0);
    EXPECT_LT(restored, nth(level(1, 5, 255)));

    // A click on the flashing row's option stops it: the option goes off and its level comes back.
    click(p->FlashOption(4), Qt::RightButton);
    EXPECT_EQ(p->flashingRow(), 0);
    EXPECT_FALSE(p->FlashOption(4)->isChecked());
    EXPECT_EQ(p->LevelScroll(4)->value(), 20);
    ASSERT_TRUE(waitUntil([&] { return node.countOf(level(1, 5, packet::levelByteFromPercent(20))) >= 1; }));
}

// Another station window taking the focus closes the panel, giving a flashing
// channel its level back first; the panel's own list does not.
TEST_F(FloatingPresetComboFormTest, ClosingWhileFlashingSendsTheSavedLevel) {
    FloatingPresetComboForm* p = expanded();
    ASSERT_NE(p, nullptr);
    p->PresetCombo()->showPopup();
    spinFor(100);
    EXPECT_TRUE(plan->hasFloatingPanel());
    EXPECT_TRUE(p->isVisible());
    p->PresetCombo()->hidePopup();
    p->activateWindow();
    ASSERT_TRUE(waitUntil([&] { return p->isActiveWindow(); }));

    p->LevelScroll(1)->setValue(70);
    settle();
    click(p->FlashOption(1));
    ASSERT_TRUE(waitUntil([&] { return node.countOf(level(1, 1, 255)) >= 1; }, 30000));
    form()->activateWindow();
    ASSERT_TRUE(panelGone());
    ASSERT_TRUE(waitUntil([&] { return node.countOf(level(1, 1, 76)) >= 1; }));
    EXPECT_LT(nth(level(1, 1, 255)), nth(level(1, 1, 76)));
}

// The slider-repeat timer: while the mouse holds a slider its level goes out
// again every 200 ms, and not once it is let go. The repeats are counted at
// the timer: a loaded machine may have the outbox write one twice.
TEST_F(FloatingPresetComboFormTest, HoldingASliderRepeatsItsLevel) {
    FloatingPresetComboForm* p = expanded();
    ASSERT_NE(p, nullptr);
    QSlider* s = p->LevelScroll(1);
    s->setValue(50);
    settle();
    QStyleOptionSlider option;
    option.initFrom(s);
    option.orientation = s->orientation();
    option.minimum = s->minimum();
    option.maximum = s->maximum();
    option.sliderPosition = s->sliderPosition();
    option.sliderValue = s->value();
    option.subControls = QStyle::SC_All;
    const QPoint handle =
        s->style()->subControlRect(QStyle::CC_Slider, &option, QStyle::SC_SliderHandle, s).center();

    int repeats = 0;
    qint64 took = 0;
    QElapsedTimer clock;
    QObject::connect(&p->ScrollIntervalTimer(), &QTimer::timeout, p, [&] {
        if (++repeats == 5)
            took = clock.elapsed();
    });
    clock.start();
    mouse(s, QEvent::MouseButtonPress, handle);
    EXPECT_TRUE(p->ScrollIntervalTimer().isActive());
    ASSERT_TRUE(waitUntil([&] { return repeats >= 5; }, 30000));
    mouse(s, QEvent::MouseButtonRelease, handle);
    const int held = repeats;
    EXPECT_GE(took, 900); // five ticks of 200 ms, less what a coarse timer may run early
    EXPECT_EQ(s->value(), 50);
    EXPECT_FALSE(p->ScrollIntervalTimer().isActive());
    // Each repeat went out.
    ASSERT_TRUE(waitUntil([&] { return quiet(); }));
    EXPECT_GE(node.countOf(level(1, 1, 128)), held);
    const int sent = node.countOf(level(1, 1, 128));
    spinFor(450);
    EXPECT_EQ(repeats, held);
    EXPECT_EQ(node.countOf(level(1, 1, 128)), sent);
}

// Refresh asks for every row's level, waits 1 + 0.1 x rows seconds by its own
// clock, then shows what was reported meanwhile without sending it back. The
// station's clock stands still just before midnight: a wait taken from it
// would never end, and the test's hang guard would say so; the wait is a
// floor, which no machine can undercut. The devices answer at once, so that
// their reports are in well before the wait ends on a machine however slow.
TEST_F(FloatingPresetComboFormTest, RefreshShowsTheReportedLevelsAndSendsNothing) {
    addChannel(one, 7); // a fifth row
    ts->clock().setFixed(QDateTime(QDate(2026, 3, 1), QTime(23, 59, 59, 500)));
    FloatingPresetComboForm* p = expanded();
    ASSERT_NE(p, nullptr);
    ASSERT_EQ(p->ChannelRowCount(), 5);
    p->LevelScroll(4)->setValue(30);
    settle();
    ts->tables().ChannelLevel(1, 5) = 200; // an old report, forgotten by the refresh

    QElapsedTimer clock;
    clock.start();
    p->RefreshButton()->click();
    EXPECT_FALSE(p->RefreshButton()->isEnabled());
    EXPECT_EQ(p->RefreshButton()->text(), QStringLiteral("wait"));
    for (int r = 1; r <= 5; ++r)
        EXPECT_EQ(p->PercentageLabel(r)->text(), QStringLiteral("--")) << r;
    node.send(packet::make(0x1C, 1, 0, 0x60, 100, 0, 0xFF)); // channel 1 is at byte 100
    node.send(packet::make(0x1C, 1, 2, 0x60, 0, 0, 0xFF));   // channel 3 is full on
    ASSERT_TRUE(waitUntil([&] { return ts->tables().ChannelLevel(1, 3) == 0; }));
    // Taken in, and shown only once the wait has ended.
    EXPECT_TRUE(p->refreshing());
    EXPECT_EQ(p->PercentageLabel(1)->text(), QStringLiteral("--"));

    ASSERT_TRUE(waitUntil([&] { return p->RefreshButton()->isEnabled(); }, 60000));
    EXPECT_GE(clock.elapsed(), 1500);
    EXPECT_EQ(p->RefreshButton()->text(), QStringLiteral("Refresh"));
    EXPECT_EQ(p->PercentageLabel(1)->text(), QStringLiteral("61%"));
    EXPECT_EQ(p->LevelScroll(1)->value(), 61);
    EXPECT_EQ(p->PercentageLabel(3)->text(), QStringLiteral("100%"));
    for (int r : {2, 4, 5})
        EXPECT_EQ(p->PercentageLabel(r)->text(), QStringLiteral("--")) << r;
    EXPECT_EQ(p->LevelScroll(4)->value(), 30);
    // Every row's level was asked for, once; nothing else went out.
    ASSERT_TRUE(waitUntil([&] { return quiet(); }));
    QList<QByteArray> asked;
    for (int channel : {1, 2, 3, 5, 7})
        asked << askLevel(1, channel);
    EXPECT_EQ(messages(), asked) << node.received().toHex(' ').toStdString();
}

// The unload timer closes the panel when it fires.
TEST_F(FloatingPresetComboFormTest, TheUnloadTimerClosesThePanel) {
    FloatingPresetComboForm* p = openPanel(1);
    ASSERT_NE(p, nullptr);
    QElapsedTimer clock;
    clock.start();
    p->UnloadTimer().start();
    ASSERT_TRUE(panelGone());
    EXPECT_GE(clock.elapsed(), 1800);
}
