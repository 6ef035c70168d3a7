/*
 * Kills helper processes, tracks them until they have ended and counts them by share. A work entry
 * made by startWork is moved by standOn and closed by stopWork, or handed to end(), which sends
 * the kill and starts the grace. From there endedInGrace disposes of the process, or graceOver
 * passes it to m_letGo until heldEnded sees it finish. The per-share counts change only in
 * count(), which queues tellFreed when places free, so the signals about room go out from the
 * event loop.
 */
#include "core/ProcessReaper.h"

#include "core/LiteralText.h"
#include "fileread/MountWalk.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QTimer>

#include <algorithm>
#include <unistd.h>

// A process being ended, within its grace.
struct ProcessReaper::Ending {
    QProcess* process = nullptr;
    QStringList paths;
    Standing at;
    QString what;
    QPointer<QObject> owner;
    std::function<void()> freed;
};

namespace {

// A path as the mount table names its folders: absolute and without "." or "..".
QString tablePath(const QString& path) {
    // Works on text alone: /a/link/../b becomes /a/b even where link leads elsewhere, so callers
    // of mountOfPath skip climbing paths first. A relative path is taken from the current folder.
    return QDir::cleanPath(QDir::isAbsolutePath(path) ? path : QDir::current().absoluteFilePath(path));
}

// Whether the text of a path climbs with "..": only a walk knows where it goes.
bool climbs(const QString& path) {
    return path.split(QLatin1Char('/')).contains(QLatin1String(".."));
}

// Processes the kernel holds past their owners are left to end by
// themselves, each deleting itself once it has. They stay listed here until
// then, so that one still held when the station exits is one it left behind
// on purpose and can still name, not memory it lost.
QList<QProcess*>& leftToEnd() {
    static auto* processes = new QList<QProcess*>();
    return *processes;
}

void leaveToEnd(QProcess* p) {
    // Deleting a process that runs would wait for it.
    p->setParent(nullptr);
    leftToEnd().append(p);
    // The process is its own context here, so this connection outlives the reaper, whose
    // disconnects cut just the connections to itself.
    QObject::connect(p, &QProcess::finished, p, [p] {
        leftToEnd().removeOne(p);
        p->deleteLater();
    });
}

QString listed(const QStringList& mounts) {
    QStringList sorted = mounts;
    sorted.sort();
    sorted.removeDuplicates();
    if (sorted.size() > 5) {
        const qsizetype more = sorted.size() - 5;
        sorted = sorted.mid(0, 5);
        sorted << QStringLiteral("%1 more").arg(more);
    }
    return sorted.join(QLatin1String(", "));
}

} // namespace

ProcessReaper::ProcessReaper(QObject* parent) : QObject(parent) {}

ProcessReaper::~ProcessReaper() {
    // Those let go of are no child of this object: each goes once it has ended.
    for (auto& [id, held] : m_letGo)
        disconnect(held.process, nullptr, this, nullptr);
    // Those being ended are waited for together, and no longer than a
    // deadline: one the kernel holds past it is let go of, and deletes itself
    // once it has ended (deleting a process that runs would wait for it).
    QList<QProcess*> killed;
    for (auto& [id, e] : m_ending) {
        disconnect(e->process, nullptr, this, nullptr);
        killed.append(e->process);
    }
    // Drops the owners' freed calls uncalled; the processes live on in killed.
    m_ending.clear();
    const QDeadlineTimer deadline(kEndWaitMs);
    while (!killed.isEmpty() && !deadline.hasExpired()) {
        // Runs backwards so that removeAt(i) shifts no entry still to be visited. A wait lasts at
        // most 10 ms, so one held process cannot use up the deadline of the others.
        for (qsizetype i = killed.size() - 1; i >= 0; --i) {
            QProcess* p = killed.at(i);
            if (p->state() == QProcess::NotRunning ||
                p->waitForFinished(int(std::clamp<qint64>(deadline.remainingTime(), 1, 10)))) {
                delete p;
                killed.removeAt(i);
            }
        }
    }
    // These are still children of this object: they must be taken out before the QObject
    // destructor deletes its children.
    for (QProcess* p : std::as_const(killed))
        leaveToEnd(p);
}

