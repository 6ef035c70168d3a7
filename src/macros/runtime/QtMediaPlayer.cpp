#include "macros/runtime/QtMediaPlayer.h"

#include <QAudioDevice>
#include <QAudioOutput>
#include <QMediaDevices>
#include <QMediaPlayer>
#include <QUrl>

#include <cerrno>
#include <cstring>
#include <sys/mman.h>
#include <unistd.h>

namespace {

using Outcome = FileService::Answer::Outcome;

} // namespace

QtMediaPlayer::QtMediaPlayer(FileService& files, QObject* parent) : QObject(parent), m_files(files) {}

QtMediaPlayer::~QtMediaPlayer() {
    m_files.drop(m_reading);
    // The player lets go of what it reads before the bytes go.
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
    connect(m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString& text) {
        report(QStringLiteral("Media file %1 will not play: %2").arg(m_file, text));
    });
}

void QtMediaPlayer::report(const QString& text) {
    if (m_report)
        m_report(text);
}

void QtMediaPlayer::cutOff() {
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
        report(QStringLiteral("Media file %1 not found").arg(fileName));
        return;
    }
    if (answer.outcome != Outcome::Done) {
        report(QStringLiteral("Media file %1 not played: %2").arg(fileName, answer.error));
        return;
    }
    if (answer.more) {
        report(QStringLiteral("Media file %1 not played: larger than %2 MB")
                   .arg(fileName)
                   .arg(kMaxMediaBytes >> 20));
        return;
    }
    QString why;
    const int file = memoryFile(answer.bytes, &why);
    if (file < 0) {
        report(QStringLiteral("Media file %1 not played: %2").arg(fileName, why));
        return;
    }
    ensurePlayer();
    // Qt 6.4's FFmpeg backend writes its sound to a device that did not
    // open, and crashes, where there is no sound device: without one the
    // file is taken and runs through unheard.
    const bool sound = !QMediaDevices::defaultAudioOutput().isNull();
    m_player->setAudioOutput(sound ? m_output : nullptr);
    m_playing = file;
    m_player->setSource(QUrl::fromLocalFile(QStringLiteral("/proc/self/fd/%1").arg(file)));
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
