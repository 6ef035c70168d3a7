#include "planview/PictureDrawer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <csignal>

namespace {

using picturedraw::Reply;

planpicture::Read refusal(const QString& why) {
    planpicture::Read r;
    r.error = why;
    return r;
}

QString seconds(int ms) {
    return (ms % 1000 == 0 ? QString::number(ms / 1000) : QString::number(ms / 1000.0, 'g', 3)) +
           QStringLiteral(" s");
}

} // namespace

PictureDrawer::PictureDrawer(QObject* parent) : QObject(parent), m_program(defaultProgram()) {
    m_timer.setSingleShot(true);
    // Never early: a coarse timer may fire up to a twentieth before its time.
    m_timer.setTimerType(Qt::PreciseTimer);
    connect(&m_timer, &QTimer::timeout, this, &PictureDrawer::timedOut);
}

PictureDrawer::~PictureDrawer() {
    for (auto it = m_watched.cbegin(); it != m_watched.cend(); ++it)
        disconnect(it.value());
    endProcess();
}

QString PictureDrawer::defaultProgram() {
    return QDir(QCoreApplication::applicationDirPath()).filePath(QLatin1String(picturedraw::kProgramName));
}

qint64 PictureDrawer::processId() const {
    return m_process && m_process->state() != QProcess::NotRunning ? m_process->processId() : 0;
}

quint64 PictureDrawer::draw(const QString& path, planpicture::Kind kind, QObject* context, Done done) {
    Q_ASSERT(context);
    Request r;
    r.ticket = ++m_nextTicket;
    r.path = path;
    r.kind = kind;
    r.context = context;
    r.alive = context;
    r.done = std::move(done);
    watch(context);
    m_queue.push_back(std::move(r));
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
    if (m_current && m_current->ticket == ticket) {
        endProcess();
        m_current.reset();
        scheduleNext();
        return;
    }
    std::erase_if(m_queue, [ticket](const Request& r) { return r.ticket == ticket; });
}

void PictureDrawer::dropAll(const QObject* context) {
    std::erase_if(m_queue, [context](const Request& r) { return r.context == context; });
    if (m_current && m_current->context == context)
        drop(m_current->ticket);
}

void PictureDrawer::scheduleNext() {
    if (m_nextScheduled)
        return;
    m_nextScheduled = true;
    QMetaObject::invokeMethod(this, &PictureDrawer::next, Qt::QueuedConnection);
}

void PictureDrawer::next() {
    m_nextScheduled = false;
    if (m_current)
        return; // one is being drawn; the next goes once it is answered
    while (!m_current && !m_queue.empty()) {
        Request r = std::move(m_queue.front());
        m_queue.pop_front();
        if (r.alive)
            m_current = std::move(r);
    }
    if (!m_current)
        return;
    const QByteArray path = m_current->path.toUtf8();
    if (path.size() > qsizetype(picturedraw::kMaxPathBytes)) {
        finish(refusal(QStringLiteral("a path longer than %1 bytes").arg(picturedraw::kMaxPathBytes)));
        return;
    }
    QString why;
    if (!ensureProcess(&why)) {
        if (m_current)
            finish(refusal(why));
        return;
    }
    if (!m_current || !m_process)
        return; // the start failed at once and was answered
    picturedraw::Request header;
    header.kind = quint32(m_current->kind);
    header.id = m_current->ticket;
    header.pathBytes = quint32(path.size());
    m_process->write(reinterpret_cast<const char*>(&header), sizeof header);
    m_process->write(path);
    m_timer.start(m_timeLimitMs);
}

bool PictureDrawer::ensureProcess(QString* why) {
    if (m_process)
        return true;
    const QFileInfo program(m_program);
    if (!program.isFile() || !program.isExecutable()) {
        *why = QStringLiteral("the drawing program is missing: ") + m_program;
        return false;
    }
    m_process = new QProcess(this);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Each further malloc arena would reserve 64 MB of the process's address space.
    env.insert(QStringLiteral("MALLOC_ARENA_MAX"), QStringLiteral("1"));
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    m_process->setProcessEnvironment(env);
    m_process->setStandardErrorFile(QProcess::nullDevice());
    connect(m_process, &QProcess::readyReadStandardOutput, this, &PictureDrawer::readReply);
    connect(m_process, &QProcess::finished, this, &PictureDrawer::processFinished);
    connect(m_process, &QProcess::errorOccurred, this, &PictureDrawer::processError);
    ++m_started;
    m_process->start(m_program, {}, QIODevice::ReadWrite);
    return true;
}

void PictureDrawer::processError(QProcess::ProcessError error) {
    if (error != QProcess::FailedToStart || !m_process || sender() != m_process)
        return;
    const QString why = QStringLiteral("the drawing program could not be started: ") + m_program +
                        QStringLiteral(" (") + m_process->errorString() + QLatin1Char(')');
    endProcess();
    if (m_current)
        finish(refusal(why));
}

