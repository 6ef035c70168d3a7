#include "planview/PictureDrawer.h"

#include <QCoreApplication>
#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cmath>
#include <csignal>
#include <unistd.h>

namespace {

using picturedraw::Reply;

// Refused for what the file holds, or for what its drawing needs.
planpicture::Read refusal(const QString& why, bool tookTooLong = false) {
    planpicture::Read r;
    r.error = why;
    r.tookTooLong = tookTooLong;
    return r;
}

// Refused for what befell the drawing: the file may draw well next time.
planpicture::Read passing(const QString& why, bool tookTooLong = false) {
    planpicture::Read r = refusal(why, tookTooLong);
    r.passing = true;
    return r;
}

// Refused as drawing is stuck reading files: worth asking again once a
// process held in the kernel has ended.
planpicture::Read stuckRefusal(const QString& why, const QString& mount) {
    planpicture::Read r = passing(why);
    r.stuck = true;
    r.stuckOn = mount;
    return r;
}

const QString kNonsense = QStringLiteral("the drawing process gave an answer that makes no sense");

QString seconds(int ms) {
    return (ms % 1000 == 0 ? QString::number(ms / 1000) : QString::number(ms / 1000.0, 'g', 3)) +
           QStringLiteral(" s");
}

// Whether a drawing's own size is one it can have: finite, positive, no side
// past the bound, and of its image's shape. An icon is drawn at its own size;
// a picture at its own size or scaled to its image's longer side, each side
// rounded (and at least one pixel).
bool naturalFits(const Reply& r, planpicture::Kind kind) {
    const double w = r.naturalWidth;
    const double h = r.naturalHeight;
    if (!std::isfinite(w) || !std::isfinite(h) || w <= 0 || h <= 0 || w > planpicture::kMaxNaturalSide ||
        h > planpicture::kMaxNaturalSide)
        return false;
    if (kind == planpicture::Kind::Icon)
        return w == r.width && h == r.height;
    const double scale = double(std::max(r.width, r.height)) / std::max(w, h);
    return std::abs(w * scale - r.width) <= 1 && std::abs(h * scale - r.height) <= 1;
}

} // namespace

PictureDrawer::PictureDrawer(ProcessReaper* reaper, QObject* parent)
    : QObject(parent), m_program(defaultProgram()), m_reaper(reaper) {
    if (!m_reaper) {
        m_ownReaper = std::make_unique<ProcessReaper>();
        m_reaper = m_ownReaper.get();
    }
    for (size_t i = 0; i < m_lanes.size(); ++i) {
        m_lanes[i] = std::make_unique<Lane>(m_reaper->clock());
        Lane* lane = m_lanes[i].get();
        lane->picturesOnly = i == 0 && m_lanes.size() > 1;
        connect(&lane->timer, &SteadyTimer::timeout, this, [this, lane] { timedOut(*lane); });
    }
    // The reaper tells it on the event loop, never within a process's signal:
    // a place freed by any owner's process lets what waits for room go on.
    connect(m_reaper, &ProcessReaper::placeFreed, this, &PictureDrawer::scheduleNext);
    connect(m_reaper, &ProcessReaper::freed, this, [this](const QStringList& mounts) {
        scheduleNext();
        emit unstuck(mounts);
    });
}

PictureDrawer::~PictureDrawer() {
    for (auto it = m_watched.cbegin(); it != m_watched.cend(); ++it)
        disconnect(it.value());
    // The reaper ends them, and waits for them no longer than its bound.
    for (const std::unique_ptr<Lane>& lane : m_lanes) {
        QProcess* p = lane->process;
        lane->process = nullptr;
        if (!p)
            continue;
        disconnect(p, nullptr, this, nullptr);
        const QStringList paths = lane->current ? QStringList{lane->current->path} : QStringList();
        if (!m_reaper->end(p, paths, QStringLiteral("drawing"), nullptr, {}, lane->work))
            delete p;
    }
}

