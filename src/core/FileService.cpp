#include "core/FileService.h"

#include "fileread/FileReadProtocol.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>

#include <algorithm>
#include <cstring>
#include <unistd.h>

// One process at work on a request, and the answer being read from it.
struct FileService::Run {
    QProcess* process = nullptr;
    Request request;
    QTimer timer;
    std::optional<fileread::Frame> frame; // the frame whose payload comes next
    bool sawChunk = false;
    Answer answer;
};

// A killed process that has not ended yet, and the files it held.
struct FileService::Ending {
    QProcess* process = nullptr;
    QStringList paths;
    QTimer grace;
};

namespace {

using Outcome = FileService::Answer::Outcome;

const QString kNonsense = QStringLiteral("the file-reading process gave an answer that makes no sense");
const QString kStuckOnThisFile = QStringLiteral("stuck reading this file");

QString seconds(int ms) {
    return (ms % 1000 == 0 ? QString::number(ms / 1000) : QString::number(ms / 1000.0, 'g', 3)) +
           QStringLiteral(" s");
}

FileService::Answer refusal(Outcome outcome, const QString& why) {
    FileService::Answer a;
    a.outcome = outcome;
    a.error = why;
    return a;
}

QString stuckOnFiles() {
    return QStringLiteral(
               "reading files is stuck: %1 file-reading processes wait on files that do not answer")
        .arg(FileService::kMostLetGo);
}

} // namespace

FileService::FileService(QObject* parent) : QObject(parent), m_program(defaultProgram()) {
    m_next.setSingleShot(true);
    m_next.setInterval(0);
    connect(&m_next, &QTimer::timeout, this, &FileService::next);
}

FileService::~FileService() {
    for (auto it = m_watched.cbegin(); it != m_watched.cend(); ++it)
        disconnect(it.value());
    // Those let go of are no child of this object: each goes once it has ended.
    for (auto it = m_letGo.cbegin(); it != m_letGo.cend(); ++it)
        disconnect(it.key(), nullptr, this, nullptr);
    QList<QProcess*> killed;
    auto stop = [&](QProcess* p) {
        disconnect(p, nullptr, this, nullptr);
        if (p->state() != QProcess::NotRunning)
            end(*p);
        killed.append(p);
    };
    for (const std::unique_ptr<Run>& run : m_running)
        stop(run->process);
    for (const std::unique_ptr<Ending>& ending : m_ending)
        stop(ending->process);
    m_running.clear();
    m_ending.clear();
    // Waited for together, and no longer than a deadline: one the kernel
    // holds past it is let go of, and deletes itself once it has ended
    // (deleting a process that runs would wait for it).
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
    for (QProcess* p : std::as_const(killed)) {
        p->setParent(nullptr);
        connect(p, &QProcess::finished, p, &QObject::deleteLater);
    }
}

QString FileService::defaultProgram() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QLatin1String(fileread::kProgramName));
}

int FileService::pending() const {
    int n = int(m_running.size());
    for (auto it = m_waiting.cbegin(); it != m_waiting.cend(); ++it)
        n += int(it.value().size());
    return n;
}

QList<qint64> FileService::processIds() const {
    QList<qint64> ids;
    for (const std::unique_ptr<Run>& run : m_running)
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
        r.ifChanged = true;
        r.arguments << QString::number(options.ifChanged->bytes)
                    << QString::number(options.ifChanged->modifiedNs);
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
    r.maxBytes = std::max<qint64>(0, maxBytes);
    r.arguments = {QLatin1String(fileread::kCopyOperation), from, to, QString::number(r.maxBytes)};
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
    std::deque<Request>& queue = m_waiting[context];
    if (queue.empty())
        m_turns.push_back(context);
    queue.push_back(std::move(r));
    scheduleNext();
    return m_nextTicket;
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
    if (m_delivering.remove(ticket))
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
    for (const std::unique_ptr<Run>& run : m_running) {
        if (run->request.ticket == ticket) {
            endRun(*run);
            return;
        }
    }
}

void FileService::dropAll(const QObject* context) {
    m_delivering.removeIf([context](const auto& it) { return it.value() == context; });
    if (m_waiting.remove(context) > 0)
        std::erase(m_turns, context);
    std::vector<Run*> theirs;
    for (const std::unique_ptr<Run>& run : m_running)
        if (run->request.asker == context)
            theirs.push_back(run.get());
    for (Run* run : theirs)
        endRun(*run);
}

