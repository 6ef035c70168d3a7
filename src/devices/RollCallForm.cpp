/*
 * Keeps named roll calls: which installed boxes belong to each, and what is to happen when boxes
 * stay silent. Picking a name or a device type leads to fillDeviceList, which rebuilds the rows
 * and ticks those that the RollCall table holds under the current name. A tick is written to that
 * table at once by deviceTicked, while macro and recipients wait for saveActions. Changes made by
 * the code itself must not pass for ticks by the operator; m_filling, kTickRole and signal
 * blockers see to that.
 */
#include "devices/RollCallForm.h"

#include "core/NumericText.h"
#include "core/Station.h"
#include "core/ui/ColumnFit.h"
#include "core/ui/TextRoom.h"
#include "core/ui/WidgetMessageBox.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>
#include <QStyle>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace {

// The order must match the header labels set in the constructor. IdColumn is hidden and carries
// the Device_ID, which deviceTicked and removeSelectedDevice read back from the row's text.
enum Column { BoxColumn, DescriptionColumn, TypeColumn, IdColumn };

// The tick a row showed before the operator's change, to put it back.
constexpr int kTickRole = Qt::UserRole + 1;

const QString kCr2 = QStringLiteral("\r\r");

// A box number as the register stores it: the number at the start of the
// text, kept within what the column holds.
qint64 boxValue(const QString& text) {
    // Truncates toward zero, so 12.9 gives 12. The list shows box 7 as 007, and this turns such
    // text back into the number that the tables hold.
    const double v = leadingNumber(text);
    // A NaN would pass through the clamp, and its conversion to an integer is undefined.
    if (!std::isfinite(v))
        return 0;
    return static_cast<qint64>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}

// Runs one statement, binding the values to its question marks in the order given. A failure is
// not reported here: it stays in the returned query, where lastError tells it and next() finds no
// row.
QSqlQuery prepared(const QSqlDatabase& db, const QString& sql, const QVariantList& values) {
    QSqlQuery q(db);
    q.prepare(sql);
    for (const QVariant& v : values)
        q.addBindValue(v);
    q.exec();
    return q;
}

} // namespace