QString PictureDrawer::defaultProgram() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QLatin1String(picturedraw::kProgramName));
}

qint64 PictureDrawer::processId() const {
    const QProcess* p = m_lanes.front()->process;
    return p && p->state() != QProcess::NotRunning ? p->processId() : 0;
}

QList<qint64> PictureDrawer::processIds() const {
    QList<qint64> ids;
    for (const std::unique_ptr<Lane>& lane : m_lanes)
        if (lane->process && lane->process->state() != QProcess::NotRunning)
            ids.append(lane->process->processId());
    return ids;
}

int PictureDrawer::processes() const {
    int n = 0;
    for (const std::unique_ptr<Lane>& lane : m_lanes)
        n += (lane->process ? 1 : 0) + (lane->ending ? 1 : 0);
    return n;
}

int PictureDrawer::drawingsUnderWay() const {
    int n = 0;
    for (const std::unique_ptr<Lane>& lane : m_lanes)
        n += lane->current && lane->stamp && !lane->sending && lane->timer.isActive() ? 1 : 0;
    return n;
}

int PictureDrawer::waitingForRoom() const {
    int n = 0;
    for (const std::unique_ptr<Lane>& lane : m_lanes)
        n += lane->current && lane->gate ? 1 : 0;
    return n;
}

int PictureDrawer::pending() const {
    int n = int(m_waiting.size()) + m_answers.waiting();
    for (const std::unique_ptr<Lane>& lane : m_lanes)
        n += lane->current ? 1 : 0;
    return n;
}

quint64 PictureDrawer::draw(const QString& path, planpicture::Kind kind, Turn turn, QObject* context,
                            Done done, Room room, std::optional<planpicture::FileStamp> ifChanged) {
    Q_ASSERT(context);
    Request r;
    r.ticket = ++m_nextTicket;
    r.path = path;
    r.kind = kind;
    r.turn = turn;
    r.room = std::move(room);
    r.ifChanged = ifChanged;
    r.context = context;
    r.alive = context;
    r.done = std::move(done);
    watch(context);
    m_waiting.emplace(std::make_pair(int(turn), r.ticket), std::move(r));
    scheduleNext();
    return m_nextTicket;
}

void PictureDrawer::watch(QObject* context) {
    if (m_watched.contains(context))
        return;
    const QObject* key = context;
    m_watched.insert(key, connect(context, &QObject::destroyed, this, [this, key] {
                         m_watched.remove(key);
                         dropAll(key);
                     }));
}

void PictureDrawer::drop(quint64 ticket) {
    if (ticket == 0)
        return;
    if (m_answers.drop(ticket))
        return;
    for (const std::unique_ptr<Lane>& lane : m_lanes) {
        if (lane->current && lane->current->ticket == ticket) {
            endProcess(*lane);
            lane->current.reset();
            scheduleNext();
            return;
        }
    }
    std::erase_if(m_waiting, [ticket](const auto& entry) { return entry.second.ticket == ticket; });
}

bool PictureDrawer::release(quint64 ticket) {
    if (ticket == 0)
        return false;
    for (const std::unique_ptr<Lane>& lane : m_lanes) {
        if (lane->current && lane->current->ticket == ticket) {
            lane->current->released = true;
            return true;
        }
    }
    const auto it = std::find_if(m_waiting.begin(), m_waiting.end(),
                                 [ticket](const auto& entry) { return entry.second.ticket == ticket; });
    // Not waiting either: its answer is on its way.
    if (it == m_waiting.end())
        return true;
    Request r = std::move(it->second);
    m_waiting.erase(it);
    if (r.turn != Turn::SecondTry)
        return false;
    // Its first try ran out of time: that is its answer.
    const QString why = r.firstTry;
    answer(std::move(r), passing(why, true));
    return true;
}

