#include "app/StationRun.h"
#include "core/Packet.h"
#include "core/PacketBuilders.h"
#include "support/SqlExec.h"
#include "support/WaitUntil.h"

#include <QElapsedTimer>
#include <csignal>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace {

// A level report that no other report of a run repeats: report n.
QByteArray levelReport(int n) {
    return packet::make(0x1C, quint8(1 + n % 250), quint8(n / 64000), 0x60, quint8(n / 250 % 256), 0, 0xFF);
}

QString hexText(const QByteArray& message) {
    return QString::fromLatin1(message.toHex(' ').toUpper());
}

// Where the station writes its log: a pipe nobody reads, or a terminal that
// the operator stopped with Ctrl-S. The station's end of it is blocking, as
// the shell gives it; the test works the other end.
class StalledOutput {
public:
    enum Kind { Pipe, StoppedTerminal };

    explicit StalledOutput(Kind kind) : m_kind(kind) {
        if (kind == Pipe) {
            int fds[2];
            if (::pipe2(fds, O_CLOEXEC) != 0)
                return;
            m_reader = fds[0];
            m_station = fds[1];
        } else {
            // A terminal as a terminal emulator opens it: Ctrl-S and Ctrl-Q
            // stop and start its output (IXON).
            if (::openpty(&m_reader, &m_station, nullptr, nullptr, nullptr) != 0)
                return;
            ::fcntl(m_reader, F_SETFD, FD_CLOEXEC);
            ::fcntl(m_station, F_SETFD, FD_CLOEXEC);
            termios t = {};
            ::tcgetattr(m_station, &t);
            t.c_iflag |= IXON;
            ::tcsetattr(m_station, TCSANOW, &t);
        }
        ::fcntl(m_reader, F_SETFL, ::fcntl(m_reader, F_GETFL) | O_NONBLOCK);
    }
    ~StalledOutput() {
        for (const int fd : {m_reader, m_station}) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    StalledOutput(const StalledOutput&) = delete;
    StalledOutput& operator=(const StalledOutput&) = delete;

    bool isOpen() const { return m_station >= 0; }
    // The descriptor the station's stdout and stderr go to.
    int stationEnd() const { return m_station; }

    // The output takes nothing from now on: the pipe is full (a reader that
    // stopped long ago), the terminal has had a Ctrl-S.
    bool stall() {
        if (m_kind == StoppedTerminal)
            return ::write(m_reader, "\x13", 1) == 1;
        const int flags = ::fcntl(m_station, F_GETFL);
        ::fcntl(m_station, F_SETFL, flags | O_NONBLOCK);
        const QByteArray page(4096, '\n');
        while (::write(m_station, page.constData(), size_t(page.size())) > 0) {
        }
        while (::write(m_station, "\n", 1) == 1) {
        }
        const bool full = errno == EAGAIN;
        ::fcntl(m_station, F_SETFL, flags);
        return full;
    }
    // The operator types Ctrl-Q; the reader reads again.
    void resume() {
        if (m_kind == StoppedTerminal) {
            [[maybe_unused]] const ssize_t n = ::write(m_reader, "\x11", 1);
        }
        read();
    }
    // Reads what the output holds now.
    void read() {
        char buf[65536];
        for (ssize_t n; (n = ::read(m_reader, buf, sizeof buf)) > 0;)
            m_read.append(buf, n);
    }
    const QByteArray& everythingRead() const { return m_read; }

private:
    Kind m_kind;
    int m_reader = -1;
    int m_station = -1;
    QByteArray m_read;
};

} // namespace

