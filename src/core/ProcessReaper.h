#pragma once

#include <QByteArray>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <csignal>
#include <functional>
#include <map>
#include <memory>
#include <optional>

class QProcess;

// Ends the station's helper processes that read files (the file-reading and
// the drawing processes), keeps those the kernel will not let end, and counts
// every such process by the mount it stands on.
//
// A process at work is known by a work id (startWork) and stands where it
// says (standOn): the process walks its file's path itself, links and ".."
// as the kernel goes, and says each mount before it looks there. Until it
// has said, it stands where its paths lie as text (mountOf against the mount
// table, /proc/self/mountinfo); that text is never a look at a share.
//
// A process handed over is killed. One that has ended within kEndGraceMs is
// reaped and gone. One that has not is held in the kernel, reading a file on
// a share that has stopped answering: it is let go of, reaped whenever it
// ends, and counted against the mount it stood on until then.
//
// Every process of a mount counts against that mount's bound: those at work
// there, those within their grace and those let go of. No process goes to a
// mount that has no room left (roomOn), so that one share never holds more
// than kMostLetGoPerMount of them, and no process starts while at work,
// ending and let go of come to kMostLetGo (roomForMore). What is held is
// refused, so that nothing more waits on it: a file that a process let go of
// still reads; every file of a mount on which kMostLetGoPerMount such
// processes wait; and every file while kMostLetGo of them wait in all. Files
// of other mounts are read as ever.
//
// Both owners of such processes share one reaper. Each let-go is traced once
// (letGoOf), and so is a mount's recovery once its last held process has
// ended (recovered); each end of a held process frees a place on its mounts
// (freed).
class ProcessReaper : public QObject {
    Q_OBJECT
public:
    // A killed process that has not ended this long after its kill is held in the kernel.
    static constexpr int kEndGraceMs = 2000;
    // Files of a mount on which this many processes let go of wait are refused.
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
    void setMountTable(const QString& path) { m_mountTable = path; }
    // The table named by a test; empty for the kernel's own.
    QString namedMountTable() const {
        return m_mountTable == QLatin1String("/proc/self/mountinfo") ? QString() : m_mountTable;
    }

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
    // Where a process at work stands.
    QStringList standing(quint64 work) const;
    // The process has ended by itself: it stands nowhere any more.
    void stopWork(quint64 work);
    // Whether the process may go on to `mounts`: each it does not stand on
    // yet has room for one more process.
    bool roomOn(quint64 work, const QStringList& mounts) const;
    // Whether a new process for `paths` may start on the mounts they lie on as text.
    bool roomFor(const QStringList& paths) const;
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
    // Processes let go of that wait on `mount`.
    int letGoOn(const QString& mount) const { return m_perMount.value(mount); }
    // Processes of `mount`: at work there, within their grace, let go of.
    int processesOn(const QString& mount) const {
        return m_atWorkOn.value(mount) + m_endingOn.value(mount) + m_perMount.value(mount);
    }
    // Processes at work.
    int atWork() const { return int(m_work.size()); }
    // Every file is refused.
    bool stuck() const { return letGo() >= kMostLetGo; }
    // Whether a new process may start: those being ended count against the
    // bound too, so that no more exist than it allows however fast they are
    // ended.
    bool roomForMore() const { return atWork() + ending() + letGo() < kMostLetGo; }

    // The mount that holds `path` in a mount table's text: the longest mount
    // point that is the path or a folder on its way.
    static QString mountOf(const QString& path, const QStringList& mountPoints);
    // The mount points of a mount table (/proc/self/mountinfo's form).
    static QStringList mountPoints(const QByteArray& mountInfo);

signals:
    // A process has not ended within its grace after its kill and is let go of.
    void letGoOf(const QString& what, const QString& path, const QString& mount);
    // The last process let go of on `mount` has ended: its files are read again.
    void recovered(const QString& mount);
    // A process let go of has ended: what was refused for `mounts`, the
    // mounts it stood on, may be asked again.
    void freed(const QStringList& mounts);

private:
    struct Ending;
    struct Held {
        QProcess* process = nullptr;
        QStringList paths;
        QStringList mounts;
    };

    // The process being ended of this id, no longer watched; none when gone.
    std::unique_ptr<Ending> takeEnding(quint64 id);
    void endedInGrace(quint64 id);
    void graceOver(quint64 id);
    void heldEnded(quint64 id);
    void send(QProcess& process) const;
    // The mount of an absolute, clean path, from the table as last read.
    QString mountOfPath(const QString& path) const;
    void readMountTable();
    void count(QHash<QString, int>& on, const QStringList& mounts, int by);
    // Calls on the event loop, while `context` lives.
    void callLater(QObject* context, std::function<void()> call);

    int m_endSignal = SIGKILL;
    QString m_mountTable = QStringLiteral("/proc/self/mountinfo");
    QStringList m_mountPoints;
    quint64 m_nextId = 0;
    std::map<quint64, std::unique_ptr<Ending>> m_ending;
    std::map<quint64, Held> m_letGo;
    QHash<QString, int> m_perMount;
    QHash<QString, int> m_heldPaths;
    quint64 m_nextWork = 0;
    std::map<quint64, QStringList> m_work;
    QHash<QString, int> m_atWorkOn;
    QHash<QString, int> m_endingOn;
};
