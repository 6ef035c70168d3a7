/*
 * Puts the message monitor through its paces at three levels: the in-memory list with its table
 * model, the EventLog table in SQLite, and the window with its grid. Entries are built by one
 * helper, go in through Monitor::add, and are read back from the entry list, the model, a separate
 * database connection or the grid. The database tests share a fixture that owns a temporary
 * station, and they restart that station to see what survives. Log rows reach the file after the
 * event loop has turned or the station has shut down, so a reader has to let one of these happen
 * before it counts them.
 */
#include "core/Monitor.h"
#include "core/Database.h"
#include "core/Station.h"
#include "core/ui/CoreWindows.h"
#include "support/ShownText.h"
#include "support/TempStation.h"
#include "support/WaitUntil.h"

#include <QCoreApplication>
#include <QLoggingCategory>
#include <QProgressBar>
#include <QSqlQuery>
#include <gtest/gtest.h>

namespace {

// The braces fill MonitorEntry by position. All the values are strings, so two swapped fields
// would still compile and show up as wrong contents. The defaults leave area, preset, channel and
// level empty, and the logging test expects such fields to be stored as NULL. "M" is the macro
// text that the hover test looks for.
MonitorEntry entry(const QString& origin, const QString& comments, const QString& area = {},
                   const QString& preset = {}, const QString& channel = {}, const QString& level = {},
                   const QString& stamp = QStringLiteral("2024-03-05 14:02:03")) {
    return {origin,
            QStringLiteral("1C 05 00 00 00 00 FF E0"),
            QStringLiteral("M"),
            stamp,
            comments,
            area,
            preset,
            channel,
            level};
}

// Each test gets a station of its own with prepared databases, so log rows from one test cannot
// reach another. The fixture names area 5, its preset 2 and its channel 3, and the numbers in the
// tests are chosen to match.
class MonitorTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure here makes GoogleTest skip the test body, so no test runs on a station
        // without its databases.
        ASSERT_TRUE(ts.prepareDatabases());
        ts->tables().AreaNamesArray[5] = QStringLiteral("Foyer");
        ts->tables().PresetNamesArray(5, 2) = QStringLiteral("Bright");
        ts->tables().ChannelNamesArray(5, 3) = QStringLiteral("Downlights");
    }

    // Rows of EventLog through a connection of the test's own, once the
    // turn of the event loop that logged them has ended.
    QList<QVariantList> logRows() {
        QCoreApplication::processEvents();
        QList<QVariantList> rows;
        const QString name = db::uniqueConnectionName(QStringLiteral("test"));
        {
            // The connection and the query live in a block of their own because
            // QSqlDatabase::removeDatabase needs every handle to the connection gone first;
            // otherwise Qt warns that it is still in use.
            QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            d.setDatabaseName(ts->folder().monitorLogPath());
            EXPECT_TRUE(d.open());
            QSqlQuery q(d);
            EXPECT_TRUE(q.exec(QStringLiteral(
                "SELECT Origin, TimeDateStamp, Comments, Area, Preset, AreaName, PresetName, Channel, "
                "ChannelName, ChannelLevel FROM EventLog ORDER BY ID")));
            while (q.next()) {
                QVariantList r;
                // The tests address columns by their place in the SELECT: 1 is the stamp, 2 the
                // comments, 3 and 4 area and preset, 5 and 6 their names, 7 the channel, 8 its
                // name, 9 its level. A change to the column list must keep this order and the
                // count of ten.
                for (int i = 0; i < 10; ++i)
                    r << q.value(i);
                rows << r;
            }
        }
        QSqlDatabase::removeDatabase(name);
        return rows;
    }

    TempStation ts;
};

