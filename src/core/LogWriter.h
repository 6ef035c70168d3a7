#pragma once

#include <QByteArray>
#include <QString>
#include <QtGlobal>
#include <chrono>
#include <memory>

class QMessageLogContext;

// The program's log goes out through this writer. Whoever logs (the station's
// thread, the script watch's thread) only queues the line; a thread of the
// writer's own writes it to the output. A terminal stopped with Ctrl-S, or a
// pipe whose reader stopped reading, then holds that thread alone: the
// network, the monitor and a stop go on. While the output takes nothing,
// lines are kept up to the bounds below, and the lines past them are dropped
// and counted; once the output takes lines again, the count is said where the
// lines are missing.
//
// The output is written as it is (blocking, as the shell or the service
// manager gave it); nothing here changes the file description, which the
// terminal or the shell share.
class LogWriter {
public:
    // What may wait for an output that takes nothing: this many lines and
    // bytes; a line past either is dropped and counted.
    static constexpr int kMaxQueuedLines = 10000;
    static constexpr qsizetype kMaxQueuedBytes = 4 * 1024 * 1024;
    // The most one write to the output carries (a batch of lines).
    static constexpr qsizetype kWriteChunkBytes = 64 * 1024;
    // How long the end of the process waits for what is queued to be
    // written, and how long a fatal message waits before Qt ends the process.
    static constexpr int kExitFlushMs = 500;
    static constexpr int kFatalFlushMs = 1000;
    // How long the writer's end waits for its thread; a thread held in a
    // write longer than that ends on its own once the write returns.
    static constexpr int kStopWaitMs = 200;

    // Writes to `fd`, which the caller keeps open for as long as the writer
    // and its thread live.
    explicit LogWriter(int fd);
    ~LogWriter();
    LogWriter(const LogWriter&) = delete;
    LogWriter& operator=(const LogWriter&) = delete;

    // Queues one line (its newline included); false when it was dropped.
    // Never waits on the output.
    bool post(QByteArray line);
    // Queues a line past the bounds: the last words of a process about to end.
    void postAlways(QByteArray line);
    // Waits until everything queued is written (or failed); false when the
    // output did not take it all within `within`.
    bool flush(std::chrono::milliseconds within);

    struct Counts {
        quint64 written = 0; // lines written
        quint64 dropped = 0; // lines dropped because the queue was full
        quint64 failed = 0;  // lines the output refused (a reader that has gone)
        int queuedLines = 0;
        qsizetype queuedBytes = 0;
    };
    Counts counts() const;

    // The line that says how many lines are missing at its place.
    static QByteArray droppedNotice(quint64 lines);
    // A message as the log writes it: the message cut to
    // logbound::kLogLineChars, then formatted as Qt formats it
    // (QT_MESSAGE_PATTERN, "category: message" by default), with its newline;
    // null when the pattern leaves nothing to write.
    static QByteArray formatLine(QtMsgType type, const QMessageLogContext& context, const QString& message);

    // The process's log: Qt's messages (every logging category, filtered by
    // QT_LOGGING_RULES as before) go through a writer on standard error from
    // now until the process ends; at its end, what is queued is written
    // within kExitFlushMs. Call once, first thing in main().
    static void install();
    // Waits for the installed writer as flush() does; true when none is installed.
    static bool flushInstalled(std::chrono::milliseconds within);

private:
    struct State;
    static void run(std::shared_ptr<State> state);

    std::shared_ptr<State> m_state;
};
