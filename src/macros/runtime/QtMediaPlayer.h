#pragma once

#include "macros/runtime/MacroServices.h"

#include <QObject>

class QAudioOutput;
class QMediaPlayer;

// The station's one media player, shared by every engine slot: the latest
// request wins. The player picks the decoder from the file itself.
class QtMediaPlayer : public QObject, public MacroMediaPlayer {
    Q_OBJECT
public:
    explicit QtMediaPlayer(QObject* parent = nullptr);
    ~QtMediaPlayer() override;

    bool PlayWavFile(const QString& fileName, QString* error) override;
    void setFailureReporter(std::function<void(const QString&)> report) override {
        m_report = std::move(report);
    }

    // The file last opened (empty before the first).
    QString currentFile() const { return m_file; }

private:
    void ensurePlayer();

    QMediaPlayer* m_player = nullptr;
    QAudioOutput* m_output = nullptr;
    QString m_file;
    std::function<void(const QString&)> m_report;
};
