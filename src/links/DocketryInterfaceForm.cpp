/*
 * Shows the next booking of a chosen room and switches rooms' lights by their bookings. Two timers
 * drive it: one asks for the room list until it has come, the other asks for the bookings once a
 * minute. The requests return at once and the answers arrive later as signals, so each step is
 * split into an asking method and an answering one. The minute last handled is marked only when
 * bookings arrive, so minutes missed in a short outage are made up. A flash runs the event loop
 * while it waits, so code after one must allow for nested ticks and for the window being gone.
 */
#include "links/DocketryInterfaceForm.h"

#include "core/Station.h"
#include "core/ui/LiteralLabel.h"
#include "core/ui/TextRoom.h"
#include "core/ui/WidgetMessageBox.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimeEdit>

namespace {

// The minute named here is the repeat of LoadTimer and the step of the bookings check; change them
// together.
const QString kFailed =
    QStringLiteral("There was a problem connecting to Docketry database - will try again in 1 minute");
// Why nothing is asked while work given up has not ended (said when it was
// given up).
const QString kStillHeld = QStringLiteral("it has not yet answered work given up");

// Numbers minutes in one unbroken line across days, so that adding, subtracting and comparing need
// no care at midnight. A booking at 00:10 less 30 minutes gives the key of 23:40 on the day
// before.
qint64 minuteKey(const QDate& d, int minuteOfDay) {
    return d.toJulianDay() * 1440 + minuteOfDay;
}

// Accepts minutes outside the day and wraps them. The remainder of a negative number is negative
// in C++, hence the added 1440: -15 becomes 1425, shown as 23:45, and 1450 becomes 10, shown as
// 00:10.
QString hhmm(int minuteOfDay) {
    minuteOfDay = ((minuteOfDay % 1440) + 1440) % 1440;
    return QStringLiteral("%1:%2")
        .arg(minuteOfDay / 60, 2, 10, QLatin1Char('0'))
        .arg(minuteOfDay % 60, 2, 10, QLatin1Char('0'));
}

QLabel* namedLabel(const QString& name, QWidget* parent) {
    // What the booking database holds shows as it is stored.
    QLabel* label = literal::label(parent);
    label->setObjectName(name);
    return label;
}

// A time edit used as a minute count from 0 to 59: the hour is held at 0 and not displayed. The 30
// it starts with is what the checks use until roomsRead puts in the stored value or the operator
// changes it.
QTimeEdit* minutePicker(const QString& name, QWidget* parent) {
    auto* picker = new QTimeEdit(QTime(0, 30), parent);
    picker->setObjectName(name);
    picker->setDisplayFormat(QStringLiteral("mm"));
    picker->setTimeRange(QTime(0, 0), QTime(0, 59));
    return picker;
}

} // namespace

