/*
 * Asks for one name in a modal dialog and passes an accepted one to the `save` callback. The
 * caller sets the callback and the texts before showing it. Save and the Enter keys share one
 * path, which checks the name first and then keeps the dialog open, rejects it, or stores the name
 * and accepts. The dialog itself writes nothing to the database.
 */
#include "controls/InputForm.h"

#include "controls/AreaNameStore.h"
#include "core/ui/NameBox.h"
#include "core/ui/TextRoom.h"
#include "core/ui/WidgetMessageBox.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {
const QString kInvalid = QStringLiteral(
    "Sorry, you can only use Letters and Numbers for Area names, and names can not begin with a numeric...");
const QString kBlank =
    QStringLiteral("You can not assign a blank name to an area. To delete an area, highlight the "
                   "name and press the DEL key.");
} // namespace

InputForm::InputForm(QWidget* parent) : QDialog(parent) {
    setObjectName(QStringLiteral("InputForm"));
    setWindowTitle(QStringLiteral("Input "));
    setModal(true);
    m_prompt = new QLabel(this);
    m_prompt->setObjectName(QStringLiteral("Label1"));
    m_number = new QLabel(this);
    m_number->setObjectName(QStringLiteral("Label2"));
    m_text = new QLineEdit(this);
    m_text->setObjectName(QStringLiteral("inputtextbox"));
    // Lets eventFilter() see Enter before the line edit and the dialog do.
    m_text->installEventFilter(this);
    auto* saveButton = new QPushButton(QStringLiteral("Save"), this);
    saveButton->setObjectName(QStringLiteral("SaveButton"));
    // A QDialog makes its push buttons auto-default, so Enter could press one of them by itself;
    // here Enter is left to the event filter.
    saveButton->setAutoDefault(false);
    auto* cancelButton = new QPushButton(QStringLiteral("Cancel"), this);
    cancelButton->setObjectName(QStringLiteral("CancelButton"));
    cancelButton->setAutoDefault(false);

    auto* top = new QHBoxLayout;
    top->addWidget(m_prompt);
    top->addWidget(m_number);
    top->addStretch();
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(saveButton);
    buttons->addWidget(cancelButton);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(m_text);
    layout->addLayout(buttons);

    connect(saveButton, &QPushButton::clicked, this, &InputForm::SaveButton_Click);
    connect(cancelButton, &QPushButton::clicked, this, &InputForm::CancelButton_Click);
}

// The prompt and number are only displayed, and the dialog draws no meaning from them.
void InputForm::setTexts(const QString& prompt, const QString& number, const QString& name, int width) {
    m_prompt->setText(prompt);
    m_number->setText(number);
    namebox::limit(m_text, width);
    // A name as long as its column shows whole.
    textroom::holdChars(m_text, width);
    m_text->setText(name);
}

QString InputForm::prompt() const {
    return m_prompt->text();
}
QString InputForm::number() const {
    return m_number->text();
}
QString InputForm::text() const {
    return m_text->text();
}
void InputForm::setText(const QString& text) {
    m_text->setText(text);
}

// An invalid name leaves the dialog open with its text, so it can be corrected. A blank one closes
// it as rejected, and nothing is stored.
void InputForm::SaveButton_Click() {
    switch (AreaNameStore::checkName(m_text->text())) {
    case AreaNameStore::NameCheck::Invalid:
        showMessage(this, kInvalid, QMessageBox::Warning);
        return;
    case AreaNameStore::NameCheck::Blank:
        showMessage(this, kBlank, QMessageBox::Critical);
        reject();
        return;
    case AreaNameStore::NameCheck::Valid:
        break;
    }
    // Calling an empty std::function would throw, so an unset callback is skipped. The check sees
    // the text as typed, but the callback gets it trimmed: "Hall " arrives as "Hall".
    if (save)
        save(m_text->text().trimmed());
    // Comes after the callback, so the name is already handed over when the caller sees the dialog
    // accepted.
    accept();
}

void InputForm::CancelButton_Click() {
    reject();
}

// Handles both the main Return key and the keypad's Enter. Returning true consumes the key, so the
// dialog does not act on it a second time; other events go on as usual.
bool InputForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_text && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            SaveButton_Click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