void ProcessReaper::setMountTable(const QString& path) {
    m_mountTable = path;
    readMountTable();
}

QString ProcessReaper::namedMountTable() const {
    return m_mountTable == QLatin1String(mountwalk::kMountTable) ? QString() : m_mountTable;
}

QStringList ProcessReaper::mountTableArguments() const {
    const QString table = namedMountTable();
    if (table.isEmpty())
        return {};
    return {QLatin1String(mountwalk::kMountTableOption), table};
}

bool ProcessReaper::end(QProcess* process, const QStringList& paths, const QString& what, QObject* owner,
                        std::function<void()> freed, quint64 work) {
    if (process->state() == QProcess::NotRunning) {
        // An ended process still gives its place back. Work ids start at 1, so the default 0 finds
        // no entry and changes nothing.
        stopWork(work);
        return false;
    }
    // Where it stood: what it said, or where its paths lie as text.
    Standing at;
    if (const auto it = m_work.find(work); it != m_work.end()) {
        at = it->second;
        // It stays where it stands while it ends: no place frees yet.
        count(m_atWorkOn, at.shares, -1, false);
        m_work.erase(it);
    } else {
        at = standingOn(mountsOf(paths));
    }
    const quint64 id = ++m_nextId;
    auto ending = std::make_unique<Ending>();
    ending->process = process;
    ending->paths = paths;
    ending->at = at;
    count(m_endingOn, at.shares, 1);
    ending->what = what;
    ending->owner = owner;
    ending->freed = std::move(freed);
    // Its owner goes its own way; the process stays until the kernel has let it end.
    process->setParent(this);
    connect(process, &QProcess::finished, this, [this, id] { endedInGrace(id); });
    // Not cancelled when the process ends in time: graceOver then finds no entry and returns.
    QTimer::singleShot(kEndGraceMs, Qt::PreciseTimer, this, [this, id] { graceOver(id); });
    m_ending.emplace(id, std::move(ending));
    send(*process);
    return true;
}

void ProcessReaper::send(QProcess& process) const {
    const qint64 pid = process.processId();
    // For the system call a pid of 0 means the caller's whole process group, so without a real pid
    // QProcess does the ending.
    if (m_endSignal == SIGKILL || pid <= 0)
        process.kill();
    else
        ::kill(pid_t(pid), m_endSignal);
}

void ProcessReaper::callLater(QObject* context, std::function<void()> call) {
    if (context && call)
        QTimer::singleShot(0, context, std::move(call));
}

// Whichever of endedInGrace and graceOver comes first gets the entry, the other gets null. The
// process itself is left for the caller to dispose of.
std::unique_ptr<ProcessReaper::Ending> ProcessReaper::takeEnding(quint64 id, bool frees) {
    const auto it = m_ending.find(id);
    if (it == m_ending.end())
        return nullptr;
    std::unique_ptr<Ending> e = std::move(it->second);
    m_ending.erase(it);
    disconnect(e->process, nullptr, this, nullptr);
    count(m_endingOn, e->at.shares, -1, frees);
    return e;
}

void ProcessReaper::endedInGrace(quint64 id) {
    std::unique_ptr<Ending> e = takeEnding(id, true);
    if (!e)
        return;
    // This runs within the process's own signal: it goes once that is over.
    e->process->deleteLater();
    callLater(e->owner, std::move(e->freed));
}