DocketryInterfaceForm::DocketryInterfaceForm(Station& station, Hooks hooks, QWidget* parent)
    : QWidget(parent), m_station(station), m_hooks(std::move(hooks)) {
    setObjectName(QStringLiteral("DocketryInterfaceForm"));
    setWindowTitle(QStringLiteral("Docketry Interface"));
    m_LoadTimer.setObjectName(QStringLiteral("LoadTimer"));
    m_CheckSchedulesTimer.setObjectName(QStringLiteral("CheckSchedulesTimer"));

    auto* grid = new QGridLayout(this);
    int row = 0;
    m_ConnectionErrorLabel = namedLabel(QStringLiteral("ConnectionErrorLabel"), this);
    textroom::showBeginning(m_ConnectionErrorLabel, 60);
    grid->addWidget(m_ConnectionErrorLabel, row++, 0, 1, 2);
    grid->addWidget(new QLabel(QStringLiteral("Room"), this), row, 0);
    m_CourtRoomCombo = new QComboBox(this);
    m_CourtRoomCombo->setObjectName(QStringLiteral("CourtRoomCombo"));
    // A room as long as the booking database holds it shows its beginning,
    // and the whole on hover.
    textroom::holdEntries(m_CourtRoomCombo, textroom::kDescriptionChars);
    grid->addWidget(m_CourtRoomCombo, row++, 1);
    m_RoomDescriptionLabel = namedLabel(QStringLiteral("RoomDescriptionLabel"), this);
    // A room's description is as long as the booking database holds it.
    textroom::showBeginning(m_RoomDescriptionLabel);
    grid->addWidget(m_RoomDescriptionLabel, row++, 1);
    // Fills the label member through the reference and moves on to the next row only after both
    // cells are placed.
    const auto captioned = [&](const QString& caption, QLabel*& label, const QString& name) {
        grid->addWidget(new QLabel(caption, this), row, 0);
        label = namedLabel(name, this);
        grid->addWidget(label, row++, 1);
    };
    captioned(QStringLiteral("Next Docketry Start Date"), m_NextStartDateLabel,
              QStringLiteral("NextStartDateLabel"));
    captioned(QStringLiteral("Next Docketry Start Time"), m_NextStartTimeLabel,
              QStringLiteral("NextStartTimeLabel"));
    captioned(QStringLiteral("Next Docketry End Time"), m_NextEndTimeLabel,
              QStringLiteral("NextEndTimeLabel"));
    captioned(QStringLiteral("Lighting will Turn on at:"), m_NextLightingStartLabel,
              QStringLiteral("NextLightingStartLabel"));
    captioned(QStringLiteral("Lighting will Turn off at:"), m_NextLightingEndLabel,
              QStringLiteral("NextLightingEndLabel"));
    grid->addWidget(new QLabel(QStringLiteral("Controls Dynalite Area: "), this), row, 0);
    m_DynaliteAreaTextBox = new QLineEdit(this);
    m_DynaliteAreaTextBox->setObjectName(QStringLiteral("DynaliteAreaTextBox"));
    m_DynaliteAreaTextBox->setReadOnly(true);
    grid->addWidget(m_DynaliteAreaTextBox, row++, 1);
    grid->addWidget(
        new QLabel(QStringLiteral("Turn Lights On this many Mins before Docketry Scheduled Start"), this),
        row, 0);
    m_MinutesBeforePicker = minutePicker(QStringLiteral("MinutesBeforePicker"), this);
    grid->addWidget(m_MinutesBeforePicker, row++, 1);
    grid->addWidget(
        new QLabel(QStringLiteral("Turn Lights Off this many Mins after Docketry Scheduled End"), this), row,
        0);
    m_MinutesAfterPicker = minutePicker(QStringLiteral("MinutesAfterPicker"), this);
    grid->addWidget(m_MinutesAfterPicker, row++, 1);

    // The signal activated comes only from a choice by the user, not from filling the list, which
    // is why roomsRead calls the handler itself.
    QObject::connect(m_CourtRoomCombo, &QComboBox::activated, this, [this] { CourtRoomCombo_Click(); });
    // Connected after the pickers have their starting value, so building the window does not write
    // 30 over the stored minutes.
    QObject::connect(m_MinutesBeforePicker, &QTimeEdit::timeChanged, this, [this] { pickerChanged(true); });
    QObject::connect(m_MinutesAfterPicker, &QTimeEdit::timeChanged, this, [this] { pickerChanged(false); });
    QObject::connect(&m_LoadTimer, &QTimer::timeout, this, &DocketryInterfaceForm::LoadTimer_Timer);
    QObject::connect(&m_CheckSchedulesTimer, &QTimer::timeout, this,
                     &DocketryInterfaceForm::CheckSchedulesTimer_Timer);
    QObject::connect(&m_database, &DocketryDatabase::roomsRead, this, &DocketryInterfaceForm::roomsRead);
    QObject::connect(&m_database, &DocketryDatabase::nextBookingRead, this,
                     &DocketryInterfaceForm::nextBookingRead);
    QObject::connect(&m_database, &DocketryDatabase::bookingsRead, this,
                     &DocketryInterfaceForm::bookingsRead);
    QObject::connect(&m_database, &DocketryDatabase::failed, this, &DocketryInterfaceForm::readFailed);
    // Work of any kind that is given up counts as an outage, a room's next booking included,
    // because until it ends it blocks the other reads too.
    QObject::connect(&m_database, &DocketryDatabase::givenUp, this,
                     [this](DocketryDatabase::Work, const QString& reason) { connectionFailed(reason); });
    // These are only the first delays; each handler sets its own interval when it runs.
    m_LoadTimer.start(1000);
    m_CheckSchedulesTimer.start(5000);
}