RollCallForm::RollCallForm(Station& station, RecipientPicker pickRecipient, QWidget* owner)
    : QWidget(owner, Qt::Window), m_station(station), m_pickRecipient(std::move(pickRecipient)),
      m_name(new QComboBox(this)), m_types(new QListWidget(this)), m_showAll(new QCheckBox(this)),
      m_box(new QLineEdit(this)), m_description(new QLineEdit(this)), m_list(new QTreeWidget(this)),
      m_macroCheck(new QCheckBox(this)), m_macro(new QComboBox(this)), m_emailCheck(new QCheckBox(this)),
      m_recipients(new QLineEdit(this)) {
    setObjectName(QStringLiteral("RollCallForm"));
    setWindowTitle(QStringLiteral("RollCallable Devices on this System"));
    // Closing the window, also through the Exit button, destroys it together with any actions not
    // yet saved.
    setAttribute(Qt::WA_DeleteOnClose);

    m_name->setObjectName(QStringLiteral("RollCallNameCombo"));
    m_name->setEditable(true);
    // Typing a name does not add it to the list; a new name gets there when fillNames finds it in
    // the RollCall table.
    m_name->setInsertPolicy(QComboBox::NoInsert);
    auto* newButton = new QPushButton(QStringLiteral("New"), this);
    newButton->setObjectName(QStringLiteral("NewButton"));
    auto* deleteButton = new QPushButton(QStringLiteral("Delete"), this);
    deleteButton->setObjectName(QStringLiteral("Deletebutton"));

    auto* typesFrame = new QGroupBox(QStringLiteral("Dynalite Device Types"), this);
    m_types->setObjectName(QStringLiteral("MasterDeviceListbox"));
    // The device types take what their names need; the devices beside them
    // take the rest.
    m_types->setSizeAdjustPolicy(QAbstractScrollArea::AdjustToContents);
    columnfit::shareWidth(m_types);
    m_showAll->setObjectName(QStringLiteral("ShowalldevicesCheck"));
    m_showAll->setText(QStringLiteral("Show All Devices"));
    m_showAll->setToolTip(
        QStringLiteral("When Checked, shows all Dynalite devices. Otherwise only shows devices "
                       "that are mentioned in this particular Rollcall."));
    auto* typesLayout = new QVBoxLayout(typesFrame);
    typesLayout->addWidget(m_types);
    typesLayout->addWidget(m_showAll);

    auto* boxFrame = new QGroupBox(QStringLiteral("Box Numbers that are available for RollCall"), this);
    m_box->setObjectName(QStringLiteral("Boxnumbertextbox"));
    m_description->setObjectName(QStringLiteral("DescriptionTextBox"));
    // A stored description or list of recipients shows from its start.
    textroom::holdChars(m_description, textroom::kDescriptionChars);
    textroom::showBeginning(m_description);
    auto* enter = new QPushButton(QStringLiteral("enter"), boxFrame);
    enter->setObjectName(QStringLiteral("enterbutton"));
    m_enter = enter;
    m_list->setObjectName(QStringLiteral("ListView"));
    m_list->setRootIsDecorated(false);
    m_list->setColumnCount(4);
    m_list->setHeaderLabels({QStringLiteral("Box#"), QStringLiteral("Description"),
                             QStringLiteral("Device Type"), QStringLiteral("ID")});
    m_list->setColumnWidth(BoxColumn, 67);
    m_list->setColumnWidth(DescriptionColumn, 120);
    m_list->setColumnWidth(TypeColumn, 112);
    m_list->setColumnHidden(IdColumn, true);
    m_list->header()->setSectionsClickable(true);
    m_list->header()->setSortIndicatorShown(true);
    // The headings keep room for the sort mark, and the box numbers with
    // their tick boxes show whole.
    columnfit::fitHeadings(m_list->header());
    m_list->header()->setSectionResizeMode(BoxColumn, QHeaderView::ResizeToContents);
    // Descriptions and device types take the width they need, as far as the
    // screen has room.
    columnfit::shareWidth(m_list);
    auto* boxLayout = new QGridLayout(boxFrame);
    boxLayout->addWidget(new QLabel(QStringLiteral("Box#"), boxFrame), 0, 0);
    boxLayout->addWidget(m_box, 0, 1);
    boxLayout->addWidget(new QLabel(QStringLiteral("Description"), boxFrame), 0, 2);
    boxLayout->addWidget(m_description, 0, 3);
    boxLayout->addWidget(enter, 0, 4);
    boxLayout->addWidget(m_list, 1, 0, 1, 5);

    auto* actionsFrame = new QGroupBox(QStringLiteral("Action to take"), this);
    m_macroCheck->setObjectName(QStringLiteral("MacroCheck"));
    m_macroCheck->setText(QStringLiteral("Run a Macro"));
    m_macro->setObjectName(QStringLiteral("MacroCombo"));
    m_macro->setEditable(true);
    m_macro->setInsertPolicy(QComboBox::NoInsert);
    m_emailCheck->setObjectName(QStringLiteral("emailCheck"));
    m_emailCheck->setText(QStringLiteral("e-mail a report"));
    m_recipients->setObjectName(QStringLiteral("RecipientTextbox"));
    textroom::showBeginning(m_recipients);
    auto* book = new QPushButton(QStringLiteral("Address Book"), actionsFrame);
    book->setObjectName(QStringLiteral("AddressBookButton"));
    auto* save = new QPushButton(QStringLiteral("Save these Actions for this RollCall"), actionsFrame);
    save->setObjectName(QStringLiteral("SaveActionsButton"));
    auto* actionsLayout = new QGridLayout(actionsFrame);
    actionsLayout->addWidget(m_macroCheck, 0, 0);
    actionsLayout->addWidget(new QLabel(QStringLiteral("(only if a box does not respond)"), actionsFrame), 0,
                             1);
    actionsLayout->addWidget(m_macro, 1, 0, 1, 2);
    actionsLayout->addWidget(m_emailCheck, 2, 0);
    actionsLayout->addWidget(new QLabel(QStringLiteral("(list of recipients)"), actionsFrame), 2, 1);
    actionsLayout->addWidget(m_recipients, 3, 0, 1, 2);
    actionsLayout->addWidget(book, 4, 0);
    actionsLayout->addWidget(save, 4, 1);

    auto* exitButton = new QPushButton(QStringLiteral("Exit"), this);
    exitButton->setObjectName(QStringLiteral("ExitButton"));

    auto* top = new QHBoxLayout;
    top->addWidget(new QLabel(QStringLiteral("RollCall Name"), this));
    top->addWidget(m_name, 1);
    top->addWidget(newButton);
    top->addWidget(deleteButton);
    auto* middle = new QHBoxLayout;
    middle->addWidget(typesFrame);
    middle->addWidget(boxFrame, 1);
    auto* bottom = new QHBoxLayout;
    bottom->addWidget(actionsFrame, 1);
    bottom->addWidget(exitButton, 0, Qt::AlignBottom);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addLayout(middle, 1);
    layout->addLayout(bottom);

    for (QObject* o :
         {static_cast<QObject*>(m_box), static_cast<QObject*>(m_description), static_cast<QObject*>(m_enter),
          static_cast<QObject*>(m_list), static_cast<QObject*>(m_macro)})
        o->installEventFilter(this);
    // An editable combo takes its typing in an inner line edit, so eventFilter watches both for
    // the focus.
    if (m_macro->lineEdit())
        m_macro->lineEdit()->installEventFilter(this);

    connect(m_name, &QComboBox::currentIndexChanged, this, &RollCallForm::chooseRollCall);
    connect(newButton, &QPushButton::clicked, this, &RollCallForm::newRollCall);
    connect(deleteButton, &QPushButton::clicked, this, &RollCallForm::deleteRollCall);
    connect(m_types, &QListWidget::currentRowChanged, this, [this] { fillDeviceList(); });
    connect(m_showAll, &QCheckBox::toggled, this, [this](bool on) { FillDeviceTypes(on); });
    connect(enter, &QPushButton::clicked, this, &RollCallForm::enterDevice);
    // A click copies the row into the entry boxes and stores nothing. It leaves the device type
    // list alone, so enterDevice still wants a specific type to be selected there.
    connect(m_list, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) {
        m_box->setText(item->text(BoxColumn));
        m_description->setText(item->text(DescriptionColumn));
        m_selectedDeviceId = item->text(IdColumn).toInt();
    });
    // itemChanged reports changes of text, icon and data as well, so deviceTicked has to pick out
    // the real ticks.
    connect(m_list, &QTreeWidget::itemChanged, this, &RollCallForm::deviceTicked);
    connect(m_list->header(), &QHeaderView::sectionClicked, this, [this](int column) {
        const Qt::SortOrder order = m_list->header()->sortIndicatorSection() == column &&
                                            m_list->header()->sortIndicatorOrder() == Qt::AscendingOrder
                                        ? Qt::DescendingOrder
                                        : Qt::AscendingOrder;
        m_list->sortItems(column, order);
    });
    connect(book, &QPushButton::clicked, this, &RollCallForm::pickRecipient);
    connect(save, &QPushButton::clicked, this, &RollCallForm::saveActions);
    connect(exitButton, &QPushButton::clicked, this, &QWidget::close);

    // Loading: names with nothing chosen, the types with "All Devices"
    // chosen, and the macros.
    fillNames();
    // Comes after fillNames, which leaves the name empty, so no row starts out ticked.
    FillDeviceTypes(m_showAll->isChecked());
    fillMacros();
}