void PictureDrawer::dropAll(const QObject* context) {
    m_answers.dropAll(context);
    std::erase_if(m_waiting, [context](const auto& entry) { return entry.second.context == context; });
    for (const std::unique_ptr<Lane>& lane : m_lanes)
        if (lane->current && lane->current->context == context)
            drop(lane->current->ticket);
}

void PictureDrawer::scheduleNext() {
    if (m_nextScheduled)
        return;
    m_nextScheduled = true;
    QMetaObject::invokeMethod(this, &PictureDrawer::next, Qt::QueuedConnection);
}

void PictureDrawer::next() {
    m_nextScheduled = false;
    std::erase_if(m_waiting, [](const auto& entry) { return !entry.second.alive; });
    // Those waiting for room on the mount they go to go on where it has come.
    for (const std::unique_ptr<Lane>& lane : m_lanes)
        if (lane->current && lane->gate)
            arrivedAt(*lane, QString(*lane->gate)); // a copy: going on lets go of the gate
    for (const std::unique_ptr<Lane>& lane : m_lanes) {
        // A place whose process is still ending takes no new one: never more
        // processes than there are places, nor than the reaper has room for.
        while (!lane->current && !lane->ending && (lane->process || m_reaper->roomForMore())) {
            // What a process the kernel holds still reads, and a mount on
            // which too many of them wait, are refused unread; a file whose
            // mount has no room left waits for it.
            auto it = m_waiting.begin();
            while (it != m_waiting.end()) {
                const Request& r = it->second;
                if (lane->picturesOnly && r.kind != planpicture::Kind::Picture) {
                    ++it;
                    continue;
                }
                QString mount;
                if (std::optional<QString> why = m_reaper->refusal({r.path}, &mount)) {
                    Request refused = std::move(it->second);
                    it = m_waiting.erase(it);
                    answer(std::move(refused),
                           stuckRefusal(QStringLiteral("drawing is stuck: ") + *why, mount));
                    continue;
                }
                if (m_reaper->roomFor({r.path}))
                    break;
                ++it;
            }
            if (it == m_waiting.end())
                break;
            Request r = std::move(it->second);
            m_waiting.erase(it);
            lane->current = std::move(r);
            start(*lane);
        }
    }
    // Everything is refused while too many processes are held, waiting or not.
    if (m_reaper->stuck()) {
        for (auto& entry : m_waiting) {
            const std::optional<QString> why = m_reaper->refusal({entry.second.path});
            answer(std::move(entry.second),
                   stuckRefusal(QStringLiteral("drawing is stuck: ") + why.value_or(QString()), QString()));
        }
        m_waiting.clear();
    }
}

void PictureDrawer::arrivedAt(Lane& lane, const QString& mount) {
    if (!lane.current || !lane.process)
        return;
    const bool there = m_reaper->standsOn(lane.work, mount);
    QString refusedOn;
    if (std::optional<QString> why = there ? std::nullopt : m_reaper->refusalOn({mount}, &refusedOn)) {
        // It waits for a word before it looks there: it ends at once, holding nothing.
        lane.gate.reset();
        endProcess(lane);
        finish(lane, stuckRefusal(QStringLiteral("drawing is stuck: ") + *why, refusedOn));
        return;
    }
    const int limit = timeLimitMs(lane.current->kind, lane.current->turn);
    if (!there && !m_reaper->roomOn(lane.work, {mount})) {
        // Waiting is no drawing: its time stops, and the wait has as long.
        if (!lane.gate)
            lane.timer.start(limit);
        lane.gate = mount;
        return;
    }
    const bool waited = lane.gate.has_value();
    lane.gate.reset();
    m_reaper->standOn(lane.work, {mount});
    lane.process->write(&picturedraw::kGo, 1);
    // Its time runs from the moment it may look, not from when it was asked.
    if (waited || !lane.looking)
        lane.timer.start(limit);
    lane.looking = true;
}

