#include "app/StationRun.h"
#include "core/Database.h"
#include "netlink/SerialReception.h"
#include "support/SqlExec.h"
#include "support/WaitUntil.h"

#include <QElapsedTimer>
#include <QHash>
#include <QSqlError>
#include <QSqlQuery>
#include <QTimer>
#include <algorithm>
#include <gtest/gtest.h>
#include <unistd.h>

namespace {

// A level report that no other message of a run repeats: message n of a run.
QByteArray levelReport(int n) {
    QByteArray m(8, '\0');
    m[0] = char(0x1C);
    m[1] = char(1 + n % 250);   // area
    m[2] = char(n / 64000);     // channel
    m[3] = char(0x60);          // level report
    m[4] = char(n / 250 % 256); // level
    int sum = 0;
    for (int i = 0; i < 7; ++i)
        sum += quint8(m[i]);
    m[7] = char(-sum & 0xFF);
    return m;
}

// How a message's hex text stands in the event log.
QString hexText(const QByteArray& message) {
    return QString::fromLatin1(message.toHex(' ').toUpper());
}

// The hex texts logged as received from the PC node, oldest first, read from
// the monitor-log file as any other reader would (a write-ahead log a killed
// station left behind is taken in).
QStringList rowsFromNode(const QString& path) {
    return loggedField(path, QLatin1String("Hexstring"), QStringLiteral("Comms"));
}

QHash<QString, int> countsOf(const QStringList& rows) {
    QHash<QString, int> counts;
    for (const QString& row : rows)
        ++counts[row];
    return counts;
}

QHash<QString, int> loggedFromNode(const QString& path) {
    return countsOf(rowsFromNode(path));
}

// How many rows from `at` on make up `message`: 1 when it was logged whole,
// more when in pieces, 0 when those rows are something else.
qsizetype rowsOfMessage(const QStringList& rows, qsizetype at, const QByteArray& message) {
    const QString hex = hexText(message);
    QString joined;
    for (qsizetype i = at; i < rows.size(); ++i) {
        joined += (joined.isEmpty() ? QString() : QStringLiteral(" ")) + rows[i];
        if (joined == hex)
            return i - at + 1;
        if (!hex.startsWith(joined + QLatin1Char(' ')))
            return 0;
    }
    return 0;
}

// Whether `message` was logged, whole or in pieces.
bool loggedSomehow(const QStringList& rows, const QByteArray& message) {
    for (qsizetype i = 0; i < rows.size(); ++i) {
        if (rowsOfMessage(rows, i, message) > 0)
            return true;
    }
    return false;
}

// The ones of `messages` not logged yet.
QList<QByteArray> notLogged(const QString& path, const QList<QByteArray>& messages) {
    const QHash<QString, int> counts = loggedFromNode(path);
    QList<QByteArray> missing;
    for (const QByteArray& m : messages) {
        if (counts.value(hexText(m)) == 0)
            missing << m;
    }
    return missing;
}

// Polls the event log now and then (each look reads the file) until `messages` are in.
::testing::AssertionResult waitUntilLogged(StationRun& run, const QList<QByteArray>& messages,
                                           int timeoutMs) {
    const QString path = run.ts->folder().monitorLogPath();
    QElapsedTimer lastLook;
    QList<QByteArray> missing = messages;
    if (waitUntil(
            [&] {
                if (lastLook.isValid() && lastLook.elapsed() < 100)
                    return false;
                lastLook.start();
                missing = notLogged(path, messages);
                return missing.isEmpty();
            },
            timeoutMs))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure()
           << missing.size() << " of " << messages.size() << " messages not logged, the first "
           << hexText(missing.first()).toStdString() << "; " << run.errors().right(1000).toStdString();
}

// A station with monitor logging on, running on its PC node, its comms open.
void startLogging(StationRun& run) {
    ASSERT_TRUE(run.prepare([](const QSqlDatabase& db) {
        execBound(db, QStringLiteral("UPDATE Config SET enablemonitorlog = ?"), {1});
    }));
    ASSERT_TRUE(run.start());
    ASSERT_TRUE(waitUntil([&] { return run.node.received().contains("ZZ"); }, 30000))
        << run.errors().toStdString();
}

} // namespace