// For statements that change data. Shows the database's own message on failure and returns false,
// so that a caller such as deviceTicked can put back what the window already shows.
bool RollCallForm::exec(const QString& sql, const QVariantList& values) {
    QSqlQuery q = prepared(m_station.MainDb(), sql, values);
    if (q.lastError().isValid()) {
        showMessage(this, q.lastError().text(), QMessageBox::Critical);
        return false;
    }
    return true;
}

void RollCallForm::fillNames() {
    // The first addItem into an empty combo makes that entry current; without the blocker
    // chooseRollCall would load a roll call that nobody picked.
    const QSignalBlocker block(m_name);
    m_name->clear();
    // RollCall holds a row for each ticked box, so a roll call of 20 boxes has 20 rows; the
    // grouping makes one entry of them. A name without a ticked box is not listed.
    QSqlQuery q = prepared(m_station.MainDb(),
                           QStringLiteral("SELECT RollCallName FROM RollCall GROUP BY RollCallName"), {});
    while (q.next())
        m_name->addItem(q.value(0).toString());
    m_name->setCurrentIndex(-1);
    m_name->setEditText(QString());
}

// With showAll the types come straight from DeviceTypes. Without it a type needs at least one row
// in DevicesInstalled, and the grouping keeps a type with five devices from appearing five times.
// When types are found, the selection goes back to "All Devices", whatever was selected before.
void RollCallForm::FillDeviceTypes(bool showAll) {
    m_types->clear();
    QSqlQuery q = prepared(
        m_station.MainDb(),
        showAll
            ? QStringLiteral("SELECT Device, Device_ID FROM DeviceTypes ORDER BY Device")
            : QStringLiteral("SELECT t.Device, t.Device_ID FROM DeviceTypes t INNER JOIN DevicesInstalled d "
                             "ON d.Device_ID = t.Device_ID GROUP BY t.Device, t.Device_ID ORDER BY t.Device"),
        {});
    QList<QListWidgetItem*> items;
    while (q.next()) {
        auto* item = new QListWidgetItem(q.value(0).toString());
        item->setData(Qt::UserRole, q.value(1).toInt());
        items.append(item);
    }
    // Without a type there is no "All Devices" row either, and enterDevice then has no type to
    // work with and asks for one.
    if (items.isEmpty())
        return;
    // Selecting row 0 would also fill the devices through currentRowChanged; with the signal held
    // back, the direct call at the end does it once.
    const QSignalBlocker block(m_types);
    // Given the list as its parent, the item is appended at once and so becomes row 0. The 0 it
    // carries in place of a Device_ID is what fillDeviceList and enterDevice take for no
    // particular type.
    auto* all = new QListWidgetItem(QStringLiteral("All Devices"), m_types);
    all->setData(Qt::UserRole, 0);
    for (QListWidgetItem* item : items)
        m_types->addItem(item);
    m_types->setCurrentRow(0);
    fillDeviceList();
}

