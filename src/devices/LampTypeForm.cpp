/*
 * Lists the lamp types in a window and lets the user add, edit and delete them or open their load
 * curve. The grid holds no keys: the description in its first column is what the store is asked
 * with, so the grid must show it unchanged. Changes go to the store first, and the grid is then
 * read again. Editing happens in a second window, which gets the old description and the field
 * texts before it is shown and calls back after saving, so that the list reloads.
 */
#include "devices/LampTypeForm.h"

#include "core/NumericText.h"
#include "core/Station.h"
#include "core/Twips.h"
#include "core/ui/ColumnFit.h"
#include "core/ui/TextRoom.h"
#include "core/ui/WidgetMessageBox.h"

#include <QEvent>
#include <QGridLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTableWidget>

namespace {

// Shared by the add and the edit window, so both report a duplicate in the same words.
const QString kDuplicate = QStringLiteral("That Fitting Type already exists");

// The grid's column widths.
constexpr int kDescriptionWidth = design::px(3100);
// What the description column shows without hovering.
constexpr int kListedDescriptionChars = 50;
constexpr int kWattageWidth = design::px(1300);

// The object name is more than a label: editCurrent finds the edit window's fields by it, so a
// name changed here must change there too.
QLineEdit* namedEdit(const char* name, QWidget* parent) {
    auto* e = new QLineEdit(parent);
    e->setObjectName(QString::fromLatin1(name));
    return e;
}

// Both windows build their description field here, which keeps the length limit the same for
// adding and for editing.
QLineEdit* descriptionEdit(QWidget* parent) {
    QLineEdit* e = namedEdit("LampDescTextBox", parent);
    textroom::holdChars(e, textroom::kDescriptionChars);
    textroom::showBeginning(e);
    return e;
}

} // namespace

// `openProperties` may be empty; propertiesOfCurrent checks it before the call.
LampTypeForm::LampTypeForm(Station& station, PropertiesOpener openProperties, QWidget* owner)
    : QWidget(owner, Qt::Window), m_store(station.MainDb()), m_openProperties(std::move(openProperties)),
      m_grid(new QTableWidget(0, 2, this)), m_description(descriptionEdit(this)),
      m_wattage(namedEdit("RatedWattageTextBox", this)),
      m_enter(new QPushButton(QStringLiteral("Enter"), this)), m_menu(new QMenu(this)) {
    setObjectName(QStringLiteral("LampTypeForm"));
    setWindowTitle(QStringLiteral("Lamp Types"));
    setAttribute(Qt::WA_DeleteOnClose);
    m_grid->setObjectName(QStringLiteral("LampTypesFlexGrid"));
    m_grid->setHorizontalHeaderLabels({QStringLiteral("Description"), QStringLiteral("Rated Wattage")});
    m_grid->verticalHeader()->hide();
    m_grid->setColumnWidth(0, kDescriptionWidth);
    m_grid->setColumnWidth(1, kWattageWidth);
    columnfit::fitHeadings(m_grid->horizontalHeader());
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);
    m_enter->setObjectName(QStringLiteral("enterbutton"));
    m_menu->setObjectName(QStringLiteral("RightMousePopupMenu"));
    // One name serves as menu caption and object name. Each action calls a method that works on
    // the grid's current row.
    const auto action = [this](const char* name, void (LampTypeForm::*slot)()) {
        QAction* a = m_menu->addAction(QString::fromLatin1(name));
        a->setObjectName(QString::fromLatin1(name));
        connect(a, &QAction::triggered, this, slot);
    };
    action("Edit", &LampTypeForm::editCurrent);
    action("Delete", &LampTypeForm::deleteCurrent);
    action("Properties", &LampTypeForm::propertiesOfCurrent);

    auto* grid = new QGridLayout(this);
    grid->addWidget(m_grid, 0, 0, 1, 3);
    grid->addWidget(new QLabel(QStringLiteral("Lamp Description"), this), 1, 0);
    grid->addWidget(new QLabel(QStringLiteral("Wattage"), this), 1, 1);
    grid->addWidget(m_description, 2, 0);
    grid->addWidget(m_wattage, 2, 1);
    grid->addWidget(m_enter, 2, 2);

    m_description->installEventFilter(this);
    m_wattage->installEventFilter(this);
    m_enter->installEventFilter(this);
    // Right clicks on the rows arrive at the viewport, not at the table, so the filter must sit
    // there.
    m_grid->viewport()->installEventFilter(this);
    connect(m_enter, &QPushButton::clicked, this, &LampTypeForm::addLampType);
    // The first fill. There is no refresh on activation here: later ones come from adding,
    // deleting and the edit window's callback.
    GetLampTypes();
}

