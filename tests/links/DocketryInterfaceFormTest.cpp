#include "links/DocketryInterfaceForm.h"

#include "SmsPrinters.h"
#include "app/StationWindow.h"
#include "controls/Lumaroth.h"
#include "core/PacketBuilders.h"
#include "links/ExternalLinks.h"
#include "links/SmsAndBookingLinks.h"
#include "support/CountingFifo.h"
#include "support/MessageRecorder.h"
#include "support/PtyNode.h"
#include "support/ShownText.h"
#include "support/SqlExec.h"
#include "support/TempStation.h"
#include "support/WaitUntil.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPaintDevice>
#include <QPaintEngine>
#include <QPainter>
#include <QTextItem>
#include <QTimeEdit>
#include <QTimer>
#include <condition_variable>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace {

const QDate kDay(2026, 3, 7);

// Holds the booking database as a server that has stopped answering holds
// its queries: a transaction of its own keeps every reader out (each waits
// for it up to the driver's own bound) until it is released.
class HeldQueries {
public:
    explicit HeldQueries(const QString& path) : m_name(QStringLiteral("bookings-held")) {
        QSqlDatabase b = QSqlDatabase::addDatabase("QSQLITE", m_name);
        b.setDatabaseName(path);
        m_held = b.open() && QSqlQuery(b).exec("BEGIN EXCLUSIVE");
    }
    ~HeldQueries() {
        release();
        QSqlDatabase::removeDatabase(m_name);
    }
    bool isHeld() const { return m_held; }
    void release() {
        if (!m_held)
            return;
        QSqlDatabase b = QSqlDatabase::database(m_name, false);
        QSqlQuery(b).exec("ROLLBACK");
        b.close();
        m_held = false;
    }

private:
    QString m_name;
    bool m_held = false;
};

