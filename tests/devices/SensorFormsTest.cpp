/*
 * Tests the sensor windows, meaning the list, the add dialog and the properties dialog, together
 * with the poll that feeds them. Sensors owns the forms and creates them on request. The tests
 * find widgets by object name, work them with clicks, signals or events, and then check the main
 * database, the separate sensor log, the tables in memory and the message boxes recorded by the
 * fixture. Readings pass through tables().SensorLux, which a test fills itself or lets the node
 * fill with a reply. Timers are stopped in SetUp, so a test that needs them running has to start
 * them.
 */
#include "core/Packet.h"
#include "core/TableLoaders.h"
#include "devices/AddNewSensorForm.h"
#include "devices/SensorForm.h"
#include "devices/SensorPropertiesForm.h"
#include "devices/Sensors.h"
#include "support/NodeStationFixture.h"
#include "support/SqlExec.h"
#include "support/WaitUntil.h"

#include <QCheckBox>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTableWidget>

namespace {

// Returns the first column of the first row, with the values bound in order to the question marks.
// A statement that fails or finds no row gives an invalid QVariant, which toInt reads as 0 and
// toString as an empty text.
QVariant scalar(const QSqlDatabase& db, const QString& sql, const QVariantList& values = {}) {
    QSqlQuery q(db);
    q.prepare(sql);
    for (const QVariant& v : values)
        q.addBindValue(v);
    q.exec();
    return q.next() ? q.value(0) : QVariant();
}

} // namespace

// Fixture with a Sensors object wired to the station's network, scans and decoder, plus helpers
// that write sensors and read back both databases.
class SensorTest : public NodeStationTest {
protected:
    void SetUp() override {
        NodeStationTest::SetUp();
        // Keeps the poll from sending requests or changing readings on its own while a test looks
        // at them.
        ts->timers().stopAll();
        sensors =
            std::make_unique<Sensors>(ts.station(), services->net(), services->scans(), services->decoder());
    }
    void TearDown() override {
        // The forms use the station and its services, so they go before the base class takes those
        // down.
        sensors.reset();
        NodeStationTest::TearDown();
    }

    // Writes straight to the main database, past the dialogs, so no row reaches the sensor log.
    // Calibration is a QVariant because some tests store a number and others a text such as "1.2".
    // An empty description becomes "Sensor 12" for box 12.
    void addSensor(int box, bool logged, const QVariant& calibration = 1, const QString& desc = QString()) {
        execBound(
            ts->MainDb(),
            QStringLiteral("INSERT INTO Sensors (SensorBoxNum, SensorDesc, Calibration, Lastcalibrated, "
                           "LogthisSensor) VALUES (?, ?, ?, '2026-01-02 03:04:05', ?)"),
            {box, desc.isEmpty() ? QStringLiteral("Sensor %1").arg(box) : desc, calibration, logged ? 1 : 0});
    }
    // The table and the condition are put into the statement as text, and only the values are
    // bound. A misspelt table fails in the query and comes back as 0, so a check for 0 needs the
    // right name.
    int count(const QString& table, const QString& where = QString(), const QVariantList& values = {}) {
        return scalar(ts->MainDb(), QStringLiteral("SELECT COUNT(*) FROM %1 %2").arg(table, where), values)
            .toInt();
    }
    // Rows of a table of the sensor log.
    QList<QVariantList> logRows(const QString& sql) {
        QList<QVariantList> rows;
        const QString name = QStringLiteral("sensorlogtest");
        {
            // Opens the log file over a second connection, independent of the one the application
            // writes with. The block ends db and q before the name is removed, as Qt requires.
            QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            db.setDatabaseName(ts->folder().sensorLogPath());
            if (db.open()) {
                QSqlQuery q(db);
                q.exec(sql);
                while (q.next()) {
                    QVariantList row;
                    // The values keep their database types, so expected rows are written with
                    // numbers and texts and not with texts alone.
                    for (int c = 0; c < q.record().count(); ++c)
                        row << q.value(c);
                    rows << row;
                }
            }
        }
        QSqlDatabase::removeDatabase(name);
        return rows;
    }
    // Looks the grid up afresh through the form, which is created if there is none. A pointer kept
    // from an earlier call must not be used once the form has been deleted.
    QTableWidget* grid() {
        return sensors->sensorForm()->findChild<QTableWidget*>(QStringLiteral("SensorFlexgrid"));
    }
    QLineEdit* interval() {
        return sensors->sensorForm()->findChild<QLineEdit*>(QStringLiteral("intervalTextbox"));
    }
    template <typename T> T* in(QWidget* w, const char* name) {
        return w->findChild<T*>(QLatin1String(name));
    }

