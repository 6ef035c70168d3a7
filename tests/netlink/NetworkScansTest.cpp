/*
 * Drives the timed scans of the network by calling their timer handlers directly, so that most
 * ticks need no waiting: heartbeat, area scan, channel requests and sensor polling. Results are
 * read from the outbox of the NetLink, the monitor entries, the shared tables and the state of the
 * station's timers. Channel requests pass through two stages, since queueing fills a list from the
 * lamp table and the timer handler later turns its entries into packets. Only the drain test runs
 * on real time, because it is about how two timers affect each other.
 */
#include "netlink/NetworkScans.h"
#include "core/Packet.h"
#include "netlink/NetLink.h"
#include "support/TempStation.h"
#include "support/WaitUntil.h"

#include <QElapsedTimer>
#include <QSqlQuery>
#include <QTimer>
#include <gtest/gtest.h>
#include <memory>

namespace {

// Day and month differ and have one digit, so the expected text shows both their order and the
// zero padding.
const QDateTime kWhen(QDate(2024, 3, 5), QTime(14, 7, 9));

class NetworkScansTest : public ::testing::Test {
protected:
    void SetUp() override {
        // A fatal failure in SetUp keeps the test body from running, so no test works on databases
        // that were not prepared.
        ASSERT_TRUE(ts.prepareDatabases());
        station().clock().setFixed(kWhen);
        net = std::make_unique<NetLink>(station());
        scans = std::make_unique<NetworkScans>(station(), *net);
    }
    Station& station() { return ts.station(); }
    SharedTables& tables() { return station().tables(); }
    // Returns a copy of the queue. Tests note its size first and look only at what was added after
    // that.
    QList<QByteArray> sent() { return net->outbox().CommsOutputbox(); }
    int heartbeats() {
        int n = 0;
        // Each matching entry adds 1, as the comparison has the value true; both origin and text
        // must fit.
        for (const MonitorEntry& e : station().monitor().entries())
            n += e.Origin == QStringLiteral("HeartBeat") && e.Comments == QStringLiteral("Lumaroth Lives");
        return n;
    }
    // Slots count from 1, while the calibration is indexed by box number. With {3, 7, 20}, slot 2
    // holds box 7 and the factor 2.0 stands at index 7.
    void setSensors(std::initializer_list<int> boxes) {
        int pos = 0;
        for (int box : boxes) {
            tables().SensorstoLog[++pos] = qint16(box);
            tables().SensorCalibration[box] = 2.0;
        }
        tables().SensorstoLogCount = qint16(pos);
    }
    static QByteArray luxRequest(int box) { return packet::make(0x5C, 0xA5, quint8(box), 0x09, 0, 0, 0xFF); }