// Shows the devices of all types with the ticks of the current name. The list is filled by a
// direct call because setCurrentRow emits nothing when row 0 is already current, and the ticks
// would then still be those of the former name.
void RollCallForm::selectAllDevices() {
    if (m_types->count() == 0)
        return;
    const QSignalBlocker block(m_types);
    m_types->setCurrentRow(0);
    fillDeviceList();
}

// Rebuilds the rows for the selected type. m_filling stays set until the ticks are in place, so
// that deviceTicked ignores them. Each way out must clear it again, or later ticks by the operator
// would be ignored too.
void RollCallForm::fillDeviceList() {
    m_filling = true;
    m_list->clear();
    const QListWidgetItem* type = m_types->currentItem();
    if (!type) {
        m_filling = false;
        return;
    }
    const int typeId = type->data(Qt::UserRole).toInt();
    // For all types together, each installed row is listed, in the order of its id. For a single
    // type the grouping joins rows that agree in box number and description: two rows of box 12
    // called Hall show as one.
    QSqlQuery q =
        typeId == 0
            ? prepared(
                  m_station.MainDb(),
                  QStringLiteral(
                      "SELECT d.BoxNumber, d.Description, t.Device, d.Device_ID FROM DevicesInstalled d "
                      "INNER JOIN DeviceTypes t ON t.Device_ID = d.Device_ID ORDER BY d.DeviceInstalled_ID"),
                  {})
            : prepared(m_station.MainDb(),
                       QStringLiteral(
                           "SELECT d.BoxNumber, d.Description, t.Device, d.Device_ID FROM DevicesInstalled d "
                           "INNER JOIN DeviceTypes t ON t.Device_ID = d.Device_ID WHERE d.Device_ID = ? "
                           "GROUP BY d.BoxNumber, d.Description, d.Device_ID, t.Device"),
                       {typeId});
    // An empty name skips the lookup below, and the rows come up unticked.
    const QString name = rollCallName();
    while (q.next()) {
        auto* item = new QTreeWidgetItem(m_list);
        // Pads to three digits, so 7 becomes 007. The column sorts as text, and the zeros keep 007
        // before 012; that holds up to 999.
        item->setText(BoxColumn, QStringLiteral("%1").arg(q.value(0).toLongLong(), 3, 10, QLatin1Char('0')));
        item->setText(DescriptionColumn, q.value(1).toString());
        item->setText(TypeColumn, q.value(2).toString());
        item->setText(IdColumn, q.value(3).isNull() ? QString() : q.value(3).toString());
        item->setIcon(BoxColumn, style()->standardIcon(QStyle::SP_DriveNetIcon));
        item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
        bool ticked = false;
        if (!name.isEmpty()) {
            // Membership goes by name, type and box number, not by the id of the installed row, so
            // two rows that share type and box get the same tick here.
            QSqlQuery in =
                prepared(m_station.MainDb(),
                         QStringLiteral("SELECT 1 FROM RollCall WHERE RollCallName = ? AND Device_ID = ? "
                                        "AND Boxnumber = ? LIMIT 1"),
                         {name, q.value(3), q.value(0)});
            ticked = in.next();
        }
        item->setCheckState(BoxColumn, ticked ? Qt::Checked : Qt::Unchecked);
        // Remembers the tick just set. deviceTicked compares against it to tell a new tick from
        // other changes to the row.
        item->setData(BoxColumn, kTickRole, ticked);
    }
    m_filling = false;
}