    std::unique_ptr<Sensors> sensors;
};

TEST_F(SensorTest, TheListShowsLoggedSensorsFirstAndGreysTheRest) {
    addSensor(12, true);
    addSensor(3, false);
    addSensor(7, true);
    QTableWidget* g = grid();
    ASSERT_EQ(g->rowCount(), 3);
    // A local list of box numbers. Inside this test it hides the fixture's boxes, the recorder of
    // message boxes.
    const QStringList boxes{g->item(0, 1)->text(), g->item(1, 1)->text(), g->item(2, 1)->text()};
    // Inserted as 12, 3, 7. The two logged sensors come first in the order of their box numbers,
    // then the one that is not logged.
    EXPECT_EQ(boxes, (QStringList{"7", "12", "3"}));
    EXPECT_EQ(g->item(0, 5)->text(), QStringLiteral("True"));
    EXPECT_EQ(g->item(2, 5)->text(), QStringLiteral("False"));
    const QColor grey(128, 128, 128);
    // Starts at 1 because column 0 is hidden. Row 1 is a logged sensor and serves as the
    // counter-check for the grey.
    for (int c = 1; c <= 5; ++c) {
        EXPECT_EQ(g->item(2, c)->background().color(), grey);
        EXPECT_NE(g->item(1, c)->background().color(), grey);
    }
    EXPECT_TRUE(g->isColumnHidden(0));
    EXPECT_EQ(g->horizontalHeaderItem(4)->text(), QStringLiteral("last responded at"));
}

TEST_F(SensorTest, AnEmptyIntervalTableGetsItsRowOfOne) {
    // Has to come before the first call of interval(), since that call creates the form and with
    // it the missing row.
    execBound(ts->MainDb(), QStringLiteral("DELETE FROM SensorInterval"));
    EXPECT_EQ(interval()->text(), QStringLiteral("1"));
    EXPECT_EQ(count(QStringLiteral("SensorInterval"), QStringLiteral("WHERE SensorInterval = 1")), 1);
}

TEST_F(SensorTest, TheIntervalBoxKeepsWithinItsBoundsWhenLeft) {
    struct Case {
        const char* typed;
        const char* kept;
        bool message;
    };
    // Both limits belong to the range: 0 and 30000 pass silently, while -5 is raised to 0 and
    // 30001 lowered to 30000 with a message.
    for (const Case& c : {Case{"30001", "30000", true}, Case{"-5", "0", true}, Case{"30000", "30000", false},
                          Case{"0", "0", false}, Case{"45", "45", false}}) {
        SCOPED_TRACE(c.typed);
        boxes.clear();
        interval()->setText(QString::fromLatin1(c.typed));
        // setText alone does not count as leaving the box. The event is sent straight to the
        // widget, so the test does not depend on the window really having the focus.
        QFocusEvent out(QEvent::FocusOut);
        QCoreApplication::sendEvent(interval(), &out);
        EXPECT_EQ(interval()->text(), QString::fromLatin1(c.kept));
        if (c.message) {
            ASSERT_EQ(boxes.shown().size(), 1);
            EXPECT_EQ(boxes.shown().first().text,
                      QStringLiteral("please enter a value between 0-30000 only"));
            EXPECT_EQ(boxes.shown().first().icon, QMessageBox::Critical);
        } else {
            EXPECT_TRUE(boxes.shown().isEmpty());
        }
    }
}

