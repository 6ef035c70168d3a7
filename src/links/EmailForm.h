#pragma once

#include <QWidget>

class MailSystem;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

// "email": the stored e-mails (name, recipients, subject, message). Ok saves
// under the name in the box (an existing name, in any letter case, is
// updated), New empties the form, Delete removes the named e-mail without a
// question, Address Book picks a recipient.
class EmailForm : public QWidget {
    Q_OBJECT
public:
    explicit EmailForm(MailSystem& mail, QWidget* owner = nullptr);

    void NewButton_Click();
    void Deletebutton_Click();
    void OkButton_Click();
    void AddressBookButton_Click();
    // Loads the chosen e-mail into the three boxes.
    void emailcombo_Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void fillNames();

    MailSystem& m_mail;
    QComboBox* m_emailcombo;
    QLineEdit* m_RecipientTextbox;
    QLineEdit* m_subjecttextbox;
    QPlainTextEdit* m_Messagetextbox;
};
