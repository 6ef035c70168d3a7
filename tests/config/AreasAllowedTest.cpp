/*
 * Checks that a tick in the list of areas reaches the rights database, the table of blocked areas
 * in memory and the packets sent to the node. SetUp points the station and its open port at a
 * pseudo-terminal before it builds the form, so each test can work the widgets straight away.
 * Results are read back through a second database connection, the node's packet counts and the
 * monitor's entries. Sending, the select-all runs and the sweep go on in the event loop, so their
 * results are awaited, and the sweep runs on a clock the test sets by hand.
 */
#include "ConfigPageFixture.h"

#include "config/AreasAllowed.h"
#include "config/ConfigNamesPage.h"
#include "core/Database.h"
#include "core/PacketBuilders.h"
#include "netlink/NetSenders.h"
#include "support/PtyNode.h"
#include "support/WaitUntil.h"

#include <QApplication>
#include <QListWidget>
#include <QPushButton>

namespace {

// The page over a station whose PC node sits on a pseudo-terminal.
class AreasAllowedTest : public ConfigPageTest {
public:
    void SetUp() override {
        ConfigPageTest::SetUp();
        ASSERT_TRUE(QFile::exists(ts->folder().rightsPath()));
        ts->config().comport = node.devicePath();
        net->Comm1().setPortName(node.devicePath());
        ASSERT_TRUE(net->Comm1().open(QIODevice::ReadWrite));
        form();
        openGate();
    }
    QListWidget* list() { return child<QListWidget>("AreasAllowedListbox"); }
    // The rows of the rights database, by area.
    QList<int> rightsRows() {
        QList<int> areas;
        const QString name = db::uniqueConnectionName(QStringLiteral("test_rights"));
        // An EXPECT, because an ASSERT returns without a value and cannot stand in a function that
        // returns a list.
        EXPECT_TRUE(db::open(ts->folder().rightsPath(), name, nullptr, db::Check::None));
        {
            // The inner block destroys the query and its database handle before the connection is
            // closed; Qt connections must not be removed while a query still uses them.
            QSqlQuery q(QSqlDatabase::database(name, false));
            q.exec(QStringLiteral("SELECT Area FROM DoNotSendArea ORDER BY Area"));
            while (q.next())
                areas << q.value(0).toInt();
        }
        db::close(name);
        return areas;
    }
    void execRights(const QString& sql) {
        const QString name = db::uniqueConnectionName(QStringLiteral("test_rights"));
        // A failure here leaves only this helper, so the calling test goes on after it.
        ASSERT_TRUE(db::open(ts->folder().rightsPath(), name, nullptr, db::Check::None));
        execBound(QSqlDatabase::database(name, false), sql);
        db::close(name);
    }
    int warnings() {
        int n = 0;
        for (const MonitorEntry& e : ts->monitor().entries())
            n += e.Origin == QLatin1String("Warning **") ? 1 : 0;
        return n;
    }
    static QByteArray preset1(int area) { return *packet::BuildPresetPacket(area, 1, 0); }

