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
// the drawing processes), and keeps those the kernel will not let end.
//
// A process handed over is killed. One that has ended within kEndGraceMs is
// reaped and gone. One that has not is held in the kernel, reading a file on
// a share that has stopped answering: it is let go of, reaped whenever it
// ends, and counted against the mount that holds its files until then. The
// mount of a path is found as string work on the path against the mount
// table (/proc/self/mountinfo), never by a look at the share itself.
//
// What is held is refused, so that nothing more waits on it: a file that a
// process let go of still reads; every file of a mount on which
// kMostLetGoPerMount such processes wait; and every file while kMostLetGo of
// them wait in all. Files of other mounts are read as ever.
//
// Both owners of such processes share one reaper, so that a share is refused
// once kMostLetGoPerMount processes wait on it, whoever started them (those
// at work on it then are let go of too, should it hold them). Each let-go is
// traced once (letGoOf), and so is a mount's recovery once its last held
// process has ended (recovered).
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

    // Takes over a running process and ends it. `paths` are the files it was
    // reading or writing, `what` says what it did ("file reading",
    // "drawing") for the trace. `freed` is called, while `owner` lives, once
    // the process no longer holds the owner's place: when it has ended, or
    // when it is let go of. It is called on the event loop, never within
    // this call or within a signal of the process. Returns false, and takes
    // nothing over, for a process that has already ended.
    bool end(QProcess* process, const QStringList& paths, const QString& what, QObject* owner = nullptr,
             std::function<void()> freed = {});

    // Whether a process being ended, within its grace, reads one of `paths`:
    // a request for it waits, as the process has either ended in a moment or
    // will be let go of.
    bool heldByEnding(const QStringList& paths) const;
    // Why a request for `paths` is refused now; none when it may go ahead.
    std::optional<QString> refusal(const QStringList& paths) const;

    // Processes being ended, within their grace.
    int ending() const { return int(m_ending.size()); }
    // Processes let go of and not ended yet.
    int letGo() const { return int(m_letGo.size()); }
    // Processes let go of that wait on `mount`.
    int letGoOn(const QString& mount) const { return m_perMount.value(mount); }
    // Every file is refused.
    bool stuck() const { return letGo() >= kMostLetGo; }
    // Whether a new process may start: those being ended count against the
    // bound too, so that no more exist than it allows however fast they are
    // ended.
    bool roomForMore() const { return ending() + letGo() < kMostLetGo; }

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
    // A process let go of has ended: what was refused may be asked again.
    void freed();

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
};
