#include "core/FileService.h"

#include "fileread/FileReadProtocol.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <unistd.h>

// One process at work on a request, and the answer being read from it.
struct FileService::Run {
    explicit Run(SteadyClock& clock) : timer(clock) {}
    QProcess* process = nullptr;
    Request request;
    // Its time bound while it starts and while it looks; while it waits for
    // room, the bound of that wait.
    SteadyTimer timer;
    std::optional<fileread::Frame> frame; // the frame whose payload comes next
    bool sawChunk = false;
    Answer answer;
    quint64 work = 0; // the reaper's count of it
    // Where it asked to go, while it waits for room there, and the mount
    // that has none.
    std::optional<QStringList> gate;
    QString waitingOn;
    bool looking = false; // let go on at least once
};

namespace {

using Outcome = FileService::Answer::Outcome;

const QString kNonsense = QStringLiteral("the file-reading process gave an answer that makes no sense");

QString seconds(int ms) {
    return (ms % 1000 == 0 ? QString::number(ms / 1000) : QString::number(ms / 1000.0, 'g', 3)) +
           QStringLiteral(" s");
}

FileService::Answer refusal(Outcome outcome, const QString& why, bool passing = false) {
    FileService::Answer a;
    a.outcome = outcome;
    a.error = why;
    a.passing = passing;
    return a;
}

// The reader cannot tell a name whose stored bytes were not UTF-8 (read as
// U+FFFD) from a name that is missing: the station can.
QString missingWhy(const QString& path, const QString& said) {
    if (path.contains(QChar::ReplacementCharacter))
        return QStringLiteral("its stored name holds bytes that are not UTF-8 text");
    return said;
}

} // namespace

FileService::FileService(ProcessReaper* reaper, QObject* parent)
    : QObject(parent), m_program(defaultProgram()), m_reaper(reaper) {
    if (!m_reaper) {
        m_ownReaper = std::make_unique<ProcessReaper>();
        m_reaper = m_ownReaper.get();
    }
    m_next.setSingleShot(true);
    m_next.setInterval(0);
    connect(&m_next, &QTimer::timeout, this, &FileService::next);
    // A place has freed, whichever owner's process freed it: what waits for
    // room, or was held back by what a process let go of reads, may go on.
    connect(m_reaper, &ProcessReaper::placeFreed, this, &FileService::scheduleNext);
}

FileService::~FileService() {
    for (auto it = m_watched.cbegin(); it != m_watched.cend(); ++it)
        disconnect(it.value());
    // The reaper ends them, and waits for them no longer than its bound.
    for (auto& [ticket, run] : m_running) {
        disconnect(run->process, nullptr, this, nullptr);
        if (!m_reaper->end(run->process, run->request.paths, QStringLiteral("file reading"), nullptr, {},
                           run->work))
            delete run->process;
    }
    m_running.clear();
}

QString FileService::defaultProgram() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QLatin1String(fileread::kProgramName));
}

int FileService::pending() const {
    int n = int(m_running.size()) + m_answers.waiting();
    for (auto it = m_waiting.cbegin(); it != m_waiting.cend(); ++it)
        n += int(it.value().size());
    return n;
}

int FileService::waitingForRoom() const {
    int n = 0;
    for (const auto& [ticket, run] : m_running)
        n += run->gate ? 1 : 0;
    return n;
}

QList<qint64> FileService::processIds() const {
    QList<qint64> ids;
    for (const auto& [ticket, run] : m_running)
        if (run->process->state() != QProcess::NotRunning)
            ids.append(run->process->processId());
    return ids;
}

quint64 FileService::read(const QString& path, qint64 maxBytes, int timeLimitMs, QObject* context, Done done,
                          const ReadOptions& options) {
    Request r;
    r.read = true;
    r.maxBytes = std::clamp<qint64>(maxBytes, 0, kMaxReadBytes);
    r.wholeOnly = options.wholeOnly;
    r.arguments = {QLatin1String(fileread::kReadOperation), path, QString::number(r.maxBytes),
                   QString::number(r.wholeOnly ? 1 : 0)};
    if (options.ifChanged) {
        const Stamp& known = *options.ifChanged;
        r.ifChanged = true;
        r.arguments << QString::number(known.bytes) << QString::number(known.modifiedNs)
                    << QString::number(known.changedNs) << QString::number(known.inode)
                    << QString::number(known.device);
    }
    r.paths = {path};
    r.timeLimitMs = timeLimitMs;
    return ask(std::move(r), context, std::move(done));
}

