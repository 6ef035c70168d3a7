/*
 * Edits the stored e-mail templates: picking a name in the editable combo reads that template into
 * the three boxes, and Ok checks the fields and writes them back under the name in the combo. The
 * lasting state is in the mail system's store; the widgets hold just the edit in progress. A
 * successful save or delete ends in NewButton_Click, which empties the boxes and reads the names
 * from the store again. The form changes the combo itself with signals blocked, so that such
 * changes do not load a template.
 */
#include "links/EmailForm.h"

#include "core/DisplayTexts.h"
#include "core/ui/TextRoom.h"
#include "core/ui/WidgetMessageBox.h"
#include "links/MailSystem.h"

#include <QComboBox>
#include <QEvent>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

namespace {

// What the recipients box shows without scrolling.
constexpr int kRecipientsChars = 64;

} // namespace

// The widgets are children of this window and go with it. The mail system is held by reference and
// must outlive the form.
EmailForm::EmailForm(MailSystem& mail, QWidget* owner)
    : QWidget(owner, Qt::Window), m_mail(mail), m_emailcombo(new QComboBox(this)),
      m_RecipientTextbox(new QLineEdit(this)), m_subjecttextbox(new QLineEdit(this)),
      m_Messagetextbox(new QPlainTextEdit(this)) {
    setObjectName(QStringLiteral("emailForm"));
    setWindowTitle(QStringLiteral("email"));
    m_emailcombo->setObjectName(QStringLiteral("emailcombo"));
    m_emailcombo->setEditable(true);
    // A typed name is a new e-mail until it is saved; it never joins the list by itself.
    m_emailcombo->setInsertPolicy(QComboBox::NoInsert);
    // The inner line edit exists only once the combo is editable, so this has to follow
    // setEditable(true); before that lineEdit() returns null.
    m_emailcombo->lineEdit()->installEventFilter(this);
    m_RecipientTextbox->setObjectName(QStringLiteral("RecipientTextbox"));
    // Room for two ordinary addresses; more scroll in the box.
    textroom::holdChars(m_RecipientTextbox, kRecipientsChars);
    m_subjecttextbox->setObjectName(QStringLiteral("subjecttextbox"));
    // A stored e-mail shows from its first recipient and the start of its subject.
    textroom::showBeginning(m_RecipientTextbox);
    textroom::showBeginning(m_subjecttextbox);
    m_Messagetextbox->setObjectName(QStringLiteral("Messagetextbox"));
    m_Messagetextbox->setPlainText(QStringLiteral("Message"));

    auto button = [this](const char* name, const QString& caption) {
        auto* b = new QPushButton(caption, this);
        b->setObjectName(QLatin1String(name));
        return b;
    };
    QPushButton* newButton = button("NewButton", QStringLiteral("New"));
    QPushButton* deleteButton = button("Deletebutton", QStringLiteral("Delete"));
    QPushButton* okButton = button("OkButton", QStringLiteral("Ok"));
    QPushButton* cancelButton = button("CancelButton", QStringLiteral("Cancel"));
    QPushButton* addressBook = button("AddressBookButton", QStringLiteral("Address Book"));

    auto* form = new QFormLayout;
    form->addRow(QStringLiteral("email name"), m_emailcombo);
    auto* recipients = new QHBoxLayout;
    recipients->addWidget(m_RecipientTextbox);
    recipients->addWidget(addressBook);
    form->addRow(QStringLiteral("Recipients"), recipients);
    form->addRow(QStringLiteral("Subject"), m_subjecttextbox);
    auto* buttons = new QHBoxLayout;
    for (QPushButton* b : {newButton, deleteButton, okButton, cancelButton})
        buttons->addWidget(b);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(form);
    layout->addWidget(m_Messagetextbox);
    layout->addLayout(buttons);

    connect(newButton, &QPushButton::clicked, this, &EmailForm::NewButton_Click);
    connect(deleteButton, &QPushButton::clicked, this, &EmailForm::Deletebutton_Click);
    connect(okButton, &QPushButton::clicked, this, &EmailForm::OkButton_Click);
    connect(cancelButton, &QPushButton::clicked, this, &QWidget::close);
    connect(addressBook, &QPushButton::clicked, this, &EmailForm::AddressBookButton_Click);
    // The index becomes -1 when no entry is chosen, and then there is nothing to load, so the
    // boxes keep what they hold.
    connect(m_emailcombo, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index >= 0)
            emailcombo_Click();
    });
    fillNames();
}