void ProcessReaper::graceOver(quint64 id) {
    // It stays where it stood, let go of: no place frees.
    std::unique_ptr<Ending> e = takeEnding(id, false);
    if (!e)
        return;
    QProcess* p = e->process;
    // It deletes itself once it has ended, whatever becomes of the reaper.
    leaveToEnd(p);
    Held held;
    held.process = p;
    held.paths = e->paths;
    held.at = e->at;
    // No mount is known when, for example, all its paths climb with "..": it is then counted on
    // the root, so that the per-share bound and the messages have a place to name.
    if (held.at.mounts.isEmpty())
        held.at = standingOn({QStringLiteral("/")});
    // Counted per path: when two held processes read one file, it stays refused until both have
    // ended.
    for (const QString& path : std::as_const(held.paths))
        ++m_heldPaths[path];
    count(m_letGoOn, held.at.shares, 1);
    // The id is kept from m_ending, and std::map sorts by it, so loops over m_letGo follow the
    // order of the end() calls.
    const quint64 heldId = id;
    connect(p, &QProcess::finished, this, [this, heldId] { heldEnded(heldId); });
    const QString path = held.paths.value(0);
    const QString mount = held.at.mounts.value(0);
    m_letGo.emplace(heldId, std::move(held));
    callLater(e->owner, std::move(e->freed));
    callLater(this, [this, what = e->what, path, mount] { emit letGoOf(what, path, mount); });
}

void ProcessReaper::heldEnded(quint64 id) {
    const auto it = m_letGo.find(id);
    if (it == m_letGo.end())
        return;
    const Held held = std::move(it->second);
    m_letGo.erase(it);
    for (const QString& path : held.paths)
        if (auto p = m_heldPaths.find(path); p != m_heldPaths.end() && --p.value() <= 0)
            m_heldPaths.erase(p);
    // Index i names the same place in mounts and shares. The test needs the count from before this
    // process is taken off: with two held on a share, the first to end sees 2, the last sees 1 and
    // marks it recovered.
    for (qsizetype i = 0; i < held.at.shares.size(); ++i) {
        const QString& share = held.at.shares.at(i);
        if (m_letGoOn.value(share) <= 1)
            m_recovered << held.at.mounts.value(i);
        // Noted even for a share that was not full, since requests for this process's own files
        // were refused there.
        m_heldEndedOn.insert(share);
    }
    // Told on the event loop, never within the process's own signal.
    count(m_letGoOn, held.at.shares, -1);
}

bool ProcessReaper::heldByEnding(const QStringList& paths) const {
    for (const auto& [id, e] : m_ending)
        for (const QString& path : paths)
            if (e->paths.contains(path))
                return true;
    return false;
}

// Checks three reasons in order: everything stuck, then a file that a held process still reads,
// then a share with too many held.
std::optional<QString> ProcessReaper::refusal(const QStringList& paths, QString* refused) const {
    if (m_letGo.empty())
        return std::nullopt;
    // Every file is refused: that comes before any file's own refusal.
    if (stuck())
        return refusalOn({}, refused);
    for (const QString& path : paths) {
        if (!m_heldPaths.contains(path))
            continue;
        QString mount;
        for (const auto& [id, held] : m_letGo)
            if (held.paths.contains(path))
                mount = held.at.mounts.value(0);
        if (refused)
            *refused = mount;
        return QStringLiteral("stuck reading this file (on %1)").arg(literal::shownPath(mount));
    }
    QStringList mounts;
    for (const QString& path : paths)
        if (!climbs(path))
            mounts << mountOfPath(path);
    return refusalOn(mounts, refused);
}

// When stuck, gives the same text whatever mounts holds, even nothing, and leaves refused
// untouched.
std::optional<QString> ProcessReaper::refusalOn(const QStringList& mounts, QString* refused) const {
    if (m_letGo.empty())
        return std::nullopt;
    if (stuck()) {
        // Each share by the mount its first held process came by.
        QHash<QString, QString> named;
        for (const auto& [id, held] : m_letGo)
            for (qsizetype i = 0; i < held.at.shares.size(); ++i)
                if (!named.contains(held.at.shares.at(i)))
                    named.insert(held.at.shares.at(i), held.at.mounts.value(i));
        return QStringLiteral("reading files is stuck: %1 processes wait on files that do not answer, on %2")
            .arg(letGo())
            .arg(listed(named.values()));
    }
    for (const QString& mount : mounts) {
        const QString share = shareOf(mount);
        // Counts just those let go of. With 5 held and 3 at work on a share there is no room, as 5
        // + 3 = 8, but also no refusal: such a request waits.
        const int waiting = m_letGoOn.value(share);
        if (waiting < kMostLetGoPerMount)
            continue;
        if (refused)
            *refused = mount;
        QString example;
        for (const auto& [id, held] : m_letGo) {
            if (held.at.shares.contains(share)) {
                example = held.paths.value(0);
                break;
            }
        }
        return QStringLiteral("the files on %1 do not answer: %2 processes wait on them, one reading %3")
            .arg(literal::shownPath(mount))
            .arg(waiting)
            .arg(literal::shownPath(example));
    }
    return std::nullopt;
}

