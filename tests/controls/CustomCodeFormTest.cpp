/*
 * Drives the custom-code window and its text helpers, and checks what reaches the boxes on screen,
 * the CustomCodes table, the node and the recorded messages. The fixture takes the window from the
 * station services and finds its widgets by object name. Its pick and typeName helpers imitate the
 * two ways of naming a code, and that choice decides whether a save edits a row or adds one. Rows
 * written straight into the table need a Form_Load before they can be picked. Node traffic arrives
 * through the event loop, so tests wait with waitUntil for what must come and with spinFor for
 * what must not.
 */
#include "controls/CustomCodeForm.h"
#include "support/NodeStationFixture.h"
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
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace {

// Compared as a whole, line breaks and double blank included, so a change of wording in the window
// has to be made here too.
const QString kShortText =
    QStringLiteral("Hex message should be entered in the form:  1C 01 68 07 00 00 42\n\n"
                   "there needs to be 7 bytes given to work out a dynalite checksum");
const QString kHexOnly = QStringLiteral("you can only use 0-9 and A-F for Hex notation");

// The window on a station with a pseudo-terminal PC node.
class CustomCodeFormTest : public NodeStationTest {
protected:
    void SetUp() override {
        NodeStationTest::SetUp();
        // An ASSERT that fails in the base SetUp leaves that function alone, so without this check
        // the code below would go on with a station that was not set up.
        if (HasFatalFailure())
            return;
        form = services->customCodeForm();
        // findChild gives null for an unknown object name. The ASSERT below turns a renamed widget
        // into a failed set-up instead of a null pointer used later in a test.
        code = form->findChild<QLineEdit*>(QStringLiteral("CustomCodeTextBox"));
        quorl = form->findChild<QLineEdit*>(QStringLiteral("QuorlTextBox"));
        combo = form->findChild<QComboBox*>(QStringLiteral("CustomCombo"));
        listen = form->findChild<QCheckBox*>(QStringLiteral("ListenCheck"));
        ASSERT_TRUE(code && quorl && combo && listen);
    }
    QSqlDatabase db() { return ts->MainDb(); }
    // Chooses a listed code as an operator would. setCurrentIndex does not emit activated, which
    // Qt keeps for a user's choice, so the signal is emitted by hand. The code must already be in
    // the list.
    void pick(const QString& name) {
        const int i = combo->findText(name);
        ASSERT_GE(i, 0) << name.toStdString();
        combo->setCurrentIndex(i);
        emit combo->activated(i);
    }
    // Enters a name without picking an entry. The index goes to -1 first, so that no earlier pick
    // remains and a save counts as a new code; textEdited is emitted by hand because setText does
    // not send it.
    void typeName(const QString& name) {
        combo->setCurrentIndex(-1);
        combo->lineEdit()->setText(name);
        emit combo->lineEdit()->textEdited(name);
    }
    // Reads the table itself, not the window, as name|text|hex of the stored bytes, oldest row
    // first. SQLite's hex() writes capitals without blanks, so the bytes 1C 01 appear as 1C01.
    QStringList rows() {
        QStringList out;
        QSqlQuery q(db());
        q.exec(QStringLiteral("SELECT CustomCodeName, CustomCode, hex(CustomCodeRS232) FROM CustomCodes "
                              "ORDER BY CustomCode_ID"));
        while (q.next())
            out << q.value(0).toString() + QLatin1Char('|') + q.value(1).toString() + QLatin1Char('|') +
                       q.value(2).toString();
        return out;
    }

    // Plain pointers into the window: once exitbutton_Click has ended it they must not be used,
    // and a test that goes on needs the pointer customCodeForm() then returns.
    CustomCodeForm* form = nullptr;
    QLineEdit* code = nullptr;
    QLineEdit* quorl = nullptr;
    QComboBox* combo = nullptr;
    QCheckBox* listen = nullptr;
};

} // namespace

