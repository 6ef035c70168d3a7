/*
 * Drives the e-mail form through its named child widgets and compares the outcome in the widgets,
 * in the stored rows and in the message boxes that were shown. Each test starts from one stored
 * e-mail, "Alarm Mail", so a row count of 1 means that nothing was added or lost. The address book
 * tests open a dialog from the form and wait for its list to fill before they pick a name. The
 * last test leaves the form alone and runs the schema upgrade over names that differ only in
 * letter case.
 */
#include "MailFixture.h"

#include "core/SchemaUpgrade.h"
#include "links/EmailForm.h"
#include "support/HalfShownRow.h"
#include "support/ShownText.h"

#include <QComboBox>
#include <QFocusEvent>
#include <QLineEdit>
#include <QListWidget>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QTest>

class EmailFormTest : public MailTest {
protected:
    void SetUp() override {
        // The base set-up comes first because addEmail and mail are used straight after it.
        MailTest::SetUp();
        addEmail(QStringLiteral("Alarm Mail"), QStringLiteral("a@x.test"), QStringLiteral("S"),
                 QStringLiteral("B"));
        form = mail->emailForm();
        combo = form->findChild<QComboBox*>(QStringLiteral("emailcombo"));
        recipients = form->findChild<QLineEdit*>(QStringLiteral("RecipientTextbox"));
        subject = form->findChild<QLineEdit*>(QStringLiteral("subjecttextbox"));
        message = form->findChild<QPlainTextEdit*>(QStringLiteral("Messagetextbox"));
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs with a
        // null widget pointer.
        ASSERT_TRUE(combo && recipients && subject && message);
    }
    // The name must be the object name of a push button on the form, since the result of the
    // lookup is used directly.
    void click(const char* name) { form->findChild<QPushButton*>(QLatin1String(name))->click(); }
    // Sends the focus-out event straight to the combo's line edit, so the handling runs at once
    // and doesn't depend on the window being shown or active.
    void leaveCombo() {
        QFocusEvent out(QEvent::FocusOut);
        QCoreApplication::sendEvent(combo->lineEdit(), &out);
    }
    // A missing row comes back as an empty Email, so a test that expects a value fails on the
    // comparison instead of reading an empty optional.
    EmailStore::Email stored(const QString& name) {
        return mail->store().find(name).value_or(EmailStore::Email{});
    }

    EmailForm* form = nullptr;
    QComboBox* combo = nullptr;
    QLineEdit* recipients = nullptr;
    QLineEdit* subject = nullptr;
    QPlainTextEdit* message = nullptr;
};

TEST_F(EmailFormTest, OkChecksEachFieldInTurnAndSavesNothingOnARefusal) {
    struct Case {
        const char *name, *recipients, *subject, *message;
        QString text;
        QMessageBox::Icon icon;
        QMessageBox::StandardButtons buttons;
    };
    // Each case spoils one field and leaves the others good, so the expected text shows which
    // check stopped the save. Blanks count as empty: three spaces for the recipients, or a space,
    // a line break and a space for the message.
    const Case cases[] = {
        {"", "a@x.test", "S", "B", "you need to have an name to refer to this email before you can save it",
         QMessageBox::Critical, QMessageBox::Ok},
        {"New One", "   ", "S", "B", "you need to include someone to send the email to",
         QMessageBox::Critical, QMessageBox::Ok},
        {"New One", "a@x.test", " ", "B", "please enter a subject for the message", QMessageBox::Critical,
         QMessageBox::Ok},
        {"New One", "a@x.test", "S", " \n ", "You have not entered a message", QMessageBox::Warning,
         QMessageBox::Cancel | QMessageBox::Retry | QMessageBox::Ignore},
    };
    // Only the missing message offers Cancel, Retry and Ignore. The whole table runs under each
    // answer to show that even Ignore doesn't save.
    for (const QMessageBox::StandardButton answer :
         {QMessageBox::Cancel, QMessageBox::Retry, QMessageBox::Ignore}) {
        boxes.setAnswer(answer);
        for (const Case& c : cases) {
            SCOPED_TRACE(c.text.toStdString());
            // Drops the box of the previous case, so that the size of 1 below counts this case
            // alone.
            boxes.clear();
            combo->setEditText(QString::fromLatin1(c.name));
            recipients->setText(QString::fromLatin1(c.recipients));
            subject->setText(QString::fromLatin1(c.subject));
            message->setPlainText(QString::fromLatin1(c.message));
            click("OkButton");
            ASSERT_EQ(boxes.shown().size(), 1);
            EXPECT_EQ(boxes.shown().first().text, c.text);
            EXPECT_EQ(boxes.shown().first().icon, c.icon);
            EXPECT_EQ(boxes.shown().first().buttons, c.buttons);
            // "New One" isn't stored, so a save that slipped through would make this 2.
            EXPECT_EQ(emailRows(), 1);
            // The window keeps what was typed.
            EXPECT_EQ(subject->text(), QString::fromLatin1(c.subject));
        }
    }
}

