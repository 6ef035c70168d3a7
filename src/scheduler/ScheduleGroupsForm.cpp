/*
 * Shows schedule groups beside the dates of the selected group and turns clicks into calls on
 * m_service. Each list item carries its row's ID under Qt::UserRole, and the handlers act on that
 * ID, not on the visible text. After a write the affected list is read again from the tables, not
 * patched in place. Reading the group list again drops its selection, so a handler that wants to
 * keep it notes the row first and restores it through SelectGroup. A timer keeps the date controls
 * enabled only while a group is selected.
 */
#include "scheduler/ScheduleGroupsForm.h"

#include "core/DisplayTexts.h"
#include "core/Station.h"
#include "core/ui/WidgetMessageBox.h"
#include "scheduler/ScheduleRenameGroupForm.h"

#include <QDateEdit>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// The object name is set apart from the caption because captions repeat: both Add buttons read the
// same but can be found by different names.
QPushButton* button(const QString& text, const char* name, QWidget* parent) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(QLatin1String(name));
    // Enter in the name box must not press a button as well.
    b->setAutoDefault(false);
    return b;
}

} // namespace

// Builds the widgets, connects them, then fills the group list. No group is selected by this code,
// so the dates side starts empty.
ScheduleGroupsForm::ScheduleGroupsForm(Station& station, const RegionalFormat& format, QWidget* parent)
    : QDialog(parent), m_station(station), m_service(station), m_format(format) {
    setObjectName(QStringLiteral("ScheduleGroupsForm"));
    setWindowTitle(QStringLiteral("Schedule Groups"));
    // Closing destroys the window, so it has to be created with new, and a holder of a plain
    // pointer must not use it after the close.
    setAttribute(Qt::WA_DeleteOnClose);
    setModal(false);

    m_name = new QLineEdit(this);
    m_name->setObjectName(QStringLiteral("GroupNameTextBox"));
    // Key presses in the name box pass through eventFilter first, which turns Enter into a click
    // on Add.
    m_name->installEventFilter(this);
    QPushButton* addGroup = button(QStringLiteral("Add"), "AddNewScheduleGroup", this);
    m_groups = new QListWidget(this);
    m_groups->setObjectName(QStringLiteral("ScheduleGroupList"));
    m_groups->setSelectionMode(QAbstractItemView::SingleSelection);
    QPushButton* rename = button(QStringLiteral("Rename"), "RenameGroupButton", this);
    QPushButton* remove = button(QStringLiteral("Delete"), "DeleteGroupbutton", this);

    m_datesLabel = new QLabel(QStringLiteral("Dates in this Group"), this);
    m_datesLabel->setObjectName(QStringLiteral("DatesinthisGroupLabel"));
    m_picker = new QDateEdit(this);
    m_picker->setObjectName(QStringLiteral("DatePicker"));
    m_picker->setDisplayFormat(QStringLiteral("dd/MM/yyyy"));
    m_picker->setCalendarPopup(true);
    m_addDate = button(QStringLiteral("Add"), "AddDateButton", this);
    m_dates = new QListWidget(this);
    m_dates->setObjectName(QStringLiteral("DatesinGroupList"));
    m_removeDate = button(QStringLiteral("Remove"), "RemoveDateButton", this);
    QPushButton* save = button(QStringLiteral("Ok"), "SaveButton", this);

    auto* grid = new QGridLayout;
    grid->addWidget(new QLabel(QStringLiteral("Schedule Group Name"), this), 0, 0);
    auto* nameRow = new QHBoxLayout;
    nameRow->addWidget(m_name);
    nameRow->addWidget(addGroup);
    grid->addLayout(nameRow, 1, 0);
    grid->addWidget(m_groups, 2, 0);
    auto* groupButtons = new QHBoxLayout;
    groupButtons->addWidget(rename);
    groupButtons->addWidget(remove);
    grid->addLayout(groupButtons, 3, 0);
    grid->addWidget(m_datesLabel, 0, 1);
    auto* dateRow = new QHBoxLayout;
    dateRow->addWidget(m_picker);
    dateRow->addWidget(m_addDate);
    grid->addLayout(dateRow, 1, 1);
    grid->addWidget(m_dates, 2, 1);
    grid->addWidget(m_removeDate, 3, 1);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel(QStringLiteral("Schedule Groups"), this));
    layout->addWidget(
        new QLabel(QStringLiteral("e.g. Name a group 'Public Holidays' in the left hand list"), this));
    layout->addWidget(new QLabel(
        QStringLiteral("then add each date that is a public holiday in the right hand list"), this));
    layout->addLayout(grid);
    layout->addWidget(save, 0, Qt::AlignRight);

    connect(addGroup, &QPushButton::clicked, this, &ScheduleGroupsForm::AddNewScheduleGroup_Click);
    connect(rename, &QPushButton::clicked, this, &ScheduleGroupsForm::RenameGroupButton_Click);
    connect(remove, &QPushButton::clicked, this, &ScheduleGroupsForm::DeleteGroupbutton_Click);
    connect(m_addDate, &QPushButton::clicked, this, &ScheduleGroupsForm::AddDateButton_Click);
    connect(m_removeDate, &QPushButton::clicked, this, &ScheduleGroupsForm::RemoveDateButton_Click);
    connect(save, &QPushButton::clicked, this, &ScheduleGroupsForm::SaveButton_Click);
    // An empty selection is ignored here and leaves the dates as they are, so code that drops the
    // selection has to clear m_dates itself, as SelectGroup does.
    connect(m_groups, &QListWidget::itemSelectionChanged, this, [this] {
        if (selectedGroup())
            RefreshDatesinGroupList();
    });

    // The timer is a member and also a child of the window. That is sound because members are
    // destroyed before the QObject base deletes its children, and a destroyed child takes itself
    // off its parent's list.
    m_timer.setObjectName(QStringLiteral("EnableDisableDatesinGroupListTimer"));
    m_timer.setParent(this);
    // The selection is polled twice a second, so the date controls can follow a change of
    // selection up to about half a second late.
    m_timer.setInterval(500);
    connect(&m_timer, &QTimer::timeout, this, &ScheduleGroupsForm::EnableDisableDatesinGroupListTimer_Timer);
    m_timer.start();

    RefreshScheduleGroupList();
    // The picker starts on the station clock's day, not on one read directly from the system.
    m_picker->setDate(m_station.clock().today());
}

