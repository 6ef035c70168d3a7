#pragma once

#include "core/AnswerQueue.h"
#include "core/ProcessReaper.h"
#include "fileread/FileReadProtocol.h"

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
#include <map>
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
// Every request has its own time bound, which runs while its process starts
// and, from the moment the station lets it go on, while it looks: one not
// answered within it is answered "took longer than N s" and its process
// killed. At most kProcesses processes run at once; requests beyond wait in
// one queue for the whole station, in which every asker (the context object
// given with a request) takes its turn, round robin, so that an asker whose
// files do not answer costs the others at most its own time bound. A killed
// process frees its place at once and goes to the reaper (ProcessReaper),
// which lets it go of should the kernel hold it: a request for a file such
// a process holds, or for a file on a share where too many of them wait, is
// refused at once, and files of other shares are read as ever. A request
// for a file that a process being ended reads waits until that process has
// ended or been let go of. Each process says which mount it goes to before
// it looks there, links followed as the kernel follows them (see
// FileReadProtocol.h): a share held past its bound refuses it with a word
// naming that share, and a share with no room left keeps it waiting, its
// time bound stopped. It goes on as soon as a place there frees, whoever's
// process freed it, with its whole time bound before it; one that finds no
// room within as long as its bound is answered "waiting for room on" the
// share, and never looked there.
//
// A request is known by its ticket, never used again. Every request is
// answered exactly once, on the event loop and never within the call that
// asked nor within a signal of a process, unless it is dropped or its
// context is destroyed first (which drops it); dropping a request whose
// process runs kills the process. A process that ends without a whole answer
// is run once more before its request is refused for it (Answer::passing).
// At the service's end every process is killed and waited for no longer
// than the reaper's bound; requests still out are not answered.
class FileService : public QObject {
    Q_OBJECT
public:
    // At most this many processes run at once.
    static constexpr int kProcesses = 4;
    // The most one read may ask for: with kProcesses at work, the station
    // holds at most kProcesses times this of files being read.
    static constexpr qint64 kMaxReadBytes = 64LL << 20;
    // The longest file name a request may carry, in UTF-8 bytes.
    static constexpr qint64 kMaxPathBytes = fileread::kMaxPathBytes;

    // What a file is on disk, as the reader found it.
    using Stamp = FileStamp;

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
        // Refused or failed for what befell the reading (the program missing,
        // a process that died or spoke nonsense), not for the file.
        bool passing = false;
        // What the file was when its process looked at it; none when it got
        // no further.
        std::optional<Stamp> stamp;
        QByteArray bytes; // a read: what was read
        // A read: the file holds more than was asked for. A copy: refused,
        // as the file holds more than its bound.
        bool more = false;
        Place place = Place::Free; // a place: what the target is
        // The mount its process last said it stood on, walking the file's
        // path as the kernel does; empty when it said none.
        QString mount;
        bool ok() const { return outcome == Outcome::Done || outcome == Outcome::Unchanged; }
    };
    using Done = std::function<void(const Answer&)>;

    // Processes are ended through `reaper`, which the station's readers and
    // drawers share; without one the service has its own.
    explicit FileService(ProcessReaper* reaper = nullptr, QObject* parent = nullptr);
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

    // Requests not answered yet: running ones, and those whose answer is on its way, included.
    int pending() const;
    // Processes at work on a request.
    int running() const { return int(m_running.size()); }
    // Processes that wait for room on the share they go to.
    int waitingForRoom() const;
    // The ids of the processes at work on a request.
    QList<qint64> processIds() const;
    // Processes started so far.
    int processesStarted() const { return m_started; }
    // Processes killed and not yet ended, those let go of included (of
    // every owner that shares the reaper).
    int processesEnding() const { return m_reaper->ending() + m_reaper->letGo(); }
    // Processes let go of while they had not ended after their kill, and not ended yet.
    int processesLetGo() const { return m_reaper->letGo(); }
    // Every request is refused while too many processes are held in the kernel.
    bool stuck() const { return m_reaper->stuck(); }
    ProcessReaper& reaper() { return *m_reaper; }

    // The signal that ends a process (see ProcessReaper::setEndSignal).
    void setEndSignal(int signal) { m_reaper->setEndSignal(signal); }

private:
    struct Request {
        quint64 ticket = 0;
        int tries = 0; // runs that ended without a whole answer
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

    quint64 ask(Request request, QObject* context, Done done);
    void watch(QObject* context);
    void scheduleNext();
    void next();
    // The next request whose turn it is; none when every one waits for a
    // file that a process being ended holds.
    std::optional<Request> take();
    // Starts a process for the request; why not, when it cannot.
    std::optional<QString> start(Request& request);
    Run* runOf(quint64 ticket) const;
    void readAnswer(quint64 ticket);
    // The process says it goes to `mounts`: on, once they have room; refused when held.
    void arrivedAt(quint64 ticket, const QStringList& mounts);
    // Lets go on the runs that wait for room on a mount, as far as there is room.
    void openGates();
    void ended(quint64 ticket, int exitCode, QProcess::ExitStatus status);
    void failedToStart(quint64 ticket);
    void timedOut(quint64 ticket);
    // Answers the request of a run and ends its process.
    void finish(quint64 ticket, Answer answer);
    // A run ended without a whole answer: run once more, or refused for it.
    void lost(quint64 ticket, const QString& why);
    // Ends the run's process and forgets the run; its request is returned.
    std::optional<Request> endRun(quint64 ticket);
    // Hands an answer out on the event loop.
    void answer(Request&& request, Answer answer);

    QString m_program;
    std::unique_ptr<ProcessReaper> m_ownReaper;
    ProcessReaper* m_reaper = nullptr;
    quint64 m_nextTicket = 0;
    int m_started = 0;
    // Waiting requests of each asker, in the order asked, and the askers in
    // the order of their turns.
    QHash<const QObject*, std::deque<Request>> m_waiting;
    std::deque<const QObject*> m_turns;
    std::map<quint64, std::unique_ptr<Run>> m_running;
    QHash<const QObject*, QMetaObject::Connection> m_watched;
    QTimer m_next;
    // Answers on their way, in the order given.
    AnswerQueue<Answer> m_answers{this};
};
