#include "macros/runtime/QtMediaPlayer.h"

#include <QAudioOutput>
#include <QFileInfo>
#include <QMediaPlayer>
#include <QThread>
#include <QUrl>
#include <atomic>
#include <memory>

namespace {

std::atomic<int> g_looksOut{0};

// What a look found, written by its thread and read once the thread has ended.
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
    auto look = std::make_shared<Look>();
    // A thread of its own, not a pool's: a look stuck on a share holds no
    // thread that other work waits for, and the application's end does not
    // wait for it.
    QThread* thread = QThread::create([fileName, look] {
        const QFileInfo info(fileName);
        look->playable = info.isFile() && info.isReadable();
        look->path = info.absoluteFilePath();
    });
    thread->setObjectName(QStringLiteral("MediaFileLook"));
    ++g_looksOut;
    connect(thread, &QObject::destroyed, [] { --g_looksOut; });
    connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    connect(thread, &QThread::finished, this,
            [this, request, look] { looked(request, look->path, look->playable); });
    thread->start();
    if (!thread->isRunning() && !thread->isFinished()) {
        // No thread could be had: nothing was looked at, nothing will come.
        delete thread;
        *error = QStringLiteral("Media file %1 not played: no thread to look for it").arg(fileName);
        return false;
    }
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