void PictureDrawer::start(Lane& lane) {
    const QByteArray path = lane.current->path.toUtf8();
    if (path.size() > qsizetype(picturedraw::kMaxPathBytes)) {
        finish(lane, refusal(QStringLiteral("a path longer than %1 bytes").arg(picturedraw::kMaxPathBytes)));
        return;
    }
    QString why;
    if (!ensureProcess(lane, &why)) {
        if (lane.current)
            finish(lane, passing(why));
        return;
    }
    if (!lane.current || !lane.process)
        return; // the start failed at once and was answered
    picturedraw::Request header;
    header.kind = quint32(lane.current->kind);
    header.id = lane.current->ticket;
    header.pathBytes = quint32(path.size());
    lane.current->roomBytes = lane.current->room ? std::max<qint64>(0, lane.current->room()) : -1;
    const qint64 room = lane.current->roomBytes;
    header.roomBytes = room < 0 || room >= qint64(picturedraw::Request::kAnyRoom)
                           ? picturedraw::Request::kAnyRoom
                           : quint32(room);
    if (const std::optional<planpicture::FileStamp>& known = lane.current->ifChanged) {
        header.ifChanged = 1;
        header.stampBytes = known->bytes;
        header.stampModifiedNs = known->modifiedNs;
        header.stampChangedNs = known->changedNs;
        header.stampInode = known->inode;
        header.stampDevice = known->device;
    }
    lane.stamp.reset();
    lane.gate.reset();
    lane.looking = false;
    lane.where.reset();
    // Where its file lies as text, until the process says where it goes.
    m_reaper->standOn(lane.work, m_reaper->mountsOf({lane.current->path}));
    lane.process->write(reinterpret_cast<const char*>(&header), sizeof header);
    lane.process->write(path);
    startTimer(lane);
}

int PictureDrawer::timeLimitMs(planpicture::Kind kind, Turn turn) const {
    const int ms = timeLimitMs(kind);
    if (kind != planpicture::Kind::Icon || turn != Turn::SecondTry)
        return ms;
    return std::max(ms, m_secondTryMs);
}

void PictureDrawer::startTimer(Lane& lane) {
    const bool drawing = lane.ready && !lane.sending;
    lane.timer.start(drawing ? timeLimitMs(lane.current->kind, lane.current->turn)
                             : timeLimitMs(planpicture::Kind::Picture));
}