// Gives the ID stored in the selected item, or nothing without a selection. The list is in single
// selection mode, so the first item is the only one.
std::optional<qint64> ScheduleGroupsForm::selectedGroup() const {
    const QList<QListWidgetItem*> items = m_groups->selectedItems();
    if (items.isEmpty())
        return std::nullopt;
    return items.first()->data(Qt::UserRole).toLongLong();
}

// Rebuilds the list from the table. The old items are deleted, and the selection goes with them.
// When the read fails, the service returns no groups, so the list ends up empty and the message
// gives the reason.
void ScheduleGroupsForm::RefreshScheduleGroupList() {
    QString error;
    const auto groups = m_service.groups(&error);
    m_groups->clear();
    for (const auto& g : groups) {
        // Passing the list to the constructor appends the item and makes the list its owner, so it
        // is neither added nor deleted here.
        auto* item = new QListWidgetItem(g.ScheduleGroup, m_groups);
        item->setData(Qt::UserRole, g.ScheduleGroup_ID);
    }
    if (!error.isEmpty())
        showMessage(this, QStringLiteral("The Schedule Groups could not be read: ") + error);
}

void ScheduleGroupsForm::EnableDisableDatesinGroupList(bool Enable) {
    // The casts give the braced list one element type; without them the mixed widget pointers
    // would not let the loop deduce one.
    for (QWidget* w : {static_cast<QWidget*>(m_datesLabel), static_cast<QWidget*>(m_picker),
                       static_cast<QWidget*>(m_addDate), static_cast<QWidget*>(m_dates),
                       static_cast<QWidget*>(m_removeDate)})
        w->setEnabled(Enable);
}