// The message box is left untouched here, so its starting word is saved as if it had been typed.
// After the save the box is empty and doesn't go back to that word.
TEST_F(EmailFormTest, ANewWindowSavesItsMessageWordAndEmptiesTheForm) {
    EXPECT_EQ(message->toPlainText(), QStringLiteral("Message"));
    EXPECT_EQ(combo->count(), 1);
    combo->setEditText(QStringLiteral("Door Mail"));
    recipients->setText(QStringLiteral("d@x.test"));
    subject->setText(QStringLiteral("Door"));
    click("OkButton");
    EXPECT_TRUE(boxes.shown().isEmpty());
    EXPECT_EQ(stored(QStringLiteral("Door Mail")).Message, QStringLiteral("Message"));
    EXPECT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->currentText(), QString());
    EXPECT_EQ(recipients->text(), QString());
    EXPECT_EQ(message->toPlainText(), QString());
}

// Punctuation is dropped, inner spaces stay and the ends are trimmed. In the third pair the quote,
// semicolons and dashes go, which leaves spaces at both ends, and trimming then gives "x DROP
// TABLE Emails".
TEST_F(EmailFormTest, LeavingTheNameKeepsOnlyNameCharacters) {
    for (const auto& [typed, kept] :
         {std::pair{"Alarm Mail", "Alarm Mail"}, std::pair{"Alarm-Mail!", "AlarmMail"},
          std::pair{" x'; DROP TABLE Emails; -- ", "x DROP TABLE Emails"}}) {
        combo->setEditText(QString::fromLatin1(typed));
        leaveCombo();
        EXPECT_EQ(combo->currentText(), QString::fromLatin1(kept));
    }
}

TEST_F(EmailFormTest, AChosenOrRetypedNameUpdatesItsRowAndNeverAddsASecond) {
    combo->setCurrentIndex(0);
    EXPECT_EQ(recipients->text(), QStringLiteral("a@x.test"));
    EXPECT_EQ(subject->text(), QStringLiteral("S"));
    EXPECT_EQ(message->toPlainText(), QStringLiteral("B"));
    subject->setText(QStringLiteral("S2"));
    click("OkButton");
    EXPECT_EQ(stored(QStringLiteral("Alarm Mail")).Subject, QStringLiteral("S2"));
    EXPECT_EQ(emailRows(), 1);
    EXPECT_EQ(combo->currentText(), QString());

    // Typed, in another letter case, over the stored one.
    combo->setEditText(QStringLiteral("alarm mail"));
    recipients->setText(QStringLiteral("z@x.test"));
    subject->setText(QStringLiteral("S3"));
    message->setPlainText(QStringLiteral("B3"));
    click("OkButton");
    EXPECT_EQ(emailRows(), 1);
    // Both spellings find the same row, so the lookup ignores letter case just as the save did.
    EXPECT_EQ(stored(QStringLiteral("Alarm Mail")).Receipients, QStringLiteral("z@x.test"));
    EXPECT_EQ(stored(QStringLiteral("ALARM MAIL")).Subject, QStringLiteral("S3"));

    // The database itself refuses a second row of the name.
    QSqlQuery q(ts->MainDb());
    EXPECT_FALSE(q.exec(QStringLiteral("INSERT INTO Emails (EmailName) VALUES ('ALARM mail')")));
}

