#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <csignal>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

// Reads the files that settings and stored data name (media files, plan
// pictures, address books, calendars, attachments) in short-lived processes
// of the program lumaroth-fileread beside the station's executable, one
// process per request, and hands each answer back on the event loop. No
// thread of the station opens, reads or even looks at such a file: one on a
// share that stops answering holds a process, which is killed, and never the
// station or its shutdown.
//
// Every request has its own time bound, counted from the start of its
// process: one not answered within it is answered "took longer than N s" and
// its process killed. At most kProcesses processes run at once; requests
// beyond wait in one queue for the whole station, in which every asker (the
// context object given with a request) takes its turn, round robin, so that
// an asker whose files do not answer costs the others at most its own time
// bound. A killed process frees its place at once; a request for a file it
// still holds waits until it has ended. One that has not ended kEndGraceMs
// after its kill is held in the kernel: it is let go of, reaped whenever it
// ends, and stuckReading() names its file; the files it holds are refused at
// once ("stuck reading this file") until it has ended. While kMostLetGo such
// processes have not ended, every request is refused; processes killed and
// not yet ended count against that number before any new one starts.
//
// Every request is answered exactly once, on the event loop and never within
// the call that asked, unless it is dropped or its context is destroyed
// first (which drops it); dropping a request whose process runs kills the
// process. At the service's end every process is killed and waited for no
// longer than kEndWaitMs; requests still out are not answered.
class FileService : public QObject {
    Q_OBJECT
public:
    // At most this many processes run at once.
    static constexpr int kProcesses = 4;
    // A killed process that has not ended this long after its kill is held
    // in the kernel (a file on a share that stopped answering): it is let go of.
    static constexpr int kEndGraceMs = 2000;
    // While this many processes let go of have not ended, every request is refused.
    static constexpr int kMostLetGo = 16;
    // The most one read may ask for: with kProcesses at work, the station
    // holds at most kProcesses times this of files being read.
    static constexpr qint64 kMaxReadBytes = 64LL << 20;
    // How long the service's end waits for the processes it has killed.
    static constexpr int kEndWaitMs = 500;

    // What a file is on disk: its size and when it was last written
    // (nanoseconds since the epoch).
    struct Stamp {
        qint64 bytes = -1;
        qint64 modifiedNs = 0;
        bool operator==(const Stamp&) const = default;
    };

    // How a request ended.
    struct Answer {
        enum class Outcome {
            Done,      // read, looked at, copied
            Unchanged, // asked only if changed, and the file is as it was: nothing read
            Missing,   // the file (or a folder on its way) is not there
            Failed,    // the file could not be read or copied; `error` says why
            TimedOut,  // not answered within its time: its process was killed
            Refused,   // not tried: the program is missing, or reading is stuck on such files
        };
        enum class Place {
            Chosen,    // the chosen file is the target itself
            Free,      // no file of the target's name
            SameBytes, // the target holds the chosen file's bytes
            Different, // the target is another file
        };
        Outcome outcome = Outcome::Refused;
        QString error; // why, for anything but Done and Unchanged
        // What the file was when its process looked at it; none when it got
        // no further.
        std::optional<Stamp> stamp;
        QByteArray bytes; // a read: what was read
        // A read: the file holds more than was asked for. A copy: refused,
        // as the file holds more than its bound.
        bool more = false;
        Place place = Place::Free; // a place: what the target is
        bool ok() const { return outcome == Outcome::Done || outcome == Outcome::Unchanged; }
    };
    using Done = std::function<void(const Answer&)>;

    explicit FileService(QObject* parent = nullptr);
    ~FileService() override;

    // The file-reading program beside the station's own executable.
    static QString defaultProgram();
    void setProgram(const QString& program) { m_program = program; }
    QString program() const { return m_program; }

