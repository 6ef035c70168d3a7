#include "macros/runtime/QtMediaPlayer.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QUrl>

QtMediaPlayer::QtMediaPlayer(QObject* parent) : QObject(parent) {}

QtMediaPlayer::~QtMediaPlayer() = default;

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
    m_player->setAudioOutput(m_output);
    connect(m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString& text) {
        if (m_report)
            m_report(QStringLiteral("Media file %1 will not play: %2").arg(m_file, text));
    });
}

bool QtMediaPlayer::PlayWavFile(const QString& fileName, QString* error) {
    if (m_player)
        m_player->stop();
    m_file = fileName;
    if (fileName.isEmpty()) {
        *error = QStringLiteral("No media file named");
        return false;
    }
    const QFileInfo info(fileName);
    if (!info.isFile() || !info.isReadable()) {
        *error = QStringLiteral("Media file %1 not found").arg(fileName);
        return false;
    }
    ensurePlayer();
    m_player->setSource(QUrl::fromLocalFile(info.absoluteFilePath()));
    m_player->play();
    return true;
}
