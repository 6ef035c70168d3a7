#include "macros/runtime/QtMediaPlayer.h"

#include "core/LiteralText.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <sys/mman.h>
#include <unistd.h>

namespace {

using Outcome = FileService::Answer::Outcome;

} // namespace

QtMediaPlayer::QtMediaPlayer(FileService& files, QObject* parent) : QObject(parent), m_files(files) {
    m_endBy.setSingleShot(true);
    connect(&m_endBy, &QTimer::timeout, this, [this] { soundOver(false); });
}

QtMediaPlayer::~QtMediaPlayer() {
    m_files.drop(m_reading);
    // The player lets go of what it reads before the bytes go, and says
    // nothing more of it.
    if (m_player)
        disconnect(m_player, nullptr, this, nullptr);
    delete m_player;
    m_player = nullptr;
    if (m_playing >= 0)
        ::close(m_playing);
}

void QtMediaPlayer::ensurePlayer() {
    if (m_player)
        return;
    // Made on first use: a station whose macros play nothing never opens the
    // sound device. The FFmpeg backend carries its own decoders; the
    // GStreamer one of Qt 6.4 crashes where GStreamer's base plugins are not
    // installed. An operator's own QT_MEDIA_BACKEND still wins.
    if (!qEnvironmentVariableIsSet("QT_MEDIA_BACKEND"))
        qputenv("QT_MEDIA_BACKEND", "ffmpeg");
    m_player = new QMediaPlayer(this);
    m_output = new QAudioOutput(this);
    connect(
        m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error error, const QString& text) {
            if (m_playing < 0 || m_said)
                return;
            m_said = true;
            // The player reads bytes in memory, which always open: what it
            // cannot open or decode is the file's fault ("Could not open
            // file", says Qt, of a file that was read).
            const bool notSound = error == QMediaPlayer::FormatError || error == QMediaPlayer::ResourceError;
            report(QStringLiteral("Media file %1 will not play: %2")
                       .arg(literal::shownPath(m_file),
                            notSound ? QStringLiteral("not a sound the player can read") : text));
            soundOver(false);
        });
    connect(m_player, &QMediaPlayer::mediaStatusChanged, this, [this](QMediaPlayer::MediaStatus status) {
        // A sound said as failed is over, whatever the player says next.
        if (m_playing < 0 || m_said)
            return;
        switch (status) {
        case QMediaPlayer::LoadedMedia:
        case QMediaPlayer::BufferingMedia:
        case QMediaPlayer::BufferedMedia:
        case QMediaPlayer::EndOfMedia:
            if (!m_started) {
                m_started = true;
                emit soundStarted(m_file);
                // Without a sound device Qt 6.4's FFmpeg backend never gets
                // past the sound's first moments, and a device can stall: the
                // sound is over by its length, heard or not.
                const qint64 length = m_player->duration();
                if (length > 0)
                    m_endBy.start(int(std::min<qint64>(length + (m_unheard ? 0 : kEndSlackMs),
                                                       std::numeric_limits<int>::max())));
                else if (m_unheard)
                    soundOver(false);
            }
            if (status == QMediaPlayer::EndOfMedia)
                soundOver(false);
            break;
        case QMediaPlayer::InvalidMedia:
            soundOver(true);
            break;
        default:
            break;
        }
    });
}

void QtMediaPlayer::soundOver(bool failed) {
    if (m_playing < 0)
        return;
    if (failed && !m_said) {
        m_said = true;
        report(QStringLiteral("Media file %1 will not play: not a sound the player can read")
                   .arg(literal::shownPath(m_file)));
    }
    // Not from within the player's own signal: it is let go of its source
    // once it is back in the event loop, unless another sound has come.
    QMetaObject::invokeMethod(
        this,
        [this, sound = m_sound] {
            if (sound != m_sound || m_playing < 0)
                return;
            cutOff();
            emit soundEnded(m_file);
        },
        Qt::QueuedConnection);
}

void QtMediaPlayer::report(const QString& text) {
    if (m_report)
        m_report(text);
}

void QtMediaPlayer::cutOff() {
    m_endBy.stop();
    if (m_player) {
        m_player->stop();
        // The player lets go of the device here, before it goes.
        m_player->setSource(QUrl());
    }
    if (m_playing >= 0)
        ::close(m_playing);
    m_playing = -1;
}

bool QtMediaPlayer::PlayWavFile(const QString& fileName, QString* error) {
    // A new request cuts off what plays and whatever an earlier read brings.
    m_files.drop(m_reading);
    m_reading = 0;
    cutOff();
    m_file = fileName;
    if (fileName.isEmpty()) {
        *error = QStringLiteral("No media file named");
        return false;
    }
    // A larger file is refused unread.
    FileService::ReadOptions whole;
    whole.wholeOnly = true;
    m_reading = m_files.read(
        fileName, kMaxMediaBytes, m_readTimeLimitMs, this,
        [this, fileName](const FileService::Answer& answer) {
            m_reading = 0;
            take(fileName, answer);
        },
        whole);
    return true;
}

void QtMediaPlayer::take(const QString& fileName, const FileService::Answer& answer) {
    if (answer.outcome == Outcome::Missing) {
        report(QStringLiteral("Media file %1 not found").arg(literal::shownPath(fileName)));
        return;
    }
    if (answer.outcome != Outcome::Done) {
        report(
            QStringLiteral("Media file %1 not played: %2").arg(literal::shownPath(fileName), answer.error));
        return;
    }
    if (answer.more) {
        report(QStringLiteral("Media file %1 not played: larger than %2 MB")
                   .arg(literal::shownPath(fileName))
                   .arg(kMaxMediaBytes >> 20));
        return;
    }
    QString why;
    const int file = memoryFile(answer.bytes, &why);
    if (file < 0) {
        report(QStringLiteral("Media file %1 not played: %2").arg(literal::shownPath(fileName), why));
        return;
    }
    ensurePlayer();
    // Qt 6.4's FFmpeg backend writes its sound to a device that did not
    // open, and crashes, where there is no sound device: without one the
    // file is taken and runs through unheard.
    const bool sound = !QMediaDevices::defaultAudioOutput().isNull();
    m_player->setAudioOutput(sound ? m_output : nullptr);
    m_playing = file;
    ++m_sound;
    m_said = false;
    m_started = false;
    m_unheard = !sound;
    m_player->setSource(QUrl::fromLocalFile(QStringLiteral("/proc/self/fd/%1").arg(file)));
    // What the player cannot open it says as it is given: it is not played.
    if (m_said)
        return;
    m_player->play();
}

int QtMediaPlayer::memoryFile(const QByteArray& bytes, QString* why) {
    const int fd = ::memfd_create("lumaroth-media", MFD_CLOEXEC);
    if (fd < 0) {
        *why = QString::fromLocal8Bit(std::strerror(errno));
        return -1;
    }
    for (qsizetype at = 0; at < bytes.size();) {
        const ssize_t put = ::write(fd, bytes.constData() + at, size_t(bytes.size() - at));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0) {
            *why = QString::fromLocal8Bit(std::strerror(put < 0 ? errno : EIO));
            ::close(fd);
            return -1;
        }
        at += put;
    }
    return fd;
}