DocketryInterfaceForm::~DocketryInterfaceForm() = default;

// The text stays until the answer: connectionFailed replaces it and connectionRestored hides it.
void DocketryInterfaceForm::showAttempt() {
    m_ConnectionErrorLabel->setText(QStringLiteral("Attempting to connect to Docketry"));
    m_ConnectionErrorLabel->show();
}

// The label is set on each failure, but the monitor gets one warning per outage. Both timers keep
// retrying and end up here, so without m_outage the list would gain a line with each failed try.
void DocketryInterfaceForm::connectionFailed(const QString& error) {
    m_ConnectionErrorLabel->setText(kFailed);
    m_ConnectionErrorLabel->show();
    if (m_outage)
        return;
    m_outage = true;
    m_station.monitor().MonitorAdditem(QStringLiteral("Warning **"), QString(), QString(),
                                       m_station.monitor().nowStamp(),
                                       QStringLiteral("The Docketry booking database cannot be reached (") +
                                           error + QStringLiteral("); rooms are not switched until it can"),
                                       QString(), QString(), QString(), QString());
}

// Runs on each good answer to a timer's request, so it reports only when an outage was reported
// before.
void DocketryInterfaceForm::connectionRestored() {
    m_ConnectionErrorLabel->hide();
    if (!m_outage)
        return;
    m_outage = false;
    // The operator who read of the outage reads of its end.
    m_station.monitor().MonitorAdditem(QStringLiteral("System"), QString(), QString(),
                                       m_station.monitor().nowStamp(),
                                       QStringLiteral("The Docketry booking database can be reached again; "
                                                      "rooms are switched by their bookings again"),
                                       QString(), QString(), QString(), QString());
}

void DocketryInterfaceForm::readFailed(DocketryDatabase::Work work, const QString& reason) {
    if (work != DocketryDatabase::Work::NextBooking) {
        connectionFailed(reason);
        return;
    }
    // A room's details simply stay as they were; the timers report an outage.
    m_station.AddDebug(QStringLiteral("Docketry: a room's next booking could not be read: ") + reason);
}

// The first tick comes a second after the start and the later ones a minute apart, until roomsRead
// stops the timer.
void DocketryInterfaceForm::LoadTimer_Timer() {
    m_LoadTimer.setInterval(60000);
    showAttempt();
    // A refused request brings no signal later, so the failure has to be shown here.
    if (!m_database.readRooms(DocketryDatabase::readSettings(m_station)))
        connectionFailed(kStillHeld);
}

void DocketryInterfaceForm::roomsRead(const QStringList& rooms) {
    // The rooms are appended to the list, so a second answer would enter each of them twice.
    if (m_roomsLoaded)
        return;
    m_roomsLoaded = true;
    connectionRestored();
    m_LoadTimer.stop();
    m_CourtRoomCombo->addItems(rooms);
    QSqlQuery t(m_station.MainDb());
    // The row with the lowest ID is the one pickerChanged updates; the two statements must keep
    // choosing the same row.
    if (t.exec(QStringLiteral("SELECT MinutesBefore, MinutesAfter FROM Docketry_Timeshift "
                              "ORDER BY Docketry_Timeshift_ID LIMIT 1")) &&
        t.next()) {
        // Both values are taken and bounded before either picker is set, since setTime emits
        // timeChanged and pickerChanged then writes both pickers to this row. With 10 and 20
        // stored and the pickers at 30, the row becomes 10 and 30, then 10 and 20 again. A stored
        // 75 becomes 59, and null becomes 0.
        const int before = qBound(0, t.value(0).toInt(), 59);
        const int after = qBound(0, t.value(1).toInt(), 59);
        m_MinutesBeforePicker->setTime(QTime(0, before));
        m_MinutesAfterPicker->setTime(QTime(0, after));
    }
    // The list shows its first room as chosen: its details come at once, as
    // for a room the operator picks.
    if (m_CourtRoomCombo->currentIndex() >= 0)
        CourtRoomCombo_Click();
}