// Clears before looking at the selection, so calling this with no group selected leaves an empty
// list, not the dates of the former group.
void ScheduleGroupsForm::RefreshDatesinGroupList() {
    m_dates->clear();
    const auto group = selectedGroup();
    if (!group)
        return;
    QString error;
    for (const auto& d : m_service.dates(*group, &error)) {
        // The text follows the regional format and is for reading only; removal goes by the row ID
        // stored below.
        auto* item = new QListWidgetItem(m_format.shortDate(d.ScheduleGroupDate), m_dates);
        item->setData(Qt::UserRole, d.ScheduleGroupDates_ID);
    }
    if (!error.isEmpty())
        showMessage(this, QStringLiteral("The dates of the Group could not be read: ") + error);
}

// With three groups, positions 0 to 2 select a row, while -1 or 3 clears both the selection and
// the dates. RemoveDateButton_Click relies on this by passing -1 for "nothing was selected".
void ScheduleGroupsForm::SelectGroup(int Position) {
    if (Position >= 0 && Position < m_groups->count()) {
        m_groups->setCurrentRow(Position);
        m_groups->item(Position)->setSelected(true);
        // Called directly because the selection signal does not fire when the row was already
        // selected, and the dates must be read again in that case too.
        RefreshDatesinGroupList();
        return;
    }
    m_groups->clearSelection();
    // Needed because the selection handler does nothing once no group is selected.
    m_dates->clear();
}

void ScheduleGroupsForm::EnableDisableDatesinGroupListTimer_Timer() {
    EnableDisableDatesinGroupList(selectedGroup().has_value());
}

// Writes the stripped name back into the box first, so the user sees exactly what is stored. The
// emptiness test comes after that, so a name made up solely of characters that are stripped counts
// as missing.
void ScheduleGroupsForm::AddNewScheduleGroup_Click() {
    m_name->setText(StripToNameCharacters(m_name->text()));
    if (m_name->text().isEmpty()) {
        showMessage(this,
                    QStringLiteral("You need to enter a Name for the Group before adding it to the list"));
        return;
    }
    const auto w = m_service.addGroup(m_name->text());
    // Duplicate is tested first because done() is false for it as well, and it would otherwise be
    // shown as a plain failure without a reason.
    if (w.result == ScheduleGroupsService::Write::Result::Duplicate)
        showMessage(
            this,
            QStringLiteral(
                "That Group Name already exists, please select another, or rename the existing one first"));
    else if (!w.done())
        showMessage(this, QStringLiteral("The Group could not be added: ") + w.error);
    RefreshScheduleGroupList();
}

// Opens the rename window for the selected group, or brings the one already open to the front with
// the new group in it.
void ScheduleGroupsForm::RenameGroupButton_Click() {
    const auto group = selectedGroup();
    if (!group) {
        showMessage(this,
                    QStringLiteral("You need to select a Group from the List in order to Rename a Group"));
        return;
    }
    // Nothing comes back when the row has gone or cannot be read; the click then does nothing.
    if (!m_service.groupName(*group))
        return;
    // m_rename is a QPointer and turns null once the window is destroyed. A window that still
    // exists is reused, and since the connection is made only on creation, one rename refreshes
    // the list once.
    if (!m_rename) {
        m_rename = new ScheduleRenameGroupForm(m_service, this);
        // The flag makes it a window of its own although it has a parent; the parent still owns
        // it.
        m_rename->setWindowFlag(Qt::Window);
        connect(m_rename, &ScheduleRenameGroupForm::renamed, this,
                &ScheduleGroupsForm::RefreshScheduleGroupList);
    }
    // The group is handed over as the text of this label, set before Getdetails is called, so a
    // reused window gets the ID selected now.
    if (auto* id = m_rename->findChild<QLabel*>(QStringLiteral("ScheduleGroup_IDLabel")))
        id->setText(QString::number(*group));
    m_rename->Getdetails();
    m_rename->show();
    m_rename->raise();
    m_rename->activateWindow();
}