    // Built before SetUp runs, so its device path is ready for both the station's setting and the
    // port.
    PtyNode node;
};

TEST_F(AreasAllowedTest, UntickingAnAreaBlocksItAtOnceAndTickingAllowsItAgain) {
    // The row number is the area number, so row 7 is area 7.
    list()->item(7)->setCheckState(Qt::Unchecked);
    EXPECT_EQ(rightsRows(), QList<int>{7});
    EXPECT_TRUE(ts->tables().DoNotSendAreas[7]);

    const int before = warnings();
    GoAreaPreset(*net, 7, 1);
    GoAreaPreset(*net, 8, 1);
    // Area 8 is sent after area 7, so once its packet has arrived, a packet for area 7 would have
    // been seen too. Without it the zero count below could just mean too early.
    ASSERT_TRUE(waitUntil([&] { return node.countOf(preset1(8)) >= 1; }));
    EXPECT_EQ(node.countOf(preset1(7)), 0);
    EXPECT_EQ(warnings(), before + 1);

    list()->item(7)->setCheckState(Qt::Checked);
    EXPECT_TRUE(rightsRows().isEmpty());
    EXPECT_FALSE(ts->tables().DoNotSendAreas[7]);
    // A change of the item's text is no change of its tick.
    list()->item(9)->setText(QStringLiteral("9"));
    EXPECT_TRUE(rightsRows().isEmpty());
}

TEST_F(AreasAllowedTest, LoadShowsTheBlockedAreasAndWritesNothing) {
    execRights(QStringLiteral("INSERT INTO DoNotSendArea (Area) VALUES (0)"));
    ts->tables().DoNotSendAreas[0] = true;
    ts->tables().DoNotSendAreas[200] = true; // blocked in memory, not in the file
    reload();
    EXPECT_EQ(list()->count(), 256);
    EXPECT_EQ(list()->item(0)->checkState(), Qt::Unchecked);
    // The list follows the table in memory: area 200 has no row in the file and still shows
    // unticked.
    EXPECT_EQ(list()->item(200)->checkState(), Qt::Unchecked);
    EXPECT_EQ(list()->item(1)->checkState(), Qt::Checked);
    EXPECT_EQ(list()->item(255)->text(), QStringLiteral("255"));
    EXPECT_EQ(list()->currentRow(), 0);
    // Had filling the list counted as unticking, area 200 would now have a row as well.
    EXPECT_EQ(rightsRows(), QList<int>{0});

    // With the database marked as unavailable the list is locked, and with nothing blocked in
    // memory every row shows ticked.
    ts->tables().RightsDbUnavailable = true;
    ts->tables().DoNotSendAreas.fill(false);
    reload();
    EXPECT_FALSE(list()->isEnabled());
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(list()->item(i)->checkState(), Qt::Checked) << i;
}

TEST_F(AreasAllowedTest, UnselectAllBlocksEveryAreaAndSelectAllAllowsThemAll) {
    // Both run in slices on the event loop, under the hourglass until the last area.
    // Each area is its own write to the rights file: on a loaded machine whose
    // disk syncs slowly the 256 of them take far longer than on a quiet one.
    auto* page = qobject_cast<ConfigNamesPage*>(list()->parentWidget());
    ASSERT_NE(page, nullptr);
    // This is also true before a run begins, so each wait relies on click() having started the run
    // by the time it returns.
    const auto done = [&] { return !page->allAreasRunning() && !QApplication::overrideCursor(); };
    constexpr int kAllAreasMs = 60000;
    child<QPushButton>("UnselectAllButton")->click();
    ASSERT_TRUE(waitUntil(done, kAllAreasMs));
    QList<int> all;
    for (int i = 0; i < 256; ++i)
        all << i;
    // One comparison covers missing, extra and doubled rows, since the query sorts by area.
    EXPECT_EQ(rightsRows(), all);
    for (int i = 0; i < 256; ++i)
        EXPECT_TRUE(ts->tables().DoNotSendAreas[size_t(i)]) << i;
    child<QPushButton>("SelectAllbutton")->click();
    ASSERT_TRUE(waitUntil(done, kAllAreasMs));
    EXPECT_TRUE(rightsRows().isEmpty());
    for (int i = 0; i < 256; ++i)
        EXPECT_FALSE(ts->tables().DoNotSendAreas[size_t(i)]) << i;
}

TEST_F(AreasAllowedTest, ARightsDatabaseThatRefusesTheChangeKeepsTheAreaAsItWas) {
    struct Case {
        const char* what;
        std::function<void(AreasAllowedTest&)> breakIt;
    };
    const Case cases[] = {
        {"refuses writes",
         [](AreasAllowedTest& t) {
             // SQLite still opens the file, but the triggers abort each insert and delete, so the
             // failure comes from the write and not from the open.
             t.execRights(QStringLiteral("CREATE TRIGGER NoAdd BEFORE INSERT ON DoNotSendArea BEGIN "
                                         "SELECT RAISE(ABORT, 'read-only'); END"));
             t.execRights(QStringLiteral("CREATE TRIGGER NoDelete BEFORE DELETE ON DoNotSendArea BEGIN "
                                         "SELECT RAISE(ABORT, 'read-only'); END"));
         }},
        {"missing", [](AreasAllowedTest& t) { ASSERT_TRUE(QFile::remove(t.ts->folder().rightsPath())); }},
    };
    // The order matters: the triggers stay in the file until the second case removes it.
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        k.breakIt(*this);
        boxes.clear();
        // Setting the state only counts as a change if the row is ticked, which holds in the
        // second pass because the first refusal put the tick back.
        list()->item(5)->setCheckState(Qt::Unchecked);
        EXPECT_FALSE(ts->tables().DoNotSendAreas[5]);
        EXPECT_EQ(list()->item(5)->checkState(), Qt::Checked);
        // Exactly one box: putting the tick back must not start another write that fails in turn.
        ASSERT_EQ(boxes.shown().size(), 1);
        EXPECT_TRUE(boxes.shown()[0].text.contains(QStringLiteral("area 5")))
            << boxes.texts()[0].toStdString();
        EXPECT_EQ(boxes.shown()[0].icon, QMessageBox::Warning);
    }
}