quint64 FileService::place(const QString& chosen, const QString& folder, const QString& target,
                           int timeLimitMs, QObject* context, Done done) {
    Request r;
    r.place = true;
    r.arguments = {QLatin1String(fileread::kPlaceOperation), chosen, folder, target};
    r.paths = {chosen, target};
    r.timeLimitMs = timeLimitMs;
    return ask(std::move(r), context, std::move(done));
}

quint64 FileService::copy(const QString& from, const QString& to, qint64 maxBytes, int timeLimitMs,
                          QObject* context, Done done) {
    Request r;
    r.arguments = {QLatin1String(fileread::kCopyOperation), from, to, QString::number(maxBytes)};
    r.paths = {from, to};
    r.timeLimitMs = timeLimitMs;
    return ask(std::move(r), context, std::move(done));
}

quint64 FileService::ask(Request r, QObject* context, Done done) {
    Q_ASSERT(context);
    r.ticket = ++m_nextTicket;
    r.asker = context;
    r.alive = context;
    r.done = std::move(done);
    watch(context);
    const quint64 ticket = r.ticket;
    // A name the reader would refuse unread is answered without a process.
    for (const QString& path : std::as_const(r.paths)) {
        if (path.toUtf8().size() > kMaxPathBytes) {
            answer(std::move(r), refusal(Outcome::Failed, QStringLiteral("the file name is too long")));
            return ticket;
        }
    }
    std::deque<Request>& queue = m_waiting[context];
    if (queue.empty())
        m_turns.push_back(context);
    queue.push_back(std::move(r));
    scheduleNext();
    return ticket;
}

void FileService::watch(QObject* context) {
    if (m_watched.contains(context))
        return;
    const QObject* key = context;
    m_watched.insert(key, connect(context, &QObject::destroyed, this, [this, key] {
                         m_watched.remove(key);
                         dropAll(key);
                     }));
}

void FileService::drop(quint64 ticket) {
    if (m_answers.drop(ticket))
        return;
    for (auto it = m_waiting.begin(); it != m_waiting.end(); ++it) {
        std::deque<Request>& queue = it.value();
        const auto found = std::find_if(queue.begin(), queue.end(),
                                        [ticket](const Request& r) { return r.ticket == ticket; });
        if (found == queue.end())
            continue;
        queue.erase(found);
        if (queue.empty()) {
            std::erase(m_turns, it.key());
            m_waiting.erase(it);
        }
        return;
    }
    endRun(ticket);
}

void FileService::dropAll(const QObject* context) {
    m_answers.dropAll(context);
    if (m_waiting.remove(context) > 0)
        std::erase(m_turns, context);
    std::vector<quint64> theirs;
    for (const auto& [ticket, run] : m_running)
        if (run->request.asker == context)
            theirs.push_back(ticket);
    for (const quint64 ticket : theirs)
        endRun(ticket);
}

void FileService::scheduleNext() {
    if (!m_next.isActive())
        m_next.start();
}

void FileService::openGates() {
    std::vector<quint64> waiting;
    for (const auto& [ticket, run] : m_running)
        if (run->gate)
            waiting.push_back(ticket);
    for (const quint64 ticket : waiting)
        if (Run* run = runOf(ticket); run && run->gate)
            arrivedAt(ticket, QStringList(*run->gate)); // a copy: going on lets go of the gate
}

