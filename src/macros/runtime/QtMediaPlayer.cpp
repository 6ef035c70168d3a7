#include "macros/runtime/QtMediaPlayer.h"

#include "core/OffTheLoop.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QThread>
#include <QUrl>
#include <atomic>

namespace {

std::atomic<int> g_looksOut{0};

// What a look found.
struct Look {
    QString path;
    bool playable = false;
};

} // namespace

QtMediaPlayer::QtMediaPlayer(QObject* parent) : QObject(parent) {}

QtMediaPlayer::~QtMediaPlayer() = default;

int QtMediaPlayer::looksOut() {
    return g_looksOut.load();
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
    m_player->setAudioOutput(m_output);
    connect(m_player, &QMediaPlayer::errorOccurred, this, [this](QMediaPlayer::Error, const QString& text) {
        if (m_report)
            m_report(QStringLiteral("Media file %1 will not play: %2").arg(m_file, text));
    });
}

bool QtMediaPlayer::PlayWavFile(const QString& fileName, QString* error) {
    // A new request cuts off what plays and whatever an earlier look brings.
    const quint64 request = ++m_request;
    if (m_player)
        m_player->stop();
    m_file = fileName;
    if (fileName.isEmpty()) {
        *error = QStringLiteral("No media file named");
        return false;
    }
    const int out = g_looksOut.load();
    if (out >= kMaxLooksOut) {
        *error = QStringLiteral("Media file %1 not played: the looks at %2 earlier media files have not come "
                                "back")
                     .arg(fileName)
                     .arg(out);
        return false;
    }
    // Looked at off the station's thread: a file on a share that stopped
    // answering holds only its look.
    QThread* thread = offloop::run<Look>(
        QStringLiteral("MediaFileLook"),
        [fileName] {
            const QFileInfo info(fileName);
            return Look{info.absoluteFilePath(), info.isFile() && info.isReadable()};
        },
        this, [this, request](const Look& look) { looked(request, look.path, look.playable); });
    if (!thread) {
        // No thread could be had: nothing was looked at, nothing will come.
        *error = QStringLiteral("Media file %1 not played: no thread to look for it").arg(fileName);
        return false;
    }
    ++g_looksOut;
    connect(thread, &QObject::destroyed, [] { --g_looksOut; });
    return true;
}

void QtMediaPlayer::looked(quint64 request, const QString& path, bool playable) {
    if (request != m_request)
        return;
    if (!playable) {
        if (m_report)
            m_report(QStringLiteral("Media file %1 not found").arg(m_file));
        return;
    }
    ensurePlayer();
    m_player->setSource(QUrl::fromLocalFile(path));
    m_player->play();
}