TEST_F(AreasAllowedTest, TheSweepRecallsOneAreaASecondUntilStopped) {
    // The sweep reads this variable through the lambda, so its seconds pass only when the test
    // changes it.
    qint64 now = 0;
    form()->areaSweep().setElapsed([&] { return now; });
    QPushButton* test = child<QPushButton>("TestButton");
    QPushButton* stop = child<QPushButton>("StopTestButton");
    EXPECT_EQ(test->text(), QStringLiteral("Test Areas 1-255"));

    boxes.setAnswer(QMessageBox::No);
    test->click();
    ASSERT_EQ(boxes.shown().size(), 1);
    EXPECT_EQ(
        boxes.shown()[0].text,
        QStringLiteral("This command will send Areas 1 to 255 to Preset 1, in 1 second intervals. Useful for "
                       "finding a particular circuit.\r\rAre you sure you wish to continue ?"));
    EXPECT_EQ(boxes.shown()[0].buttons, QMessageBox::Yes | QMessageBox::No);
    EXPECT_FALSE(form()->areaSweep().running());

    boxes.setAnswer(QMessageBox::Yes);
    test->click();
    EXPECT_FALSE(test->isEnabled());
    EXPECT_TRUE(stop->isEnabled());
    ASSERT_TRUE(waitUntil([&] { return node.countOf(preset1(1)) == 1; }));
    spinFor(100); // the timer runs, but the second has not passed
    EXPECT_EQ(node.countOf(preset1(2)), 0);
    // One millisecond short of the interval: still only area 1 has gone out. At 1000 area 2
    // follows, and at 2000 area 3.
    now = 999;
    spinFor(100);
    EXPECT_EQ(node.countOf(preset1(2)), 0);
    now = 1000;
    ASSERT_TRUE(waitUntil([&] { return node.countOf(preset1(2)) == 1; }));
    now = 2000;
    ASSERT_TRUE(waitUntil([&] { return node.countOf(preset1(3)) == 1; }));
    stop->click();
    EXPECT_TRUE(test->isEnabled());
    EXPECT_FALSE(stop->isEnabled());
    // Far past the next due time, so a sweep that was still running would send area 4 during the
    // spin.
    now = 10000;
    spinFor(100);
    EXPECT_EQ(node.countOf(preset1(4)), 0);

    // Closing the dialog ends a sweep too.
    test->click();
    EXPECT_TRUE(form()->areaSweep().running());
    form()->show();
    child<QPushButton>("CancelButton")->click();
    EXPECT_FALSE(form()->areaSweep().running());
}

} // namespace