// The checksum is the two's complement of the low byte of the sum of the first seven bytes. For 1C
// 01 68 07 00 00 42 the sum is CE, so the eighth byte is 32; for 80 80 and five zeros it is 100,
// whose low byte 00 gives 00.
TEST(CustomCodeText, ChecksumQuorlStringAndBytes) {
    struct Case {
        const char* text;
        const char* checksummed; // empty: refused
        const char* quorl;
    };
    // An eighth byte is replaced, not summed: FF becomes 32. A lone digit followed by a blank
    // counts as a byte, so "1 " is read as 01, while six pairs and a final lone digit are refused.
    // The quorl text copies the pairs as typed, case and blanks included. Eight full fields with
    // their commas take 31 characters, so the empty ninth field shows only behind shorter codes.
    const Case cases[] = {
        {"1C 01 68 07 00 00 42", "1C 01 68 07 00 00 42 32", "$1C,$01,$68,$07,$00,$00,$42,$,$"},
        {"1C 01 68 07 00 00 42 32", "1C 01 68 07 00 00 42 32", "$1C,$01,$68,$07,$00,$00,$42,$32"},
        {"1C 01 68 07 00 00 42 FF", "1C 01 68 07 00 00 42 32", "$1C,$01,$68,$07,$00,$00,$42,$FF"},
        {"00 00 00 00 00 00 00", "00 00 00 00 00 00 00 00", "$00,$00,$00,$00,$00,$00,$00,$,$"},
        {"80 80 00 00 00 00 00", "80 80 00 00 00 00 00 00", "$80,$80,$00,$00,$00,$00,$00,$,$"},
        {"1c 1  68 7  00 0  42", "1C 01 68 07 00 00 42 32", "$1c,$1 ,$68,$7 ,$00,$0 ,$42,$,$"},
        {"1C 01 68 07 00 00 4", "", "$1C,$01,$68,$07,$00,$00,$4,$,$"},
        {"", "", "$,$,$,$,$,$,$,$,$"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        const QString text = QString::fromLatin1(c.text);
        EXPECT_EQ(customcode::withChecksum(text), QString::fromLatin1(c.checksummed));
        EXPECT_EQ(customcode::QuorlString(text), QString::fromLatin1(c.quorl).left(31));
    }
    // The two conversions treat a half-filled pair differently. testBytes drops the blanks and
    // pairs what is left, so "1C 0  68" becomes 1C068 and then 1C 06 08. savedBytes keeps the
    // places of the pairs, so the lone 0 becomes 00 and 68 stays 68.
    EXPECT_EQ(customcode::testBytes(QStringLiteral("1C 01 68")), QByteArray::fromHex("1C0168"));
    EXPECT_EQ(customcode::testBytes(QStringLiteral("1C 0  68")), QByteArray::fromHex("1C0608"));
    EXPECT_EQ(customcode::savedBytes(QStringLiteral("1C 0  68 07 00 00 42 32")),
              QByteArray::fromHex("1C006807000042 32"));
    EXPECT_FALSE(customcode::onlyHexDigits(QStringLiteral("1C 0G")));
    EXPECT_TRUE(customcode::onlyHexDigits(QStringLiteral("1c 0f    ")));
}

// Digits entered without blanks come back as spaced capital pairs, and the quorl box follows the
// code box without a further call.
TEST_F(CustomCodeFormTest, TheCodeBoxTakesEightPairsAndFeedsTheQuorlString) {
    EXPECT_EQ(form->windowTitle(), QStringLiteral("Custom Codes and Capture"));
    code->setText(QStringLiteral("1c0168070000 4232"));
    EXPECT_EQ(form->codeText(), QStringLiteral("1C 01 68 07 00 00 42 32"));
    EXPECT_EQ(quorl->text(), QStringLiteral("$1C,$01,$68,$07,$00,$00,$42,$32"));
    // Letters that are no hex digits stay typeable, so the hex message can be reached.
    code->setText(QStringLiteral("1C0G"));
    EXPECT_EQ(form->codeText(), QStringLiteral("1C 0G"));
}

TEST_F(CustomCodeFormTest, TheChecksumButtonRewritesTheCodeOrExplains) {
    code->setText(QStringLiteral("1C0168070000 42"));
    form->findChild<QPushButton*>(QStringLiteral("calcchecksum"))->click();
    EXPECT_EQ(form->codeText(), QStringLiteral("1C 01 68 07 00 00 42 32"));
    EXPECT_EQ(quorl->text(), QStringLiteral("$1C,$01,$68,$07,$00,$00,$42,$32"));
    EXPECT_TRUE(boxes.shown().isEmpty());

    // Three bytes are too few for a checksum: the message explains it and the typed code stays as
    // it was.
    code->setText(QStringLiteral("1C0168"));
    form->calcchecksum_Click();
    ASSERT_EQ(boxes.shown().size(), 1);
    EXPECT_EQ(boxes.shown().at(0).text, kShortText);
    EXPECT_EQ(boxes.shown().at(0).icon, QMessageBox::Information);
    EXPECT_EQ(form->codeText(), QStringLiteral("1C 01 68"));
}

// An empty box is neither sent nor complained about, a single byte is refused, and three bytes go
// out exactly as typed with no checksum added.
TEST_F(CustomCodeFormTest, TheTestSendsTheBytesAsTypedOrRefuses) {
    struct Case {
        const char* typed;
        const char* message; // nullptr: sent
        QMessageBox::Icon icon;
    };
    const Case cases[] = {
        {"", nullptr, QMessageBox::NoIcon},
        {"1C0G", "you can only use 0-9 and A-F for Hex notation", QMessageBox::Critical},
        {"1C", "A test message needs at least 2 bytes", QMessageBox::Information},
        {"1C0168", nullptr, QMessageBox::NoIcon},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        // Messages and received bytes gather across the loop, so both are emptied before a case is
        // judged.
        boxes.clear();
        node.clearReceived();
        code->setText(QString::fromLatin1(c.typed));
        form->TestButton_Click();
        if (c.message) {
            ASSERT_EQ(boxes.shown().size(), 1);
            EXPECT_EQ(boxes.shown().at(0).text, QString::fromLatin1(c.message));
            EXPECT_EQ(boxes.shown().at(0).icon, c.icon);
        } else {
            EXPECT_TRUE(boxes.shown().isEmpty());
        }
        if (QByteArray(c.typed) == "1C0168") {
            ASSERT_TRUE(waitUntil([&] { return node.received().size() >= 3; }));
            // The three bytes have arrived; the extra time lets a surplus one show up, such as an
            // appended checksum, which would make the comparison fail.
            spinFor(100);
            EXPECT_EQ(node.received(), QByteArray::fromHex("1C0168"));
        } else {
            spinFor(100);
            EXPECT_TRUE(node.received().isEmpty());
        }
    }
}

TEST_F(CustomCodeFormTest, HeardMessagesFillTheBoxUntilACodeIsPicked) {
    macrofix::addCustomCode(db(), QStringLiteral("Stored"), packet::make(0x1C, 1, 0x68, 7, 0, 0, 0x42));
    // The stored code was written behind the window's back, so the list is loaded again before
    // pick can find it.
    form->Form_Load();
    // A complete message with its checksum: the first seven bytes add up to 202, and the low byte
    // 02 negated is FE.
    const QByteArray first = QByteArray::fromHex("1C05026080 00FFFE");
    const QByteArray second = packet::make(0x1C, 0x06, 0x02, 0x60, 0x80, 0x00, 0xFF);

    // Not listening: nothing is captured.
    node.send(first);
    spinFor(300);
    EXPECT_EQ(form->codeText(), QString());

    listen->setChecked(true);
    node.send(first);
    ASSERT_TRUE(waitUntil([&] { return form->codeText() == QLatin1String("1C 05 02 60 80 00 FF FE"); }));
    EXPECT_EQ(quorl->text(), QStringLiteral("$1C,$05,$02,$60,$80,$00,$FF,$FE"));
    // Listening goes on after a capture, so a second message replaces the first one in the box.
    node.send(second);
    const QString secondText = packet::RS232HexText(second).trimmed();
    ASSERT_TRUE(waitUntil([&] { return form->codeText() == secondText; }));
    EXPECT_TRUE(listen->isChecked());

    // Picking a code ends the listening; otherwise the next message from the node would overwrite
    // the stored code just shown.
    pick(QStringLiteral("Stored"));
    EXPECT_FALSE(listen->isChecked());
    const QString stored = packet::RS232HexText(packet::make(0x1C, 1, 0x68, 7, 0, 0, 0x42)).trimmed();
    EXPECT_EQ(form->codeText(), stored);
    node.send(first);
    spinFor(300);
    EXPECT_EQ(form->codeText(), stored);

    // A closed window is gone; the next one starts without listening.
    listen->setChecked(true);
    form->exitbutton_Click();
    ASSERT_TRUE(waitUntil([&] {
        // Outside a running event loop, deferred deletions wait to be sent.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return !services->hasCustomCodeForm();
    }));
    CustomCodeForm* again = services->customCodeForm();
    EXPECT_FALSE(again->findChild<QCheckBox*>(QStringLiteral("ListenCheck"))->isChecked());
    node.send(first);
    spinFor(300);
    EXPECT_EQ(again->codeText(), QString());
}

TEST_F(CustomCodeFormTest, SaveAddsByTypedNameAndEditsByPickedName) {
    typeName(QStringLiteral("Scene One"));
    code->setText(QStringLiteral("1C01680700004232"));
    form->SaveButton_Click();
    // The text column keeps the spaced form and the byte column the eight bytes. After a
    // successful save the name and code boxes are empty and the new code is listed.
    EXPECT_EQ(rows(), QStringList{QStringLiteral("Scene One|1C 01 68 07 00 00 42 32|1C01680700004232")});
    EXPECT_EQ(combo->count(), 1);
    EXPECT_EQ(combo->currentText(), QString());
    EXPECT_EQ(form->codeText(), QString());

    // The same name again, typed: the database refuses it.
    typeName(QStringLiteral("scene one"));
    code->setText(QStringLiteral("1C0268070000"));
    form->SaveButton_Click();
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("This code is already saved in the Database")});
    EXPECT_EQ(rows().size(), 1);

    // Picked and changed: the row changes, none is added.
    boxes.clear();
    // With an entry picked, the save goes to that entry's row, so the same name raises no
    // duplicate message.
    pick(QStringLiteral("Scene One"));
    code->setText(QStringLiteral("1C0268070000 4231"));
    form->SaveButton_Click();
    EXPECT_TRUE(boxes.shown().isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
    EXPECT_EQ(rows(), QStringList{QStringLiteral("Scene One|1C 02 68 07 00 00 42 31|1C02680700004231")});

    // No name.
    typeName(QString());
    code->setText(QStringLiteral("1C"));
    form->SaveButton_Click();
    EXPECT_EQ(boxes.texts(), QStringList{QStringLiteral("you must give the Custom Code a name to save.")});
    EXPECT_EQ(rows().size(), 1);

    // A non-hex letter saves nothing.
    boxes.clear();
    typeName(QStringLiteral("Bad"));
    code->setText(QStringLiteral("1G"));
    form->SaveButton_Click();
    EXPECT_EQ(boxes.texts(), QStringList{kHexOnly});
    EXPECT_EQ(rows().size(), 1);
}

