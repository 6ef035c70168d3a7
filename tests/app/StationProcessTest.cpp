#include "core/Database.h"
#include "support/PtyNode.h"
#include "support/TempStation.h"
#include "support/WaitUntil.h"

#include <QProcess>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <gtest/gtest.h>

// The station as an operator runs it: its own process on a prepared data
// folder, its serial port on a pseudo-terminal PC node, stopped by SIGTERM.
TEST(StationProcess, RunsOnAPcNodeAndShutsDownCleanlyOnSigterm) {
    PtyNode node;
    ASSERT_TRUE(node.isOpen());
    TempStation ts;
    ASSERT_TRUE(ts.prepareDatabases());
    {
        QSqlQuery q(ts->MainDb());
        q.prepare(QStringLiteral("UPDATE Comms SET comport = ?, useTCP = 0"));
        q.addBindValue(node.devicePath());
        ASSERT_TRUE(q.exec());
    }
    ts->closeMainDb();

    QTemporaryDir config;
    QProcess station;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LUMAROTH_HOME"), ts.root());
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    station.setProcessEnvironment(env);
    station.setProgram(QStringLiteral(LUMAROTH_BINARY));
    station.start();
    ASSERT_TRUE(station.waitForStarted(10000));

    // The start announcement reaches the node; a node that answers echoes all.
    ASSERT_TRUE(waitUntil([&] { return node.received().contains("ZZ"); }, 30000))
        << station.readAllStandardError().toStdString();

    bool ok = false;
    int seconds = qEnvironmentVariableIntValue("LUMAROTH_SOAK_SECONDS", &ok);
    if (!ok || seconds <= 0)
        seconds = 60;
    spinFor(seconds * 1000);
    ASSERT_EQ(station.state(), QProcess::Running) << station.readAllStandardError().toStdString();

    node.clearReceived();
    station.terminate(); // SIGTERM
    ASSERT_TRUE(waitUntil([&] { return station.state() == QProcess::NotRunning; }, 30000));
    const QString errors = QString::fromLocal8Bit(station.readAllStandardError());
    EXPECT_EQ(station.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(station.exitCode(), 0) << errors.toStdString();
    EXPECT_FALSE(errors.contains(QLatin1String("AddressSanitizer"))) << errors.toStdString();
    EXPECT_FALSE(errors.contains(QLatin1String("runtime error"))) << errors.toStdString();
    EXPECT_TRUE(errors.contains(QLatin1String("Lumaroth is ShutDown  after Up time of: ")));
    // The shutdown announcement "C" + HHMMSS went to the node.
    EXPECT_TRUE(node.received().contains("C")) << node.received().toHex(' ').toStdString();

    EXPECT_TRUE(db::isSound(ts->PathtoDB()));
    EXPECT_TRUE(db::isSound(ts->folder().monitorLogPath()));
}
