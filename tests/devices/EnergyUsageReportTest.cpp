/*
 * Checks the energy usage report from its dates to the rows it writes, once on hand-written log
 * entries and once through the running station. The first fixture puts entries into the monitor
 * log, sets the two calendars, presses the button and reads the result file back through a
 * connection of its own. The second lets a simulated node answer level requests, so that the log
 * fills by itself before the same button is pressed. In both, lamps and their types must be in the
 * main database before the report runs, since the watts come from them. Message boxes are recorded
 * and compared with the exact expected text.
 */
#include "LampRows.h"
#include "app/ConfigWiring.h"
#include "app/DevicesWiring.h"
#include "config/ConfigForm.h"
#include "config/Configuration.h"
#include "controls/Lumaroth.h"
#include "core/Packet.h"
#include "devices/Devices.h"
#include "devices/EnergyUsageForm.h"
#include "devices/Lamps.h"
#include "devices/LampsOnChannelsForm.h"
#include "support/MessageRecorder.h"
#include "support/NodeStationFixture.h"
#include "support/SqlExec.h"
#include "support/TempStation.h"
#include "support/WaitUntil.h"

#include <QApplication>
#include <QCalendarWidget>
#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QFocusEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSqlQuery>
#include <QTimer>
#include <QWindow>
#include <gtest/gtest.h>

#include <optional>

namespace {

const QString kEndBeforeStart =
    QStringLiteral("The End Date is before the Start Date. No report has been made.");

// The message names the file and the folder it lies in.
QString completion(int records, const QString& path) {
    // The texts are compared whole, so the two \r characters and the spacing count. The number is
    // that of the rows copied into the table, and 0 is a valid result.
    return QStringLiteral("Report Complete.  The table 'EnergyUsage' has been created in the database "
                          "'energyusage.db' in the folder %1\r\rThe date range and available data has "
                          "produced %2 records")
        .arg(QFileInfo(path).absolutePath())
        .arg(records);
}

// A connection of the test's own to one of the station's side files.
class SideFile {
public:
    // Qt replaces a connection when its name is added again, so each object takes a fresh number:
    // side-1, side-2 and so on. Two of them can then be open at once.
    explicit SideFile(const QString& path) : m_name(QStringLiteral("side-%1").arg(++s_count)) {
        QSqlDatabase db = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), m_name);
        db.setDatabaseName(path);
        db.open();
    }
    // The handle used for closing is a temporary that is gone before removeDatabase runs, as Qt
    // wants no handle left in use. For the same reason a query on this connection must be
    // destroyed first, so declare it after the SideFile.
    ~SideFile() {
        QSqlDatabase::database(m_name, false).close();
        QSqlDatabase::removeDatabase(m_name);
    }
    // The false keeps Qt from trying to open the connection again; the constructor has done that.
    QSqlDatabase db() const { return QSqlDatabase::database(m_name, false); }

private:
    static inline int s_count = 0;
    QString m_name;
};

using Rows = QList<QStringList>;

// Counts the times a widget is shown.
// Counts the shows of a label and notes how it was drawn while shown: the
// size it had and whether its text fitted.
class ShowCounter : public QObject {
public:
    int shows = 0;
    int paintsWhole = 0;
    // Sees each event before the label does. Returning false passes it on, so the label still
    // shows and paints as usual.
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Show)
            ++shows;
        if (event->type() == QEvent::Paint) {
            // The cast is unchecked, so this filter may only be installed on a QLabel.
            auto* label = static_cast<QLabel*>(watched);
            // The room the text needs in the label's own font. A paint counts as whole only if the
            // label is at least that wide and that high, so a label drawn before it got its size
            // is not counted.
            const QSize need = label->fontMetrics().size(0, label->text());
            if (label->isVisible() && label->width() >= need.width() && label->height() >= need.height())
                ++paintsWhole;
        }
        return false;
    }
};

// One row of the EnergyUsage table. rows() fills it by position, so the fields must keep the order
// of the columns in its SELECT.
struct ReportRow {
    qint64 id;
    QString stamp;
    int area;
    QString areaName;
    int channel;
    QString channelName;
    int level;
    std::optional<double> power; // empty for a null
};

} // namespace