void EmailForm::fillNames() {
    // Filling an empty combo makes Qt choose its first entry. Without the blocker that would run
    // emailcombo_Click and put the first stored template into the boxes.
    const QSignalBlocker block(m_emailcombo);
    m_emailcombo->clear();
    m_emailcombo->addItems(m_mail.store().names());
    // With the index back at -1, picking any entry is a change, the first one included, and so
    // loads its template.
    m_emailcombo->setCurrentIndex(-1);
    m_emailcombo->setEditText(QString());
}

// Looks the template up by the text of the combo, not by its index. When the store has no such
// name, the boxes stay as they are.
void EmailForm::emailcombo_Click() {
    const std::optional<EmailStore::Email> email = m_mail.store().find(m_emailcombo->currentText());
    if (!email)
        return;
    m_RecipientTextbox->setText(email->Receipients);
    m_subjecttextbox->setText(email->Subject);
    m_Messagetextbox->setPlainText(email->Message);
}

bool EmailForm::eventFilter(QObject* watched, QEvent* event) {
    // Names keep to letters, digits and blanks, so they never hold quotes.
    if (watched == m_emailcombo->lineEdit() && event->type() == QEvent::FocusOut) {
        const QString stripped = StripToNameCharacters(m_emailcombo->currentText());
        if (stripped != m_emailcombo->currentText()) {
            const QSignalBlocker block(m_emailcombo);
            m_emailcombo->setEditText(stripped);
        }
    }
    // The event is passed on in either case, so the line edit still does its own handling.
    return QWidget::eventFilter(watched, event);
}

void EmailForm::NewButton_Click() {
    m_RecipientTextbox->clear();
    m_subjecttextbox->clear();
    m_Messagetextbox->clear();
    // This leaves no entry chosen and the name blank, so the whole form is empty afterwards.
    fillNames();
}

// Deletes by the name now in the combo, so a typed name is enough and nothing need be loaded
// first. Only -1 is a failure: 0, when no row has the name, still empties the form.
void EmailForm::Deletebutton_Click() {
    QString error;
    if (m_mail.store().remove(m_emailcombo->currentText(), &error) < 0) {
        showMessage(this, QStringLiteral("The e-mail could not be deleted: ") + error, QMessageBox::Critical);
        return;
    }
    NewButton_Click();
}

// The checks run in the order name, recipients, subject, message, and the first that fails ends
// the call with the boxes untouched, so the user can go on from there. A failed save keeps them
// too.
void EmailForm::OkButton_Click() {
    const QString name = m_emailcombo->currentText();
    if (name.isEmpty()) {
        showMessage(this,
                    QStringLiteral("you need to have an name to refer to this email before you can save it"),
                    QMessageBox::Critical);
        return;
    }
    // Blanks alone count as empty here, as they do for the subject and the message. The trimming
    // is for the test only; the texts are saved as typed.
    if (m_RecipientTextbox->text().trimmed().isEmpty()) {
        showMessage(this, QStringLiteral("you need to include someone to send the email to"),
                    QMessageBox::Critical);
        return;
    }
    if (m_subjecttextbox->text().trimmed().isEmpty()) {
        showMessage(this, QStringLiteral("please enter a subject for the message"), QMessageBox::Critical);
        return;
    }
    if (m_Messagetextbox->toPlainText().trimmed().isEmpty()) {
        // Whichever is pressed, nothing is saved.
        showMessage(this, QStringLiteral("You have not entered a message"), QMessageBox::Warning,
                    QMessageBox::Cancel | QMessageBox::Retry | QMessageBox::Ignore);
        return;
    }
    QString error;
    if (!m_mail.store().save(
            {name, m_RecipientTextbox->text(), m_subjecttextbox->text(), m_Messagetextbox->toPlainText()},
            &error)) {
        showMessage(this, QStringLiteral("The e-mail could not be saved: ") + error, QMessageBox::Critical);
        return;
    }
    NewButton_Click();
}

void EmailForm::AddressBookButton_Click() {
    // The answer may come after this form is gone, so the callback holds a guarded pointer to the
    // box and not the form itself; a late answer is then dropped. A recipient that does arrive
    // replaces the text of the box and is not added to it.
    QPointer<QLineEdit> box = m_RecipientTextbox;
    m_mail.pickRecipient(this, [box](const QString& recipient) {
        if (box)
            box->setText(recipient);
    });
}
