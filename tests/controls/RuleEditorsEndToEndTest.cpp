/*
 * Drives the rule editors' widgets as an operator would and checks the result at both ends of the
 * line: the packets that reach the pseudo-terminal node and the look of the panel button. The
 * fixture writes the settings and a macro to the database, then builds the services and the
 * window, wires them together and loads the form. Each test fills in an editor, saves, sends a
 * preset report for area 12 as the node, and waits for the effect. The macro's packet for preset
 * 40 differs from the reported preset 3, so its arrival shows that the macro ran.
 */
#include "app/ControlsWiring.h"
#include "controls/ButtonAssignmentForm.h"
#include "controls/ButtonPanel.h"
#include "controls/ColourDialog.h"
#include "controls/EventsForm.h"
#include "controls/Lumaroth.h"
#include "controls/StationServices.h"
#include "core/Packet.h"
#include "core/PacketBuilders.h"
#include "core/Station.h"
#include "macros/engine/MacroFixture.h"
#include "support/MessageRecorder.h"
#include "support/PtyNode.h"
#include "support/SqlExec.h"
#include "support/TempStation.h"
#include "support/WaitUntil.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <gtest/gtest.h>

namespace {

// The whole station started on a pseudo-terminal PC node: what the editors
// store must reach the decoder and the panel without a restart.
class RuleEditorsEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(node.isOpen());
        ASSERT_TRUE(ts.prepareDatabases());
        execBound(db(), QStringLiteral("UPDATE Comms SET comport = ?, useTCP = 0"), {node.devicePath()});
        execBound(db(), QStringLiteral("UPDATE Config SET buttonversion = 24"));
        scene = macrofix::addMacro(db(), QStringLiteral("Scene"));
        macrofix::addLighting(db(), scene, macrofix::presetPacket(40));
        services = std::make_unique<StationServices>(ts.station());
        window = std::make_unique<Lumaroth>(ts.station(), *services);
        wireControls(*services, *window);
        ASSERT_TRUE(window->Form_Load());
        window->setCanEditButtons(true);
    }
    // Reverse of SetUp(): the window was built on the services, so it goes first, while the
    // station they both use is still there.
    void TearDown() override {
        window.reset();
        services.reset();
        ts->timers().stopAll();
    }
    QSqlDatabase db() { return ts->MainDb(); }
    // A failed ASSERT here leaves only this helper; the calling test goes on.
    static void choose(QWidget* form, const char* name, const QString& text) {
        auto* c = form->findChild<QComboBox*>(QString::fromLatin1(name));
        ASSERT_TRUE(c) << name;
        const int i = c->findText(text);
        ASSERT_GE(i, 0) << name << " " << text.toStdString();
        c->setCurrentIndex(i);
        // Qt emits activated only for a user's choice, not for setCurrentIndex(), so it is raised
        // by hand for slots that listen to it.
        emit c->activated(i);
    }
    static void click(QWidget* form, const char* name) {
        form->findChild<QPushButton*>(QString::fromLatin1(name))->click();
    }

    // Members are destroyed in reverse order, so the node outlives the station that has its device
    // open.
    PtyNode node;
    TempStation ts;
    MessageRecorder boxes;
    std::unique_ptr<StationServices> services;
    std::unique_ptr<Lumaroth> window;
    qint64 scene = 0;
};

} // namespace

TEST_F(RuleEditorsEndToEndTest, AnEventSavedInTheEditorFiresOnTheNodesReport) {
    QPointer<EventsForm> form = services->eventsForm();
    form->show();
    // Typed rather than picked: the name need not be an entry of the list, which choose() would
    // demand.
    form->findChild<QComboBox*>(QStringLiteral("eventcombo"))->setEditText(QStringLiteral("Stage Up"));
    choose(form, "AreaCombo", QStringLiteral("12"));
    choose(form, "PresetCombo", QStringLiteral("3"));
    choose(form, "MacroCombo", QStringLiteral("Scene"));
    click(form, "OkButton");
    ASSERT_TRUE(boxes.shown().isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();

    node.clearReceived();
    node.send(*packet::BuildPresetPacket(12, 3, 1));
    ASSERT_TRUE(waitUntil([&] { return node.countOf(macrofix::presetPacket(40)) == 1; }, 8000));
}

TEST_F(RuleEditorsEndToEndTest, ARuleAddedInTheAssignmentEditorChangesItsButtonWhenTheNodeReportsThePreset) {
    // Answers the colour question with blue without a dialog. The destructor puts the previous
    // handler back even when an ASSERT ends the test early.
    struct BlueAnswer {
        ColourHandler previous =
            setColourHandler([](const QColor&, const QPoint&, QWidget*) { return QColor(0, 0, 255); });
        ~BlueAnswer() { setColourHandler(previous); }
    } blue;
    QPushButton* button = window->Command1(1);
    // The operator's right click on the panel button.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(3, 3), button->mapToGlobal(QPointF(3, 3)),
                      Qt::RightButton, Qt::RightButton, Qt::NoModifier);
    // sendEvent() delivers before it returns, so the form can be checked without waiting.
    QApplication::sendEvent(button, &press);
    QPointer<ButtonAssignmentForm> form = services->buttonAssignmentForm();
    ASSERT_TRUE(form->isVisible());
    ASSERT_EQ(form->CurrentButton, 1);

    form->findChild<QLineEdit*>(QStringLiteral("buttonlabeltextbox"))->setText(QStringLiteral("Stage"));
    form->findChild<QCheckBox*>(QStringLiteral("AdvancedCheck"))->setChecked(true);
    choose(form, "AreaCombo", QStringLiteral("12"));
    choose(form, "PresetCombo", QStringLiteral("3"));
    form->findChild<QLineEdit*>(QStringLiteral("ButtonLabel1Textbox"))->setText(QStringLiteral("Stage Lit"));
    form->ColourLabel_Click();
    choose(form, "Macro1Combo", QStringLiteral("Scene"));
    click(form, "enterbutton");
    // Cleared between the two clicks, so the preset request counted below was received after this
    // point.
    node.clearReceived();
    click(form, "SaveButton");
    ASSERT_TRUE(boxes.shown().isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(button->text(), QStringLiteral("Stage"));

    // The save listens for the rule at once: the area is asked for its preset
    // and its answer changes the button.
    ASSERT_TRUE(waitUntil([&] { return node.countOf(packet::requestPresetPacket(12)) >= 1; }));
    // The report carries the preset counted from zero: preset 3 goes out as 2.
    node.send(packet::make(0x1C, 12, 3 - 1, packet::kOpPresetReport, 0, 0, 0xFF));
    ASSERT_TRUE(waitUntil([&] { return button->text() == QLatin1String("Stage Lit"); }));
    EXPECT_EQ(button->palette().color(QPalette::Button), QColor(0, 0, 255));
    button->click();
    ASSERT_TRUE(waitUntil([&] { return node.countOf(macrofix::presetPacket(40)) == 1; }, 8000));
}
