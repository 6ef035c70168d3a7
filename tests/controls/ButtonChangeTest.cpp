/*
 * Runs a station against a pseudo-terminal that stands in for its PC node, and checks how rules
 * repaint, relabel and reassign the panel's buttons. Each test fills the tables first and then
 * calls load, which builds the services and the main window and starts it. Reports come in either
 * as packets sent through the node or by calling ButtonChange directly, and the results are read
 * from the buttons, their menu entries and the packets the node received. The last test stands
 * alone and checks how a stored number becomes a colour.
 */
#include "controls/ButtonPanel.h"
#include "controls/Lumaroth.h"
#include "controls/StationServices.h"
#include "core/Packet.h"
#include "core/Station.h"
#include "macros/engine/MacroFixture.h"
#include "support/MessageRecorder.h"
#include "support/PtyNode.h"
#include "support/SqlExec.h"
#include "support/TempStation.h"
#include "support/WaitUntil.h"

#include <QAction>
#include <QApplication>
#include <QPalette>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// A station whose comms point at a pseudo-terminal PC node, with the main
// window built and started on demand.
class ButtonChangeTest : public ::testing::Test {
protected:
    // The databases have to exist before the settings are written, and the settings have to be in
    // place before load starts the window. The node is checked first because its device path goes
    // into the Comms row.
    void SetUp() override {
        ASSERT_TRUE(node.isOpen());
        ASSERT_TRUE(ts.prepareDatabases());
        execBound(db(), QStringLiteral("UPDATE Comms SET comport = ?, useTCP = 0"), {node.devicePath()});
        execBound(db(), QStringLiteral("UPDATE Config SET buttonversion = 24"));
        // The tests count each packet the node gets; at the slowest release
        // rate a loaded machine's late echo does not make the head go twice.
        execBound(db(), QStringLiteral("UPDATE Config SET releaserate = 300"));
    }
    // The window refers to the services, so it goes first. Stopping the timers last keeps the
    // station from firing into a test that is over.
    void TearDown() override {
        window.reset();
        services.reset();
        ts->timers().stopAll();
    }
    QSqlDatabase db() { return ts->MainDb(); }
    // Kept out of SetUp so that a test can write its rules and area states before the window reads
    // them. The result of Form_Load is passed on for the test to assert.
    bool load() {
        services = std::make_unique<StationServices>(ts.station());
        window = std::make_unique<Lumaroth>(ts.station(), *services);
        return window->Form_Load();
    }
    // A macro whose one step recalls a preset of `area`; its packet shows when it ran.
    qint64 lightingMacro(const QString& name, int area) {
        // Tests give each macro its own area, so the packet seen at the node tells which macro
        // ran.
        const qint64 id = macrofix::addMacro(db(), name);
        macrofix::addLighting(db(), id, macrofix::presetPacket(area));
        return id;
    }
    // Colours are given in stored form with red in the low byte: 0x0000FF is red and 0x00FF00 is
    // green.
    void addAreaRule(int button, int area, int preset, const QString& label, qint64 colour, qint64 macro) {
        execBound(
            db(),
            QStringLiteral("INSERT INTO ButtonMultiState (ButtonIndex, Area, Preset, ButtonLabel, Colour, "
                           "Macro_ID) VALUES (?, ?, ?, ?, ?, ?)"),
            {button, area, preset, label, colour, macro});
    }
    // Area and Preset are left out of the insert, so the custom code is the trigger this rule
    // names.
    void addCodeRule(int button, qint64 code, const QString& label, qint64 colour, qint64 macro) {
        execBound(
            db(),
            QStringLiteral("INSERT INTO ButtonMultiState (ButtonIndex, CustomCode_ID, ButtonLabel, Colour, "
                           "Macro_ID) VALUES (?, ?, ?, ?, ?)"),
            {button, code, label, colour, macro});
    }
    void addButton(int index, const QString& label, qint64 macro, bool invisible = false) {
        execBound(db(),
                  QStringLiteral("INSERT INTO Buttons (ButtonIndex, Buttonlabel, Macro_ID, Invisible) "
                                 "VALUES (?, ?, ?, ?)"),
                  {index, label, macro, invisible ? 1 : 0});
    }
    QPushButton* button(int i) { return window->Command1(i); }
    QColor colour(int i) { return button(i)->palette().color(QPalette::Button); }

