/*
 * Edits light boxes, each made of three consecutive channels in one area and stored as one
 * StrandelLightBox row per channel. The choices build on each other: the box decides which
 * channels count as used by others, the area fills the channel list, and the first channel fixes
 * the second and third. Much of this runs through the combos' index signals, so code that only
 * resets widgets blocks them, while loadBox relies on them. Saving checks the channels again and
 * writes the rows, together with the messages of the stored levels, in one transaction. Opening a
 * channel's levels saves the box first.
 */
#include "devices/StrandelLightBoxForm.h"

#include "core/DisplayTexts.h"
#include "core/NumericText.h"
#include "core/PacketBuilders.h"
#include "core/Station.h"
#include "core/ui/LiteralLabel.h"
#include "core/ui/TextRoom.h"
#include "core/ui/WidgetMessageBox.h"
#include "devices/LampChannelStore.h"

#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlError>
#include <QSqlQuery>

#include <algorithm>
#include <cmath>

namespace {

const QString kCr2 = QStringLiteral("\r\r");
const QString kUsedMessage = QStringLiteral("This channel is used by Lightbox number ");
const QString kNextTwoMessage =
    QStringLiteral(
        "The next two channels, after the one which you select, must be available to use. Channels must be "
        "consecutive.") +
    kCr2 + QStringLiteral("You should select a Channel that has two un-used channels directly after it.");

// Takes the number at the start of a text, which is how combo entries that carry a name or a
// "used" note are turned back into numbers. Fractions are cut, not rounded (12.9 gives 12), and
// the clamp to the 32-bit range makes later casts to int lossless.
qint64 number(const QString& text) {
    const double v = leadingNumber(text);
    if (!std::isfinite(v))
        return 0;
    return static_cast<qint64>(std::clamp(std::trunc(v), -2147483648.0, 2147483647.0));
}

// A stored level's message: full on goes out as level byte 0x01, never 0x00.
QByteArray levelMessage(qint64 area, qint64 channel, qint64 level) {
    // The level is inverted: 0 goes out as 255, 100 as 155, and 254 and 255 both as 1. The inner
    // clamp first brings a stored value outside 0 to 255 to the nearer limit.
    const int byte = std::clamp(int(255 - std::clamp<qint64>(level, 0, 255)), 1, 255);
    return packet::BuildChannelLevelText(int(area), int(channel), byte);
}

} // namespace