// Feeds one entry per case to a fresh monitor and reads back what was kept. The cases pin the
// limits: preset 96 and channel 255 stay, while 0, 97, 256 and a text that is no number are
// blanked.
TEST(MonitorCleaning, NumbersThatNameNothingAreLeftOut) {
    struct Case {
        QString area, preset, channel, level;
        QString wantArea, wantPreset, wantChannel, wantLevel;
    };
    // Clearing runs in a chain. With area 5, channel 256 and level 50, the channel is out of
    // range, its level goes with it, and the area then stands alone and goes too. With preset "x"
    // and channel 3, the area stays because the channel still needs it. The last case shows that a
    // preset or channel may stand without an area.
    const Case cases[] = {
        {"5", "2", "", "", "5", "2", "", ""},
        {"5", "0", "", "", "", "", "", ""},  // only an area left: the area goes too
        {"5", "97", "", "", "", "", "", ""}, // preset beyond 96
        {"5", "x", "3", "50", "5", "", "3", "50"},
        {"5", "", "256", "50", "", "", "", ""}, // channel beyond 255, and its level
        {"5", "", "0", "50", "", "", "", ""},
        {"", "96", "255", "", "", "96", "255", ""},
    };
    for (const Case& c : cases) {
        Monitor m;
        m.add(entry(QStringLiteral("System"), QStringLiteral("x"), c.area, c.preset, c.channel, c.level));
        const MonitorEntry e = m.entries().last();
        EXPECT_EQ(e.Area, c.wantArea) << c.area.toStdString() << "/" << c.preset.toStdString();
        EXPECT_EQ(e.Preset, c.wantPreset) << c.preset.toStdString();
        EXPECT_EQ(e.Channel, c.wantChannel) << c.channel.toStdString();
        EXPECT_EQ(e.ChannelLevel, c.wantLevel) << c.channel.toStdString();
    }
}

// Adds 20000 entries to a list that holds 9999 and checks which ones remain, their numbers, their
// order and their colours.
TEST(MonitorRing, KeepsTheNewest9999UnderAFloodWithColoursAndOrder) {
    // Filter rules apply to the whole process, so they are set back after the flood, before later
    // tests run.
    QLoggingCategory::setFilterRules(QStringLiteral("lumaroth.monitor.info=false"));
    Monitor m;
    const QString origins[] = {QStringLiteral("System"), QStringLiteral("Warning **"),
                               QStringLiteral("Event"), QStringLiteral("Direct Control"),
                               QStringLiteral("something")};
    for (int i = 1; i <= 20000; ++i)
        m.add(entry(origins[i % 5], QString::number(i)));
    QLoggingCategory::setFilterRules(QString());

    const MonitorModel& model = m.model();
    ASSERT_EQ(model.rowCount(), 9999);
    // Numbers go on counting when old rows drop out: 20000 - 9999 = 10001 entries are gone, so the
    // first one left is number 10002.
    EXPECT_EQ(model.at(0).number, 10002);
    EXPECT_EQ(model.at(9998).number, 20000);
    EXPECT_EQ(m.entries().first().Comments, QStringLiteral("10002"));
    // ASSERT stops at the first gap; EXPECT could print thousands of failures for a single shifted
    // row.
    for (int row = 0; row < 9999; ++row)
        ASSERT_EQ(model.at(row).number, 10002 + row);

    struct Colour {
        QString origin;
        QColor background;
        QColor text;
    };
    const Colour colours[] = {
        {QStringLiteral("System"), QColor(0, 0, 255), QColor(Qt::white)},
        {QStringLiteral("Warning **"), QColor(255, 255, 0), QColor()},
        {QStringLiteral("Event"), QColor(0, 255, 255), QColor(Qt::black)},
        {QStringLiteral("Direct Control"), QColor(1, 0, 0), QColor(Qt::white)},
        {QStringLiteral("something"), QColor(255, 255, 192), QColor(Qt::black)},
    };
    for (int row = 0; row < 5; ++row) {
        const QModelIndex i = model.index(row, MonitorModel::Command);
        // An entry's number equals the loop counter that made it, so the remainder by 5 gives back
        // its origin. Row 0 has number 10002, remainder 2, which is "Event"; five rows in
        // succession cover each origin once.
        const QString origin = origins[model.at(row).number % 5];
        for (const Colour& k : colours) {
            if (k.origin != origin)
                continue;
            EXPECT_EQ(model.data(i, Qt::BackgroundRole).value<QColor>(), k.background)
                << origin.toStdString();
            // An invalid variant converts to an invalid QColor, which equals QColor(). That is how
            // the "Warning **" row, with no text colour of its own, passes.
            EXPECT_EQ(model.data(i, Qt::ForegroundRole).value<QColor>(), k.text) << origin.toStdString();
        }
    }
    // The entry keeps its stamp as 2024-03-05, and the model shows it day first.
    EXPECT_EQ(model.data(model.index(0, MonitorModel::DateTime)).toString(),
              QStringLiteral("05/03/2024 14:02:03"));
}