    // Members are destroyed in reverse order, so the node outlives the station that talks to it,
    // even when a test stops early.
    PtyNode node;
    TempStation ts;
    MessageRecorder boxes;
    std::unique_ptr<StationServices> services;
    std::unique_ptr<Lumaroth> window;
};

// The request the node should see when the station asks for area 7. The tests count it to tell how
// often the area was asked.
const QByteArray kAskArea7 = QByteArray::fromHex("1C0700630000FF7B");

// Presets count from 1 for the operator but from 0 in the packet, so preset 3 goes out as 2.
QByteArray presetReport(int area, int preset) {
    return packet::make(0x1C, quint8(area), quint8(preset - 1), packet::kOpPresetReport, 0, 0, 0xFF);
}

} // namespace

TEST_F(ButtonChangeTest, AnUnreportedAreaIsAskedOncePerRuleAndItsAnswerChangesTheButton) {
    const qint64 base = lightingMacro(QStringLiteral("Base"), 30);
    const qint64 morning = lightingMacro(QStringLiteral("Morning"), 31);
    const qint64 evening = lightingMacro(QStringLiteral("Evening"), 32);
    addButton(1, QStringLiteral("Hall"), base);
    addAreaRule(1, 7, 1, QStringLiteral("Dawn"), 0x00FF00, morning);
    addAreaRule(1, 7, 3, QStringLiteral("Dusk"), 0x0000FF, evening);
    const QColor before = QApplication::palette().color(QPalette::Button);

    ASSERT_TRUE(load());
    // Two rules listen to area 7, hence two requests. The long limit is for a slow machine, as the
    // wait ends once the count is reached.
    ASSERT_TRUE(waitUntil([&] { return node.countOf(kAskArea7) >= 2; }, 30000));
    EXPECT_TRUE(ts->tables().MultiStateTriggers(7, 1));
    EXPECT_TRUE(ts->tables().MultiStateTriggers(7, 3));
    // No answer yet: the base assignment stands.
    EXPECT_EQ(button(1)->text(), QStringLiteral("Hall"));
    EXPECT_EQ(colour(1), before);

    // The report names preset 3, so the Dusk rule has to apply and the Dawn rule for preset 1 must
    // not.
    node.send(presetReport(7, 3));
    ASSERT_TRUE(waitUntil([&] { return button(1)->text() == QLatin1String("Dusk"); }, 30000));
    EXPECT_EQ(colour(1), QColor(255, 0, 0));
    // The menu entry has to follow the button, since both stand for the same assignment.
    EXPECT_EQ(window->panel().Minibutton(1)->text(), QStringLiteral("Dusk"));
    EXPECT_EQ(window->buttonMacro(1), QStringLiteral("Evening"));
    // Still two: the answer itself must not lead to another request.
    EXPECT_EQ(node.countOf(kAskArea7), 2);

    // The press runs the rule's macro, whose packet reaches the node.
    node.clearReceived();
    button(1)->click();
    ASSERT_TRUE(waitUntil([&] { return node.countOf(macrofix::presetPacket(32)) == 1; }, 30000));
    EXPECT_EQ(node.countOf(macrofix::presetPacket(30)), 0);

    // The base comes back with GetButtonLabels; the colour stays as the rule set it.
    window->GetButtonLabels();
    EXPECT_EQ(button(1)->text(), QStringLiteral("Hall"));
    EXPECT_EQ(window->buttonMacro(1), QStringLiteral("Base"));
    EXPECT_EQ(colour(1), QColor(255, 0, 0));
}

