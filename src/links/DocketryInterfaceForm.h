#pragma once

#include "links/DocketryDatabase.h"

#include <QDate>
#include <QTime>
#include <QTimer>
#include <QWidget>
#include <functional>
#include <optional>

class Station;
class QComboBox;
class QLabel;
class QLineEdit;
class QTimeEdit;

// The court-room booking link: follows the bookings of the site in the
// booking database and switches each mapped room on before and off after its
// bookings, with a warning flash of one channel, and shows a room's next booking.
class DocketryInterfaceForm : public QWidget {
    Q_OBJECT
public:
    struct Hooks {
        std::function<void(int area, int preset)> goAreaPreset;
        std::function<void(int area, int channel, int level, int fade)> sendChannelAtLevel;
        std::function<void()> beep;
        // True while the station shuts down: then the window may close.
        std::function<bool()> programClosing;
    };

    DocketryInterfaceForm(Station& station, Hooks hooks, QWidget* parent = nullptr);
    ~DocketryInterfaceForm() override;

    // The timers' work, also called by tests. Each asks the booking database
    // and returns at once; the window takes the answer when it comes.
    void LoadTimer_Timer();
    void CheckSchedulesTimer_Timer();
    void CourtRoomCombo_Click();

    void TurnRoomOnOff(const QString& RoomNumber, bool TurnOn);
    void FlashRoom(const QString& RoomNumber);

    QTimer& loadTimer() { return m_LoadTimer; }
    QTimer& checkSchedulesTimer() { return m_CheckSchedulesTimer; }
    DocketryDatabase& database() { return m_database; }
    // How long the warning flash holds its low level.
    void setFlashHoldMs(int ms) { m_flashHoldMs = ms; }

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void showAttempt();
    void roomsRead(const QStringList& rooms);
    void nextBookingRead(const QString& room, const std::optional<DocketryBooking>& booking);
    void bookingsRead(qint64 minute, const QList<DocketryBooking>& bookings);
    void readFailed(DocketryDatabase::Work work, const QString& reason);
    void showArea(const QString& room);
    void connectionFailed(const QString& error);
    void connectionRestored();
    int minutesBefore() const;
    int minutesAfter() const;
    void pickerChanged(bool before);
    void updateStartLabel();
    void updateEndLabel();
    // False when this window was deleted while a flash held.
    bool checkMinute(const QList<DocketryBooking>& bookings, qint64 minute);

    Station& m_station;
    Hooks m_hooks;
    DocketryDatabase m_database;
    QTimer m_LoadTimer;
    QTimer m_CheckSchedulesTimer;
    QLabel* m_ConnectionErrorLabel = nullptr;
    QComboBox* m_CourtRoomCombo = nullptr;
    QLabel* m_RoomDescriptionLabel = nullptr;
    QLabel* m_NextStartDateLabel = nullptr;
    QLabel* m_NextStartTimeLabel = nullptr;
    QLabel* m_NextEndTimeLabel = nullptr;
    QLabel* m_NextLightingStartLabel = nullptr;
    QLabel* m_NextLightingEndLabel = nullptr;
    QLineEdit* m_DynaliteAreaTextBox = nullptr;
    QTimeEdit* m_MinutesBeforePicker = nullptr;
    QTimeEdit* m_MinutesAfterPicker = nullptr;
    std::optional<qint64> m_lastMinute; // the last wall-clock minute handled
    bool m_outage = false;
    bool m_roomsLoaded = false;
    int m_flashHoldMs = 2000;
};