// Adds one entry per origin word and checks background and text colour in each column, so a colour
// that is set for some columns only fails here. Unknown words, the empty one included, get the
// pale yellow background with black text.
TEST(MonitorRing, EachOriginWordColoursItsWholeRow) {
    struct Colour {
        const char* origin;
        QColor background;
        QColor text; // invalid = the grid's own text colour
    };
    const Colour colours[] = {
        {"ERROR ***", QColor(255, 0, 0), QColor(Qt::white)},
        {"Scheduler", QColor(0, 255, 0), QColor()},
        {"HeartBeat", QColor(255, 0, 255), QColor()},
        {"Outlook", QColor(0, 255, 255), QColor()},
        {"Planview", QColor(192, 192, 0), QColor()},
        {"Start", QColor(0, 128, 0), QColor(Qt::white)},
        {"Shutdown", QColor(128, 0, 0), QColor(Qt::white)},
        // The comparison is exact: another case or spacing is any other word.
        {"", QColor(255, 255, 192), QColor(Qt::black)},
        {"system", QColor(255, 255, 192), QColor(Qt::black)},
        {"Warning *", QColor(255, 255, 192), QColor(Qt::black)},
    };
    Monitor m;
    for (const Colour& c : colours)
        m.add(entry(QString::fromLatin1(c.origin), QStringLiteral("x")));
    const MonitorModel& model = m.model();
    // The loop below uses the row as an index into the table of colours, so the two counts must
    // agree before it starts.
    ASSERT_EQ(model.rowCount(), int(std::size(colours)));
    for (int row = 0; row < model.rowCount(); ++row) {
        const Colour& c = colours[row];
        for (int column = 0; column < MonitorModel::kColumns; ++column) {
            const QModelIndex i = model.index(row, column);
            EXPECT_EQ(model.data(i, Qt::BackgroundRole).value<QColor>(), c.background)
                << "'" << c.origin << "' column " << column;
            const QVariant text = model.data(i, Qt::ForegroundRole);
            EXPECT_EQ(text.isValid() ? text.value<QColor>() : QColor(), c.text)
                << "'" << c.origin << "' column " << column;
        }
    }
}

// Free texts can outgrow their column: the comments and the macro carry their
// whole text on hover; the fixed-size cells need none.
TEST(MonitorRing, FreeTextsCarryTheirWholeTextOnHover) {
    Monitor m;
    const QString longText = QStringLiteral("The DDE server is not offered: no session bus (a long reason)");
    m.add(entry(QStringLiteral("System"), longText, QStringLiteral("5")));
    const MonitorModel& model = m.model();
    EXPECT_EQ(shownTip(model.data(model.index(0, MonitorModel::Command), Qt::ToolTipRole).toString()),
              longText);
    EXPECT_EQ(shownTip(model.data(model.index(0, MonitorModel::MacroColumn), Qt::ToolTipRole).toString()),
              "M");
    EXPECT_FALSE(model.data(model.index(0, MonitorModel::AreaColumn), Qt::ToolTipRole).isValid());
}

// Sorting rearranges the entries themselves once and is not kept up for entries that come later.
TEST(MonitorRing, ClearStartsNumberingAgainAndSortIsOneShot) {
    Monitor m;
    for (const char* c : {"b", "c", "a"})
        m.add(entry(QStringLiteral("System"), QString::fromLatin1(c)));
    m.model().sortByColumn(MonitorModel::Command, Qt::DescendingOrder);
    EXPECT_EQ(m.entries()[0].Comments, QStringLiteral("c"));
    EXPECT_EQ(m.entries()[2].Comments, QStringLiteral("a"));
    // In a descending order that was maintained, "z0" would move to the top; it has to stay last.
    m.add(entry(QStringLiteral("System"), QStringLiteral("z0")));
    EXPECT_EQ(m.entries().last().Comments, QStringLiteral("z0")) << "new rows go to the end";
    // Sorting by number brings back the order of arrival, so number 1 is first again.
    m.model().sortByColumn(MonitorModel::Number, Qt::AscendingOrder);
    EXPECT_EQ(m.model().at(0).number, 1);

    m.clear();
    EXPECT_EQ(m.model().rowCount(), 0);
    m.add(entry(QStringLiteral("System"), QStringLiteral("again")));
    EXPECT_EQ(m.model().at(0).number, 1);
}