    struct ReadOptions {
        // Read only if the file is no longer as this says: a file as it was
        // is answered Unchanged, unread.
        std::optional<Stamp> ifChanged;
        // A file larger than the most asked for is not read at all: answered
        // Done, with Answer::more and no bytes.
        bool wholeOnly = false;
    };
    // Reads up to `maxBytes` (at most kMaxReadBytes) of `path`. Returns the
    // ticket for drop().
    quint64 read(const QString& path, qint64 maxBytes, int timeLimitMs, QObject* context, Done done,
                 const ReadOptions& options);
    quint64 read(const QString& path, qint64 maxBytes, int timeLimitMs, QObject* context, Done done) {
        return read(path, maxBytes, timeLimitMs, context, std::move(done), ReadOptions());
    }
    // Makes `folder` where it is missing and sees what `target` is beside
    // `chosen` (Answer::place).
    quint64 place(const QString& chosen, const QString& folder, const QString& target, int timeLimitMs,
                  QObject* context, Done done);
    // Copies `from` over `to` through a file beside it that takes its place
    // only once it is whole; a file of more than `maxBytes` is refused
    // (Failed, with Answer::more) and nothing of it is left.
    quint64 copy(const QString& from, const QString& to, qint64 maxBytes, int timeLimitMs, QObject* context,
                 Done done);

    // Forgets a request: a waiting one never runs, a running one's process is killed.
    void drop(quint64 ticket);
    // Drops every request made for `context`.
    void dropAll(const QObject* context);

    // Requests not answered yet, running ones included.
    int pending() const;
    // Processes at work on a request.
    int running() const { return int(m_running.size()); }
    // The ids of the processes at work on a request.
    QList<qint64> processIds() const;
    // Processes started so far.
    int processesStarted() const { return m_started; }
    // Processes killed and not yet ended, those let go of included.
    int processesEnding() const { return int(m_ending.size()) + processesLetGo(); }
    // Processes let go of while they had not ended after their kill, and not ended yet.
    int processesLetGo() const { return int(m_letGo.size()); }
    // Every request is refused while too many processes are held in the kernel.
    bool stuck() const { return processesLetGo() >= kMostLetGo; }

    // The signal that ends a process: SIGKILL, which no process can hold
    // off. Tests that play a process the kernel holds send one their
    // stand-in ignores.
    void setEndSignal(int signal) { m_endSignal = signal; }

signals:
    // A killed process has not ended within its grace, and is let go of.
    void stuckReading(const QString& path);

private:
    struct Request {
        quint64 ticket = 0;
        QStringList arguments;
        QStringList paths; // the files it reads or writes
        qint64 maxBytes = 0;
        int timeLimitMs = 0;
        bool read = false;
        bool place = false;
        bool ifChanged = false;
        bool wholeOnly = false;
        const QObject* asker = nullptr;
        QPointer<QObject> alive;
        Done done;
    };
    struct Run;
    struct Ending;

    quint64 ask(Request request, QObject* context, Done done);
    void watch(QObject* context);
    void scheduleNext();
    void next();
    // The next request whose turn it is; none when every one waits for a
    // file that a process being ended holds.
    std::optional<Request> take();
    // Starts a process for the request; why not, when it cannot.
    std::optional<QString> start(Request& request);
    void readAnswer(Run& run);
    void ended(Run& run, int exitCode, QProcess::ExitStatus status);
    void failedToStart(Run& run);
    void timedOut(Run& run);
    // Answers the request of a run and ends its process.
    void finish(Run& run, Answer answer);
    // Ends the run's process without an answer.
    void endRun(Run& run);
    void end(QProcess& process) const;
    void graceOver(Ending* ending);
    bool heldByEnding(const Request& request) const;
    bool heldByLetGo(const Request& request) const;

    QString m_program;
    int m_endSignal = SIGKILL;
    quint64 m_nextTicket = 0;
    int m_started = 0;
    // Waiting requests of each asker, in the order asked, and the askers in
    // the order of their turns.
    QHash<const QObject*, std::deque<Request>> m_waiting;
    std::deque<const QObject*> m_turns;
    std::vector<std::unique_ptr<Run>> m_running;
    std::vector<std::unique_ptr<Ending>> m_ending;
    // Processes let go of, with the files each held.
    QHash<QProcess*, QStringList> m_letGo;
    QHash<QString, int> m_stuckPaths;
    QHash<const QObject*, QMetaObject::Connection> m_watched;
    // Refusals being handed out, by ticket, with their askers.
    QHash<quint64, const QObject*> m_delivering;
    QTimer m_next;
};