StrandelLightBoxForm::StrandelLightBoxForm(Station& station, LevelsOpener openLevels, QWidget* owner)
    : QWidget(owner, Qt::Window), m_station(station), m_openLevels(std::move(openLevels)),
      m_box(new QComboBox(this)), m_area(new QComboBox(this)), m_first(new QComboBox(this)),
      m_second(literal::label(this)), m_third(literal::label(this)) {
    setObjectName(QStringLiteral("StrandelLightBoxForm"));
    setWindowTitle(QStringLiteral("Strandel LightBox info"));
    setAttribute(Qt::WA_DeleteOnClose);
    m_box->setObjectName(QStringLiteral("LightBoxCombo"));
    m_area->setObjectName(QStringLiteral("AreaCombo"));
    m_first->setObjectName(QStringLiteral("FirstChannelCombo"));
    for (QComboBox* c : {m_box, m_area, m_first}) {
        c->setEditable(true);
        c->setInsertPolicy(QComboBox::NoInsert);
    }
    // An area or channel shows its number and its whole name, in the box and in the list.
    textroom::showEntriesWhole(m_area);
    textroom::showEntriesWhole(m_first);
    m_second->setObjectName(QStringLiteral("SecondChannelLabel"));
    m_third->setObjectName(QStringLiteral("ThirdChannelLabel"));
    const char* descNames[] = {"FirstChannelTextBox", "SecondChannelTextBox", "ThirdChannelTextBox"};
    const char* levelNames[] = {"Channel1Levelsbutton", "Channel2Levelsbutton", "Channel3Levelsbutton"};
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel(QStringLiteral("Light Box"), this), 0, 0);
    grid->addWidget(m_box, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Area"), this), 1, 0);
    grid->addWidget(m_area, 1, 1, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("First Channel"), this), 2, 0);
    grid->addWidget(m_first, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("Second Channel"), this), 3, 0);
    grid->addWidget(m_second, 3, 1);
    grid->addWidget(new QLabel(QStringLiteral("Third Channel"), this), 4, 0);
    grid->addWidget(m_third, 4, 1);
    for (int i = 0; i < 3; ++i) {
        m_desc[i] = new QLineEdit(this);
        m_desc[i]->setObjectName(QString::fromLatin1(descNames[i]));
        textroom::holdChars(m_desc[i], textroom::kDescriptionChars);
        textroom::showBeginning(m_desc[i]);
        auto* levels = new QPushButton(QStringLiteral("Channel Levels"), this);
        levels->setObjectName(QString::fromLatin1(levelNames[i]));
        // Without an opener there is nothing to show, so the button stays disabled; channelLevels
        // tests the opener as well.
        levels->setEnabled(bool(m_openLevels));
        connect(levels, &QPushButton::clicked, this, [this, i] { channelLevels(i); });
        grid->addWidget(new QLabel(QStringLiteral("Description"), this), 2 + i, 2);
        grid->addWidget(m_desc[i], 2 + i, 3);
        grid->addWidget(levels, 2 + i, 4);
    }
    // Enter moves from the first description to the second and from there to the third, which has
    // no successor and needs no filter. The area is watched for losing focus.
    m_desc[0]->installEventFilter(this);
    m_desc[1]->installEventFilter(this);
    m_area->installEventFilter(this);
    // The index ties names, captions and the connections below together: 0 clears, 1 deletes, 2
    // saves, 3 closes. Reordering one array means reordering them all.
    const char* buttonNames[] = {"NewButton", "Deletebutton", "SaveButton", "CancelButton"};
    const char* captions[] = {"New", "Delete", "Save", "Exit"};
    QPushButton* buttons[4];
    auto* row = new QHBoxLayout;
    for (int i = 0; i < 4; ++i) {
        buttons[i] = new QPushButton(QString::fromLatin1(captions[i]), this);
        buttons[i]->setObjectName(QString::fromLatin1(buttonNames[i]));
        row->addWidget(buttons[i]);
    }
    grid->addLayout(row, 5, 0, 1, 5);

    connect(m_box, &QComboBox::currentIndexChanged, this, &StrandelLightBoxForm::loadBox);
    connect(m_area, &QComboBox::currentIndexChanged, this, &StrandelLightBoxForm::areaChosen);
    connect(m_first, &QComboBox::currentIndexChanged, this, &StrandelLightBoxForm::firstChannelChosen);
    connect(buttons[0], &QPushButton::clicked, this, &StrandelLightBoxForm::clearBox);
    connect(buttons[1], &QPushButton::clicked, this, &StrandelLightBoxForm::deleteBox);
    connect(buttons[2], &QPushButton::clicked, this, [this] {
        SaveLightBox();
        open();
    });
    connect(buttons[3], &QPushButton::clicked, this, &QWidget::close);
    // Must come after the widgets are created, since open() also empties the description fields
    // through clearBox.
    open();
}

void StrandelLightBoxForm::open() {
    // Adding the first item to an empty combo selects it, which would otherwise run loadBox and
    // areaChosen while the lists are half built. The blockers in clearBox restore the state they
    // found, so signals stay blocked until this method ends.
    const QSignalBlocker b1(m_box), b2(m_area), b3(m_first);
    m_box->clear();
    m_area->clear();
    m_first->clear();
    for (int i = 1; i <= 255; ++i) {
        m_box->addItem(QString::number(i));
        m_area->addItem(QString::number(i), i);
    }
    QSqlQuery q(m_station.MainDb());
    q.prepare(QStringLiteral("SELECT Area, AreaName FROM AreaNames ORDER BY AreaName"));
    q.exec();
    while (q.next()) {
        const qint64 area = q.value(0).toLongLong();
        // Area n sits at index n - 1, so area 12 is renamed at index 11; numbers outside the list
        // are passed over. Only the text changes, and the area number stored as item data remains
        // for findData.
        if (area >= 1 && area <= 255)
            m_area->setItemText(int(area) - 1, entryText(int(area), q.value(1).toString()));
    }
    m_box->setCurrentIndex(-1);
    m_box->setEditText(QString());
    clearBox();
}

// Leaves the box number alone, so "New" empties the fields of the box that is selected. The
// blockers keep the resets from running areaChosen, which would complain when no box is chosen.
void StrandelLightBoxForm::clearBox() {
    const QSignalBlocker b2(m_area), b3(m_first);
    for (QComboBox* c : {m_area, m_first}) {
        c->setCurrentIndex(-1);
        c->setEditText(QString());
    }
    for (QLineEdit* d : m_desc)
        d->clear();
    m_second->clear();
    m_third->clear();
}

