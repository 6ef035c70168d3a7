#include "controls/Lumaroth.h"
#include "controls/StationServices.h"
#include "core/Database.h"
#include "core/Packet.h"
#include "core/Station.h"
#include "macros/engine/MacroFixture.h"
#include "support/FakeServer.h"
#include "support/MessageRecorder.h"
#include "support/PtyNode.h"
#include "support/SqlExec.h"
#include "support/TempStation.h"
#include "support/WaitUntil.h"

#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QToolBar>
#include <gtest/gtest.h>

namespace {

int rowCount(const QSqlDatabase& db, const QString& table) {
    QSqlQuery q(db);
    q.exec(QStringLiteral("SELECT count(*) FROM ") + table);
    return q.next() ? q.value(0).toInt() : -1;
}

void exec(const QSqlDatabase& db, const QString& sql, const QVariantList& values = {}) {
    execBound(db, sql, values);
}

// A prepared data folder whose comms point at a pseudo-terminal PC node; the
// main window is built and loaded on demand.
class MainWindowTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(node.isOpen());
        ASSERT_TRUE(ts.prepareDatabases());
        exec(ts->MainDb(), QStringLiteral("UPDATE Comms SET comport = ?, useTCP = 0"), {node.devicePath()});
    }
    void TearDown() override {
        window.reset();
        services.reset();
        ts->timers().stopAll();
    }
    bool load() {
        services = std::make_unique<StationServices>(ts.station());
        window = std::make_unique<Lumaroth>(ts.station(), *services);
        return window->Form_Load();
    }
    QStringList comments() const {
        QStringList out;
        for (const MonitorEntry& e : const_cast<TempStation&>(ts)->monitor().entries())
            out << e.Comments;
        return out;
    }

    PtyNode node;
    TempStation ts;
    MessageRecorder boxes;
    std::unique_ptr<StationServices> services;
    std::unique_ptr<Lumaroth> window;
};

} // namespace

TEST_F(MainWindowTest, StartUpRecordsTheVersionNamesTheProjectAndRunsTheStartupMacro) {
    const QByteArray packet = macrofix::presetPacket(5);
    const qint64 id = macrofix::addMacro(ts->MainDb(), QStringLiteral("startup"));
    macrofix::addLighting(ts->MainDb(), id, packet);
    exec(ts->MainDb(), QStringLiteral("INSERT INTO ProjectName (ProjectName) VALUES ('Town Hall')"));
    const int versionsBefore = rowCount(ts->MainDb(), QStringLiteral("VersionHistory"));

    ASSERT_TRUE(load());
    EXPECT_EQ(rowCount(ts->MainDb(), QStringLiteral("VersionHistory")), versionsBefore + 1);
    EXPECT_EQ(window->windowTitle(), QStringLiteral("Lumaroth - Town Hall"));
    EXPECT_TRUE(comments().contains(QStringLiteral("Lumaroth has started")));
    EXPECT_FALSE(ts->hasTitleForm());
    EXPECT_TRUE(QDir(ts.path(QStringLiteral("Planview Drawings"))).exists());
    EXPECT_TRUE(QDir(ts.path(QStringLiteral("DCache"))).exists());
    EXPECT_TRUE(ts->debugLog().lines().contains(QStringLiteral("Create \\Planview Drawings Folder")));

    // The start announcement and then the startup macro's packet reach the node.
    ASSERT_TRUE(waitUntil([&] { return node.countOf(packet) >= 1; }, 8000));
    EXPECT_TRUE(node.received().contains("ZZ"));
    EXPECT_TRUE(window->findChild<QAction*>(QStringLiteral("Comport"))->isChecked());
    EXPECT_FALSE(window->findChild<QAction*>(QStringLiteral("tcp"))->isChecked());
    EXPECT_TRUE(boxes.shown().isEmpty()) << boxes.texts().join(QLatin1Char('|')).toStdString();
}

TEST_F(MainWindowTest, RightsDatabaseBlocksItsAreasAndIgnoresRowsOutOfRange) {
    {
        const QString name = db::uniqueConnectionName(QStringLiteral("rights-test"));
        ASSERT_TRUE(db::open(ts->folder().rightsPath(), name));
        exec(QSqlDatabase::database(name),
             QStringLiteral("INSERT INTO DoNotSendArea (Area) VALUES (7), (300)"));
        db::close(name);
    }
    ASSERT_TRUE(load());
    EXPECT_TRUE(ts->tables().DoNotSendAreas[7]);
    EXPECT_FALSE(ts->tables().DoNotSendAreas[44]);
    EXPECT_FALSE(ts->tables().RightsDbUnavailable);
}