// A stored e-mail whose recipients are longer than their box: the box shows
// the first of them, and all of them on hover.
TEST_F(EmailFormTest, LongRecipientsShowFromTheFirstAndWholeOnHover) {
    const QString many = QStringLiteral("facilities.manager@example.com; duty.electrician@example.com; "
                                        "night.security@example.com; building.services@example.com");
    addEmail(QStringLiteral("Night Report"), many, QStringLiteral("Lighting night report"),
             QStringLiteral("All areas are off."));
    // The row was added after the form was built, so New is pressed before the combo is searched
    // for it. Were the name not listed, findText would give -1 and the assertion on the recipients
    // would stop the test.
    click("NewButton");
    form->show();
    combo->setFocus();
    combo->setCurrentIndex(combo->findText(QStringLiteral("Night Report")));
    ASSERT_EQ(recipients->text(), many);
    // Checks the premise: if the text fitted the box, the cursor and hover checks below would
    // prove nothing.
    ASSERT_GT(recipients->fontMetrics().horizontalAdvance(many), recipients->width());
    // QLineEdit scrolls to keep its cursor in view and setText leaves the cursor at the end, so
    // position 0 is what brings the first recipient into sight.
    EXPECT_EQ(recipients->cursorPosition(), 0);
    EXPECT_EQ(shownTip(recipients->toolTip()), many);
    // One that fits needs no hover.
    combo->setCurrentIndex(combo->findText(QStringLiteral("Alarm Mail")));
    EXPECT_EQ(recipients->text(), QStringLiteral("a@x.test"));
    EXPECT_EQ(recipients->toolTip(), QString());
}

TEST_F(EmailFormTest, DeleteRemovesTheNamedEmailOnlyWithoutAsking) {
    combo->setEditText(QStringLiteral("Nobody Here"));
    recipients->setText(QStringLiteral("x"));
    // An unknown name deletes no row, yet the form is still emptied.
    click("Deletebutton");
    EXPECT_EQ(emailRows(), 1);
    EXPECT_EQ(recipients->text(), QString());
    combo->setEditText(QStringLiteral("alarm MAIL"));
    click("Deletebutton");
    EXPECT_EQ(emailRows(), 0);
    EXPECT_EQ(combo->count(), 0);
    EXPECT_TRUE(boxes.shown().isEmpty());
}

TEST_F(EmailFormTest, TheAddressBookReplacesTheRecipientsAndCancelLeavesThem) {
    writeAddressBook("Carol <carol@y.test>\n");
    for (const bool accept : {false, true}) {
        recipients->setText(QStringLiteral("old@x.test"));
        click("AddressBookButton");
        auto* dialog = form->findChild<AddressBookDialog*>(QStringLiteral("AddressBookDialog"));
        ASSERT_NE(dialog, nullptr);
        auto* list = dialog->findChild<QListWidget*>(QStringLiteral("AddressList"));
        ASSERT_TRUE(waitUntil([&] { return list->count() == 1; }));
        list->setCurrentRow(0);
        accept ? dialog->accept() : dialog->reject();
        EXPECT_EQ(recipients->text(),
                  accept ? QStringLiteral("Carol <carol@y.test>") : QStringLiteral("old@x.test"));
        // deleteLater takes effect only once events are processed, so the old dialog is still a
        // child when the next round searches. Without its name, findChild can't return it in place
        // of the new one.
        dialog->setObjectName(QString());
        dialog->deleteLater();
    }
}