// Started from a terminal the operator stops with Ctrl-S, or with its log
// through a pipe whose reader stopped reading (a pager, a stopped `tee`), the
// station goes on as if nothing happened: it comes up, takes storms of node
// reports into its monitor log, has an event's message at the node within
// 3 s, and a SIGTERM ends it within 5 s with 0 and its goodbye at the node.
// Once the output takes lines again, the log goes on where it stalled.
TEST(OutputStallProcess, AStalledOutputHoldsUpNeitherTheNetworkNorAStop) {
    const struct {
        const char* name;
        StalledOutput::Kind kind;
    } cases[] = {{"a pipe nobody reads", StalledOutput::Pipe},
                 {"a terminal stopped with Ctrl-S", StalledOutput::StoppedTerminal}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StalledOutput output(c.kind);
        ASSERT_TRUE(output.isOpen());
        const QByteArray evening = packet::make(0x1C, 9, 0x01, 0x20, 0, 0, 0xFF);
        StationRun run;
        ASSERT_TRUE(run.prepare([&](const QSqlDatabase& db) {
            execBound(db, QStringLiteral("UPDATE Config SET enablemonitorlog = ?"), {1});
            const qint64 macro = insertBound(
                db, QStringLiteral("INSERT INTO Macros (Macro, Enabled, MacroFolder_ID) VALUES (?, 1, 0)"),
                {QStringLiteral("Evening")});
            const qint64 dynalite = insertBound(
                db,
                QStringLiteral(
                    "INSERT INTO Dynalite (Area, Preset, Fade, DynaliteRS232) VALUES (9, 2, 1, ?)"),
                {evening});
            execBound(db, QStringLiteral("INSERT INTO MacrosDetails (Macro_ID, Dynalite_ID) VALUES (?, ?)"),
                      {macro, dynalite});
            execBound(
                db,
                QStringLiteral("INSERT INTO Events (EventName, Area, Preset, Macro_ID) VALUES (?, 5, 1, ?)"),
                {QStringLiteral("Evening comes"), macro});
        }));
        // The pipe's reader stopped long before; the operator types Ctrl-S
        // once the station is up, having read its start meanwhile.
        const bool stallsAtOnce = c.kind == StalledOutput::Pipe;
        if (stallsAtOnce) {
            ASSERT_TRUE(output.stall());
        }
        run.outputTo = output.stationEnd();
        ASSERT_TRUE(run.start());
        ASSERT_TRUE(waitUntil(
            [&] {
                if (!stallsAtOnce)
                    output.read();
                return run.node.received().contains("ZZ");
            },
            30000))
            << "the station did not come up";
        if (!stallsAtOnce) {
            output.read();
            ASSERT_TRUE(output.everythingRead().contains("lumaroth.debug: "))
                << output.everythingRead().right(2000).toStdString();
            ASSERT_TRUE(output.stall());
        }

        // Three storms of 250 reports, each in one write.
        const QString logPath = run.ts->folder().monitorLogPath();
        int next = 0;
        const auto storms = [&](int count) {
            for (int s = 0; s < count; ++s) {
                QByteArray storm;
                for (int i = 0; i < 250; ++i)
                    storm += levelReport(next++);
                ASSERT_TRUE(run.node.send(storm));
            }
            const QString last = hexText(levelReport(next - 1));
            QElapsedTimer look;
            ASSERT_TRUE(waitUntil(
                [&] {
                    if (look.isValid() && look.elapsed() < 200)
                        return false;
                    look.start();
                    return loggedField(logPath, QLatin1String("Hexstring"), QStringLiteral("Comms"))
                        .contains(last);
                },
                30000))
                << "the storm's last report was not logged";
        };
        ASSERT_NO_FATAL_FAILURE(storms(3));

        // An event's message reaches the node at once.
        run.node.clearReceived();
        const QByteArray report = *packet::BuildPresetPacket(5, 1, 1);
        QElapsedTimer clock;
        clock.start();
        ASSERT_TRUE(run.node.send(report));
        EXPECT_TRUE(waitUntil([&] { return run.node.countOf(evening) >= 1; }, 3000))
            << "the event's message was not at the node after " << clock.elapsed() << " ms";

        if (c.kind == StalledOutput::StoppedTerminal) {
            // Ctrl-Q: the log goes on where it stalled, the report of the
            // event among its lines; then Ctrl-S again, and another storm.
            const QByteArray eventLine = hexText(report).toLatin1();
            EXPECT_TRUE(waitUntil(
                [&] {
                    output.resume();
                    return output.everythingRead().contains(eventLine);
                },
                20000))
                << output.everythingRead().right(2000).toStdString();
            EXPECT_TRUE(output.everythingRead().contains("lumaroth.monitor: "));
            ASSERT_TRUE(output.stall());
            ASSERT_NO_FATAL_FAILURE(storms(1));
        }

        ASSERT_NO_FATAL_FAILURE(expectOrderlyStop(run, SIGTERM));
    }
}