bool ProcessReaper::hasRoomOn(const QString& mount) const {
    if (mount.isEmpty())
        return !stuck();
    // The bound on processes already covers a share full of held ones; refusalOn adds the case
    // where 32 held in all, even on other shares, refuse this one too.
    return !refusalOn({mount}) && processesOn(mount) < kMostLetGoPerMount;
}

QString ProcessReaper::waitingForRoom(const QString& mount) const {
    return QStringLiteral("waiting for room on %1: %2 processes wait there")
        .arg(literal::shownPath(mount))
        .arg(processesOn(mount));
}

// Changes one of the three tables that processesOnShare sums, dropping entries at zero. A share at
// the bound stays in m_full until tellFreed finds it below. With frees false nothing is announced,
// because the process still takes up room.
void ProcessReaper::count(QHash<QString, int>& on, const QStringList& shares, int by, bool frees) {
    for (const QString& share : shares) {
        auto it = on.find(share);
        if (it == on.end())
            it = on.insert(share, 0);
        it.value() += by;
        if (it.value() <= 0)
            on.erase(it);
        if (processesOnShare(share) >= kMostLetGoPerMount)
            m_full.insert(share);
    }
    if (by < 0 && frees && !shares.isEmpty()) {
        m_placeFreed = true;
        tellFreedSoon();
    }
}

void ProcessReaper::tellFreedSoon() {
    if (m_tellScheduled)
        return;
    m_tellScheduled = true;
    QMetaObject::invokeMethod(this, &ProcessReaper::tellFreed, Qt::QueuedConnection);
}

void ProcessReaper::tellFreed() {
    // Cleared first, and the pending notes move to locals before the signals go out: a slot may
    // call back into the reaper and cause a new tellFreed.
    m_tellScheduled = false;
    QSet<QString> freedOn = std::exchange(m_heldEndedOn, {});
    for (auto it = m_full.begin(); it != m_full.end();) {
        // A share that went from 8 to 7 and back to 8 before this ran stays in m_full and is not
        // added here.
        if (processesOnShare(*it) < kMostLetGoPerMount) {
            freedOn.insert(*it);
            it = m_full.erase(it);
        } else {
            ++it;
        }
    }
    const QStringList answering = std::exchange(m_recovered, {});
    const bool placeFreed = std::exchange(m_placeFreed, false);
    for (const QString& mount : answering)
        emit recovered(mount);
    if (!freedOn.isEmpty())
        emit freed(mountPointsOf(freedOn));
    // Here this-> is needed, as the local placeFreed hides the signal of the same name.
    if (placeFreed)
        emit this->placeFreed();
}

QStringList ProcessReaper::mountsOf(const QStringList& paths) {
    readMountTable();
    QStringList mounts;
    for (const QString& path : paths) {
        if (climbs(path))
            continue;
        const QString mount = mountOfPath(path);
        if (!mounts.contains(mount))
            mounts << mount;
    }
    return mounts;
}

ProcessReaper::Standing ProcessReaper::standingOn(const QStringList& mounts) {
    // One unknown mount is enough to read the table again; if still not listed, it becomes its own
    // share.
    for (const QString& mount : mounts) {
        if (!m_shareOf.contains(mount)) {
            readMountTable();
            break;
        }
    }
    Standing at;
    for (const QString& mount : mounts) {
        const QString share = shareOf(mount);
        // With /a and /b both on device 8:1, {/a, /b} gives mounts {/a} and shares {8:1}: the
        // process counts once, under the name that came first.
        if (at.shares.contains(share))
            continue;
        at.mounts << mount;
        at.shares << share;
    }
    return at;
}

