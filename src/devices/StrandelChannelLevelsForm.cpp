/*
 * Lets the user name levels from 0 to 255 for one channel and keeps them through the level store.
 * handOver puts the channel into the labels, and every later store call reads area and channel
 * back out of those label texts. Typed entries and chosen favourites both end in enterLevel, which
 * refills the lists after a successful store; deleting refills them too. Keyboard and mouse
 * shortcuts arrive through the event filter, while a fill that was put off is made up for in
 * event().
 */
#include "devices/StrandelChannelLevelsForm.h"

#include "core/NumericText.h"
#include "core/Station.h"
#include "core/ui/LiteralLabel.h"
#include "core/ui/TextRoom.h"
#include "core/ui/WidgetMessageBox.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>

#include <algorithm>
#include <cmath>

namespace {

const QString kDuplicate =
    QStringLiteral("That Channel level or Description has already been assigned for this Light Box");

// Rounds to the nearest whole number, with halves going to the even neighbour under the default
// rounding mode: 127.5 gives 128, 126.5 gives 126. Infinity and NaN give 0, and the clamp keeps
// the cast within qint64.
qint64 wholeNumber(double v) {
    if (!std::isfinite(v))
        return 0;
    return static_cast<qint64>(std::nearbyint(std::clamp(v, -1e15, 1e15)));
}

// A number as its text would be read back: whole numbers without a point.
QString numberText(double v) {
    // A whole value below 1e15 converts to qint64 exactly, so 50.0 becomes "50". Anything else
    // keeps up to 15 significant digits, so 12.5 stays "12.5".
    if (v == std::trunc(v) && std::fabs(v) < 1e15)
        return QString::number(static_cast<qint64>(v));
    return QString::number(v, 'g', 15);
}

} // namespace

// Closing the window destroys it, so a pointer kept elsewhere does not outlive the close unless it
// tracks the object.
StrandelChannelLevelsForm::StrandelChannelLevelsForm(Station& station, BoxText boxText, QWidget* owner)
    : QWidget(owner, Qt::Window), m_store(station.MainDb()), m_boxText(std::move(boxText)),
      m_area(literal::label(this)), m_channel(literal::label(this)), m_channelDesc(literal::label(this)),
      m_level(new QLineEdit(this)), m_percent(new QLabel(QStringLiteral("(= ??? %)"), this)),
      m_name(new QLineEdit(this)), m_list(new QListWidget(this)), m_favourites(new QComboBox(this)),
      m_menu(new QMenu(this)) {
    setObjectName(QStringLiteral("StrandelChannelLevelsForm"));
    setWindowTitle(QStringLiteral("Strandel Channel Values"));
    setAttribute(Qt::WA_DeleteOnClose);
    m_area->setObjectName(QStringLiteral("AreaLabel"));
    m_channel->setObjectName(QStringLiteral("ChannelLabel"));
    m_channelDesc->setObjectName(QStringLiteral("ChannelDescLabel"));
    // A light box channel's description is as long as it was stored.
    textroom::showBeginning(m_channelDesc);
    m_level->setObjectName(QStringLiteral("LevelTextBox"));
    m_percent->setObjectName(QStringLiteral("PercentLabel"));
    m_name->setObjectName(QStringLiteral("ChannelLevelDescTextbox"));
    m_list->setObjectName(QStringLiteral("ChannelLevelsListBox"));
    m_favourites->setObjectName(QStringLiteral("FavouritesCombo"));
    m_favourites->setEditable(true);
    m_favourites->setInsertPolicy(QComboBox::NoInsert);
    m_menu->setObjectName(QStringLiteral("RightMouseButtonMenu"));
    QAction* del = m_menu->addAction(QStringLiteral("Delete"));
    del->setObjectName(QStringLiteral("Delete"));
    // "Edit" is offered but does nothing.
    m_menu->addAction(QStringLiteral("Edit"))->setObjectName(QStringLiteral("Edit"));
    auto* enter = new QPushButton(QStringLiteral("enter"), this);
    enter->setObjectName(QStringLiteral("enterbutton"));
    auto* ok = new QPushButton(QStringLiteral("Ok"), this);
    ok->setObjectName(QStringLiteral("OkButton"));

    auto* grid = new QGridLayout(this);
    int row = 0;
    const auto add = [&](const QString& caption, QWidget* w) {
        // The row counter moves on after the second widget, so a widget that belongs beside the
        // row just added, such as the percentage or the enter button, is placed at row - 1.
        grid->addWidget(new QLabel(caption, this), row, 0);
        grid->addWidget(w, row++, 1);
    };
    add(QStringLiteral("Area"), m_area);
    add(QStringLiteral("Channel"), m_channel);
    add(QStringLiteral("Channel Description"), m_channelDesc);
    add(QStringLiteral("Level"), m_level);
    grid->addWidget(m_percent, row - 1, 2);
    add(QStringLiteral("Name for this Level"), m_name);
    grid->addWidget(enter, row - 1, 2);
    grid->addWidget(m_list, row++, 0, 1, 3);
    add(QStringLiteral("Favourites"), m_favourites);
    grid->addWidget(ok, row, 2);

    // The list is watched twice because key presses reach the list widget itself, while mouse
    // presses reach its viewport.
    m_level->installEventFilter(this);
    m_name->installEventFilter(this);
    m_list->installEventFilter(this);
    m_list->viewport()->installEventFilter(this);
    connect(m_level, &QLineEdit::textChanged, this, &StrandelChannelLevelsForm::levelTextChanged);
    connect(enter, &QPushButton::clicked, this, &StrandelChannelLevelsForm::enterLevel);
    connect(ok, &QPushButton::clicked, this, &QWidget::close);
    connect(del, &QAction::triggered, this, &StrandelChannelLevelsForm::DeleteChannelLevel);
    connect(m_favourites, &QComboBox::currentIndexChanged, this, &StrandelChannelLevelsForm::favouriteChosen);
}