void StrandelLightBoxForm::loadBox(int index) {
    clearBox();
    if (index < 0)
        return;
    QSqlQuery q(m_station.MainDb());
    q.prepare(
        QStringLiteral("SELECT Area, Channel, ChannelDesc FROM StrandelLightBox WHERE StrandelBoxNumber = ? "
                       "ORDER BY Channel"));
    q.addBindValue(number(m_box->itemText(index)));
    q.exec();
    // Sorted by channel, so row 0 is the first channel and rows 1 and 2 are the second and third.
    // A box with fewer rows fills only the fields it has.
    QList<QVariantList> rows;
    while (q.next())
        rows.append({q.value(0), q.value(1), q.value(2)});
    if (rows.isEmpty())
        return;
    // The order matters, and signals are left on deliberately. Selecting the area runs areaChosen,
    // which fills the first-channel list; only then can findData locate the stored channel.
    // Selecting that channel runs firstChannelChosen, which checks for clashes and writes the two
    // channels after it into the labels; the stored rows below then replace those texts.
    m_area->setCurrentIndex(m_area->findData(rows[0][0].toInt()));
    m_first->setCurrentIndex(m_first->findData(rows[0][1].toInt()));
    m_desc[0]->setText(rows[0][2].toString());
    if (rows.size() > 1) {
        m_second->setText(channelText(rows[1][1].toLongLong()));
        m_desc[1]->setText(rows[1][2].toString());
    }
    if (rows.size() > 2) {
        m_third->setText(channelText(rows[2][1].toLongLong()));
        m_desc[2]->setText(rows[2][2].toString());
    }
}

void StrandelLightBoxForm::areaChosen(int index) {
    // A box has to be chosen first, because the "used" notes below leave out the channels of the
    // box being edited.
    if (m_box->currentIndex() < 0) {
        showMessage(this, QStringLiteral("select a Light Box number first"), QMessageBox::Critical);
        return;
    }
    if (index < 0)
        return;
    m_second->clear();
    m_third->clear();
    const QSignalBlocker block(m_first);
    m_first->clear();
    // The names have to be loaded before the list is filled, since channelText looks them up in
    // m_channelNames.
    m_channelNames = LampChannelStore(m_station.MainDb()).channelNames(m_area->itemData(index).toInt());
    // The list stops at 253 so that the two channels after the first still fit: 253 takes 254 and
    // 255 with it.
    for (int i = 1; i <= 253; ++i)
        m_first->addItem(channelText(i), i);
    m_first->setCurrentIndex(-1);
    m_first->setEditText(QString());
    QSqlQuery q(m_station.MainDb());
    q.prepare(QStringLiteral("SELECT Channel, StrandelBoxNumber FROM StrandelLightBox WHERE Area = ? AND "
                             "StrandelBoxNumber <> ? ORDER BY StrandelLightBox_ID"));
    q.addBindValue(m_area->itemData(index).toInt());
    q.addBindValue(number(m_box->currentText()));
    q.exec();
    while (q.next()) {
        // Channel n sits at index n - 1. A used channel can still be picked from the list;
        // firstChannelChosen is what turns it down. The note follows the channel number, so
        // number() still reads the entry correctly.
        const qint64 channel = q.value(0).toLongLong();
        if (channel >= 1 && channel <= 253)
            m_first->setItemText(
                int(channel) - 1,
                QStringLiteral("%1 (used, box# %2)").arg(channelText(channel)).arg(q.value(1).toLongLong()));
    }
}

// Returns the number of a different box that holds the channel, or 0 when none is found; callers
// use 0 as false. Leaving out the given box lets a box be saved again on its own channels.
qint64 StrandelLightBoxForm::otherBox(qint64 area, qint64 channel, qint64 box) const {
    QSqlQuery q(m_station.MainDb());
    q.prepare(
        QStringLiteral("SELECT StrandelBoxNumber FROM StrandelLightBox WHERE Area = ? AND Channel = ? AND "
                       "StrandelBoxNumber <> ? ORDER BY StrandelLightBox_ID LIMIT 1"));
    q.addBindValue(area);
    q.addBindValue(channel);
    q.addBindValue(box);
    q.exec();
    return q.next() ? q.value(0).toLongLong() : 0;
}