// The address book pressed on the last name in sight, which shows only its
// upper half: OK after a press held until the list has brought the name into
// sight, or a double-click, gives that name.
TEST_F(EmailFormTest, TheAddressBookGivesTheHalfShownNamePressed) {
    QByteArray book;
    // Sixty entries, "Person 01" to "Person 60", make the list long enough to need scrolling, so
    // that a row can be cut off at its lower edge.
    for (int i = 1; i <= 60; ++i)
        book += QStringLiteral("Person %1 <p%1@x.test>\n").arg(i, 2, 10, QLatin1Char('0')).toUtf8();
    writeAddressBook(book);
    form->show();
    for (const bool doubleClick : {false, true}) {
        SCOPED_TRACE(doubleClick ? "double-click" : "press held, then OK");
        recipients->setText(QStringLiteral("old@x.test"));
        click("AddressBookButton");
        auto* dialog = form->findChild<AddressBookDialog*>(QStringLiteral("AddressBookDialog"));
        ASSERT_NE(dialog, nullptr);
        auto* list = dialog->findChild<QListWidget*>(QStringLiteral("AddressList"));
        ASSERT_TRUE(waitUntil([&] { return list->count() == 60 && list->isVisible(); }));
        const QModelIndex cut = halfShownRow(list, dialog);
        ASSERT_TRUE(cut.isValid());
        const QPoint at = visiblePart(list, cut);
        // The name is read before any press, as the expected value must not depend on what the
        // list does afterwards.
        const QString name = list->item(cut.row())->text();
        if (doubleClick) {
            // The parts of a double-click are sent one by one at a fixed point. If the list
            // scrolled after the first press, another row would lie under that point and the wrong
            // name would be given.
            QTest::mouseClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
            QTest::mousePress(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
            QTest::mouseDClick(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
            QTest::mouseRelease(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
        } else {
            QTest::mousePress(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
            // The button stays down until the row is wholly visible, so the release comes after
            // the list has moved beneath the pointer.
            ASSERT_TRUE(waitUntil([&] { return wholeInSight(list, cut); }, 5000));
            QTest::mouseRelease(list->viewport(), Qt::LeftButton, Qt::NoModifier, at);
            dialog->accept();
        }
        // After a double-click nothing here calls accept, so the double-click alone must have
        // filled the recipients.
        EXPECT_EQ(recipients->text(), name);
        dialog->setObjectName(QString());
        dialog->close();
    }
}

TEST_F(EmailFormTest, TheUpgradeRenamesLaterDuplicatesOnceAndThenIndexesTheNames) {
    QSqlQuery q(ts->MainDb());
    // The unique index has to go first, or the inserts of the same name in other letter cases
    // would be refused.
    ASSERT_TRUE(q.exec(QStringLiteral("DROP INDEX Emails_EmailName")));
    for (const char* name : {"alarm mail", "ALARM MAIL", "Alarm Mail 2", "Other"})
        addEmail(QString::fromLatin1(name), QStringLiteral("a@x.test"), QStringLiteral("S"),
                 QStringLiteral("B"));
    SchemaUpgrade(ts.station()).BringDatabaseUptoDate();
    // The first holder keeps its name and later ones take the next free number, compared without
    // letter case. "alarm mail" can't become 2 because "Alarm Mail 2" exists, so it gets 3, and
    // "ALARM MAIL" then gets 4.
    EXPECT_EQ(mail->store().names(),
              (QStringList{"Alarm Mail", "alarm mail 3", "ALARM MAIL 4", "Alarm Mail 2", "Other"}));
    // Two rows were renamed, but one warning covers them both.
    EXPECT_EQ(monitorComments(QStringLiteral("Warning **")).size(), 1);
    // "other" differs from the stored "Other" only in case, so the refusal shows that the index is
    // back.
    EXPECT_FALSE(q.exec(QStringLiteral("INSERT INTO Emails (EmailName) VALUES ('other')")));
    // A second run finds nothing to do.
    SchemaUpgrade(ts.station()).BringDatabaseUptoDate();
    EXPECT_EQ(monitorComments(QStringLiteral("Warning **")).size(), 1);
}