// Checks no bound itself; roomFor and roomForMore answer that. The shares are stored with the
// work, so counting off later uses the same keys even if the table has changed.
quint64 ProcessReaper::startWork(const QStringList& paths) {
    const quint64 work = ++m_nextWork;
    const Standing at = standingOn(mountsOf(paths));
    m_work.emplace(work, at);
    count(m_atWorkOn, at.shares, 1);
    return work;
}

void ProcessReaper::standOn(quint64 work, const QStringList& mounts) {
    const auto it = m_work.find(work);
    if (it == m_work.end())
        return;
    const Standing now = standingOn(mounts);
    // Counting just the difference keeps a share it stays on from looking freed: from {A, B} to
    // {B, C}, C gains one, A loses one and B is untouched.
    QStringList left, came;
    for (const QString& share : std::as_const(it->second.shares))
        if (!now.shares.contains(share))
            left << share;
    for (const QString& share : now.shares)
        if (!it->second.shares.contains(share))
            came << share;
    it->second = now;
    count(m_atWorkOn, came, 1);
    count(m_atWorkOn, left, -1);
}

QStringList ProcessReaper::standing(quint64 work) const {
    const auto it = m_work.find(work);
    return it == m_work.end() ? QStringList() : it->second.mounts;
}

bool ProcessReaper::standsOn(quint64 work, const QString& mount) const {
    const auto it = m_work.find(work);
    return it != m_work.end() && it->second.shares.contains(shareOf(mount));
}

void ProcessReaper::stopWork(quint64 work) {
    const auto it = m_work.find(work);
    if (it == m_work.end())
        return;
    const QStringList shares = it->second.shares;
    m_work.erase(it);
    count(m_atWorkOn, shares, -1);
}

std::optional<QString> ProcessReaper::noRoomOn(quint64 work, const QStringList& mounts) const {
    // A full share the process already stands on is no obstacle, since it is one of the processes
    // counted there.
    for (const QString& mount : mounts)
        if (!standsOn(work, mount) && processesOn(mount) >= kMostLetGoPerMount)
            return mount;
    return std::nullopt;
}

bool ProcessReaper::roomFor(const QStringList& paths) const {
    for (const QString& path : paths)
        if (!climbs(path) && processesOn(mountOfPath(path)) >= kMostLetGoPerMount)
            return false;
    return true;
}

void ProcessReaper::readMountTable() {
    // The kernel's own text, a line per mount: never a look at a share.
    const std::vector<mountwalk::Mount> mounts =
        mountwalk::mounts(mountwalk::readMountTable(QFile::encodeName(m_mountTable).constData()));
    // A read that gives nothing keeps the last table instead of making every mount a share of its
    // own.
    if (mounts.empty())
        return;
    m_mountPoints.clear();
    m_points.clear();
    m_shareOf.clear();
    // Where two lines name the same mount point, insert replaces the device, so the later line
    // decides.
    for (const mountwalk::Mount& m : mounts) {
        const QString point = QFile::decodeName(QByteArray::fromStdString(m.point));
        m_mountPoints << point;
        m_points.push_back(m.point);
        m_shareOf.insert(point, QString::fromStdString(m.device));
    }
}

QString ProcessReaper::shareOf(const QString& mount) const {
    // A device is "major:minor"; a mount point, which starts with "/", never is.
    return m_shareOf.value(mount, mount);
}

QStringList ProcessReaper::mountPointsOf(const QSet<QString>& shares) const {
    QStringList points;
    for (const QString& point : m_mountPoints)
        if (shares.contains(shareOf(point)) && !points.contains(point))
            points << point;
    // Shares named by a path are mount points the table did not list; they are told under that
    // name.
    for (const QString& share : shares)
        if (share.startsWith(QLatin1Char('/')) && !points.contains(share))
            points << share;
    return points;
}

QString ProcessReaper::mountOfPath(const QString& path) const {
    const std::string mount = mountwalk::mountOf(QFile::encodeName(tablePath(path)).toStdString(), m_points);
    return QFile::decodeName(QByteArray::fromStdString(mount));
}