// An empty text means no clash. If box 4 holds 8 to 10, choosing 10 names box 4; if it holds 11 to
// 13, choosing 10 finds that channel free but 11 taken, and gives the general message about the
// next two.
QString StrandelLightBoxForm::channelClash(qint64 area, qint64 c, qint64 box) const {
    if (const qint64 other = otherBox(area, c, box))
        return kUsedMessage + QString::number(other) + kCr2 + QStringLiteral("You can not use this channel");
    if (otherBox(area, c + 1, box) || otherBox(area, c + 2, box))
        return kNextTwoMessage;
    return QString();
}

void StrandelLightBoxForm::firstChannelChosen(int index) {
    m_second->clear();
    m_third->clear();
    if (index < 0)
        return;
    const qint64 c = number(m_first->currentText());
    const QString clash = channelClash(number(m_area->currentText()), c, number(m_box->currentText()));
    if (!clash.isEmpty()) {
        showMessage(this, clash, QMessageBox::Information);
        // Keeps the reset from running this slot again. The second and third labels were emptied
        // at the top and stay empty after a refusal, which SaveLightBox checks for.
        const QSignalBlocker block(m_first);
        m_first->setCurrentIndex(-1);
        m_first->setEditText(QString());
        return;
    }
    // With first channel 10 the labels show 11 and 12, with their names where the area has any.
    m_second->setText(channelText(c + 1));
    m_third->setText(channelText(c + 2));
}

QString StrandelLightBoxForm::channelText(qint64 channel) const {
    // The names belong to the area chosen last. A channel missing from them yields an empty name,
    // not an error.
    return entryText(int(channel), m_channelNames.value(int(channel)));
}

// Returns true only once the transaction is committed; each refusal shows its reason and returns
// false. The checks all come before the transaction begins, so a refused entry leaves the database
// untouched.
bool StrandelLightBoxForm::SaveLightBox() {
    const qint64 box = number(m_box->currentText());
    const auto refuse = [this](const QString& text, QMessageBox::Icon icon = QMessageBox::Warning) {
        showMessage(this, text, icon);
        return false;
    };
    // Numbers the editor does not offer cannot name a box either.
    if (box <= 0 || box > 255)
        return refuse(QStringLiteral("You need to enter a number between 0-255 for the LightBox"));
    // The index is tested rather than the text, so an area has to be picked from the list.
    if (m_area->currentIndex() < 0)
        return refuse(QStringLiteral("You need to enter an Area and select Channels before saving"));
    for (QLineEdit* d : m_desc)
        if (d->text().isEmpty())
            return refuse(
                QStringLiteral("You must enter a description for each channel in the light box. This "
                               "description will be used to refer to this channel in the future."));
    if (m_first->currentIndex() < 0 || m_second->text().isEmpty() || m_third->text().isEmpty())
        return refuse(QStringLiteral(
            "You must select a Channel number and assign a name for it before saving this LightBox number"));
    const qint64 area = number(m_area->currentText());
    const qint64 channels[3] = {number(m_first->currentText()), number(m_second->text()),
                                number(m_third->text())};
    // The box number may have been typed over after its channels were
    // chosen: the channels are checked again for the number saved.
    const QString clash = channelClash(area, channels[0], box);
    if (!clash.isEmpty())
        return refuse(clash, QMessageBox::Information);

    QSqlDatabase db = m_station.MainDb();
    if (!db.transaction())
        return refuse(db.lastError().text(), QMessageBox::Critical);
    QString failure;
    // After the first failure every further call does nothing and returns false, so the statements
    // below can follow one another without separate checks, and the first error is the one
    // reported.
    const auto run = [&](QSqlQuery& q, const QString& sql, const QVariantList& values) {
        if (!failure.isEmpty())
            return false;
        q.prepare(sql);
        for (const QVariant& v : values)
            q.addBindValue(v);
        if (!q.exec()) {
            failure = q.lastError().text();
            return false;
        }
        return true;
    };
    QSqlQuery q(db);
    // Existing rows are updated in place instead of being deleted and inserted anew.
    // StrandelChannelLevels refers to them by StrandelLightBox_ID, so keeping the ids keeps the
    // named levels attached to their channels.
    QList<qint64> ids;
    if (run(q,
            QStringLiteral("SELECT StrandelLightBox_ID FROM StrandelLightBox WHERE StrandelBoxNumber = ? "
                           "ORDER BY StrandelLightBox_ID"),
            {box}))
        while (q.next())
            ids.append(q.value(0).toLongLong());
    // Parked out of the way first, so a key on area and channel never sees
    // the box clash with itself while its rows move.
    for (int i = 0; i < ids.size() && i < 3; ++i)
        run(q, QStringLiteral("UPDATE StrandelLightBox SET Channel = ? WHERE StrandelLightBox_ID = ?"),
            {1001 + i, ids[i]});
    // Rows are matched to channels by position: a box with two rows gets two updates and one
    // insert, a new box three inserts. Moving a box from 10-12 to 11-13 works because its old rows
    // are parked on 1001 to 1003, so nothing of its own still holds 11 when the first row takes
    // it.
    for (int i = 0; i < 3; ++i) {
        if (i < ids.size())
            run(q,
                QStringLiteral("UPDATE StrandelLightBox SET StrandelBoxNumber = ?, Area = ?, Channel = ?, "
                               "ChannelDesc = ? "
                               "WHERE StrandelLightBox_ID = ?"),
                {box, area, channels[i], m_desc[i]->text(), ids[i]});
        else
            run(q,
                QStringLiteral("INSERT INTO StrandelLightBox (StrandelBoxNumber, Area, Channel, ChannelDesc) "
                               "VALUES (?, ?, ?, ?)"),
                {box, area, channels[i], m_desc[i]->text()});
    }
    // A level's message contains its area and channel, so it has to be rebuilt when a box moves;
    // this pass covers the stored levels of all boxes. The results are collected first because the
    // updates reuse the same query object, and preparing it again discards the rows not yet read.
    QList<QPair<qint64, QByteArray>> messages;
    if (run(q,
            QStringLiteral("SELECT l.StrandelChannelLevel_ID, b.Area, b.Channel, l.ChannelLevel FROM "
                           "StrandelChannelLevels l INNER JOIN StrandelLightBox b ON b.StrandelLightBox_ID = "
                           "l.StrandelLightBox_ID WHERE l.ChannelLevel IS NOT NULL"),
            {}))
        while (q.next())
            messages.append(
                {q.value(0).toLongLong(),
                 levelMessage(q.value(1).toLongLong(), q.value(2).toLongLong(), q.value(3).toLongLong())});
    for (const auto& m : messages)
        run(q,
            QStringLiteral(
                "UPDATE StrandelChannelLevels SET StrandelRS232 = ? WHERE StrandelChannelLevel_ID = ?"),
            {m.second, m.first});
    if (failure.isEmpty() && !db.commit())
        failure = db.lastError().text();
    // Statement errors and a failed commit both end here, and the rollback undoes the box rows and
    // the messages together.
    if (!failure.isEmpty()) {
        db.rollback();
        return refuse(QStringLiteral("Light box %1 was not saved: %2").arg(box).arg(failure),
                      QMessageBox::Critical);
    }
    return true;
}

