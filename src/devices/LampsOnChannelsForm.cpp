/*
 * Lets the operator name a lighting channel and set which lamp types, and how many of each, are on
 * it. Choosing an area resets the channel and relabels the channel entries; choosing a channel
 * makes refreshChannel read its name and lamps. Adding or removing lamps goes through
 * LampChannelStore, and then refreshChannel reads the channel again, so the table shows what is
 * stored and not what was typed. The name is stored separately, when its box loses the focus. An
 * area or channel of 0 means that none is chosen.
 */
#include "devices/LampsOnChannelsForm.h"

#include "core/DisplayTexts.h"
#include "core/NameWidths.h"
#include "core/NumericText.h"
#include "core/Station.h"
#include "core/Twips.h"
#include "core/ui/NameBox.h"
#include "core/ui/TextRoom.h"
#include "core/ui/WidgetMessageBox.h"
#include "devices/LampChannelStore.h"

#include <QAction>
#include <QComboBox>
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

#include <algorithm>
#include <cmath>

namespace {

const QString kNeedName = QStringLiteral("You need to enter a description for every channel");
const QString kNeedAreaChannel = QStringLiteral("You need to select an Area and Channel Number");
const QString kNeedQtyType = QStringLiteral("You need to enter a Quantity and select a Lamp type");
const QString kRemoveQuestion =
    QStringLiteral("Are you sure you want to remove this fitting type from this channel?");

using design::px;

// A whole number typed into a box: the number at the start of the text,
// halves to even, kept within what the table's columns hold.
qint64 wholeNumber(const QString& text) {
    // 2.5 becomes 2 and 3.5 becomes 4 under the default rounding mode. The limits apply to the
    // double, before the conversion, so 5000000000 becomes 2147483647.
    const double v = leadingNumber(text);
    // Clamping would let a NaN through, and converting that to an integer is undefined, so
    // whatever is not finite counts as 0.
    if (!std::isfinite(v))
        return 0;
    return static_cast<qint64>(std::clamp(std::nearbyint(v), -2147483648.0, 2147483647.0));
}

} // namespace

LampsOnChannelsForm::LampsOnChannelsForm(Station& station, QWidget* owner)
    : QWidget(owner, Qt::Window), m_station(station), m_area(new QComboBox(this)),
      m_channel(new QComboBox(this)), m_name(new QLineEdit(this)), m_qty(new QLineEdit(this)),
      m_lampType(new QComboBox(this)), m_enter(new QPushButton(QStringLiteral("Enter"), this)),
      m_grid(new QTableWidget(this)), m_menu(new QMenu(this)) {
    setObjectName(QStringLiteral("LampsOnChannelsForm"));
    setWindowTitle(QStringLiteral("Lamps On Channels"));
    // Closing destroys the window; the QPointer in Lamps then turns null and the next request
    // builds a new one.
    setAttribute(Qt::WA_DeleteOnClose);

    m_area->setObjectName(QStringLiteral("AreaCombo"));
    m_channel->setObjectName(QStringLiteral("ChannelCombo"));
    // An area or channel shows its number and its whole name, in the box and in the list.
    textroom::showEntriesWhole(m_area);
    textroom::showEntriesWhole(m_channel);
    m_name->setObjectName(QStringLiteral("ChannelNameTextBox"));
    namebox::limit(m_name, namewidth::kChannelName);
    m_qty->setObjectName(QStringLiteral("QtyTextBox"));
    m_lampType->setObjectName(QStringLiteral("LampTypeCombo"));
    m_enter->setObjectName(QStringLiteral("enterbutton"));
    m_grid->setObjectName(QStringLiteral("LampsOnChannelFlexGrid"));
    m_menu->setObjectName(QStringLiteral("RightMousePopupMenu"));

    m_grid->setColumnCount(2);
    m_grid->horizontalHeader()->hide();
    m_grid->verticalHeader()->hide();
    m_grid->setColumnWidth(0, px(600));
    m_grid->setColumnWidth(1, px(3500));
    m_grid->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_grid->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_grid->setSelectionMode(QAbstractItemView::SingleSelection);

    QAction* remove = m_menu->addAction(QStringLiteral("Delete"));
    remove->setObjectName(QStringLiteral("Delete"));
    // Has no action here.
    QAction* properties = m_menu->addAction(QStringLiteral("Properties"));
    properties->setObjectName(QStringLiteral("Properties"));
    connect(remove, &QAction::triggered, this, &LampsOnChannelsForm::removeCurrentLampType);

    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Area"), this), 0, 0);
    grid->addWidget(m_area, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Channel"), this), 1, 0);
    grid->addWidget(m_channel, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("Description"), this), 2, 0);
    grid->addWidget(m_name, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("Qty"), this), 3, 0);
    grid->addWidget(m_qty, 3, 1);
    grid->addWidget(new QLabel(QStringLiteral("Lamp Type"), this), 4, 0);
    grid->addWidget(m_lampType, 4, 1);
    grid->addWidget(m_enter, 5, 1);
    grid->addWidget(new QLabel(QStringLiteral("On this Channel are the following Lamp Types"), this), 6, 0, 1,
                    2);
    grid->addWidget(m_grid, 7, 0, 1, 2);

    m_name->installEventFilter(this);
    m_qty->installEventFilter(this);
    m_lampType->installEventFilter(this);
    m_enter->installEventFilter(this);
    // Mouse presses on a table go to its viewport, so that is the object the filter has to watch.
    m_grid->viewport()->installEventFilter(this);

    // The lists are filled before the signals are connected, because filling an empty combo
    // selects its first entry and would call areaChosen and refreshChannel half way through.
    loadLists();
    connect(m_area, &QComboBox::currentIndexChanged, this, &LampsOnChannelsForm::areaChosen);
    connect(m_channel, &QComboBox::currentIndexChanged, this, &LampsOnChannelsForm::refreshChannel);
    connect(m_enter, &QPushButton::clicked, this, &LampsOnChannelsForm::addLamps);
}