// The report window on a station whose monitor log holds the entries each
// test writes, with lamps, lamp types and names in the main database.
class EnergyUsageReportTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ts.prepareDatabases());
        // Today is held at 2 May 2026, which the window's calendars open on. The dates in the
        // tests are chosen around it.
        ts->clock().setFixed(QDateTime(QDate(2026, 5, 2), QTime(10, 0)));
        owner = std::make_unique<Lamps>(ts.station());
    }
    void TearDown() override { owner.reset(); }

    QSqlDatabase db() { return ts->MainDb(); }
    // No test opens the window beforehand, so the accessor has to supply it. report() calls this
    // several times and relies on getting the same window, or the chosen dates would be lost
    // before the click.
    EnergyUsageForm* form() { return owner->energyUsageForm(); }
    QCalendarWidget* calendar(const char* name) {
        return form()->findChild<QCalendarWidget*>(QString::fromLatin1(name));
    }

    qint64 lampType(const QString& description, double watts) {
        return lamprows::lampType(db(), description, watts);
    }
    void lamps(int area, int channel, int number, qint64 type) {
        lamprows::lamps(db(), area, channel, number, type);
    }
    void nameArea(int area, const QString& name) {
        insertBound(db(), QStringLiteral("INSERT INTO AreaNames (Area, AreaName) VALUES (?, ?)"),
                    {area, name});
    }
    void nameChannel(int area, int channel, const QString& name) {
        insertBound(db(),
                    QStringLiteral("INSERT INTO AreaChannels (Area, Channel, Channelname) VALUES (?, ?, ?)"),
                    {area, channel, name});
    }
    // An entry of the monitor log; a null QVariant is a field the entry does not carry.
    void logEntry(qint64 id, const QString& stamp, const QVariant& area, const QVariant& channel,
                  const QVariant& level) {
        // The connection lives only for this call, so the log is closed again before a report
        // reads it or a test removes the file.
        SideFile log(ts->folder().monitorLogPath());
        insertBound(
            log.db(),
            QStringLiteral("INSERT INTO EventLog (ID, Origin, TimeDateStamp, Area, Channel, ChannelLevel) "
                           "VALUES (?, 'Comms', ?, ?, ?, ?)"),
            {id, stamp, area, channel, level});
    }

    // Chooses the dates and presses the button, as the operator does.
    void report(const QDate& start, const QDate& end) {
        // click() runs the button's handler before it returns, and the tests read messages and
        // rows straight afterwards. The report must therefore be finished by then.
        calendar("StartDateMonthView")->setSelectedDate(start);
        calendar("EndDateMonthView")->setSelectedDate(end);
        form()->findChild<QPushButton*>(QStringLiteral("CreateEnergyUsageButton"))->click();
    }
    QList<ReportRow> rows() {
        QList<ReportRow> out;
        SideFile file(ts->folder().energyUsagePath());
        QSqlQuery q(file.db());
        // EXPECT, because ASSERT cannot be used in a function that returns a value. If the query
        // fails, the loop adds nothing and the caller sees an empty list.
        EXPECT_TRUE(
            q.exec(QStringLiteral("SELECT ID, DateTimeStamp, Area, AreaName, Channel, ChannelName, Level, "
                                  "PowerUsage FROM EnergyUsage ORDER BY ID")));
        while (q.next()) {
            out.append({q.value(0).toLongLong(), q.value(1).toString(), q.value(2).toInt(),
                        q.value(3).toString(), q.value(4).toInt(), q.value(5).toString(), q.value(6).toInt(),
                        q.value(7).isNull() ? std::nullopt : std::optional<double>(q.value(7).toDouble())});
        }
        return out;
    }
    QList<qint64> ids() {
        QList<qint64> out;
        for (const ReportRow& r : rows())
            out << r.id;
        return out;
    }

    TempStation ts;
    MessageRecorder messages;
    std::unique_ptr<Lamps> owner;
};