// The room's name travels with the request and comes back with the answer, which lets
// nextBookingRead recognise an answer for a room no longer chosen.
void DocketryInterfaceForm::CourtRoomCombo_Click() {
    // Nothing happens while the database is held by work given up.
    m_database.readNextBooking(DocketryDatabase::readSettings(m_station), m_CourtRoomCombo->currentText(),
                               m_station.clock().today());
}

void DocketryInterfaceForm::nextBookingRead(const QString& room,
                                            const std::optional<DocketryBooking>& booking) {
    // The operator has picked another room since: its own answer follows.
    if (room != m_CourtRoomCombo->currentText())
        return;
    if (booking) {
        m_NextStartDateLabel->setText(booking->date.toString(QStringLiteral("dd/MM/yy")));
        m_NextStartTimeLabel->setText(booking->on ? booking->on->toString(QStringLiteral("HH:mm"))
                                                  : QString());
        // Calculates from the text of the start time label, so that label must be set first; the
        // end time below works the same way.
        updateStartLabel();
        m_NextEndTimeLabel->setText(booking->off ? booking->off->toString(QStringLiteral("HH:mm"))
                                                 : QString());
        updateEndLabel();
        m_RoomDescriptionLabel->setText(booking->description);
    }
    QSqlQuery m(m_station.MainDb());
    // Looked up whether or not there is a booking. The first row by Docketry_ID is also the one
    // TurnRoomOnOff uses, so the area shown is the area switched. A failed query reads as not
    // assigned too.
    m.prepare(QStringLiteral("SELECT Area FROM Docketry_Mapping WHERE RoomNumber = ? ORDER BY Docketry_ID"));
    m.addBindValue(room);
    m_DynaliteAreaTextBox->setText(m.exec() && m.next() ? m.value(0).toString()
                                                        : QStringLiteral("not assigned"));
}

int DocketryInterfaceForm::minutesBefore() const {
    return m_MinutesBeforePicker->time().minute();
}

int DocketryInterfaceForm::minutesAfter() const {
    return m_MinutesAfterPicker->time().minute();
}

// An empty start time does not parse and clears the label. A start of 09:00 with 15 minutes before
// shows 08:45; 00:10 shows 23:55, with no sign that it falls on the previous day.
void DocketryInterfaceForm::updateStartLabel() {
    const QTime t = QTime::fromString(m_NextStartTimeLabel->text(), QStringLiteral("HH:mm"));
    m_NextLightingStartLabel->setText(t.isValid() ? hhmm(t.hour() * 60 + t.minute() - minutesBefore())
                                                  : QString());
}

// A booking ending at 23:50 with 20 minutes after shows 00:10.
void DocketryInterfaceForm::updateEndLabel() {
    const QTime t = QTime::fromString(m_NextEndTimeLabel->text(), QStringLiteral("HH:mm"));
    m_NextLightingEndLabel->setText(t.isValid() ? hhmm(t.hour() * 60 + t.minute() + minutesAfter())
                                                : QString());
}