// Whatever way valid messages reach the station (a long burst, one byte at a
// time at the line's speed with a pause inside, beside a half frame or stray
// bytes), each one is decoded once and logged once, whole.
TEST(LoadAndFaultsProcess, EveryValidMessageIsLoggedOnce) {
    StationRun run;
    startLogging(run);
    if (::testing::Test::HasFatalFailure())
        return;
    int next = 0;
    QList<QByteArray> expected;

    // A burst of 1,000 messages in one write, right behind a stray byte: the
    // station reads it in pieces of whatever size while the line never goes
    // quiet, and no piece starts on a message unless the station finds it.
    QByteArray burst(1, char(0xFF));
    for (int i = 0; i < 1000; ++i) {
        expected << levelReport(next++);
        burst += expected.last();
    }
    ASSERT_TRUE(run.node.send(burst));
    ASSERT_TRUE(waitUntilLogged(run, expected, 20000));

    // Noise next to a message, each in one write, the line quiet between them.
    struct Noise {
        const char* name;
        QByteArray before;
        QByteArray after;
    } noises[] = {
        {"three bytes of a frame before", QByteArray::fromHex("1C0520"), {}},
        {"four bytes of a frame before", QByteArray::fromHex("5C01FF41"), {}},
        {"two stray bytes after", {}, QByteArray::fromHex("00FF")},
        {"a half frame before and stray bytes after", QByteArray::fromHex("1C0520"),
         QByteArray::fromHex("7E")},
    };
    for (const Noise& n : noises) {
        SCOPED_TRACE(n.name);
        const QByteArray message = levelReport(next++);
        expected << message;
        ASSERT_TRUE(run.node.send(n.before + message + n.after));
        ASSERT_TRUE(waitUntilLogged(run, {message}, 10000));
    }

    // 20 messages one byte at a time, 1 ms apart as on a 9600-baud line, each
    // with one pause inside it, many times the quiet that ends a chunk and a
    // good part of the station's wait for the rest of a message, so that the
    // station reads every message in pieces however fast the machine. The
    // first piece waits for the rest, and the station joins them: a message
    // whose rest comes well within that wait is logged whole. The
    // next message goes once the one before is logged, so the line is quiet
    // between messages however late a loaded station reads.
    // A message the node itself could not send that fast (a loaded machine
    // held the test up) may rightly be logged in pieces: it must still come
    // once, and another takes its place among the 20.
    constexpr int kWhole = 20;
    constexpr int kMostSent = 3 * kWhole;
    constexpr int kInTimeMs = SerialReception::kSplitMessageWaitMs / 2;
    constexpr int kPauseMs = SerialReception::kSplitMessageWaitMs / 4;
    static_assert(kPauseMs + 7 < kInTimeMs);
    const QString logPath = run.ts->folder().monitorLogPath();
    struct Sent {
        QByteArray message;
        bool inTime;
    };
    QList<Sent> byteByByte;
    for (int inTime = 0; inTime < kWhole;) {
        ASSERT_LT(byteByByte.size(), kMostSent)
            << "the node was held up too often to send " << kWhole << " messages at the line's pace";
        SCOPED_TRACE(byteByByte.size());
        const QByteArray message = levelReport(next++);
        // The pause falls after 1 to 7 bytes, in turn.
        const qsizetype pauseBefore = 1 + byteByByte.size() % (message.size() - 1);
        QElapsedTimer sending;
        sending.start();
        for (qsizetype k = 0; k < message.size(); ++k) {
            if (k == pauseBefore)
                ::usleep(kPauseMs * 1000);
            else if (k > 0)
                ::usleep(1000);
            ASSERT_TRUE(run.node.send(message.mid(k, 1)));
        }
        byteByByte << Sent{message, sending.elapsed() < kInTimeMs};
        inTime += byteByByte.last().inTime ? 1 : 0;
        QElapsedTimer lastLook;
        ASSERT_TRUE(waitUntil(
            [&] {
                if (lastLook.isValid() && lastLook.elapsed() < 100)
                    return false;
                lastLook.start();
                return loggedSomehow(rowsFromNode(logPath), message);
            },
            // A starved station reads and logs late.
            20000))
            << run.errors().right(2000).toStdString();
    }

    run.process.terminate();
    ASSERT_TRUE(run.waitForEnd(10000)) << run.errors().toStdString();
    run.expectCleanExit();
    const QStringList rows = rowsFromNode(logPath);
    const QHash<QString, int> counts = countsOf(rows);
    for (const QByteArray& m : expected)
        EXPECT_EQ(counts.value(hexText(m)), 1) << hexText(m).toStdString();
    // From the first of them on, the rows are the byte-by-byte messages in
    // order, each once: whole when sent in time, and nothing else between.
    qsizetype at = rows.indexOf(hexText(expected.last())) + 1;
    while (at < rows.size() && rowsOfMessage(rows, at, byteByByte.constFirst().message) == 0)
        ++at;
    for (const Sent& s : byteByByte) {
        const QString hex = hexText(s.message);
        const qsizetype n = rowsOfMessage(rows, at, s.message);
        ASSERT_GT(n, 0) << hex.toStdString() << " is not the next row: "
                        << rows.mid(at, 3).join(QStringLiteral(" | ")).toStdString();
        EXPECT_EQ(counts.value(hex), n == 1 ? 1 : 0) << hex.toStdString() << " logged again";
        if (s.inTime) {
            EXPECT_EQ(n, 1) << hex.toStdString() << " logged in pieces: "
                            << rows.mid(at, n).join(QStringLiteral(" | ")).toStdString();
        }
        at += n;
    }
    ::testing::Test::RecordProperty("held_up_messages", int(byteByByte.size()) - kWhole);
}