// A picked code whose row went meanwhile, and a refusal that is no duplicate,
// are both said rather than passed over.
TEST_F(CustomCodeFormTest, SaveFailuresAreReported) {
    macrofix::addCustomCode(db(), QStringLiteral("Vanishing"), packet::make(0x1C, 1, 2, 3, 4, 5, 6));
    form->Form_Load();
    pick(QStringLiteral("Vanishing"));
    // The list still holds the picked entry while its row is gone. A statement that matches no row
    // is no SQL error, so the window has to notice this itself.
    execBound(db(), QStringLiteral("DELETE FROM CustomCodes"));
    form->SaveButton_Click();
    EXPECT_EQ(boxes.texts(),
              QStringList{QStringLiteral(
                  "The custom code Vanishing was not found in the Database; nothing was saved")});
    EXPECT_TRUE(rows().isEmpty());

    boxes.clear();
    // Makes the next insert fail with a text of its own. A TEMP trigger acts only on the
    // connection that created it, so this works because the window saves through the same one as
    // db().
    execBound(db(), QStringLiteral("CREATE TEMP TRIGGER refuse BEFORE INSERT ON CustomCodes "
                                   "BEGIN SELECT RAISE(ABORT, 'the disk is full'); END"));
    typeName(QStringLiteral("New"));
    code->setText(QStringLiteral("1C01"));
    form->SaveButton_Click();
    ASSERT_EQ(boxes.shown().size(), 1);
    EXPECT_TRUE(boxes.texts().at(0).startsWith(QStringLiteral("The custom code could not be saved: ")));
    EXPECT_TRUE(boxes.texts().at(0).contains(QStringLiteral("the disk is full")));
    execBound(db(), QStringLiteral("DROP TRIGGER refuse"));
}