// Both minutes are stored whichever picker changed; the flag only chooses which label to
// recalculate. If the table is empty, the inner SELECT gives null, no row matches and nothing is
// stored.
void DocketryInterfaceForm::pickerChanged(bool before) {
    QSqlQuery q(m_station.MainDb());
    q.prepare(QStringLiteral(
        "UPDATE Docketry_Timeshift SET MinutesBefore = ?, MinutesAfter = ? "
        "WHERE Docketry_Timeshift_ID = (SELECT MIN(Docketry_Timeshift_ID) FROM Docketry_Timeshift)"));
    q.addBindValue(minutesBefore());
    q.addBindValue(minutesAfter());
    if (!q.exec())
        m_station.AddDebug(QStringLiteral("Docketry: the minutes could not be stored: ") +
                           q.lastError().text());
    if (before)
        updateStartLabel();
    else
        updateEndLabel();
}

// Switches only the first area mapped to the room, by preset 1 for on and 4 for off. A room with
// no mapping is passed over silently.
void DocketryInterfaceForm::TurnRoomOnOff(const QString& RoomNumber, bool TurnOn) {
    QSqlQuery q(m_station.MainDb());
    q.prepare(QStringLiteral(
        "SELECT Roomnumber, Area FROM Docketry_Mapping WHERE Roomnumber = ? ORDER BY Docketry_ID"));
    q.addBindValue(RoomNumber);
    if (!q.exec() || !q.next())
        return;
    const int area = q.value(1).toInt();
    if (m_hooks.goAreaPreset)
        m_hooks.goAreaPreset(area, TurnOn ? 1 : 4);
}

// Unlike TurnRoomOnOff, this takes every mapping row of the room that names a channel, and flashes
// them one after another, each for the full hold.
void DocketryInterfaceForm::FlashRoom(const QString& RoomNumber) {
    QList<std::pair<int, int>> rows;
    {
        // The rows are gathered first and the query is gone before the waiting starts, so no open
        // read on the station's database spans the event loop.
        QSqlQuery q(m_station.MainDb());
        q.prepare(QStringLiteral("SELECT Roomnumber, Area, ChanneltoFlash FROM Docketry_Mapping "
                                 "WHERE Roomnumber = ? ORDER BY Docketry_ID"));
        q.addBindValue(RoomNumber);
        if (!q.exec())
            return;
        while (q.next()) {
            if (q.value(2).isNull() || q.value(2).toString().trimmed().isEmpty())
                continue;
            const int channel = q.value(2).toInt();
            // Text that is not a number converts to 0 and is dropped here with the other values
            // outside 1 to 254.
            if (channel > 0 && channel < 255)
                rows << std::make_pair(q.value(1).toInt(), channel);
        }
    }
    // The flash holds its low level while the event loop runs on: this window
    // may be closed and deleted meanwhile (the station's end), and then
    // nothing of it is touched again.
    const QPointer<DocketryInterfaceForm> self(this);
    for (const auto& [area, channel] : rows) {
        // The flash returns the channel to where the station last knew it (full when unknown).
        const int known = SharedTables::validArea(area) ? m_station.tables().ChannelLevel(area, channel) : -1;
        // The -1 given for an invalid area, like any level outside 0 to 255, becomes 0. The level
        // is read before the flash is sent, so the flash cannot be mistaken for the level to
        // return to.
        const int back = known >= 0 && known <= 255 ? known : 0;
        if (m_hooks.sendChannelAtLevel)
            m_hooks.sendChannelAtLevel(area, channel - 1, 180, 1);
        // Timers and database answers are handled during this wait, so bookingsRead may run again
        // inside it. The check of self must come before m_hooks is used, as that is a member of
        // this window.
        m_station.waiter().Waitfor(m_flashHoldMs);
        if (!self)
            return;
        if (m_hooks.sendChannelAtLevel)
            m_hooks.sendChannelAtLevel(area, channel - 1, back, 1);
        // A stop ends the hold early: the channel is back where it was, and no
        // other is flashed for a station on its way down.
        if (m_hooks.programClosing && m_hooks.programClosing())
            return;
    }
}