void StrandelChannelLevelsForm::handOver(const QString& areaText, const QString& channelText,
                                         const QString& channelDesc) {
    m_area->setText(areaText);
    m_channel->setText(channelText);
    m_channelDesc->setText(channelDesc);
    // A window already on the screen gets no new activation: its lists
    // would go on showing the former channel.
    m_fillPending = !isVisible();
    if (!m_fillPending)
        FillChannelLevels();
}

// The label is the only place the area is kept; the number at the start of its text counts, so a
// name may follow it.
qint64 StrandelChannelLevelsForm::area() const {
    return wholeNumber(leadingNumber(m_area->text()));
}

qint64 StrandelChannelLevelsForm::channel() const {
    return wholeNumber(leadingNumber(m_channel->text()));
}

void StrandelChannelLevelsForm::FillChannelLevels() {
    m_list->clear();
    for (const ChannelLevelStore::Level& l : m_store.levels(area(), channel())) {
        // Passing the list to the constructor appends the item and makes the list its owner. The
        // level has to stay at the front of the text, because DeleteChannelLevel reads it back
        // from there.
        auto* item = new QListWidgetItem(QString::number(l.level) + QLatin1Char('\t') + l.name, m_list);
        item->setData(Qt::UserRole, l.id);
    }
    // Adding the first entry to an empty combo selects it. Unblocked, that would run
    // favouriteChosen and try to store the first favourite without the user choosing it. The
    // blocker holds to the end of the method, so resetting the selection below stays silent as
    // well.
    const QSignalBlocker block(m_favourites);
    m_favourites->clear();
    const qint64 box = m_boxText ? wholeNumber(leadingNumber(m_boxText())) : 0;
    m_favourites->addItems(m_store.favourites(box));
    m_favourites->setCurrentIndex(-1);
    m_favourites->setEditText(QString());
}

bool StrandelChannelLevelsForm::enterLevel() {
    if (m_level->text().isEmpty() || m_name->text().isEmpty()) {
        showMessage(this,
                    QStringLiteral("You need to enter a Level for this channel and then a Description of it. "
                                   "e.g.  22%, Clockwise Fast  or  13%, RED"),
                    QMessageBox::Information);
        return false;
    }
    const double v = leadingNumber(m_level->text());
    // The limits apply to the typed value before rounding: 255.4 is refused although it would
    // round to 255, while 127.5 passes and is stored as 128.
    if (v > 255 || v < 0) {
        showMessage(this, QStringLiteral("The level must be expressed as 0-255"), QMessageBox::Information);
        return false;
    }
    QString error;
    switch (m_store.enter(area(), channel(), wholeNumber(v), m_name->text(), &error)) {
    case ChannelLevelStore::Result::Stored:
        break;
    case ChannelLevelStore::Result::Duplicate:
        showMessage(this, kDuplicate, QMessageBox::Information);
        return false;
    case ChannelLevelStore::Result::NoChannel:
        // Without its light box the level would belong to no channel.
        showMessage(this,
                    QStringLiteral("There is no saved light box on area %1 channel %2. Save the light box "
                                   "before giving its channels levels.")
                        .arg(area())
                        .arg(channel()),
                    QMessageBox::Warning);
        return false;
    case ChannelLevelStore::Result::Failed:
        showMessage(this, QStringLiteral("The level could not be stored: ") + error, QMessageBox::Critical);
        return false;
    }
    // Reached only after Result::Stored. The refusals above return early, which leaves the typed
    // level and name in place for correction.
    FillChannelLevels();
    m_level->clear();
    m_name->clear();
    return true;
}