// Logs three entries that differ in which fields they fill, then checks the stored rows column by
// column, including the names looked up from the station's tables.
TEST_F(MonitorTest, WithLoggingOnEachEntryIsOneRowWithNullsAndAnIsoStamp) {
    ts->config().EnableMonitorLog = 1;
    Monitor& m = ts->monitor();
    m.add(entry(QStringLiteral("Event"), QStringLiteral("preset"), QStringLiteral("5"), QStringLiteral("2")));
    // This stamp comes in day first, 05/03/2024, and must be stored as 2024-03-05, not as the
    // third of May.
    m.add(entry(QStringLiteral("Direct Control"), QStringLiteral("level"), QStringLiteral("5"), QString(),
                QStringLiteral("3"), QStringLiteral("128"), QStringLiteral("05/03/2024 14:02:04")));
    // Both kinds of quote must come back unchanged, and an entry without a stamp must be stored
    // with NULL rather than an empty text.
    m.add(entry(QStringLiteral("System"), QStringLiteral("it's \"quoted\""), {}, {}, {}, {}, QString()));

    const auto rows = logRows();
    ASSERT_EQ(rows.size(), 3);
    EXPECT_EQ(rows[0][1].toString(), QStringLiteral("2024-03-05 14:02:03"));
    EXPECT_EQ(rows[0][3].toInt(), 5);
    EXPECT_EQ(rows[0][4].toInt(), 2);
    EXPECT_EQ(rows[0][5].toString(), QStringLiteral("Foyer"));
    EXPECT_EQ(rows[0][6].toString(), QStringLiteral("Bright"));
    // toInt() would give 0 for NULL as well as for a stored 0, so the missing fields are tested
    // with isNull().
    EXPECT_TRUE(rows[0][7].isNull());
    EXPECT_TRUE(rows[0][9].isNull());

    EXPECT_EQ(rows[1][1].toString(), QStringLiteral("2024-03-05 14:02:04"));
    EXPECT_TRUE(rows[1][4].isNull());
    EXPECT_EQ(rows[1][7].toInt(), 3);
    EXPECT_EQ(rows[1][8].toString(), QStringLiteral("Downlights"));
    EXPECT_EQ(rows[1][9].toInt(), 128);

    EXPECT_EQ(rows[2][2].toString(), QStringLiteral("it's \"quoted\""));
    EXPECT_TRUE(rows[2][1].isNull());
    for (int col : {3, 4, 7, 9})
        EXPECT_TRUE(rows[2][col].isNull()) << col;
}

// Checks both ways to the file: 300 entries written once the event loop turns, then 200 more that
// only the shutdown can write.
TEST_F(MonitorTest, LoggedEntriesReachTheLogWhenTheTurnEndsAndAllOfThemOnAShutdown) {
    const auto stored = [&] {
        // -1 marks a database that could not be opened or queried, which keeps a failure apart
        // from an empty log. The wait below simply tries again when it sees it.
        qint64 n = -1;
        const QString name = db::uniqueConnectionName(QStringLiteral("count"));
        {
            QSqlDatabase d = QSqlDatabase::addDatabase(QStringLiteral("QSQLITE"), name);
            d.setDatabaseName(ts->folder().monitorLogPath());
            QSqlQuery q(d);
            if (d.open() && q.exec(QStringLiteral("SELECT COUNT(*) FROM EventLog")) && q.next())
                n = q.value(0).toLongLong();
        }
        QSqlDatabase::removeDatabase(name);
        return n;
    };
    QLoggingCategory::setFilterRules(QStringLiteral("lumaroth.monitor.info=false"));
    ts->config().EnableMonitorLog = 1;
    for (int i = 0; i < 300; ++i)
        ts->monitor().add(entry(QStringLiteral("Comms"), QString::number(i)));
    EXPECT_TRUE(waitUntil([&] { return stored() == 300; }, 2000)) << stored();
    for (int i = 0; i < 200; ++i)
        ts->monitor().add(entry(QStringLiteral("Comms"), QString::number(i)));
    QLoggingCategory::setFilterRules(QString());
    // A shutdown right after them, without another turn of the event loop.
    ts.restart();
    EXPECT_EQ(stored(), 500);
}