TEST_F(MainWindowTest, MissingRightsDatabaseBlocksNothing) {
    QFile::remove(ts->folder().rightsPath());
    ASSERT_TRUE(load());
    EXPECT_TRUE(ts->tables().RightsDbUnavailable);
    for (bool blocked : ts->tables().DoNotSendAreas)
        EXPECT_FALSE(blocked);
}

TEST_F(MainWindowTest, WatchdogAndSmsSettingsAreFollowedAndBadOnesReported) {
    ts->userSettings().setText(QStringLiteral("useWatchDog"), QStringLiteral("0"));
    ts->userSettings().setText(QStringLiteral("EnableSMS"), QStringLiteral("yes"));
    ASSERT_TRUE(load());
    EXPECT_FALSE(ts->timers().WatchDogRefresh.isActive());
    EXPECT_TRUE(ts->timers().DTRPulseTimer.isActive());
    EXPECT_TRUE(ts->timers().WatchDogPeriodTimer.isActive());
    EXPECT_TRUE(comments().filter(QStringLiteral("EnableSMS is not a number")).size() == 1);
}

TEST_F(MainWindowTest, CloseIsRefusedWhenShutdownIsForbiddenUnlessTheSystemAsks) {
    ASSERT_TRUE(load());
    ts->config().DoNotAllowShutDown = 1;
    ts->userSettings().setText(QStringLiteral("LumarothTop"), QStringLiteral("x"));
    EXPECT_FALSE(window->Form_QueryUnload(Lumaroth::UserClose));
    EXPECT_EQ(boxes.texts().last(),
              QStringLiteral("Lumaroth has been configured NOT to shutdown. You may minimise Lumaroth only"));
    // A refused close saves nothing.
    EXPECT_EQ(ts->userSettings().text(QStringLiteral("LumarothTop")), QStringLiteral("x"));

    for (int mode : {Lumaroth::ProgramClose, Lumaroth::SessionEnd, Lumaroth::TaskManager})
        EXPECT_TRUE(window->Form_QueryUnload(mode)) << mode;
    window->SystemShutdown = true;
    EXPECT_TRUE(window->Form_QueryUnload(Lumaroth::UserClose));
    EXPECT_NE(ts->userSettings().text(QStringLiteral("LumarothTop")), QStringLiteral("x"));
}

TEST_F(MainWindowTest, ShutdownAnnouncesItselfWaitsForEnginesAndClosesTheDatabase) {
    const qint64 id = macrofix::addMacro(ts->MainDb(), QStringLiteral("long"));
    macrofix::addDelay(ts->MainDb(), id, 60);
    ASSERT_TRUE(load());
    window->show();
    services->runtime().RunMacro(QStringLiteral("long"));
    ASSERT_TRUE(waitUntil([&] { return services->runtime().busySlotCount() == 1; }));
    node.clearReceived();
    int exitCode = -1;
    QObject::connect(window.get(), &Lumaroth::shutdownFinished, [&](int code) { exitCode = code; });

    window->requestClose(Lumaroth::UserClose);
    EXPECT_EQ(exitCode, 0);
    EXPECT_TRUE(window->shutdownStarted());
    EXPECT_EQ(services->runtime().busySlotCount(), 0);
    EXPECT_FALSE(ts->mainDbOpen());
    const QStringList c = comments();
    ASSERT_FALSE(c.filter(QStringLiteral("Lumaroth is ShutDown  after Up time of: ")).isEmpty());
    // "C" and the time as HHMMSS, with no sync byte and no checksum.
    const QString marker = services->net().commsSetup().StartMarker;
    EXPECT_TRUE(QRegularExpression(QStringLiteral("^C\\d{6}$")).match(marker).hasMatch())
        << marker.toStdString();
    EXPECT_TRUE(node.received().contains(marker.toLatin1()));
    EXPECT_FALSE(window->isVisible());
}

TEST_F(MainWindowTest, TheNextStartRestoresTheWindow) {
    ts->userSettings().setText(QStringLiteral("LumarothWindowState"), QStringLiteral("2"));
    ASSERT_TRUE(load());
    window->show();
    EXPECT_TRUE(window->windowState() & Qt::WindowMaximized);
    // Only the first activation restores.
    window->showNormal();
    window->Form_Activate();
    EXPECT_FALSE(window->windowState() & Qt::WindowMaximized);
}

