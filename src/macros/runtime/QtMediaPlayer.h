#pragma once

#include "macros/runtime/MacroServices.h"

#include <QObject>

class QAudioOutput;
class QMediaPlayer;

// The station's one media player, shared by every engine slot: the latest
// request wins. The player picks the decoder from the file itself.
//
// A media file is named by stored data and may lie on a share that stops
// answering: whether it is there is looked at by a thread of its own, never
// by the GUI thread, and the answer comes back through the event loop. An
// answer for a request that a later one has replaced is dropped. Nothing
// waits for a look: a player that goes leaves its looks to end by themselves.
class QtMediaPlayer : public QObject, public MacroMediaPlayer {
    Q_OBJECT
public:
    // Looks that may be out at once, in the whole process: each holds a
    // thread for as long as its file system keeps it.
    static constexpr int kMaxLooksOut = 8;

    explicit QtMediaPlayer(QObject* parent = nullptr);
    ~QtMediaPlayer() override;

    // Accepts the request and looks at the file; a file that is not there, or
    // not readable, is reported through the failure reporter once the look
    // has come back ("Media file ... not found"). False at once for an empty
    // name and while too many looks are out.
    bool PlayWavFile(const QString& fileName, QString* error) override;
    void setFailureReporter(std::function<void(const QString&)> report) override {
        m_report = std::move(report);
    }

    // The file last asked for (empty before the first).
    QString currentFile() const { return m_file; }
    // Looks whose thread has not yet ended and gone, in the whole process.
    static int looksOut();

private:
    void ensurePlayer();
    void looked(quint64 request, const QString& path, bool playable);

    QMediaPlayer* m_player = nullptr;
    QAudioOutput* m_output = nullptr;
    QString m_file;
    // Counts the requests: only the latest one's look is acted on.
    quint64 m_request = 0;
    std::function<void(const QString&)> m_report;
};