void RollCallForm::fillMacros() {
    m_macro->clear();
    QSqlQuery q =
        prepared(m_station.MainDb(), QStringLiteral("SELECT Macro, Macro_ID FROM Macros ORDER BY Macro"), {});
    while (q.next())
        m_macro->addItem(q.value(0).toString(), q.value(1));
    // No macro is preselected; while the macro box is ticked, saveActions refuses to store until
    // one is picked.
    m_macro->setCurrentIndex(-1);
}

void RollCallForm::chooseRollCall(int index) {
    // -1 means that no entry is current, so there is nothing to load.
    if (index < 0)
        return;
    const QString name = m_name->itemText(index);
    // The ticks belong to the name, so the rows are filled again before the actions are read.
    selectAllDevices();
    QSqlQuery q =
        prepared(m_station.MainDb(),
                 QStringLiteral("SELECT emailRecipients, MacrotoRun FROM RollCallActions WHERE RollCall = ? "
                                "ORDER BY RollCallAction_ID LIMIT 1"),
                 {name});
    if (!q.next())
        return;
    // The two check boxes are not stored themselves. Text in a column means ticked and an empty
    // column means unticked, which is how saveActions writes them.
    const QString recipients = q.value(0).toString();
    m_emailCheck->setChecked(!recipients.isEmpty());
    m_recipients->setText(recipients);
    const QString macro = q.value(1).toString();
    if (!macro.isEmpty()) {
        m_macroCheck->setChecked(true);
        const int found = m_macro->findText(macro, Qt::MatchExactly | Qt::MatchCaseSensitive);
        if (found >= 0)
            m_macro->setCurrentIndex(found);
    } else {
        m_macro->setCurrentIndex(-1);
        m_macro->setEditText(QString());
        m_macroCheck->setChecked(false);
    }
}