void LampsOnChannelsForm::loadLists() {
    // Entry n - 1 holds number n in both combos; the renaming here and in nameChannels relies on
    // that.
    for (int i = 1; i <= 255; ++i) {
        m_area->addItem(QString::number(i), i);
        m_channel->addItem(QString::number(i), i);
    }
    LampChannelStore store(m_station.MainDb());
    for (const LampChannelStore::AreaName& n : store.areaNames()) {
        // A stored number outside 1 to 255 has no entry to rename.
        if (n.area >= 1 && n.area <= 255)
            m_area->setItemText(n.area - 1, entryText(n.area, n.name));
    }
    for (const LampChannelStore::LampType& t : store.lampTypes())
        m_lampType->addItem(t.description, t.id);
    // The first addItem made entry 0 current, so that choice is taken back and the operator starts
    // with nothing chosen.
    m_area->setCurrentIndex(-1);
    m_channel->setCurrentIndex(-1);
    m_lampType->setCurrentIndex(-1);
}

// Takes the number from the start of the entry's text, so whatever renames an entry must keep the
// number in front.
int LampsOnChannelsForm::chosenArea() const {
    return m_area->currentIndex() < 0 ? 0 : int(wholeNumber(m_area->currentText()));
}

int LampsOnChannelsForm::chosenChannel() const {
    return m_channel->currentIndex() < 0 ? 0 : int(wholeNumber(m_channel->currentText()));
}

// Dropping the channel fires refreshChannel if one was chosen, which empties the name box and the
// table before the entries get the new area's names.
void LampsOnChannelsForm::areaChosen() {
    // Another area: its channels are chosen afresh.
    m_channel->setCurrentIndex(-1);
    nameChannels();
}

void LampsOnChannelsForm::nameChannels() {
    const int area = chosenArea();
    const QMap<int, QString> names =
        area == 0 ? QMap<int, QString>() : LampChannelStore(m_station.MainDb()).channelNames(area);
    // Entries without a stored name are rewritten too, or they would keep the former area's names.
    // Changing an entry's text leaves the current index alone, so refreshChannel does not run.
    for (int channel = 1; channel <= m_channel->count(); ++channel)
        m_channel->setItemText(channel - 1, entryText(channel, names.value(channel)));
}

// Clears first and checks afterwards, so an incomplete choice leaves no lamps of the former
// channel on show. Quantity and lamp type stay as entered.
void LampsOnChannelsForm::refreshChannel() {
    m_name->clear();
    m_grid->setRowCount(0);
    const int area = chosenArea();
    const int channel = chosenChannel();
    if (area == 0 || channel == 0)
        return;
    LampChannelStore store(m_station.MainDb());
    // A known channel without a name has a one-blank name: the box shows it empty.
    m_name->setText(store.channelName(area, channel).trimmed());
    const QList<LampChannelStore::LampsOfType> lamps = store.lampsOn(area, channel);
    m_grid->setRowCount(int(lamps.size()));
    for (int row = 0; row < lamps.size(); ++row) {
        auto* number = new QTableWidgetItem(QString::number(lamps[row].number));
        number->setTextAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        m_grid->setItem(row, 0, number);
        m_grid->setItem(row, 1, new QTableWidgetItem(lamps[row].description));
    }
}

