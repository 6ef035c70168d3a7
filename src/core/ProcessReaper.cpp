#include "core/ProcessReaper.h"

#include "core/LiteralText.h"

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
    QStringList mounts;
    QString what;
    QPointer<QObject> owner;
    std::function<void()> freed;
};

namespace {

// The mount table escapes blanks, tabs, new lines and backslashes in octal.
QString unescapedMountPoint(const QByteArray& field) {
    QByteArray out;
    out.reserve(field.size());
    for (qsizetype i = 0; i < field.size(); ++i) {
        if (field.at(i) == '\\' && i + 3 < field.size()) {
            const QByteArray digits = field.mid(i + 1, 3);
            bool ok = false;
            const int code = digits.toInt(&ok, 8);
            if (ok && digits.size() == 3 && code < 256) {
                out.append(char(code));
                i += 3;
                continue;
            }
        }
        out.append(field.at(i));
    }
    return QFile::decodeName(out);
}

// A path as the mount table names its folders: absolute and without "." or "..".
QString tablePath(const QString& path) {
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
    m_ending.clear();
    const QDeadlineTimer deadline(kEndWaitMs);
    while (!killed.isEmpty() && !deadline.hasExpired()) {
        for (qsizetype i = killed.size() - 1; i >= 0; --i) {
            QProcess* p = killed.at(i);
            if (p->state() == QProcess::NotRunning ||
                p->waitForFinished(int(std::clamp<qint64>(deadline.remainingTime(), 1, 10)))) {
                delete p;
                killed.removeAt(i);
            }
        }
    }
    for (QProcess* p : std::as_const(killed))
        leaveToEnd(p);
}

bool ProcessReaper::end(QProcess* process, const QStringList& paths, const QString& what, QObject* owner,
                        std::function<void()> freed, quint64 work) {
    const QStringList stood = standing(work);
    stopWork(work);
    if (process->state() == QProcess::NotRunning)
        return false;
    const quint64 id = ++m_nextId;
    auto ending = std::make_unique<Ending>();
    ending->process = process;
    ending->paths = paths;
    ending->mounts = work != 0 ? stood : mountsOf(paths);
    count(m_endingOn, ending->mounts, 1);
    ending->what = what;
    ending->owner = owner;
    ending->freed = std::move(freed);
    // Its owner goes its own way; the process stays until the kernel has let it end.
    process->setParent(this);
    connect(process, &QProcess::finished, this, [this, id] { endedInGrace(id); });
    QTimer::singleShot(kEndGraceMs, Qt::PreciseTimer, this, [this, id] { graceOver(id); });
    m_ending.emplace(id, std::move(ending));
    send(*process);
    return true;
}

void ProcessReaper::send(QProcess& process) const {
    const qint64 pid = process.processId();
    if (m_endSignal == SIGKILL || pid <= 0)
        process.kill();
    else
        ::kill(pid_t(pid), m_endSignal);
}

void ProcessReaper::callLater(QObject* context, std::function<void()> call) {
    if (context && call)
        QTimer::singleShot(0, context, std::move(call));
}

std::unique_ptr<ProcessReaper::Ending> ProcessReaper::takeEnding(quint64 id) {
    const auto it = m_ending.find(id);
    if (it == m_ending.end())
        return nullptr;
    std::unique_ptr<Ending> e = std::move(it->second);
    m_ending.erase(it);
    disconnect(e->process, nullptr, this, nullptr);
    count(m_endingOn, e->mounts, -1);
    return e;
}

void ProcessReaper::endedInGrace(quint64 id) {
    std::unique_ptr<Ending> e = takeEnding(id);
    if (!e)
        return;
    // This runs within the process's own signal: it goes once that is over.
    e->process->deleteLater();
    callLater(e->owner, std::move(e->freed));
}

void ProcessReaper::graceOver(quint64 id) {
    std::unique_ptr<Ending> e = takeEnding(id);
    if (!e)
        return;
    QProcess* p = e->process;
    // It deletes itself once it has ended, whatever becomes of the reaper.
    leaveToEnd(p);
    Held held;
    held.process = p;
    held.paths = e->paths;
    // Where it stood: what it said, or where its paths lie as text.
    held.mounts = e->mounts;
    if (held.mounts.isEmpty())
        held.mounts << QStringLiteral("/");
    for (const QString& path : std::as_const(held.paths))
        ++m_heldPaths[path];
    count(m_perMount, held.mounts, 1);
    const quint64 heldId = id;
    connect(p, &QProcess::finished, this, [this, heldId] { heldEnded(heldId); });
    const QString path = held.paths.value(0);
    const QString mount = held.mounts.value(0);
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
    QStringList answering;
    for (const QString& mount : held.mounts)
        if (m_perMount.value(mount) <= 1)
            answering << mount;
    count(m_perMount, held.mounts, -1);
    // Told on the event loop, never within the process's own signal.
    callLater(this, [this, answering, mounts = held.mounts] {
        for (const QString& mount : answering)
            emit recovered(mount);
        emit freed(mounts);
    });
}

bool ProcessReaper::heldByEnding(const QStringList& paths) const {
    for (const auto& [id, e] : m_ending)
        for (const QString& path : paths)
            if (e->paths.contains(path))
                return true;
    return false;
}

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
                mount = held.mounts.value(0);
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

std::optional<QString> ProcessReaper::refusalOn(const QStringList& mounts, QString* refused) const {
    if (m_letGo.empty())
        return std::nullopt;
    if (stuck()) {
        return QStringLiteral("reading files is stuck: %1 processes wait on files that do not answer, on %2")
            .arg(letGo())
            .arg(listed(m_perMount.keys()));
    }
    for (const QString& mount : mounts) {
        const int waiting = m_perMount.value(mount);
        if (waiting < kMostLetGoPerMount)
            continue;
        if (refused)
            *refused = mount;
        QString example;
        for (const auto& [id, held] : m_letGo) {
            if (held.mounts.contains(mount)) {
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

void ProcessReaper::count(QHash<QString, int>& on, const QStringList& mounts, int by) {
    for (const QString& mount : mounts) {
        auto it = on.find(mount);
        if (it == on.end())
            it = on.insert(mount, 0);
        it.value() += by;
        if (it.value() <= 0)
            on.erase(it);
    }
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

quint64 ProcessReaper::startWork(const QStringList& paths) {
    const quint64 work = ++m_nextWork;
    const QStringList mounts = mountsOf(paths);
    m_work.emplace(work, mounts);
    count(m_atWorkOn, mounts, 1);
    return work;
}

void ProcessReaper::standOn(quint64 work, const QStringList& mounts) {
    const auto it = m_work.find(work);
    if (it == m_work.end())
        return;
    QStringList now;
    for (const QString& mount : mounts)
        if (!now.contains(mount))
            now << mount;
    count(m_atWorkOn, it->second, -1);
    it->second = now;
    count(m_atWorkOn, now, 1);
}

QStringList ProcessReaper::standing(quint64 work) const {
    const auto it = m_work.find(work);
    return it == m_work.end() ? QStringList() : it->second;
}

void ProcessReaper::stopWork(quint64 work) {
    const auto it = m_work.find(work);
    if (it == m_work.end())
        return;
    count(m_atWorkOn, it->second, -1);
    m_work.erase(it);
}

bool ProcessReaper::roomOn(quint64 work, const QStringList& mounts) const {
    const QStringList already = standing(work);
    for (const QString& mount : mounts)
        if (!already.contains(mount) && processesOn(mount) >= kMostLetGoPerMount)
            return false;
    return true;
}

bool ProcessReaper::roomFor(const QStringList& paths) const {
    for (const QString& path : paths)
        if (!climbs(path) && processesOn(mountOfPath(path)) >= kMostLetGoPerMount)
            return false;
    return true;
}

void ProcessReaper::readMountTable() {
    QFile table(m_mountTable);
    if (!table.open(QIODevice::ReadOnly))
        return;
    // The kernel's own text, a line per mount: never a look at a share.
    const QStringList points = mountPoints(table.readAll());
    if (!points.isEmpty())
        m_mountPoints = points;
}

QString ProcessReaper::mountOfPath(const QString& path) const {
    return mountOf(tablePath(path), m_mountPoints);
}

QString ProcessReaper::mountOf(const QString& path, const QStringList& mountPoints) {
    QString best;
    for (const QString& point : mountPoints) {
        if (point.size() <= best.size())
            continue;
        const bool holds = point == QLatin1String("/") || path == point ||
                           (path.startsWith(point) && path.at(point.size()) == QLatin1Char('/'));
        if (holds)
            best = point;
    }
    return best.isEmpty() ? QStringLiteral("/") : best;
}

QStringList ProcessReaper::mountPoints(const QByteArray& mountInfo) {
    // "36 35 98:0 /mnt1 /mnt/parent rw,noatime master:1 - ext3 /dev/root rw": the fifth field.
    QStringList points;
    for (const QByteArray& line : mountInfo.split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        if (fields.size() < 5 || !fields.at(4).startsWith('/'))
            continue;
        points << unescapedMountPoint(fields.at(4));
    }
    return points;
}