TEST_F(CustomCodeFormTest, DeleteGoesByTheNameTextUnlessAMacroSendsTheCode) {
    const qint64 used =
        macrofix::addCustomCode(db(), QStringLiteral("Used"), packet::make(0x1C, 1, 2, 3, 4, 5, 6));
    macrofix::addCustomCode(db(), QStringLiteral("Free"), packet::make(0x1C, 9, 2, 3, 4, 5, 6));
    const qint64 first = macrofix::addMacro(db(), QStringLiteral("First"));
    const qint64 second = macrofix::addMacro(db(), QStringLiteral("Second"));
    // Second's step is stored before First's, so the macro named in the refusal does not follow
    // from the order of the steps.
    macrofix::addStep(db(), second, QStringLiteral("CustomCode_ID"), used);
    macrofix::addStep(db(), first, QStringLiteral("CustomCode_ID"), used);
    form->Form_Load();

    // The name is matched without regard to case, and the message repeats it as typed.
    typeName(QStringLiteral("used"));
    form->Deletebutton_Click();
    ASSERT_EQ(boxes.shown().size(), 1);
    EXPECT_EQ(boxes.texts().at(0),
              QStringLiteral("The custom code used is used by the macro First and can not be deleted"));
    EXPECT_EQ(rows().size(), 2);

    boxes.clear();
    typeName(QStringLiteral("Free"));
    form->Deletebutton_Click();
    EXPECT_TRUE(boxes.shown().isEmpty());
    ASSERT_EQ(rows().size(), 1);
    EXPECT_TRUE(rows().at(0).startsWith(QStringLiteral("Used|")));
    EXPECT_EQ(combo->count(), 1);

    // A name that no code bears deletes nothing and raises no message.
    typeName(QStringLiteral("Nobody"));
    form->Deletebutton_Click();
    EXPECT_TRUE(boxes.shown().isEmpty());
    EXPECT_EQ(rows().size(), 1);
}