// Replaces all rows, and with them the items, so an item pointer must not be kept across this
// call. If the store cannot read the types, the grid ends up empty.
void LampTypeForm::GetLampTypes() {
    m_grid->clearContents();
    const QList<LampStore::LampType> types = m_store.lampTypes();
    m_grid->setRowCount(int(types.size()));
    for (int row = 0; row < types.size(); ++row) {
        m_grid->setItem(row, 0, new QTableWidgetItem(types[row].description));
        m_grid->setItem(row, 1, new QTableWidgetItem(types[row].wattage.toString()));
    }
    // A description shows whole on its line up to a long one's length; a
    // longer one shows whole on hover.
    columnfit::fitCells(m_grid, m_grid->horizontalHeader(), 0, kListedDescriptionChars);
    columnfit::widenToColumns(m_grid, m_grid->horizontalHeader());
}

void LampTypeForm::addLampType() {
    QString error;
    const LampStore::Result result =
        m_store.add(m_description->text(), leadingNumber(m_wattage->text()), &error);
    // An empty description or a wattage not above 0 ends here without a message, and the typed
    // text stays.
    if (result == LampStore::Result::Ignored)
        return;
    if (result == LampStore::Result::Duplicate)
        showMessage(this, kDuplicate, QMessageBox::Information);
    else if (result == LampStore::Result::Failed)
        showMessage(this, QStringLiteral("The lamp type could not be stored: ") + error,
                    QMessageBox::Critical);
    if (result == LampStore::Result::Stored) {
        // The next lamp type is typed afresh, not onto this one. A refused
        // one stays, to be corrected.
        m_description->clear();
        m_wattage->clear();
        m_description->setFocus();
    }
    GetLampTypes();
    // An empty grid gives -1, and nothing is selected.
    const int last = m_grid->rowCount() - 1;
    if (last >= 0) {
        m_grid->setCurrentCell(last, 0);
        m_grid->selectRow(last);
        m_grid->scrollToItem(m_grid->item(last, 0), QAbstractItemView::PositionAtTop);
    }
}

// Empty when there is no current row, as item() then gives null. The text is returned as shown
// because it is used to find the type in the store.
QString LampTypeForm::currentDescription() const {
    const QTableWidgetItem* item = m_grid->item(m_grid->currentRow(), 0);
    return item ? item->text() : QString();
}

void LampTypeForm::editCurrent() {
    const int row = m_grid->currentRow();
    if (row < 0)
        return;
    // There is at most one edit window. It deletes itself on close and m_edit then reads null, so
    // a new one is made; one still open is filled again with the current row, and text typed there
    // but not saved is replaced.
    if (m_edit.isNull())
        m_edit = new LampTypeEditForm(
            m_store, [this] { GetLampTypes(); }, this);
    // Keeps the description as stored, apart from the field the user types in. Saving needs it to
    // find the type after a rename.
    m_edit->EditLampDescription = currentDescription();
    m_edit->findChild<QLineEdit*>(QStringLiteral("LampDescTextBox"))->setText(m_edit->EditLampDescription);
    const QTableWidgetItem* wattage = m_grid->item(row, 1);
    m_edit->findChild<QLineEdit*>(QStringLiteral("RatedWattageTextBox"))
        ->setText(wattage ? wattage->text() : QString());
    m_edit->show();
    m_edit->raise();
    m_edit->activateWindow();
}