    // The order matters: members are destroyed from the bottom up, so scans goes before the link
    // and the station it refers to.
    TempStation ts;
    std::unique_ptr<NetLink> net;
    std::unique_ptr<NetworkScans> scans;
};

// Nine ticks log nothing and the tenth logs one entry. Twenty more ticks make three in all, which
// shows that the count starts again after each heartbeat.
TEST_F(NetworkScansTest, HeartbeatOnEveryTenthTick) {
    EXPECT_EQ(station().timers().HeartBeatTimer.interval(), 60000);
    for (int i = 1; i <= 9; ++i)
        scans->HeartBeatTimer_Timer();
    EXPECT_EQ(heartbeats(), 0);
    scans->HeartBeatTimer_Timer();
    EXPECT_EQ(heartbeats(), 1);
    EXPECT_EQ(station().monitor().entries().constLast().TimeDateStamp, packet::dateTimeText(kWhen));
    for (int i = 1; i <= 20; ++i)
        scans->HeartBeatTimer_Timer();
    EXPECT_EQ(heartbeats(), 3);
}

TEST_F(NetworkScansTest, AreaScanAsksEveryAreaThenStops) {
    QTimer& timer = station().timers().FindAllAreasTimer;
    // The second round proves that a finished scan can start again at area 1. Its 255 packets are
    // cut out of the queue with before, since those of the first round may still be there.
    for (int round = 0; round < 2; ++round) {
        scans->startAreaScan();
        const int before = int(sent().size());
        for (int i = 0; i < 255; ++i)
            scans->FindAllAreasTimer_Timer();
        const QList<QByteArray> out = sent().mid(before);
        ASSERT_EQ(out.size(), 255);
        EXPECT_EQ(out.first(), packet::make(0x1C, 1, 0, 0x63, 0, 0, 0xFF));
        EXPECT_EQ(out.last(), packet::make(0x1C, 255, 0, 0x63, 0, 0, 0xFF));
        EXPECT_FALSE(timer.isActive());
        EXPECT_EQ(scans->ScanArea, 0);
    }
}

TEST_F(NetworkScansTest, QueueChannelRequestsReplacesTheAreasWaitingRequests) {
    QSqlQuery q(station().MainDb());
    // Inserted out of order, so that the ascending channels checked below cannot come from the
    // insertion order.
    for (int ch : {3, 1, 2}) {
        q.prepare(QStringLiteral("INSERT INTO LampFittingsonChannel (Area, Channel) VALUES (5, ?)"));
        q.addBindValue(ch);
        ASSERT_TRUE(q.exec());
    }
    // Both waiting requests of area 5 must go and that of area 7 must stay in front: 1 kept plus 3
    // lamps gives 4 entries.
    scans->ChannelRequestsList = {
        {QStringLiteral("5"), 9}, {QStringLiteral("7"), 4}, {QStringLiteral("5"), 8}};
    scans->QueueChannelRequests(5);
    ASSERT_EQ(scans->ChannelRequestsList.size(), 4);
    EXPECT_EQ(scans->ChannelRequestsList[0].area, QStringLiteral("7"));
    EXPECT_EQ(scans->ChannelRequestsList[1].channel, 1);
    EXPECT_EQ(scans->ChannelRequestsList[3].channel, 3);

    // An area without lamps queues nothing and leaves the timer as it was.
    QTimer& timer = station().timers().ChannelRequestsTimer;
    // Stopped by hand, so that a start by the next call would show.
    timer.stop();
    scans->QueueChannelRequests(9);
    EXPECT_FALSE(timer.isActive());
    EXPECT_EQ(scans->ChannelRequestsList.size(), 4);
}

// Preset reports of busy areas arrive faster than the drain's 200 ms; the
// drain must still send one request per interval meanwhile.
TEST_F(NetworkScansTest, DrainKeepsItsRhythmWhileRequestsKeepComing) {
    QSqlQuery q(station().MainDb());
    for (int area : {5, 6}) {
        for (int ch : {1, 2, 3}) {
            q.prepare(QStringLiteral("INSERT INTO LampFittingsonChannel (Area, Channel) VALUES (?, ?)"));
            q.addBindValue(area);
            q.addBindValue(ch);
            ASSERT_TRUE(q.exec());
        }
    }
    QTimer& drain = station().timers().ChannelRequestsTimer;
    ASSERT_EQ(drain.interval(), 200);
    int reports = 0;
    QTimer presetReports;
    // Alternates between areas 5 and 6 every 100 ms. If each call restarted the running 200 ms
    // drain, it would never come due and the wait below would time out.
    QObject::connect(&presetReports, &QTimer::timeout,
                     [&] { scans->QueueChannelRequests(5 + reports++ % 2); });
    presetReports.start(100);

    QElapsedTimer clock;
    clock.start();
    const int before = int(sent().size());
    EXPECT_TRUE(waitUntil([&] { return sent().size() >= before + 3; }, 2000));
    presetReports.stop();
    drain.stop();
    EXPECT_GE(reports, 5);
    // One request per 200 ms, not faster.
    EXPECT_GE(clock.elapsed(), 3 * 200 - 50);
    for (const QByteArray& request : sent().mid(before))
        EXPECT_EQ(quint8(request.at(3)), 0x61);
}

// All three lamps enter the list, and the range is applied only when a request is sent. The packet
// carries the channel minus 1, so channel 2 goes out as 01, while 0 and 257 would give -1 and 256,
// which do not fit a byte.
TEST_F(NetworkScansTest, LampOnAChannelOutOfRangeIsNotAsked) {
    QSqlQuery q(station().MainDb());
    for (int ch : {0, 2, 257}) {
        q.prepare(QStringLiteral("INSERT INTO LampFittingsonChannel (Area, Channel) VALUES (5, ?)"));
        q.addBindValue(ch);
        ASSERT_TRUE(q.exec());
    }
    scans->QueueChannelRequests(5);
    ASSERT_EQ(scans->ChannelRequestsList.size(), 3);
    const int before = int(sent().size());
    // One tick more than there are entries, which leaves room for a tick on an empty list.
    for (int i = 0; i < 4; ++i)
        scans->ChannelRequestsTimer_Timer();
    EXPECT_EQ(sent().mid(before), QList<QByteArray>{packet::make(0x1C, 5, 1, 0x61, 0, 0, 0xFF)});
    EXPECT_TRUE(scans->ChannelRequestsList.isEmpty());
    EXPECT_FALSE(station().timers().ChannelRequestsTimer.isActive());
}

// Each tick first settles the box asked before, then asks the next one. Asking sets the box's lux
// to -1, and a value still at -1 on the next tick counts as no answer.
TEST_F(NetworkScansTest, SensorPollAsksInTurnAndMarksSilentBoxes) {
    setSensors({3, 7, 20});
    QTimer& timer = station().timers().SensorloggingTimer;
    timer.start(45000);
    scans->setSensorFormVisible(true);

    scans->SensorloggingTimer_Timer(); // asks box 3
    EXPECT_EQ(sent().constLast(), luxRequest(3));
    EXPECT_EQ(tables().SensorLux[3], -1);
    tables().SensorLux[3] = 100;       // box 3 answers
    scans->SensorloggingTimer_Timer(); // asks box 7, shows box 3
    EXPECT_EQ(sent().constLast(), luxRequest(7));
    // Rows are numbered by slot, not by box. The raw 100 times the calibration 2.0 gives 200.
    EXPECT_EQ(scans->sensorRows()[1].lux, QStringLiteral("200"));
    EXPECT_FALSE(scans->sensorRows()[1].noAnswer);
    EXPECT_EQ(scans->sensorRows()[1].respondedAt, QStringLiteral("05/03/2024 14:07:09"));
    EXPECT_TRUE(scans->sensorRows()[2].askedLast);
    EXPECT_FALSE(scans->sensorRows()[1].askedLast);
    scans->SensorloggingTimer_Timer(); // asks box 20; box 7 stayed silent
    EXPECT_EQ(scans->sensorRows()[2].lux, QStringLiteral("???"));
    EXPECT_TRUE(scans->sensorRows()[2].noAnswer);
    scans->SensorloggingTimer_Timer(); // back to box 3; row 3 shows the last of the cycle
    EXPECT_EQ(sent().constLast(), luxRequest(3));
    EXPECT_EQ(scans->sensorRows()[3].lux, QStringLiteral("???"));
    EXPECT_TRUE(timer.isActive());

    // With no sensors left, the tick itself must stop the timer.
    tables().SensorstoLogCount = 0;
    scans->SensorloggingTimer_Timer();
    EXPECT_FALSE(timer.isActive());
}

// Whole minutes are counted in 60000 ms ticks, and the remaining seconds make one shorter tick
// before the poll. For 2:30 the ticks come after 60, 60 and 30 seconds, so the third one polls and
// sets the interval back to 60000.
TEST_F(NetworkScansTest, SensorIntervalCountsMinutesThenSeconds) {
    setSensors({3});
    QTimer& timer = station().timers().SensorloggingTimer;
    struct Case {
        int minutes, seconds;
        std::vector<int> pollsAtTick; // 1 = this tick polls
        // Timer interval in milliseconds once the tick is handled, so it is the wait before the
        // next tick. Both vectors need the same length, as one index runs through them.
        std::vector<int> intervalAfter;
    };
    const Case cases[] = {
        {2, 30, {0, 0, 1, 0, 0, 1}, {60000, 30000, 60000, 60000, 30000, 60000}},
        {2, 0, {0, 1, 0, 1}, {60000, 60000, 60000, 60000}},
        {1, 40, {0, 1, 0, 1}, {40000, 60000, 40000, 60000}},
    };
    for (const Case& c : cases) {
        tables().sensorPoll.LogIntervalMinutes = c.minutes;
        tables().sensorPoll.LogIntervalSeconds = qint16(c.seconds);
        // Count and interval are reset together, so that each case starts at the beginning of a
        // cycle.
        scans->SensorMinuteCount = 0;
        timer.start(60000);
        for (size_t i = 0; i < c.pollsAtTick.size(); ++i) {
            const int before = int(sent().size());
            scans->SensorloggingTimer_Timer();
            // With a single sensor a poll queues one packet, so the growth of the queue is 1 or 0
            // like the table entry.
            EXPECT_EQ(int(sent().size()) - before, c.pollsAtTick[i])
                << c.minutes << ":" << c.seconds << " tick " << i;
            EXPECT_EQ(timer.interval(), c.intervalAfter[i]) << c.minutes << ":" << c.seconds << " tick " << i;
        }
    }
}

} // namespace