TEST_F(CustomCodeFormTest, TheNameFieldKeepsNameCharactersAndEnterMovesOn) {
    // Leaving the field drops the quotes, semicolon and dashes and trims the blanks at both ends,
    // which leaves "Stages Left".
    typeName(QStringLiteral("  Stage's 'Left'; -- "));
    QFocusEvent out(QEvent::FocusOut);
    QApplication::sendEvent(combo->lineEdit(), &out);
    EXPECT_EQ(combo->currentText(), QStringLiteral("Stages Left"));

    // An editable QComboBox by default adds the typed text to its list on Return. The count of 0
    // below shows that Enter moves on to the code box without doing so.
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier, QStringLiteral("\r"));
    QApplication::sendEvent(combo->lineEdit(), &enter);
    EXPECT_EQ(form->focusWidget(), code);
    EXPECT_EQ(combo->count(), 0);

    form->NewButton_Click();
    EXPECT_EQ(combo->currentText(), QString());
    EXPECT_EQ(form->codeText(), QString());
}

TEST_F(CustomCodeFormTest, TheMainWindowsMenuItemShowsTheOneWindowOwnedByIt) {
    // The window becomes the form's parent, and a Qt parent deletes its children, so the form must
    // not be used after this variable goes out of scope.
    Lumaroth window(ts.station(), *services);
    QAction* captures = window.findChild<QAction*>(QStringLiteral("Captures"));
    ASSERT_NE(captures, nullptr);
    // The ampersand marks the shortcut letter in a menu text and is no part of the wording.
    EXPECT_EQ(QString(captures->text()).remove(QLatin1Char('&')), QStringLiteral("Custom Codes"));
    captures->trigger();
    EXPECT_EQ(services->customCodeForm(), form);
    EXPECT_EQ(form->parentWidget(), &window);
    // A widget with a parent is a separate window only if it carries the window flag; without it
    // the form would be drawn inside the main window.
    EXPECT_TRUE(form->isWindow());
    EXPECT_TRUE(form->isVisible());
    captures->trigger();
    EXPECT_EQ(services->customCodeForm(), form);
}