void FileService::arrivedAt(quint64 ticket, const QStringList& mounts) {
    Run* run = runOf(ticket);
    if (!run)
        return;
    run->answer.mount = mounts.value(mounts.size() - 1);
    QStringList coming;
    for (const QString& mount : mounts)
        if (!m_reaper->standsOn(run->work, mount))
            coming << mount;
    if (std::optional<QString> why = m_reaper->refusalOn(coming)) {
        // It waits for a word at its gate: it ends at once, holding nothing.
        finish(ticket, refusal(Outcome::Refused, *why));
        return;
    }
    if (const std::optional<QString> full = m_reaper->noRoomOn(run->work, mounts)) {
        // Waiting is no looking: its time bound stops, and its wait has a
        // bound as long, after which it is said to have waited for room.
        if (!run->gate)
            run->timer.start(std::max(1, run->request.timeLimitMs));
        run->gate = mounts;
        run->waitingOn = *full;
        return;
    }
    const bool waited = run->gate.has_value();
    run->gate.reset();
    run->waitingOn.clear();
    m_reaper->standOn(run->work, mounts);
    run->process->write(&fileread::kGo, 1);
    // Its time bound runs from the moment it may look, not from its start.
    if (waited || !run->looking)
        run->timer.start(std::max(1, run->request.timeLimitMs));
    run->looking = true;
}

void FileService::next() {
    openGates();
    // Refused at once, whatever their turn: a file a process let go of still
    // holds, a file of a mount on which too many of them wait, everything
    // while too many of them wait in all.
    for (auto it = m_waiting.begin(); it != m_waiting.end();) {
        std::deque<Request>& queue = it.value();
        for (auto r = queue.begin(); r != queue.end();) {
            if (std::optional<QString> why = m_reaper->refusal(r->paths)) {
                answer(std::move(*r), refusal(Outcome::Refused, *why));
                r = queue.erase(r);
            } else {
                ++r;
            }
        }
        if (queue.empty()) {
            std::erase(m_turns, it.key());
            it = m_waiting.erase(it);
        } else {
            ++it;
        }
    }
    while (int(m_running.size()) < kProcesses && m_reaper->roomForMore()) {
        std::optional<Request> r = take();
        if (!r)
            break;
        if (std::optional<QString> why = start(*r))
            answer(std::move(*r), refusal(Outcome::Refused, *why, true));
    }
}

std::optional<FileService::Request> FileService::take() {
    for (size_t tries = m_turns.size(); tries > 0; --tries) {
        const QObject* asker = m_turns.front();
        m_turns.pop_front();
        std::deque<Request>& queue = m_waiting[asker];
        // One whose file a process being ended holds waits for it: it has
        // either ended in a moment or will be let go of, and the file refused.
        // One whose mount has no room left waits for a place there.
        const auto it = std::find_if(queue.begin(), queue.end(), [this](const Request& r) {
            return !m_reaper->heldByEnding(r.paths) && m_reaper->roomFor(r.paths);
        });
        if (it == queue.end()) {
            m_turns.push_back(asker);
            continue;
        }
        Request r = std::move(*it);
        queue.erase(it);
        if (queue.empty())
            m_waiting.remove(asker);
        else
            m_turns.push_back(asker);
        return r;
    }
    return std::nullopt;
}

std::optional<QString> FileService::start(Request& request) {
    const QFileInfo program(m_program);
    if (!program.isFile() || !program.isExecutable())
        return QStringLiteral("the file-reading program is missing: ") + m_program;
    auto run = std::make_unique<Run>(m_reaper->clock());
    Run* raw = run.get();
    const quint64 ticket = request.ticket;
    run->request = std::move(request);
    auto* p = new QProcess(this);
    run->process = p;
    p->setProgram(m_program);
    p->setArguments(run->request.arguments + m_reaper->mountTableArguments());
    p->setStandardErrorFile(QProcess::nullDevice());
    // Each signal finds its run again by its ticket, never by an address that
    // a later run may have taken.
    connect(&run->timer, &SteadyTimer::timeout, this, [this, ticket] { timedOut(ticket); });
    connect(p, &QProcess::readyReadStandardOutput, this, [this, ticket] { readAnswer(ticket); });
    connect(p, &QProcess::finished, this,
            [this, ticket](int exitCode, QProcess::ExitStatus status) { ended(ticket, exitCode, status); });
    connect(p, &QProcess::errorOccurred, this, [this, ticket](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            failedToStart(ticket);
    });
    raw->work = m_reaper->startWork(raw->request.paths);
    m_running.emplace(ticket, std::move(run));
    ++m_started;
    // Until it first says where it goes, its start is bounded as its looking is.
    raw->timer.start(std::max(1, raw->request.timeLimitMs));
    // Its standard input carries the station's word at each mount it comes to.
    p->start(QIODevice::ReadWrite);
    return std::nullopt;
}