QString RollCallForm::rollCallName() const {
    // The index can stay on the last pick while the operator types over the text, so the two are
    // compared. An untouched entry comes back exactly as stored, blanks included, because the
    // statements match on it. Other text is trimmed: a typed "Night " gives "Night".
    const int index = m_name->currentIndex();
    if (index >= 0 && m_name->currentText() == m_name->itemText(index))
        return m_name->itemText(index);
    return m_name->currentText().trimmed();
}

void RollCallForm::newRollCall() {
    // A name typed for a roll call that does not exist yet is the new one's
    // name, so it stays; the name of a stored one makes room for a new name.
    QString kept = rollCallName();
    // Case is ignored, so "night" typed while "Night" is stored counts as the stored name and is
    // cleared.
    for (int i = 0; i < m_name->count(); ++i) {
        if (m_name->itemText(i).compare(kept, Qt::CaseInsensitive) == 0) {
            kept.clear();
            break;
        }
    }
    {
        const QSignalBlocker block(m_name);
        m_name->clear();
        m_name->setEditText(kept);
    }
    // Fills the ticks for the name now in the box. Nothing is written yet: the roll call comes
    // into being with its first tick.
    selectAllDevices();
}

void RollCallForm::deleteRollCall() {
    const int index = m_name->currentIndex();
    // Goes ahead only for an entry that was picked and left unedited, so a half-typed name deletes
    // nothing.
    if (index < 0 || m_name->currentText() != m_name->itemText(index))
        return;
    const QString name = m_name->itemText(index);
    // Actions and boxes refer to the roll call by its name in two tables, so both are cleared.
    // DevicesInstalled is not touched: the devices themselves stay.
    exec(QStringLiteral("DELETE FROM RollCallActions WHERE RollCall = ?"), {name});
    exec(QStringLiteral("DELETE FROM RollCall WHERE RollCallName = ?"), {name});
    // Leaves no name chosen, so the rows filled next come up unticked.
    fillNames();
    selectAllDevices();
}

// Adds a device, or changes the description of a known one. Type and box number together identify
// it: box 12 entered again under the same type gets the new description, while box 12 under
// another type becomes a row of its own.
void RollCallForm::enterDevice() {
    const QListWidgetItem* type = m_types->currentItem();
    // The "All Devices" row carries 0, and a device has to be stored under a type of its own.
    if (!type || type->data(Qt::UserRole).toInt() == 0) {
        showMessage(this, QStringLiteral("You need to select a Dynalite Device Type"), QMessageBox::NoIcon);
        return;
    }
    if (m_description->text().trimmed().isEmpty()) {
        showMessage(this, QStringLiteral("You need to enter a description"), QMessageBox::NoIcon);
        return;
    }
    const qint64 box = boxValue(m_box->text());
    const int typeId = type->data(Qt::UserRole).toInt();
    QSqlQuery found =
        prepared(m_station.MainDb(),
                 QStringLiteral("SELECT DeviceInstalled_ID FROM DevicesInstalled WHERE BoxNumber = ? "
                                "AND Device_ID = ? ORDER BY DeviceInstalled_ID LIMIT 1"),
                 {box, typeId});
    // The update goes by the id just found, the lowest for this type and box number, so a single
    // row changes.
    if (found.next())
        exec(QStringLiteral("UPDATE DevicesInstalled SET Device_ID = ?, BoxNumber = ?, Description = ? "
                            "WHERE DeviceInstalled_ID = ?"),
             {typeId, box, m_description->text(), found.value(0)});
    else
        exec(QStringLiteral(
                 "INSERT INTO DevicesInstalled (Device_ID, BoxNumber, Description) VALUES (?, ?, ?)"),
             {typeId, box, m_description->text()});
    fillDeviceList();
    // Back to the box number, so that a run of devices can be entered from the keyboard with the
    // Enter steps in eventFilter.
    m_box->setFocus();
}