// Turning the log off affects the file alone: the entry is still added to the list.
TEST_F(MonitorTest, WithLoggingOffNothingIsWritten) {
    ts->config().EnableMonitorLog = 0;
    ts->monitor().add(entry(QStringLiteral("System"), QStringLiteral("quiet")));
    EXPECT_TRUE(logRows().isEmpty());
    EXPECT_EQ(ts->monitor().entries().size(), 1);
}

TEST_F(MonitorTest, AMissingLogIsReportedOnceAndEntriesStillShow) {
    ts->config().EnableMonitorLog = 1;
    // The log is closed before its file is removed. An open handle would block the removal on
    // Windows, and on Unix it would let writes go on into the deleted file.
    ts->monitor().closeEventLog();
    ASSERT_TRUE(QFile::remove(ts->folder().monitorLogPath()));
    for (int i = 0; i < 3; ++i)
        ts->monitor().add(entry(QStringLiteral("System"), QString::number(i)));
    const auto entries = ts->monitor().entries();
    // Three entries and one warning. The warning follows the entry whose write failed first,
    // giving "0", the warning, "1", "2"; the later failures add nothing.
    ASSERT_EQ(entries.size(), 4);
    EXPECT_EQ(entries[1].Origin, QStringLiteral("Warning **"));
    EXPECT_TRUE(entries[1].Comments.startsWith(QLatin1String("Monitor log could not be written")));
    EXPECT_EQ(entries[3].Comments, QStringLiteral("2"));
}

// Logs six entries, restarts, and replays four. The list must then hold the four newest rows in
// their old order, followed by three marker rows.
TEST_F(MonitorTest, RestartReplaysTheNewestRowsThenTheMarkers) {
    ts->config().EnableMonitorLog = 1;
    for (int i = 1; i <= 6; ++i)
        ts->monitor().add(
            entry(QStringLiteral("Event"), QString::number(i), QStringLiteral("5"), QStringLiteral("2")));
    ts.restart();
    ts->config().EnableMonitorLog = 1;
    ts->config().LoadFromMonitorLog = QStringLiteral("4");
    QProgressBar bar;
    ts->monitor().LoadMonitorHistory(CoreWindows::progressOn(&bar));

    EXPECT_EQ(ts->config().EnableMonitorLog, 1) << "restored after the replay";
    EXPECT_FALSE(bar.isVisible());
    // Still the six rows from before the restart: neither the replayed entries nor the markers may
    // be written to the log, or it would grow with each start.
    EXPECT_EQ(logRows().size(), 6) << "nothing logged twice";
    const auto e = ts->monitor().entries();
    ASSERT_EQ(e.size(), 7);
    for (int i = 0; i < 4; ++i) {
        // Of comments 1 to 6 the newest four are 3 to 6, so row i holds i + 3.
        EXPECT_EQ(e[i].Comments, QString::number(i + 3));
        EXPECT_EQ(e[i].Area, QStringLiteral("5"));
        EXPECT_EQ(e[i].Preset, QStringLiteral("2"));
        EXPECT_EQ(e[i].TimeDateStamp, QStringLiteral("2024-03-05 14:02:03"));
    }
    EXPECT_EQ(e[4].Comments, QString());
    EXPECT_EQ(e[5].Comments, QStringLiteral("Data above is from previous session(s)"));
    EXPECT_EQ(e[6].Comments, QString());
    const MonitorModel& model = ts->monitor().model();
    // The three markers carry the yellow of "Warning **", while the replayed rows keep the colour
    // of their own origin, here the cyan of "Event".
    for (int row = 4; row < 7; ++row)
        EXPECT_EQ(model.data(model.index(row, 1), Qt::BackgroundRole).value<QColor>(), QColor(255, 255, 0));
    EXPECT_EQ(model.data(model.index(0, 1), Qt::BackgroundRole).value<QColor>(), QColor(0, 255, 255));
}