TEST_F(EnergyUsageReportTest, EachLoggedLevelGetsThePowerAndNamesOfItsChannel) {
    const qint64 downlight = lampType(QStringLiteral("Downlight"), 50);
    const qint64 flood = lampType(QStringLiteral("Flood"), 100);
    const qint64 strip = lampType(QStringLiteral("Strip"), 40);
    const qint64 gone = lampType(QStringLiteral("Gone"), 75);
    // Channel 3 of area 5 carries 10 x 50 W + 2 x 100 W = 700 W at full level.
    lamps(5, 3, 10, downlight);
    lamps(5, 3, 2, flood);
    lamps(6, 1, 3, gone);
    lamps(6, 1, 2, strip);
    lamps(6, 2, 4, gone);
    // Deleted only after lamps were placed with it, which leaves lamp rows pointing at a type that
    // no longer exists. On channel 1 of area 6 just the 2 x 40 W strips remain, so 80 W at full
    // and 40 W at level 50.
    execBound(db(), QStringLiteral("DELETE FROM LampFittings WHERE LampFitting_ID = ?"), {gone});
    // The apostrophes would end a quoted SQL string early, so these names show that the report
    // carries such text through unharmed.
    nameArea(5, QStringLiteral("O'Brien's Hall"));
    nameChannel(5, 3, QStringLiteral("Kid's corner"));
    nameArea(6, QStringLiteral("Stage"));
    nameArea(7, QStringLiteral("Foyer"));

    struct Case {
        int area, channel, level;
        double power;
        const char* areaName;
        const char* channelName;
    };
    // Names are expected only where the channel has lamp rows: area 5 is named, yet its channel 4
    // expects an empty area name. Lamp rows of a deleted type still count for this, as channel 2
    // of area 6 shows.
    const Case cases[] = {
        {5, 3, 50, 350, "O'Brien's Hall", "Kid's corner"}, // 10 x 50 W + 2 x 100 W at half
        {5, 3, 0, 0, "O'Brien's Hall", "Kid's corner"},
        {5, 3, 100, 700, "O'Brien's Hall", "Kid's corner"},
        {5, 4, 80, 0, "", ""},       // no lamps, right after a lamp channel's row
        {6, 1, 50, 40, "Stage", ""}, // the lamps of a deleted type draw nothing
        {6, 2, 100, 0, "Stage", ""}, // only lamps of a deleted type: 0, not empty
        {7, 1, 25, 0, "", ""},       // a named area without lamps
    };
    // IDs run from 100 and the minutes from 00, so case 3 is entry 103 at 08:03:00. Rows come back
    // ordered by ID, which lets got[i] be matched with cases[i].
    for (int i = 0; i < int(std::size(cases)); ++i)
        logEntry(100 + i, QStringLiteral("2026-05-02 08:%1:00").arg(i, 2, 10, QLatin1Char('0')),
                 cases[i].area, cases[i].channel, cases[i].level);

    report(QDate(2026, 5, 2), QDate(2026, 5, 2));
    ASSERT_EQ(messages.texts(), QStringList{completion(7, ts->folder().energyUsagePath())});
    EXPECT_EQ(messages.shown().first().icon, QMessageBox::Information);
    const QList<ReportRow> got = rows();
    // Must be an ASSERT: the loop below indexes cases by the size of got, and a surplus row would
    // read past the array.
    ASSERT_EQ(got.size(), int(std::size(cases)));
    for (int i = 0; i < got.size(); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].id, 100 + i);
        EXPECT_EQ(got[i].stamp, QStringLiteral("2026-05-02 08:%1:00").arg(i, 2, 10, QLatin1Char('0')));
        EXPECT_EQ(got[i].area, c.area);
        EXPECT_EQ(got[i].channel, c.channel);
        EXPECT_EQ(got[i].level, c.level);
        // Checked before the value is dereferenced. It also states the rule that a channel without
        // usable lamps gets 0 and not a null.
        ASSERT_TRUE(got[i].power.has_value());
        EXPECT_DOUBLE_EQ(*got[i].power, c.power);
        EXPECT_EQ(got[i].areaName, QString::fromUtf8(c.areaName));
        EXPECT_EQ(got[i].channelName, QString::fromUtf8(c.channelName));
    }
}