TEST_F(MainWindowTest, ScriptsReachTheStationThroughLrOnly) {
    ASSERT_TRUE(load());
    EXPECT_TRUE(window->runScript(QStringLiteral("function main() { lr.RunMacro('x'); }")));
    EXPECT_TRUE(services->runtime().MacrosCueListbox().contains(QStringLiteral("x")) ||
                comments().join(QLatin1Char(' ')).contains(QStringLiteral("x")));
    EXPECT_TRUE(window->runScript(QStringLiteral("function main() { if (lr.PathtoDB.length == 0) throw 1; "
                                                 "if (lr.M1 !== '') throw 2; }")));
    // Nothing of the window but its public members.
    boxes.clear();
    EXPECT_FALSE(window->runScript(QStringLiteral("function main() { lr.close(); }")));
    EXPECT_FALSE(window->runScript(QStringLiteral("function main() {\n  nosuch();\n}")));
    ASSERT_EQ(boxes.shown().size(), 2);
    EXPECT_TRUE(boxes.texts().at(1).startsWith(QStringLiteral("Scripting Error 2:   ReferenceError")));
    EXPECT_EQ(boxes.shown().at(1).icon, QMessageBox::Information);
}

TEST_F(MainWindowTest, PanelButtonsRunTheirMacros) {
    const qint64 id = macrofix::addMacro(ts->MainDb(), QStringLiteral("Lobby On"));
    exec(ts->MainDb(),
         QStringLiteral("INSERT INTO Buttons (ButtonIndex, Buttonlabel, Macro_ID) VALUES (3, 'Lobby', ?)"),
         {id});
    ASSERT_TRUE(load());
    EXPECT_EQ(window->Command1(3)->text(), QStringLiteral("Lobby"));
    window->Command1_Click(3);
    EXPECT_TRUE(services->runtime().MacrosCueListbox().contains(QStringLiteral("Lobby On")) ||
                services->runtime().busySlotCount() > 0 ||
                comments().contains(QStringLiteral("Macro Started !")));
    window->Command1_Click(4);
    EXPECT_EQ(boxes.texts().last(), QStringLiteral("you have not assigned a starting macro to this button"));
}

TEST(ShutdownText, WritesWholeHoursAndMinutesWithTwoDigits) {
    struct Case {
        qint64 seconds;
        const char* text;
    } cases[] = {
        {2 * 3600 + 5 * 60, "02 hrs, 05 mins"}, {30, "00 hrs, 00 mins"}, {125 * 3600, "125 hrs, 00 mins"}};
    for (const Case& c : cases)
        EXPECT_EQ(Lumaroth::upTimeText(c.seconds),
                  QStringLiteral("Lumaroth is ShutDown  after Up time of: ") + QString::fromLatin1(c.text));
}

TEST(ServerStart, SendsOneStatusRequestAfterThePermissions) {
    TempStation ts;
    ASSERT_TRUE(ts.prepareDatabases());
    FakeServer server;
    ts->userSettings().setText(QStringLiteral("PrimaryServerPort"), QString::number(server.port()));
    ts->userSettings().setText(QStringLiteral("PrimaryLocalPort"), QString::number(FakeServer::freePort()));
    exec(ts->MainDb(),
         QStringLiteral("UPDATE Comms SET useTCP = 1, hostname = '127.0.0.1', secondaryhostname = ''"));
    MessageRecorder boxes;
    StationServices services(ts.station());
    Lumaroth window(ts.station(), services);
    ASSERT_TRUE(window.Form_Load());
    ASSERT_TRUE(
        waitUntil([&] { return !server.receivedStartingWith("Area Preset Status Request").isEmpty(); }));
    spinFor(100);
    EXPECT_EQ(server.receivedStartingWith("Area Preset Status Request").size(), 1);
    EXPECT_TRUE(window.findChild<QAction*>(QStringLiteral("tcp"))->isChecked());
    ts->timers().stopAll();
}

TEST(MainDatabase, ADamagedFileEndsTheStartWithAMessage) {
    TempStation ts;
    ASSERT_TRUE(ts.prepareDatabases());
    ts->closeMainDb();
    {
        QFile file(ts->PathtoDB());
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(QByteArray(8192, '\x5A'));
    }
    MessageRecorder boxes;
    StationServices services(ts.station());
    Lumaroth window(ts.station(), services);
    EXPECT_FALSE(window.Form_Load());
    ASSERT_EQ(boxes.shown().size(), 1);
    EXPECT_EQ(boxes.shown().first().icon, QMessageBox::Critical);
    EXPECT_TRUE(boxes.texts().first().contains(ts->PathtoDB()));
    ts->timers().stopAll();
}