// Replays the same six rows with counts that are fractional, too large or far below zero. The
// expected size is the number replayed plus the three markers.
TEST_F(MonitorTest, ReplayCountIsKeptWithinTheLog) {
    ts->config().EnableMonitorLog = 1;
    for (int i = 1; i <= 6; ++i)
        ts->monitor().add(entry(QStringLiteral("Event"), QString::number(i)));
    struct Case {
        const char* count;
        int replayed;
    };
    // Counts far beyond any log, either way, must neither wrap nor overflow.
    const Case cases[] = {{"2.5", 2}, {"99", 6}, {"1e30", 6}, {"9223372036854775807", 6}, {"-1e30", 0}};
    for (const Case& c : cases) {
        ts.restart();
        ts->config().LoadFromMonitorLog = QString::fromLatin1(c.count);
        ts->monitor().LoadMonitorHistory();
        const auto e = ts->monitor().entries();
        ASSERT_EQ(e.size(), c.replayed + 3) << c.count;
        // With nothing replayed the index would be -1, so the check is left out. Otherwise the
        // last row before the markers must be the newest one, "6".
        if (c.replayed > 0) {
            EXPECT_EQ(e[c.replayed - 1].Comments, QStringLiteral("6")) << c.count;
        }
    }
}

// Zero, an empty text, a word and a negative number all count as no rows: the logged "old" must
// not appear, and the list holds just the markers, with the text in the middle one.
TEST_F(MonitorTest, ReplayOfNothingStillAddsTheMarkers) {
    ts->config().EnableMonitorLog = 1;
    ts->monitor().add(entry(QStringLiteral("Event"), QStringLiteral("old")));
    for (const char* n : {"0", "", "lots", "-3"}) {
        ts.restart();
        ts->config().LoadFromMonitorLog = QString::fromLatin1(n);
        ts->monitor().LoadMonitorHistory();
        const auto e = ts->monitor().entries();
        ASSERT_EQ(e.size(), 3) << n;
        EXPECT_EQ(e[1].Comments, QStringLiteral("Data above is from previous session(s)"));
    }
}

} // namespace

#include "core/ui/MonitorListViewForm.h"

#include <QCheckBox>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QTableView>