void FileService::scheduleNext() {
    if (!m_next.isActive())
        m_next.start();
}

bool FileService::heldByEnding(const Request& request) const {
    for (const std::unique_ptr<Ending>& e : m_ending)
        for (const QString& path : request.paths)
            if (e->paths.contains(path))
                return true;
    return false;
}

bool FileService::heldByLetGo(const Request& request) const {
    return std::any_of(request.paths.cbegin(), request.paths.cend(),
                       [this](const QString& path) { return m_stuckPaths.contains(path); });
}

void FileService::next() {
    // Answered last, once the queue is as it will be: an answer may drop a
    // request answered after it here.
    std::vector<std::pair<Request, QString>> refused;
    auto refuse = [&](Request&& r, const QString& why) {
        m_delivering.insert(r.ticket, r.asker);
        refused.emplace_back(std::move(r), why);
    };
    // Refused at once, whatever their turn: a file a process let go of still
    // holds, and everything while too many of them do.
    for (auto it = m_waiting.begin(); it != m_waiting.end();) {
        std::deque<Request>& queue = it.value();
        for (auto r = queue.begin(); r != queue.end();) {
            if (stuck() || heldByLetGo(*r)) {
                refuse(std::move(*r), stuck() ? stuckOnFiles() : kStuckOnThisFile);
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
    // Processes being ended count against the cap too, so that no more
    // exist than it allows, however fast requests are dropped.
    while (int(m_running.size()) < kProcesses && processesEnding() < kMostLetGo) {
        std::optional<Request> r = take();
        if (!r)
            break;
        if (std::optional<QString> why = start(*r))
            refuse(std::move(*r), *why);
    }
    for (auto& [r, why] : refused)
        if (m_delivering.remove(r.ticket) && r.alive && r.done)
            r.done(refusal(Outcome::Refused, why));
}

std::optional<FileService::Request> FileService::take() {
    for (size_t tries = m_turns.size(); tries > 0; --tries) {
        const QObject* asker = m_turns.front();
        m_turns.pop_front();
        std::deque<Request>& queue = m_waiting[asker];
        // One whose file a process being ended holds waits for it: it has
        // either ended in a moment or will be let go of, and the file refused.
        const auto it =
            std::find_if(queue.begin(), queue.end(), [this](const Request& r) { return !heldByEnding(r); });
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
    auto run = std::make_unique<Run>();
    Run* raw = run.get();
    run->request = std::move(request);
    auto* p = new QProcess(this);
    run->process = p;
    p->setProgram(m_program);
    p->setArguments(run->request.arguments);
    p->setStandardInputFile(QProcess::nullDevice());
    p->setStandardErrorFile(QProcess::nullDevice());
    run->timer.setSingleShot(true);
    // Never early: a coarse timer may fire up to a twentieth before its time.
    run->timer.setTimerType(Qt::PreciseTimer);
    connect(&run->timer, &QTimer::timeout, this, [this, raw] { timedOut(*raw); });
    connect(p, &QProcess::readyReadStandardOutput, this, [this, raw] { readAnswer(*raw); });
    connect(p, &QProcess::finished, this,
            [this, raw](int exitCode, QProcess::ExitStatus status) { ended(*raw, exitCode, status); });
    connect(p, &QProcess::errorOccurred, this, [this, raw](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart)
            failedToStart(*raw);
    });
    m_running.push_back(std::move(run));
    ++m_started;
    raw->timer.start(std::max(1, raw->request.timeLimitMs));
    p->start(QIODevice::ReadOnly);
    return std::nullopt;
}

void FileService::failedToStart(Run& run) {
    const QString why = QStringLiteral("the file-reading program could not be started: ") + m_program +
                        QStringLiteral(" (") + run.process->errorString() + QLatin1Char(')');
    finish(run, refusal(Outcome::Refused, why));
}

void FileService::ended(Run& run, int exitCode, QProcess::ExitStatus status) {
    // Whatever it sent before its end is read first.
    readAnswer(run);
    const bool stillHere = std::any_of(m_running.cbegin(), m_running.cend(),
                                       [&run](const std::unique_ptr<Run>& r) { return r.get() == &run; });
    if (!stillHere)
        return;
    const QString why = status == QProcess::CrashExit
                            ? QStringLiteral("the file-reading process ended by signal %1").arg(exitCode)
                            : QStringLiteral("the file-reading process ended with code %1").arg(exitCode);
    finish(run, refusal(Outcome::Failed, why));
}

void FileService::timedOut(Run& run) {
    finish(run,
           refusal(Outcome::TimedOut, QStringLiteral("took longer than ") + seconds(run.timer.interval())));
}

void FileService::readAnswer(Run& run) {
    QProcess* p = run.process;
    auto fault = [this, &run] { finish(run, refusal(Outcome::Failed, kNonsense)); };
    const Request& r = run.request;
    while (p->bytesAvailable() > 0) {
        if (!run.frame) {
            fileread::Frame f;
            if (p->bytesAvailable() < qint64(sizeof f))
                return;
            p->read(reinterpret_cast<char*>(&f), sizeof f);
            const bool fits =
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
                run.answer.bytes.reserve(qsizetype(std::min(run.answer.stamp->bytes, r.maxBytes)));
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
        if (f.tag == fileread::kStampTag) {
            fileread::Stamp s;
            std::memcpy(&s, payload.constData(), sizeof s);
            if (s.bytes < 0) {
                fault();
                return;
            }
            run.answer.stamp = Stamp{s.bytes, s.modifiedNs};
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
            a.bytes.clear();
            break;
        default:
            fault();
            return;
        }
        finish(run, std::move(a));
        return;
    }
}

void FileService::finish(Run& run, Answer answer) {
    const QPointer<QObject> alive = run.request.alive;
    const Done done = std::move(run.request.done);
    if (!answer.stamp && run.answer.stamp)
        answer.stamp = run.answer.stamp;
    endRun(run);
    if (alive && done)
        done(answer);
}

void FileService::endRun(Run& run) {
    const auto it = std::find_if(m_running.begin(), m_running.end(),
                                 [&run](const std::unique_ptr<Run>& r) { return r.get() == &run; });
    if (it == m_running.end())
        return;
    std::unique_ptr<Run> owned = std::move(*it);
    m_running.erase(it);
    QProcess* p = owned->process;
    disconnect(p, nullptr, this, nullptr);
    scheduleNext();
    if (p->state() == QProcess::NotRunning) {
        p->deleteLater();
        return;
    }
    // Nothing waits for it here: it frees its place at once, and goes once
    // the kernel reports its end; or, should the kernel hold it, is let go of
    // once its grace has passed.
    auto ending = std::make_unique<Ending>();
    Ending* e = ending.get();
    e->process = p;
    e->paths = owned->request.paths;
    e->grace.setSingleShot(true);
    e->grace.setInterval(kEndGraceMs);
    connect(&e->grace, &QTimer::timeout, this, [this, e] { graceOver(e); });
    connect(p, &QProcess::finished, this, [this, e] {
        const auto found = std::find_if(m_ending.begin(), m_ending.end(),
                                        [e](const std::unique_ptr<Ending>& x) { return x.get() == e; });
        if (found == m_ending.end())
            return;
        e->process->deleteLater();
        m_ending.erase(found);
        scheduleNext();
    });
    m_ending.push_back(std::move(ending));
    e->grace.start();
    end(*p);
}

void FileService::end(QProcess& process) const {
    const qint64 pid = process.processId();
    if (m_endSignal == SIGKILL || pid <= 0)
        process.kill();
    else
        ::kill(pid_t(pid), m_endSignal);
}

void FileService::graceOver(Ending* e) {
    const auto found = std::find_if(m_ending.begin(), m_ending.end(),
                                    [e](const std::unique_ptr<Ending>& x) { return x.get() == e; });
    if (found == m_ending.end())
        return;
    std::unique_ptr<Ending> owned = std::move(*found);
    m_ending.erase(found);
    QProcess* p = owned->process;
    const QStringList paths = owned->paths;
    disconnect(p, nullptr, this, nullptr);
    // Deleting a process that runs waits for it: this one deletes itself once it has ended.
    p->setParent(nullptr);
    connect(p, &QProcess::finished, p, &QObject::deleteLater);
    m_letGo.insert(p, paths);
    for (const QString& path : paths)
        ++m_stuckPaths[path];
    connect(p, &QProcess::finished, this, [this, p] {
        for (const QString& path : m_letGo.take(p))
            if (auto it = m_stuckPaths.find(path); it != m_stuckPaths.end() && --it.value() <= 0)
                m_stuckPaths.erase(it);
        scheduleNext();
    });
    scheduleNext();
    if (!paths.isEmpty())
        emit stuckReading(paths.first());
}