TEST_F(SensorTest, ApplySplitsTheIntervalStoresItAndSetsThePoll) {
    addSensor(7, true);
    // The typed text, the two parts kept in memory, the total kept in the database, and whether
    // the poll ends up switched off.
    struct Case {
        const char* typed;
        int minutes, seconds, stored;
        bool off;
    };
    for (const Case& c :
         {Case{"61", 1, 1, 61, false}, Case{"30", 0, 30, 30, false}, Case{"", 0, 0, 0, true}}) {
        SCOPED_TRACE(c.typed);
        boxes.clear();
        interval()->setText(QString::fromLatin1(c.typed));
        in<QPushButton>(sensors->sensorForm(), "applybutton")->click();
        const SensorPollSettings& poll = ts->tables().sensorPoll;
        EXPECT_EQ(poll.LogIntervalMinutes, c.minutes);
        EXPECT_EQ(poll.LogIntervalSeconds, c.seconds);
        // The database holds the undivided seconds, while the memory holds the split: 61 is stored
        // as 61 but polled as 1 minute and 1 second.
        EXPECT_EQ(scalar(ts->MainDb(), QStringLiteral("SELECT SensorInterval FROM SensorInterval")).toInt(),
                  c.stored);
        EXPECT_EQ(ts->timers().SensorloggingTimer.isActive(), !c.off);
        // An empty box is taken as 0. That stops the logging timer and is met with a notice, not
        // an error.
        if (c.off) {
            EXPECT_EQ(interval()->text(), QStringLiteral("0"));
            ASSERT_EQ(boxes.shown().size(), 1);
            EXPECT_EQ(boxes.shown().first().text,
                      QStringLiteral("you have selected no interval, effectively turning logging off"));
            EXPECT_EQ(boxes.shown().first().icon, QMessageBox::Information);
        }
    }
    // Kept after the window has gone.
    sensors->sensorForm()->close();
    delete sensors->sensorForm();
    EXPECT_EQ(ts->tables().sensorPoll.LogIntervalSeconds, 0);
    ts->timers().stopAll();
}