namespace {

// Takes one window through its life: hidden at first, shown, sorted, closed with its button and
// cleared. The steps build on each other, since the row counts and the sort direction carry over
// from one to the next.
TEST(MonitorWindow, BindsToTheMonitorAndSortsFromTheHeading) {
    TempStation ts;
    Monitor& m = ts->monitor();
    int inbox = 0;
    m.setInboxLengthSource([&] { return inbox; });
    MonitorListViewForm* form = ts.windows().monitorListViewForm();
    ASSERT_EQ(form, ts.windows().monitorListViewForm()) << "one window";
    EXPECT_FALSE(form->isVisible());

    // The widgets are found by object name, so renaming one in the form breaks these lookups.
    auto* grid = form->findChild<QTableView*>(QStringLiteral("FlexGrid"));
    auto* macroActivity = form->findChild<QCheckBox*>(QStringLiteral("ShowAllMacroActivityCheck"));
    auto* queue = form->findChild<QLabel*>(QStringLiteral("NumberofMsgsLabel"));
    auto* buffer = form->findChild<QLabel*>(QStringLiteral("bufferlabel"));
    auto* exit = form->findChild<QPushButton*>(QStringLiteral("exitbutton"));
    auto* clear = form->findChild<QPushButton*>(QStringLiteral("clearbutton"));
    // The pointers are used without further checks below, so a missing widget has to end the test
    // here.
    ASSERT_TRUE(grid && macroActivity && queue && buffer && exit && clear);
    for (const char* name : {"freezecheck", "MessagesLabel"})
        EXPECT_TRUE(form->findChild<QWidget*>(QString::fromLatin1(name))) << name;
    EXPECT_EQ(grid->model()->headerData(10, Qt::Horizontal).toString(), QStringLiteral("Channel Lvl%"));
    EXPECT_TRUE(grid->isColumnHidden(0));

    macroActivity->setChecked(true);
    EXPECT_TRUE(m.showAllMacroActivity());
    m.setQueueLength(7);
    EXPECT_EQ(queue->text(), QStringLiteral("7"));
    inbox = 3;
    for (const char* c : {"2", "10", "1"})
        m.add(entry(QStringLiteral("System"), QString::fromLatin1(c)));
    EXPECT_EQ(buffer->text(), QStringLiteral("3"));

    form->show();
    // By value, descending order is 10, 2, 1; compared as texts, "2" would come before "10". A
    // second sort on the same column turns the direction round.
    form->sortByColumn(MonitorModel::Command);
    EXPECT_EQ(m.entries()[0].Comments, QStringLiteral("10")) << "descending first, numbers as numbers";
    form->sortByColumn(MonitorModel::Command);
    EXPECT_EQ(m.entries()[0].Comments, QStringLiteral("1"));
    // Row 2 is the last of the three: after the sort the current cell is at the end of the grid.
    EXPECT_EQ(grid->currentIndex().row(), 2);

    // A fixed clock makes the title predictable, and the timer's handler is called directly rather
    // than waited for.
    ts->clock().setFixed(QDateTime(QDate(2024, 3, 5), QTime(9, 8, 7)));
    form->Timer1_Timer();
    EXPECT_EQ(form->windowTitle(), QStringLiteral("System Message Monitor  09:08:07"));

    exit->click();
    EXPECT_FALSE(form->isVisible());
    m.add(entry(QStringLiteral("System"), QStringLiteral("while hidden")));
    // The exit button hides the window without unbinding the grid, so the entry added meanwhile
    // makes it three plus one rows.
    EXPECT_EQ(grid->model()->rowCount(), 4);
    clear->click();
    EXPECT_EQ(grid->model()->rowCount(), 0);
}

// Shown, every heading is whole and in sight, the last one too, without
// scrolling sideways.
TEST(MonitorWindow, EveryHeadingIsWholeAndInSight) {
    TempStation ts;
    MonitorListViewForm* form = ts.windows().monitorListViewForm();
    auto* grid = form->findChild<QTableView*>(QStringLiteral("FlexGrid"));
    ASSERT_NE(grid, nullptr);
    ts->monitor().add(entry(QStringLiteral("System"), QStringLiteral("a comment")));
    form->show();
    // Section widths and the viewport mean little before the window has been laid out, so the
    // measuring waits until it is visible and has a width.
    ASSERT_TRUE(waitUntil([&] { return form->isVisible() && grid->viewport()->width() > 0; }));
    QHeaderView* header = grid->horizontalHeader();
    EXPECT_EQ(grid->horizontalScrollBar()->value(), 0);
    for (int s = 0; s < header->count(); ++s) {
        if (header->isSectionHidden(s))
            continue;
        const QString heading = grid->model()->headerData(s, Qt::Horizontal).toString();
        SCOPED_TRACE(heading.toStdString());
        // The size hint is the width the heading needs to show whole. The next check compares the
        // section's right edge with the viewport, which fails if a column is pushed out of sight.
        EXPECT_GE(header->sectionSize(s), header->sectionSizeHint(s));
        EXPECT_LE(header->sectionViewportPosition(s) + header->sectionSize(s), grid->viewport()->width());
    }
    form->close();
}

// The grid follows the newest entry, also for entries that came while the
// window was hidden, unless the operator froze it.
TEST(MonitorWindow, FollowsTheNewestEntryUnlessFrozen) {
    struct Case {
        const char* name;
        bool frozen;
    };
    for (const Case& c : {Case{"following", false}, Case{"frozen", true}}) {
        SCOPED_TRACE(c.name);
        TempStation ts;
        Monitor& m = ts->monitor();
        MonitorListViewForm* form = ts.windows().monitorListViewForm();
        form->findChild<QCheckBox*>(QStringLiteral("freezecheck"))->setChecked(c.frozen);
        auto* grid = form->findChild<QTableView*>(QStringLiteral("FlexGrid"));
        // Looks at the row under the viewport's bottom pixel. It must be the last row, or -1 when
        // there is blank space below the last row. With the grid scrolled to the top of 300 rows,
        // the pixel hits some earlier row and the result is false.
        const auto lastRowShown = [&] {
            return grid->rowAt(grid->viewport()->height() - 1) == m.model().rowCount() - 1 ||
                   grid->rowAt(grid->viewport()->height() - 1) == -1;
        };

        for (int i = 1; i <= 300; ++i)
            m.add(entry(QStringLiteral("System"), QString::number(i)));
        // The entries were added while the window was hidden, so an unfrozen grid has to be at the
        // end once shown, and a frozen one still at the top.
        form->show();
        ASSERT_GT(grid->verticalScrollBar()->maximum(), 0) << "more rows than the window shows";
        EXPECT_EQ(lastRowShown(), !c.frozen);
        EXPECT_EQ(grid->verticalScrollBar()->value() == 0, c.frozen);

        // Going back to the top makes the next check count: an unfrozen grid must move down again
        // for the new entry, and a frozen one must stay at 0.
        grid->verticalScrollBar()->setValue(0);
        m.add(entry(QStringLiteral("System"), QStringLiteral("while shown")));
        EXPECT_EQ(lastRowShown(), !c.frozen);
        EXPECT_EQ(grid->verticalScrollBar()->value() == 0, c.frozen);
    }
}

// A click on the first entry row sorts as a click on the heading does; a click
// on any other row only selects it.
TEST(MonitorWindow, ClickOnTheFirstEntryRowSorts) {
    TempStation ts;
    Monitor& m = ts->monitor();
    for (const char* c : {"b", "c", "a"})
        m.add(entry(QStringLiteral("System"), QString::fromLatin1(c)));
    auto* grid = ts.windows().monitorListViewForm()->findChild<QTableView*>(QStringLiteral("FlexGrid"));
    // Reads the order from the monitor rather than the grid, because sorting rearranges the
    // monitor's own entries.
    const auto comments = [&] {
        QStringList out;
        for (const MonitorEntry& e : m.entries())
            out << e.Comments;
        return out;
    };

    // The signals are emitted directly, so no mouse events or visible window are needed. Row 1
    // must leave the order alone.
    emit grid->clicked(m.model().index(1, MonitorModel::Command));
    EXPECT_EQ(comments(), (QStringList{"b", "c", "a"}));
    emit grid->clicked(m.model().index(0, MonitorModel::Command));
    EXPECT_EQ(comments(), (QStringList{"c", "b", "a"})) << "descending the first time";
    // The click on row 0 and the click on the heading share one direction: the row has already
    // sorted descending, so the heading now gives ascending.
    emit grid->horizontalHeader()->sectionClicked(MonitorModel::Command);
    EXPECT_EQ(comments(), (QStringList{"a", "b", "c"})) << "then ascending";
}

// The grid paints each row in its origin's colours (the monitor names them).
TEST(MonitorWindow, PaintsEachRowInItsOriginsColours) {
    TempStation ts;
    struct Case {
        const char* origin;
        QColor background;
        QColor text; // invalid = the grid's own text colour
    } cases[] = {
        {"System", QColor(0, 0, 255), QColor(Qt::white)},
        {"Warning **", QColor(255, 255, 0), QColor()},
        {"Direct Control", QColor(1, 0, 0), QColor(Qt::white)},
        {"something", QColor(255, 255, 192), QColor(Qt::black)},
    };
    for (const Case& c : cases)
        ts->monitor().add(entry(QString::fromLatin1(c.origin), QStringLiteral("x")));
    MonitorListViewForm* form = ts.windows().monitorListViewForm();
    form->show();
    auto* grid = form->findChild<QTableView*>(QStringLiteral("FlexGrid"));
    // Checks the pixels that were really drawn, since a delegate or style could paint something
    // other than the colours the model returns.
    const QImage shown = grid->viewport()->grab().toImage();
    for (int row = 0; row < int(std::size(cases)); ++row) {
        const Case& c = cases[row];
        SCOPED_TRACE(c.origin);
        const QModelIndex cell = grid->model()->index(row, MonitorModel::Command);
        // The right end of the cell, past its short text.
        const QRect r = grid->visualRect(cell);
        // The cell's rectangle is in logical pixels and the grabbed image in device pixels. At a
        // ratio of 2, a point at x = 100 lies at 200 in the image.
        const qreal ratio = shown.devicePixelRatio();
        EXPECT_EQ(shown.pixelColor(QPoint(int((r.right() - 4) * ratio), int(r.center().y() * ratio))),
                  c.background);
        // The text colour is compared through the model and not by pixel; an invalid variant
        // stands for the grid's own colour, as in the table above.
        const QVariant text = grid->model()->data(cell, Qt::ForegroundRole);
        EXPECT_EQ(text.isValid() ? text.value<QColor>() : QColor(), c.text);
    }
}

} // namespace