void ScheduleGroupsForm::DeleteGroupbutton_Click() {
    const auto group = selectedGroup();
    if (!group) {
        showMessage(this,
                    QStringLiteral("You need to select a Group from the List in order to delete a Group"));
        return;
    }
    if (const auto name = m_service.groupName(*group)) {
        // Asked before anything is written: no box while a transaction is open.
        const QString question = QStringLiteral("Are you sure you wish to delete the Group:  ") + *name +
                                 QStringLiteral("?\r\n\r\nAny Schedules that refer to this Group will be "
                                                "deleted.\r\nAny Schedules that refer to this Group in "
                                                "Exceptions, will no longer have these Exceptions");
        // No is the default button, so pressing Enter at the question deletes nothing.
        if (showMessage(this, question, QMessageBox::Information, QMessageBox::Yes | QMessageBox::No,
                        QString(), QMessageBox::No) == QMessageBox::Yes) {
            const auto w = m_service.deleteGroup(*group);
            if (!w.done())
                showMessage(this, QStringLiteral("The Group could not be deleted: ") + w.error);
            RefreshScheduleGroupList();
        }
    }
    m_dates->clear();
}

void ScheduleGroupsForm::AddDateButton_Click() {
    // The button may still be enabled for a moment after the selection went.
    const auto group = selectedGroup();
    if (!group)
        return;
    const auto w = m_service.addDate(*group, m_picker->date());
    if (w.result == ScheduleGroupsService::Write::Result::Duplicate)
        showMessage(this, QStringLiteral("That date already exists in this Schedule Group"));
    else if (!w.done())
        showMessage(this, QStringLiteral("The date could not be added: ") + w.error);
    // Only the dates are read again, so the group stays selected and further dates can be added to
    // it.
    RefreshDatesinGroupList();
}

void ScheduleGroupsForm::RemoveDateButton_Click() {
    const QList<QListWidgetItem*> items = m_dates->selectedItems();
    if (items.isEmpty()) {
        showMessage(this, QStringLiteral("You need to select a Date that you wish to remove from the list"));
        return;
    }
    // The row is noted before the group list is rebuilt, which loses the selection. Groups are
    // read in ID order, so the same row finds the same group again as long as no group was added
    // or deleted meanwhile.
    const int position = selectedGroup() ? m_groups->currentRow() : -1;
    // ID and text are copied out of the item because the refresh at the end deletes the items.
    const qint64 id = items.first()->data(Qt::UserRole).toLongLong();
    const QString text = items.first()->text();
    // A date row that has already gone needs no question; the lists are just brought up to date
    // below.
    if (m_service.date(id)) {
        if (showMessage(this,
                        QStringLiteral("Are you sure you wish to remove the Date:  ") + text +
                            QStringLiteral("?\r\n\r\n"),
                        QMessageBox::Information, QMessageBox::Yes | QMessageBox::No, QString(),
                        QMessageBox::No) == QMessageBox::Yes) {
            const auto w = m_service.removeDate(id);
            if (!w.done())
                showMessage(this, QStringLiteral("The date could not be removed: ") + w.error);
            RefreshScheduleGroupList();
        }
    }
    // Reached after Yes, after No and for a vanished row alike. It restores the group noted above
    // and reads its dates again.
    SelectGroup(position);
}

// Nothing is left to save, as each change was written when it was made; closing also destroys the
// window.
void ScheduleGroupsForm::SaveButton_Click() {
    close();
}

// Treats Return and the keypad's Enter in the name box as Add. Returning true ends the key press
// here, so neither the box nor the dialog acts on it; other events take the normal path.
bool ScheduleGroupsForm::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_name && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            AddNewScheduleGroup_Click();
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}