void LampTypeForm::deleteCurrent() {
    if (m_grid->currentRow() < 0)
        return;
    // Copied before the question is asked, so the type deleted is the one named in the message,
    // whatever happens to the grid meanwhile.
    const QString description = currentDescription();
    if (showMessage(this,
                    QStringLiteral("Are you sure you want to delete '") + description + QStringLiteral("?'"),
                    QMessageBox::Question, QMessageBox::Yes | QMessageBox::No, QString(),
                    QMessageBox::No) != QMessageBox::Yes)
        return;
    QString error;
    if (!m_store.remove(description, &error))
        showMessage(this, QStringLiteral("The lamp type could not be deleted: ") + error,
                    QMessageBox::Critical);
    // Reloads after a failure as well, so the grid shows what the table really holds.
    GetLampTypes();
}

void LampTypeForm::propertiesOfCurrent() {
    if (m_grid->currentRow() < 0)
        return;
    const QString description = currentDescription();
    // The key is looked up at this moment. If the type has been deleted since the list was read,
    // nothing opens.
    if (const std::optional<qint64> id = m_store.find(description); id && m_openProperties)
        m_openProperties(*id, description);
}

// Enter goes from description to wattage, and from there it adds the type at once, without a stop
// at the button. Returning true consumes the key, so the button cannot add a second time.
bool LampTypeForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == m_description) {
                m_wattage->setFocus();
                return true;
            }
            if (watched == m_wattage || watched == m_enter) {
                addLampType();
                return true;
            }
        }
    } else if (event->type() == QEvent::MouseButtonPress && watched == m_grid->viewport()) {
        auto* mouse = static_cast<QMouseEvent*>(event);
        if (mouse->button() == Qt::RightButton) {
            const QPoint at = mouse->position().toPoint();
            const QPoint global = mouse->globalPosition().toPoint();
            // The row under the pointer as the grid shows it now: a turn of the
            // event loop here could close the window under its own handler.
            const int row = m_grid->rowAt(at.y());
            if (row >= 0) {
                // The menu's actions read the current row, so the clicked row has to become
                // current before the menu opens.
                m_grid->setCurrentCell(row, 0);
                m_grid->selectRow(row);
                m_menu->popup(global);
            }
            // A right press is consumed even where there is no row, so the grid never handles it
            // itself.
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// The fields start empty; editCurrent fills them and EditLampDescription before the window is
// shown. Saving hangs on the button alone, as no event filter is installed here.
LampTypeEditForm::LampTypeEditForm(LampStore& store, std::function<void()> saved, QWidget* owner)
    : QWidget(owner, Qt::Window), m_store(store), m_saved(std::move(saved)),
      m_description(descriptionEdit(this)), m_wattage(namedEdit("RatedWattageTextBox", this)) {
    setObjectName(QStringLiteral("LampTypeEditForm"));
    setWindowTitle(QStringLiteral("Edit"));
    setAttribute(Qt::WA_DeleteOnClose);
    auto* enter = new QPushButton(QStringLiteral("Enter"), this);
    enter->setObjectName(QStringLiteral("enterbutton"));
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Lamp Description"), this), 0, 0);
    grid->addWidget(new QLabel(QStringLiteral("Wattage"), this), 0, 1);
    grid->addWidget(m_description, 1, 0);
    grid->addWidget(m_wattage, 1, 1);
    grid->addWidget(enter, 1, 2);
    connect(enter, &QPushButton::clicked, this, &LampTypeEditForm::save);
}

// The window stays open with its text after ignored input, a duplicate or a failure, so the user
// can correct it. Ignored input gives no message.
void LampTypeEditForm::save() {
    QString error;
    switch (
        m_store.edit(EditLampDescription, m_description->text(), leadingNumber(m_wattage->text()), &error)) {
    case LampStore::Result::Ignored:
        return;
    case LampStore::Result::Duplicate:
        showMessage(this, kDuplicate, QMessageBox::Information);
        return;
    case LampStore::Result::Failed:
        showMessage(this, QStringLiteral("The lamp type could not be stored: ") + error,
                    QMessageBox::Critical);
        return;
    case LampStore::Result::Stored:
    // The type was deleted or renamed while this window was open. There is nothing left to edit,
    // so it ends like a success, and the reload brings the list up to date.
    case LampStore::Result::NotFound:
        break;
    }
    // The list is reloaded before close(), since closing marks this window for deletion.
    if (m_saved)
        m_saved();
    close();
}
