#include "SerialLinkFixture.h"

#include "netlink/CommsSetup.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

// The PC node behind a path that stays the same (as /dev/serial/by-id/...
// does): pulling the node out hangs up its line, plugging one back in
// re-points the path to a new pseudo-terminal.
class PcNodeLossTest : public SerialLinkTest {
protected:
    void SetUp() override {
        SerialLinkTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        nodePath = dir.filePath(QStringLiteral("ttyNode"));
        ASSERT_TRUE(QFile::link(node.devicePath(), nodePath));
        ts->config().comport = nodePath;
        link->Comm1().setPortName(nodePath);
        ASSERT_TRUE(link->Comm1().open(QIODevice::ReadWrite));
        QObject::connect(&link->Comm1(), &QSerialPort::errorOccurred, [this](QSerialPort::SerialPortError e) {
            if (e != QSerialPort::NoError)
                ++portErrors;
        });
        QObject::connect(link.get(), &NetLink::pcNodeStatusChanged,
                         [this](const QString& t) { status << t; });
    }

    void plugIn(PtyNode& fresh) {
        QFile::remove(nodePath);
        ASSERT_TRUE(QFile::link(fresh.devicePath(), nodePath));
    }

    // Pulls the node out (its path goes with it, as an adapter's does) and
    // waits until the station has let go of the port.
    void unplug() {
        node.close();
        QFile::remove(nodePath);
        ASSERT_TRUE(waitUntil([&] { return !link->Comm1().isOpen(); }, 2000)) << "the lost port stays open";
    }

    QList<MonitorEntry> entriesOf(const QString& origin) {
        QList<MonitorEntry> out;
        for (const MonitorEntry& e : ts->monitor().entries())
            if (e.Origin == origin)
                out << e;
        return out;
    }

    QTemporaryDir dir;
    QString nodePath;
    int portErrors = 0;
    QStringList status;
};

TEST_F(PcNodeLossTest, AnUnpluggedNodeGivesOneEntryNoBusyLoopAndIsOpenedAgainWhenBack) {
    unplug();
    const int errorsAtClose = portErrors;
    spinFor(300);
    // A closed port wakes nobody: the hung-up line no longer reports on every turn of the loop.
    EXPECT_EQ(portErrors, errorsAtClose);
    EXPECT_LE(portErrors, 3);
    const QList<MonitorEntry> errors = entriesOf(QStringLiteral("ERROR ***"));
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors.constFirst().Comments.contains(nodePath))
        << errors.constFirst().Comments.toStdString();
    EXPECT_TRUE(status.contains(SerialReception::kNodeNotConnected));
    EXPECT_FALSE(link->reception().PCNodeSeen);
    EXPECT_TRUE(link->commsSetup().portLost());
    EXPECT_TRUE(link->commsSetup().reopenTimer().isActive());
    EXPECT_EQ(link->commsSetup().reopenTimer().interval(), 5000);

    // While the node is away a try opens nothing and says nothing more; messages wait in the queue.
    link->commsSetup().reopenLostPort();
    EXPECT_FALSE(link->Comm1().isOpen());
    EXPECT_EQ(entriesOf(QStringLiteral("ERROR ***")).size(), 1);
    EXPECT_TRUE(messages.shown().isEmpty());
    link->sendRS232(message(7));

    PtyNode fresh;
    ASSERT_TRUE(fresh.isOpen());
    plugIn(fresh);
    link->commsSetup().reopenLostPort();
    ASSERT_TRUE(link->Comm1().isOpen());
    EXPECT_FALSE(link->commsSetup().portLost());
    EXPECT_FALSE(link->commsSetup().reopenTimer().isActive());
    EXPECT_EQ(entriesOf(QStringLiteral("System")).constLast().Comments,
              QStringLiteral("Initialise Comms 9600,N,8,1 COM:") + nodePath);

    // The waiting message leaves first, then the station announces itself as at a start.
    emit ts->config().releaserateChanged(40);
    ts->timers().RS232outboxTimer.start();
    ASSERT_TRUE(waitUntil([&] { return link->outbox().isEmpty(); }));
    EXPECT_EQ(folded(fresh.chunks()), (QList<QByteArray>{message(7), "AA", "ZZ"}));
    EXPECT_TRUE(link->reception().PCNodeSeen);
    EXPECT_EQ(entriesOf(QStringLiteral("ERROR ***")).size(), 1);
}

TEST_F(PcNodeLossTest, TheFiveSecondTimerFindsANodePluggedBackIn) {
    emit ts->config().releaserateChanged(40);
    unplug();
    PtyNode fresh;
    plugIn(fresh);
    QElapsedTimer away;
    away.start();
    ASSERT_TRUE(waitUntil([&] { return fresh.countOf("ZZ") > 0 && link->outbox().isEmpty(); }, 9000));
    EXPECT_GE(away.elapsed(), 4000);
    link->sendRS232(message(3));
    ASSERT_TRUE(waitUntil([&] { return link->outbox().isEmpty(); }));
    EXPECT_EQ(fresh.countOf(message(3)), 1);
    EXPECT_EQ(entriesOf(QStringLiteral("ERROR ***")).size(), 1);
}