void RollCallForm::removeSelectedDevice() {
    // The row the operator picked names the device, not the box text, which
    // may have been edited since.
    const QTreeWidgetItem* item = m_list->currentItem();
    if (!item)
        return;
    // Deletes by type and box number, so installed rows that share both go together, whatever
    // their descriptions.
    exec(QStringLiteral("DELETE FROM DevicesInstalled WHERE Device_ID = ? AND BoxNumber = ?"),
         {item->text(IdColumn).toInt(), boxValue(item->text(BoxColumn))});
    // Rebuilding the list destroys its items, so the item must not be used after this.
    fillDeviceList();
    m_box->setFocus();
}

// Writes a new tick, or its removal, to RollCall straight away. A tick that cannot be stored is
// put back, so the row keeps showing what the table holds.
void RollCallForm::deviceTicked(QTreeWidgetItem* item, int column) {
    if (m_filling || column != BoxColumn)
        return;
    const bool ticked = item->checkState(BoxColumn) == Qt::Checked;
    if (ticked == item->data(BoxColumn, kTickRole).toBool())
        return; // a change of text, not of the tick
    const QString name = rollCallName();
    if (name.isEmpty()) {
        showMessage(
            this,
            QStringLiteral("you need to give the Rollcall a name before selecting devices to include on the "
                           "Rollcall list"),
            QMessageBox::Information);
        // Putting the tick back would raise itemChanged and enter this method again. The blocker
        // holds back the tree's own signals; the view still repaints through its model.
        const QSignalBlocker block(m_list);
        item->setCheckState(BoxColumn, ticked ? Qt::Unchecked : Qt::Checked);
        return;
    }
    const QVariant id = item->text(IdColumn).toInt();
    const qint64 box = boxValue(item->text(BoxColumn));
    // Ticking adds one row; unticking removes whatever rows have the same name, type and box
    // number.
    const bool ok = ticked
                        ? exec(QStringLiteral("INSERT INTO RollCall (RollCallName, Boxnumber, Device_ID) "
                                              "VALUES (?, ?, ?)"),
                               {name, box, id})
                        : exec(QStringLiteral("DELETE FROM RollCall WHERE RollCallName = ? AND Device_ID = ? "
                                              "AND Boxnumber = ?"),
                               {name, id, box});
    const QSignalBlocker block(m_list);
    // After a success the remembered tick follows the visible one; after a failure the visible one
    // returns to the remembered one. Either way the two agree for the next change.
    if (ok)
        item->setData(BoxColumn, kTickRole, ticked);
    else
        item->setCheckState(BoxColumn, ticked ? Qt::Unchecked : Qt::Checked);
}

