/*
 * Lets the user give one schedule group a new name and passes it to ScheduleGroupsService. The
 * group's number travels as text in the hidden label m_id; Getdetails and OkButton_Click both
 * parse it from there, so the label has to be filled before either runs. The OK button and the
 * Enter key in the name box lead to the same OkButton_Click, which closes the window and emits
 * renamed() only once the service reports success.
 */
#include "scheduler/ScheduleRenameGroupForm.h"

#include "core/DisplayTexts.h"
#include "core/MessageBox.h"
#include "core/ui/LiteralLabel.h"
#include "core/ui/TextRoom.h"
#include "scheduler/ScheduleGroupsService.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

ScheduleRenameGroupForm::ScheduleRenameGroupForm(ScheduleGroupsService& service, QWidget* parent)
    : QDialog(parent), m_service(service) {
    setObjectName(QStringLiteral("ScheduleRenameGroupForm"));
    setWindowTitle(QStringLiteral("Rename Group"));
    // Closing also deletes the form, so it has to live on the heap and a caller must not use its
    // pointer after that.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);

    m_id = new QLabel(this);
    m_id->setObjectName(QStringLiteral("ScheduleGroup_IDLabel"));
    m_id->hide();
    m_oldName = literal::label(this);
    m_oldName->setObjectName(QStringLiteral("OldGroupNameLabel"));
    // A group's name as stored, of any length: whole up to a name's width.
    textroom::showBeginning(m_oldName, 50);
    m_newName = new QLineEdit(this);
    m_newName->setObjectName(QStringLiteral("NewGroupNameTextBox"));
    m_newName->installEventFilter(this);
    auto* ok = new QPushButton(QStringLiteral("OK"), this);
    ok->setObjectName(QStringLiteral("OkButton"));
    auto* cancel = new QPushButton(QStringLiteral("Cancel"), this);
    cancel->setObjectName(QStringLiteral("CancelButton"));
    // In a QDialog, Enter presses an auto-default button; with that off, Enter acts only through
    // eventFilter.
    for (QPushButton* b : {ok, cancel})
        b->setAutoDefault(false);

    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Rename Group from"), this), 0, 0);
    grid->addWidget(m_oldName, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("To"), this), 1, 0);
    grid->addWidget(m_newName, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(ok);
    buttons->addWidget(cancel);
    grid->addLayout(buttons, 2, 0, 1, 2);
    grid->addWidget(m_id, 3, 0);

    connect(ok, &QPushButton::clicked, this, &ScheduleRenameGroupForm::OkButton_Click);
    connect(cancel, &QPushButton::clicked, this, &ScheduleRenameGroupForm::CancelButton_Click);
}

void ScheduleRenameGroupForm::Getdetails() {
    // A label that holds no number parses as 0, and a group without a name to show leaves the old
    // name blank.
    m_oldName->setText(m_service.groupName(m_id->text().toLongLong()).value_or(QString()));
}

void ScheduleRenameGroupForm::OkButton_Click() {
    // The stripped text goes back into the box first, so the user sees exactly what is sent, and
    // input made up only of stripped characters is caught by the empty check.
    m_newName->setText(StripToNameCharacters(m_newName->text()));
    if (m_newName->text().isEmpty()) {
        showMessage(this, QStringLiteral("You have not entered a valid name for the Group"));
        return;
    }
    const auto w = m_service.renameGroup(m_id->text().toLongLong(), m_newName->text());
    if (w.result == ScheduleGroupsService::Write::Result::Duplicate) {
        showMessage(this, QStringLiteral("That Group Name already exists, please select another"));
        return;
    }
    // Duplicate has its own message above; any other failure shows the service's error. Both leave
    // the window open for another try.
    if (!w.done()) {
        showMessage(this, QStringLiteral("The Group could not be renamed: ") + w.error);
        return;
    }
    // Deletion on close is deferred to the event loop, so the form still exists when the signal
    // goes out.
    close();
    Q_EMIT renamed();
}

void ScheduleRenameGroupForm::CancelButton_Click() {
    close();
}

bool ScheduleRenameGroupForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_newName && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            OkButton_Click();
            // The key press ends here, so neither the line edit nor the dialog handles it a second
            // time.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
