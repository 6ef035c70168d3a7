#include "core/LogWriter.h"

#include "core/Log.h"
#include "core/LogBounds.h"

#include <QMessageLogContext>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <fcntl.h>
#include <mutex>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// Writes all of `bytes`; false when the output refuses them (a reader that
// has gone, a descriptor that is closed). An output someone else made
// non-blocking is waited for as a blocking one would be.
bool writeAll(int fd, const QByteArray& bytes) {
    const char* p = bytes.constData();
    qsizetype left = bytes.size();
    while (left > 0) {
        const ssize_t n = ::write(fd, p, size_t(left));
        if (n > 0) {
            p += n;
            left -= n;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            pollfd out = {fd, POLLOUT, 0};
            ::poll(&out, 1, 100);
        } else {
            return false;
        }
    }
    return true;
}

std::atomic<LogWriter*> g_installed{nullptr};

void handleMessage(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const QByteArray line = LogWriter::formatLine(type, context, message);
    if (line.isNull())
        return;
    LogWriter* writer = g_installed.load(std::memory_order_acquire);
    if (!writer) {
        std::fwrite(line.constData(), 1, size_t(line.size()), stderr);
        return;
    }
    if (type == QtFatalMsg) {
        // Qt ends the process once this returns: give the line a moment to
        // get out, but never wait for ever on an output that takes nothing.
        writer->postAlways(line);
        writer->flush(std::chrono::milliseconds(LogWriter::kFatalFlushMs));
        return;
    }
    writer->post(line);
}

} // namespace

struct LogWriter::State {
    struct Item {
        QByteArray line;
        // Lines dropped just before this one, said in its place.
        quint64 droppedBefore = 0;
    };

    explicit State(int f) : fd(f) {}

    const int fd;
    mutable std::mutex mutex;
    std::condition_variable wake;     // the writer's thread: lines or the end
    std::condition_variable progress; // flush() and the end: lines written
    std::deque<Item> queue;
    qsizetype queuedBytes = 0;
    quint64 dropped = 0; // dropped since the last line queued, not said yet
    quint64 droppedTotal = 0;
    quint64 written = 0;
    quint64 failed = 0;
    bool busy = false; // a batch is being written
    bool stop = false;
    bool ended = false;
};

LogWriter::LogWriter(int fd) : m_state(std::make_shared<State>(fd)) {
    // Detached: nothing ever waits for this thread without a deadline. It
    // holds the state it needs, so a write that returns after this object
    // has gone (or in the last moments of the process) touches nothing freed.
    std::thread(&LogWriter::run, m_state).detach();
}

LogWriter::~LogWriter() {
    std::unique_lock lock(m_state->mutex);
    m_state->stop = true;
    m_state->wake.notify_one();
    m_state->progress.wait_for(lock, std::chrono::milliseconds(kStopWaitMs),
                               [this] { return m_state->ended; });
}

bool LogWriter::post(QByteArray line) {
    State& s = *m_state;
    {
        const std::lock_guard lock(s.mutex);
        if (int(s.queue.size()) >= kMaxQueuedLines || s.queuedBytes + line.size() > kMaxQueuedBytes) {
            ++s.dropped;
            ++s.droppedTotal;
            return false;
        }
        s.queuedBytes += line.size();
        s.queue.push_back({std::move(line), s.dropped});
        s.dropped = 0;
    }
    s.wake.notify_one();
    return true;
}

void LogWriter::postAlways(QByteArray line) {
    State& s = *m_state;
    {
        const std::lock_guard lock(s.mutex);
        s.queuedBytes += line.size();
        s.queue.push_back({std::move(line), s.dropped});
        s.dropped = 0;
    }
    s.wake.notify_one();
}

bool LogWriter::flush(std::chrono::milliseconds within) {
    State& s = *m_state;
    std::unique_lock lock(s.mutex);
    return s.progress.wait_for(lock, within,
                               [&s] { return s.ended || (s.queue.empty() && s.dropped == 0 && !s.busy); });
}

LogWriter::Counts LogWriter::counts() const {
    const State& s = *m_state;
    const std::lock_guard lock(s.mutex);
    Counts c;
    c.written = s.written;
    c.dropped = s.droppedTotal;
    c.failed = s.failed;
    c.queuedLines = int(s.queue.size());
    c.queuedBytes = s.queuedBytes;
    return c;
}