// Called by eventFilter whenever the name box loses the focus, even with the text unchanged. If
// the store refuses the name, the typed text stays in the box.
void LampsOnChannelsForm::storeChannelName() {
    const int area = chosenArea();
    const int channel = chosenChannel();
    // A name typed before both are chosen belongs to no channel.
    if (area == 0 || channel == 0)
        return;
    QString error;
    QString stored;
    if (!LampChannelStore(m_station.MainDb())
             .setChannelName(area, channel, m_name->text(), &error, &stored)) {
        showMessage(this, error, QMessageBox::Critical);
        return;
    }
    // The store reports the name as it kept it, and both the box and the channel entry take that
    // instead of the typed text.
    m_name->setText(stored.trimmed());
    m_channel->setItemText(m_channel->currentIndex(), entryText(channel, stored));
}

// Checks the name first, then area and channel, then quantity and type, and reports the first that
// is missing. A missing name ends the method at once; the other outcomes, refusals included, end
// in refreshChannel.
void LampsOnChannelsForm::addLamps() {
    if (m_name->text().trimmed().isEmpty()) {
        showMessage(this, kNeedName, QMessageBox::Critical);
        return;
    }
    const int area = chosenArea();
    const int channel = chosenChannel();
    // 0.5 rounds to 0 and is then refused like a missing quantity; 1.5 counts as 2.
    const qint64 quantity = wholeNumber(m_qty->text());
    if (area == 0 || channel == 0) {
        showMessage(this, kNeedAreaChannel, QMessageBox::Information);
    } else if (quantity == 0 || m_lampType->currentIndex() < 0) {
        showMessage(this, kNeedQtyType, QMessageBox::Information);
    } else {
        QString error;
        if (!LampChannelStore(m_station.MainDb())
                 .addLamps(m_lampType->currentData().toLongLong(), area, channel, quantity, &error))
            showMessage(this, error, QMessageBox::Critical);
    }
    refreshChannel();
}

void LampsOnChannelsForm::removeCurrentLampType() {
    const int area = chosenArea();
    const int channel = chosenChannel();
    const int row = m_grid->currentRow();
    if (area == 0 || channel == 0 || row < 0 || !m_grid->item(row, 1))
        return;
    // The store finds the lamp type by this description. It is copied out first, so nothing
    // depends on the table item while the question is open.
    const QString description = m_grid->item(row, 1)->text();
    if (showMessage(this, kRemoveQuestion, QMessageBox::Question, QMessageBox::Yes | QMessageBox::No,
                    QString(), QMessageBox::No) != QMessageBox::Yes)
        return;
    QString error;
    if (!LampChannelStore(m_station.MainDb()).removeLampType(area, channel, description, &error))
        showMessage(this, error, QMessageBox::Critical);
    refreshChannel();
}

// Enter walks from quantity to lamp type to the button and there stores the lamps; returning true
// keeps the key from the control itself.
bool LampsOnChannelsForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            if (watched == m_qty) {
                m_lampType->setFocus();
                return true;
            }
            if (watched == m_lampType) {
                m_enter->setFocus();
                return true;
            }
            if (watched == m_enter) {
                addLamps();
                return true;
            }
        }
    } else if (event->type() == QEvent::FocusOut && watched == m_name) {
        // The event is not consumed, since the line edit still needs it for its own focus
        // handling.
        storeChannelName();
    } else if (event->type() == QEvent::MouseButtonPress && watched == m_grid->viewport()) {
        auto* press = static_cast<QMouseEvent*>(event);
        if (press->button() == Qt::RightButton) {
            // removeCurrentLampType works on the current row, so the row under the pointer becomes
            // current before the menu opens. Below the last row rowAt gives -1 and no menu
            // appears, but the press is consumed all the same.
            const int row = m_grid->rowAt(press->position().toPoint().y());
            if (row >= 0) {
                m_grid->setCurrentCell(row, 0);
                m_grid->selectRow(row);
                m_menu->popup(press->globalPosition().toPoint());
            }
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}