// A booking database that answers its name but holds every open, as a server
// that stops answering holds a login: a named pipe nobody writes. Released,
// every open waiting on it, then and later, goes through and finds it empty.
// It is released by itself after a minute, so that a wait on it ends a test
// that should not have waited rather than hanging it.
class HeldOpens {
public:
    explicit HeldOpens(QString path) : m_path(std::move(path)) {
        if (::mkfifo(QFile::encodeName(m_path).constData(), 0600) == 0)
            m_thread = std::thread([this] { letThrough(); });
    }
    ~HeldOpens() {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_changed.notify_all();
        if (m_thread.joinable())
            m_thread.join();
    }
    bool isReady() const { return m_thread.joinable(); }
    QString path() const { return m_path; }
    void release() {
        {
            std::lock_guard lock(m_mutex);
            m_released = true;
        }
        m_changed.notify_all();
    }

private:
    void letThrough() {
        std::unique_lock lock(m_mutex);
        m_changed.wait_for(lock, std::chrono::minutes(1), [&] { return m_released || m_stop; });
        const QByteArray path = QFile::encodeName(m_path);
        while (!m_stop) {
            lock.unlock();
            // A writer that comes and goes lets a waiting reader through,
            // to find the end at once.
            const int fd = ::open(path.constData(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
            if (fd >= 0)
                ::close(fd);
            lock.lock();
            m_changed.wait_for(lock, std::chrono::milliseconds(2), [&] { return m_stop; });
        }
    }

    QString m_path;
    std::thread m_thread;
    std::mutex m_mutex;
    std::condition_variable m_changed;
    bool m_released = false;
    bool m_stop = false;
};

// Puts back the booking link's settings, which every later station of this
// process would otherwise read, however the test ends.
class DocketrySettingsRestorer {
public:
    explicit DocketrySettingsRestorer(UserSettings& settings) : m_settings(settings) {
        for (const char* key : kKeys)
            m_saved << m_settings.text(QLatin1String(key));
    }
    ~DocketrySettingsRestorer() {
        for (qsizetype i = 0; i < m_saved.size(); ++i)
            m_settings.setText(QLatin1String(kKeys[i]), m_saved[i]);
        m_settings.sync();
    }
    DocketrySettingsRestorer(const DocketrySettingsRestorer&) = delete;
    DocketrySettingsRestorer& operator=(const DocketrySettingsRestorer&) = delete;

private:
    static constexpr const char* kKeys[] = {"DocketryEnabled",     "DocketryDriver", "DocketryDatabase",
                                            "DocketryBuilding",    "DocketryUser",   "DocketryPassword",
                                            "DocketryLoginTimeout"};
    UserSettings& m_settings;
    QStringList m_saved;
};

// A screen that keeps the texts painted on it.
class TextRecorder : public QPaintDevice {
public:
    explicit TextRecorder(QSize size) : m_size(size) {}
    QPaintEngine* paintEngine() const override { return &m_engine; }
    QStringList texts() const { return m_engine.texts; }

protected:
    int metric(PaintDeviceMetric metric) const override {
        switch (metric) {
        case PdmWidth:
            return m_size.width();
        case PdmHeight:
            return m_size.height();
        case PdmDpiX:
        case PdmDpiY:
        case PdmPhysicalDpiX:
        case PdmPhysicalDpiY:
            return 96;
        case PdmDepth:
            return 32;
        case PdmDevicePixelRatio:
            return 1;
        case PdmDevicePixelRatioScaled:
            return int(devicePixelRatioFScale());
        default:
            return QPaintDevice::metric(metric);
        }
    }

private:
    class Engine : public QPaintEngine {
    public:
        Engine() : QPaintEngine(AllFeatures) {}
        bool begin(QPaintDevice*) override { return true; }
        bool end() override { return true; }
        void updateState(const QPaintEngineState&) override {}
        void drawPixmap(const QRectF&, const QPixmap&, const QRectF&) override {}
        void drawPath(const QPainterPath&) override {}
        void drawPolygon(const QPointF*, int, PolygonDrawMode) override {}
        void drawTextItem(const QPointF&, const QTextItem& item) override { texts << item.text(); }
        Type type() const override { return User; }

        QStringList texts;
    };

    QSize m_size;
    mutable Engine m_engine;
};

// What a widget shows of its texts, as painted.
QStringList paintedTexts(QWidget* widget) {
    TextRecorder screen(widget->size());
    QPainter painter(&screen);
    widget->render(&painter);
    painter.end();
    return screen.texts();
}

// A booking database of the site "MEL" in an SQLite file, rooms mapped to
// areas in the main database, and the window's timers driven by hand on the
// station's clock; the window takes each answer of the database as it comes.
class DocketryTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ts.prepareDatabases());
        bookingPath = ts.path("docketry.db");
        {
            QSqlDatabase b = QSqlDatabase::addDatabase("QSQLITE", "bookings-setup");
            b.setDatabaseName(bookingPath);
            ASSERT_TRUE(b.open());
            execBound(
                b,
                "CREATE TABLE AIRCONDITION (ROOMNUMBER TEXT, COURTS_ID INTEGER, BUILDING_ABBREVIATION TEXT, "
                "AIR_DATE TEXT, AIR_ON TEXT, AIR_OFF TEXT, ROOM_DESCRIPTION TEXT)");
            b.close();
        }
        QSqlDatabase::removeDatabase("bookings-setup");
        UserSettings& user = ts->userSettings();
        user.setText("DocketryDriver", "QSQLITE");
        user.setText("DocketryDatabase", bookingPath);
        user.setText("DocketryBuilding", "MEL");
        user.setText("DocketryUser", "lights");
        user.setText("DocketryPassword", "s3cret-pw");
        execBound(ts->MainDb(),
                  "INSERT INTO Docketry_Timeshift (MinutesBefore, MinutesAfter) VALUES (15, 10)");
        execBound(ts->MainDb(),
                  "INSERT INTO Docketry_Mapping (RoomNumber, Area, ChanneltoFlash) VALUES ('CR1', 5, 3)");
    }
    void TearDown() override {
        form.reset();
        // Work let go ends before the files it reads go.
        EXPECT_TRUE(waitUntil([] { return DocketryDatabase::threadsAlive() == 0; }, 30000));
    }

    void book(const QString& room, const QDate& date, const QString& on, const QString& off,
              const QString& site = "MEL", const QString& description = "Court One") {
        QSqlDatabase b = QSqlDatabase::addDatabase("QSQLITE", "bookings-add");
        b.setDatabaseName(bookingPath);
        ASSERT_TRUE(b.open());
        const QString d = date.toString("yyyy-MM-dd ");
        execBound(b, "INSERT INTO AIRCONDITION VALUES (?, 1, ?, ?, ?, ?, ?)",
                  {room, site, date.toString("yyyy/MM/dd"), d + on + ":00", d + off + ":00", description});
        b.close();
        b = QSqlDatabase();
        QSqlDatabase::removeDatabase("bookings-add");
    }

    // The window, loaded: its first look at the database asked, and by
    // default answered.
    DocketryInterfaceForm& make(bool answered = true) {
        DocketryInterfaceForm::Hooks hooks;
        hooks.goAreaPreset = [this](int a, int p) {
            events << QStringLiteral("%1 preset %2/%3").arg(at).arg(a).arg(p);
        };
        hooks.sendChannelAtLevel = [this](int a, int c, int l, int f) {
            events << at + " " +
                          QString::fromLatin1(packet::channelAtLevelPacket(a, c, l, f)->toHex(' ').toUpper());
        };
        hooks.beep = [this] { events << at + " beep"; };
        hooks.programClosing = [this] { return programClosing; };
        form = std::make_unique<DocketryInterfaceForm>(ts.station(), hooks);
        form->loadTimer().stop();
        form->checkSchedulesTimer().stop();
        form->setFlashHoldMs(10);
        form->LoadTimer_Timer();
        if (answered)
            settle();
        return *form;
    }
    // Until the database has answered all that was asked of it.
    void settle() {
        ASSERT_TRUE(waitUntil([&] { return form->database().idle(); }, 20000));
    }
    // One tick of the per-minute check at the given time, by default answered.
    void tickAt(const QDate& date, const QTime& time, bool answered = true) {
        ts->clock().setFixed(QDateTime(date, time));
        at = time.toString("HH:mm");
        form->CheckSchedulesTimer_Timer();
        if (answered)
            settle();
    }
    // A tick 10 s into every minute from `from` to `to` on one day.
    void walk(const QDate& date, const QTime& from, const QTime& to) {
        for (QTime t = from; t <= to && t.isValid(); t = t.addSecs(60)) {
            tickAt(date, t.addSecs(10));
            if (t == QTime(23, 59))
                break;
        }
    }
    QStringList monitorTexts() {
        QStringList out;
        for (const MonitorEntry& e : ts->monitor().entries())
            out << e.Origin + " " + e.Comments;
        return out;
    }
    QString text(const char* label) { return form->findChild<QLabel*>(label)->text(); }

    TempStation ts;
    DocketrySettingsRestorer restorer{ts->userSettings()};
    MessageRecorder boxes;
    QString bookingPath;
    std::unique_ptr<DocketryInterfaceForm> form;
    QStringList events;
    QString at;
    bool programClosing = false;
};