bool PictureDrawer::ensureProcess(Lane& lane, QString* why) {
    if (lane.process)
        return true;
    const QFileInfo program(m_program);
    if (!program.isFile() || !program.isExecutable()) {
        *why = QStringLiteral("the drawing program is missing: ") + m_program;
        return false;
    }
    auto* p = new QProcess(this);
    lane.process = p;
    lane.serial = ++m_started;
    lane.ready = false;
    lane.work = m_reaper->startWork({});
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Each further malloc arena would reserve 64 MB of the process's address space.
    env.insert(QStringLiteral("MALLOC_ARENA_MAX"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    p->setProcessEnvironment(env);
    p->setStandardErrorFile(QProcess::nullDevice());
    // Between fork and exec: nothing here may allocate or take a lock.
    p->setChildProcessModifier([] { (void)::nice(picturedraw::kDrawingNice); });
    // Each signal finds its lane's process by its serial, never by an address
    // that a later process may have taken.
    Lane* l = &lane;
    const quint64 serial = lane.serial;
    connect(p, &QProcess::readyReadStandardOutput, this, [this, l, serial] {
        if (l->process && l->serial == serial)
            readReply(*l);
    });
    connect(p, &QProcess::finished, this, [this, l, serial](int exitCode, QProcess::ExitStatus status) {
        if (l->process && l->serial == serial)
            processFinished(*l, exitCode, status);
    });
    connect(p, &QProcess::errorOccurred, this, [this, l, serial](QProcess::ProcessError error) {
        if (l->process && l->serial == serial)
            processError(*l, error);
    });
    p->start(m_program, m_reaper->mountTableArguments(), QIODevice::ReadWrite);
    return true;
}

void PictureDrawer::processError(Lane& lane, QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart)
        return;
    const QString why = QStringLiteral("the drawing program could not be started: ") + m_program +
                        QStringLiteral(" (") + lane.process->errorString() + QLatin1Char(')');
    endProcess(lane);
    if (lane.current)
        finish(lane, passing(why));
}

void PictureDrawer::processFinished(Lane& lane, int exitCode, QProcess::ExitStatus status) {
    const planpicture::Kind kind = lane.current ? lane.current->kind : planpicture::Kind::Picture;
    // Its address space and its processor time are what the drawing of the
    // file needs, whatever the machine; any other end befell the process.
    planpicture::Read why;
    if (status == QProcess::NormalExit && exitCode == picturedraw::kOutOfMemoryExit) {
        why = refusal(QStringLiteral("drawing needed more than %1 MB").arg(picturedraw::kDrawAddressSpaceMB));
    } else if (status == QProcess::CrashExit && exitCode == SIGXCPU) {
        why = refusal(QStringLiteral("drawing took longer than %1 of processor time")
                          .arg(seconds(picturedraw::drawSecondsOf(kind) * 1000)),
                      true);
    } else if (status == QProcess::CrashExit) {
        why = passing(QStringLiteral("the drawing process ended by signal %1").arg(exitCode));
    } else {
        why = passing(QStringLiteral("the drawing process ended with code %1").arg(exitCode));
    }
    endProcess(lane);
    if (lane.current)
        finish(lane, why);
}

void PictureDrawer::timedOut(Lane& lane) {
    if (!lane.current)
        return;
    if (lane.gate) {
        // It never looked there: the share had no room for it all this time.
        const QString mount = *lane.gate;
        endProcess(lane);
        finish(lane, stuckRefusal(m_reaper->waitingForRoom(mount), mount));
        return;
    }
    const QString limit = seconds(lane.timer.interval());
    const QString why = !lane.ready    ? QStringLiteral("the drawing process did not start within ") + limit
                        : lane.sending ? QStringLiteral("the drawn picture took longer than ") + limit +
                                             QStringLiteral(" to come")
                                       : QStringLiteral("drawing took longer than ") + limit;
    endProcess(lane);
    const Request& r = *lane.current;
    if (r.kind == planpicture::Kind::Icon && r.turn != Turn::SecondTry && r.turn != Turn::Retry &&
        !r.released) {
        // A busy machine may have made it slow: it is tried once more, with
        // the longer time, once every icon not tried yet has had its turn.
        Request again = std::move(*lane.current);
        lane.current.reset();
        lane.stamp.reset();
        again.turn = Turn::SecondTry;
        again.firstTry = why;
        m_waiting.emplace(std::make_pair(int(again.turn), again.ticket), std::move(again));
        scheduleNext();
        return;
    }
    // A share that holds its reads, or a busy machine, takes time too.
    finish(lane, passing(why, true));
}

std::optional<planpicture::Read> PictureDrawer::faultOf(const Reply& r, const Request& request) const {
    // A process that says what it may not is at fault, not the file.
    const planpicture::Read nonsense = passing(kNonsense);
    if (r.magic != Reply::kMagic || r.id != request.ticket || r.drawn > Reply::kUnchanged ||
        r.textBytes > Reply::kMaxTextBytes)
        return nonsense;
    if (r.drawn == Reply::kRefused)
        return std::nullopt;
    // Unchanged only when asked whether it was, and then with nothing more.
    if (r.drawn == Reply::kUnchanged)
        return request.ifChanged && r.textBytes == 0 ? std::nullopt : std::optional(nonsense);
    const planpicture::Limits& limits = planpicture::limitsOf(request.kind);
    if (r.width <= 0 || r.height <= 0 || qint64(r.width) * r.height * 4 > (qint64(limits.allocationMB) << 20))
        return passing(QStringLiteral("the drawing process sent a picture of %1 x %2 pixels, more than %3 MB")
                           .arg(r.width)
                           .arg(r.height)
                           .arg(limits.allocationMB));
    if (!naturalFits(r, request.kind))
        return nonsense;
    // Without room only when there was too little.
    if (r.drawn == Reply::kNoRoom &&
        (request.roomBytes < 0 || qint64(r.width) * r.height * 4 <= request.roomBytes))
        return nonsense;
    return std::nullopt;
}

void PictureDrawer::readReply(Lane& lane) {
    QProcess* p = lane.process;
    const quint64 serial = lane.serial;
    auto fault = [this, &lane](const planpicture::Read& why) {
        endProcess(lane);
        if (lane.current)
            finish(lane, why);
    };
    while (lane.process && lane.serial == serial && p->bytesAvailable() > 0) {
        if (!lane.ready) {
            quint32 ready = 0;
            if (p->bytesAvailable() < qint64(sizeof ready))
                return;
            p->read(reinterpret_cast<char*>(&ready), sizeof ready);
            if (ready != picturedraw::kReady) {
                fault(passing(kNonsense));
                return;
            }
            lane.ready = true;
            if (lane.current)
                startTimer(lane);
            continue;
        }
        if (!lane.current) {
            // Nothing was asked: a process that speaks out of turn is ended.
            endProcess(lane);
            return;
        }
        if (!lane.stamp) {
            quint32 magic = 0;
            if (!lane.where && p->peek(reinterpret_cast<char*>(&magic), sizeof magic) == sizeof magic &&
                magic == picturedraw::Where::kMagic) {
                picturedraw::Where w;
                if (p->bytesAvailable() < qint64(sizeof w))
                    return;
                p->read(reinterpret_cast<char*>(&w), sizeof w);
                if (w.id != lane.current->ticket || w.bytes == 0 || w.bytes > picturedraw::Where::kMaxBytes) {
                    fault(passing(kNonsense));
                    return;
                }
                lane.where = w;
            }
            if (lane.where) {
                if (p->bytesAvailable() < qint64(lane.where->bytes))
                    return;
                const QByteArray said = p->read(lane.where->bytes);
                lane.where.reset();
                if (!said.endsWith('\0') || !said.startsWith('/') || said.indexOf('\0') != said.size() - 1) {
                    fault(passing(kNonsense));
                    return;
                }
                arrivedAt(lane, QFile::decodeName(said.chopped(1)));
                continue;
            }
            picturedraw::Stamp s;
            if (p->bytesAvailable() < qint64(sizeof s))
                return;
            p->read(reinterpret_cast<char*>(&s), sizeof s);
            if (s.magic != picturedraw::Stamp::kMagic || s.id != lane.current->ticket || s.file.bytes < -1) {
                fault(passing(kNonsense));
                return;
            }
            lane.stamp = s.file;
            continue;
        }
        if (!lane.reply) {
            if (p->bytesAvailable() < qint64(sizeof(Reply)))
                return;
            Reply r;
            p->read(reinterpret_cast<char*>(&r), sizeof r);
            if (const std::optional<planpicture::Read> why = faultOf(r, *lane.current)) {
                fault(*why);
                return;
            }
            if (r.drawn == Reply::kPixels) {
                // The pixels are read into the image that is handed on: they are held once.
                lane.image = QImage(r.width, r.height, QImage::Format_ARGB32_Premultiplied);
                if (lane.image.isNull()) {
                    fault(passing(QStringLiteral("no memory for the drawn picture")));
                    return;
                }
            }
            lane.reply = r;
            lane.text.clear();
            lane.pixelBytes = 0;
            if (r.drawn == Reply::kPixels) {
                lane.sending = true;
                startTimer(lane);
            }
        }
        if (lane.text.size() < qsizetype(lane.reply->textBytes)) {
            lane.text += p->read(qint64(lane.reply->textBytes) - lane.text.size());
            if (lane.text.size() < qsizetype(lane.reply->textBytes))
                return;
        }
        if (lane.reply->drawn == Reply::kPixels) {
            const qint64 total = qint64(lane.reply->width) * lane.reply->height * 4;
            const qint64 got = p->read(reinterpret_cast<char*>(lane.image.bits()) + lane.pixelBytes,
                                       total - lane.pixelBytes);
            if (got > 0)
                lane.pixelBytes += got;
            if (lane.pixelBytes < total)
                return;
        }
        planpicture::Read result;
        if (lane.reply->drawn == Reply::kPixels) {
            result.image = std::move(lane.image);
            result.naturalSize = QSizeF(lane.reply->naturalWidth, lane.reply->naturalHeight);
        } else if (lane.reply->drawn == Reply::kUnchanged) {
            result.unchanged = true;
        } else if (lane.reply->drawn == Reply::kNoRoom) {
            result.withoutRoom = QSize(lane.reply->width, lane.reply->height);
            result.naturalSize = QSizeF(lane.reply->naturalWidth, lane.reply->naturalHeight);
            result.error = QStringLiteral("no room for a drawing of %1 x %2 pixels")
                               .arg(lane.reply->width)
                               .arg(lane.reply->height);
        } else {
            result.error = lane.text.isEmpty() ? QStringLiteral("not drawn") : QString::fromUtf8(lane.text);
        }
        lane.reply.reset();
        lane.sending = false;
        lane.text.clear();
        lane.image = QImage();
        finish(lane, result);
    }
}

void PictureDrawer::finish(Lane& lane, const planpicture::Read& answer) {
    lane.timer.stop();
    lane.gate.reset();
    lane.where.reset();
    // An idle process stands on no mount.
    m_reaper->standOn(lane.work, {});
    Request r = std::move(*lane.current);
    lane.current.reset();
    planpicture::Read result = answer;
    // What the process said of the file, though it did not finish drawing it.
    if (!result.stamp)
        result.stamp = lane.stamp;
    lane.stamp.reset();
    scheduleNext();
    this->answer(std::move(r), result);
}

void PictureDrawer::answer(Request&& request, const planpicture::Read& result) {
    Done done = std::move(request.done);
    if (result.stuck && done) {
        // A place may have freed between the refusal and its handing out,
        // after the asker last heard of one: it hears of it again, so that
        // it asks anew rather than wait for a place that has come.
        done = [this, path = request.path, done = std::move(done)](const planpicture::Read& r) {
            done(r);
            if (!heldBack(path, r.stuckOn))
                QMetaObject::invokeMethod(
                    this, [this, mount = r.stuckOn] { emit unstuck({mount}); }, Qt::QueuedConnection);
        };
    }
    m_answers.post(request.ticket, request.context, std::move(request.alive), std::move(done), result);
}

void PictureDrawer::endProcess(Lane& lane) {
    lane.timer.stop();
    lane.reply.reset();
    lane.sending = false;
    lane.text.clear();
    lane.image = QImage();
    lane.pixelBytes = 0;
    QProcess* p = lane.process;
    lane.process = nullptr;
    if (!p)
        return;
    disconnect(p, nullptr, this, nullptr);
    if (p->state() == QProcess::NotRunning) {
        m_reaper->stopWork(std::exchange(lane.work, 0));
        p->deleteLater();
        return;
    }
    // Its place waits until the reaper has seen it end or let it go of; a
    // process that has ended goes once the signal it may be in is over.
    const QStringList paths = lane.current ? QStringList{lane.current->path} : QStringList();
    Lane* l = &lane;
    const quint64 serial = lane.serial;
    const quint64 work = std::exchange(lane.work, 0);
    lane.gate.reset();
    lane.where.reset();
    if (m_reaper->end(
            p, paths, QStringLiteral("drawing"), this,
            [this, l, serial] {
                if (l->ending && l->serial == serial) {
                    l->ending = false;
                    scheduleNext();
                }
            },
            work)) {
        lane.ending = true;
        return;
    }
    p->deleteLater();
}
