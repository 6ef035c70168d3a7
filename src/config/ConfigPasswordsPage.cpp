/*
 * Takes a new password in two masked boxes and leaves storing it to the caller, who reads
 * newPassword and confirmed. An event filter on the first box moves Enter on to the second and
 * checks the text when the focus leaves. The second box has no check of its own and only has to
 * match.
 */
#include "config/ConfigPasswordsPage.h"

#include "config/ConfigPageContext.h"
#include "core/DisplayTexts.h"
#include "core/ui/WidgetMessageBox.h"

#include <QEvent>
#include <QFormLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QVBoxLayout>

using namespace configpage;

ConfigPasswordsPage::ConfigPasswordsPage(QWidget* parent) : QWidget(parent) {
    auto* frame = new QGroupBox(QStringLiteral("Change Password"), this);
    auto* form = new QFormLayout(frame);
    form->addRow(
        new QLabel(QStringLiteral("this is the Password required to access these config pages"), frame));
    m_NewPWDTextbox = named(new QLineEdit(frame), "NewPWDTextbox");
    m_ConfirmPWDTextbox = named(new QLineEdit(frame), "ConfirmPWDTextbox");
    m_NewPWDTextbox->setEchoMode(QLineEdit::Password);
    m_ConfirmPWDTextbox->setEchoMode(QLineEdit::Password);
    m_NewPWDTextbox->installEventFilter(this);
    form->addRow(QStringLiteral("New Password"), m_NewPWDTextbox);
    form->addRow(QStringLiteral("Confirm Password"), m_ConfirmPWDTextbox);
    (new QVBoxLayout(this))->addWidget(frame);
}

void ConfigPasswordsPage::clear() {
    m_NewPWDTextbox->clear();
    m_ConfirmPWDTextbox->clear();
}

QString ConfigPasswordsPage::newPassword() const {
    return m_NewPWDTextbox->text();
}

// The comparison is exact, including case. A text refused by the filter empties only the first
// box, so a filled confirmation then no longer matches.
bool ConfigPasswordsPage::confirmed() const {
    return m_NewPWDTextbox->text() == m_ConfirmPWDTextbox->text();
}

bool ConfigPasswordsPage::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_NewPWDTextbox) {
        if (event->type() == QEvent::KeyPress) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            if (key == Qt::Key_Return || key == Qt::Key_Enter) {
                // Moving the focus makes the first box lose it, so Enter leads to the name check
                // below as well. Returning true keeps the key from going any further.
                m_ConfirmPWDTextbox->setFocus();
                return true;
            }
        } else if (event->type() == QEvent::FocusOut) {
            // An empty box may be left without a message, as no new password has been typed.
            if (!m_NewPWDTextbox->text().isEmpty() && !IsValidName(m_NewPWDTextbox->text())) {
                // Cleared before the message opens, so a further loss of focus finds an empty box
                // and does not repeat the warning.
                m_NewPWDTextbox->clear();
                showMessage(
                    this,
                    QStringLiteral("Sorry, you can only use Letters and Numbers for passwords... Passwords "
                                   "should not being with a numeric..."),
                    QMessageBox::Warning);
            }
        }
    }
    return QWidget::eventFilter(watched, event);
}