TEST_F(ButtonChangeTest, AReportedAreaIsNotAskedAndShowsItsRuleAtOnce) {
    // These macros have no steps, because the test reads their names and never runs them.
    const qint64 morning = macrofix::addMacro(db(), QStringLiteral("Morning"));
    const qint64 evening = macrofix::addMacro(db(), QStringLiteral("Evening"));
    addAreaRule(2, 7, 1, QStringLiteral("Dawn"), 0x00FF00, morning);
    addAreaRule(2, 7, 3, QStringLiteral("Dusk"), 0x0000FF, evening);
    // Set before load, so the area already counts as reported when the rules are read.
    ts->tables().AreaPreset[7] = 3;

    ASSERT_TRUE(load());
    EXPECT_EQ(button(2)->text(), QStringLiteral("Dusk"));
    EXPECT_EQ(window->buttonMacro(2), QStringLiteral("Evening"));
    // A missing packet cannot be waited for, so the event loop runs on for a while to give a wrong
    // request time to show up.
    spinFor(300);
    EXPECT_EQ(node.countOf(kAskArea7), 0);
}

TEST_F(ButtonChangeTest, AHeardCodeChangesEveryButtonThatListensForIt) {
    const QByteArray code = packet::make(0x1C, 0x30, 0x01, 0x20, 0x00, 0x00, 0xFF);
    const QByteArray other = packet::make(0x1C, 0x31, 0x01, 0x20, 0x00, 0x00, 0xFF);
    const qint64 codeId = macrofix::addCustomCode(db(), QStringLiteral("Scene"), code);
    const qint64 otherId = macrofix::addCustomCode(db(), QStringLiteral("Other"), other);
    const qint64 open = lightingMacro(QStringLiteral("Open"), 40);
    const qint64 close = lightingMacro(QStringLiteral("Close"), 41);
    addCodeRule(2, codeId, QStringLiteral("Open"), 0x00FF00, open);
    addCodeRule(4, codeId, QStringLiteral("Closed"), 0x8000000F, close);
    addCodeRule(5, otherId, QStringLiteral("Other"), 255, open);
    // A rule that listens for nothing never applies.
    execBound(db(),
              QStringLiteral("INSERT INTO ButtonMultiState (ButtonIndex, ButtonLabel, Colour, Macro_ID) "
                             "VALUES (6, 'Never', 255, ?)"),
              {open});

    ASSERT_TRUE(load());
    // Three rules name a code, but buttons 2 and 4 share one, which leaves two distinct codes to
    // listen for. The rule of button 6 has none and adds nothing.
    EXPECT_EQ(ts->tables().MultiStateCustomCodes.size(), 2);
    node.send(code);
    ASSERT_TRUE(waitUntil([&] { return button(4)->text() == QLatin1String("Closed"); }, 30000));
    // Both buttons have to change on the one packet, so button 2 is expected to be done once
    // button 4 is.
    EXPECT_EQ(button(2)->text(), QStringLiteral("Open"));
    EXPECT_EQ(colour(2), QColor(0, 255, 0));
    // The rule of button 4 stores a value with the high bit set, so it has to take the window's
    // own button colour and not a fixed one.
    EXPECT_EQ(colour(4), window->palette().color(QPalette::Button));
    EXPECT_EQ(button(5)->text(), QString());
    EXPECT_EQ(button(6)->text(), QString());

    node.clearReceived();
    // One assignment is started by its button and the other by its menu entry, to show that both
    // routes run the macro set by the rule.
    button(2)->click();
    window->panel().Minibutton(4)->trigger();
    ASSERT_TRUE(waitUntil(
        [&] {
            return node.countOf(macrofix::presetPacket(40)) == 1 &&
                   node.countOf(macrofix::presetPacket(41)) == 1;
        },
        30000));

    // A report with no area, preset or code must not match the rule of button 6, whose three
    // trigger columns are NULL.
    window->ButtonChange(0, 0, QString());
    EXPECT_EQ(button(6)->text(), QString());
    EXPECT_TRUE(boxes.shown().isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
}

TEST_F(ButtonChangeTest, RulesChangeHiddenButtonsButNeverForAMacroThatIsGone) {
    const qint64 base = macrofix::addMacro(db(), QStringLiteral("Base"));
    const qint64 kept = macrofix::addMacro(db(), QStringLiteral("Kept"));
    const qint64 gone = macrofix::addMacro(db(), QStringLiteral("Gone"));
    addButton(3, QStringLiteral("Secret"), base, true);
    addButton(8, QStringLiteral("Plain"), base);
    addAreaRule(3, 12, 5, QStringLiteral("Seen"), 0x00FFFF, kept);
    addAreaRule(8, 12, 5, QStringLiteral("Lost"), 255, gone);
    // Deleted after its rule was stored, so button 8 has a rule whose macro number leads nowhere.
    execBound(db(), QStringLiteral("DELETE FROM Macros WHERE Macro_ID = ?"), {gone});

    ASSERT_TRUE(load());
    // Calls the change directly, so the outcome can be checked on the next line without waiting
    // for the node.
    window->ButtonChange(12, 5, QString());
    // A rule changes the label, colour and macro of a hidden button but does not bring it into
    // view.
    EXPECT_TRUE(button(3)->isHidden());
    EXPECT_EQ(button(3)->text(), QStringLiteral("Seen"));
    // 0x00FFFF has red and green full and blue empty, which makes yellow.
    EXPECT_EQ(colour(3), QColor(255, 255, 0));
    EXPECT_EQ(window->buttonMacro(3), QStringLiteral("Kept"));
    // The rule is skipped as a whole: without its macro, button 8 does not take the new label
    // either.
    EXPECT_EQ(button(8)->text(), QStringLiteral("Plain"));
    EXPECT_EQ(window->buttonMacro(8), QStringLiteral("Base"));

    // Reports nobody listens for, and the empty code, change nothing.
    for (const auto& [area, preset, code] : {std::tuple{0, 0, QString()}, std::tuple{12, 6, QString()},
                                             std::tuple{0, 0, QStringLiteral("1C 01 68 07 00 00 42 32")}}) {
        // The buttons are compared with their state after the first report, so a call that fell
        // back to the base labels would fail here too.
        window->ButtonChange(area, preset, code);
        EXPECT_EQ(button(3)->text(), QStringLiteral("Seen"));
        EXPECT_EQ(button(8)->text(), QStringLiteral("Plain"));
    }
}

TEST(StoredColours, RedIsTheLowByteAndTheHighBitNamesASystemColour) {
    // The two palette roles get colours that match none of the plain values below, so a hit proves
    // that the palette was used.
    QPalette palette;
    palette.setColor(QPalette::Button, QColor(10, 20, 30));
    palette.setColor(QPalette::Highlight, QColor(1, 2, 3));
    struct Case {
        qint64 stored;
        QColor shown;
    };
    // In 0x80FF40 the low byte 40 is red, FF is green and 80 is blue. With three different bytes a
    // swapped order cannot pass. The negative case is 0x8000000F less 2 to the power of 32, so
    // both forms have to give the same colour.
    const Case cases[] = {
        {255, QColor(255, 0, 0)},
        {0xFF00, QColor(0, 255, 0)},
        {0xFF0000, QColor(0, 0, 255)},
        {0x80FF40, QColor(0x40, 0xFF, 0x80)},
        {0x8000000F, QColor(10, 20, 30)},
        {-2147483633, QColor(10, 20, 30)}, // the same value read as a signed long
        {0x8000000D, QColor(1, 2, 3)},
    };
    for (const Case& c : cases)
        EXPECT_EQ(colourFromStored(c.stored, palette), c.shown) << c.stored;
}