// The stamps lie on either side of midnight. For 1 to 3 May, entry 5 at 23:59:59 on the last day
// is in, while entry 6, one second later, is out; entry 2 at 00:00:00 on the first day is in and
// entry 1, a second earlier, is out.
TEST_F(EnergyUsageReportTest, TheRangeHoldsBothItsDaysWhole) {
    const QString stamps[] = {
        QStringLiteral("2026-04-30 23:59:59"), QStringLiteral("2026-05-01 00:00:00"),
        QStringLiteral("2026-05-02 12:00:00"), QStringLiteral("2026-05-03 00:00:00"),
        QStringLiteral("2026-05-03 23:59:59"), QStringLiteral("2026-05-04 00:00:00"),
    };
    for (int i = 0; i < int(std::size(stamps)); ++i)
        logEntry(i + 1, stamps[i], 5, 3, 50);
    struct Case {
        QDate start, end;
        QList<qint64> ids;
    };
    // The last range lies before every entry. It still ends in the completion message, with 0
    // records, and leaves an empty table in place of the six rows of the case before it.
    const Case cases[] = {
        {QDate(2026, 5, 1), QDate(2026, 5, 3), {2, 3, 4, 5}},
        {QDate(2026, 5, 3), QDate(2026, 5, 3), {4, 5}},
        {QDate(2026, 5, 2), QDate(2026, 5, 2), {3}},
        {QDate(2026, 4, 30), QDate(2026, 5, 4), {1, 2, 3, 4, 5, 6}},
        {QDate(2026, 4, 29), QDate(2026, 4, 29), {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.start.toString(Qt::ISODate).toStdString() + " to " +
                     c.end.toString(Qt::ISODate).toStdString());
        messages.clear();
        report(c.start, c.end);
        EXPECT_EQ(messages.texts(),
                  QStringList{completion(int(c.ids.size()), ts->folder().energyUsagePath())});
        EXPECT_EQ(ids(), c.ids);
    }
}

TEST_F(EnergyUsageReportTest, EntriesWithoutAreaChannelOrLevelAreNeverCopied) {
    // A default QVariant is bound as SQL NULL. Each of the first three entries lacks one of the
    // three fields; the fourth has level 0, which is a value and must be copied.
    const QVariant none;
    logEntry(1, QStringLiteral("2026-05-02 09:00:00"), none, 3, 50);
    logEntry(2, QStringLiteral("2026-05-02 09:00:01"), 5, none, 50);
    logEntry(3, QStringLiteral("2026-05-02 09:00:02"), 5, 3, none);
    logEntry(4, QStringLiteral("2026-05-02 09:00:03"), 5, 3, 0);
    report(QDate(2026, 5, 2), QDate(2026, 5, 2));
    EXPECT_EQ(messages.texts(), QStringList{completion(1, ts->folder().energyUsagePath())});
    EXPECT_EQ(ids(), QList<qint64>{4});
}

TEST_F(EnergyUsageReportTest, EachRunReplacesTheTableAndAnEndBeforeTheStartChangesNothing) {
    logEntry(1, QStringLiteral("2026-05-01 09:00:00"), 5, 3, 50);
    logEntry(2, QStringLiteral("2026-05-02 09:00:00"), 5, 3, 60);
    logEntry(3, QStringLiteral("2026-05-03 09:00:00"), 5, 3, 70);
    report(QDate(2026, 5, 1), QDate(2026, 5, 3));
    ASSERT_EQ(ids(), (QList<qint64>{1, 2, 3}));
    report(QDate(2026, 5, 2), QDate(2026, 5, 2));
    // Entries 1 and 3 from the wider run are gone, so a run replaces the table and does not add to
    // it.
    EXPECT_EQ(ids(), QList<qint64>{2});

    messages.clear();
    // The refusal has to come before the old table is touched: entry 2 from the last good run must
    // still be there, and the progress label must not be left showing.
    report(QDate(2026, 5, 3), QDate(2026, 5, 1));
    ASSERT_EQ(messages.texts(), QStringList{kEndBeforeStart});
    EXPECT_EQ(messages.shown().first().icon, QMessageBox::Warning);
    EXPECT_EQ(ids(), QList<qint64>{2});
    EXPECT_FALSE(form()->findChild<QLabel*>(QStringLiteral("progresslabel"))->isVisible());
}

TEST_F(EnergyUsageReportTest, TheWindowOpensOnTodayAndMakesItsFileWhenMissingOrForeign) {
    form()->show();
    EXPECT_EQ(form()->windowTitle(), QStringLiteral("Produce Energy Usage Reports"));
    EXPECT_EQ(calendar("StartDateMonthView")->selectedDate(), QDate(2026, 5, 2));
    EXPECT_EQ(calendar("EndDateMonthView")->selectedDate(), QDate(2026, 5, 2));
    EXPECT_EQ(form()->findChild<QPushButton*>(QStringLiteral("CreateEnergyUsageButton"))->text(),
              QStringLiteral("Create energyusage.db"));
    auto* progress = form()->findChild<QLabel*>(QStringLiteral("progresslabel"));
    EXPECT_FALSE(progress->isVisible());

    ShowCounter progressShown;
    progress->installEventFilter(&progressShown);
    // A window that is not yet exposed gets no paint events, so without this wait the label could
    // be shown and hidden without a single counted paint.
    ASSERT_TRUE(waitUntil([&] { return form()->windowHandle() && form()->windowHandle()->isExposed(); }));

    logEntry(1, QStringLiteral("2026-05-02 09:00:00"), 5, 3, 50);
    const QString path = ts->folder().energyUsagePath();
    // Opening the window must not make the file; the report does that. Do not read the rows before
    // this point, as opening an SQLite connection may itself create the file.
    ASSERT_FALSE(QFile::exists(path));
    report(QDate(2026, 5, 2), QDate(2026, 5, 2));
    EXPECT_EQ(ids(), QList<qint64>{1});
    // Shown and drawn whole while the report ran, gone again before its message.
    EXPECT_EQ(progressShown.shows, 1);
    // How often a label repaints is up to the platform, so one whole paint is the least that is
    // asked for.
    EXPECT_GE(progressShown.paintsWhole, 1);
    EXPECT_FALSE(progress->isVisible());

    // An empty file in its place, as a copy gone wrong leaves it.
    ASSERT_TRUE(QFile::remove(path));
    // SQLite accepts a file of zero bytes as a database without tables, so its mere existence does
    // not mean that it can take the report's rows.
    QFile empty(path);
    ASSERT_TRUE(empty.open(QIODevice::WriteOnly));
    empty.close();
    messages.clear();
    report(QDate(2026, 5, 2), QDate(2026, 5, 2));
    EXPECT_EQ(messages.texts(), QStringList{completion(1, ts->folder().energyUsagePath())});
    EXPECT_EQ(ids(), QList<qint64>{1});
}

TEST_F(EnergyUsageReportTest, AMissingMonitorLogIsReportedAndNotMadeUp) {
    logEntry(1, QStringLiteral("2026-05-02 09:00:00"), 5, 3, 50);
    report(QDate(2026, 5, 2), QDate(2026, 5, 2));
    // A good run first, so that there is a table whose survival can be checked after the failing
    // one.
    ASSERT_EQ(ids(), QList<qint64>{1});
    const QString log = ts->folder().monitorLogPath();
    ASSERT_TRUE(QFile::remove(log));
    messages.clear();
    report(QDate(2026, 5, 2), QDate(2026, 5, 2));
    ASSERT_EQ(messages.shown().size(), 1);
    EXPECT_TRUE(
        messages.texts().first().startsWith(QStringLiteral("The energy usage report could not be made")))
        << messages.texts().first().toStdString();
    EXPECT_EQ(messages.shown().first().icon, QMessageBox::Critical);
    // SQLite by default creates a database that is missing, which would pass off a lost log as an
    // empty one. The report has to fail without leaving a new file.
    EXPECT_FALSE(QFile::exists(log));
    EXPECT_EQ(ids(), QList<qint64>{1});
}

// The whole chain on a station whose PC node is a pseudo-terminal: lamps are
// placed through the window the configuration opens, a preset change of the
// area makes the station ask its lamp channels for their levels, the node's
// replies are decoded into the monitor log, and the report of the day turns
// them into watts.
class EnergyChainTest : public NodeStationTest {
protected:
    void SetUp() override {
        NodeStationTest::SetUp();
        if (HasFatalFailure())
            return;
        ts->clock().setFixed(QDateTime(QDate(2026, 5, 2), QTime(10, 0)));
        // The test later presses PWDokButton without typing a password, so the stored ones are
        // removed before the configuration is wired.
        execBound(ts->MainDb(), QStringLiteral("DELETE FROM Password"));
        window = std::make_unique<Lumaroth>(ts.station(), *services);
        devices = wireDevices(ts.station(), *services, nullptr, *window);
        configuration = wireConfiguration(ts.station(), services->decoder().ddeStatusItems(), *window);
        wireLampsOnChannelsButton(*configuration, devices->lamps(), window.get());
        // The node answers every level request of area 5: channel 3 at half, channel 4 full on.
        node.setOnReceived([this](const QByteArray& chunk) {
            // A chunk from the pseudo-terminal can hold part of a message or several at once.
            // Bytes are collected in pending and taken off eight at a time; a remainder waits for
            // the next chunk.
            pending += chunk;
            while (pending.size() >= 8) {
                const QByteArray m = pending.left(8);
                pending.remove(0, 8);
                // Byte 1 is the area and byte 2 the channel counted from zero, so 2 means channel
                // 3. That one is answered with level 0x80, other channels with 0x01. Messages that
                // do not match are dropped unanswered.
                if (quint8(m[0]) == 0x1C && quint8(m[1]) == 5 && quint8(m[3]) == 0x61) {
                    const quint8 channelByte = quint8(m[2]);
                    // The channel answers a moment after the node's echo, as on a real network.
                    QTimer::singleShot(30, &node, [this, channelByte] {
                        node.send(packet::make(0x1C, 5, channelByte, 0x60, channelByte == 2 ? 0x80 : 0x01, 0,
                                               0xFF));
                    });
                }
            }
        });
    }
    void TearDown() override {
        // The configuration's button is wired to the lamps inside devices, and both were wired to
        // the window, so they are taken down in that order.
        configuration.reset();
        devices.reset();
        window.reset();
        NodeStationTest::TearDown();
    }

    void placeLamps(LampsOnChannelsForm* form, int channel, const QString& name, const QString& qty,
                    const QString& type) {
        // The combo indexes count from zero: 4 is area 5, and channel 3 is index 2. Area and
        // channel are chosen before the name and quantity, which belong to that choice.
        form->findChild<QComboBox*>(QStringLiteral("AreaCombo"))->setCurrentIndex(4);
        form->findChild<QComboBox*>(QStringLiteral("ChannelCombo"))->setCurrentIndex(channel - 1);
        auto* nameBox = form->findChild<QLineEdit*>(QStringLiteral("ChannelNameTextBox"));
        nameBox->setText(name);
        // setText does not move the focus, so the event an operator causes by tabbing out of the
        // box is sent by hand.
        QFocusEvent out(QEvent::FocusOut, Qt::TabFocusReason);
        QApplication::sendEvent(nameBox, &out);
        form->findChild<QLineEdit*>(QStringLiteral("QtyTextBox"))->setText(qty);
        auto* types = form->findChild<QComboBox*>(QStringLiteral("LampTypeCombo"));
        // findText gives -1 for an unknown name, which clears the selection, so the type must be
        // in the database before the form lists it.
        types->setCurrentIndex(types->findText(type));
        form->findChild<QPushButton*>(QStringLiteral("enterbutton"))->click();
    }

    std::unique_ptr<Lumaroth> window;
    std::unique_ptr<Devices> devices;
    std::unique_ptr<Configuration> configuration;
    QByteArray pending;
};

TEST_F(EnergyChainTest, LevelsTheNodeReportsBecomeWattsOfTheLampsPlacedThroughTheWindows) {
    insertBound(
        ts->MainDb(),
        QStringLiteral("INSERT INTO LampFittings (LampDescription, RatedWattage) VALUES ('Downlight', 50), "
                       "('Flood', 100)"));
    // Energy reporting and monitor logging on, then the lamps' window, all from the configuration.
    ConfigForm* config = configuration->configForm();
    config->PWDokButton_Click();
    for (const char* name : {"ActivateEnergyUsageCheck", "EnableMonitorLogCheck"})
        config->findChild<QCheckBox*>(QString::fromLatin1(name))->setChecked(true);
    // Both switches must have reached the station's configuration before the node reports any
    // level.
    ASSERT_EQ(ts->config().ActivateEnergyUsage, 1);
    ASSERT_EQ(ts->config().EnableMonitorLog, 1);
    config->findChild<QPushButton*>(QStringLiteral("LampsonChannelsButton"))->click();
    LampsOnChannelsForm* lamps = devices->lamps().lampsOnChannelsForm();
    ASSERT_TRUE(lamps->isVisible());
    placeLamps(lamps, 3, QStringLiteral("Stage wash"), QStringLiteral("10"), QStringLiteral("Downlight"));
    placeLamps(lamps, 3, QStringLiteral("Stage wash"), QStringLiteral("2"), QStringLiteral("Flood"));
    placeLamps(lamps, 4, QStringLiteral("Back wall"), QStringLiteral("1"), QStringLiteral("Flood"));
    ASSERT_TRUE(boxes.shown().isEmpty()) << boxes.texts().join('|').toStdString();

    // Area 5 goes to preset 12.
    node.send(packet::make(0x1C, 5, 0x32, 0x03, 0, 1, 0xFF));
    SharedTables& t = ts->tables();
    // Waits for both channels, since the replies come separately and late. Here 0x80 stands for
    // half and 0x01 for full.
    ASSERT_TRUE(waitUntil([&] { return t.ChannelLevel(5, 3) == 0x80 && t.ChannelLevel(5, 4) == 0x01; }));

    window->EneryUsage_Click();
    EnergyUsageForm* report = devices->lamps().energyUsageForm();
    ASSERT_TRUE(report->isVisible());
    // No dates are chosen: the calendars open on the fixed day, which is the day the report is
    // wanted for.
    report->findChild<QPushButton*>(QStringLiteral("CreateEnergyUsageButton"))->click();

    SideFile file(ts->folder().energyUsagePath());
    QSqlQuery q(file.db());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM EnergyUsage")) && q.next());
    // The count is read from the table and not fixed, as channels other than the two with lamps
    // may have been logged too. The next query picks out channels 3 and 4 for the same reason.
    const int records = q.value(0).toInt();
    ASSERT_EQ(boxes.texts().size(), 1) << boxes.texts().join('|').toStdString();
    EXPECT_EQ(boxes.texts().first(), completion(records, ts->folder().energyUsagePath()));
    ASSERT_TRUE(
        q.exec(QStringLiteral("SELECT Area, Channel, ChannelName, Level, PowerUsage FROM EnergyUsage WHERE "
                              "Channel IN (3, 4) ORDER BY Channel")));
    Rows got;
    while (q.next())
        got.append({q.value(0).toString(), q.value(1).toString(), q.value(2).toString(),
                    q.value(3).toString(), q.value(4).toString()});
    // Channel 3 has 700 W of lamps at level 50, so 350 W; channel 4 has one flood of 100 W at
    // level 100.
    EXPECT_EQ(got, (Rows{{"5", "3", "Stage wash", "50", "350"}, {"5", "4", "Back wall", "100", "100"}}));
}