TEST_F(DocketryTest, ARoomIsSwitchedOnBeforeFlashedAndSwitchedOffAfterItsBooking) {
    book("CR1", kDay, "09:00", "12:00");
    book("CR1", kDay, "14:00", "14:00");        // no length: ignored
    book("CR1", kDay, "15:00", "16:00", "SYD"); // another site
    make();
    walk(kDay, QTime(8, 40), QTime(12, 15));
    EXPECT_EQ(events,
              (QStringList{"08:45 preset 5/1", "12:05 1C 05 02 72 B4 01 FF B7",
                           "12:05 1C 05 02 72 00 01 FF 6B", "12:05 beep", "12:10 preset 5/4", "12:10 beep"}));

    // The flash puts back the level the station last knew.
    events.clear();
    at.clear();
    ts->tables().ChannelLevel(5, 3) = 0x40;
    form->FlashRoom("CR1");
    EXPECT_EQ(events, (QStringList{" 1C 05 02 72 B4 01 FF B7", " 1C 05 02 72 40 01 FF 2B"}));
}

TEST_F(DocketryTest, WithBothPickersAtZeroTheMomentsAreTheBookingsOwn) {
    book("CR1", kDay, "09:00", "12:00");
    make();
    form->findChild<QTimeEdit*>("MinutesBeforePicker")->setTime(QTime(0, 0));
    form->findChild<QTimeEdit*>("MinutesAfterPicker")->setTime(QTime(0, 0));
    walk(kDay, QTime(8, 50), QTime(12, 5));
    EXPECT_EQ(events.filter("preset"), (QStringList{"09:00 preset 5/1", "12:00 preset 5/4"}));
    EXPECT_EQ(events.filter("B4").size(), 1);
    EXPECT_TRUE(events.filter("B4")[0].startsWith("11:55"));
    // Stored for the next start.
    QSqlQuery q(ts->MainDb());
    ASSERT_TRUE(q.exec("SELECT MinutesBefore, MinutesAfter FROM Docketry_Timeshift") && q.next());
    EXPECT_EQ(q.value(0).toInt(), 0);
    EXPECT_EQ(q.value(1).toInt(), 0);
}

TEST_F(DocketryTest, MomentsAcrossMidnightFallOnTheirOwnDay) {
    book("CR1", kDay.addDays(1), "00:10", "01:00");
    book("CR1", kDay, "22:00", "23:55");
    make();
    walk(kDay, QTime(21, 0), QTime(23, 59));
    walk(kDay.addDays(1), QTime(0, 0), QTime(0, 20));
    EXPECT_EQ(events.filter("preset"),
              (QStringList{"21:45 preset 5/1", "23:55 preset 5/1", "00:05 preset 5/4"}));
    EXPECT_TRUE(events.filter("B4").first().startsWith("00:00"));
}