void StrandelLightBoxForm::deleteBox() {
    const qint64 box = number(m_box->currentText());
    // When the number is not positive nothing is deleted, but the fields are still cleared. The
    // channels of a box share its number, so one statement removes them all.
    if (box > 0) {
        QSqlQuery q(m_station.MainDb());
        q.prepare(QStringLiteral("DELETE FROM StrandelLightBox WHERE StrandelBoxNumber = ?"));
        q.addBindValue(box);
        if (!q.exec())
            showMessage(this, q.lastError().text(), QMessageBox::Critical);
    }
    clearBox();
}

void StrandelLightBoxForm::channelLevels(int which) {
    // Levels attach to a stored channel row, so the box has to be saved before its level editor
    // opens. If the save is refused, SaveLightBox has already told the user why.
    if (!SaveLightBox() || !m_openLevels)
        return;
    const QString channel = which == 0   ? m_first->currentText()
                            : which == 1 ? m_second->text()
                                         : m_third->text();
    if (number(channel) <= 0)
        return;
    // The level editor takes the channel's number; its description stands beside it.
    m_openLevels(this, m_area->currentText(), QString::number(number(channel)), m_desc[which]->text());
}

bool StrandelLightBoxForm::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key == Qt::Key_Return || key == Qt::Key_Enter) &&
            (watched == m_desc[0] || watched == m_desc[1])) {
            (watched == m_desc[0] ? m_desc[1] : m_desc[2])->setFocus();
            return true;
        }
    } else if (event->type() == QEvent::FocusOut && watched == m_area && m_area->currentIndex() < 0 &&
               m_area->count() > 0) {
        // Leaving the area without a chosen entry selects the first one, area 1. That runs
        // areaChosen, which fills the channel list or asks for a box when none is selected. The
        // event then goes on to the base class.
        m_area->setCurrentIndex(0);
    }
    return QWidget::eventFilter(watched, event);
}