void PictureDrawer::processFinished(int exitCode, QProcess::ExitStatus status) {
    if (!m_process || sender() != m_process)
        return;
    QString why;
    if (status == QProcess::NormalExit && exitCode == picturedraw::kOutOfMemoryExit)
        why = QStringLiteral("drawing needed more than %1 MB").arg(picturedraw::kDrawAddressSpaceMB);
    else if (status == QProcess::CrashExit && exitCode == SIGXCPU)
        why = QStringLiteral("drawing took longer than %1 of processor time")
                  .arg(seconds(picturedraw::kDrawSeconds * 1000));
    else if (status == QProcess::CrashExit)
        why = QStringLiteral("the drawing process ended by signal %1").arg(exitCode);
    else
        why = QStringLiteral("the drawing process ended with code %1").arg(exitCode);
    endProcess();
    if (m_current)
        finish(refusal(why));
}

void PictureDrawer::timedOut() {
    if (!m_current)
        return;
    endProcess();
    finish(refusal(QStringLiteral("drawing took longer than ") + seconds(m_timeLimitMs)));
}

void PictureDrawer::readReply() {
    QProcess* p = m_process;
    if (!p || sender() != p)
        return;
    auto fault = [this](const QString& why) {
        endProcess();
        if (m_current)
            finish(refusal(why));
    };
    while (p == m_process && p->bytesAvailable() > 0) {
        if (!m_current) {
            // Nothing was asked: a process that speaks out of turn is ended.
            endProcess();
            return;
        }
        if (!m_reply) {
            if (p->bytesAvailable() < qint64(sizeof(Reply)))
                return;
            Reply r;
            p->read(reinterpret_cast<char*>(&r), sizeof r);
            const planpicture::Limits& limits = planpicture::limitsOf(m_current->kind);
            if (r.magic != Reply::kMagic || r.id != m_current->ticket || r.drawn > 1 ||
                r.textBytes > Reply::kMaxTextBytes) {
                fault(QStringLiteral("the drawing process gave an answer that makes no sense"));
                return;
            }
            if (r.drawn && (r.width <= 0 || r.height <= 0 ||
                            qint64(r.width) * r.height * 4 > (qint64(limits.allocationMB) << 20))) {
                fault(QStringLiteral("the drawing process sent a picture of %1 x %2 pixels, more than %3 MB")
                          .arg(r.width)
                          .arg(r.height)
                          .arg(limits.allocationMB));
                return;
            }
            if (r.drawn) {
                m_image = QImage(r.width, r.height, QImage::Format_ARGB32_Premultiplied);
                if (m_image.isNull()) {
                    fault(QStringLiteral("no memory for the drawn picture"));
                    return;
                }
            }
            m_reply = r;
            m_text.clear();
            m_pixelBytes = 0;
        }
        if (m_text.size() < qsizetype(m_reply->textBytes)) {
            m_text += p->read(qint64(m_reply->textBytes) - m_text.size());
            if (m_text.size() < qsizetype(m_reply->textBytes))
                return;
        }
        if (m_reply->drawn) {
            const qint64 total = qint64(m_reply->width) * m_reply->height * 4;
            const qint64 got =
                p->read(reinterpret_cast<char*>(m_image.bits()) + m_pixelBytes, total - m_pixelBytes);
            if (got > 0)
                m_pixelBytes += got;
            if (m_pixelBytes < total)
                return;
        }
        planpicture::Read result;
        if (m_reply->drawn) {
            result.image = std::move(m_image);
            result.naturalSize = QSizeF(m_reply->naturalWidth, m_reply->naturalHeight);
        } else {
            result.error = m_text.isEmpty() ? QStringLiteral("not drawn") : QString::fromUtf8(m_text);
        }
        m_reply.reset();
        m_text.clear();
        m_image = QImage();
        finish(result);
    }
}

void PictureDrawer::finish(const planpicture::Read& result) {
    m_timer.stop();
    Request r = std::move(*m_current);
    m_current.reset();
    scheduleNext();
    if (r.alive && r.done)
        r.done(result);
}

void PictureDrawer::endProcess() {
    m_timer.stop();
    m_reply.reset();
    m_text.clear();
    m_image = QImage();
    m_pixelBytes = 0;
    QProcess* p = m_process;
    m_process = nullptr;
    if (!p)
        return;
    disconnect(p, nullptr, this, nullptr);
    if (p->state() == QProcess::NotRunning) {
        p->deleteLater();
        return;
    }
    p->kill();
    // A killed process is gone at once; one the kernel holds a moment longer
    // is let go of when it has ended.
    if (p->waitForFinished(200))
        p->deleteLater();
    else
        connect(p, &QProcess::finished, p, &QObject::deleteLater);
}