TEST_F(SensorTest, AddingASensorWritesItsThreeRowsOnceAndRefusesBadBoxes) {
    sensors->showSensorForm();
    AddNewSensorForm* add = sensors->addNewSensorForm();
    add->show();
    QLineEdit* box = in<QLineEdit>(add, "Boxnumbertextbox");

    QStringList said;
    // None of these may reach the database, and the dialog has to stay open so that the entry can
    // be corrected. 7.5 is refused, not rounded.
    for (const char* bad : {"abc", "0", "", "300", "-4", "7.5"}) {
        SCOPED_TRACE(bad);
        boxes.clear();
        box->setText(QString::fromLatin1(bad));
        in<QPushButton>(add, "SaveButton")->click();
        ASSERT_EQ(boxes.shown().size(), 1);
        EXPECT_EQ(boxes.shown().first().icon, QMessageBox::Critical);
        EXPECT_EQ(count(QStringLiteral("Sensors")), 0);
        EXPECT_TRUE(add->isVisible());
        said << boxes.texts();
    }
    // Three of the six inputs share this message. The others also brought up one critical box
    // each, as checked in the loop.
    EXPECT_EQ(said.count(QStringLiteral("you need to enter a box number for the sensor")), 3);

    boxes.clear();
    box->setText(QStringLiteral("7"));
    emit box->returnPressed(); // Enter saves like Ok
    EXPECT_TRUE(boxes.shown().isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
    // The description was left empty and became "Box 7". The factor starts at 1 and logging is
    // switched on.
    EXPECT_EQ(count(QStringLiteral("Sensors"),
                    QStringLiteral("WHERE SensorBoxNum = 7 AND SensorDesc = 'Box 7' AND Calibration = 1 "
                                   "AND LogthisSensor = 1")),
              1);
    EXPECT_EQ(logRows(QStringLiteral("SELECT SensorBoxNum, SensorDesc, LogthisSensor FROM TBLSensors")),
              (QList<QVariantList>{{7, QStringLiteral("Box 7"), 1}}));
    // The first history row marks both description and calibration as changed, but leaves the
    // calibration itself NULL.
    EXPECT_EQ(
        logRows(QStringLiteral("SELECT SensorBoxNumber, Description, DescriptionChanged, CalibrationChanged, "
                               "Calibration IS NULL FROM TBLSensorChanged")),
        (QList<QVariantList>{{7, QStringLiteral("Box 7"), 1, 1, 1}}));
    // hasAddNewSensorForm is asked first because addNewSensorForm would create a new dialog just
    // to be looked at.
    EXPECT_FALSE(sensors->hasAddNewSensorForm() && sensors->addNewSensorForm()->isVisible());
    EXPECT_EQ(grid()->rowCount(), 1);
    // Every close reloads what is polled.
    EXPECT_EQ(ts->tables().SensorstoLogCount, 1);

    // The same box again: refused by the database, the sensor log untouched.
    boxes.clear();
    // The dialog is fetched again, as the earlier one closed after saving and its pointer may no
    // longer be good.
    add = sensors->addNewSensorForm();
    add->show();
    in<QLineEdit>(add, "Boxnumbertextbox")->setText(QStringLiteral("7"));
    in<QLineEdit>(add, "DescriptionTextBox")->setText(QStringLiteral("Hall"));
    in<QPushButton>(add, "SaveButton")->click();
    EXPECT_EQ(boxes.texts(),
              QStringList{QStringLiteral(
                  "This box number has already been entered in the Database, you can not add it again")});
    // The log is a database of its own. Counts that stay at 1 show that a refused insert in the
    // main database is not followed by rows in the log.
    EXPECT_EQ(logRows(QStringLiteral("SELECT COUNT(*) FROM TBLSensors")).value(0).value(0).toInt(), 1);
    EXPECT_EQ(logRows(QStringLiteral("SELECT COUNT(*) FROM TBLSensorChanged")).value(0).value(0).toInt(), 1);
    EXPECT_EQ(count(QStringLiteral("Sensors")), 1);
}

TEST_F(SensorTest, AFailedWriteShowsItsReasonWritesNothingAndKeepsTheDialog) {
    // Makes the insert fail with a known text, so the test can see that the database's own reason
    // reaches the user.
    execBound(ts->MainDb(), QStringLiteral("CREATE TRIGGER NoSensors BEFORE INSERT ON Sensors "
                                           "BEGIN SELECT RAISE(ABORT, 'the disk is full'); END"));
    AddNewSensorForm* add = sensors->addNewSensorForm();
    add->show();
    in<QLineEdit>(add, "Boxnumbertextbox")->setText(QStringLiteral("9"));
    in<QPushButton>(add, "SaveButton")->click();
    ASSERT_EQ(boxes.shown().size(), 1);
    EXPECT_TRUE(boxes.shown().first().text.contains(QStringLiteral("the disk is full")));
    // Still open, so what was typed is not lost and can be saved again later.
    EXPECT_TRUE(add->isVisible());
    EXPECT_TRUE(logRows(QStringLiteral("SELECT * FROM TBLSensors")).isEmpty());
    EXPECT_TRUE(logRows(QStringLiteral("SELECT * FROM TBLSensorChanged")).isEmpty());
}

TEST_F(SensorTest, ASignOnFillsTheBoxNumberOnlyWhileListening) {
    // The station has to be running here, because the packet must travel from the node through the
    // decoder to the dialog.
    ts->timers().start();
    AddNewSensorForm* add = sensors->addNewSensorForm();
    add->show();
    QLineEdit* box = in<QLineEdit>(add, "Boxnumbertextbox");
    QCheckBox* listen = in<QCheckBox>(add, "ListenCheck");
    EXPECT_FALSE(listen->isChecked());
    const QByteArray signOn = packet::make(0x5C, 0xA5, 0x2A, 0x00, 0x00, 0x00, 0x00);
    // The third byte, 2A, is box 42. The last byte is the checksum: 5C + A5 + 2A + D5 is 200 in
    // hex, whose low byte is 0.
    ASSERT_EQ(quint8(signOn.at(7)), 0xD5);

    node.send(signOn);
    // A box that stays empty gives nothing to wait for, so the packet simply gets 300 ms in which
    // it could have been shown.
    spinFor(300);
    EXPECT_EQ(box->text(), QString());

    listen->setChecked(true);
    node.send(signOn);
    ASSERT_TRUE(waitUntil([&] { return box->text() == QStringLiteral("42"); }));

    box->setText(QStringLiteral("5"));
    // The check mark is still set at this point. Hiding the dialog alone has to be enough to keep
    // the 5 from being replaced by 42.
    add->hide();
    node.send(signOn);
    spinFor(300);
    EXPECT_EQ(box->text(), QStringLiteral("5"));
}

TEST_F(SensorTest, CalibrationWorksInWholeTenThousandths) {
    // raw is the reading put into SensorLux, and factor the stored calibration. The actual value
    // shown is their product. Typing another actual value gives a new factor.
    struct Case {
        int raw;
        const char* factor;
        const char* luxShown;
        const char* actualShown;
        const char* typed; // nullptr: nothing typed
        const char* factorAfter;
    };
    // 500 times 1.2 shows 600.000, and typing 550 gives 550 / 500 = 1.100. 7 times 1.234 is 8.638.
    // A reading of 0 cannot be divided by, so the factor stays at the text "1.2" whatever is
    // typed.
    const Case cases[] = {
        {500, "1.2", "500", "600.000", "550", "1.100"},
        {7, "1.234", "7", "8.638", nullptr, "1.234"},
        {0, "1.2", "0", "0.000", "100", "1.2"},
        // A sensor that has not answered shows as in the list, and nothing is calibrated from it.
        {-1, "1.5", "???", "", "100", "1.5"},
    };
    // A new box for each case, so that no stored factor or reading carries over from the case
    // before.
    int box = 20;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.raw);
        addSensor(box, true, QString::fromLatin1(c.factor));
        SensorPropertiesForm* p = sensors->sensorPropertiesForm();
        p->setBox(QString::number(box));
        p->Form_Activate();
        // Stands in for the sensor's reply. The slot called next picks it up from the table, as it
        // would when the timer fires.
        ts->tables().SensorLux[box] = c.raw;
        p->checkluxtimer_Timer();
        EXPECT_EQ(in<QLabel>(p, "Luxlabel")->text(), QString::fromLatin1(c.luxShown));
        EXPECT_EQ(in<QLineEdit>(p, "ActualLuxTextbox")->text(), QString::fromLatin1(c.actualShown));
        if (c.typed)
            in<QLineEdit>(p, "ActualLuxTextbox")->setText(QString::fromLatin1(c.typed));
        EXPECT_EQ(in<QLabel>(p, "Calibrationlabel")->text(), QString::fromLatin1(c.factorAfter));
        ++box;
    }
}

