#include "controls/PresetForm.h"
#include "controls/LevelPackets.h"
#include "controls/StationServices.h"
#include "core/Packet.h"
#include "core/SharedTables.h"
#include "core/Station.h"
#include "support/MessageRecorder.h"
#include "support/PtyNode.h"
#include "support/SqlExec.h"
#include "support/TempStation.h"
#include "support/WaitUntil.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QListWidget>
#include <QPushButton>
#include <QTimer>
#include <gtest/gtest.h>

namespace {

QByteArray hex(const char* text) {
    return packet::fromHexText(QString::fromLatin1(text));
}

// The editor on a station whose serial link is a pseudo-terminal PC node, the
// station's timers running so that what the window sends reaches the node and
// what the node reports is decoded.
class PresetFormTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(node.isOpen());
        ASSERT_TRUE(ts.prepareDatabases());
        services = std::make_unique<StationServices>(ts.station());
        QSerialPort& port = services->net().Comm1();
        port.setPortName(node.devicePath());
        ASSERT_TRUE(port.open(QIODevice::ReadWrite)) << port.errorString().toStdString();
        ts->timers().start();
    }
    void TearDown() override {
        services.reset();
        ts->timers().stopAll();
    }
    void open() {
        form = services->presetForm();
        areaCombo = form->findChild<QComboBox*>(QStringLiteral("AreaCombo"));
        presetCombo = form->findChild<QComboBox*>(QStringLiteral("PresetCombo"));
        others = form->findChild<QListWidget*>(QStringLiteral("OtherPresetsListbox"));
        save = form->findChild<QPushButton*>(QStringLiteral("SaveButton"));
        ASSERT_TRUE(areaCombo && presetCombo && others && save);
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

    PtyNode node;
    TempStation ts;
    MessageRecorder boxes;
    std::unique_ptr<StationServices> services;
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
    // The real timer shows the area's preset after 600 ms, sending nothing.
    ASSERT_TRUE(waitUntil([&] { return presetCombo->currentIndex() == 6; }, 3000));
    EXPECT_GE(clock.elapsed(), 550);
    EXPECT_TRUE(form->EventsEnabled);
    spinFor(100);
    EXPECT_EQ(node.countOf(levels::presetSelectPacket(5, 3)), 0) << "preset 3 picked too early went out";
    EXPECT_EQ(node.countOf(levels::presetSelectPacket(5, 7)), 0);

    // Once following (after a row load), a preset recalled elsewhere shows within 200 ms.
    form->findChild<QPushButton*>(QStringLiteral("RefreshButton"))->click();
    ASSERT_TRUE(timer("checkforchangingpresettimer")->isActive());
    node.clearReceived();
    ASSERT_TRUE(node.send(levels::presetSelectPacket(5, 12)));
    ASSERT_TRUE(waitUntil([&] { return ts->tables().GetPresetforArea(5) == 12; }));
    clock.restart();
    ASSERT_TRUE(waitUntil([&] { return presetCombo->currentIndex() == 11; }, 1000));
    EXPECT_LE(clock.elapsed(), 300);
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
    // A second click while the first run waits starts no second run.
    QTimer::singleShot(50, form, [&] { form->Saveotherpresetsbutton_Click(); });
    QElapsedTimer clock;
    clock.start();
    saveOthers->click();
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
    open();
    EXPECT_TRUE(save->isHidden());
    EXPECT_TRUE(form->findChild<QPushButton*>(QStringLiteral("SaveLevelstoAnotherPresetButton"))->isHidden());
    form->show();
    const int width = form->width();
    form->resize(width + 200, 100);
    EXPECT_EQ(form->width(), width);
    EXPECT_EQ(form->height(), 5650 / 15);
    EXPECT_TRUE(timer("CallRefreshbuttonTimer")->isActive());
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

} // namespace
