#pragma once

#include "core/Clock.h"

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <csignal>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class QProcess;

// Ends the station's helper processes that read files (the file-reading and
// the drawing processes), keeps those the kernel will not let end, and counts
// every such process by the share it stands on.
//
// A share is a file system, known by its device in the mount table
// (/proc/self/mountinfo, the kernel's own text: reading it looks at no
// share). One share mounted at several places (bind mounts) is one share,
// whichever of its mount points a process comes to it by; a message names
// it by a mount point where it is reached.
//
// A process at work is known by a work id (startWork) and stands where it
// says (standOn): the process walks its file's path itself, links and ".."
// as the kernel goes, and says each mount before it looks there. Until it
// has said, it stands where its paths lie as text (the longest mount point
// of the mount table on their way); that text is never a look at a share.
//
// A process handed over is killed. One that has ended within kEndGraceMs is
// reaped and gone. One that has not is held in the kernel, reading a file on
// a share that has stopped answering: it is let go of, reaped whenever it
// ends, and counted against the share it stood on until then.
//
// Every process of a share counts against that share's bound: those at work
// there, those within their grace and those let go of. No process goes to a
// share that has no room left (roomOn), so that one share never holds more
// than kMostLetGoPerMount of them, and no process starts while at work,
// ending and let go of come to kMostLetGo (roomForMore). What is held is
// refused, so that nothing more waits on it: a file that a process let go of
// still reads; every file of a share on which kMostLetGoPerMount such
// processes wait; and every file while kMostLetGo of them wait in all. Files
// of other shares are read as ever.
//
// Both owners of such processes share one reaper, and with it the steady
// clock that times their bounds and the pauses of those who ask (clock()).
// Each let-go is traced once (letGoOf), and so is a share's recovery once its
// last held process has ended (recovered). Whenever a place frees, whoever
// freed it, both owners hear of it (placeFreed), and those who were refused
// or waited for room on a share hear when it has room again (freed).
class ProcessReaper : public QObject {
    Q_OBJECT
public:
    // A killed process that has not ended this long after its kill is held in the kernel.
    static constexpr int kEndGraceMs = 2000;
    // At most this many processes stand on one share; its files are refused
    // while this many processes let go of wait there.
    static constexpr int kMostLetGoPerMount = 8;
    // While this many processes let go of have not ended, every file is refused.
    static constexpr int kMostLetGo = 32;
    // How long the reaper's end waits for the processes it is ending.
    static constexpr int kEndWaitMs = 500;

    explicit ProcessReaper(QObject* parent = nullptr);
    ~ProcessReaper() override;

    // The signal that ends a process: SIGKILL, which no process can hold
    // off. Tests that play a process the kernel holds send one their
    // stand-in ignores.
    void setEndSignal(int signal) { m_endSignal = signal; }
    int endSignal() const { return m_endSignal; }
    // Where the mount table is read from (tests name a table of their own).
    void setMountTable(const QString& path);
    // The table named by a test; empty for the kernel's own.
    QString namedMountTable() const;
    // What a helper program is told of the mount table, last on its command
    // line: the table named by a test, and nothing for the kernel's own.
    QStringList mountTableArguments() const;

    // The clock that times the processes' bounds, their waits for room and
    // the pauses of those who ask; tests set it.
    SteadyClock& clock() { return m_clock; }

    // Takes over a running process and ends it. `paths` are the files it was
    // reading or writing, `what` says what it did ("file reading",
    // "drawing") for the trace. `freed` is called, while `owner` lives, once
    // the process no longer holds the owner's place: when it has ended, or
    // when it is let go of. It is called on the event loop, never within
    // this call or within a signal of the process. Returns false, and takes
    // nothing over, for a process that has already ended.
    // `work` is the process's work id, when it has one: it stands where
    // that said, and the id is done with.
    bool end(QProcess* process, const QStringList& paths, const QString& what, QObject* owner = nullptr,
             std::function<void()> freed = {}, quint64 work = 0);

    // A process starts work on `paths`: it stands where they lie as text
    // until it says otherwise. Returns its work id.
    quint64 startWork(const QStringList& paths);
    // The process stands on `mounts` now, as it says.
    void standOn(quint64 work, const QStringList& mounts);
    // The mounts a process at work stands on, by the names it came by.
    QStringList standing(quint64 work) const;
    // Whether a process at work stands on the share of `mount`.
    bool standsOn(quint64 work, const QString& mount) const;
    // The process has ended by itself: it stands nowhere any more.
    void stopWork(quint64 work);
    // The first of `mounts` whose share has no room for the process, which
    // does not stand there yet; none when each has room.
    std::optional<QString> noRoomOn(quint64 work, const QStringList& mounts) const;
    bool roomOn(quint64 work, const QStringList& mounts) const { return !noRoomOn(work, mounts); }
    // Whether a new process for `paths` may start on the shares they lie on as text.
    bool roomFor(const QStringList& paths) const;
    // Whether the share of `mount` (every share, for none) has room and
    // refuses nothing: what was refused or waited for room there may be asked again.
    bool hasRoomOn(const QString& mount) const;
    // What a request that found no room on the share of `mount` in its time
    // is answered.
    QString waitingForRoom(const QString& mount) const;
    // Why a process that says it goes to `mounts` is refused now; none when
    // it may go (or wait for room).
    std::optional<QString> refusalOn(const QStringList& mounts, QString* mount = nullptr) const;
    // The mounts `paths` lie on as text (a path whose text climbs with ".."
    // has none: only its walk knows where it goes).
    QStringList mountsOf(const QStringList& paths);