TEST_F(DocketryTest, TheFirstMappingRowIsSwitchedAndEveryValidRowFlashes) {
    execBound(ts->MainDb(),
              "INSERT INTO Docketry_Mapping (RoomNumber, Area, ChanneltoFlash) VALUES ('CR2', 6, 2)");
    execBound(ts->MainDb(),
              "INSERT INTO Docketry_Mapping (RoomNumber, Area, ChanneltoFlash) VALUES ('CR2', 9, 4)");
    for (const QVariant& none :
         {QVariant(0), QVariant(QMetaType::fromType<int>()), QVariant(255), QVariant("")})
        execBound(ts->MainDb(),
                  "INSERT INTO Docketry_Mapping (RoomNumber, Area, ChanneltoFlash) VALUES ('CR2', 7, ?)",
                  {none});
    make();
    form->TurnRoomOnOff("CR2", true);
    form->TurnRoomOnOff("CR2", false);
    form->TurnRoomOnOff("CR9", true); // not mapped
    form->FlashRoom("CR2");
    EXPECT_EQ(events, (QStringList{" preset 6/1", " preset 6/4", " 1C 06 01 72 B4 01 FF B7",
                                   " 1C 06 01 72 00 01 FF 6B", " 1C 09 03 72 B4 01 FF B2",
                                   " 1C 09 03 72 00 01 FF 66"}));
}

TEST_F(DocketryTest, AWindowDeletedWhileItsFlashHoldsIsLeftAlone) {
    execBound(ts->MainDb(),
              "INSERT INTO Docketry_Mapping (RoomNumber, Area, ChanneltoFlash) VALUES ('CR2', 6, 2)");
    execBound(ts->MainDb(),
              "INSERT INTO Docketry_Mapping (RoomNumber, Area, ChanneltoFlash) VALUES ('CR2', 9, 4)");
    make();
    form->setFlashHoldMs(300);
    // The station ends while the first channel is held low.
    QTimer::singleShot(50, [this] { form.reset(); });
    DocketryInterfaceForm* flashing = form.get();
    flashing->FlashRoom("CR2");
    EXPECT_FALSE(form);
    EXPECT_EQ(events, (QStringList{" 1C 06 01 72 B4 01 FF B7"}));
}

// A stop ends the hold at once: the channel held low is put back, and no
// other channel is flashed for a station on its way down.
TEST_F(DocketryTest, AStopDuringAFlashPutsTheChannelBackAndFlashesNoOther) {
    execBound(ts->MainDb(),
              "INSERT INTO Docketry_Mapping (RoomNumber, Area, ChanneltoFlash) VALUES ('CR2', 6, 2)");
    execBound(ts->MainDb(),
              "INSERT INTO Docketry_Mapping (RoomNumber, Area, ChanneltoFlash) VALUES ('CR2', 9, 4)");
    make();
    form->setFlashHoldMs(600000);
    QTimer::singleShot(0, [this] {
        programClosing = true;
        ts->waiter().endWaits();
    });
    form->FlashRoom("CR2");
    EXPECT_EQ(events, (QStringList{" 1C 06 01 72 B4 01 FF B7", " 1C 06 01 72 00 01 FF 6B"}));
}

TEST_F(DocketryTest, EveryMinuteIsHandledOnceLateTicksCatchUp) {
    book("CR1", kDay, "09:00", "12:00");
    make();
    tickAt(kDay, QTime(12, 4, 10));
    // 90 s late: the 12:05 minute still gets its flash, once.
    tickAt(kDay, QTime(12, 6, 40));
    EXPECT_EQ(events.filter("B4").size(), 1);
    // Two ticks in one minute act once, also when the second is asked
    // before the first is answered.
    tickAt(kDay, QTime(12, 10, 1), false);
    tickAt(kDay, QTime(12, 10, 59));
    EXPECT_EQ(events.filter("preset 5/4").size(), 1);
    // The timer is aimed just past the next minute.
    EXPECT_EQ(form->checkSchedulesTimer().interval(), 1000 + 1000);
}

// The per-minute check under the real timer: the window asks at its first
// tick, the database answers on its own thread, and the room is switched.
TEST_F(DocketryTest, TheCheckTimerSwitchesARoomFromTheDatabasesAnswer) {
    book("CR1", kDay, "09:00", "12:00");
    make();
    ts->clock().setFixed(QDateTime(kDay, QTime(8, 45, 10)));
    at = "08:45";
    form->checkSchedulesTimer().start(10);
    EXPECT_TRUE(waitUntil([&] { return events.contains("08:45 preset 5/1"); }, 20000));
    form->checkSchedulesTimer().stop();
}