void StrandelChannelLevelsForm::DeleteChannelLevel() {
    // A list can have a current item that is not selected, so both are checked before anything is
    // deleted. The level is taken from the start of the row's text: "128", a tab and "Red" removes
    // level 128 of this channel. The list is refilled even after an error, so it shows what the
    // store holds.
    QListWidgetItem* item = m_list->currentItem();
    if (!item || !item->isSelected())
        return;
    QString error;
    if (!m_store.remove(area(), channel(), wholeNumber(leadingNumber(item->text())), &error))
        showMessage(this, QStringLiteral("The level could not be deleted: ") + error, QMessageBox::Critical);
    FillChannelLevels();
}

void StrandelChannelLevelsForm::levelTextChanged(const QString& text) {
    // The percentage is the share of 255, to one decimal: 128 shows as (50.2%) and 51 as (20.0%).
    m_percent->setText(QLatin1Char('(') + QString::number(leadingNumber(text) / 255.0 * 100.0, 'f', 1) +
                       QStringLiteral("%)"));
}

void StrandelChannelLevelsForm::favouriteChosen(int index) {
    if (index < 0)
        return;
    // The entry is copied first, because a successful enterLevel rebuilds this combo. The name is
    // whatever follows the level's digits: "128 Red" gives level "128", and cutting those three
    // characters and trimming leaves "Red". This relies on the entry starting with the level
    // written the way numberText writes it.
    const QString entry = m_favourites->itemText(index);
    const QString level = numberText(leadingNumber(entry));
    m_level->setText(level);
    m_name->setText(entry.mid(level.size()).trimmed());
    enterLevel();
}

bool StrandelChannelLevelsForm::event(QEvent* event) {
    if ((event->type() == QEvent::WindowActivate || event->type() == QEvent::Show) && m_fillPending) {
        // handOver sets the flag for a hidden window. Whichever of Show and WindowActivate comes
        // first does the fill, and clearing the flag keeps the second from repeating it.
        m_fillPending = false;
        FillChannelLevels();
    }
    return QWidget::event(event);
}

bool StrandelChannelLevelsForm::eventFilter(QObject* watched, QEvent* event) {
    switch (event->type()) {
    case QEvent::KeyPress: {
        const int key = static_cast<QKeyEvent*>(event)->key();
        const bool enterKey = key == Qt::Key_Return || key == Qt::Key_Enter;
        if (enterKey && watched == m_level) {
            m_name->setFocus();
            return true;
        }
        if (enterKey && watched == m_name) {
            // Focus returns to the level whether or not the entry was stored, ready for the next
            // pair or a correction.
            enterLevel();
            m_level->setFocus();
            return true;
        }
        if (key == Qt::Key_Delete && watched == m_list) {
            DeleteChannelLevel();
            return true;
        }
        break;
    }
    // Leaving the level field rewrites it as the plain number that was read from it. The event
    // still goes on to the base class, so the line edit handles its own loss of focus.
    case QEvent::FocusOut:
        if (watched == m_level)
            m_level->setText(numberText(leadingNumber(m_level->text())));
        break;
    case QEvent::MouseButtonPress:
        if (watched == m_list->viewport()) {
            auto* mouse = static_cast<QMouseEvent*>(event);
            QListWidgetItem* item = m_list->currentItem();
            // The menu opens only when a row is already selected, and its Delete acts on that row
            // rather than on the one under the pointer. Returning true keeps the press from the
            // list, so the right click cannot change the selection first.
            if (mouse->button() == Qt::RightButton && item && item->isSelected()) {
                m_menu->popup(mouse->globalPosition().toPoint());
                return true;
            }
        }
        break;
    default:
        break;
    }
    return QWidget::eventFilter(watched, event);
}