// A station killed outright while its network is busy loses at most what it
// took in during its last second: what it had read before is in the event
// log, and both databases are sound for the next start. What the station has
// read is measured on its input queue, so a station starved by a loaded
// machine, which reads late, is held to what it read rather than to what was
// sent.
TEST(LoadAndFaultsProcess, KillDuringTrafficLosesAtMostTheLastSecond) {
    constexpr int kPerSecond = 300;
    constexpr int kTrafficMs = 2000;
    for (int trial = 1; trial <= 3; ++trial) {
        SCOPED_TRACE(trial);
        StationRun run;
        startLogging(run);
        if (::testing::Test::HasFatalFailure())
            return;

        // Whole messages at the rate the network carries them; each message's
        // end is noted as an offset into the traffic, and every tick notes how
        // much of the traffic the station has read by then.
        QList<QByteArray> sent;
        QList<qint64> sentEnd;
        qint64 trafficBytes = 0;
        struct Reading {
            qint64 at;
            qint64 trafficRead;
        };
        QList<Reading> readings;
        const qint64 writtenBefore = run.node.bytesWritten();
        QElapsedTimer traffic;
        traffic.start();
        auto noteReading = [&] {
            // Bytes the node wrote besides the traffic are echoes; counting
            // them all as read first under-states the traffic read, never
            // over-states it.
            const qint64 written = run.node.bytesWritten() - writtenBefore;
            const qint64 read = written - run.node.unreadByStation();
            readings.append(
                {traffic.elapsed(), qBound<qint64>(0, read - (written - trafficBytes), trafficBytes)});
        };
        QTimer pace;
        pace.setTimerType(Qt::PreciseTimer);
        pace.setInterval(5);
        QObject::connect(&pace, &QTimer::timeout, [&] {
            noteReading();
            const qint64 now = traffic.elapsed();
            QByteArray bytes;
            while (sent.size() < now * kPerSecond / 1000) {
                sent << levelReport(int(sent.size()));
                bytes += sent.last();
                sentEnd << trafficBytes + bytes.size();
            }
            if (run.node.send(bytes))
                trafficBytes += bytes.size();
        });
        pace.start();
        // The kill comes once the traffic has run its time and the station has
        // read some of it more than a second before, so there is something
        // it must not lose.
        auto readSomeASecondAgo = [&] {
            const qint64 now = traffic.elapsed();
            return std::any_of(readings.begin(), readings.end(),
                               [&](const Reading& r) { return r.at <= now - 1000 && r.trafficRead > 0; });
        };
        ASSERT_TRUE(waitUntil([&] { return traffic.elapsed() >= kTrafficMs && readSomeASecondAgo(); },
                              kTrafficMs + 30000));
        run.process.kill(); // SIGKILL, while the messages keep coming
        const qint64 killedAt = traffic.elapsed();
        ASSERT_TRUE(run.process.waitForFinished(10000));
        pace.stop();
        EXPECT_EQ(run.process.exitStatus(), QProcess::CrashExit);

        EXPECT_TRUE(db::isSound(run.ts->PathtoDB(), db::mainDbTables()));
        const QString logPath = run.ts->folder().monitorLogPath();
        EXPECT_TRUE(db::isSound(logPath, db::monitorLogTables()));

        // What the station had read a second before it was killed.
        qint64 readBeforeLastSecond = 0;
        for (const Reading& r : readings)
            if (r.at <= killedAt - 1000)
                readBeforeLastSecond = qMax(readBeforeLastSecond, r.trafficRead);

        const QHash<QString, int> counts = loggedFromNode(logPath);
        int missingEarly = 0;
        int logged = 0;
        int readEarly = 0;
        for (qsizetype i = 0; i < sent.size(); ++i) {
            const int n = counts.value(hexText(sent[i]));
            EXPECT_LE(n, 1) << hexText(sent[i]).toStdString();
            logged += n > 0;
            if (sentEnd[i] <= readBeforeLastSecond) {
                ++readEarly;
                if (n == 0)
                    ++missingEarly;
            }
        }
        EXPECT_EQ(missingEarly, 0) << logged << " of " << sent.size() << " messages logged, " << readEarly
                                   << " read a second before the kill; "
                                   << run.errors().right(2000).toStdString();
        EXPECT_GE(sent.size(), kPerSecond * kTrafficMs / 1000 - kPerSecond / 10);
        ::testing::Test::RecordProperty("read_a_second_before_the_kill", readEarly);
    }
}