FileService::Run* FileService::runOf(quint64 ticket) const {
    const auto it = m_running.find(ticket);
    return it == m_running.end() ? nullptr : it->second.get();
}

void FileService::failedToStart(quint64 ticket) {
    Run* run = runOf(ticket);
    if (!run)
        return;
    const QString why = QStringLiteral("the file-reading program could not be started: ") + m_program +
                        QStringLiteral(" (") + run->process->errorString() + QLatin1Char(')');
    finish(ticket, refusal(Outcome::Refused, why, true));
}

void FileService::ended(quint64 ticket, int exitCode, QProcess::ExitStatus status) {
    // Whatever it sent before its end is read first.
    readAnswer(ticket);
    if (!runOf(ticket))
        return;
    lost(
        ticket,
        status == QProcess::CrashExit
            ? QStringLiteral("the file-reading process ended by signal %1 before it answered").arg(exitCode)
            : QStringLiteral("the file-reading process ended with code %1 before it answered").arg(exitCode));
}

void FileService::lost(quint64 ticket, const QString& why) {
    Run* run = runOf(ticket);
    if (!run)
        return;
    // Nothing of the file's makes the reader end without its answer: it is
    // asked once more, at the head of its asker's queue, before it is said.
    if (run->request.tries == 0) {
        std::optional<Request> again = endRun(ticket);
        if (!again)
            return;
        again->tries = 1;
        const QObject* asker = again->asker;
        std::deque<Request>& queue = m_waiting[asker];
        if (queue.empty())
            m_turns.push_front(asker);
        queue.push_front(std::move(*again));
        scheduleNext();
        return;
    }
    finish(ticket, refusal(Outcome::Failed, why, true));
}

void FileService::timedOut(quint64 ticket) {
    Run* run = runOf(ticket);
    if (!run)
        return;
    if (run->gate) {
        // It never looked there: the share had no room for it all this time.
        Answer a = refusal(Outcome::Refused, m_reaper->waitingForRoom(run->waitingOn));
        a.mount = run->waitingOn;
        finish(ticket, std::move(a));
        return;
    }
    finish(ticket,
           refusal(Outcome::TimedOut, QStringLiteral("took longer than ") + seconds(run->timer.interval())));
}