TEST_F(DocketryTest, TheRoomListAndARoomsNextBooking) {
    book("CR1", kDay.addDays(-1), "09:00", "10:00"); // past
    book("CR1", kDay, "09:00", "12:00");
    book("CR1", kDay.addDays(1), "08:00", "09:00");
    book("CR7", kDay, "10:00", "11:00", "MEL", "Court Seven");
    book("CR8", kDay, "10:00", "11:00", "SYD");
    ts->clock().setFixed(QDateTime(kDay, QTime(7, 0)));
    DocketryInterfaceForm& f = make();
    auto* combo = f.findChild<QComboBox*>("CourtRoomCombo");
    ASSERT_EQ(combo->count(), 2);
    EXPECT_EQ(combo->itemText(0), "CR1");
    EXPECT_EQ(combo->itemText(1), "CR7");
    EXPECT_EQ(f.findChild<QTimeEdit*>("MinutesBeforePicker")->time(), QTime(0, 15));
    EXPECT_FALSE(f.findChild<QLabel*>("ConnectionErrorLabel")->isVisibleTo(&f));

    // The room the list shows first shows its details with it.
    EXPECT_EQ(combo->currentText(), "CR1");
    EXPECT_EQ(text("NextStartDateLabel"), "07/03/26");
    EXPECT_EQ(text("NextStartTimeLabel"), "09:00");
    EXPECT_EQ(text("NextEndTimeLabel"), "12:00");
    EXPECT_EQ(text("NextLightingStartLabel"), "08:45");
    EXPECT_EQ(text("NextLightingEndLabel"), "12:10");
    EXPECT_EQ(text("RoomDescriptionLabel"), "Court One");
    EXPECT_EQ(f.findChild<QLineEdit*>("DynaliteAreaTextBox")->text(), "5");

    f.findChild<QTimeEdit*>("MinutesAfterPicker")->setTime(QTime(0, 45));
    EXPECT_EQ(text("NextLightingEndLabel"), "12:45");

    // Picked in the list, as the operator picks it.
    f.show();
    combo->showPopup();
    QAbstractItemView* list = combo->view();
    ASSERT_TRUE(waitUntil([&] { return list->isVisible(); }));
    list->setCurrentIndex(list->model()->index(1, 0));
    QKeyEvent enter(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
    QApplication::sendEvent(list, &enter);
    EXPECT_EQ(combo->currentText(), "CR7");
    settle();
    EXPECT_EQ(text("RoomDescriptionLabel"), "Court Seven");
    EXPECT_EQ(text("NextStartTimeLabel"), "10:00");
    EXPECT_EQ(f.findChild<QLineEdit*>("DynaliteAreaTextBox")->text(), "not assigned");
}

// A room's description shows as the booking database holds it: markup as
// typed, and a picture it names never read.
TEST_F(DocketryTest, ARoomDescriptionThatLooksLikeMarkupShowsAsStored) {
    CountingFifo fifo;
    ASSERT_TRUE(fifo.isReady());
    const QString description = QStringLiteral("<b>Court</b> One ") + fifo.imageTag();
    book("CR1", kDay, "09:00", "12:00", "MEL", description);
    ts->clock().setFixed(QDateTime(kDay, QTime(7, 0)));
    DocketryInterfaceForm& f = make();
    f.show();
    f.findChild<QComboBox*>("CourtRoomCombo")->setCurrentIndex(0);
    f.CourtRoomCombo_Click();
    settle();
    f.grab();
    EXPECT_EQ(shownText(f.findChild<QLabel*>("RoomDescriptionLabel")), description);
    EXPECT_EQ(fifo.opens(), 0);
}

// A room number as long as the booking database may hold it keeps to the
// room of the box: its beginning shows, cut with an ellipsis, and the whole,
// as typed, on hover; a short one shows whole, without a hover text.
TEST_F(DocketryTest, ALongRoomShowsItsBeginningAndTheWholeOnHover) {
    const QString longRoom =
        QStringLiteral("Supreme Court <b>Level 12</b> Ceremonial Courtroom East Wing Annex & Jury Assembly");
    book(longRoom, kDay, "09:00", "12:00");
    book("CR7", kDay, "10:00", "11:00");
    DocketryInterfaceForm& f = make();
    f.show();
    auto* combo = f.findChild<QComboBox*>("CourtRoomCombo");
    ASSERT_EQ(combo->currentText(), longRoom);
    ASSERT_TRUE(waitUntil([&] { return !combo->toolTip().isEmpty(); }));
    EXPECT_EQ(hoverOver(combo), longRoom);
    const QString painted = paintedTexts(combo).join(QString());
    EXPECT_TRUE(painted.endsWith(QChar(0x2026))) << painted.toStdString();
    EXPECT_TRUE(longRoom.startsWith(painted.chopped(1))) << painted.toStdString();
    EXPECT_GE(painted.size(), 20) << painted.toStdString();

    combo->setCurrentIndex(1);
    ASSERT_TRUE(waitUntil([&] { return combo->toolTip().isEmpty(); }));
    EXPECT_EQ(paintedTexts(combo).join(QString()), "CR7");
}

// Each outage is said once, and so is its end: the operator who read that
// rooms are not switched reads when they are again.
TEST_F(DocketryTest, AnUnreachableDatabaseIsReportedOncePerOutageWithoutTheLogin) {
    const QString back = "System The Docketry booking database can be reached again; rooms are switched "
                         "by their bookings again";
    ts->userSettings().setText("DocketryDatabase", ts.path("nowhere/s3cret-pw.db"));
    book("CR1", kDay, "09:00", "12:00");
    DocketryInterfaceForm& f = make();
    auto* label = f.findChild<QLabel*>("ConnectionErrorLabel");
    EXPECT_EQ(label->text(),
              "There was a problem connecting to Docketry database - will try again in 1 minute");
    EXPECT_TRUE(label->isVisibleTo(&f));
    EXPECT_EQ(f.loadTimer().interval(), 60000);
    tickAt(kDay, QTime(8, 45, 10));
    tickAt(kDay, QTime(8, 46, 10));
    EXPECT_TRUE(events.isEmpty());
    QStringList warnings = monitorTexts().filter("Warning **");
    EXPECT_EQ(warnings.size(), 1);
    EXPECT_TRUE(monitorTexts().filter(back).isEmpty());

    // Back again, said once however many answers follow; lost again: a new
    // outage, a new warning, and its own end.
    ts->userSettings().setText("DocketryDatabase", bookingPath);
    tickAt(kDay, QTime(8, 47, 10));
    EXPECT_FALSE(label->isVisibleTo(&f));
    EXPECT_EQ(monitorTexts().filter(back), QStringList{back});
    tickAt(kDay, QTime(8, 48, 10));
    EXPECT_EQ(monitorTexts().filter(back).size(), 1);
    ts->userSettings().setText("DocketryDatabase", ts.path("nowhere/s3cret-pw.db"));
    tickAt(kDay, QTime(8, 49, 10));
    EXPECT_EQ(monitorTexts().filter("Warning **").size(), 2);
    ts->userSettings().setText("DocketryDatabase", bookingPath);
    tickAt(kDay, QTime(8, 50, 10));
    EXPECT_EQ(monitorTexts().filter(back).size(), 2);
    ts->userSettings().setText("DocketryDatabase", ts.path("nowhere/s3cret-pw.db"));
    tickAt(kDay, QTime(8, 51, 10));
    EXPECT_EQ(monitorTexts().filter("Warning **").size(), 3);
    // Outage and end by turns, in the order they happened.
    const QStringList told = monitorTexts().filter("Docketry booking database");
    ASSERT_EQ(told.size(), 5);
    for (int i = 0; i < told.size(); ++i)
        EXPECT_EQ(told[i] == back, i % 2 == 1) << told[i].toStdString();

    // A room picked meanwhile keeps what it showed, without a word.
    auto* combo = f.findChild<QComboBox*>("CourtRoomCombo");
    combo->addItem("CR1");
    f.CourtRoomCombo_Click();
    settle();
    EXPECT_EQ(f.findChild<QLabel*>("NextStartTimeLabel")->text(), "");
    EXPECT_EQ(monitorTexts().filter("Warning **").size(), 3);
    EXPECT_TRUE(boxes.shown().isEmpty());
    const QString everything = monitorTexts().join('\n') + ts->debugLog().lines().join('\n');
    EXPECT_FALSE(everything.contains("s3cret")) << everything.toStdString();
}

// The station's own thread never reads the booking database: with every
// query held, the window's tick and the operator's pick return at once, the
// window shows that it is connecting, the station's timers run meanwhile, and
// both answers are taken when the database lets them through.
TEST_F(DocketryTest, TheDatabaseIsReadOffTheStationsThreadAndItsAnswersShownWhenTheyCome) {
    book("CR1", kDay, "09:00", "12:00");
    book("CR7", kDay, "10:00", "11:00", "MEL", "Court Seven");
    ts->clock().setFixed(QDateTime(kDay, QTime(7, 0)));
    DocketryInterfaceForm& f = make();
    f.show();
    auto* combo = f.findChild<QComboBox*>("CourtRoomCombo");
    ASSERT_EQ(combo->count(), 2);

    const QString shown = text("RoomDescriptionLabel");
    HeldQueries held(bookingPath);
    ASSERT_TRUE(held.isHeld());
    combo->setCurrentIndex(1);
    f.CourtRoomCombo_Click();
    tickAt(kDay, QTime(8, 45, 10), false);
    EXPECT_EQ(text("ConnectionErrorLabel"), "Attempting to connect to Docketry");
    EXPECT_EQ(text("RoomDescriptionLabel"), shown);
    bool timerRan = false;
    QTimer::singleShot(10, [&] { timerRan = true; });
    EXPECT_TRUE(waitUntil([&] { return timerRan; }));
    f.grab();
    EXPECT_TRUE(events.isEmpty());
    EXPECT_FALSE(f.database().idle());

    held.release();
    EXPECT_TRUE(waitUntil([&] { return events.contains("08:45 preset 5/1"); }, 20000));
    settle();
    EXPECT_EQ(text("RoomDescriptionLabel"), "Court Seven");
    EXPECT_FALSE(f.findChild<QLabel*>("ConnectionErrorLabel")->isVisibleTo(&f));
    EXPECT_TRUE(monitorTexts().filter("Warning **").isEmpty());
    // Slow is not lost: no outage, so no word of an end.
    EXPECT_TRUE(monitorTexts().filter("can be reached again").isEmpty());
}

// A query held past its bound is given up and said once, however many
// minutes it stays held; nothing more is asked of the database meanwhile,
// the operator's pick does nothing, and the answer it gives at last is
// dropped. Once it has ended, the next minute is read and acted on.
TEST_F(DocketryTest, AQueryHeldPastItsBoundIsSaidOnceAndTheStationGoesOn) {
    book("CR1", kDay, "09:00", "12:00"); // on at 08:45
    book("CR1", kDay, "09:05", "12:00"); // on at 08:50
    DocketryInterfaceForm& f = make();
    f.database().setAnswerWaitMs(300);
    auto* label = f.findChild<QLabel*>("ConnectionErrorLabel");
    {
        HeldQueries held(bookingPath);
        ASSERT_TRUE(held.isHeld());
        tickAt(kDay, QTime(8, 45, 10), false);
        ASSERT_TRUE(waitUntil([&] { return !monitorTexts().filter("Warning **").isEmpty(); }));
        EXPECT_TRUE(monitorTexts().filter("Warning **")[0].contains("no answer within 0.3 s"))
            << monitorTexts().join('\n').toStdString();
        EXPECT_EQ(label->text(),
                  "There was a problem connecting to Docketry database - will try again in 1 minute");
        EXPECT_TRUE(f.database().held());

        tickAt(kDay, QTime(8, 46, 10), false);
        f.CourtRoomCombo_Click();
        tickAt(kDay, QTime(8, 47, 10), false);
        spinFor(400);
        EXPECT_EQ(monitorTexts().filter("Warning **").size(), 1);
        EXPECT_EQ(DocketryDatabase::threadsAlive(), 1) << "the minutes piled up behind the held one";
        EXPECT_EQ(label->text(),
                  "There was a problem connecting to Docketry database - will try again in 1 minute");
    }
    ASSERT_TRUE(waitUntil([&] { return !f.database().held(); }, 20000));
    spinFor(50);
    EXPECT_TRUE(events.isEmpty()) << events.join('\n').toStdString();

    tickAt(kDay, QTime(8, 50, 10));
    EXPECT_EQ(events, QStringList{"08:50 preset 5/1"});
    EXPECT_FALSE(label->isVisibleTo(&f));
    EXPECT_EQ(monitorTexts().filter("Warning **").size(), 1);
    EXPECT_EQ(monitorTexts().filter("can be reached again").size(), 1)
        << monitorTexts().join('\n').toStdString();
}

// Neither the window's end nor the station's waits on a database that holds
// its work: the work is let go, and ends on its own whenever the database
// lets it.
TEST_F(DocketryTest, ClosingTheWindowDoesNotWaitOnAHeldDatabase) {
    HeldOpens held(ts.path("held.db"));
    ASSERT_TRUE(held.isReady());
    ts->userSettings().setText("DocketryDatabase", held.path());
    DocketryInterfaceForm& f = make(false);
    f.show();
    ASSERT_FALSE(f.database().idle());

    programClosing = true;
    f.close();
    EXPECT_FALSE(f.isVisible());
    QElapsedTimer clock;
    clock.start();
    form.reset();
    EXPECT_LT(clock.elapsed(), 5000);
    EXPECT_EQ(DocketryDatabase::threadsAlive(), 1);
    EXPECT_TRUE(boxes.shown().isEmpty());

    held.release();
    EXPECT_TRUE(waitUntil([] { return DocketryDatabase::threadsAlive() == 0; }, 20000));
}

TEST(DocketryStation, TheStationsEndDoesNotWaitOnAHeldBookingDatabase) {
    PtyNode node;
    TempStation ts;
    DocketrySettingsRestorer restorer(ts->userSettings());
    MessageRecorder boxes;
    ASSERT_TRUE(node.isOpen());
    ASSERT_TRUE(ts.prepareDatabases());
    execBound(ts->MainDb(), "UPDATE Comms SET comport = ?, useTCP = 0", {node.devicePath()});
    // No DDE server: the process's session bus is left for the tests that
    // bring their own.
    execBound(ts->MainDb(), "UPDATE Config SET ddeability = 0");
    HeldOpens held(ts.path("bookings.db"));
    ASSERT_TRUE(held.isReady());
    ts->userSettings().setText("DocketryEnabled", "1");
    ts->userSettings().setText("DocketryDriver", "QSQLITE");
    ts->userSettings().setText("DocketryDatabase", held.path());
    {
        StationWindow station(ts.station());
        ASSERT_TRUE(station.load());
        SmsAndBookingLinks& links = station.externalLinks()->smsAndBooking();
        ASSERT_TRUE(links.hasDocketryForm());
        // The load's first look at the rooms, a second after the window
        // opens, is held.
        ASSERT_TRUE(waitUntil([&] { return !links.docketryForm()->database().idle(); }, 20000));

        bool ended = false;
        QObject::connect(station.window(), &Lumaroth::shutdownFinished, [&] { ended = true; });
        station.stop();
        ASSERT_TRUE(waitUntil([&] { return ended; }, 30000));
    }
    // The station is gone; the look it asked for is still held.
    EXPECT_EQ(DocketryDatabase::threadsAlive(), 1);
    EXPECT_TRUE(boxes.texts().filter("Docketry").isEmpty());

    held.release();
    EXPECT_TRUE(waitUntil([] { return DocketryDatabase::threadsAlive() == 0; }, 20000));
}

TEST_F(DocketryTest, TheLoginStaysInAPrivateSettingsFileAndTheServerGetsShortTimeouts) {
    UserSettings& user = ts->userSettings();
    user.setText("DocketryDriver", "");
    user.setText("DocketryLoginTimeout", "3");
    user.sync();
    QFile::setPermissions(user.fileName(),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ReadOther);
    const DocketrySettings s = DocketryDatabase::readSettings(ts.station());
    const QFileDevice::Permissions mode = QFile::permissions(user.fileName());
    EXPECT_TRUE(mode.testFlags(QFileDevice::ReadOwner | QFileDevice::WriteOwner));
    EXPECT_FALSE(mode & (QFileDevice::ReadGroup | QFileDevice::WriteGroup | QFileDevice::ExeGroup |
                         QFileDevice::ReadOther | QFileDevice::WriteOther | QFileDevice::ExeOther));
    EXPECT_EQ(s.driver, "QODBC");
    EXPECT_EQ(s.password, "s3cret-pw");
    // The login's own timeout, and the bound on every request once logged in.
    EXPECT_EQ(DocketryDatabase::connectOptions(s), "SQL_ATTR_LOGIN_TIMEOUT=3;SQL_ATTR_CONNECTION_TIMEOUT=10");
    user.setText("DocketryLoginTimeout", "");
    EXPECT_EQ(DocketryDatabase::readSettings(ts.station()).loginTimeoutSeconds, 2);
}

TEST(DocketryTimes, TimesOfDayAsDriversGiveThem) {
    using D = DocketryDatabase;
    EXPECT_EQ(D::timeOfDay(QDateTime(QDate(2026, 3, 7), QTime(9, 5))), QTime(9, 5));
    EXPECT_EQ(D::timeOfDay(QStringLiteral("2026-03-07 09:05:00")), QTime(9, 5));
    EXPECT_EQ(D::timeOfDay(QStringLiteral("2026-03-07T23:55:00")), QTime(23, 55));
    EXPECT_EQ(D::timeOfDay(QStringLiteral("09:05")), QTime(9, 5));
    EXPECT_FALSE(D::timeOfDay(QVariant()).has_value());
    EXPECT_FALSE(D::timeOfDay(QStringLiteral("")).has_value());
}

TEST_F(DocketryTest, TheOperatorCannotCloseTheWindow) {
    DocketryInterfaceForm& f = make();
    f.show();
    f.close();
    EXPECT_TRUE(f.isVisible());
    EXPECT_EQ(boxes.texts(),
              QStringList{"The Docketry Interface should never be stopped, operation cancelled"});
    EXPECT_EQ(boxes.shown()[0].icon, QMessageBox::Information);
}

} // namespace
