#include "core/LogWriter.h"
#include "core/LogBounds.h"
#include "support/WaitUntil.h"

#include <QElapsedTimer>
#include <QMessageLogContext>
#include <QRegularExpression>
#include <chrono>
#include <fcntl.h>
#include <future>
#include <gtest/gtest.h>
#include <optional>
#include <thread>
#include <unistd.h>

using namespace std::chrono_literals;

namespace {

// A pipe as a pager or a stopped `tee` gives it: the writer's end blocking,
// as the shell made it; nobody reads the other end until the test does.
class StalledPipe {
public:
    StalledPipe() {
        if (::pipe2(m_fds, O_CLOEXEC) == 0)
            ::fcntl(m_fds[0], F_SETFL, ::fcntl(m_fds[0], F_GETFL) | O_NONBLOCK);
    }
    ~StalledPipe() {
        for (const int fd : m_fds) {
            if (fd >= 0)
                ::close(fd);
        }
    }
    StalledPipe(const StalledPipe&) = delete;
    StalledPipe& operator=(const StalledPipe&) = delete;

    bool isOpen() const { return m_fds[1] >= 0; }
    // Fills the pipe with empty lines, as far as it takes them: from now on
    // the writer's first write blocks until the reader reads.
    bool fill() {
        const int flags = ::fcntl(m_fds[1], F_GETFL);
        ::fcntl(m_fds[1], F_SETFL, flags | O_NONBLOCK);
        const QByteArray page(4096, '\n');
        while (::write(m_fds[1], page.constData(), size_t(page.size())) > 0) {
        }
        while (::write(m_fds[1], "\n", 1) == 1) {
        }
        const bool full = errno == EAGAIN;
        ::fcntl(m_fds[1], F_SETFL, flags);
        return full;
    }
    int writeEnd() const { return m_fds[1]; }
    // The reader goes away.
    void closeReadEnd() {
        ::close(m_fds[0]);
        m_fds[0] = -1;
    }
    // Reads what the pipe holds now.
    QByteArray read() {
        QByteArray got;
        char buf[65536];
        for (ssize_t n; m_fds[0] >= 0 && (n = ::read(m_fds[0], buf, sizeof buf)) > 0;)
            got.append(buf, n);
        m_read += got;
        return got;
    }
    // Reads until `done` holds of all that was read, or `timeoutMs` passed.
    bool readUntil(const std::function<bool(const QByteArray&)>& done, int timeoutMs = 20000) {
        return waitUntil(
            [&] {
                read();
                return done(m_read);
            },
            timeoutMs);
    }
    const QByteArray& everythingRead() const { return m_read; }

private:
    int m_fds[2] = {-1, -1};
    QByteArray m_read;
};

// Line n, padded to `size` bytes with its newline: a number the order can be read from.
QByteArray numberedLine(int n, int size) {
    QByteArray line = QByteArray::number(n).rightJustified(8, '0') + ' ';
    line += QByteArray(std::max<qsizetype>(0, size - line.size() - 1), 'x');
    line += '\n';
    return line;
}

// Makes `writer` hold in its first write, on a pipe filled beforehand: from
// then on it takes no line from its queue until the reader reads.
bool holdInAWrite(StalledPipe& pipe, LogWriter& writer) {
    if (!pipe.fill())
        return false;
    writer.post("held in the write\n");
    return waitUntil([&] { return writer.counts().queuedLines == 0; }, 20000);
}

// Posts `lines` from two threads at once, as the station's thread and the
// script watch's thread log, and says whether both were done within
// `timeoutMs`: a writer that waited on the stalled output never would be.
bool postFromTwoThreads(LogWriter& writer, int lines, int size, int timeoutMs) {
    auto half = [&writer, lines, size](int first) {
        for (int n = first; n < lines; n += 2)
            writer.post(numberedLine(n, size));
    };
    auto even = std::async(std::launch::async, half, 0);
    auto odd = std::async(std::launch::async, half, 1);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    return even.wait_until(deadline) == std::future_status::ready &&
           odd.wait_until(deadline) == std::future_status::ready;
}

// The numbers of the numbered lines in `text`, in the order they stand.
QList<int> numbersIn(const QByteArray& text) {
    QList<int> numbers;
    for (const QByteArray& line : text.split('\n')) {
        bool ok = false;
        const int n = line.left(8).toInt(&ok);
        if (ok && line.size() > 8 && line.at(8) == ' ')
            numbers << n;
    }
    return numbers;
}

} // namespace