    // Whether a process being ended, within its grace, reads one of `paths`:
    // a request for it waits, as the process has either ended in a moment or
    // will be let go of.
    bool heldByEnding(const QStringList& paths) const;
    // Why a request for `paths` is refused now; none when it may go ahead.
    // `mount`, when given, is set to the mount refused, or left empty when
    // every file is.
    std::optional<QString> refusal(const QStringList& paths, QString* mount = nullptr) const;

    // Processes being ended, within their grace.
    int ending() const { return int(m_ending.size()); }
    // Processes let go of and not ended yet.
    int letGo() const { return int(m_letGo.size()); }
    // Processes let go of that wait on the share of `mount`.
    int letGoOn(const QString& mount) const { return m_letGoOn.value(shareOf(mount)); }
    // Processes of the share of `mount`: at work there, within their grace, let go of.
    int processesOn(const QString& mount) const { return processesOnShare(shareOf(mount)); }
    // Processes at work.
    int atWork() const { return int(m_work.size()); }
    // Every file is refused.
    bool stuck() const { return letGo() >= kMostLetGo; }
    // Whether a new process may start: those being ended count against the
    // bound too, so that no more exist than it allows however fast they are
    // ended.
    bool roomForMore() const { return atWork() + ending() + letGo() < kMostLetGo; }

signals:
    // A process has not ended within its grace after its kill and is let go of.
    void letGoOf(const QString& what, const QString& path, const QString& mount);
    // The last process let go of on the share of `mount` has ended: its files are read again.
    void recovered(const QString& mount);
    // A share that had no room has room again, or a process let go of there
    // has ended: what was refused or waited for room on `mounts` (every
    // mount point of those shares) may be asked again.
    void freed(const QStringList& mounts);
    // A place has freed, whoever's process freed it: whatever waits for room
    // looks again.
    void placeFreed();

private:
    struct Ending;
    // Where a process stands: the mounts it came by, and their shares.
    struct Standing {
        QStringList mounts;
        QStringList shares;
    };
    struct Held {
        QProcess* process = nullptr;
        QStringList paths;
        Standing at;
    };

    // The process being ended of this id, no longer watched; none when gone.
    std::unique_ptr<Ending> takeEnding(quint64 id, bool frees);
    void endedInGrace(quint64 id);
    void graceOver(quint64 id);
    void heldEnded(quint64 id);
    void send(QProcess& process) const;
    // The mount of a path as text, from the table as last read.
    QString mountOfPath(const QString& path) const;
    void readMountTable();
    // The share of a mount point, by the table as last read; a point the
    // table does not list is a share of its own.
    QString shareOf(const QString& mount) const;
    // Where a process that says `mounts` stands, one mount per share; the
    // table is read again when it does not list one.
    Standing standingOn(const QStringList& mounts);
    // Every mount point of `shares`.
    QStringList mountPointsOf(const QSet<QString>& shares) const;
    int processesOnShare(const QString& share) const {
        return m_atWorkOn.value(share) + m_endingOn.value(share) + m_letGoOn.value(share);
    }
    // Counts processes onto `shares` or off them; off them frees places,
    // unless they move on within the reaper (`frees` false).
    void count(QHash<QString, int>& on, const QStringList& shares, int by, bool frees = true);
    // Tells, once on the event loop, what has freed since it was last told.
    void tellFreedSoon();
    void tellFreed();
    // Calls on the event loop, while `context` lives.
    void callLater(QObject* context, std::function<void()> call);

    int m_endSignal = SIGKILL;
    QString m_mountTable = QStringLiteral("/proc/self/mountinfo");
    QStringList m_mountPoints;
    std::vector<std::string> m_points; // the same, as the walk names them
    QHash<QString, QString> m_shareOf; // mount point -> device
    SteadyClock m_clock;
    quint64 m_nextId = 0;
    std::map<quint64, std::unique_ptr<Ending>> m_ending;
    std::map<quint64, Held> m_letGo;
    QHash<QString, int> m_heldPaths;
    quint64 m_nextWork = 0;
    std::map<quint64, Standing> m_work;
    // Processes by share.
    QHash<QString, int> m_atWorkOn;
    QHash<QString, int> m_endingOn;
    QHash<QString, int> m_letGoOn;
    // What is told next: shares that have been full, the shares and mounts
    // whose held processes have ended, and whether any place freed.
    QSet<QString> m_full;
    QSet<QString> m_heldEndedOn;
    QStringList m_recovered;
    bool m_placeFreed = false;
    bool m_tellScheduled = false;
};