void LogWriter::run(std::shared_ptr<State> state) {
    // A station run as a background job of a terminal set to `stty tostop`
    // would be stopped, all of it, by its first line to that terminal: the
    // line is written instead (the terminal lets through a writer that
    // blocks the signal), and the rest of the station never writes there.
    // An output whose reader has gone fails the write (EPIPE) and costs its
    // lines, whatever the process does with SIGPIPE.
    sigset_t blocked;
    sigemptyset(&blocked);
    sigaddset(&blocked, SIGTTOU);
    sigaddset(&blocked, SIGPIPE);
    ::pthread_sigmask(SIG_BLOCK, &blocked, nullptr);

    State& s = *state;
    std::vector<State::Item> batch;
    for (;;) {
        batch.clear();
        quint64 droppedAtTheEnd = 0;
        {
            std::unique_lock lock(s.mutex);
            s.wake.wait(lock, [&s] { return !s.queue.empty() || s.dropped > 0 || s.stop; });
            if (s.queue.empty() && s.dropped == 0) {
                s.ended = true;
                s.progress.notify_all();
                return;
            }
            // One write of a few lines, so that what waits for the output
            // stays within the queue's bounds and one batch.
            qsizetype bytes = 0;
            while (!s.queue.empty() &&
                   (batch.empty() || bytes + s.queue.front().line.size() <= kWriteChunkBytes)) {
                State::Item& front = s.queue.front();
                bytes += front.line.size();
                s.queuedBytes -= front.line.size();
                batch.push_back(std::move(front));
                s.queue.pop_front();
            }
            // Lines dropped after the last one queued are missing at the end.
            if (s.queue.empty()) {
                droppedAtTheEnd = s.dropped;
                s.dropped = 0;
            }
            s.busy = true;
        }

        // The notices are made here, outside the lock: formatting them takes
        // Qt's own lock of the message pattern.
        QByteArray out;
        for (const State::Item& item : batch) {
            if (item.droppedBefore > 0)
                out += droppedNotice(item.droppedBefore);
            out += item.line;
        }
        if (droppedAtTheEnd > 0)
            out += droppedNotice(droppedAtTheEnd);
        const bool ok = writeAll(s.fd, out);

        const std::lock_guard lock(s.mutex);
        s.busy = false;
        (ok ? s.written : s.failed) += batch.size();
        s.progress.notify_all();
    }
}

QByteArray LogWriter::droppedNotice(quint64 lines) {
    if (!lcDebug().isWarningEnabled())
        return {};
    const QString text =
        lines == 1 ? QStringLiteral("1 line of the log dropped: the output did not take it")
                   : QStringLiteral("%1 lines of the log dropped: the output did not take them").arg(lines);
    const QMessageLogContext context(nullptr, 0, nullptr, lcDebug().categoryName());
    return formatLine(QtWarningMsg, context, text);
}

QByteArray LogWriter::formatLine(QtMsgType type, const QMessageLogContext& context, const QString& message) {
    const QString formatted =
        qFormatLogMessage(type, context, logbound::cut(message, logbound::kLogLineChars));
    // Qt writes nothing when its pattern leaves nothing (an empty message
    // still makes an empty line).
    if (formatted.isNull())
        return {};
    QByteArray line = formatted.toLocal8Bit();
    line += '\n';
    return line;
}

void LogWriter::install() {
    if (g_installed.load())
        return;
    // A station started with its standard error closed would otherwise write
    // its log into whatever file or socket it opens next under that number.
    if (::fcntl(STDERR_FILENO, F_GETFD) < 0 && errno == EBADF) {
        const int null = ::open("/dev/null", O_WRONLY | O_CLOEXEC);
        if (null >= 0 && null != STDERR_FILENO) {
            ::dup2(null, STDERR_FILENO);
            ::close(null);
        }
    }
    // Never deleted: Qt may log from any thread until the last moment of
    // the process, and the writer's thread may be held in a write then.
    g_installed.store(new LogWriter(STDERR_FILENO), std::memory_order_release);
    qInstallMessageHandler(handleMessage);
    std::atexit([] { flushInstalled(std::chrono::milliseconds(kExitFlushMs)); });
}

bool LogWriter::flushInstalled(std::chrono::milliseconds within) {
    LogWriter* writer = g_installed.load(std::memory_order_acquire);
    return !writer || writer->flush(within);
}