// An output that takes nothing holds no thread that logs: whatever is posted
// returns at once, what waits stays within the bounds (in lines and in
// bytes), the rest is dropped and counted, and once the output takes lines
// again they come in order, and the count is said once, after them.
TEST(LogWriter, AStalledOutputHoldsNoLoggerAndSaysWhatItDroppedOnceItTakesLinesAgain) {
    const struct Case {
        const char* name;
        int lineSize;
        int lines;
        int kept; // what the bound keeps
    } cases[] = {
        {"many short lines: the bound in lines", 100, 3 * LogWriter::kMaxQueuedLines,
         LogWriter::kMaxQueuedLines},
        {"long lines: the bound in bytes", 3000, int(3 * LogWriter::kMaxQueuedBytes / 3000),
         int(LogWriter::kMaxQueuedBytes / 3000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        StalledPipe pipe;
        ASSERT_TRUE(pipe.isOpen());
        std::optional<LogWriter> writer(std::in_place, pipe.writeEnd());
        ASSERT_TRUE(holdInAWrite(pipe, *writer));
        const bool posted = postFromTwoThreads(*writer, c.lines, c.lineSize, 30000);
        if (!posted)
            pipe.closeReadEnd(); // lets the posting threads end
        ASSERT_TRUE(posted) << "a logger waited on the stalled output";

        const LogWriter::Counts held = writer->counts();
        EXPECT_EQ(held.queuedLines, c.kept);
        EXPECT_LE(held.queuedBytes, LogWriter::kMaxQueuedBytes);
        EXPECT_EQ(held.dropped, quint64(c.lines - c.kept));
        EXPECT_EQ(held.written, 0u);
        EXPECT_FALSE(writer->flush(50ms)) << "the output took nothing, yet everything was written";

        // The reader reads again.
        const QByteArray notice = LogWriter::droppedNotice(held.dropped);
        ASSERT_TRUE(pipe.readUntil([&](const QByteArray& all) { return all.contains(notice); }))
            << pipe.everythingRead().right(300).toStdString();
        EXPECT_TRUE(writer->flush(20s));
        pipe.read();
        const QByteArray all = pipe.everythingRead();
        EXPECT_EQ(all.count(QByteArray("of the log dropped")), 1);
        EXPECT_TRUE(all.endsWith(notice));
        // The lines kept came whole, each thread's in its order.
        const QList<int> numbers = numbersIn(all);
        EXPECT_EQ(numbers.size(), c.kept);
        int last[2] = {-1, -1};
        for (const int n : numbers) {
            EXPECT_GT(n, last[n % 2]);
            last[n % 2] = n;
        }
        EXPECT_EQ(writer->counts().written, quint64(c.kept) + 1);

        // A line logged now follows the notice, and nothing is said again.
        EXPECT_TRUE(writer->post("after the stall\n"));
        ASSERT_TRUE(pipe.readUntil([](const QByteArray& all) { return all.endsWith("after the stall\n"); }));
        EXPECT_EQ(pipe.everythingRead().count(QByteArray("of the log dropped")), 1);
        writer.reset();
    }
}

// Lines dropped while the output stalled are said just where they are
// missing: after the lines kept before them, before the first line that
// found room again.
TEST(LogWriter, TheCountStandsWhereTheLinesAreMissing) {
    StalledPipe pipe;
    ASSERT_TRUE(pipe.isOpen());
    LogWriter writer(pipe.writeEnd());
    ASSERT_TRUE(holdInAWrite(pipe, writer));
    int n = 0;
    while (writer.counts().dropped == 0)
        writer.post(numberedLine(n++, 100));
    const int firstDropped = n - 1;
    for (int i = 0; i < 10; ++i)
        writer.post(numberedLine(n++, 100));
    ASSERT_EQ(writer.counts().dropped, 11u);
    // The reader reads a little: the writer takes its next lines, which
    // leaves room in the queue, and the next line logged finds it.
    ASSERT_TRUE(pipe.readUntil(
        [&](const QByteArray&) { return writer.counts().queuedLines < LogWriter::kMaxQueuedLines; }));
    EXPECT_TRUE(writer.post(numberedLine(n++, 100)));
    ASSERT_TRUE(pipe.readUntil([&](const QByteArray& all) { return numbersIn(all).endsWith(n - 1); }));

    const QByteArray all = pipe.everythingRead();
    const QByteArray notice = LogWriter::droppedNotice(11);
    const qsizetype at = all.indexOf(notice);
    ASSERT_GE(at, 0) << all.right(300).toStdString();
    const QList<int> before = numbersIn(all.left(at));
    ASSERT_EQ(before.size(), firstDropped);
    EXPECT_EQ(before.last(), firstDropped - 1);
    EXPECT_EQ(numbersIn(all.mid(at)), QList<int>{n - 1});
    EXPECT_EQ(all.count(QByteArray("of the log dropped")), 1);
}

// The end of a writer (and of the process) waits for a stalled output only
// within its deadline; the thread held in the write ends on its own later.
TEST(LogWriter, ItsEndAndAFlushWaitForAStalledOutputOnlyWithinTheirDeadline) {
    StalledPipe pipe;
    ASSERT_TRUE(pipe.isOpen());
    std::optional<LogWriter> writer(std::in_place, pipe.writeEnd());
    ASSERT_TRUE(holdInAWrite(pipe, *writer));
    for (int n = 0; n < 10; ++n)
        writer->post(numberedLine(n, 100));
    QElapsedTimer clock;
    clock.start();
    EXPECT_FALSE(writer->flush(100ms));
    EXPECT_GE(clock.elapsed(), 99);
    clock.restart();
    writer.reset();
    // The end's deadline, with room for a loaded machine.
    EXPECT_LT(clock.elapsed(), LogWriter::kStopWaitMs + 3000);
    // The reader reads again: the thread writes what it holds, then ends.
    EXPECT_TRUE(pipe.readUntil([](const QByteArray& all) { return numbersIn(all).endsWith(9); }))
        << pipe.everythingRead().right(300).toStdString();
}

// An output whose reader has gone costs the lines and nothing else: no signal
// ends the process, every line is accounted for as failed, and a flush ends.
TEST(LogWriter, AnOutputWhoseReaderHasGoneCostsItsLinesOnly) {
    StalledPipe pipe;
    ASSERT_TRUE(pipe.isOpen());
    pipe.closeReadEnd();
    LogWriter writer(pipe.writeEnd());
    for (int n = 0; n < 100; ++n)
        EXPECT_TRUE(writer.post(numberedLine(n, 100)));
    EXPECT_TRUE(writer.flush(20s));
    EXPECT_EQ(writer.counts().failed, 100u);
    EXPECT_EQ(writer.counts().written, 0u);
}

// A line is formatted as Qt formats it (QT_MESSAGE_PATTERN's default:
// "category: message"), and a message of megabytes is cut to its bound.
TEST(LogWriter, ALineIsQtsOwnFormatAndAHugeMessageIsCut) {
    const QMessageLogContext context(nullptr, 0, nullptr, "lumaroth.monitor");
    EXPECT_EQ(LogWriter::formatLine(QtInfoMsg, context, QStringLiteral("Comms 1C 05 01 00 00 00 FF DF")),
              QByteArray("lumaroth.monitor: Comms 1C 05 01 00 00 00 FF DF\n"));
    const QString huge = QStringLiteral("Macro ") + QString(2 * 1024 * 1024, u'n');
    const QByteArray line = LogWriter::formatLine(QtWarningMsg, context, huge);
    EXPECT_TRUE(line.startsWith("lumaroth.monitor: Macro nnn"));
    EXPECT_TRUE(
        line.endsWith(QStringLiteral("… (cut: %1 characters)\n")
                          .arg(huge.size() - logbound::cut(huge, logbound::kLogLineChars).indexOf(u'…'))
                          .toLocal8Bit()))
        << line.right(60).toStdString();
    EXPECT_LE(line.size(), logbound::kLogLineChars + qsizetype(qstrlen("lumaroth.monitor: \n")) + 2);
    EXPECT_EQ(LogWriter::droppedNotice(3),
              QByteArray("lumaroth.debug: 3 lines of the log dropped: the output did not take them\n"));
}