void FileService::readAnswer(quint64 ticket) {
    Run* found = runOf(ticket);
    if (!found)
        return;
    Run& run = *found;
    QProcess* p = run.process;
    // A reader that says what it may not is at fault, not the file.
    auto fault = [this, ticket] { lost(ticket, kNonsense); };
    const Request& r = run.request;
    while (p->bytesAvailable() > 0) {
        if (!run.frame) {
            fileread::Frame f;
            if (p->bytesAvailable() < qint64(sizeof f))
                return;
            p->read(reinterpret_cast<char*>(&f), sizeof f);
            const bool fits =
                (f.tag == fileread::kWhereTag && f.length <= fileread::kMaxWhereBytes && !run.answer.stamp) ||
                (f.tag == fileread::kStampTag && f.length == sizeof(fileread::Stamp) && !run.answer.stamp) ||
                (f.tag == fileread::kChunkTag && r.read && run.answer.stamp && f.length > 0 &&
                 f.length <= fileread::kChunkBytes &&
                 run.answer.bytes.size() + qint64(f.length) <= r.maxBytes) ||
                (f.tag == fileread::kEndTag && f.length >= sizeof(fileread::End) &&
                 f.length <= sizeof(fileread::End) + fileread::kMaxTextBytes);
            if (!fits) {
                fault();
                return;
            }
            run.frame = f;
            if (f.tag == fileread::kChunkTag && !run.sawChunk) {
                run.sawChunk = true;
                // The whole file at once, as far as the bound goes: no copy as it grows.
                run.answer.bytes.reserve(qsizetype(std::min<qint64>(run.answer.stamp->bytes, r.maxBytes)));
            }
        }
        const fileread::Frame f = *run.frame;
        if (f.tag == fileread::kChunkTag) {
            // Read straight into the answer, a piece at a time as it comes.
            const qsizetype have = run.answer.bytes.size();
            const qint64 missing = qint64(f.length);
            run.answer.bytes.resize(have + qsizetype(missing));
            const qint64 got = p->read(run.answer.bytes.data() + have, missing);
            run.answer.bytes.resize(have + qsizetype(std::max<qint64>(0, got)));
            if (got < missing) {
                run.frame->length = quint32(missing - std::max<qint64>(0, got));
                return;
            }
            run.frame.reset();
            continue;
        }
        if (p->bytesAvailable() < qint64(f.length))
            return;
        const QByteArray payload = p->read(f.length);
        run.frame.reset();
        if (f.tag == fileread::kWhereTag) {
            QStringList mounts;
            for (const QByteArray& mount : payload.split('\0'))
                if (!mount.isEmpty())
                    mounts << QFile::decodeName(mount);
            if (mounts.isEmpty() || !payload.endsWith('\0') ||
                std::any_of(mounts.cbegin(), mounts.cend(),
                            [](const QString& m) { return !m.startsWith(QLatin1Char('/')); })) {
                fault();
                return;
            }
            arrivedAt(ticket, mounts);
            if (!runOf(ticket))
                return;
            continue;
        }
        if (f.tag == fileread::kStampTag) {
            fileread::Stamp s;
            std::memcpy(&s, payload.constData(), sizeof s);
            if (s.bytes < 0) {
                fault();
                return;
            }
            run.answer.stamp = s;
            continue;
        }
        fileread::End e;
        std::memcpy(&e, payload.constData(), sizeof e);
        Answer a = std::move(run.answer);
        const QString text =
            QString::fromUtf8(payload.constData() + sizeof e, payload.size() - qsizetype(sizeof e));
        switch (e.outcome) {
        case fileread::kDone:
            a.outcome = Outcome::Done;
            if (r.place) {
                if (e.detail > fileread::kPlaceDifferent) {
                    fault();
                    return;
                }
                a.place = Answer::Place(e.detail);
            } else {
                // More only of a read, and only once it has read all it may.
                a.more = e.detail & fileread::kMore;
                if ((e.detail & ~fileread::kMore) ||
                    (a.more &&
                     (!r.read || (a.bytes.size() != r.maxBytes && !(r.wholeOnly && a.bytes.isEmpty()))))) {
                    fault();
                    return;
                }
            }
            break;
        case fileread::kUnchanged:
            if (!r.ifChanged || !a.bytes.isEmpty()) {
                fault();
                return;
            }
            a.outcome = Outcome::Unchanged;
            break;
        case fileread::kMissing:
        case fileread::kFailed:
            a.outcome = e.outcome == fileread::kMissing ? Outcome::Missing : Outcome::Failed;
            a.more = e.detail & fileread::kMore;
            a.error = text.isEmpty() ? QStringLiteral("not read") : text;
            if (a.outcome == Outcome::Missing)
                a.error = missingWhy(r.paths.value(0), a.error);
            a.bytes.clear();
            break;
        default:
            fault();
            return;
        }
        finish(ticket, std::move(a));
        return;
    }
}

void FileService::finish(quint64 ticket, Answer a) {
    Run* run = runOf(ticket);
    if (!run)
        return;
    if (!a.stamp && run->answer.stamp)
        a.stamp = run->answer.stamp;
    if (a.mount.isEmpty())
        a.mount = run->answer.mount;
    std::optional<Request> r = endRun(ticket);
    if (r)
        answer(std::move(*r), std::move(a));
}

std::optional<FileService::Request> FileService::endRun(quint64 ticket) {
    const auto it = m_running.find(ticket);
    if (it == m_running.end())
        return std::nullopt;
    std::unique_ptr<Run> owned = std::move(it->second);
    m_running.erase(it);
    QProcess* p = owned->process;
    disconnect(p, nullptr, this, nullptr);
    scheduleNext();
    // This may run within a signal of the process: it is deleted once that is
    // over, never in a turn of the event loop that an answer's asker makes
    // meanwhile (answers are handed out later, on their own). A process
    // still running frees its place at once and goes to the reaper.
    if (!m_reaper->end(
            p, owned->request.paths, QStringLiteral("file reading"), this, [this] { scheduleNext(); },
            owned->work))
        p->deleteLater();
    return std::move(owned->request);
}

void FileService::answer(Request&& request, Answer a) {
    m_answers.post(request.ticket, request.asker, std::move(request.alive), std::move(request.done),
                   std::move(a));
}
