#pragma once

#include "core/FileService.h"
#include "macros/runtime/MacroServices.h"

#include <QObject>
#include <QTimer>

class QAudioOutput;
class QMediaPlayer;

// The station's one media player, shared by every engine slot: the latest
// request wins. The player picks the decoder from the file's bytes.
//
// A media file is named by stored data and may lie on a share that stops
// answering: it is read by the station's file service, in a process of its
// own, within kMaxMediaBytes and kMediaReadSeconds, and the player plays
// what was read, never the file. A later request drops a read still under
// way and cuts off what plays. A read that fails or is given up is reported
// once through the failure reporter, with the file service's word for why:
// one that found no room on its share within its time is said as waiting
// for room there, naming the share, not as slow.
//
// What was read is handed to the player as a memory file of this process,
// which it opens by its /proc/self/fd name: Qt 6.4's FFmpeg backend, given a
// QIODevice instead, never frees the reader it makes for it (32 KB for every
// file played). The memory file, as large as the file, is let go as soon as
// its sound has ended or failed. A file that was read but that the player
// cannot take is "not a sound the player can read", whatever the player says.
class QtMediaPlayer : public QObject, public MacroMediaPlayer {
    Q_OBJECT
public:
    // The most of a media file that is read and held while it plays.
    static constexpr qint64 kMaxMediaBytes = 64LL << 20;
    // How long reading it may take once its share lets it look (and how long
    // it may wait for room there).
    static constexpr int kMediaReadSeconds = 10;
    // A sound is over by its length, and a heard one this much later, if
    // the player has not said so: a sound device that stalls holds no memory
    // file for ever.
    static constexpr int kEndSlackMs = 5000;

    explicit QtMediaPlayer(FileService& files, QObject* parent = nullptr);
    ~QtMediaPlayer() override;

    // Accepts the request and has the file read; what then goes wrong is
    // reported through the failure reporter ("Media file ... not found",
    // "... not played: " and why). False at once only for an empty name.
    bool PlayWavFile(const QString& fileName, QString* error) override;
    void setFailureReporter(std::function<void(const QString&)> report) override {
        m_report = std::move(report);
    }

    // How long reading a file may take (kMediaReadSeconds); tests shorten it.
    void setReadTimeLimitMs(int ms) { m_readTimeLimitMs = ms; }

    // The file last asked for (empty before the first).
    QString currentFile() const { return m_file; }
    // Whether that file is being read.
    bool reading() const { return m_reading != 0; }
    // The player, once something has been read for it.
    QMediaPlayer* player() const { return m_player; }

signals:
    // The player has taken the sound of `fileName`: loaded it, and plays it.
    void soundStarted(const QString& fileName);
    // The sound of `fileName` has ended or failed, and its memory file is
    // let go.
    void soundEnded(const QString& fileName);

private:
    void ensurePlayer();
    void cutOff();
    // The player is done with the sound it was given: it has ended, or the
    // player cannot play it. `failed`: said as not a sound, once.
    void soundOver(bool failed);
    void take(const QString& fileName, const FileService::Answer& answer);
    // Puts the bytes in a memory file: its descriptor, or -1 and why not.
    static int memoryFile(const QByteArray& bytes, QString* why);
    void report(const QString& text);

    FileService& m_files;
    QMediaPlayer* m_player = nullptr;
    QAudioOutput* m_output = nullptr;
    // The memory file the player reads, for as long as it plays; -1 when none.
    int m_playing = -1;
    // Counts the sounds handed to the player, so that word of one that is
    // over never ends a later one.
    quint64 m_sound = 0;
    // The sound handed to the player has been said as one it cannot play.
    bool m_said = false;
    // The player has taken the sound handed to it.
    bool m_started = false;
    // There is no sound device to play it to.
    bool m_unheard = false;
    // Ends a sound that the player does not end by its length.
    QTimer m_endBy;
    QString m_file;
    // The read under way; 0 when none.
    quint64 m_reading = 0;
    int m_readTimeLimitMs = kMediaReadSeconds * 1000;
    std::function<void(const QString&)> m_report;
};