void DocketryInterfaceForm::CheckSchedulesTimer_Timer() {
    const QDateTime now = m_station.clock().now();
    // Aim the next tick just past the next wall-clock minute.
    const int intoMinute = now.time().second() * 1000 + now.time().msec();
    // At 12:00:20.500 this gives 40500 ms, so the tick is due at 12:01:01. It is set before the
    // return below, so a tick that comes early, in a minute already handled, still aims at the
    // next one.
    m_CheckSchedulesTimer.setInterval(60000 - intoMinute + 1000);
    const qint64 current = minuteKey(now.date(), now.time().hour() * 60 + now.time().minute());
    // Only bookingsRead moves m_lastMinute, so a minute whose read failed stays open. After the
    // clock is set back, nothing is asked until it passes the last minute handled.
    if (m_lastMinute && *m_lastMinute >= current)
        return; // this minute has been handled
    showAttempt();
    if (!m_database.readBookings(DocketryDatabase::readSettings(m_station), now.date(), current))
        connectionFailed(kStillHeld);
}

// The minute is the one the request was made for, not the time the answer came.
void DocketryInterfaceForm::bookingsRead(qint64 current, const QList<DocketryBooking>& bookings) {
    connectionRestored();
    if (m_lastMinute && *m_lastMinute >= current)
        return; // this minute has been handled
    // Every minute since the last one handled, at most five, none twice;
    // marked before acting, since a flash lets a nested tick run.
    const qint64 first = m_lastMinute ? qMax(*m_lastMinute + 1, current - 4) : current;
    m_lastMinute = current;
    // The bookings are this answer's own: a flash's wait may see the next one.
    const QList<DocketryBooking> own = bookings;
    for (qint64 minute = first; minute <= current; ++minute)
        if (!checkMinute(own, minute))
            return;
}

// Acts on exact minutes, not on ranges, which is why the caller has to step through each minute it
// missed. Returns false only when the window has gone.
bool DocketryInterfaceForm::checkMinute(const QList<DocketryBooking>& bookings, qint64 minute) {
    const QPointer<DocketryInterfaceForm> self(this);
    const int before = minutesBefore();
    const int after = minutesAfter();
    for (const DocketryBooking& b : bookings) {
        const QString& room = b.room;
        const QDate& date = b.date;
        const std::optional<QTime>& on = b.on;
        const std::optional<QTime>& off = b.off;
        // A booking needs a date, both times and an end later than its start. One from 22:00 to
        // 01:00 fails the last test and is not switched at all.
        if (!date.isValid() || !on || !off || !(*on < *off))
            continue;
        // The shift can cross midnight, which is why the bookings of the neighbouring days are
        // read as well: one at 00:10 tomorrow with 30 minutes before turns on at 23:40 today.
        const qint64 onMinute = minuteKey(date, on->hour() * 60 + on->minute()) - before;
        const qint64 offMinute = minuteKey(date, off->hour() * 60 + off->minute()) + after;
        if (minute == onMinute)
            TurnRoomOnOff(room, true);
        // The warning comes five minutes before the lights go off: an end of 10:00 with 15 minutes
        // after flashes at 10:10 and turns off at 10:15. The tests are separate because two can
        // hold at once: 09:00 to 09:05 with no shifts turns on and flashes at 09:00, in that
        // order.
        if (minute == offMinute - 5) {
            FlashRoom(room);
            if (!self)
                return false;
            if (m_hooks.beep)
                m_hooks.beep();
        }
        if (minute == offMinute) {
            TurnRoomOnOff(room, false);
            if (m_hooks.beep)
                m_hooks.beep();
        }
    }
    return true;
}

// The window closes only when the hook says the program is closing; with no such hook it refuses.
// The timers are stopped first so that they start no further reads.
void DocketryInterfaceForm::closeEvent(QCloseEvent* event) {
    if (m_hooks.programClosing && m_hooks.programClosing()) {
        m_LoadTimer.stop();
        m_CheckSchedulesTimer.stop();
        event->accept();
        return;
    }
    event->ignore();
    showMessage(this, QStringLiteral("The Docketry Interface should never be stopped, operation cancelled"),
                QMessageBox::Information);
}