// Checks in turn for a name, an action, a macro from the list and recipients, and stops at the
// first that is missing. Nothing in the database is touched until these checks have passed.
void RollCallForm::saveActions() {
    const QString name = rollCallName();
    if (name.isEmpty()) {
        showMessage(this, QStringLiteral("You need to select a Rollcall Name to save these actions"),
                    QMessageBox::Information);
        return;
    }
    if (!m_macroCheck->isChecked() && !m_emailCheck->isChecked()) {
        // A run mails only when boxes stayed silent, so the text promises no
        // all-clear.
        showMessage(
            this,
            QStringLiteral("You should select an Action to take.") + kCr2 +
                QStringLiteral("Check and select a macro if you wish to execute a macro should one of the "
                               "boxes not respond.") +
                kCr2 +
                QStringLiteral(
                    "If you select to email, a message and report will be emailed every time the "
                    "rollcall finds boxes that did not respond. The Subject line of the email will "
                    "detail how many boxes did not respond. The attachment can then be viewed for "
                    "more details."),
            QMessageBox::Information);
        return;
    }
    const int macroIndex = m_macro->currentIndex();
    // Text in the macro box counts only if it equals the current entry, so a name that was typed
    // over or made up is refused.
    const bool macroChosen = macroIndex >= 0 && m_macro->currentText() == m_macro->itemText(macroIndex);
    if (m_macroCheck->isChecked() && !macroChosen) {
        showMessage(
            this,
            QStringLiteral("You have not selected a macro to run but you have checked the Macro Check Box."),
            QMessageBox::Information);
        return;
    }
    if (m_emailCheck->isChecked() && m_recipients->text().isEmpty()) {
        showMessage(this, QStringLiteral("You have not selected someone to email the report to"),
                    QMessageBox::Information);
        return;
    }
    // QSqlDatabase is a handle: this copy works on the same connection, so the statements prepared
    // with it fall inside the transaction.
    QSqlDatabase db = m_station.MainDb();
    if (!db.transaction()) {
        showMessage(this, db.lastError().text(), QMessageBox::Critical);
        return;
    }
    // The stored actions are replaced by a delete and an insert. One transaction holds both, so if
    // the insert fails the rollback brings the former actions back.
    QSqlQuery del = prepared(db, QStringLiteral("DELETE FROM RollCallActions WHERE RollCall = ?"), {name});
    // An action that is not ticked is stored without text even if its box still holds some, since
    // chooseRollCall derives the ticks from the text.
    QSqlQuery ins =
        prepared(db,
                 QStringLiteral(
                     "INSERT INTO RollCallActions (RollCall, MacrotoRun, emailRecipients) VALUES (?, ?, ?)"),
                 {name, m_macroCheck->isChecked() ? QVariant(m_macro->currentText()) : QVariant(QString()),
                  m_emailCheck->isChecked() ? QVariant(m_recipients->text()) : QVariant(QString())});
    // commit() is reached only when both statements went through, as || stops at the first part
    // that is true.
    if (del.lastError().isValid() || ins.lastError().isValid() || !db.commit()) {
        const QString why = del.lastError().isValid() ? del.lastError().text() : ins.lastError().text();
        db.rollback();
        showMessage(this, why.isEmpty() ? db.lastError().text() : why, QMessageBox::Critical);
    }
}

void RollCallForm::pickRecipient() {
    // Calling an empty std::function throws, so without a picker the button does nothing.
    if (!m_pickRecipient)
        return;
    m_pickRecipient(this, [this](const QString& chosen) {
        // A single blank leaves the recipients as they are. Other text replaces the whole box
        // instead of being added to it, and is not stored before saveActions.
        if (chosen != QStringLiteral(" "))
            m_recipients->setText(chosen);
    });
}

// Lets devices be entered from the keyboard: Enter goes from box number to description to the
// button, where it calls enterDevice, and a stored device brings the focus back to the box number.
// Delete on the list removes the current device. These keys are consumed; other events go on to
// the widget.
bool RollCallForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const bool enterKey = key == Qt::Key_Return || key == Qt::Key_Enter;
        if (enterKey && watched == m_box) {
            m_description->setFocus();
            return true;
        }
        if (enterKey && watched == m_description) {
            m_enter->setFocus();
            return true;
        }
        if (enterKey && watched == m_enter) {
            enterDevice();
            return true;
        }
        if (key == Qt::Key_Delete && watched == m_list) {
            removeSelectedDevice();
            return true;
        }
    } else if (event->type() == QEvent::FocusIn && (watched == m_macro || watched == m_macro->lineEdit())) {
        // Actions are stored under a roll call's name, so without one the operator gets the
        // message and the focus moves to the name box. The focus event itself is not consumed.
        if (rollCallName().isEmpty()) {
            showMessage(
                this,
                QStringLiteral("you need to select a RollCall name before selecting a macro to execute"),
                QMessageBox::Information);
            m_name->setFocus();
        }
    }
    return QWidget::eventFilter(watched, event);
}