TEST_F(SensorTest, RefreshAsksTheSensorAndShowsItsReplyAfterTheTimer) {
    ts->timers().start();
    // The poll stays off while the rest runs. Otherwise its own request could reach the node
    // first, and the check on the first chunk would fail.
    ts->timers().SensorloggingTimer.stop();
    addSensor(10, true, 1);
    SensorPropertiesForm* p = sensors->sensorPropertiesForm();
    p->setBox(QStringLiteral("10"));
    // The sensor answers every request with 500 lux.
    const QByteArray request = packet::make(0x5C, 0xA5, 0x0A, 0x09, 0x00, 0x00, 0xFF);
    // Box 10 is 0A. The checksum closes the sum: 5C + A5 + 0A + 09 + FF + ED is 300 in hex.
    ASSERT_EQ(quint8(request.at(7)), 0xED);
    // Limits the node to one reply, given to the first matching request. The reading is in its
    // last two data bytes: 01 F4 is 500.
    bool answered = false;
    node.setOnReceived([&](const QByteArray& chunk) {
        if (chunk.contains(request) && !answered) {
            answered = true;
            node.send(packet::make(0x5C, 0xA5, 0x0A, 0x0A, 0x00, 0x01, 0xF4));
        }
    });
    in<QPushButton>(p, "RefreshButton")->click();
    EXPECT_TRUE(p->checkluxtimer.isActive());
    // The timer stops once it has taken the reading over. The label is therefore read only after
    // the timer has gone quiet.
    ASSERT_TRUE(waitUntil([&] { return !p->checkluxtimer.isActive(); }, 3000));
    ASSERT_FALSE(node.chunks().isEmpty());
    EXPECT_EQ(node.chunks().first(), request);
    EXPECT_EQ(in<QLabel>(p, "Luxlabel")->text(), QStringLiteral("500"));
    ts->timers().stopAll();
}

TEST_F(SensorTest, EverySaveAddsAHistoryRowComparingTexts) {
    addSensor(5, true, 1, QStringLiteral("Hall"));
    // The first save changes both fields, and the second changes nothing but still has to add its
    // row.
    for (int save = 0; save < 2; ++save) {
        SensorPropertiesForm* p = sensors->sensorPropertiesForm();
        p->setBox(QStringLiteral("5"));
        p->Form_Activate();
        // A reading the first time only: it turns the factor "1" into "1.000".
        ts->tables().SensorLux[5] = save == 0 ? 500 : 0;
        p->checkluxtimer_Timer();
        if (save == 0)
            in<QLineEdit>(p, "DescriptionTextBox")->clear();
        in<QPushButton>(p, "SaveButton")->click();
        EXPECT_FALSE(sensors->hasSensorPropertiesForm() && sensors->sensorPropertiesForm()->isVisible());
        // Carries out the pending deletion of the closed form, so the next round starts with a new
        // one that loads the saved values.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // "1" became "1.000" after the reading: a change of text. The empty description became "Box 5".
    EXPECT_EQ(
        logRows(QStringLiteral("SELECT SensorBoxNumber, Description, Calibration, DescriptionChanged, "
                               "CalibrationChanged FROM TBLSensorChanged ORDER BY TBLSensorChanged_ID")),
        (QList<QVariantList>{{5, QStringLiteral("Box 5"), 1.0, 1, 1},
                             {5, QStringLiteral("Box 5"), 1.0, 0, 0}}));
    EXPECT_EQ(scalar(ts->MainDb(), QStringLiteral("SELECT SensorDesc FROM Sensors WHERE SensorBoxNum = 5"))
                  .toString(),
              QStringLiteral("Box 5"));

    // An unknown box: only the history row.
    SensorPropertiesForm* p = sensors->sensorPropertiesForm();
    // Box 99 has no row in Sensors. The save finds nothing to update there and must not add one,
    // which the count of 1 at the end confirms.
    p->setBox(QStringLiteral("99"));
    p->Form_Activate();
    in<QPushButton>(p, "SaveButton")->click();
    EXPECT_EQ(logRows(QStringLiteral("SELECT COUNT(*) FROM TBLSensorChanged WHERE SensorBoxNumber = 99"))
                  .value(0)
                  .value(0)
                  .toInt(),
              1);
    EXPECT_EQ(count(QStringLiteral("Sensors")), 1);
}

TEST_F(SensorTest, DeleteAsksAndOnNoKeepsTheSensor) {
    addSensor(5, true);
    // No has to come first: the same sensor must still be there when the question is answered with
    // Yes.
    for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
        boxes.setAnswer(answer);
        boxes.clear();
        SensorPropertiesForm* p = sensors->sensorPropertiesForm();
        p->setBox(QStringLiteral("5"));
        p->show();
        in<QPushButton>(p, "Deletebutton")->click();
        ASSERT_EQ(boxes.shown().size(), 1);
        EXPECT_EQ(boxes.shown().first().text, QStringLiteral("Are you sure you want to delete this sensor?"));
        EXPECT_EQ(boxes.shown().first().buttons, QMessageBox::Yes | QMessageBox::No);
        EXPECT_EQ(count(QStringLiteral("Sensors")), answer == QMessageBox::No ? 1 : 0);
        // The properties window closes after both answers, including the one that keeps the
        // sensor.
        EXPECT_FALSE(sensors->hasSensorPropertiesForm() && sensors->sensorPropertiesForm()->isVisible());
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // The deleted sensor was the only logged one, so the list of sensors to poll has to be empty
    // as well.
    EXPECT_EQ(ts->tables().SensorstoLogCount, 0);
    ts->timers().stopAll();
}

TEST_F(SensorTest, ThePollWritesItsResultsIntoTheList) {
    addSensor(3, true);
    addSensor(4, true);
    // Loads the list of boxes to poll from the two rows above. The timers are stopped again
    // afterwards, so that only the three direct calls below move the poll on.
    TableLoaders::GetSensorstoLog(ts.station());
    ts->timers().stopAll();
    sensors->showSensorForm();
    NetworkScans& scans = services->scans();
    scans.SensorloggingTimer_Timer(); // asks box 3
    // Must be set between the first and second call, because each call settles the box asked by
    // the one before it.
    ts->tables().SensorLux[3] = 250;  // its reply
    scans.SensorloggingTimer_Timer(); // settles box 3, asks box 4
    scans.SensorloggingTimer_Timer(); // box 4 never answered
    QTableWidget* g = grid();
    EXPECT_EQ(g->item(0, 3)->text(), QStringLiteral("250"));
    EXPECT_FALSE(g->item(0, 4)->text().isEmpty());
    // Box 4 was asked but its reading never came in, so it shows question marks and a red box
    // number. Box 3 shows its reading, a time and a green cell.
    EXPECT_EQ(g->item(1, 3)->text(), QStringLiteral("???"));
    EXPECT_EQ(g->item(1, 1)->background().color(), QColor(255, 0, 0));
    EXPECT_EQ(g->item(0, 5)->background().color(), QColor(0, 192, 0));
}

TEST_F(SensorTest, ADoubleClickOnASensorOpensItsProperties) {
    addSensor(12, true, 1.25, QStringLiteral("Lobby"));
    sensors->showSensorForm();
    // Sends the grid's signal directly, without mouse positions. Row 0 is the only sensor.
    emit grid()->cellDoubleClicked(0, 2);
    ASSERT_TRUE(sensors->hasSensorPropertiesForm());
    SensorPropertiesForm* p = sensors->sensorPropertiesForm();
    EXPECT_TRUE(p->isVisible());
    EXPECT_EQ(p->parentWidget(), sensors->sensorForm());
    EXPECT_EQ(in<QLabel>(p, "BoxnumberLabel")->text(), QStringLiteral("12"));
    p->Form_Activate();
    EXPECT_EQ(in<QLineEdit>(p, "DescriptionTextBox")->text(), QStringLiteral("Lobby"));
    // Without a reading the factor is shown as stored. It would take three decimals only after a
    // reading had been worked into it.
    EXPECT_EQ(in<QLabel>(p, "Calibrationlabel")->text(), QStringLiteral("1.25"));
    // The properties form polls its reading with this timer, which is stopped before the test
    // ends.
    p->checkluxtimer.stop();
}
